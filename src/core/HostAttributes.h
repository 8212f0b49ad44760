// Bounded readers for the host's attribute texts. Every attribute is
// optional and may be malformed; a reader answers false and leaves its output
// alone for anything but a well-formed value, so the caller can skip it.
#ifndef TAVPI_CORE_HOSTATTRIBUTES_H
#define TAVPI_CORE_HOSTATTRIBUTES_H

#include <cstddef>
#include <cstdint>
#include <string>

class TiXmlElement;

// A decimal integer: optional blanks, an optional sign, 1 or more digits,
// optional blanks. Values beyond the int range are capped at its ends.
bool parseDecimal(const char* text, int& value);
bool readInt(const TiXmlElement* element, const char* name, int& value);
// A floating-point number as strtod reads it, whole text; NaN is refused.
bool readDouble(const TiXmlElement* element, const char* name, double& value);
// Longest host text kept: names, addresses and credentials are far shorter,
// and everything kept goes into every report.
constexpr size_t kMaxHostText = 256;
// The attribute's text, or null when it is missing or longer than kMaxHostText.
const char* boundedText(const TiXmlElement* element, const char* name);
// Any text up to kMaxHostText bytes.
bool readText(const TiXmlElement* element, const char* name, std::string& value);
// A TCP port: 1 to 5 decimal digits and nothing else, up to 65535.
bool parsePort(const char* text, uint16_t& port);
// The integer part of a number, capped at +-INT_MAX so that it can be negated.
int truncateToInt(double value);

#endif
