// Where the elements of a document's outline lie in its text, found by one
// bounded pass that reads markup as TinyXML does (comments, CDATA,
// declarations and other "<!" and "<?" constructs, quoted and unquoted
// attribute values, empty-element tags) and builds nothing. The
// configuration file is read a camera at a time from it: TinyXML's tree of
// a whole file takes some fifteen times the file.
#ifndef TAVPI_CORE_XMLOUTLINE_H
#define TAVPI_CORE_XMLOUTLINE_H

#include <cstddef>
#include <string>
#include <vector>

// [begin, end) of an element in the text, from its "<" to past its end tag.
struct XmlSpan {
    size_t begin = 0;
    size_t end = 0;
};

// The elements of three levels: the first top-level element named
// `rootName`, each of its children named `groupName`, and each of their
// children named `itemName`.
struct XmlOutline {
    bool rootFound = false;
    XmlSpan root;
    struct Group {
        XmlSpan element;
        std::vector<XmlSpan> items;
    };
    std::vector<Group> groups;
};

// False, with the reason, when the text's markup is not sound: a tag or
// construct cut off, an end tag that closes no open element or another one,
// elements left open at the end.
bool outlineXml(const char* text, size_t length, const char* rootName, const char* groupName, const char* itemName,
                XmlOutline& outline, std::string& reason);

#endif
