#include "core/HostXml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <tinyxml.h>

#include "core/HostAttributes.h"
#include "core/PluginInstance.h"
#include "core/PrintedXml.h"
#include "core/Utf8Text.h"

// A single forward scan that counts but does not validate: names of closing tags are not matched.
// For <a x="1" y="2"><b/></a> it finds depth 1, two elements, at most two attributes and one pair.
// Once the depth passes the limit it returns early, and the other counts then cover only the text
// read so far.
XmlShape measureXml(const char* text, size_t length, int depthLimit)
{
    XmlShape shape;
    int depth = 0;
    size_t i = 0;
    // Moves i behind the next occurrence of the marker, or to the end of the text when there is
    // none, so an unclosed comment ends the scan.
    auto skipPast = [&](const char* end) {
        size_t n = std::strlen(end);
        while (i + n <= length && std::memcmp(text + i, end, n) != 0)
            ++i;
        i = i + n <= length ? i + n : length;
    };
    while (i < length) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        // Comments and CDATA must be tested before the general "<!" case, because they may contain
        // '>' and would otherwise end too early.
        if (i + 4 <= length && std::memcmp(text + i, "<!--", 4) == 0) {
            skipPast("-->");
        } else if (i + 9 <= length && std::memcmp(text + i, "<![CDATA[", 9) == 0) {
            skipPast("]]>");
        } else if (i + 1 < length && (text[i + 1] == '?' || text[i + 1] == '!')) {
            skipPast(">");
        } else if (i + 1 < length && text[i + 1] == '/') {
            // Surplus closing tags must not take the depth below zero, or later nesting would be
            // counted too low.
            if (depth > 0)
                --depth;
            skipPast(">");
        } else {
            // An opening tag; skip its attributes, whose values may hold '>'.
            ++i;
            char quote = 0;
            bool selfClosing = false;
            size_t attributes = 0;
            while (i < length) {
                char c = text[i++];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    // Attributes are counted by the equals signs outside quotes.
                    ++attributes;
                } else if (c == '>') {
                    // i is already behind the '>', so the character before it is at i - 2.
                    selfClosing = i >= 2 && text[i - 2] == '/';
                    break;
                }
            }
            ++shape.elements;
            if (attributes > shape.mostAttributes)
                shape.mostAttributes = attributes;
            // n attributes cost n(n-1)/2 comparisons, so 4 give 6. The inner test keeps 0 - 1 from
            // wrapping around in the unsigned type.
            shape.attributePairs += static_cast<uint64_t>(attributes) * (attributes > 0 ? attributes - 1 : 0) / 2;
            if (!selfClosing) {
                ++depth;
                if (depth > shape.depth)
                    shape.depth = depth;
                if (shape.depth > depthLimit)
                    return shape;
            }
        }
    }
    return shape;
}

int xmlNestingDepth(const char* text, size_t length, int limit) { return measureXml(text, length, limit).depth; }

namespace {

std::string beyond(uint64_t figure, const char* what, uint64_t limit)
{
    return std::to_string(figure) + " " + what + ", more than the " + std::to_string(limit) + " accepted";
}

} // namespace

std::string xmlRefusal(const char* text, size_t length, const XmlLimits& limits)
{
    if (length > limits.bytes)
        return beyond(length, "bytes", limits.bytes);
    const XmlShape shape = measureXml(text ? text : "", text ? length : 0, limits.depth);
    // The depth is counted only until it passes the limit.
    if (shape.depth > limits.depth)
        return "nested deeper than the " + std::to_string(limits.depth) + " levels accepted";
    if (shape.mostAttributes > limits.attributes)
        return beyond(shape.mostAttributes, "attributes on one element", limits.attributes);
    if (shape.attributePairs > limits.attributePairs)
        return beyond(shape.attributePairs, "attribute pairs to compare", limits.attributePairs);
    if (shape.elements > limits.elements)
        return beyond(shape.elements, "elements", limits.elements);
    return std::string();
}

