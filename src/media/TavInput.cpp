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

TavInput::TavInput(const CameraEndpoint& camera, int deviceNumber, int index_)
    : SocketBase(defaultInputName, ReceiveBufferSize),
      VideoBase(pluginInstance().getId(), deviceNumber),
      index(index_),
      endpoint(camera),
      videoSchedule(makeDefaultSchedule(1)),
      audioSchedule(makeDefaultSchedule(0)),
      digitalPtz(makeDefaultDigitalPtz()),
      receiveBuffer(buffer, received, bufferSize)
{
    // Cameras that fail together come back apart.
    pacing = ConnectPacing(static_cast<uint32_t>(deviceNumber));
    inputName = defaultInputName;
    watchesArrivals = true;
    audioChannelId = sourceWord(pluginInstance().getId(), deviceNumber, audioChannelOf(index_));
}

TavInput::~TavInput() = default;

bool TavInput::isEnabled() { return enabled; }

void TavInput::setEnabled(bool on)
{
    if (enabled && !on) {
        // Enabled again, it connects at once; the next cycle closes the
        // socket.
        pacing.retryNow();
    }
    enabled = on;
}

void TavInput::setName(const std::string& name)
{
    logName = name;
    inputName = name;
}

int TavInput::collectFds(Readiness& ready)
{
    if (!isEnabled() || !streamWanted) {
        if (fd >= 0)
            close();
        return -1;
    }
    if (fd == -1) {
        // A short connection earned a pause: until it is over the input
        // stays waiting, without a word in the log.
        if (ConnectPacing::mayStartStream(ready) &&
            pacing.mayAttempt(nowMilliseconds(), pluginInstance().secondsPerConnect) && addressSettled()) {
            connect();
            if (fd != -1)
                ConnectPacing::startedStream(ready);
        }
        if (fd == -1)
            return -1;
    }
    return watch(ready);
}

bool TavInput::processFds(const Readiness& ready)
{
    // When the wait ended stands for when the cycle's bytes arrived.
    stampRead(ready.milliseconds());
    handleReadiness(ready, "%s video socket error %d", inputName);
    stampRead(0);
    return true;
}

TavInput::ReadTime::ReadTime(TavInput& input_) : input(input_), own(input_.readMilliseconds == 0)
{
    if (own)
        input.stampRead(nowMilliseconds());
}

TavInput::ReadTime::~ReadTime()
{
    if (own)
        input.stampRead(0);
}

bool TavInput::addressSettled()
{
    // A name is resolved first, while the loop goes on; an address that is
    // refused never reaches the resolver.
    return !isSafeHostText(endpoint.ipAddress) || nameResolver().settled(cameraAddress(), endpoint.ipAddress);
}

std::string TavInput::streamHead()
{
    if (profileId != 0)
        return buildProfileStreamRequest(profileId, isAudioEnabled());
    if (codec == codecMpeg4)
        return buildStreamRequest(true, 0, isAudioEnabled());
    return buildStreamRequest(false, static_cast<unsigned>(std::max(getStreamFrameRate(), 0)), isAudioEnabled());
}

std::string TavInput::streamRequest()
{
    const std::string head = streamHead();
    return buildAuthorizedRequest(head, endpoint.ipAddress, endpoint.authToken, cameraAuth, streamNonce,
                                  AuthChannel::Stream);
}

void TavInput::connect()
{
    logMessage(LogState, "%s input socket connecting.", inputName.c_str());
    pacing.attempted(nowMilliseconds());
    const time_t connectSecond = pacing.lastAttempt();
    if (!buffer)
        return;
    if (!isSafeHostText(endpoint.ipAddress)) {
        if (!hostRefused)
            logMessage(LogFailure, "%s camera address refused: %s", inputName.c_str(),
                       escapedText(endpoint.ipAddress).c_str());
        hostRefused = true;
        return;
    }
    hostRefused = false;
    connectTo(endpoint.ipAddress, endpoint.cameraPort);

    receiveBuffer.restart();
    streamState.reset();
    synced = 0;
    haveKeyFrame = 0;
    configLength = 0;
    lastFrameTime = connectSecond;
    statusPending = true;
    answerRefused = false;
    brokenLogged = false;
    noticeLogged = false;
    codingDropLogged = false;
    streamRefused = false;
    bodyEnded = false;
    streamRateAt = -1;

    QueuedRequest request;
    request.argument = index;
    request.text = buildQueuedRequest(streamHead(), endpoint.ipAddress, endpoint.authToken, cameraAuth);
    sendQueue.push_back(std::move(request));
    requestAuthorized = false;
}

