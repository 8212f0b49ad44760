// tavhost: the reference host. It loads a plug-in library and drives it as a
// recorder does (Load, Open, Read in a thread of its own, IOCTL and Write
// from the main thread, Close, Unload) and shows what the callback receives.
// It reaches the plug-in only through its eight exports.
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml.h>

#include "AudioFiles.h"
#include "DocumentCheck.h"
#include "HostOptions.h"
#include "LogText.h"
#include "RateSummary.h"
#include "host/HostRecords.h"

namespace {

// Running totals for one source word, which carries the camera number in bits 8 to 15 and the
// channel in bits 0 to 7. onEvent adds to them under host.lock; printStatus, printCamera and
// writeStats read them. Entries are never erased, which lets FrameSlot keep pointers to them.
struct SourceCounters {
    uint64_t frames = 0;   // records: a picture, or one H.264 NAL unit
    uint64_t pictures = 0; // JPEG and MPEG-4 records, and H.264 NAL units that start a picture
    // The last* values are what printStatus saw the time before; it prints the difference and
    // moves them up.
    uint64_t lastPictures = 0;
    uint64_t bytes = 0;
    uint64_t keyFrames = 0;
    uint64_t motionFlags = 0;
    uint64_t markFlags = 0;
    // Kind and format are those of the latest record. The kind decides whether the reports count
    // this source as video or audio.
    uint32_t kind = 0;
    uint32_t format = 0;
    uint64_t lastFrames = 0;
    uint64_t lastBytes = 0;
    // --verify: tavcam's frame numbers seen on this source.
    bool sequenceStarted = false;
    // Holds a value to compare with only while sequenceStarted is true. noteEvent clears that flag
    // at each new connection, so the first number afterwards sets the base and counts as neither
    // missing nor repeated.
    uint64_t lastSequence = 0;
};

// Stamp totals over every source (--latency, --verify).
struct VerifyCounters {
    uint64_t stamped = 0;
    uint64_t unstamped = 0; // video frames without a stamp
    // --verify only:
    uint64_t exact = 0;     // length and CRC-32 as stamped
    uint64_t corrupt = 0;   // stamped, but not the bytes that were sent
    uint64_t unchecked = 0; // stamped without a length and CRC-32 to check
    // Within one stream connection (tavcam numbers the pictures of each
    // connection from the start; the plug-in reports every new connection
    // before its first frame):
    uint64_t skipped = 0;  // frame numbers missing between two frames
    // With 10 as the last number, a 10 or an 8 adds one here, while a 13 adds two to skipped, for
    // 11 and 12.
    uint64_t repeated = 0; // frame numbers at or below the last one
};

// What the host knows of one camera, gathered from event, log and configuration records, from
// video records by codec, and from the documents checked before the plug-in was loaded. Except for
// that early check, it is filled in the callback under host.lock.
struct DeviceCounters {
    uint64_t events = 0;
    uint64_t connects = 0;
    uint64_t disconnects = 0;
    // Keyed by the wording eventKind returns, so the summary can print the entries as they are.
    std::map<std::string, uint64_t> eventKinds;
    std::map<uint32_t, uint64_t> codecs; // video records by codec
    // Why each stream connection ended: the last warning or error the
    // plug-in logged about this camera since the connection started, or
    // none when it ended the connection itself to ask for new settings.
    std::string trouble;
    // Disconnects with no trouble noted. Those with trouble go to faults under its text, so
    // disconnects minus restarts is the number of faults.
    uint64_t restarts = 0;
    std::map<std::string, uint64_t> faults;
    // From the plug-in's last report and the documents sent.
    std::string inputName;
    // The steps as a comma-separated list. Empty until a report comes from a device with a name,
    // and warnRate stays silent until then.
    std::string rateSteps;
    int reportedRate = -1;
    // Taken from the documents by checkDocuments before the plug-in runs; -1 means that no
    // document asks for a rate.
    int requestedRate = -1;
    // Set once by warnRate so that repeated reports do not repeat the warning. The summary also
    // reads it, as the sign that the requested rate is not offered.
    bool rateWarned = false;
    // What the camera's audio blocks hold, as the report in force says
    // (its AudioChannel Standard).
    uint32_t audioCoding = TAV_AUDIO_PCM16;
};

// Everything the callback and the main thread share. Once the plug-in runs, the counters, buffers
// and open files are touched only with lock held. The mutex is not recursive, so main must not
// hold it during a call into the plug-in: a callback made within that call would wait for it
// forever.
struct HostState {
    Options options;
    std::mutex lock;
    std::map<uint32_t, SourceCounters> sources;
    std::map<int, DeviceCounters> devicesSeen;
    // Keyed by the address of the text, the same pointer the plug-in gets in the request and names
    // in its release record. The string object stays on the heap, so the address holds while the
    // map changes.
    std::map<const void*, std::unique_ptr<std::string>> buffers; // handed to the plug-in, not yet released
    uint64_t releases = 0;
    uint64_t strayReleases = 0;
    uint64_t documents = 0;
    uint64_t logLines = 0;
    // One entry for each stamped video record measured, in order of arrival; percentile sorts a
    // copy.
    std::vector<double> delaysMs;
    // Keyed by full path. A file stays open from its first frame until main closes it after
    // Unload.
    std::map<std::string, FILE*> streams; // joined .h264 / .m4v files
    AudioFiles audio;
    VerifyCounters verified;
    RateMeter rates; // --summary
};

// Global because the callback gets only a record and a result, with no pointer of the host's own.
HostState host;
// When Open returned; --latency-from counts from here.
std::chrono::steady_clock::time_point openedAt = std::chrono::steady_clock::now();
// The signal handlers do nothing but set this; main's loops look at it between steps.
std::atomic<bool> interrupted {false};

// Uses the steady clock, so a change of the system time does not disturb the rates counted with
// it.
double secondsSinceOpen() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - openedAt).count(); }

const char* kindName(uint32_t kind)
{
    switch (kind) {
    case TAV_RECORD_VIDEO_FRAME:
        return "video";
    case TAV_RECORD_AUDIO_FRAME:
        return "audio";
    case TAV_RECORD_EVENT_XML:
        return "event";
    case TAV_RECORD_LOG_XML:
        return "log";
    case TAV_RECORD_CONFIG_XML:
        return "config";
    case TAV_RECORD_BUFFER_RELEASE:
        return "release";
    default:
        return "unknown";
    }
}

const char* videoExtension(uint32_t format)
{
    // Only the low byte of the format word picks the extension; the other bits are ignored.
    switch (format & 0xFF) {
    case 0x08:
        return "jpg";
    case 0x20:
        return "m4v";
    case 0x40:
        return "h264";
    default:
        return "bin";
    }
}