void parseXmlText(TiXmlDocument& document, const char* data, size_t length, const XmlLimits& limits,
                  std::string* refusal)
{
    if (!data)
        length = 0;
    const std::string refused = xmlRefusal(data, length, limits);
    if (refusal)
        *refusal = refused;
    if (!refused.empty()) {
        document.SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, TIXML_ENCODING_UTF8);
        return;
    }
    // TinyXML steps over a character by the length its first byte announces
    // (up to four bytes), even over the end of the text: the copy is made
    // well-formed, and the zero bytes behind it keep any step inside it.
    std::string text(data ? data : "", length);
    makeValidUtf8(text);
    text.append(4, '\0');
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
}

void parseHostDocument(TiXmlDocument& document, const char* data, size_t length, std::string* refusal)
{
    parseXmlText(document, data, length, kHostDocumentLimits, refusal);
}

std::string printDocument(const TiXmlDocument& document, bool indented)
{
    TiXmlPrinter printer;
    if (!indented)
        printer.SetStreamPrinting();
    document.Accept(&printer);
    std::string text = printer.Str();
    makeWellFormedXml(text);
    return text;
}

void startDocument(TiXmlDocument& document) { document.LinkEndChild(new TiXmlDeclaration("", "", "")); }

bool hasPluginId(const TiXmlElement* element)
{
    int id = 0;
    // Identifiers are written as signed int, so one with the top bit set appears negative:
    // 0x80000100 is written as -2147483392. The cast back to unsigned makes it match again.
    return readInt(element, "ID", id) && static_cast<uint32_t>(id) == pluginInstance().getId();
}

namespace {

// Writes to a new file beside `path` with owner-only permissions, what
// `write` gives it, flushed, then renamed over the old one.
template <typename Writer> bool saveAtomically(const std::string& path, std::string& error, Writer write)
{
    std::string temporary = path + ".new";
    // A stale or planted entry at the temporary name is removed, never
    // followed: unlink removes a link itself, and O_EXCL|O_NOFOLLOW refuses
    // anything that appears in between.
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::string("create ") + temporary + ": " + std::strerror(errno);
        return false;
    }
    errno = 0;
    bool written = write([fd](const char* data, size_t size) {
        for (size_t at = 0; at < size;) {
            const ssize_t n = ::write(fd, data + at, size - at);
            if (n > 0)
                at += static_cast<size_t>(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                return false;
        }
        return true;
    });
    written = written && ::fsync(fd) == 0;
    const int closeResult = ::close(fd);
    if (!written || closeResult != 0) {
        error = std::string("write ") + temporary + ": " + std::strerror(errno ? errno : EIO);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::string("rename ") + temporary + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

bool saveLinesAtomically(const XmlLines& lines, const std::string& path, std::string& error)
{
    return saveAtomically(path, error, [&](auto out) {
        // In pieces of about 64 KiB: the indented form is never held whole.
        constexpr size_t kPiece = 64u << 10;
        std::string piece;
        piece.reserve(kPiece + 4096);
        for (size_t i = 0; i < lines.lineCount(); ++i) {
            appendXmlIndent(piece, lines.lineDepth(i));
            piece.append(lines.lineText(i), lines.lineLength(i));
            piece += '\n';
            if (piece.size() >= kPiece) {
                if (!out(piece.data(), piece.size()))
                    return false;
                piece.clear();
            }
        }
        return out(piece.data(), piece.size());
    });
}

ConfigFileState readConfigFile(const std::string& path, size_t limit, std::string& content, std::string& reason)
{
    content.clear();
    // Non-blocking, so that a FIFO opens at once instead of waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Only a name that does not exist counts as missing; a refused permission, for instance,
        // is Unusable.
        if (errno == ENOENT)
            return ConfigFileState::Missing;
        reason = std::strerror(errno);
        return ConfigFileState::Unusable;
    }
    struct stat status;
    ConfigFileState state = ConfigFileState::Read;
    // Asks the open descriptor, not the path, so the file that is checked is the one that is read.
    if (::fstat(fd, &status) != 0) {
        reason = std::strerror(errno);
        state = ConfigFileState::Unusable;
    } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        reason = "a device";
        state = ConfigFileState::Device;
    } else if (!S_ISREG(status.st_mode)) {
        reason = "not a regular file";
        state = ConfigFileState::Unusable;
    } else if (static_cast<uint64_t>(status.st_size) > limit) {
        reason = "larger than " + std::to_string(limit) + " bytes";
        state = ConfigFileState::Unusable;
    } else {
        content.resize(static_cast<size_t>(status.st_size));
        size_t at = 0;
        // One byte more than the size said shows a file that grew meanwhile.
        char probe = 0;
        while (state == ConfigFileState::Read) {
            // For a file of 100 bytes, the reads fill content up to 100 and the next one goes into
            // the probe: 0 bytes means the end, 1 byte means it grew.
            char* into = at < content.size() ? &content[at] : &probe;
            const size_t room = at < content.size() ? content.size() - at : 1;
            const ssize_t n = ::read(fd, into, room);
            if (n == 0)
                break;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                reason = std::strerror(errno);
                state = ConfigFileState::Unusable;
            } else if (at >= content.size()) {
                reason = "still growing";
                state = ConfigFileState::Unusable;
            } else {
                at += static_cast<size_t>(n);
            }
        }
        // A file that shrank meanwhile gave fewer bytes than its size promised; this cuts off the
        // unread zero bytes.
        content.resize(at);
    }
    ::close(fd);
    if (state != ConfigFileState::Read)
        content.clear();
    return state;
}

