// Printing XML once for both of its forms. TinyXML's printer writes every
// node as one line: its indentation, its text, its line break (an element
// whose only child is text keeps that text and its end tag on its own
// line). The compact form the host receives is the lines' texts one after
// the other, the indented form of the file each text indented four blanks a
// level and ended. So one print into lines makes both, byte for byte what
// TinyXML prints each way, and made well-formed XML as every document the
// plug-in writes.
#ifndef TAVPI_CORE_PRINTEDXML_H
#define TAVPI_CORE_PRINTEDXML_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TiXmlNode;
class TiXmlElement;

// Printed XML kept as lines: its compact text with the end and depth of
// every line, about the size of the compact text. A kept element is held
// so, and the report is printed so once, for the host and for the file.
class XmlLines {
public:
    // The node printed as TinyXML prints it, its own depth 0; kept elements
    // placed in the tree by keptElementNode print from their lines. The
    // lines hold no more memory than they need.
    void print(const TiXmlNode& node);
    // The same without giving back spare room, for lines soon gone.
    void append(const TiXmlNode& node);
    void clear();
    bool empty() const { return ends.empty(); }
    size_t lineCount() const { return ends.size(); }

    // The text of line `i` and its depth below the node.
    const char* lineText(size_t i) const { return text.data() + (i == 0 ? 0 : ends[i - 1]); }
    size_t lineLength(size_t i) const { return ends[i] - (i == 0 ? 0 : ends[i - 1]); }
    int lineDepth(size_t i) const { return depths[i]; }

    const std::string& compact() const { return text; }
    // The indented form with the node at `depth`, and its size.
    std::string indented(int depth = 0) const;
    size_t indentedBytes(int depth) const;
    // Memory held, for the measure of what a device keeps.
    size_t heldBytes() const;

    // Where the line printer writes (one line at a time).
    void beginLine(int depth);
    void add(const char* data, size_t length);
    void endLine();

private:
    std::string text;
    std::vector<uint32_t> ends;
    std::vector<uint16_t> depths;
};

// Appends the indentation of a line at `depth`.
void appendXmlIndent(std::string& out, int depth);

// A node standing in a tree for an element printed before: XmlLines print
// its lines at the depth it stands at. The lines must outlive the
// tree. Anything else that reads the tree sees an unknown node.
TiXmlNode* keptElementNode(const XmlLines& lines);

// Whether the calling thread is building the report, where kept elements
// go into the tree as keptElementNode; elsewhere they go in as copies of
// the element. Set for the life of a KeptAsLines.
bool keptAsLines();
class KeptAsLines {
public:
    KeptAsLines();
    ~KeptAsLines();
    KeptAsLines(const KeptAsLines&) = delete;
    KeptAsLines& operator=(const KeptAsLines&) = delete;

private:
    bool outer;
};

#endif
