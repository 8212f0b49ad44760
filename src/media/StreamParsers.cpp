// Cutting the camera's multipart streams into frames, in place on the
// receive buffer. Positions are offsets from the buffer start; every search
// stops at the received bytes. A header that a part must have is waited for
// (the bytes stay for the next read); a header a part may have is looked for
// only inside that part's own header block, so that a value is never taken
// from a payload or from a later part, and the deliveries do not depend on
// how the stream was split into reads.
#include "media/TavInput.h"

#include <cstring>
#include <new>

#include "camera/FormatTables.h"
#include "camera/ReplyParser.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "media/StreamScan.h"

namespace {

// Single-profile streams: the separator found once to synchronise, and
// assumed behind every body.
constexpr std::string_view separator = "\r\n\r\n--myboundary\r\n";
constexpr uint32_t trailerLength = 18;
// Profile streams: synchronised on the HTTP content type, parts start at
// their boundary line.
constexpr std::string_view profileSync = "multipart/x-mixed-replace;boundary=--myboundary";
constexpr std::string_view profileBoundary = "\r\n--myboundary\r\n";
constexpr std::string_view headerEndMark = "\r\n\r\n";
constexpr std::string_view lineEnd = "\r\n";

constexpr std::string_view contentType = "Content-Type:";
constexpr std::string_view contentLength = "Content-Length:";
constexpr std::string_view xTag = "X-Tag:";
constexpr std::string_view xTime = "X-Time:";
constexpr std::string_view xAlarm = "X-Alarm:";
constexpr std::string_view xTimestamp = "X-Timestamp:";
constexpr std::string_view xStatus = "X-Status:";

constexpr std::string_view mpeg4ConfigStart = std::string_view("\x00\x00\x01\x01\x00\x00\x01\x20", 8);
constexpr std::string_view mpeg4PictureStart = std::string_view("\x00\x00\x01\xB6", 4);

constexpr std::string_view typeWav = "audio/wav";
constexpr std::string_view typeMpeg4 = "image/mpeg4";
constexpr std::string_view typeH264 = "video/x-h264";
constexpr std::string_view typeJpeg = "image/jpeg";
constexpr std::string_view typeMulaw = "audio/x-mulaw";
constexpr std::string_view typeAdpcm = "audio/x-adpcm";

constexpr uint32_t codeJpeg = 8;
constexpr uint32_t codeMpeg4 = 0x20;
constexpr uint32_t codeH264 = 0x40;
constexpr uint8_t keyFrame = 1;
constexpr uint8_t deltaFrame = 2;

// Header values are capped well above any real one; the checks below reject
// what the buffer cannot hold.
constexpr int64_t valueLimit = 0x7FFFFFFF;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Offset of a header name in data[from, to), or NotFound; NotFound as from
// finds nothing.
uint32_t findHeader(const char* data, uint32_t from, uint32_t to, std::string_view name)
{
    if (from == NotFound)
        return NotFound;
    return findBytes(data, from, to, name);
}

// The decimal value of the header found at position in data[.., to).
bool headerDecimal(const char* data, uint32_t position, std::string_view name, uint32_t to, int64_t& value)
{
    return position != NotFound && readDecimal(data, position + static_cast<uint32_t>(name.size()), to, valueLimit, value);
}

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
    if (!streamBroken)
        logMessage(LogFailure, "%s broken stream: %s", inputName.c_str(), reason);
    streamBroken = true;
}

// Reads the "Content-Length:" at position and checks that a part of that
// length, starting at partStart with its payload at payload and followed by
// trailer bytes, fits the receive buffer. Sets end to the end of the part.
// Answers 1 when the part is usable, 0 when its header line is incomplete,
// -1 when the stream is broken.
static int partExtent(TavInput& input, const char* data, uint32_t received, uint32_t position, uint32_t partStart,
                      uint32_t payload, uint32_t trailer, uint32_t& length, uint32_t& end)
{
    uint32_t valueEnd = findBytes(data, position, received, lineEnd);
    if (valueEnd == NotFound)
        return 0;
    int64_t value = 0;
    if (!headerDecimal(data, position, contentLength, valueEnd, value) || value < 0)
        return -1;
    uint64_t extent = static_cast<uint64_t>(payload - partStart) + static_cast<uint64_t>(value) + trailer;
    if (extent > input.bufferSize - 1)
        return -1;
    length = static_cast<uint32_t>(value);
    end = static_cast<uint32_t>(partStart + extent);
    return 1;
}