// Turns the five predefined XML entities back into characters in one pass. Its output is not read
// again, so "&amp;lt;" becomes "&lt;" and not "<". An ampersand that starts none of the five is
// copied as it stands, numeric references included.
std::string unescapeXml(const std::string& text)
{
    static const struct {
        const char* entity;
        char c;
    } entities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool matched = false;
        if (text[i] == '&') {
            for (const auto& e : entities) {
                size_t n = std::strlen(e.entity);
                if (text.compare(i, n, e.entity) == 0) {
                    out += e.c;
                    i += n;
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            out += text[i++];
    }
    return out;
}

// Reads a whole number from XML text without parsing it: it finds the anchor, then the first
// name=" anywhere after it, and converts the digits that follow. With anchor "<Device " and name
// "Number", the text <Device Number="12"> gives 12. It returns -1 when either is missing, so
// callers treat a negative value as absent; a value that is not a number gives 0.
int attributeAfter(const std::string& text, const std::string& anchor, const char* name)
{
    size_t at = text.find(anchor);
    if (at == std::string::npos)
        return -1;
    std::string key = std::string(name) + "=\"";
    size_t p = text.find(key, at);
    if (p == std::string::npos)
        return -1;
    return std::atoi(text.c_str() + p + key.size());
}

// The kind of an event document, by its element and attribute.
std::string eventKind(const std::string& text)
{
    // The rows are tried in order and the first whose attribute is present decides. An input
    // element appears in three rows, told apart by the attribute: with Alarm="1" and neither
    // Motion nor Loss, the second and third rows give -1 and the fourth gives "alarm input
    // active".
    static const struct {
        const char* element;
        const char* attribute;
        const char* on;
        const char* off;
    } kinds[] = {{"<Channel ", "Connected", "stream connected", "stream disconnected"},
                 {"<Input ", "Motion", "motion started", "motion ended"},
                 {"<Input ", "Loss", "video lost", "video back"},
                 {"<Trigger><Input ", "Alarm", "alarm input active", "alarm input inactive"},
                 {"<Trigger><Output ", "Alarm", "alarm output held", "alarm output released"}};
    for (const auto& k : kinds) {
        int value = attributeAfter(text, k.element, k.attribute);
        if (value >= 0 && text.find(std::string(k.attribute) + "=\"") != std::string::npos)
            return value ? k.on : k.off;
    }
    return "other";
}

// Books an event document under its camera and follows the stream connections. A connect clears
// the noted trouble; warnings and errors that follow are kept by noteTrouble; the disconnect then
// counts as a restart or as a fault, depending on whether any was kept. A document without a
// device number is left out of the camera counts. The caller holds host.lock.
void noteEvent(const std::string& text)
{
    int device = attributeAfter(text, "<Device ", "Number");
    if (device < 0)
        return;
    DeviceCounters& counters = host.devicesSeen[device];
    counters.events++;
    counters.eventKinds[eventKind(text)]++;
    if (text.find("Connected=\"1\"") != std::string::npos) {
        // Trouble logged between two connections belongs to neither, so it must not be blamed for
        // the end of the new one.
        counters.trouble.clear();
        counters.connects++;
        if (host.options.summary)
            host.rates.connected(device, secondsSinceOpen());
        // A new stream connection numbers its pictures afresh.
        for (auto& [source, sourceCounters] : host.sources)
            if (static_cast<int>((source >> 8) & 0xFF) == device)
                sourceCounters.sequenceStarted = false;
    }
    if (text.find("Connected=\"0\"") != std::string::npos) {
        counters.disconnects++;
        // The plug-in is taken to have ended the connection itself when it logged no warning or
        // error about the camera since the connect.
        if (counters.trouble.empty())
            counters.restarts++;
        else
            counters.faults[counters.trouble]++;
        counters.trouble.clear();
    }
}

// A warning or an error about a camera, by the input name it starts with.
void noteTrouble(int level, const std::string& message)
{
    // Lower levels never count as the reason a connection ended.
    if (level < TAV_LOG_WARNING)
        return;
    for (auto& [device, counters] : host.devicesSeen)
        if (!counters.inputName.empty() && message.compare(0, counters.inputName.size(), counters.inputName) == 0 &&
            message.size() > counters.inputName.size() && message[counters.inputName.size()] == ' ') {
            // Keeps the text without the name and the space: for an input named "Yard", "Yard no
            // answer" leaves "no answer". The required space keeps "Yard" from matching "Yard2 no
            // answer". A later message replaces an earlier one, so the last before the disconnect
            // is the one counted.
            counters.trouble = message.substr(counters.inputName.size() + 1);
            return;
        }
}

// Warns once for each camera when the rate a document asks for is not among the steps reported. It
// needs both figures, so noteReport calls it after every report and it returns quietly until the
// steps are known.
void warnRate(int device, DeviceCounters& counters)
{
    if (counters.rateWarned || counters.requestedRate < 0 || counters.rateSteps.empty())
        return;
    // Commas around both the list and the number make the search match whole entries: 5 is not
    // found in ",15,25,", while 15 and 25 are.
    std::string steps = "," + counters.rateSteps + ",";
    if (steps.find("," + std::to_string(counters.requestedRate) + ",") != std::string::npos)
        return;
    counters.rateWarned = true;
    hostLine("warning", "camera " + std::to_string(device) + " was asked for " +
                            std::to_string(counters.requestedRate) +
                            " fps, which it does not offer (its steps: " + counters.rateSteps + " fps)");
}

// The plug-in's report: each camera's input name (its log lines start with
// it), the rates it offers and the rate it runs at.
void noteReport(const std::string& text)
{
    // Each level below is looked up only if the one above exists, so a report that is incomplete
    // or does not parse leaves the figures of earlier reports in place.
    TiXmlDocument document;
    document.Parse(text.c_str());
    const TiXmlElement* ostrel = document.FirstChildElement("Ostrel");
    const TiXmlElement* devices = ostrel ? ostrel->FirstChildElement("Devices") : nullptr;
    for (const TiXmlElement* device = devices ? devices->FirstChildElement("Device") : nullptr; device;
         device = device->NextSiblingElement("Device")) {
        int number = 0;
        if (device->QueryIntAttribute("Number", &number) != TIXML_SUCCESS)
            continue;
        DeviceCounters& counters = host.devicesSeen[number];
        const TiXmlElement* video = device->FirstChildElement("Video");
        const TiXmlElement* input = video ? video->FirstChildElement("Input") : nullptr;
        if (input && input->Attribute("Name"))
            counters.inputName = input->Attribute("Name");
        const TiXmlElement* codec = device->FirstChildElement("Codec");
        const TiXmlElement* rate = codec ? codec->FirstChildElement("Framerate") : nullptr;
        // Until the camera has identified itself the steps are a guess.
        const char* name = device->Attribute("Name");
        // A device name that is missing or empty is the sign that the camera has not identified
        // itself yet.
        if (rate && rate->Attribute("Steps") && name && *name)
            counters.rateSteps = rate->Attribute("Steps");
        const TiXmlElement* encoder = codec ? codec->FirstChildElement("Encoder") : nullptr;
        const TiXmlElement* channel = encoder ? encoder->FirstChildElement("Channel") : nullptr;
        if (channel)
            channel->QueryIntAttribute("Framerate", &counters.reportedRate);
        const TiXmlElement* audio = encoder ? encoder->FirstChildElement("AudioChannel") : nullptr;
        unsigned coding = 0;
        // The coding changes only when the attribute is there and is a number. saveFrame passes it
        // on with each audio block, so a report must be noted before the blocks it describes.
        if (audio && audio->QueryUnsignedAttribute("Standard", &coding) == TIXML_SUCCESS)
            counters.audioCoding = coding;
        warnRate(number, counters);
    }
}

// An H.264 record is one NAL unit; a picture starts with a slice whose
// first macroblock is 0 (the first bit after the NAL header is 1).
bool startsPicture(const TavEventRecord* record)
{
    // JPEG and MPEG-4 records hold one whole picture each; only H.264 needs a look at the bytes.
    if (TAV_FORMAT_CODEC(record->format) != TAV_CODEC_H264)
        return true;
    const uint8_t* p = static_cast<const uint8_t*>(record->data);
    uint32_t n = record->length;
    // Skips a start code of four or three bytes; without one the record is taken to begin at the
    // NAL header itself.
    uint32_t at = n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1 ? 4
                  : n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1            ? 3
                                                                             : 0;
    // Both the header byte and the first byte of the slice are read below, so a shorter record
    // cannot be judged and is not counted.
    if (at + 1 >= n)
        return false;
    // Types 1 and 5 are the slices of ordinary and IDR pictures; parameter sets and other units
    // start none. For 00 00 00 01 65 88 the type is 5 and the top bit of 88 is set, so a picture
    // starts.
    int type = p[at] & 0x1F;
    return (type == 1 || type == 5) && (p[at + 1] & 0x80) != 0;
}

// CRC-32 of zip and PNG, eight bytes a step: verifying every picture of 255
// cameras must not slow the loop that delivers them.
uint32_t crc32(const uint8_t* p, size_t length, uint32_t crc)
{
    // Built at the first call. In onEvent, crc32 runs with host.lock held, so no two threads build
    // the tables at once; a caller without the lock would lose that.
    static uint32_t table[8][256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[0][i] = c;
        }
        // Entry i of table t is the checksum effect of byte i followed by t zero bytes, which is
        // what lets eight bytes be looked up independently and combined.
        for (uint32_t i = 0; i < 256; ++i)
            for (int t = 1; t < 8; ++t)
                table[t][i] = (table[t - 1][i] >> 8) ^ table[0][table[t - 1][i] & 0xFF];
        ready = true;
    }
    // Inverting on the way in and on the way out lets the result of one call be passed to the
    // next, as if both pieces were one. checkStamp relies on this to leave out the stamp's
    // segment; the first call passes 0.
    crc = ~crc;
    while (length >= 8) {
        // The words are put together byte by byte, so the result does not depend on the byte order
        // of the machine. The cast on the top byte keeps a value of 0x80 or more from being
        // shifted into the sign of an int.
        uint32_t lo = (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24) ^ crc;
        uint32_t hi = p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24;
        // The first byte of the eight has seven more after it and so uses table 7; the last uses
        // table 0.
        crc = table[7][lo & 0xFF] ^ table[6][(lo >> 8) & 0xFF] ^ table[5][(lo >> 16) & 0xFF] ^ table[4][lo >> 24] ^
              table[3][hi & 0xFF] ^ table[2][(hi >> 8) & 0xFF] ^ table[1][(hi >> 16) & 0xFF] ^ table[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    // The zero to seven bytes left over: of 21 bytes, two steps take 16 and this loop takes 5.
    while (length--)
        crc = table[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// tavcam's stamp, "tavcam-sent-us=S cam=C frame=F len=L crc32=X", sits in the
// first bytes of every picture it sends: S is the time it sent the picture
// (microseconds since 1970); F numbers the pictures of one stream connection,
// so a gap is a picture lost on the way; in a JPEG the stamp is a comment
// segment (FF FE, length, text) and L and X describe the picture without
// that segment, so the bytes around it must give them back. It is read in
// place: this runs for every frame of the measured host.
struct Stamp {
    const uint8_t* text = nullptr; // the marker, or null when there is none
    const uint8_t* end = nullptr;  // end of the stamp's printable run
};

const char stampMarker[] = "tavcam-sent-us=";
// Without the terminating zero, which is not in the picture's data.
constexpr size_t stampMarkerLength = sizeof stampMarker - 1;

// Searches at most the first 1024 bytes for the marker and returns pointers into the record
// itself, so the Stamp is valid only during the callback. Without a marker text stays null, and
// callers must test it before asking for a number.
Stamp findStamp(const uint8_t* data, uint32_t length)
{
    Stamp stamp;
    const void* hit = ::memmem(data, std::min<uint32_t>(length, 1024), stampMarker, stampMarkerLength);
    if (!hit)
        return stamp;
    stamp.text = static_cast<const uint8_t*>(hit);
    const uint8_t* limit = data + length;
    const uint8_t* p = stamp.text;
    // The run ends at the first byte that is not printable ASCII, at 200 bytes or at the end of
    // the record, whichever comes first. This keeps later searches for keys out of the picture's
    // own data.
    while (p < limit && p - stamp.text < 200 && *p >= 0x20 && *p < 0x7F)
        ++p;
    stamp.end = p;
    return stamp;
}

// The number after key ("tavcam-sent-us=", " frame=") in the stamp.
bool stampNumber(const Stamp& stamp, const char* key, int base, unsigned long long& value)
{
    // Keys after the first begin with a space, so they match only at the start of a field. The
    // text has no terminating zero, hence the searches bounded by stamp.end.
    size_t keyLength = std::strlen(key);
    const void* hit = ::memmem(stamp.text, static_cast<size_t>(stamp.end - stamp.text), key, keyLength);
    if (!hit)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(hit) + keyLength;
    const uint8_t* start = p;
    value = 0;
    for (; p < stamp.end; ++p) {
        // Letters count as digits only in base 16 and only in lower case. The first other
        // character ends the number, usually the space before the next field.
        int digit = *p >= '0' && *p <= '9' ? *p - '0' : base == 16 && *p >= 'a' && *p <= 'f' ? *p - 'a' + 10 : -1;
        if (digit < 0)
            break;
        value = value * base + static_cast<unsigned>(digit);
    }
    // A key with no digit after it counts as missing, although value has been set to 0 by then.
    return p != start;
}

// Adds the time from sending to callback to the samples, leaving out frames that come before
// --latency-from so that start-up need not count. The caller has checked that the stamp was found.
void noteDelay(const Stamp& stamp)
{
    if (host.options.latencyFrom > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - openedAt).count() < host.options.latencyFrom)
        return;
    unsigned long long sent = 0;
    if (!stampNumber(stamp, stampMarker, 10, sent))
        return;
    // The stamp holds wall-clock time, so the system clock is read here, while the start limit
    // above uses the steady one. The result is only as good as the agreement of the two clocks: a
    // stamp of 1000000 read at 1012500 gives 12.5 ms.
    auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    host.delaysMs.push_back((static_cast<double>(now) - static_cast<double>(sent)) / 1000.0);
}

// The numbering always; the bytes with --verify only, as that reads them all.
void checkStamp(const TavEventRecord* record, const Stamp& stamp, SourceCounters& counters, bool checkBytes)
{
    // A stamped record goes through the numbering first. With checkBytes it then ends in exactly
    // one of three counts: exact, corrupt or unchecked.
    VerifyCounters& v = host.verified;
    if (!stamp.text) {
        v.unstamped++;
        return;
    }
    v.stamped++;
    unsigned long long sequence = 0;
    if (stampNumber(stamp, " frame=", 10, sequence)) {
        if (counters.sequenceStarted) {
            // The comparison is with the number last seen, not the highest. It also keeps the
            // subtraction below from running under zero: after 7, a 10 gives 10 - 7 - 1 = 2
            // missing, and an 8 gives none.
            if (sequence <= counters.lastSequence)
                v.repeated++;
            else
                v.skipped += sequence - counters.lastSequence - 1;
        }
        counters.sequenceStarted = true;
        counters.lastSequence = sequence;
    }
    if (!checkBytes)
        return;
    const uint8_t* data = static_cast<const uint8_t*>(record->data);
    uint32_t length = record->length;
    const uint8_t* hit = stamp.text;
    unsigned long long stampedLength = 0, stampedCrc = 0;
    // The distance is tested first, so that the four bytes before the text are read only if they
    // lie within the record.
    bool segment = hit - data >= 4 && hit[-4] == 0xFF && hit[-3] == 0xFE;
    if (!segment || !stampNumber(stamp, " len=", 10, stampedLength) || !stampNumber(stamp, " crc32=", 16, stampedCrc)) {
        v.unchecked++;
        return;
    }
    size_t segmentStart = static_cast<size_t>(hit - data) - 4;
    // The two length bytes are high byte first and count themselves but not the FF FE before them,
    // hence the 2 added. Length bytes 00 50 mean 80, so the segment takes 82 bytes.
    size_t segmentLength = 2 + (static_cast<size_t>(hit[-2]) << 8 | hit[-1]);
    // A segment said to reach past the end of the record means the bytes are not those that were
    // sent. Past this test the subtractions below cannot run under zero.
    if (segmentStart + segmentLength > length) {
        v.corrupt++;
        return;
    }
    uint32_t crc = crc32(data, segmentStart, 0);
    // Continues the checksum over the bytes after the segment, giving that of the picture without
    // its stamp.
    crc = crc32(data + segmentStart + segmentLength, length - segmentStart - segmentLength, crc);
    if (stampedLength == length - segmentLength && stampedCrc == crc)
        v.exact++;
    else
        v.corrupt++;
}

// Writes a record under saveDir in a folder for its camera: audio through host.audio, each JPEG as
// a file of its own, other video appended to one file for the channel. onEvent calls it with
// host.lock held, after the frame has been counted.
void saveFrame(const TavEventRecord* record, const SourceCounters& counters)
{
    unsigned device = (record->source >> 8) & 0xFF;
    unsigned channel = record->source & 0xFF;
    char folder[512];
    // The folders are asked for at every record; once they exist mkdir merely fails, and its
    // result is not used.
    std::snprintf(folder, sizeof folder, "%s/camera%u", host.options.saveDir.c_str(), device);
    ::mkdir(host.options.saveDir.c_str(), 0755);
    ::mkdir(folder, 0755);
    if (record->kind == TAV_RECORD_AUDIO_FRAME) {
        // Every block carries the same format word: what it holds is the
        // report's, which the plug-in sends again before a block of another
        // coding.
        host.audio.write(folder, channel, host.devicesSeen[static_cast<int>(device)].audioCoding, record->data,
                         record->length);
        return;
    }
    const char* extension = videoExtension(record->format);
    char path[640];
    if (record->kind == TAV_RECORD_VIDEO_FRAME && (record->format & 0xFF) == 0x08) {
        // The number is the source's frame count, already raised for this record, so the first
        // file of channel 1 is ch1-000001.jpg.
        std::snprintf(path, sizeof path, "%s/ch%u-%06llu.%s", folder, channel,
                      static_cast<unsigned long long>(counters.frames), extension);
        if (FILE* file = std::fopen(path, "wb")) {
            std::fwrite(record->data, 1, record->length, file);
            std::fclose(file);
        }
        return;
    }
    std::snprintf(path, sizeof path, "%s/ch%u.%s", folder, channel, extension);
    // A reference into the map, so the file opened below is kept for the next record. The
    // extension is part of the path: a channel that changes codec goes on in a second file.
    FILE*& file = host.streams[path];
    if (!file)
        file = std::fopen(path, "wb");
    if (file)
        std::fwrite(record->data, 1, record->length, file);
}

// The counters a frame adds to, found without a map search: this runs for
// every frame of the measured host. Map entries never move, so the slot
// keeps pointers to them; one slot per device and channel.
struct FrameSlot {
    // The source and codec the pointers were looked up for. frameSlot compares them on each use,
    // since one slot may serve several in turn.
    uint32_t source = 0;
    uint32_t codec = 0;
    SourceCounters* counters = nullptr;
    uint64_t* codecFrames = nullptr;
};

// Returns the slot for a source and codec and repeats the map searches only when either differs
// from the last time. The index is the low 16 bits, so source 0x010203 uses slot 0x0203, camera 2
// and channel 3. The full source word is compared, so two sources sharing those bits never share
// counters. Needs host.lock held.
FrameSlot& frameSlot(uint32_t source, uint32_t codec)
{
    static std::vector<FrameSlot> slots(65536);
    FrameSlot& slot = slots[source & 0xFFFF];
    if (!slot.counters || slot.source != source || slot.codec != codec) {
        slot.source = source;
        slot.codec = codec;
        slot.counters = &host.sources[source];
        // Audio records make an entry here as well, but its count stays zero because onEvent
        // raises it for video only.
        slot.codecFrames = &host.devicesSeen[static_cast<int>(TAV_SOURCE_DEVICE(source))].codecs[codec];
    }
    return slot;
}

// The one stall of --stall-at: when it began and ended (seconds since 1970).
double stallBegan = 0, stallEnded = 0;

// Wall-clock time, so that the stall can be set beside times noted by other programs.
double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Holds up the thread that delivers video, once, from the first video record at or after stallAt
// seconds since Open. A negative stallAt turns it off.
void stallOnce()
{
    static bool stalled = false;
    if (stalled || host.options.stallAt < 0 ||
        std::chrono::duration<double>(std::chrono::steady_clock::now() - openedAt).count() < host.options.stallAt)
        return;
    stalled = true;
    stallBegan = wallSeconds();
    // Converted to microseconds first, so fractions of a millisecond are kept: 2.5 becomes 2500.
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(host.options.stallMilliseconds * 1000)));
    stallEnded = wallSeconds();
}

// The callback given to Load, through which everything the plug-in delivers arrives. Under
// host.lock it sorts records by kind: frames are counted, checked and saved; releases free sent
// documents; log lines and reports feed the camera counters. Record data is used or copied before
// returning. It returns 0 for every record.
extern "C" int onEvent(const TavEventRecord* record, TavEventResult* result)
{
    (void)result;
    // Before the lock is taken, so that the main thread can still print its status and send
    // documents during the stall.
    if (record->kind == TAV_RECORD_VIDEO_FRAME)
        stallOnce();
    // Held to the end, output included. The note*, checkStamp and saveFrame helpers depend on it
    // and take no lock themselves.
    std::lock_guard<std::mutex> guard(host.lock);
    switch (record->kind) {
    case TAV_RECORD_VIDEO_FRAME:
    case TAV_RECORD_AUDIO_FRAME: {
        FrameSlot& slot = frameSlot(record->source, TAV_FORMAT_CODEC(record->format));
        // The counters must be raised before saveFrame runs, as it names JPEG files by the frame
        // count.
        SourceCounters& counters = *slot.counters;
        counters.kind = record->kind;
        counters.format = record->format;
        counters.frames++;
        // For H.264 only the NAL unit that starts a picture counts, so a picture sent in several
        // slices is one picture for the rate.
        if (record->kind == TAV_RECORD_VIDEO_FRAME && startsPicture(record)) {
            counters.pictures++;
            if (host.options.summary)
                host.rates.picture(static_cast<int>(TAV_SOURCE_DEVICE(record->source)), secondsSinceOpen());
        }
        if (record->kind == TAV_RECORD_VIDEO_FRAME)
            ++*slot.codecFrames;
        counters.bytes += record->length;
        if (record->frameType == 1)
            counters.keyFrames++;
        if (record->frameFlags & 0x80)
            counters.motionFlags++;
        if (record->frameFlags & 0x40)
            counters.markFlags++;
        if ((host.options.latency || host.options.verify) && record->kind == TAV_RECORD_VIDEO_FRAME) {
            // The stamp is looked up once and shared by the delay and the numbering. --latency
            // alone also checks the numbering; only --verify reads all the bytes.
            Stamp stamp = findStamp(static_cast<const uint8_t*>(record->data), record->length);
            if (host.options.latency && stamp.text)
                noteDelay(stamp);
            checkStamp(record, stamp, counters, host.options.verify);
        }
        if (!host.options.saveDir.empty())
            saveFrame(record, counters);
        if (!host.options.quietFrames)
            std::printf("frame %s source 0x%06x format 0x%07x time %u.%03u size %u type %u flags 0x%02x\n",
                        kindName(record->kind), record->source, record->format, record->seconds, record->milliseconds,
                        record->length, record->frameType, record->frameFlags);
        break;
    }
    case TAV_RECORD_BUFFER_RELEASE: {
        // The plug-in names a buffer by the address it was given. Erasing the entry frees the
        // text, so a second release of the same address, unless it has been handed out again,
        // counts as unknown.
        auto it = host.buffers.find(record->data);
        if (it == host.buffers.end()) {
            host.strayReleases++;
            std::printf("release of unknown buffer %p\n", record->data);
        } else {
            host.buffers.erase(it);
            host.releases++;
            if (!host.options.quietXml)
                std::printf("release %p\n", record->data);
        }
        break;
    }
    case TAV_RECORD_LOG_XML: {
        host.logLines++;
        // Built from pointer and length, so nothing depends on a terminating zero in the record.
        std::string text(static_cast<const char*>(record->data), record->length);
        int level = attributeAfter(text, "<log_msg", "level");
        TiXmlDocument document;
        document.Parse(text.c_str());
        const TiXmlElement* element = document.FirstChildElement("log_msg");
        // If the document does not parse or holds no text, the raw record is shown with its
        // entities resolved rather than being lost.
        std::string message = element && element->GetText() ? element->GetText() : unescapeXml(text);
        // Line breaks and other control characters become spaces, so that one message stays one
        // line of output.
        for (char& c : message)
            if (static_cast<unsigned char>(c) < 0x20)
                c = ' ';
        while (!message.empty() && message.back() == ' ')
            message.pop_back();
        // Done even with the log output turned off, as the summary needs the reasons for the
        // disconnects.
        noteTrouble(level, message);
        if (!host.options.quietLog)
            std::printf("log %s %s(%d) %s\n", clockText().c_str(), levelName(level).c_str(), level,
                        explainCodes(message).c_str());
        break;
    }
    default: {
        host.documents++;
        std::string text(static_cast<const char*>(record->data), record->length);
        if (record->kind == TAV_RECORD_EVENT_XML)
            noteEvent(text);
        // Configuration documents without a device element hold nothing noteReport could use.
        if (record->kind == TAV_RECORD_CONFIG_XML && text.find("<Device ") != std::string::npos)
            noteReport(text);
        if (!host.options.quietXml)
            std::printf("%s %s\n", kindName(record->kind), text.c_str());
        break;
    }
    }
    // Pushes the output out after each record, so that a program reading it through a pipe sees it
    // at once.
    std::fflush(stdout);
    return 0;
}

// The library's handle and the entry points main calls. They are valid until dlclose.
struct Plugin {
    void* handle = nullptr;
    TavExportFunction load = nullptr, unload = nullptr, open = nullptr, close = nullptr, read = nullptr,
                      write = nullptr, ioctl = nullptr;
};

// Opens the library and looks up each entry point, stopping at the first one missing. It returns
// true only when all are found, so main can call them without testing.
bool loadPlugin(const std::string& path, Plugin& plugin)
{
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a run; RTLD_LOCAL
    // keeps the plug-in's names from serving libraries loaded later.
    plugin.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin.handle) {
        std::fprintf(stderr, "tavhost: cannot load the plug-in: %s\n", ::dlerror());
        return false;
    }
    struct {
        const char* name;
        TavExportFunction* slot;
    } exports[] = {{"Load", &plugin.load},   {"Unload", &plugin.unload}, {"Open", &plugin.open},
                   {"Close", &plugin.close}, {"Read", &plugin.read},     {"Write", &plugin.write},
                   {"IOCTL", &plugin.ioctl}};
    for (auto& e : exports) {
        *e.slot = reinterpret_cast<TavExportFunction>(::dlsym(plugin.handle, e.name));
        if (!*e.slot) {
            std::fprintf(stderr, "tavhost: %s does not export %s\n", path.c_str(), e.name);
            return false;
        }
    }
    return true;
}

// Says, before anything is sent, what the plug-in will ignore in the
// documents; keeps the rates they ask for. The plug-in starts from the
// tavpi.xml of the working directory.
void checkDocuments(const Options& options)
{
    // Main calls this before the plug-in is loaded, when there is no other thread, so devicesSeen
    // is written without the lock.
    KnownCameras known;
    // The working directory has not been entered yet, so its path is put in front here.
    known.readSavedFile(options.workdir.empty() ? std::string("tavpi.xml") : options.workdir + "/tavpi.xml");
    for (const Options::Scheduled& document : options.documents) {
        DocumentFindings findings = document.ioctl ? checkConfiguration(document.content, known)
                                                   : checkCommands(document.content);
        for (const std::string& warning : findings.warnings)
            hostLine("warning", document.file + ": " + warning);
        // Documents are taken in list order, so the last one to ask for a camera's rate decides.
        for (auto& [device, rate] : findings.requestedRates)
            host.devicesSeen[device].requestedRate = rate;
    }
}

// Hands one document to the plug-in. The buffer stays ours until the
// plug-in releases it.
void sendDocument(Plugin& plugin, const Options::Scheduled& document)
{
    auto stored = std::make_unique<std::string>(document.content);
    // Taken before the move below. Moving the unique_ptr leaves the string where it is, so the
    // pointer stays good, even for a text short enough to lie inside the string object.
    const void* data = stored->data();
    uint32_t length = static_cast<uint32_t>(stored->size());
    {
        // The buffer is entered before the plug-in is called, because the release may arrive
        // before that call returns. The lock ends with this block, since the callback needs it.
        std::lock_guard<std::mutex> guard(host.lock);
        host.buffers[data] = std::move(stored);
    }
    if (document.ioctl) {
        TavIoctlRequest request;
        std::memset(&request, 0, sizeof request);
        TavIoctlResult result;
        std::memset(&result, 0, sizeof result);
        request.type = TAV_IOCTL_CONFIGURATION;
        request.length = length;
        request.data = data;
        plugin.ioctl(&request, &result);
        std::printf("ioctl %s status %d accepted %u\n", document.file.c_str(), result.status, result.accepted);
    } else {
        TavWriteRequest request;
        std::memset(&request, 0, sizeof request);
        TavWriteResult result;
        std::memset(&result, 0, sizeof result);
        request.length = length;
        request.data = data;
        request.destination = 0;
        plugin.write(&request, &result);
        std::printf("write %s status %d accepted %u\n", document.file.c_str(), result.status, result.accepted);
    }
    std::fflush(stdout);
}

// Prints one line for each video source with what came since the previous line. The difference is
// shown as a rate without dividing by time, because main calls this about once a second.
void printStatus(double elapsed)
{
    std::lock_guard<std::mutex> guard(host.lock);
    for (auto& [source, counters] : host.sources) {
        if (counters.kind != TAV_RECORD_VIDEO_FRAME)
            continue;
        unsigned device = (source >> 8) & 0xFF;
        uint64_t pictures = counters.pictures - counters.lastPictures;
        uint64_t bytes = counters.bytes - counters.lastBytes;
        counters.lastFrames = counters.frames;
        counters.lastPictures = counters.pictures;
        counters.lastBytes = counters.bytes;
        const DeviceCounters& d = host.devicesSeen[static_cast<int>(device)];
        std::printf("status %5.1fs camera %u ch %u: %3llu fps %7.1f kB/s  pictures %llu  events %llu\n", elapsed,
                    device, source & 0xFF, static_cast<unsigned long long>(pictures), bytes / 1024.0,
                    static_cast<unsigned long long>(counters.pictures), static_cast<unsigned long long>(d.events));
    }
    std::fflush(stdout);
}

// The value at the nearest rank, or 0 for no values. It sorts its own copy, so the samples keep
// their order. For 200 values and p 0.99, 0.99 * 199 + 0.5 is 197.51, so index 197 is taken.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * (values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

const char* codecName(uint32_t codec)
{
    switch (codec) {
    case TAV_CODEC_JPEG:
        return "JPEG";
    case TAV_CODEC_MPEG4:
        return "MPEG-4";
    case TAV_CODEC_H264:
        return "H.264";
    default:
        return "other";
    }
}

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// Adds up the camera's sources and prints its block of the summary. printSummary calls it with
// host.lock held.
void printCamera(int device, const DeviceCounters& d)
{
    uint64_t records = 0, pictures = 0, audio = 0, bytes = 0, motion = 0, marks = 0, nal = 0;
    for (auto& [source, counters] : host.sources) {
        if (static_cast<int>(TAV_SOURCE_DEVICE(source)) != device)
            continue;
        if (counters.kind == TAV_RECORD_VIDEO_FRAME) {
            records += counters.frames;
            pictures += counters.pictures;
        } else {
            audio += counters.frames;
        }
        bytes += counters.bytes;
        motion += counters.motionFlags;
        marks += counters.markFlags;
    }
    auto h264 = d.codecs.find(TAV_CODEC_H264);
    if (h264 != d.codecs.end())
        nal = h264->second;
    std::string formats;
    // Entries with a count of zero come from audio records and are left out.
    for (auto& [codec, count] : d.codecs)
        if (count > 0)
            formats += std::string(formats.empty() ? "" : ", ") + codecName(codec) + " " + std::to_string(count);
    std::printf("  camera %d: %llu pictures", device, ull(pictures));
    // Records that are not H.264 are one picture each, so taking them off leaves the H.264
    // pictures. With 1000 video records, 900 of them NAL units, and 400 pictures in all, 400 -
    // (1000 - 900) gives 300.
    if (nal)
        std::printf(" (%llu of them in %llu H.264 NAL units, one record each)", ull(pictures - (records - nal)),
                    ull(nal));
    std::printf(", %llu audio blocks, %.1f kB; records by format: %s\n", ull(audio), bytes / 1024.0,
                formats.empty() ? "none" : formats.c_str());
    if (d.codecs.size() > 1)
        std::printf("    more than one format: the first connection is made before the camera has said what it "
                    "streams\n");
    std::printf("    stream connections %llu", ull(d.connects));
    if (d.disconnects)
        std::printf("; %llu ended by the plug-in to ask for new settings (once the camera has identified itself, "
                    "or after a configuration), %llu after a fault",
                    ull(d.restarts), ull(d.disconnects - d.restarts));
    for (auto& [fault, count] : d.faults)
        std::printf("; %llu x \"%s\"", ull(count), explainCodes(fault).c_str());
    std::printf("\n");
    std::string events;
    for (auto& [kind, count] : d.eventKinds)
        events += std::string(events.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    std::printf("    events %llu%s%s; frames flagged motion %llu, recording mark %llu\n", ull(d.events),
                events.empty() ? "" : ": ", events.c_str(), ull(motion), ull(marks));
    RateFigures rate;
    rate.requested = d.requestedRate;
    rate.reported = d.reportedRate;
    rate.steps = d.rateSteps;
    rate.notOffered = d.rateWarned;
    rate.arrived = host.rates.measure(device);
    printRate(device, rate);
}

// Prints the totals for people to read. The set joins cameras that sent frames with those known
// only from events, reports or documents, so one that never delivered a picture is listed too.
void printSummary()
{
    std::lock_guard<std::mutex> guard(host.lock);
    std::printf("summary:\n");
    std::set<int> devices;
    for (auto& [source, counters] : host.sources)
        devices.insert(static_cast<int>((source >> 8) & 0xFF));
    for (auto& [device, counters] : host.devicesSeen)
        devices.insert(device);
    for (int device : devices)
        printCamera(device, host.devicesSeen[device]);
    std::printf("  documents %llu, log lines %llu, buffers released %llu, not released %zu, unknown releases %llu\n",
                static_cast<unsigned long long>(host.documents), static_cast<unsigned long long>(host.logLines),
                static_cast<unsigned long long>(host.releases), host.buffers.size(),
                static_cast<unsigned long long>(host.strayReleases));
    const VerifyCounters& v = host.verified;
    if (host.options.latency || host.options.verify)
        std::printf(
            "  stamped pictures: %llu (%llu without a stamp); within a connection %llu missing, %llu repeated\n",
            static_cast<unsigned long long>(v.stamped), static_cast<unsigned long long>(v.unstamped),
            static_cast<unsigned long long>(v.skipped), static_cast<unsigned long long>(v.repeated));
    if (host.options.verify)
        std::printf("  verified pictures: %llu exact, %llu corrupt, %llu without a checksum\n",
                    static_cast<unsigned long long>(v.exact), static_cast<unsigned long long>(v.corrupt),
                    static_cast<unsigned long long>(v.unchecked));
    if (!host.delaysMs.empty())
        std::printf("  delay send to callback: median %.2f ms, 99th percentile %.2f ms over %zu frames\n",
                    percentile(host.delaysMs, 0.5), percentile(host.delaysMs, 0.99), host.delaysMs.size());
    std::fflush(stdout);
}

// Writes the totals as one JSON object for other programs to read. Some keys appear only with the
// options that fill them. The time is passed in, so that it covers the run without the shutdown.
void writeStats(const std::string& path, double wallSeconds)
{
    std::lock_guard<std::mutex> guard(host.lock);
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        hostLine("error", "cannot write " + path + ": " + std::strerror(errno));
        return;
    }
    // Usage of the whole process: the plug-in runs inside it, so its cost and the host's are
    // counted together.
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    uint64_t video = 0, audio = 0, bytes = 0, pictures = 0;
    for (auto& [source, counters] : host.sources) {
        (counters.kind == TAV_RECORD_VIDEO_FRAME ? video : audio) += counters.frames;
        pictures += counters.pictures;
        bytes += counters.bytes;
    }
    std::fprintf(file,
                 "{\"videoFrames\": %llu, \"pictures\": %llu, \"audioFrames\": %llu, \"bytes\": %llu, "
                 "\"seconds\": %.3f,\n",
                 static_cast<unsigned long long>(video), static_cast<unsigned long long>(pictures),
                 static_cast<unsigned long long>(audio), static_cast<unsigned long long>(bytes), wallSeconds);
    std::fprintf(file, " \"userSeconds\": %.6f, \"systemSeconds\": %.6f, \"maxRssKiB\": %ld,\n",
                 usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
                 usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6, usage.ru_maxrss);
    std::fprintf(file, " \"delayMedianMs\": %.3f, \"delayP99Ms\": %.3f, \"delaySamples\": %zu,\n",
                 percentile(host.delaysMs, 0.5), percentile(host.delaysMs, 0.99), host.delaysMs.size());
    const VerifyCounters& v = host.verified;
    if (host.options.latency || host.options.verify) {
        uint64_t connects = 0;
        for (auto& [device, counters] : host.devicesSeen)
            connects += counters.connects;
        std::fprintf(file,
                     " \"stampedFrames\": %llu, \"unstampedFrames\": %llu, \"skippedFrames\": %llu,"
                     " \"repeatedFrames\": %llu, \"streamConnects\": %llu,\n",
                     static_cast<unsigned long long>(v.stamped), static_cast<unsigned long long>(v.unstamped),
                     static_cast<unsigned long long>(v.skipped), static_cast<unsigned long long>(v.repeated),
                     static_cast<unsigned long long>(connects));
    }
    if (host.options.verify)
        std::fprintf(file, " \"exactFrames\": %llu, \"corruptFrames\": %llu, \"uncheckedFrames\": %llu,\n",
                     static_cast<unsigned long long>(v.exact), static_cast<unsigned long long>(v.corrupt),
                     static_cast<unsigned long long>(v.unchecked));
    // Still 0 when no stall took place, and then the two keys are left out.
    if (stallBegan > 0)
        std::fprintf(file, " \"stallBegan\": %.3f, \"stallEnded\": %.3f,\n", stallBegan, stallEnded);
    std::fprintf(file, " \"releases\": %llu, \"unreleased\": %zu, \"unknownReleases\": %llu,\n",
                 static_cast<unsigned long long>(host.releases), host.buffers.size(),
                 static_cast<unsigned long long>(host.strayReleases));
    std::fprintf(file, " \"sources\": {");
    bool first = true;
    for (auto& [source, counters] : host.sources) {
        std::fprintf(file, "%s\"0x%06x\": {\"frames\": %llu, \"bytes\": %llu, \"keyFrames\": %llu}", first ? "" : ", ",
                     source, static_cast<unsigned long long>(counters.frames),
                     static_cast<unsigned long long>(counters.bytes),
                     static_cast<unsigned long long>(counters.keyFrames));
        first = false;
    }
    std::fprintf(file, "}}\n");
    std::fclose(file);
}

} // namespace

