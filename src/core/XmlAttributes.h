// Strict readers for the attributes of host documents: a number is decimal
// digits with an optional sign and nothing else, within the range of int.
#ifndef TAVPI_CORE_XMLATTRIBUTES_H
#define TAVPI_CORE_XMLATTRIBUTES_H

#include <string>

class TiXmlElement;

// Reads a decimal integer from text of exactly `length` bytes.
bool parseDecimal(const char* text, size_t length, int& value);
// The attribute `name` of element as a decimal integer; false when missing
// or not a number.
bool readIntAttribute(const TiXmlElement* element, const char* name, int& value);
// The attribute `name` as text; false when missing.
bool readTextAttribute(const TiXmlElement* element, const char* name, std::string& value);

// Nesting depth of the elements in an XML text, counted without recursion
// and stopping once it passes `limit`; TinyXML parses recursively, so a
// document nested deeper than the stack allows is refused before parsing.
int xmlNestingDepth(const char* text, size_t length, int limit);

#endif
