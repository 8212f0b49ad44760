#include "core/HostXml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <tinyxml.h>

#include "core/PluginInstance.h"
#include "core/Utf8Text.h"
#include "core/HostAttributes.h"

// Nesting depth of the elements in an XML text, counted without recursion and
// stopping once it passes `limit`.
int xmlNestingDepth(const char* text, size_t length, int limit)
{
    int depth = 0;
    int deepest = 0;
    size_t i = 0;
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
        if (i + 4 <= length && std::memcmp(text + i, "<!--", 4) == 0) {
            skipPast("-->");
        } else if (i + 9 <= length && std::memcmp(text + i, "<![CDATA[", 9) == 0) {
            skipPast("]]>");
        } else if (i + 1 < length && (text[i + 1] == '?' || text[i + 1] == '!')) {
            skipPast(">");
        } else if (i + 1 < length && text[i + 1] == '/') {
            if (depth > 0)
                --depth;
            skipPast(">");
        } else {
            // An opening tag; skip its attributes, whose values may hold '>'.
            ++i;
            char quote = 0;
            bool selfClosing = false;
            while (i < length) {
                char c = text[i++];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    selfClosing = i >= 2 && text[i - 2] == '/';
                    break;
                }
            }
            if (!selfClosing) {
                ++depth;
                if (depth > deepest)
                    deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
        }
    }
    return deepest;
}

void parseHostDocument(TiXmlDocument& document, const char* data, size_t length)
{
    if (!data)
        length = 0;
    if (length > kMaxXmlBytes || xmlNestingDepth(data ? data : "", length, kMaxXmlDepth) > kMaxXmlDepth) {
        document.SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return;
    }
    // TinyXML steps over a character by the length its first byte announces
    // (up to four bytes), even over the end of the text: the copy is made
    // well-formed, and the zero bytes behind it keep any step inside it.
    std::string text(data ? data : "", length);
    makeValidUtf8(text);
    text.append(4, '\0');
    document.Parse(text.c_str());
}

void startDocument(TiXmlDocument& document)
{
    document.LinkEndChild(new TiXmlDeclaration("", "", ""));
}

bool hasPluginId(const TiXmlElement* element)
{
    int id = 0;
    return readInt(element, "ID", id) && static_cast<uint32_t>(id) == pluginInstance().getId();
}

bool saveDocumentAtomically(const TiXmlDocument& document, const std::string& path, std::string& error)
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
    FILE* file = ::fdopen(fd, "w");
    if (!file) {
        error = std::string("open ") + temporary + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    bool written = document.SaveFile(file);
    written = std::fflush(file) == 0 && written && !std::ferror(file);
    written = ::fsync(fd) == 0 && written;
    int closeResult = std::fclose(file);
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
