/*
 * Keeps one camera's wire settings as typed fields that are written and read back by name, as
 * text. set() checks a value before it stores it, so a refused value leaves the earlier one in
 * force; it answers with an empty string or the error. get() turns a field back into text that
 * set() takes. streamType() and partTail() work out their answers from the stored fields. A
 * setting has to stand in three places that nothing ties together: the table behind owns(), a
 * branch of set() and a branch of get().
 */
#include "WireForm.h"

#include "CameraParams.h"
#include "Escape.h"

namespace tavcam {
namespace {

// How a response head names the boundary WORD, as cameras and servers write it.
struct BoundaryHeader {
    const char* name;
    const char* before; // the text before WORD
    const char* after;  // the text after it
    bool named;         // WORD appears at all
};

// With the word "myboundary" the quoted row gives multipart/x-mixed-replace;
// boundary="myboundary". The rows with dashes put two dashes before the word in the header value
// itself. Where named is false, the text before is the whole value.
const BoundaryHeader boundaryHeaders[] = {
    {"family", "multipart/x-mixed-replace;boundary=--", "", true},
    {"bare", "multipart/x-mixed-replace; boundary=", "", true},
    {"quoted", "multipart/x-mixed-replace; boundary=\"", "\"", true},
    {"dashes", "multipart/x-mixed-replace; boundary=--", "", true},
    {"quoted-dashes", "multipart/x-mixed-replace; boundary=\"--", "\"", true},
    {"capital", "Multipart/X-Mixed-Replace; Boundary=", "", true},
    {"none", "multipart/x-mixed-replace", "", false},
    {"octet", "application/octet-stream", "", false},
};

// The match is exact, case included. The pointer leads into the static table, so it stays valid;
// null means an unknown form.
const BoundaryHeader* boundaryHeaderOf(const std::string& name)
{
    for (const BoundaryHeader& b : boundaryHeaders)
        if (name == b.name)
            return &b;
    return nullptr;
}

// owns() goes by this list alone: a branch in set() does not make a name known there.
const char* const names[] = {
    "separator", "boundary",     "boundary-header", "extra-line-ends", "part-tail",  "camera-time",
    "transfer",  "chunk-bytes",  "chunk-extension", "chunk-trailer",   "keep-alive", "pause-after-payload",
    "replay",    "replay-piece",
};

// The characters a boundary may hold (RFC 2046, without the space).
bool boundaryChar(char c)
{
    // Plain comparisons keep the answer independent of the locale, and a byte above 127 fails them
    // whether char is signed or not.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    for (const char* p = "'()+_,-./:=?"; *p; ++p)
        if (c == *p)
            return true;
    return false;
}

// Both ends of the range are allowed. Use out only after true; the range test itself runs only
// once the text has parsed.
bool number(const std::string& text, long long low, long long high, long long& out)
{
    return parseWholeInt(text, out) && out >= low && out <= high;
}

// Two digits make one byte: "2d" is 2 * 16 + 13 = 45. Empty text and an odd number of digits are
// refused. After a failure out may hold the bytes decoded so far.
bool hexBytes(const std::string& text, std::string& out)
{
    out.clear();
    if (text.empty() || text.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hexDigitValue(text[i]), low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
    }
    return true;
}

std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned because a negative char would give a negative index into
    // digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

bool WireForm::owns(const std::string& name)
{
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

std::string WireForm::set(const std::string& name, const std::string& value)
{
    // Filled by number() in the numeric branches. Their upper limits all fit the field types, so
    // the casts below lose nothing.
    long long n = 0;
    if (name == "separator") {
        if (value != "blank" && value != "crlf")
            return "separator is blank or crlf";
        oneLineEnd_ = value == "crlf";
    } else if (name == "boundary") {
        if (value.empty() || value.size() > 70)
            return "a boundary has 1 to 70 characters";
        // The allowed characters include no double quote, space or line end, so streamType() can
        // put the word between quotes without escaping it.
        for (char c : value)
            if (!boundaryChar(c))
                return "no boundary holds " + escapeBytes(std::string(1, c));
        boundary_ = value;
    } else if (name == "boundary-header") {
        if (!boundaryHeaderOf(value))
            return "unknown boundary-header " + value;
        boundaryHeader_ = value;
    } else if (name == "extra-line-ends") {
        if (!number(value, 0, 8, n))
            return "extra-line-ends is 0 to 8";
        extraLineEnds_ = static_cast<int>(n);
    } else if (name == "part-tail") {
        // The list is gathered here and stored only when every entry has parsed, so one bad entry
        // leaves the old tails whole. "none" stores an empty list.
        std::vector<std::string> tails;
        if (value != "none") {
            size_t start = 0;
            // The test is <= so that a comma at the very end still yields one more, empty entry,
            // which hexBytes() refuses: "2d," is an error, and so is an empty value.
            while (start <= value.size()) {
                size_t comma = value.find(',', start);
                std::string bytes;
                if (!hexBytes(value.substr(start, comma == std::string::npos ? comma : comma - start), bytes))
                    return "part-tail is hex bytes separated by commas, or none";
                tails.push_back(bytes);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        }
        partTails_ = tails;
    } else if (name == "camera-time") {
        if (value != "on" && value != "off")
            return "camera-time is on or off";
        cameraTime_ = value == "on";
    } else if (name == "transfer") {
        if (value != "identity" && value != "chunked")
            return "transfer is identity or chunked";
        chunked_ = value == "chunked";
    } else if (name == "chunk-bytes") {
        if (!number(value, 0, 16 * 1024 * 1024, n))
            return "chunk-bytes is 0 to 16777216";
        chunkBytes_ = static_cast<size_t>(n);
    } else if (name == "chunk-extension") {
        // The extension goes out on the line of the chunk size, which a line end would cut short.
        if (value.find_first_of("\r\n") != std::string::npos)
            return "a chunk extension holds no line end";
        chunkExtension_ = value;
    } else if (name == "chunk-trailer") {
        chunkTrailer_ = value;
    } else if (name == "keep-alive") {
        if (!number(value, 0, 3600, n))
            return "keep-alive is 0 to 3600 seconds";
        keepAliveSeconds_ = static_cast<int>(n);
    } else if (name == "pause-after-payload") {
        if (!number(value, 0, 10000, n))
            return "pause-after-payload is 0 to 10000 ms";
        pauseAfterPayloadMillis_ = static_cast<int>(n);
    } else if (name == "replay") {
        replayPath_ = value;
    } else if (name == "replay-piece") {
        if (!number(value, 1, 1024 * 1024, n))
            return "replay-piece is 1 to 1048576 bytes";
        replayPiece_ = static_cast<size_t>(n);
    } else {
        return "unknown setting " + name;
    }
    return "";
}

std::string WireForm::get(const std::string& name) const
{
    if (name == "separator")
        return oneLineEnd_ ? "crlf" : "blank";
    if (name == "boundary")
        return boundary_;
    if (name == "boundary-header")
        return boundaryHeader_;
    if (name == "extra-line-ends")
        return std::to_string(extraLineEnds_);
    if (name == "part-tail") {
        // The empty test puts a comma before each tail but the first. It relies on set() never
        // storing an empty tail.
        std::string out;
        for (const std::string& t : partTails_)
            out += (out.empty() ? "" : ",") + hexOf(t);
        return out.empty() ? "none" : out;
    }
    if (name == "camera-time")
        return cameraTime_ ? "on" : "off";
    if (name == "transfer")
        return chunked_ ? "chunked" : "identity";
    if (name == "chunk-bytes")
        return std::to_string(chunkBytes_);
    if (name == "chunk-extension")
        return chunkExtension_;
    if (name == "chunk-trailer")
        return chunkTrailer_;
    if (name == "keep-alive")
        return std::to_string(keepAliveSeconds_);
    if (name == "pause-after-payload")
        return std::to_string(pauseAfterPayloadMillis_);
    if (name == "replay")
        return replayPath_;
    if (name == "replay-piece")
        return std::to_string(replayPiece_);
    return "";
}

std::string WireForm::streamType() const
{
    // Not null: set() stores only names found in the table, and the default "family" is one of
    // them.
    const BoundaryHeader* b = boundaryHeaderOf(boundaryHeader_);
    if (!b->named)
        return b->before;
    return std::string(b->before) + boundary_ + b->after;
}

const std::string& WireForm::partTail(unsigned long long n) const
{
    // A static string, so that the returned reference outlives the call. With the tails 2d and
    // 0d0a, payloads 0, 1 and 2 get 2d, 0d0a and 2d again.
    static const std::string none;
    return partTails_.empty() ? none : partTails_[n % partTails_.size()];
}

} // namespace tavcam
