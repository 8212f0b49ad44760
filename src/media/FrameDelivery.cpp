// Handing frames and the input's own events to the host.
#include <tinyxml.h>

#include "core/Clock.h"
#include "core/HostAttributes.h"
#include "core/HostSend.h"
#include "core/Log.h"
#include "core/ReportNow.h"
#include "media/TavInput.h"

namespace {

constexpr uint8_t flagMotion = 0x80;
constexpr uint8_t flagActionMark = 0x40;

// A frame time as the host record carries it: whole seconds that fit its
// 32-bit field and milliseconds 0..999, with any overflow of the
// milliseconds carried into the seconds.
struct HostTime {
    uint32_t seconds;
    uint32_t milliseconds;
    int64_t totalMilliseconds;
};

// Floors the milliseconds into whole seconds, so 10 s and 2500 ms become 12 s 500 ms, and 10 s and
// -1 ms become 9 s 999 ms.
HostTime hostTime(int64_t seconds, int64_t milliseconds)
{
    int64_t carry = milliseconds / 1000;
    int64_t rest = milliseconds % 1000;
    // Division truncates towards zero, so a negative input leaves a negative remainder; one second
    // is borrowed to bring it back into 0..999.
    if (rest < 0) {
        rest += 1000;
        --carry;
    }
    int64_t whole = seconds + carry;
    // Clamping changes the seconds alone: -5 s and 200 ms become 0 s 200 ms, and the total is
    // built from the clamped value.
    if (whole < 0)
        whole = 0;
    if (whole > static_cast<int64_t>(UINT32_MAX))
        whole = UINT32_MAX;
    return HostTime {static_cast<uint32_t>(whole), static_cast<uint32_t>(rest), whole * 1000 + rest};
}

} // namespace

void TavInput::deliverVideo(const char* payload, uint32_t length, uint32_t codecCode, int64_t seconds,
                            int64_t milliseconds, uint8_t frameType)
{
    if (!connected) {
        connected = true;
        sendChannelReport();
        logMessage(LogState, "%s receiving video", inputName.c_str());
    }
    lastFrameTime = readMilliseconds != 0 ? readSecond : nowSeconds();

    uint8_t flags = 0;
    if (motionPending) {
        flags |= flagMotion;
        motionPending = 0;
    }
    HostTime time = hostTime(seconds, milliseconds);
    for (auto mark = actionMarks.begin(); mark != actionMarks.end();) {
        if (mark->second != ActionMarkOpen && mark->second <= time.totalMilliseconds)
            mark = actionMarks.erase(mark);
        else
            ++mark;
    }
    if (!actionMarks.empty())
        flags |= flagActionMark;

    sendFrame(TAV_RECORD_VIDEO_FRAME, payload, length, sourceWord(pluginId, deviceNumber, index), codecCode,
              time.seconds, time.milliseconds, frameType, flags, nullptr, 0);
}

void TavInput::deliverAudio(const char* payload, uint32_t length, int64_t seconds, int64_t milliseconds,
                            uint32_t coding)
{
    // Every block carries the one audio format word; what it holds is the
    // report's AudioChannel "Standard", so a block of another coding than
    // the report states is reported before it reaches the host.
    if (static_cast<int>(coding) != audioFormat) {
        // The report is printed for every camera: a camera that keeps
        // changing what its blocks hold has it sent at most twice a second,
        // and the blocks of a coding not reported meanwhile are dropped.
        const int64_t second = streamState.arrivalMilliseconds / 1000;
        if (second != codingSecond) {
            codingSecond = second;
            codingChanges = 0;
        }
        if (codingChanges >= MostCodingChangesPerSecond) {
            if (!codingDropLogged)
                logMessage(LogWarning, "%s audio coding changes too often, blocks dropped", inputName.c_str());
            codingDropLogged = true;
            return;
        }
        ++codingChanges;
        audioFormat = static_cast<int>(coding);
        sendReportNow();
    }
    HostTime time = hostTime(seconds, milliseconds);
    sendFrame(TAV_RECORD_AUDIO_FRAME, payload, length, audioChannelId, TAV_CODEC_AUDIO, time.seconds, time.milliseconds,
              0, 0, nullptr, 0);
}

// A nonzero Record leaves the action's mark open; zero gives it an end, so Time 5 and Milliseconds
// 1500 store 6500. False means that the table is full; a command lacking a value changes nothing
// and still returns true.
bool TavInput::setActionMark(const TiXmlElement* command)
{
    int context = 0, time = 0, milliseconds = 0, action = 0, record = 0;
    if (!readInt(command, "Context", context) || !readInt(command, "Time", time) ||
        !readInt(command, "Milliseconds", milliseconds) || !readInt(command, "Action", action) ||
        !readInt(command, "Record", record))
        return true;
    // Every frame walks the marks: their number stays small.
    if (actionMarks.size() >= MaxActionMarks && actionMarks.count(action) == 0)
        return false;
    // Milliseconds outside 0..999 fold into the seconds.
    actionMarks[action] = record == 0 ? static_cast<int64_t>(time) * 1000 + milliseconds : ActionMarkOpen;
    return true;
}

void TavInput::sendChannelReport()
{
    // The root lives on the stack and LinkEndChild takes ownership of what it links, so the
    // elements made with new are freed with it.
    TiXmlElement codecElement("Codec");
    TiXmlElement* encoder = new TiXmlElement("Encoder");
    encoder->SetAttribute("Number", 0);
    codecElement.LinkEndChild(encoder);
    TiXmlElement* channel = new TiXmlElement("Channel");
    channel->SetAttribute("Number", index);
    channel->SetAttribute("Connected", connected ? 1 : 0);
    channel->SetAttribute("Time", static_cast<int>(nowSeconds()));
    encoder->LinkEndChild(channel);
    sendHostReport(&codecElement);
}
