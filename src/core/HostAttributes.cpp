#include "core/HostAttributes.h"

#include <tinyxml.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/Log.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

bool parseDecimal(const char* text, int& value)
{
    if (!text)
        return false;
    const char* p = text;
    while (isBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    // Accumulate with a cap so that a long run of digits cannot overflow.
    const long long cap = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    while (*p >= '0' && *p <= '9') {
        if (magnitude < cap)
            magnitude = magnitude * 10 + (*p - '0');
        ++p;
    }
    while (isBlank(*p))
        ++p;
    if (*p != '\0')
        return false;
    if (negative)
        value = magnitude >= cap ? INT_MIN : static_cast<int>(-magnitude);
    else
        value = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
    return true;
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
    if (end == text)
        return false;
    while (isBlank(*end))
        ++end;
    if (*end != '\0' || std::isnan(parsed))
        return false;
    value = parsed;
    return true;
}

const char* boundedText(const TiXmlElement* element, const char* name)
{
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
    unsigned value = 0;
    int digits = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || ++digits > 5)
            return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    if (digits == 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

int truncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= -static_cast<double>(INT_MAX))
        return -INT_MAX;
    return static_cast<int>(value);
}
