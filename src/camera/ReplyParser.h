// Reading camera replies: every line becomes an error message or a key/value
// pair, and small readers convert the values. The camera's text is untrusted:
// every search is bounded by the received bytes, numbers are capped.
#ifndef TAVPI_CAMERA_REPLYPARSER_H
#define TAVPI_CAMERA_REPLYPARSER_H

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "camera/QueuedRequest.h"

using ReplyValues = std::map<std::string, std::string>;

// Clears and fills replyValues and replyErrors of the request from the whole
// text received on the connection (status line and headers included). The
// NUL-terminated form stops at the first NUL; the sized form reads exactly
// length bytes, NULs included.
void parseReply(QueuedRequest& request, const char* text);
void parseReply(QueuedRequest& request, const char* text, size_t length);

// "OK " if withOk, "get" if withGet, "profile" and the profile number if
// withProfile, then the name: replyKey("ratename", true, false, true, 2) is
// "OK profile2ratename".
std::string replyKey(std::string_view name, bool withOk, bool withGet, bool withProfile, unsigned profile);

// The value of the key; when the key is absent, the value of the byte-wise
// smallest key that contains it. nullptr when none does.
const std::string* findReplyValue(const ReplyValues& values, std::string_view key);

// Readers: each leaves target unchanged and answers false when the value
// cannot be read. A null value (key not found) is a failure.
// Integer: blanks, optional sign, at least one digit; the rest is ignored;
// saturates at the int range.
bool readInteger(const std::string* value, int& target);
// Switch: an integer that is exactly 0 or 1.
bool readSwitch(const std::string* value, bool& target);
// Word: the first run of non-blank characters (space, tab, CR, LF).
bool readWord(const std::string* value, std::string& target);

// Text normalisers, in place.
void removeQuotes(std::string& text);
// Quotes removed and every ":" turned into "-".
void addressForm(std::string& text);
// "0x0105" becomes "1.5": the two low bytes of the hexadecimal number.
void firmwareForm(std::string& text);
// Camera text bound for host documents: control characters other than tab,
// CR and LF are removed, as XML 1.0 cannot carry them.
void removeControlCharacters(std::string& text);
// Camera text bound for host documents: control characters removed and the
// rest made well-formed UTF-8 (a camera's own bytes are taken as ISO-8859-1
// where they are not), so that the report reads back as it was written.
void hostTextForm(std::string& text);

// The HTTP status code of a reply's first line ("HTTP/1.1 401 ..."), or 0 when
// the text does not start with a status line.
int replyStatusCode(std::string_view text);

// The first word after the first occurrence of name in text, at most 255
// characters; empty when the name is absent or only blanks follow. The view
// points into text.
std::string_view headerValue(std::string_view text, std::string_view name);

#endif
