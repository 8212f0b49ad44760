// Building and reading the "Ostrel" documents exchanged with the host.
#ifndef TAVPI_CORE_HOSTXML_H
#define TAVPI_CORE_HOSTXML_H

#include <cstddef>
#include <cstdint>
#include <string>

class TiXmlDocument;
class TiXmlElement;
class XmlLines;

// Deepest element nesting accepted from outside; deeper documents are
// refused before TinyXML's recursive parser sees them.
constexpr int kMaxXmlDepth = 512;

// Largest document accepted from outside. A report of 256 fully configured
// cameras is a few megabytes; TinyXML needs up to forty times a document's
// size in memory, which a larger one would take from the host's process.
constexpr size_t kMaxXmlBytes = 16u << 20;

// Most attributes one element may carry. TinyXML checks every new attribute
// against all earlier ones of its element, so their count is bounded per
// element and, as pairs compared, over the whole document.
constexpr size_t kMaxXmlAttributes = 256;
constexpr uint64_t kMaxXmlAttributePairs = 2u << 20;
// Most elements in one host document: TinyXML spends a fraction of a second
// on this many.
constexpr size_t kMaxXmlElements = 512u << 10;

// What decides TinyXML's cost on a text, measured without recursion.
struct XmlShape {
    int depth = 0;               // deepest element nesting, counted until it passes the limit
    size_t mostAttributes = 0;   // most attributes on one element
    uint64_t attributePairs = 0; // attribute pairs TinyXML compares, summed over the elements
    size_t elements = 0;
};
XmlShape measureXml(const char* text, size_t length, int depthLimit);

// Nesting depth of the elements in an XML text; TinyXML parses recursively,
// so a document nested deeper than the stack allows is refused before it
// is parsed.
int xmlNestingDepth(const char* text, size_t length, int limit);

// What a text may be to be parsed: its size, and the shapes that decide
// TinyXML's time and stack on it.
struct XmlLimits {
    size_t bytes;
    int depth;
    size_t attributes;       // on one element
    uint64_t attributePairs; // over the whole text
    size_t elements;
};
// A host document holds the loop while it is parsed.
constexpr XmlLimits kHostDocumentLimits {kMaxXmlBytes, kMaxXmlDepth, kMaxXmlAttributes, kMaxXmlAttributePairs,
                                         kMaxXmlElements};

// Why the text is refused under the limits, with its figure and the limit
// ("17825792 bytes, more than the 16777216 accepted"); empty when it is not.
std::string xmlRefusal(const char* text, size_t length, const XmlLimits& limits);

// Parses exactly `length` bytes (the host's buffer is not NUL-terminated)
// as UTF-8, whatever the document declares: the host writes UTF-8, and a
// character reference must become that character, not its low byte.
// A refused or broken document keeps its error in the document; a refused
// one also says why in `refusal`.
void parseXmlText(TiXmlDocument& document, const char* data, size_t length, const XmlLimits& limits,
                  std::string* refusal = nullptr);
// A host document, within kHostDocumentLimits.
void parseHostDocument(TiXmlDocument& document, const char* data, size_t length, std::string* refusal = nullptr);

// The text of a document as it goes to the host or into a file: TinyXML's
// printing, made well-formed XML (see makeWellFormedXml).
std::string printDocument(const TiXmlDocument& document, bool indented);

// How the configuration file was found.
enum class ConfigFileState {
    Missing,  // no such file
    Read,     // a regular file within the size limit, now in `content`
    Unusable, // anything else that can be set aside (unreadable, a FIFO, too large, ...)
    Device,   // a device: left where it is
};
// Reads `path` without ever blocking or following it into anything but a
// regular file of at most `limit` bytes; `reason` says why it was not read.
ConfigFileState readConfigFile(const std::string& path, size_t limit, std::string& content, std::string& reason);

// Files set aside are kept beside the file, at most this many:
// path.unreadable, path.unreadable.1 ... path.unreadable.7.
constexpr int kFilesKeptAside = 8;
// Sets `path` aside, owner-only, as the first free of those names, so that
// it is never overwritten. A file identical to one kept before is not kept
// again: it is removed, `aside` names the earlier copy and `alreadyKept` is
// set. With every name taken by another file, the last name takes the new
// file, so that the first ones set aside stay.
bool setFileAside(const std::string& path, std::string& aside, bool& alreadyKept, std::string& error);

// A document holding the bare declaration that every plug-in document starts with.
void startDocument(TiXmlDocument& document);

// Whether the element's "ID" is the plug-in identifier written in decimal;
// any other "Devices" element belongs to another plug-in.
bool hasPluginId(const TiXmlElement* element);

// Saves a document printed into lines to `path`, indented as it is
// written, so that the indented form is never held whole, a crash or a full
// disk never leaves a half-written file and the file is never readable by
// others: a new file with owner-only permissions beside it, written whole
// and flushed, then renamed over the old one.
bool saveLinesAtomically(const XmlLines& lines, const std::string& path, std::string& error);

#endif
