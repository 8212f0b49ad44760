#include "core/PrintedXml.h"

#include <tinyxml.h>

#include "core/Utf8Text.h"

namespace {

constexpr size_t kIndentBlanks = 4;

// An element printed before, standing in the report's tree.
class KeptNode : public TiXmlUnknown {
public:
    explicit KeptNode(const XmlLines& lines_) : lines(lines_) { }
    TiXmlNode* Clone() const override { return new KeptNode(lines); }
    const XmlLines& lines;
};

// A comment's text that XML takes: no "--" inside it, no "-" at its end.
std::string commentText(const std::string& value)
{
    std::string text;
    text.reserve(value.size() + 2);
    for (char c : value) {
        if (c == '-' && !text.empty() && text.back() == '-')
            text += ' ';
        text += c;
    }
    if (!text.empty() && text.back() == '-')
        text += ' ';
    return text;
}

// Whether TinyXML's unknown node is a processing instruction XML takes:
// "?target ...?", the target a name other than "xml".
bool processingInstruction(const std::string& value)
{
    if (value.size() < 2 || value.front() != '?' || value.back() != '?')
        return false;
    const size_t end = value.find_first_of(" \t\r\n?", 1);
    const std::string target = value.substr(1, end - 1);
    // TinyXML ends an unknown node at its first ">", so no "?>" is inside.
    return isXmlName(target) &&
           !(target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l');
}

// Walks a tree as TinyXML's printer does and hands the sink one line at a
// time: line(depth, text) with the text made well-formed, and kept(lines,
// depth) for a kept element. What TinyXML reads but XML does not take
// where it stands is left out: elements and attributes whose names are no
// XML names, declarations after a document's start, "<!" constructs and
// other unknown nodes that are no processing instructions; a comment has
// its "--" spaced apart, a "]]>" in CDATA is split over two sections. TinyXML would print them as they came, and the
// host or the file would get a document that is not XML.
template <typename Sink> class LinePrinter : public TiXmlVisitor {
public:
    LinePrinter(Sink& sink_, int depth_) : sink(sink_), depth(depth_) { }

    bool VisitEnter(const TiXmlDocument&) override { return true; }
    bool VisitExit(const TiXmlDocument&) override { return true; }

    bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* first) override
    {
        if (!isXmlName(element.ValueStr())) {
            leftOut = &element;
            return false;
        }
        begin();
        line += '<';
        line += element.Value();
        for (const TiXmlAttribute* attribute = first; attribute; attribute = attribute->Next()) {
            if (!isXmlName(attribute->NameTStr()))
                continue;
            line += ' ';
            attribute->Print(nullptr, 0, &line);
        }
        const TiXmlNode* child = element.FirstChild();
        if (!child) {
            line += " />";
            end();
        } else {
            line += '>';
            if (child->ToText() && element.LastChild() == child && !child->ToText()->CDATA())
                simpleText = true; // the text and the end tag go on this line
            else
                end();
        }
        ++depth;
        return true;
    }

    bool VisitExit(const TiXmlElement& element) override
    {
        if (leftOut == &element) {
            leftOut = nullptr;
            return true;
        }
        --depth;
        if (!element.FirstChild())
            return true;
        if (simpleText)
            simpleText = false;
        else
            begin();
        line += "</";
        line += element.Value();
        line += '>';
        end();
        return true;
    }

    bool Visit(const TiXmlText& text) override
    {
        if (text.CDATA()) {
            begin();
            line += "<![CDATA[";
            // A "]]>" inside would end the section: it is split over two.
            const std::string& value = text.ValueStr();
            for (size_t at = 0;;) {
                const size_t end = value.find("]]>", at);
                if (end == std::string::npos) {
                    line.append(value, at, std::string::npos);
                    break;
                }
                line.append(value, at, end + 2 - at);
                line += "]]><![CDATA[";
                at = end + 2;
            }
            line += "]]>";
            end();
        } else if (simpleText) {
            encode(text);
        } else {
            begin();
            encode(text);
            end();
        }
        return true;
    }

    bool Visit(const TiXmlDeclaration& declaration) override
    {
        if (!declaration.Parent() || declaration.Parent()->ToDocument() == nullptr || declaration.PreviousSibling())
            return true;
        begin();
        declaration.Print(nullptr, 0, &line);
        end();
        return true;
    }

    bool Visit(const TiXmlComment& comment) override
    {
        begin();
        line += "<!--";
        // Spaced apart once what XML forbids is out of it: a character left
        // out between two "-" would bring them together.
        std::string value = comment.ValueStr();
        makeWellFormedXml(value);
        line += commentText(value);
        line += "-->";
        end();
        return true;
    }

    bool Visit(const TiXmlUnknown& unknown) override
    {
        if (const KeptNode* kept = dynamic_cast<const KeptNode*>(&unknown)) {
            sink.kept(kept->lines, depth);
            return true;
        }
        if (!processingInstruction(unknown.ValueStr()))
            return true;
        begin();
        line += '<';
        line += unknown.Value();
        line += '>';
        end();
        return true;
    }

private:
    void begin()
    {
        line.clear();
        lineDepth = depth;
    }
    void end()
    {
        makeWellFormedXml(line);
        sink.line(lineDepth, line);
    }
    void encode(const TiXmlText& text)
    {
        encoded.clear();
        TiXmlBase::EncodeString(text.ValueTStr(), &encoded);
        line += encoded;
    }

    Sink& sink;
    int depth;
    int lineDepth = 0;
    bool simpleText = false;
    // The element left out with what it holds, until its end.
    const TiXmlElement* leftOut = nullptr;
    std::string line;
    std::string encoded;
};

struct IntoLines {
    XmlLines& lines;
    void line(int depth, const std::string& text)
    {
        lines.beginLine(depth);
        lines.add(text.data(), text.size());
        lines.endLine();
    }
    void kept(const XmlLines& inner, int depth)
    {
        for (size_t i = 0; i < inner.lineCount(); ++i) {
            lines.beginLine(depth + inner.lineDepth(i));
            lines.add(inner.lineText(i), inner.lineLength(i));
            lines.endLine();
        }
    }
};

thread_local bool reportBuilding = false;

} // namespace