// Runs the plug-in through its life: check the documents, Load, Open, Read in a second thread,
// send the documents at their times, Close, join, Unload, then report. It returns 2 for wrong
// options, 1 when the documents, the library, the working directory or Load fails, and 0
// otherwise.
int main(int argc, char** argv)
{
    switch (parseOptions(argc, argv, host.options)) {
    case ParseOutcome::Help:
        printUsage(true);
        return 0;
    case ParseOutcome::Fail:
        return 2;
    case ParseOutcome::Run:
        break;
    }
    Options& options = host.options;
    if (!readDocuments(options))
        return 1;
    checkDocuments(options);
    std::signal(SIGINT, [](int) { interrupted = true; });
    std::signal(SIGTERM, [](int) { interrupted = true; });
    // A write to a connection the other side has closed then returns an error instead of ending
    // the process, plug-in included.
    std::signal(SIGPIPE, SIG_IGN);

    Plugin plugin;
    // Before the change of directory, so a relative path to the plug-in counts from where the host
    // was started.
    if (!loadPlugin(options.plugin, plugin))
        return 1;
    // Must come before Load, since the plug-in looks for its saved settings in the working
    // directory.
    if (!options.workdir.empty() && ::chdir(options.workdir.c_str()) != 0) {
        std::fprintf(stderr, "tavhost: cannot enter %s: %s\n", options.workdir.c_str(), std::strerror(errno));
        return 1;
    }

    TavLoadRequest loadRequest;
    std::memset(&loadRequest, 0, sizeof loadRequest);
    // From Load on onEvent may be called, so the options and requested rates are all in place by
    // now.
    loadRequest.callback = onEvent;
    TavLoadResult loadResult;
    std::memset(&loadResult, 0, sizeof loadResult);
    plugin.load(&loadRequest, &loadResult);
    std::printf("load status %d id 0x%x\n", loadResult.status, loadResult.pluginId);
    if (loadResult.status != 0)
        return 1;

    TavOpenResult openResult;
    std::memset(&openResult, 0, sizeof openResult);
    plugin.open(nullptr, &openResult);
    openedAt = std::chrono::steady_clock::now();
    std::printf("open status %d\n", openResult.status);
    std::fflush(stdout);

    // The times of the documents, the status lines and the end of the run all count from here.
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

    TavReadRequest readRequest;
    std::memset(&readRequest, 0, sizeof readRequest);
    readRequest.run = 1;
    TavReadResult readResult;
    std::memset(&readResult, 0, sizeof readResult);
    // The stop signals reach the main thread only inside its sleep below,
    // which they end; the Read thread inherits the blocked mask.
    sigset_t stops, unblocked;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // The old mask is kept in unblocked, and ppoll puts it in force only while it sleeps. A signal
    // that comes between the test of interrupted and the sleep stays pending and ends the sleep at
    // once, instead of being missed until the next wake-up.
    pthread_sigmask(SIG_BLOCK, &stops, &unblocked);
    // The thread uses the request and result on main's stack, so it must be joined before main
    // returns.
    std::thread reader([&] { plugin.read(&readRequest, &readResult); });

    size_t next = 0;
    double lastStatus = 0;
    // The run lasts at least until the last document is due: with 10 seconds asked for and a
    // document at 15, it is 15. The list must be in order of time, as only its last entry is
    // looked at and the loop sends from the front.
    double until = std::max(options.seconds, options.documents.empty() ? 0.0 : options.documents.back().at);
    while (!interrupted) {
        double now = elapsed();
        // Sends everything that has come due, so documents with the same time go out in one turn,
        // in list order.
        while (next < options.documents.size() && options.documents[next].at <= now)
            sendDocument(plugin, options.documents[next++]);
        if (options.status && now - lastStatus >= 1.0) {
            lastStatus = now;
            printStatus(now);
        }
        if (now >= until && next >= options.documents.size())
            break;
        // Asleep until the next thing to do, so that the host's own wake-ups
        // add nothing to what the plug-in costs; a stop signal ends it early.
        double due = until;
        if (next < options.documents.size())
            due = std::min(due, options.documents[next].at);
        // The earliest of the three wins: with the end at 60, a document at 12 and the last status
        // at 9, the loop wakes at 10.
        if (options.status)
            due = std::min(due, lastStatus + 1.0);
        // The time is read again, since sending and printing took some; if due has passed, the
        // wait is 0 and not negative.
        double wait = std::max(0.0, due - elapsed());
        struct timespec pause;
        pause.tv_sec = static_cast<time_t>(wait);
        // The fraction in nanoseconds: a wait of 1.25 gives 1 second and 250000000.
        pause.tv_nsec = static_cast<long>((wait - static_cast<double>(pause.tv_sec)) * 1e9);
        ::ppoll(nullptr, 0, &pause, &unblocked);
    }
    pthread_sigmask(SIG_SETMASK, &unblocked, nullptr);
    // Taken before the wait for releases and the shutdown, so neither counts in the seconds
    // written to the statistics.
    double wall = elapsed();
    // A document still queued at Close would never be handled: give the
    // loop a moment to take what was sent last.
    for (int wait = 0; wait < 200 && !interrupted; ++wait) {
        {
            // Held only for the look at the map. Sleeping with it would block the very callbacks
            // that release the buffers. The wait is at most 200 times 10 ms, about 2 seconds, and
            // a stop signal cuts it short.
            std::lock_guard<std::mutex> guard(host.lock);
            if (host.buffers.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    TavStatusAt8Result closeResult;
    std::memset(&closeResult, 0, sizeof closeResult);
    plugin.close(nullptr, &closeResult);
    // Close comes first, as the join lasts until Read has returned. Only after it may readResult
    // be read and the plug-in be unloaded.
    reader.join();
    std::printf("close status %d, read status %d after %.3f s\n", closeResult.status, readResult.status,
                elapsed() - wall);

    TavStatusAt8Result unloadResult;
    std::memset(&unloadResult, 0, sizeof unloadResult);
    plugin.unload(nullptr, &unloadResult);
    std::printf("unload status %d\n", unloadResult.status);

    for (auto& [name, file] : host.streams)
        std::fclose(file);
    host.audio.closeAll();
    if (options.summary)
        printSummary();
    if (!options.statsFile.empty())
        writeStats(options.statsFile, wall);
    ::dlclose(plugin.handle);
    return 0;
}
