// The stream connection of an input: connect pacing, the stream request,
// time-outs, and the settings that restart the stream.
#include "media/TavInput.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <tinyxml.h>

#include "camera/FormatTables.h"
#include "camera/RequestBuilder.h"
#include "core/Clock.h"
#include "core/HostSend.h"
#include "core/Log.h"
#include "core/PluginInstance.h"
#include "media/Schedule.h"

namespace {

const char* const defaultInputName = "Camera";

} // namespace

TavInput::TavInput(const std::string& host_, int deviceNumber, int index_)
    : SocketBase(defaultInputName, host_, pluginInstance().getDefaultPort(), ReceiveBufferSize),
      VideoBase(pluginInstance().getId(), deviceNumber), index(index_),
      videoSchedule(makeDefaultSchedule(1)), audioSchedule(makeDefaultSchedule(0)),
      digitalPtz(makeDefaultDigitalPtz())
{
    inputName = defaultInputName;
    audioChannelId = sourceWord(pluginInstance().getId(), deviceNumber, audioChannelOf(index_));
}

TavInput::~TavInput() = default;

void TavInput::setName(const std::string& name)
{
    logName = name;
    inputName = name;
}

int TavInput::collectFds(fd_set* read, fd_set* write, fd_set* except)
{
    if (!isEnabled() || !streamWanted) {
        if (fd >= 0)
            close();
        return -1;
    }
    if (fd == -1) {
        if (elapsedSeconds(nowSeconds(), lastConnect) >= pluginInstance().secondsPerConnect)
            connect();
        if (fd == -1)
            return -1;
    }
    return watch(read, write, except);
}

bool TavInput::processFds(fd_set* read, fd_set* write, fd_set* except)
{
    handleReadiness(read, write, except, "%s video socket error %d", inputName);
    return true;
}

std::string TavInput::streamRequest()
{
    std::string head;
    if (profileId != 0)
        head = buildProfileStreamRequest(profileId, isAudioEnabled());
    else if (codec == codecMpeg4)
        head = buildStreamRequest(true, 0, isAudioEnabled());
    else
        head = buildStreamRequest(false, static_cast<unsigned>(std::max(getStreamFrameRate(), 0)), isAudioEnabled());
    return buildAuthorizedRequest(head, host, authorization, cameraAuth, streamNonce);
}

void TavInput::connect()
{
    logMessage(LogState, "%s input socket connecting.", inputName.c_str());
    lastConnect = nowSeconds();
    if (!buffer)
        return;
    if (!isSafeHostText(host)) {
        if (!hostRefused)
            logMessage(LogFailure, "%s camera address refused: %s", inputName.c_str(), escapedText(host).c_str());
        hostRefused = true;
        return;
    }
    hostRefused = false;
    SocketBase::connect();

    synced = 0;
    haveKeyFrame = 0;
    configHeader.clear();
    configLength = 0;
    frameSeconds = lastConnect;
    frameMilliseconds = 0;
    frameIndex = 0;
    tagBase = 0;
    lastFrameTime = lastConnect;
    streamBroken = false;
    statusPending = true;
    headerMissingLogged = false;

    QueuedRequest request;
    request.argument = index;
    request.text = streamRequest();
    request.command = "StreamVideo";
    sendQueue.push_back(std::move(request));
}

void TavInput::close()
{
    logMessage(LogState, "%s input socket close", inputName.c_str());
    SocketBase::close();
    if (connected) {
        connected = false;
        sendChannelReport();
        lastConnect = 0;
        logMessage(LogState, "%s video socket not connected", inputName.c_str());
    }
}

int TavInput::receive()
{
    if (!buffer)
        return -1;
    if (received >= bufferSize - 1) {
        logMessage(LogWarning, "%s receive buffer full", logName.c_str());
        close();
        return -1;
    }
    uint32_t room = bufferSize - 1 - received;
    long n = readInto(room);
    if (n < 0) {
        ioFailed(errno, "%s receive socket error %d", "%s receive socket would block.\n", logName);
        return static_cast<int>(n);
    }
    if (n == 0) {
        sending = true;
        lastActivity = 0;
        close();
        logMessage(LogFailure, "%s socket closed by peer", inputName.c_str());
        return 0;
    }
    afterRead(static_cast<uint32_t>(n));
    return static_cast<int>(n);
}

