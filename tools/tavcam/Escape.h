// The one text form of raw bytes in logs and control commands: printable
// ASCII stays, backslash, CR, LF and tab become \\ \r \n \t, every other byte
// \xHH. The form is reversible, so a log line gives back the exact bytes.
#pragma once

#include <string>
#include <string_view>

namespace tavcam {

// 0 to 15, or -1 for a character that is not a hexadecimal digit.
int hexDigitValue(char c);

std::string escapeBytes(std::string_view bytes);
// Reverses escapeBytes; false when an escape is malformed.
bool unescapeBytes(std::string_view text, std::string& out);

} // namespace tavcam
