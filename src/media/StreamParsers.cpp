// The stream input's side of parsing: it runs the form's parser over the
// bytes it holds, from the first one not yet consumed, and delivers what
// the parser hands out. Payloads go to the host as pointers into the
// receive buffer; the buffer's unfinished part is moved to the front only
// when the room behind it runs short (TavInput's buffer functions).
#include "media/TavInput.h"

#include <cstring>
#include <new>

#include "camera/FormatTables.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "media/StreamParts.h"

namespace {

// A step that consumes nothing yet moves its parser on can happen a few
// times in a row (head, then synchronisation); more means a parser fault.
constexpr int stillStepsLimit = 8;

void swapNibbles(char* data, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        data[i] = static_cast<char>((c << 4 | c >> 4) & 0xFF);
    }
}

} // namespace

void TavInput::breakStream(const char* reason)
{
    if (!brokenLogged)
        logMessage(LogFailure, "%s broken stream: %s", inputName.c_str(), reason);
    brokenLogged = true;
}

void TavInput::parseBuffer(char* data)
{
    const StreamForm* form = streamFormFor(profileId, codec);
    if (!form) {
        receiveBuffer.consume(received - receiveBuffer.parseStart());
        return;
    }
    runParser(*form, data);
}

uint32_t TavInput::parseMjpeg(char* data) { return runForm(0, 0, data); }

uint32_t TavInput::parseMpeg4(char* data) { return runForm(0, codecMpeg4, data); }

uint32_t TavInput::parseProfileJpeg(char* data) { return runForm(1, codecJpeg, data); }

uint32_t TavInput::parseProfileH264(char* data) { return runForm(1, codecH264, data); }

uint32_t TavInput::parseAudioPart(const char*) { return 0; }

uint32_t TavInput::runForm(unsigned profile, int formCodec, char* data)
{
    const StreamForm* form = streamFormFor(profile, formCodec);
    uint32_t before = receiveBuffer.parseStart();
    if (form)
        runParser(*form, data);
    return receiveBuffer.parseStart() - before;
}

void TavInput::runParser(const StreamForm& form, char* data)
{
    if (!data || data != buffer)
        return;
    // When these bytes arrived, and the rate the stream runs at (its
    // settings looked at once a second).
    streamState.arrivalMilliseconds = readMilliseconds != 0 ? readMilliseconds : nowMilliseconds();
    const time_t second = readMilliseconds != 0 ? readSecond : nowSeconds();
    if (second != streamRateAt) {
        streamRate = getStreamFrameRate();
        streamRateAt = second;
    }
    streamState.framesPerSecond = streamRate;
    streamState.audioStep = audioStep;
    streamState.scanLimit = bufferSize;
    int stillSteps = 0;
    while (receiveBuffer.unparsedLength() > 0 && !streamRefused) {
        StreamPart part;
        const uint32_t parseStart = receiveBuffer.parseStart();
        const char* begin = data + parseStart;
        StreamStep step = form.step(streamState, begin, data + received, part);
        if (step.kind == StepKind::NeedMore)
            break;
        if (step.consumed > received - parseStart)
            step.consumed = received - parseStart;
        stillSteps = step.consumed ? 0 : stillSteps + 1;
        switch (step.kind) {
        case StepKind::Video:
        case StepKind::Audio:
            receiveBuffer.notePartSize(step.consumed);
            deliverPart(step.kind == StepKind::Video, data + parseStart, part);
            break;
        case StepKind::Skipped:
            if (part.hasStatus)
                statusUpdate(part.status, part.seconds, part.milliseconds);
            break;
        case StepKind::Broken:
            breakStream(step.rule ? step.rule : "part not framed right");
            break;
        case StepKind::Refused:
            logMessage(LogFailure, "%s broken stream: %s", inputName.c_str(), step.rule ? step.rule : "unreadable");
            brokenLogged = true;
            streamRefused = true;
            break;
        case StepKind::NeedMore:
            break;
        }
        if (step.notice && !noticeLogged) {
            logMessage(LogWarning, "%s stream: %s", inputName.c_str(), step.notice);
            noticeLogged = true;
        }
        receiveBuffer.consume(step.consumed);
        // The head said the body is chunked: what follows it is decoded
        // before a part is read from it.
        if (streamState.chunked && !receiveBuffer.decodesChunked()) {
            receiveBuffer.decodeChunked(receiveBuffer.parseStart());
            noteBodyEnd();
        }
        if (stillSteps > stillStepsLimit)
            break;
    }
    synced = streamState.synced ? 1 : 0;
    haveKeyFrame = streamState.haveKeyFrame ? 1 : 0;
}

void TavInput::deliverPart(bool video, char* begin, const StreamPart& part)
{
    char* payload = begin + part.payload;
    if (!video) {
        if (part.swapNibbles)
            swapNibbles(payload, part.length);
        deliverAudio(payload, part.length, part.seconds, part.milliseconds, part.audioCoding);
        return;
    }
    if (part.hasStatus)
        statusUpdate(part.status, part.seconds, part.milliseconds);
    if (part.prefixLength > 0) {
        configLength = part.prefixLength;
        try {
            joinBuffer.resize(static_cast<size_t>(part.prefixLength) + part.length);
            std::memcpy(joinBuffer.data(), part.prefix, part.prefixLength);
            std::memcpy(joinBuffer.data() + part.prefixLength, payload, part.length);
            deliverVideo(joinBuffer.data(), static_cast<uint32_t>(joinBuffer.size()), part.codecCode, part.seconds,
                         part.milliseconds, part.frameType);
            return;
        } catch (const std::bad_alloc&) {
            // The key frame alone is still a frame.
        }
    }
    deliverVideo(payload, part.length, part.codecCode, part.seconds, part.milliseconds, part.frameType);
}