void TavInput::close()
{
    logMessage(LogState, "%s input socket close", inputName.c_str());
    SocketBase::close();
    if (connected) {
        connected = false;
        sendChannelReport();
        // New settings are wanted at once, however short the stream was.
        if (restarting)
            pacing.retryNow();
        else
            pacing.streamEnded(nowMilliseconds(), pluginInstance().secondsPerConnect);
        logMessage(LogState, "%s video socket not connected", inputName.c_str());
    } else if (failing) {
        // No frame yet, and the connect, the camera's answer or its stream
        // failed: tried again after a short pause, growing while it fails.
        pacing.failed(nowMilliseconds(), pluginInstance().secondsPerConnect);
    }
}

int TavInput::receive()
{
    if (!buffer)
        return -1;
    // A read outside the loop's cycle reads the clock itself.
    ReadTime readTime(*this);
    if (!receiveBuffer.beginRead(!statusPending && receiveBuffer.unparsedLength() <= SmallRemainder)) {
        logMessage(LogWarning, "%s receive buffer full", logName.c_str());
        close();
        return -1;
    }
    // However the read's work ends (a failure thrown while its bytes are
    // handled too), the stream's own buffer is its buffer again and the
    // shared one free.
    struct Finish {
        ReceiveBuffer& held;
        bool armed = true;
        ~Finish()
        {
            if (armed)
                held.endRead();
        }
    } finish {receiveBuffer};
    const uint32_t asked = readRoom();
    const bool mayBeEmpty = readsLeftBytes;
    iovec slices[ReceiveBuffer::MostSlices];
    long n = readSlices(slices, receiveBuffer.planRead(asked, slices));
    if (n <= 0) {
        receiveBuffer.cancelRead();
        finish.armed = false;
    }
    readsLeftBytes = false;
    // The last read took all it asked for, which the socket may have held
    // to the byte: finding nothing behind it is no failure.
    if (n < 0 && mayBeEmpty && (errno == EAGAIN || errno == EWOULDBLOCK))
        return static_cast<int>(n);
    if (n < 0) {
        ioFailed(errno, "%s receive socket error %d", "%s receive socket would block.\n", logName);
        return static_cast<int>(n);
    }
    if (n == 0) {
        readToTheEnd();
        lastActivity = 0;
        // A camera that refused the credentials is asked again only after
        // the connect interval.
        if (answerRefused)
            close();
        else
            fail();
        logMessage(LogFailure, "%s socket closed by peer", inputName.c_str());
        return 0;
    }
    // A read that took all it asked for may have left more in the socket.
    readsLeftBytes = static_cast<uint32_t>(n) >= asked;
    receiveBuffer.noteRead(static_cast<uint32_t>(n), asked, readMilliseconds);
    afterRead(static_cast<uint32_t>(n));
    return static_cast<int>(n);
}

uint32_t TavInput::takeBytes(const char* data, uint32_t length)
{
    if (!buffer || !data)
        return 0;
    receiveBuffer.makeRoom();
    if (received >= bufferSize - 1)
        return 0;
    const uint32_t room = std::min(length, bufferSize - 1 - received);
    iovec slices[ReceiveBuffer::MostSlices];
    const uint32_t n = static_cast<uint32_t>(fillSlices(slices, receiveBuffer.planRead(room, slices), data, room));
    if (n)
        afterRead(n);
    return n;
}

void TavInput::afterRead(uint32_t count)
{
    // The read's time, once: the loop's when the read is the cycle's, the
    // clock's otherwise (bytes handed over by a tool).
    ReadTime readTime(*this);
    receiveBuffer.appended(count);
    lastActivity = readSecond;
    // The stream stays in the receiving phase; parsing first, so that a read
    // that filled the buffer with complete parts is not taken for a full one.
    if (fd >= 0)
        setPhase(Phase::Receiving);
    if (statusPending && holdForChallenge())
        return;
    noteBodyEnd();
    parseBuffer(buffer);
    if (!bodyReadable() || streamRefused) {
        close();
        return;
    }
    if (bodyEnded) {
        // The last chunk ends the response: the stream ended in order, as
        // one whose camera closed it.
        logMessage(LogState, "%s stream ended by the camera", inputName.c_str());
        lastActivity = 0;
        fail();
        return;
    }
    if (receiveBuffer.afterParse()) {
        logMessage(LogWarning, "%s receive buffer full", logName.c_str());
        close();
        return;
    }
    // Bytes but no frame for too long count as a silent stream: the time-out
    // check of processFds then closes it.
    if (elapsedSeconds(readSecond, lastFrameTime) >= NoFrameTimeout)
        lastActivity = 0;
}

