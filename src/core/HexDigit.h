// The value of one hexadecimal digit, the one reader the camera's mask and
// block texts and the stream headers share.
#ifndef TAVPI_CORE_HEXDIGIT_H
#define TAVPI_CORE_HEXDIGIT_H

// 0 to 15, or -1 for a character that is not a hexadecimal digit.
constexpr int hexDigitValue(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// The camera's texts count a character that is not a digit as 0.
constexpr int hexDigitOrZero(char c) { return hexDigitValue(c) < 0 ? 0 : hexDigitValue(c); }

#endif
