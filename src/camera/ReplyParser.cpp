/*
 * Turns the raw text of a camera reply into error messages and key/value pairs, then helps callers
 * find and convert the values. parseReply cuts the text at line feeds and passes each non-empty
 * line to parseLine, which files it on the request. findReplyValue looks a key up in the resulting
 * map, and the readers take its null result as a failure. The text normalisers rewrite strings in
 * place, while replyStatusCode and headerValue search raw text without needing parseReply first.
 */
#include "camera/ReplyParser.h"

#include <cstdint>

#include "core/TextReaders.h"
#include "core/Utf8Text.h"

namespace {

struct StatusWord {
    const char* word;
    const char* message;
};

// Tested in this order; the first word found in a line decides its message.
const StatusWord statusWords[] = {
    {"NG ", "Error occured while executing "},
    {"NS ", "No service exist for "},
    {"UW ", "Command unknown "},
    {"UA ", "Unauthorized to execute command "},
};

void parseLine(QueuedRequest& request, std::string_view line)
{
    for (const StatusWord& status : statusWords) {
        size_t at = line.find(status.word);
        if (at != std::string_view::npos) {
            std::string message(status.message);
            // Each status word is three characters long with its blank, so "NG setfps" becomes
            // "Error occured while executing setfps".
            message.append(line.substr(at + 3));
            request.replyErrors.push_back(std::move(message));
            return;
        }
    }
    // Pieces between "=" characters, empty ones skipped: the first is the key,
    // the second the value, the rest is dropped.
    std::string_view pieces[2];
    size_t found = 0;
    size_t start = 0;
    // The limit of two pieces ends the loop early: "a==b=c" yields "a" and "b", while "a=" yields
    // one piece and is dropped below.
    while (start <= line.size() && found < 2) {
        size_t end = line.find('=', start);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > start)
            pieces[found++] = line.substr(start, end - start);
        start = end + 1;
    }
    if (found < 2)
        return;
    // emplace keeps the first value when a key occurs twice. A CR at the end of the line stays in
    // the value, where readWord stops at it.
    request.replyValues.emplace(std::string(pieces[0]), std::string(pieces[1]));
}

} // namespace

void parseReply(QueuedRequest& request, const char* text)
{
    size_t length = 0;
    if (text) {
        while (text[length] != '\0')
            ++length;
    }
    parseReply(request, text, length);
}

void parseReply(QueuedRequest& request, const char* text, size_t length)
{
    // Cleared before the null test, so a null text leaves no results of an earlier reply behind.
    request.replyValues.clear();
    request.replyErrors.clear();
    if (!text)
        return;
    std::string_view reply(text, length);
    size_t start = 0;
    while (start < reply.size()) {
        size_t end = reply.find('\n', start);
        if (end == std::string_view::npos)
            end = reply.size();
        if (end > start)
            parseLine(request, reply.substr(start, end - start));
        start = end + 1;
    }
}

std::string replyKey(std::string_view name, bool withOk, bool withGet, bool withProfile, unsigned profile)
{
    std::string key;
    if (withOk)
        key += "OK ";
    if (withGet)
        key += "get";
    if (withProfile) {
        key += "profile";
        key += std::to_string(profile);
    }
    key.append(name);
    return key;
}

const std::string* findReplyValue(const ReplyValues& values, std::string_view key)
{
    // The exact key has to come first: with both "OK fps" and "fps" present, the walk below would
    // return the value of "OK fps", which sorts earlier.
    auto exact = values.find(std::string(key));
    if (exact != values.end())
        return &exact->second;
    // Cameras prefix their answers ("OK supportbrightness"); the walk in key
    // order makes the byte-wise smallest containing key win.
    for (const auto& entry : values) {
        if (entry.first.find(key.data(), 0, key.size()) != std::string::npos)
            return &entry.second;
    }
    return nullptr;
}

bool readInteger(const std::string* value, int& target)
{
    return value && readDecimal(value->data(), value->data() + value->size(), atoiNumber, target);
}

bool readSwitch(const std::string* value, bool& target)
{
    // Read into a local first, so that a number such as 2 leaves target as it was.
    int number = -1;
    if (!readInteger(value, number) || (number != 0 && number != 1))
        return false;
    target = number == 1;
    return true;
}

bool readWord(const std::string* value, std::string& target)
{
    if (!value)
        return false;
    // A word ends at a space, tab, CR or LF.
    std::string_view word = readWordAt(value->data(), value->data() + value->size(), Blanks::lineBreaks);
    if (word.empty())
        return false;
    target.assign(word.data(), word.size());
    return true;
}

void removeQuotes(std::string& text)
{
    size_t out = 0;
    for (char c : text) {
        if (c != '"')
            text[out++] = c;
    }
    text.resize(out);
}

void addressForm(std::string& text)
{
    removeQuotes(text);
    for (char& c : text) {
        if (c == ':')
            c = '-';
    }
}

// Text without "0x" stays as it is. Both halves are printed in hexadecimal without a leading zero:
// "0x1A0F" becomes "1a.f".
void firmwareForm(std::string& text)
{
    size_t at = text.find("0x");
    if (at == std::string::npos)
        return;
    text.erase(at, 2);
    // Only the two low bytes are reported, so the number is kept modulo
    // 65536 however many digits the camera sends.
    uint32_t number = 0;
    readHex(text.data(), text.data() + text.size(), Blanks::cSpace, HexOverflow::keepLowBits, number);
    number &= 0xFFFF;
    static const char lowerHex[] = "0123456789abcdef";
    auto hexOf = [](unsigned byte) {
        std::string digits;
        if (byte >= 16)
            digits += lowerHex[byte >> 4];
        digits += lowerHex[byte & 0xF];
        return digits;
    };
    text = hexOf(number >> 8) + "." + hexOf(number & 0xFF);
}

void removeControlCharacters(std::string& text)
{
    size_t out = 0;
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would compare below 0x20 and be removed; the
        // unsigned copy keeps them for makeValidUtf8.
        unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F)
            continue;
        text[out++] = c;
    }
    text.resize(out);
}

void hostTextForm(std::string& text)
{
    removeControlCharacters(text);
    makeValidUtf8(text);
}

int replyStatusCode(std::string_view text)
{
    if (text.substr(0, 5) != "HTTP/")
        return 0;
    size_t i = 5;
    while (i < text.size() && text[i] != ' ' && text[i] != '\r' && text[i] != '\n')
        ++i;
    i = static_cast<size_t>(skipBlanks(text.data() + i, text.data() + text.size(), Blanks::space) - text.data());
    // Exactly three digits, whatever follows them.
    const std::string_view digits = text.substr(i, 3);
    int code = 0;
    const char* end = readDecimal(digits.data(), digits.data() + digits.size(), bareDigits, code);
    // All three characters must be digits, so "20" gives 0, while "2000" is cut to "200" and gives
    // 200.
    return end && end - digits.data() == 3 ? code : 0;
}

// The search is case-sensitive and not tied to line starts. Pass name with its colon: "Length:" in
// "Length: 12" yields "12".
std::string_view headerValue(std::string_view text, std::string_view name)
{
    if (name.empty())
        return {};
    size_t at = text.find(name);
    if (at == std::string_view::npos)
        return {};
    const std::string_view rest = text.substr(at + name.size());
    return readWordAt(rest.data(), rest.data() + rest.size(), Blanks::cSpace, 255);
}
