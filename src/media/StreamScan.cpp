/*
 * Searches and number readers over offsets into one buffer, where to is exclusive; each reports
 * failure through its return value.
 */
#include "media/StreamScan.h"

#include <cstring>

#include "core/TextReaders.h"

uint32_t findBytes(const char* data, uint32_t from, uint32_t to, std::string_view pattern)
{
    // The from >= to test comes before the unsigned subtraction, which would otherwise wrap
    // around.
    if (!data || from >= to || pattern.empty() || to - from < pattern.size())
        return NotFound;
    const void* hit = memmem(data + from, to - from, pattern.data(), pattern.size());
    if (!hit)
        return NotFound;
    // The offset counts from data, not from the start of the search.
    return static_cast<uint32_t>(static_cast<const char*>(hit) - data);
}

bool readStatusWord(const char* data, uint32_t from, uint32_t to, uint32_t& value)
{
    const char* end = data + to;
    const char* digits = skipHexPrefix(skipBlanks(data + from, end, Blanks::cSpace), end);
    return readHex(digits, end, Blanks::none, HexOverflow::saturate, value) != nullptr;
}

bool readTimestamp(const char* data, uint32_t from, uint32_t to, int64_t& milliseconds)
{
    int64_t value = 0;
    if (!readDecimal(data + from, data + to, atoiNumber, MillisecondsOfYears1To9999, value))
        return false;
    // The limit itself is refused too, and milliseconds then keeps its old value.
    if (value < 0 || value >= MillisecondsOfYears1To9999)
        return false;
    milliseconds = value;
    return true;
}
