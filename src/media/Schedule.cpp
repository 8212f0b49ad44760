#include "media/Schedule.h"

#include <tinyxml.h>

#include <cstring>

std::unique_ptr<TiXmlElement> makeDefaultSchedule(int record)
{
    std::unique_ptr<TiXmlElement> schedule(new TiXmlElement("Schedule"));
    TiXmlElement* entry = new TiXmlElement("Entry");
    entry->SetAttribute("FirstHour", 0);
    entry->SetAttribute("LastHour", 167);
    entry->SetAttribute("Record", record);
    // The parent takes ownership of the linked child, so the raw pointer must not be deleted here.
    schedule->LinkEndChild(entry);
    return schedule;
}

std::unique_ptr<TiXmlElement> makeDefaultDigitalPtz()
{
    std::unique_ptr<TiXmlElement> ptz(new TiXmlElement("DigPTZ"));
    TiXmlElement* presets = new TiXmlElement("Presets");
    presets->SetAttribute("MaxPresets", "10");
    ptz->LinkEndChild(presets);
    return ptz;
}

namespace {

// The depth the kept elements sit at in the file (Ostrel, Devices, Device,
// Video or Audio, Input), each level indented by four blanks.
constexpr size_t kFileDepth = 5;

// A text as the file writes it, escapes included.
size_t escapedBytes(const char* text)
{
    // Every escaped character counts as 6 bytes, the length of the longest of these escapes, so
    // shorter ones are overestimated: "A&B" counts 8. Null counts 0.
    size_t bytes = 0;
    for (const char* p = text; p && *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'')
            bytes += 6;
        else if (c < 32)
            bytes += 6;
        else
            bytes += 1;
    }
    return bytes;
}

} // namespace

size_t printedElementBytes(const TiXmlElement* element, size_t limit)
{
    if (!element)
        return 0;
    // Iterative, so that a deep element costs no stack.
    size_t bytes = 0;
    size_t depth = 0;
    const TiXmlNode* node = element;
    while (node && bytes <= limit) {
        // The extra byte is the line break: the element itself, at depth 0, gets 4 * 5 + 1 = 21.
        const size_t indent = 4 * (kFileDepth + depth) + 1;
        const size_t name = escapedBytes(node->Value());
        if (const TiXmlElement* child = node->ToElement()) {
            bytes += indent + 2 + name;
            for (const TiXmlAttribute* a = child->FirstAttribute(); a && bytes <= limit; a = a->Next())
                bytes += 4 + escapedBytes(a->Name()) + escapedBytes(a->Value());
            // With children, a closing tag on its own line is added; otherwise the 3 bytes of "
            // />". An "Entry" one level down, without attributes or children, takes 25 + 2 + 5 + 3
            // = 35 bytes.
            bytes += child->FirstChild() ? indent + 4 + name : 3;
        } else {
            bytes += indent + name + 12;
        }
        if (node->FirstChild()) {
            node = node->FirstChild();
            ++depth;
            continue;
        }
        // Climbs until an ancestor has a next sibling, but not above the starting element, whose
        // own siblings are not part of the measure.
        while (node != element && !node->NextSibling()) {
            node = node->Parent();
            --depth;
        }
        node = node == element ? nullptr : node->NextSibling();
    }
    // A result above the limit is a partial count and only says that the limit was passed.
    return bytes;
}

KeptElement::KeptElement(std::unique_ptr<TiXmlElement> element)
{
    if (element)
        lines.print(*element);
}

void KeptElement::keep(const TiXmlElement& element) { lines.print(element); }

void KeptElement::appendTo(TiXmlElement* parent) const
{
    if (!parent || lines.empty())
        return;
    if (keptAsLines()) {
        parent->LinkEndChild(keptElementNode(lines));
        return;
    }
    TiXmlDocument copy;
    copy.Parse(lines.compact().c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (const TiXmlElement* element = copy.RootElement())
        parent->InsertEndChild(*element);
}

bool storeElementCopy(KeptElement& slot, const TiXmlElement* element)
{
    if (!element)
        return false;
    const size_t bound = storedElementBound(element->Value());
    if (printedElementBytes(element, bound) > bound)
        return false;
    slot.keep(*element);
    return true;
}

size_t storedElementBound(const char* name)
{
    return name && std::strcmp(name, "Schedule") == 0 ? kMaxStoredScheduleBytes : kMaxStoredElementBytes;
}

bool storeElementCopy(std::unique_ptr<TiXmlElement>& slot, const TiXmlElement* element)
{
    if (!element)
        return false;
    const size_t bound = storedElementBound(element->Value());
    if (printedElementBytes(element, bound) > bound)
        return false;
    slot.reset(new TiXmlElement(*element));
    return true;
}
