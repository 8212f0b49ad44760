// The host's per-input elements the plug-in keeps but does not act on
// (recording schedules, digital PTZ, on-screen display), and their defaults.
#ifndef TAVPI_MEDIA_SCHEDULE_H
#define TAVPI_MEDIA_SCHEDULE_H

#include <cstddef>
#include <memory>

#include "core/PrintedXml.h"

class TiXmlElement;

// A host element kept and reported back as it came. It is held as its
// printed lines, about the size of its compact text: TinyXML's tree of a
// schedule takes some fifteen times that, which 255 cameras' schedules
// would take from a 32-bit host for as long as it runs.
class KeptElement {
public:
    KeptElement() = default;
    // Not explicit: an input starts from its default elements.
    KeptElement(std::unique_ptr<TiXmlElement> element);

    explicit operator bool() const { return !lines.empty(); }
    const XmlLines& printed() const { return lines; }
    void keep(const TiXmlElement& element);
    // Appends the element under parent: while the report is built, a node
    // that prints from the lines; anywhere else a copy of the element.
    void appendTo(TiXmlElement* parent) const;

private:
    XmlLines lines;
};

// "Schedule" with one "Entry" covering every hour of the week (0 to 167)
// with the given "Record" value.
std::unique_ptr<TiXmlElement> makeDefaultSchedule(int record);
// "DigPTZ" with one "Presets" offering "MaxPresets" "10".
std::unique_ptr<TiXmlElement> makeDefaultDigitalPtz();
// Most bytes one kept element may take in the configuration file, as it is
// printed there (indented, with its markup). A schedule that changes every
// half hour of the week takes 29 to 36 KB, by the number of attributes of an
// entry; the digital PTZ and on-screen display elements hold a few presets
// and lines. Bounds the file can afford on every input of every device.
constexpr size_t kMaxStoredScheduleBytes = 48u << 10;
constexpr size_t kMaxStoredElementBytes = 16u << 10;
// The bound of a kept element by its name.
size_t storedElementBound(const char* name);

// Bytes the element takes in the configuration file, counted until they
// pass `limit` (so a huge element costs no more than the limit to measure).
size_t printedElementBytes(const TiXmlElement* element, size_t limit);

// Replaces the stored element by a deep copy of element; false, and the
// stored element kept, for null or an element above its bound.
bool storeElementCopy(std::unique_ptr<TiXmlElement>& slot, const TiXmlElement* element);
bool storeElementCopy(KeptElement& slot, const TiXmlElement* element);

#endif