void appendXmlIndent(std::string& out, int depth) { out.append(kIndentBlanks * static_cast<size_t>(depth), ' '); }

void XmlLines::print(const TiXmlNode& node)
{
    clear();
    append(node);
    text.shrink_to_fit();
    ends.shrink_to_fit();
    depths.shrink_to_fit();
}

void XmlLines::append(const TiXmlNode& node)
{
    IntoLines sink {*this};
    LinePrinter<IntoLines> printer(sink, 0);
    node.Accept(&printer);
}

std::string XmlLines::indented(int depth) const
{
    std::string out;
    out.reserve(indentedBytes(depth));
    for (size_t i = 0; i < lineCount(); ++i) {
        appendXmlIndent(out, depth + lineDepth(i));
        out.append(lineText(i), lineLength(i));
        out += '\n';
    }
    return out;
}

void XmlLines::clear()
{
    text.clear();
    ends.clear();
    depths.clear();
}

size_t XmlLines::indentedBytes(int depth) const
{
    size_t bytes = text.size() + ends.size();
    for (uint16_t lineDepth : depths)
        bytes += kIndentBlanks * (static_cast<size_t>(depth) + lineDepth);
    return bytes;
}

size_t XmlLines::heldBytes() const
{
    return text.capacity() + ends.capacity() * sizeof(uint32_t) + depths.capacity() * sizeof(uint16_t);
}

void XmlLines::beginLine(int depth) { depths.push_back(static_cast<uint16_t>(depth < 0 ? 0 : depth)); }

void XmlLines::add(const char* data, size_t length) { text.append(data, length); }

void XmlLines::endLine() { ends.push_back(static_cast<uint32_t>(text.size())); }

TiXmlNode* keptElementNode(const XmlLines& lines) { return new KeptNode(lines); }

bool keptAsLines() { return reportBuilding; }

KeptAsLines::KeptAsLines() : outer(reportBuilding) { reportBuilding = true; }

KeptAsLines::~KeptAsLines() { reportBuilding = outer; }
