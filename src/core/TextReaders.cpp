#include "core/TextReaders.h"

#include "core/HexDigit.h"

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

int readSize(const char* from, const char* to, DecimalRule rule, int& width, int& height)
{
    const char* p = readDecimal(from, to, rule, width);
    if (!p)
        return 0;
    if (p == to)
        return 1;
    return readDecimal(p + 1, to, rule, height) ? 2 : 1;
}
