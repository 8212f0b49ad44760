// What the files of the host's elements share to write and read them.
#ifndef TAVPI_DEVICE_ELEMENTXML_H
#define TAVPI_DEVICE_ELEMENTXML_H

#include <tinyxml.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/Log.h"
#include "media/Schedule.h"

// InsertEndChild() stores a copy, so the pointer returned is the copy inside the parent, which
// owns it.
inline TiXmlElement* addChild(TiXmlNode* parent, const char* name)
{
    return parent->InsertEndChild(TiXmlElement(name))->ToElement();
}

inline void setUnsigned(TiXmlElement* element, const char* name, uint32_t value)
{
    // Goes through text because the int overload would turn values above 2147483647 negative.
    element->SetAttribute(name, std::to_string(value));
}

// The parent gets its own copy and the caller keeps the original; null adds nothing.
inline void appendCopy(TiXmlElement* parent, const std::unique_ptr<TiXmlElement>& element)
{
    if (element)
        parent->InsertEndChild(*element);
}

inline void appendCopy(TiXmlElement* parent, const KeptElement& element) { element.appendTo(parent); }

// element: the name the log line gives it; kept: its element name.
inline void logStoredElementRefused(const std::string& address, const char* element, const char* kept)
{
    logMessage(LogWarning, "%s host %s element above %zu bytes refused, the one kept before stays", address.c_str(),
               element, storedElementBound(kept));
}

#endif