void TavInput::parseBuffer(char* data)
{
    uint32_t consumed;
    if (profileId == 0 && codec == codecJpeg)
        consumed = parseMjpeg(data);
    else if (profileId == 0 && codec == codecMpeg4)
        consumed = parseMpeg4(data);
    else if (profileId != 0 && codec == codecJpeg)
        consumed = parseProfileJpeg(data);
    else if (profileId != 0 && codec == codecH264)
        consumed = parseProfileH264(data);
    else
        consumed = received;
    if (consumed > received)
        consumed = received;
    if (consumed > 0) {
        std::memmove(data, data + consumed, received - consumed);
        received -= consumed;
        data[received] = '\0';
    }
}

uint32_t TavInput::parseMjpeg(char* data)
{
    uint32_t p = 0;
    while (p < received && !streamBroken) {
        if (!synced) {
            uint32_t found = findBytes(data, p, received, separator);
            if (found == NotFound)
                return p;
            p = found + trailerLength;
            synced = 1;
            continue;
        }
        uint32_t cl = findBytes(data, p, received, contentLength);
        if (cl == NotFound) {
            if (!headerMissingLogged && findBytes(data, p, received, headerEndMark) != NotFound) {
                logMessage(LogFailure, "%s could not locate MJEP header.", inputName.c_str());
                headerMissingLogged = true;
            }
            return p;
        }
        uint32_t headerEnd = findBytes(data, cl, received, headerEndMark);
        if (headerEnd == NotFound)
            return p;

        // A part without a type is video: the type of an earlier part would
        // make the result depend on where the reads happened to end.
        std::string_view type;
        uint32_t ct = findBytes(data, p, headerEnd, contentType);
        if (ct != NotFound)
            type = readToken(data, ct + static_cast<uint32_t>(contentType.size()), headerEnd);
        int64_t tag = 0;
        headerDecimal(data, findHeader(data, cl, headerEnd, xTag), xTag, headerEnd, tag);

        if (ct != NotFound) {
            uint32_t xt = findBytes(data, ct, headerEnd, xTime);
            int64_t seconds = 0;
            if (xt != NotFound && readCalendarTime(data, xt + static_cast<uint32_t>(xTime.size()), headerEnd, seconds)) {
                if (seconds != frameSeconds || tagBase == 0) {
                    frameIndex = 0;
                    tagBase = tag;
                }
                frameSeconds = seconds;
                frameIndex = tag - tagBase;
            }
        }
        int64_t milliseconds = frameIndex * 1000 / (jpegSettings.standard == 1 ? 25 : 30);
        frameMilliseconds = milliseconds;

        if (type == typeWav) {
            uint32_t end = parseAudioPart(data + p);
            if (end == 0)
                return p;
            p = end;
            continue;
        }

        uint32_t payload = headerEnd + static_cast<uint32_t>(headerEndMark.size());
        uint32_t length = 0, end = 0;
        int extent = partExtent(*this, data, received, cl, p, payload, trailerLength, length, end);
        if (extent < 0) {
            breakStream("bad Content-Length");
            return p;
        }
        if (extent == 0 || end > received)
            return p;

        int64_t alarm = 0;
        if (headerDecimal(data, findBytes(data, p, headerEnd, xAlarm), xAlarm, headerEnd, alarm))
            statusUpdate(static_cast<uint32_t>(alarm), frameSeconds, milliseconds);
        deliverVideo(data + payload, length, codeJpeg, frameSeconds, milliseconds, keyFrame);
        p = end;
    }
    return p;
}

