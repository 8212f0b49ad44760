// Building and reading the "Ostrel" documents exchanged with the host.
#ifndef TAVPI_CORE_HOSTXML_H
#define TAVPI_CORE_HOSTXML_H

#include <cstddef>
#include <string>

class TiXmlDocument;
class TiXmlElement;

// Deepest element nesting accepted from outside; deeper documents are
// refused before TinyXML's recursive parser sees them.
constexpr int kMaxXmlDepth = 512;

// Largest document accepted from outside. A report of 256 fully configured
// cameras is a few megabytes; TinyXML needs up to forty times a document's
// size in memory, which a larger one would take from the host's process.
constexpr size_t kMaxXmlBytes = 16u << 20;

// Nesting depth of the elements in an XML text; TinyXML parses recursively,
// so a document nested deeper than the stack allows is refused before it
// is parsed.
int xmlNestingDepth(const char* text, size_t length, int limit);

// Parses exactly `length` bytes (the host's buffer is not NUL-terminated).
// A refused or broken document keeps its error in the document.
void parseHostDocument(TiXmlDocument& document, const char* data, size_t length);

// A document holding the bare declaration that every plug-in document starts with.
void startDocument(TiXmlDocument& document);

// Whether the element's "ID" is the plug-in identifier written in decimal;
// any other "Devices" element belongs to another plug-in.
bool hasPluginId(const TiXmlElement* element);

// Saves a document to `path` so that a crash or a full disk never leaves a
// half-written file and the file is never readable by others: a new file
// with owner-only permissions beside it, written whole and flushed, then
// renamed over the old one.
bool saveDocumentAtomically(const TiXmlDocument& document, const std::string& path, std::string& error);

#endif
