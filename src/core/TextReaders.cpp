#include "core/TextReaders.h"

#include <climits>

#include "core/HexDigit.h"

const char* readDecimal(const char* from, const char* to, DecimalRule rule, int& value)
{
    const char* p = skipBlanks(from, to, rule.blanks);
    bool negative = false;
    if (rule.sign && p < to && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    const char* digits = p;
    // The magnitude stops growing past the int range, so that no run of
    // digits can overflow it.
    const long long cap = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (; p < to && *p >= '0' && *p <= '9'; ++p) {
        if (magnitude <= cap)
            magnitude = magnitude * 10 + (*p - '0');
    }
    if (p == digits)
        return nullptr;
    if (negative)
        value = magnitude >= cap ? INT_MIN : static_cast<int>(-magnitude);
    else
        value = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
    return p;
}

bool readWholeDecimal(const char* from, const char* to, DecimalRule rule, int& value)
{
    int number = 0;
    const char* end = readDecimal(from, to, rule, number);
    if (!end || skipBlanks(end, to, rule.blanks) != to)
        return false;
    value = number;
    return true;
}

const char* readHex(const char* from, const char* to, Blanks blanks, HexOverflow overflow, uint32_t& value)
{
    const char* p = skipBlanks(from, to, blanks);
    const char* digits = p;
    uint64_t number = 0;
    for (int d; p < to && (d = hexDigitValue(*p)) >= 0; ++p) {
        if (overflow == HexOverflow::keepLowBits)
            number = ((number << 4) | static_cast<uint64_t>(d)) & 0xFFFFFFFFull;
        else if (number <= 0xFFFFFFFFull)
            number = (number << 4) | static_cast<uint64_t>(d);
    }
    if (p == digits)
        return nullptr;
    value = number > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(number);
    return p;
}

std::string_view readWordAt(const char* from, const char* to, Blanks blanks, size_t maxLength)
{
    const char* start = skipBlanks(from, to, blanks);
    const char* end = start;
    while (end < to && static_cast<size_t>(end - start) < maxLength && !isBlank(*end, blanks))
        ++end;
    return std::string_view(start, static_cast<size_t>(end - start));
}

int readSize(const char* from, const char* to, DecimalRule rule, int& width, int& height)
{
    const char* p = readDecimal(from, to, rule, width);
    if (!p)
        return 0;
    if (p == to)
        return 1;
    return readDecimal(p + 1, to, rule, height) ? 2 : 1;
}
