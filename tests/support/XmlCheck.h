// A strict well-formedness check of XML 1.0 in UTF-8, for every document
// the tests receive: characters, names, references, attributes, nesting,
// one root. The plug-in's documents open with a bare "<?xml ?>" line, which
// is no XML declaration; the check sets it aside and reads the rest.
#ifndef TAVPI_TESTS_SUPPORT_XMLCHECK_H
#define TAVPI_TESTS_SUPPORT_XMLCHECK_H

#include <string>

// Empty when the text is well-formed, otherwise what is wrong and where.
std::string xmlProblem(const std::string& text);

#endif