uint32_t TavInput::takeBytes(const char* data, uint32_t length)
{
    if (!buffer || !data || received >= bufferSize - 1)
        return 0;
    uint32_t n = std::min(length, bufferSize - 1 - received);
    std::memcpy(buffer + received, data, n);
    if (n)
        afterRead(n);
    return n;
}

void TavInput::afterRead(uint32_t count)
{
    received += count;
    buffer[received] = '\0';
    lastActivity = nowSeconds();
    // The stream stays in the receiving phase; parsing first, so that a read
    // that filled the buffer with complete parts is not taken for a full one.
    sending = false;
    if (statusPending && holdForChallenge())
        return;
    parseBuffer(buffer);
    if (streamBroken) {
        close();
        return;
    }
    if (received >= bufferSize - 1) {
        logMessage(LogWarning, "%s receive buffer full", logName.c_str());
        close();
        return;
    }
    // Bytes but no frame for too long count as a silent stream: the time-out
    // check of processFds then closes it.
    if (elapsedSeconds(nowSeconds(), lastFrameTime) >= NoFrameTimeout)
        lastActivity = 0;
}

void TavInput::restartStream()
{
    lastConnect = 0;
    close();
}

int TavInput::getStreamFrameRate()
{
    if (profileId != 0)
        return frameRate;
    if (codec == codecMpeg4)
        return frameRateFromSettings(mpeg4Settings, mpeg4Settings.makerRates == 1);
    return frameRateFromSettings(jpegSettings, false);
}

void TavInput::setFrameRate(int fps)
{
    if (profileId == 0) {
        if (codec == codecMpeg4)
            mpeg4Settings.rate = frameRateToIndex(fps, mpeg4Settings.makerRates == 1);
        else
            jpegSettings.rate = std::clamp(fps, 1, 30);
    }
    frameRate = fps;
    restartStream();
}

int TavInput::getQuality()
{
    return qualityFromCamera(codec == codecMpeg4 ? mpeg4Settings.quality : jpegSettings.quality);
}

void TavInput::setQuality(int q)
{
    if (profileId != 0 && q != quality) {
        quality = q;
        restartStream();
    }
    if (q != getQuality()) {
        if (codec == codecMpeg4) {
            mpeg4Settings.quality = qualityToCamera(q);
            close();
        } else {
            jpegSettings.quality = qualityToCamera(q);
        }
    }
}

int TavInput::getWidth()
{
    if (profileId != 0)
        return width;
    int w = width, h = height;
    if (codec == codecMpeg4)
        mpeg4Size(mpeg4Settings.resolution, mpeg4Settings.standard, w, h);
    else
        jpegSize(jpegSettings.resolution, jpegSettings.standard, w, h);
    return w;
}

int TavInput::getHeight()
{
    if (profileId != 0)
        return height;
    int w = width, h = height;
    if (codec == codecMpeg4)
        mpeg4Size(mpeg4Settings.resolution, mpeg4Settings.standard, w, h);
    else
        jpegSize(jpegSettings.resolution, jpegSettings.standard, w, h);
    return h;
}

void TavInput::setWidth(int value) { width = value; }

void TavInput::setHeight(int value) { height = value; }

bool TavInput::isAudioEnabled() { return audioEnabled; }

void TavInput::setAudioEnabled(bool on)
{
    audioEnabled = on;
    if (profileId == 0) {
        int rate = getStreamFrameRate();
        setFrameRate(on && rate < 5 ? 5 : rate);
    }
    restartStream();
}

int TavInput::setResolution(int w, int h, int videoMode)
{
    if (profileId != 0) {
        width = w;
        height = h;
        restartStream();
        return -1;
    }
    int code = -1;
    StreamSettings* record = nullptr;
    if (codec == codecJpeg) {
        code = jpegSizeToCode(w, h, videoMode);
        record = &jpegSettings;
    } else if (codec == codecMpeg4) {
        code = mpeg4SizeToCode(w, h, videoMode);
        record = &mpeg4Settings;
    }
    if (record && code >= 0 && code != record->resolution) {
        record->resolution = code;
        width = w;
        height = h;
        close();
    }
    return code;
}

void TavInput::storeSettings(const StreamSettings& record)
{
    if (record.mpeg4 == 1)
        mpeg4Settings = record;
    else
        jpegSettings = record;
}
