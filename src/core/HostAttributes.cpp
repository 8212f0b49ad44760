/*
 * Turns attribute texts into numbers, ports and strings, writing the output only once the whole
 * text has passed, so a caller can preset a default. A null element counts as a missing attribute.
 * Integers and ports share the decimal readers under different rules, and texts pass through one
 * length check.
 */
#include "core/HostAttributes.h"

#include <tinyxml.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Log.h"
#include "core/TextReaders.h"

bool parseDecimal(const char* text, int& value)
{
    return text && readWholeDecimal(text, text + std::strlen(text), hostNumber, value);
}

bool readInt(const TiXmlElement* element, const char* name, int& value)
{
    return element && parseDecimal(element->Attribute(name), value);
}

bool readDouble(const TiXmlElement* element, const char* name, double& value)
{
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text)
        return false;
    char* end = nullptr;
    double parsed = std::strtod(text, &end);
    // strtod leaves end at the start when it converted nothing, which tells a text without a
    // number from a real 0.
    if (end == text)
        return false;
    while (isBlank(*end, hostNumber.blanks))
        ++end;
    if (*end != '\0' || std::isnan(parsed))
        return false;
    value = parsed;
    return true;
}

const char* boundedText(const TiXmlElement* element, const char* name)
{
    // The pointer returned below points into the element's own string, so it must not outlive the
    // document.
    const std::string* text = element ? element->Attribute(std::string(name)) : nullptr;
    if (!text)
        return nullptr;
    if (text->size() > kMaxHostText) {
        logMessage(LogWarning, "host attribute %s of %zu bytes ignored", name, text->size());
        return nullptr;
    }
    return text->c_str();
}

bool readText(const TiXmlElement* element, const char* name, std::string& value)
{
    const char* text = boundedText(element, name);
    if (!text)
        return false;
    value = text;
    return true;
}

bool parsePort(const char* text, uint16_t& port)
{
    if (!text)
        return false;
    const char* end = text + std::strlen(text);
    int value = 0;
    const char* digits = readDecimal(text, end, bareDigits, value);
    // Length is tested apart from value: "000080" is 80 but has six characters and is refused.
    if (digits != end || end - text > 5 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

int truncateToInt(double value)
{
    // Converting NaN or a double outside the int range is undefined, so these tests must precede
    // the cast. For example, -3e9 gives -2147483647.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= -static_cast<double>(INT_MAX))
        return -INT_MAX;
    return static_cast<int>(value);
}