uint32_t TavInput::parseMpeg4(char* data)
{
    uint32_t p = 0;
    while (p < received && !streamBroken) {
        uint32_t ct = findBytes(data, p, received, contentType);
        if (ct == NotFound)
            return p;
        uint32_t cl = findBytes(data, ct, received, contentLength);
        if (cl == NotFound)
            return p;
        uint32_t headerEnd = findBytes(data, cl, received, headerEndMark);
        if (headerEnd == NotFound)
            return p;

        std::string_view type = readToken(data, ct + static_cast<uint32_t>(contentType.size()), headerEnd);
        bool tagged = findBytes(data, cl, headerEnd, xTag) != NotFound;
        if (tagged && type == typeMpeg4)
            frameMilliseconds = 0;
        uint32_t xt = findBytes(data, ct, headerEnd, xTime);
        int64_t seconds = 0;
        if (xt != NotFound && readCalendarTime(data, xt + static_cast<uint32_t>(xTime.size()), headerEnd, seconds)) {
            frameIndex = 0;
            frameSeconds = seconds;
        }
        int rate = getStreamFrameRate();
        int64_t milliseconds = frameIndex * 1000 / (rate > 0 ? rate : 1);

        if (type == typeWav) {
            uint32_t end = parseAudioPart(data + ct);
            if (end == 0)
                return p;
            p = end;
            continue;
        }

        uint32_t payload = headerEnd + static_cast<uint32_t>(headerEndMark.size());
        uint32_t length = 0, end = 0;
        int extent = partExtent(*this, data, received, cl, p, payload, trailerLength, length, end);
        if (extent < 0) {
            breakStream("bad Content-Length");
            return p;
        }
        if (extent == 0 || end > received)
            return p;

        // The configuration header comes from the first key frame, read only
        // once that part is complete.
        if (tagged && !haveKeyFrame) {
            configHeader.clear();
            configLength = 0;
            uint32_t payloadEnd = payload + length;
            uint32_t config = findBytes(data, payload, payloadEnd, mpeg4ConfigStart);
            uint32_t picture = findBytes(data, payload, payloadEnd, mpeg4PictureStart);
            if (config != NotFound && picture != NotFound && config < picture) {
                try {
                    configHeader.assign(data + config, data + picture);
                    configLength = picture - config;
                } catch (const std::bad_alloc&) {
                    configHeader.clear();
                    configLength = 0;
                }
            }
            haveKeyFrame = 1;
        }

        if (haveKeyFrame) {
            int64_t alarm = 0;
            if (headerDecimal(data, findBytes(data, p, headerEnd, xAlarm), xAlarm, headerEnd, alarm))
                statusUpdate(static_cast<uint32_t>(alarm), frameSeconds, milliseconds);
            if (!tagged) {
                deliverVideo(data + payload, length, codeMpeg4, frameSeconds, milliseconds, deltaFrame);
            } else {
                const char* frame = data + payload;
                uint32_t frameLength = length;
                if (configLength > 0) {
                    try {
                        joinBuffer.resize(static_cast<size_t>(configLength) + length);
                        std::memcpy(joinBuffer.data(), configHeader.data(), configLength);
                        std::memcpy(joinBuffer.data() + configLength, data + payload, length);
                        frame = joinBuffer.data();
                        frameLength = configLength + length;
                    } catch (const std::bad_alloc&) {
                        frame = data + payload;
                        frameLength = length;
                    }
                }
                deliverVideo(frame, frameLength, codeMpeg4, frameSeconds, milliseconds, keyFrame);
            }
            ++frameIndex;
        }
        p = end;
    }
    return p;
}

uint32_t TavInput::parseAudioPart(const char* part)
{
    if (!buffer || part < buffer || part > buffer + received)
        return 0;
    const char* data = buffer;
    uint32_t start = static_cast<uint32_t>(part - buffer);
    uint32_t cl = findBytes(data, start, received, contentLength);
    if (cl == NotFound)
        return 0;
    uint32_t tag = findBytes(data, cl, received, xTag);
    if (tag == NotFound)
        return 0;
    uint32_t headerEnd = findBytes(data, tag, received, headerEndMark);
    if (headerEnd == NotFound)
        return 0;
    uint32_t payload = headerEnd + static_cast<uint32_t>(headerEndMark.size());
    uint32_t length = 0, end = 0;
    int extent = partExtent(*this, data, received, cl, start, payload, trailerLength, length, end);
    if (extent < 0) {
        breakStream("bad Content-Length");
        return 0;
    }
    if (extent == 0 || end > received)
        return 0;
    deliverAudio(data + payload, length, frameSeconds, frameMilliseconds, TAV_AUDIO_PCM16);
    frameMilliseconds += audioStep;
    return end;
}