void TavInput::noteBodyEnd()
{
    if (receiveBuffer.bodyStatus() != ChunkedBody::Status::Done)
        return;
    streamState.endOfStream = true;
    bodyEnded = true;
}

bool TavInput::bodyReadable()
{
    if (receiveBuffer.bodyStatus() != ChunkedBody::Status::Broken)
        return true;
    if (!streamRefused)
        logMessage(LogFailure, "%s broken stream: %s", inputName.c_str(), receiveBuffer.bodyRule());
    brokenLogged = true;
    streamRefused = true;
    return false;
}

void TavInput::readToTheEnd()
{
    if (statusPending || streamRefused || bodyEnded || receiveBuffer.unparsedLength() == 0)
        return;
    streamState.endOfStream = true;
    parseBuffer(buffer);
}

void TavInput::closeForSettings()
{
    // A stream of another format is another stream: it starts at once,
    // whether or not the old one had delivered a picture.
    restartStream();
}

void TavInput::restartStream()
{
    // A new setting is wanted at once, however short the stream was.
    pacing.retryNow();
    restarting = true;
    close();
    restarting = false;
}

int TavInput::getStreamFrameRate()
{
    if (profileId != 0)
        return frameRate;
    if (codec == codecMpeg4)
        return frameRateFromSettings(mpeg4Settings, mpeg4Settings.makerRates == 1);
    return frameRateFromSettings(jpegSettings, false);
}

TavInput::StreamRecord TavInput::recordInUse() const
{
    if (profileId != 0)
        return ProfileRecord;
    return codec == codecMpeg4 ? Mpeg4Record : JpegRecord;
}

bool TavInput::keepsNewerSetting(Setting setting)
{
    // Audio is pulled with whatever stream there is.
    uint64_t& order = settingOrder[setting == AudioSetting ? JpegRecord : recordInUse()][setting];
    const uint64_t replyOrder = replyInProgress();
    if (replyOrder == 0) {
        order = nextRequestOrder();
        return false;
    }
    return replyOrder < order;
}

void TavInput::setFrameRate(int fps)
{
    if (keepsNewerSetting(RateSetting))
        return;
    const int before = getStreamFrameRate();
    if (profileId == 0) {
        if (codec == codecMpeg4)
            mpeg4Settings.rate = frameRateToIndex(fps, mpeg4Settings.makerRates == 1);
        else
            jpegSettings.rate = std::clamp(fps, 1, 30);
    }
    frameRate = fps;
    if (getStreamFrameRate() != before)
        restartStream();
}

int TavInput::getQuality()
{
    return qualityFromCamera(codec == codecMpeg4 ? mpeg4Settings.quality : jpegSettings.quality);
}

void TavInput::setQuality(int q)
{
    if (keepsNewerSetting(QualitySetting))
        return;
    if (profileId != 0 && q != quality) {
        quality = q;
        restartStream();
    }
    if (q != getQuality()) {
        if (codec == codecMpeg4) {
            mpeg4Settings.quality = qualityToCamera(q);
            closeForSettings();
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
    if (keepsNewerSetting(AudioSetting))
        return;
    const bool before = audioEnabled;
    audioEnabled = on;
    if (profileId == 0) {
        // Audio needs at least 5 pictures a second from these cameras.
        int rate = getStreamFrameRate();
        setFrameRate(on && rate < 5 ? 5 : rate);
    }
    if (audioEnabled != before)
        restartStream();
}

int TavInput::setResolution(int w, int h, int videoMode)
{
    if (keepsNewerSetting(ResolutionSetting))
        return -1;
    if (profileId != 0) {
        if (w != width || h != height) {
            width = w;
            height = h;
            restartStream();
        }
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
        closeForSettings();
    }
    return code;
}

void TavInput::storeSettings(const StreamSettings& record)
{
    const bool mpeg4 = record.mpeg4 == 1;
    StreamSettings& target = mpeg4 ? mpeg4Settings : jpegSettings;
    const uint64_t* madeAt = settingOrder[mpeg4 ? Mpeg4Record : JpegRecord];
    StreamSettings next = record;
    // The camera's record is stored whole, except what the host set on this
    // stream after the request: the camera read that back before the change.
    if (const uint64_t replyOrder = replyInProgress()) {
        if (replyOrder < madeAt[ResolutionSetting])
            next.resolution = target.resolution;
        if (replyOrder < madeAt[QualitySetting])
            next.quality = target.quality;
        if (replyOrder < madeAt[RateSetting])
            next.rate = target.rate;
    }
    target = next;
}
