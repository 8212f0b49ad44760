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
#include "media/ReceiveBuffer.h"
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
      digitalPtz(makeDefaultDigitalPtz())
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
            pacing.mayAttempt(nowMilliseconds(), pluginInstance().secondsPerConnect)) {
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
    handleReadiness(ready, "%s video socket error %d", inputName);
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
    return buildAuthorizedRequest(head, endpoint.ipAddress, endpoint.authToken, cameraAuth, streamNonce);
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

    received = 0;
    parseStart = 0;
    caughtUp = true;
    makeRoom();
    streamState.reset(connectSecond);
    synced = 0;
    haveKeyFrame = 0;
    configLength = 0;
    frameSeconds = connectSecond;
    frameMilliseconds = 0;
    frameIndex = 0;
    tagBase = 0;
    lastFrameTime = connectSecond;
    statusPending = true;
    answerRefused = false;
    brokenLogged = false;
    streamRefused = false;

    QueuedRequest request;
    request.argument = index;
    request.text = streamRequest();
    sendQueue.push_back(std::move(request));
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
    char* const own = buffer;
    const uint32_t ownStart = parseStart, ownReceived = received;
    const bool betweenParts = !statusPending && received - parseStart <= SmallRemainder;
    char* const shared = betweenParts && splitScore < SplitScoreOwn ? claimSharedReadBuffer(bufferSize) : nullptr;
    if (shared) {
        // The unfinished part goes in front of the read, as a move to the
        // front would put it: the parsers count from where a part starts.
        const uint32_t held = received - parseStart;
        if (held > 0) {
            std::memcpy(shared, own + parseStart, held);
            bytesCompacted += held;
        }
        buffer = shared;
        received = held;
        parseStart = 0;
    } else {
        makeRoom();
        if (received >= bufferSize - 1) {
            logMessage(LogWarning, "%s receive buffer full", logName.c_str());
            close();
            return -1;
        }
    }
    const uint32_t asked = readRoom();
    const bool mayBeEmpty = readsLeftBytes;
    long n = readInto(asked);
    if (n <= 0 && shared) {
        buffer = own;
        parseStart = ownStart;
        received = ownReceived;
        releaseSharedReadBuffer();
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
    // A stream keeps up while its reads empty the socket and bring less than
    // a quarter of the buffer; one that is behind or fast takes all the
    // room its one read a cycle has.
    readsLeftBytes = static_cast<uint32_t>(n) >= asked;
    caughtUp = !readsLeftBytes && static_cast<uint32_t>(n) < bufferSize / 4;
    if (shared)
        afterSharedRead(own, static_cast<uint32_t>(n));
    else
        afterRead(static_cast<uint32_t>(n));
    if (betweenParts)
        noteReadEnd(unparsedLength() > SmallRemainder);
    return static_cast<int>(n);
}

void TavInput::noteReadEnd(bool inPart)
{
    // A read that starts between parts goes to the shared buffer, whose
    // pages are in the cache, and what it leaves of an unfinished part is
    // copied to the input's own buffer; the rest of that part is read
    // there, behind it, so a part is copied at most once. A stream whose
    // parts mostly come in over several reads (a slow link, large parts)
    // reads into its own buffer instead and copies nothing.
    if (inPart)
        splitScore = static_cast<uint8_t>(std::min<int>(splitScore + 2, SplitScoreLimit));
    else if (splitScore > 0)
        --splitScore;
}

void TavInput::afterSharedRead(char* own, uint32_t count)
{
    // The shared buffer's pages are not this input's: its own page count
    // and a pending trim stay as they were.
    const uint32_t touched = touchedEnd;
    const bool trim = trimPending;
    trimPending = false;
    afterRead(count);
    const uint32_t held = received > parseStart ? received - parseStart : 0;
    // With nothing held the input's own buffer is not touched at all: none
    // of its bytes is read while none is received, and a store to a line
    // long out of the cache would hold up the release below.
    if (held > 0) {
        std::memcpy(own, buffer + parseStart, held);
        own[held] = '\0';
        bytesCompacted += held;
    }
    buffer = own;
    received = held;
    parseStart = 0;
    touchedEnd = std::max(touched, held + 1);
    trimPending = trim;
    releaseSharedReadBuffer();
}

uint32_t TavInput::readRoom() const
{
    const uint32_t room = bufferSize - 1 - received;
    const uint64_t extent = streamState.partExtent();
    if (!caughtUp || extent <= EarlyCompaction)
        return room;
    // A large part of a stream that keeps up: the read stops where the part
    // ends, line end included. Once it is delivered nothing of it is held,
    // so the next read starts at the buffer's front again, nothing is moved,
    // and the buffer holds no more pages than the stream's largest part.
    // What stays in the socket is read in the next cycle. Small parts come
    // several to a read and leave little to move; a stream that is behind
    // reads all it can instead, as one read a cycle is all it gets.
    const uint64_t partEnd = parseStart + extent;
    if (partEnd <= received || partEnd - received >= room)
        return room;
    return static_cast<uint32_t>(partEnd - received);
}

uint32_t TavInput::takeBytes(const char* data, uint32_t length)
{
    if (!buffer || !data)
        return 0;
    makeRoom();
    if (received >= bufferSize - 1)
        return 0;
    uint32_t n = std::min(length, bufferSize - 1 - received);
    std::memcpy(buffer + received, data, n);
    if (n)
        afterRead(n);
    return n;
}

void TavInput::makeRoom()
{
    if (!buffer)
        return;
    bool moved = false;
    if (parseStart >= received) {
        parseStart = received = 0;
        moved = true;
    } else if (parseStart > 0 && ((received - parseStart <= SmallRemainder && received >= EarlyCompaction) ||
                                  bufferSize - 1 - received < bufferSize / 4)) {
        // The unfinished part goes to the front when the room behind it
        // runs short, or earlier, once the reads have passed the first
        // EarlyCompaction bytes, when a part was just done and little of the
        // next is in: so that the reads stay in the first pages of the
        // buffer (in the cache, and no more memory than the stream needs)
        // without a move after every read.
        uint32_t held = received - parseStart;
        std::memmove(buffer, buffer + parseStart, held);
        bytesCompacted += held;
        received = held;
        parseStart = 0;
        moved = true;
    }
    if (!moved)
        return;
    buffer[received] = '\0';
    if (trimPending) {
        uint64_t keep = std::max<uint64_t>(static_cast<uint64_t>(received) + 1, trimKeep);
        if (keep < touchedEnd)
            touchedEnd = returnReceivePages(buffer, static_cast<uint32_t>(keep), touchedEnd);
        trimPending = false;
    }
}

void TavInput::notePartSize(uint32_t bytes)
{
    // Unusual: far above the stream's own parts and a good share of the
    // buffer, so that its pages are worth giving back once it is gone.
    if (partAverage > 0 && bytes / 4 > partAverage && bytes > bufferSize / 4) {
        trimPending = true;
        // Room for a few of the stream's ordinary parts stays mapped.
        trimKeep = std::max<uint32_t>(4 * partAverage, 65536);
    }
    if (partAverage == 0)
        partAverage = bytes;
    else
        partAverage = static_cast<uint32_t>((static_cast<uint64_t>(partAverage) * 7 + bytes) / 8);
}

void TavInput::afterRead(uint32_t count)
{
    received += count;
    buffer[received] = '\0';
    if (received + 1 > touchedEnd)
        touchedEnd = received + 1;
    lastActivity = nowSeconds();
    // The stream stays in the receiving phase; parsing first, so that a read
    // that filled the buffer with complete parts is not taken for a full one.
    if (fd >= 0)
        setPhase(Phase::Receiving);
    if (statusPending && holdForChallenge())
        return;
    parseBuffer(buffer);
    if (streamRefused) {
        close();
        return;
    }
    if (parseStart >= received) {
        makeRoom();
    } else if (parseStart == 0 && received >= bufferSize - 1) {
        logMessage(LogWarning, "%s receive buffer full", logName.c_str());
        close();
        return;
    }
    // Bytes but no frame for too long count as a silent stream: the time-out
    // check of processFds then closes it.
    if (elapsedSeconds(nowSeconds(), lastFrameTime) >= NoFrameTimeout)
        lastActivity = 0;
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

bool TavInput::keepsNewerSetting(Setting setting)
{
    const uint64_t replyOrder = replyInProgress();
    if (replyOrder == 0) {
        settingOrder[setting] = nextRequestOrder();
        return false;
    }
    return replyOrder < settingOrder[setting];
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
    StreamSettings& target = record.mpeg4 == 1 ? mpeg4Settings : jpegSettings;
    StreamSettings next = record;
    // What the camera read back before a newer change of the host's is old.
    if (const uint64_t replyOrder = replyInProgress()) {
        if (replyOrder < settingOrder[ResolutionSetting])
            next.resolution = target.resolution;
        if (replyOrder < settingOrder[QualitySetting])
            next.quality = target.quality;
        if (replyOrder < settingOrder[RateSetting])
            next.rate = target.rate;
    }
    target = next;
}