uint32_t TavInput::parseProfileJpeg(char* data) { return parseProfileStream(data, false); }

uint32_t TavInput::parseProfileH264(char* data) { return parseProfileStream(data, true); }

uint32_t TavInput::parseProfileStream(char* data, bool h264)
{
    uint32_t p = 0;
    while (p < received && !streamBroken) {
        if (!synced) {
            uint32_t found = findBytes(data, p, received, profileSync);
            if (found == NotFound)
                return p;
            p = found + static_cast<uint32_t>(profileSync.size());
            synced = 1;
            continue;
        }
        uint32_t boundary = findBytes(data, p, received, profileBoundary);
        if (boundary == NotFound)
            return p;
        // H.264 parts are read from after their boundary line, JPEG parts
        // from the boundary itself; the part's own headers are searched from
        // there.
        uint32_t headerStart = h264 ? boundary + static_cast<uint32_t>(profileBoundary.size()) : boundary;
        uint32_t cl = findBytes(data, headerStart, received, contentLength);
        if (cl == NotFound)
            return p;
        uint32_t searchStart = h264 ? headerStart : cl;
        uint32_t headerEnd = findBytes(data, searchStart, received, headerEndMark);
        if (headerEnd == NotFound)
            return p;
        uint32_t payload = headerEnd + static_cast<uint32_t>(headerEndMark.size());
        uint32_t length = 0, end = 0;
        int extent = partExtent(*this, data, received, cl, p, payload, 0, length, end);
        if (extent < 0) {
            breakStream("bad Content-Length");
            return p;
        }
        if (extent == 0 || end > received)
            return p;
        deliverProfilePart(data, h264, headerStart, headerEnd, searchStart, payload, length);
        p = end;
    }
    return p;
}

void TavInput::deliverProfilePart(char* data, bool h264, uint32_t headerStart, uint32_t headerEnd,
                                  uint32_t searchStart, uint32_t payload, uint32_t length)
{
    std::string_view type = headerValue(std::string_view(data + headerStart, headerEnd - headerStart), contentType);

    int64_t seconds = 0, milliseconds = 0;
    uint32_t ts = findBytes(data, searchStart, headerEnd, xTimestamp);
    if (ts != NotFound) {
        int64_t stamp = 0;
        if (!readTimestamp(data, ts + static_cast<uint32_t>(xTimestamp.size()), headerEnd, stamp))
            stamp = nowMilliseconds();
        seconds = stamp / 1000;
        milliseconds = stamp % 1000;
    }
    uint32_t status = 0;
    uint32_t st = findBytes(data, searchStart, headerEnd, xStatus);
    bool hasStatus = st != NotFound && readHex(data, st + static_cast<uint32_t>(xStatus.size()), headerEnd, status);

    if (h264 && contains(type, typeH264)) {
        uint8_t frameType = deltaFrame;
        if (length >= 5) {
            int nal = static_cast<unsigned char>(data[payload + 4]) & 0x1F;
            if (nal == 5 || nal == 7 || nal == 8) {
                frameType = keyFrame;
                haveKeyFrame = 1;
            }
        }
        if (hasStatus)
            statusUpdate(status, seconds, milliseconds);
        if (haveKeyFrame)
            deliverVideo(data + payload, length, codeH264, seconds, milliseconds, frameType);
    } else if (!h264 && contains(type, typeJpeg)) {
        if (hasStatus)
            statusUpdate(status, seconds, milliseconds);
        deliverVideo(data + payload, length, codeJpeg, seconds, milliseconds, keyFrame);
    } else if (contains(type, typeMulaw)) {
        deliverAudio(data + payload, length, seconds, milliseconds, TAV_AUDIO_MULAW);
    } else if (contains(type, typeAdpcm)) {
        swapNibbles(data + payload, length);
        deliverAudio(data + payload, length, seconds, milliseconds, TAV_AUDIO_G726);
    }
}