namespace {

// rename that never replaces what is at `to`.
bool renameWithoutReplacing(const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    // These two errors mean the kernel or file system lacks this rename, so the fallback is tried.
    // Others, such as a taken name, go to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A file system without that rename: a new link fails where a name is taken.
    if (::link(from, to) == 0)
        return ::unlink(from) == 0;
    if (errno == EEXIST)
        return false;
    // Reached when linking failed for another reason, such as a file system without hard links.
    // lstat also finds a dangling link as a taken name. errno is set by hand because lstat
    // succeeded and the caller decides by errno.
    struct stat status;
    if (::lstat(to, &status) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from, to) == 0;
}

} // namespace

namespace {

std::string asideName(const std::string& path, int n)
{
    return path + ".unreadable" + (n == 0 ? std::string() : "." + std::to_string(n));
}

// Whether two regular files hold the same bytes; links are not followed.
bool sameFileContent(const std::string& a, const std::string& b)
{
    const int fa = ::open(a.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fa < 0)
        return false;
    const int fb = ::open(b.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    bool same = false;
    struct stat sa, sb;
    if (fb >= 0 && ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) &&
        sa.st_size == sb.st_size) {
        char ba[16384], bb[16384];
        same = true;
        for (off_t left = sa.st_size; same && left > 0;) {
            const size_t n = static_cast<size_t>(std::min<off_t>(left, sizeof ba));
            same = ::pread(fa, ba, n, sa.st_size - left) == static_cast<ssize_t>(n) &&
                   ::pread(fb, bb, n, sa.st_size - left) == static_cast<ssize_t>(n) && std::memcmp(ba, bb, n) == 0;
            left -= static_cast<off_t>(n);
        }
    }
    if (fb >= 0)
        ::close(fb);
    ::close(fa);
    return same;
}

// The file holds the cameras' credentials: only its owner may read it,
// whoever wrote it.
void keepPrivate(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 077) != 0)
        ::chmod(path.c_str(), status.st_mode & 0700);
}

} // namespace

bool setFileAside(const std::string& path, std::string& aside, bool& alreadyKept, std::string& error)
{
    alreadyKept = false;
    for (int n = 0; n < kFilesKeptAside; ++n) {
        if (sameFileContent(path, asideName(path, n))) {
            aside = asideName(path, n);
            alreadyKept = true;
            if (::unlink(path.c_str()) == 0)
                return true;
            error = std::strerror(errno);
            return false;
        }
    }
    for (int n = 0; n < kFilesKeptAside; ++n) {
        aside = asideName(path, n);
        if (renameWithoutReplacing(path.c_str(), aside.c_str())) {
            keepPrivate(aside);
            return true;
        }
        if (errno != EEXIST && errno != ENOTEMPTY) {
            error = std::strerror(errno);
            return false;
        }
    }
    aside = asideName(path, kFilesKeptAside - 1);
    if (::rename(path.c_str(), aside.c_str()) == 0) {
        keepPrivate(aside);
        return true;
    }
    error = std::strerror(errno);
    return false;
}
