/*
 * Writes raw bytes as printable ASCII with backslash escapes and reads that form back.
 * escapeBytes() accepts any input; unescapeBytes() can fail, and uses hexDigitValue() for the two
 * digits of a \x escape. The backslash itself is escaped, which keeps the form unambiguous.
 */
#include "Escape.h"

namespace tavcam {
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string escapeBytes(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    // Unsigned, so that bytes from 0x80 up do not turn negative and c >> 4 stays a valid index
    // into digits.
    for (unsigned char c : bytes) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else {
                out += "\\x";
                out += digits[c >> 4];
                out += digits[c & 0xF];
            }
        }
    }
    return out;
}

// Also accepts upper-case hexadecimal digits, which escapeBytes() does not write. On false, out
// keeps what was decoded before the bad escape.
bool unescapeBytes(std::string_view text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            // i stands on the x, so both i + 1 and i + 2 must exist: "\x4" has size 3 and i = 1,
            // and is refused.
            if (i + 2 >= text.size())
                return false;
            int hi = hexDigitValue(text[i + 1]);
            int lo = hexDigitValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            out += static_cast<char>(hi * 16 + lo);
            // Skips the two digits; the loop's own step then moves past the second.
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

} // namespace tavcam
