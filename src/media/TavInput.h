// One video input of a camera with the audio of the same stream: keeps the
// camera's multipart HTTP stream open, cuts it into frames for the host and
// turns its status words into motion, video-loss and alarm-input state.
#ifndef TAVPI_MEDIA_TAVINPUT_H
#define TAVPI_MEDIA_TAVINPUT_H

#include <cstdint>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera/CameraEndpoint.h"
#include "camera/PrivacyMask.h"
#include "camera/StreamSettings.h"
#include "media/AudioBase.h"
#include "media/MotionArea.h"
#include "media/ReceiveBuffer.h"
#include "media/Schedule.h"
#include "media/SocketBase.h"
#include "media/StreamParts.h"
#include "media/VideoBase.h"

class CameraAuthorization;
class TiXmlElement;

class TavInput : public SocketBase, public VideoBase, public AudioBase {
public:
    static constexpr uint32_t ReceiveBufferSize = 1048576;
    // Milliseconds the audio clock of a single-profile stream advances per
    // audio part.
    static constexpr int AudioStep = 200;
    // End time of an action mark that stays open until the host closes it.
    static constexpr int64_t ActionMarkOpen = std::numeric_limits<int64_t>::max();
    // A stream that brings bytes but no frame for this long is restarted.
    static constexpr int NoFrameTimeout = kReceiveTimeoutSeconds;

    // The camera's address, port and token are read from camera, which must
    // outlive the input.
    TavInput(const CameraEndpoint& camera, int deviceNumber, int index);
    ~TavInput() override;

    // The connection: watched and handled once a cycle, opened as its
    // pacing allows while the input and its device want the stream.
    int collectFds(Readiness& ready);
    bool processFds(const Readiness& ready);
    bool isEnabled();
    void setEnabled(bool on);
    void connect();
    void close() override;
    int send() override;
    int receive() override;

    // Settings that shape the stream request. Each restarts the stream only
    // when what the stream asks the camera for changes. While a camera reply
    // is handled (replyInProgress), a setting changed after that request was
    // made stays as it is: the reply tells of the camera before the change.
    virtual int getStreamFrameRate();
    void setFrameRate(int fps) override;
    int getQuality() override;
    void setQuality(int quality) override;
    int getWidth() override;
    void setWidth(int value) override;
    int getHeight() override;
    void setHeight(int value) override;
    bool isAudioEnabled() override;
    void setAudioEnabled(bool on) override;

    // Parsing (in place on the receive buffer) and delivery to the host.
    // parseBuffer runs the stream's form from the table of forms
    // (streamFormFor), and each form reads its own audio parts. The slots
    // parseMjpeg, parseMpeg4, parseProfileJpeg, parseProfileH264 and
    // parseAudioPart (and VideoBase's parseThird) stay only because the
    // bases' layout of virtual operations is fixed: nothing calls them.
    void parseBuffer(char* buffer) override;
    uint32_t parseMjpeg(char* buffer) override;
    uint32_t parseMpeg4(char* buffer) override;
    virtual uint32_t parseProfileJpeg(char* buffer);
    virtual uint32_t parseProfileH264(char* buffer);
    uint32_t parseAudioPart(const char* part) override;
    void deliverVideo(const char* payload, uint32_t length, uint32_t codecCode, int64_t seconds, int64_t milliseconds,
                      uint8_t frameType) override;
    void deliverAudio(const char* payload, uint32_t length, int64_t seconds, int64_t milliseconds,
                      uint32_t coding) override;

    // With a profile: stores the size, restarts and answers -1. Without: the
    // camera's resolution code of the size (-1 for a codec without a table);
    // a valid new code is stored with the size and closes the stream.
    int setResolution(int width, int height, int videoMode);
    // Copies a settings record read from the camera into jpegSettings or
    // mpeg4Settings (by its mpeg4 field).
    void storeSettings(const StreamSettings& record);
    // Sends "Codec"/"Encoder"/"Channel" with "Connected" to the host.
    void sendChannelReport();
    // The host's recording mark command ("Context", "Time", "Milliseconds",
    // "Action", "Record").
    // False when the mark is a new one and MaxActionMarks are already kept.
    bool setActionMark(const TiXmlElement* command);
    // Sets the input's name in log lines and towards the host.
    void setName(const std::string& name);
    // The stream request for the current settings (request line and headers),
    // with the next Digest answer of the stream's connection once the camera
    // asked for Digest; and its request line alone.
    std::string streamRequest();
    std::string streamHead();
    // Closes, so that the next cycle reconnects at once with the current
    // settings.
    void restartStream();
    // Appends stream bytes to the receive buffer as a read would and handles
    // them the same way (parsing, full buffer, no-frame time-out); returns
    // how many were taken. For tools and tests that feed recorded streams.
    uint32_t takeBytes(const char* data, uint32_t length);
    // How much the next read of the socket asks for: the room behind the
    // received bytes, or less, up to the end of the part in hand once its
    // length is known.
    uint32_t readRoom() const
    {
        // A chunked body's part ends somewhere past its coded length.
        return receiveBuffer.readRoom(receiveBuffer.decodesChunked() ? 0 : streamState.partExtent());
    }
    static constexpr uint32_t SmallRemainder = ReceiveBuffer::SmallRemainder;
    static constexpr uint32_t EarlyCompaction = ReceiveBuffer::EarlyCompaction;
    // Bytes moved to the buffer's front on this input so far.
    uint64_t bytesCompacted() const { return receiveBuffer.bytesCompacted(); }
    // The received bytes not yet consumed by the parser.
    const char* unparsed() const { return buffer ? buffer + receiveBuffer.parseStart() : nullptr; }
    uint32_t unparsedLength() const { return receiveBuffer.unparsedLength(); }

    // Motion areas.
    // Decodes the host's "Mask" text into the mask in use and answers the
    // camera's block text for it (the value of the "MotionMask" command).
    std::string applyMask(const std::string& text);
    // Stores the host sensitivity in the area in use (nothing without a
    // profile and without motion detection).
    void applySensitivity(int sensitivity);
    // The sensitivity in use, 0 when there is none.
    int motionSensitivity();
    // Stores a sensitivity read from the camera in the area in use.
    void setMotionSensitivity(int sensitivity);
    // Reads the camera's motion block text into the mask in use.
    void setMaskFromCamera(const std::string& text);
    // The mask in use in the host's six-bit text, and the grid the host
    // sees: cell size in pixels and mask bytes per row.
    std::string maskText();
    int maskWidth();
    int maskHeight();
    int maskPitch();
    // A status word from the stream: updates motion, loss and alarm-input
    // state and reports motion and loss once per change.
    void statusUpdate(uint32_t status, int64_t seconds, int64_t milliseconds);

    // The setting kinds whose last change is remembered.
    enum Setting {
        AudioSetting,
        RateSetting,
        ResolutionSetting,
        QualitySetting,
        SettingCount
    };

    int index;
    // The camera the stream is pulled from: the device's own, read afresh
    // at every connect.
    const CameraEndpoint& endpoint;
    bool enabled = true;
    // 0 JPEG, 4 MPEG-4 (single-profile cameras), 5 H.264 (profile cameras).
    int codec = 0;
    // 0 for a single-profile camera, else the profile whose stream is pulled.
    unsigned profileId = 0;
    // A video frame has been delivered since the connection was opened.
    bool connected = false;
    // Set by the device from its own enabled flag before every collectFds.
    bool streamWanted = false;
    // The camera's authorization state, shared with the control connection
    // (null: Basic only).
    CameraAuthorization* cameraAuth = nullptr;
    StreamSettings jpegSettings;
    StreamSettings mpeg4Settings;
    time_t lastFrameTime = 0;

    // Parser state, reset at every connect; synced and haveKeyFrame mirror
    // it for readers of the input, and configLength is the length of the
    // configuration header the last MPEG-4 key frame was joined with.
    StreamState streamState;
    uint32_t configLength = 0;
    int audioStep = AudioStep;

    // Action number to end time in milliseconds since 1970, or ActionMarkOpen.
    std::map<int, int64_t> actionMarks;
    static constexpr size_t MaxActionMarks = 64;

    // Motion: 0 none, 1 one window, 2 block grid.
    int motionType = 0;
    bool alarmInput = false;
    uint8_t reportedMotion = 0;
    uint8_t reportedLoss = 0;
    TavMotionSingleBlock singleBlock;
    TavMotionMultipleBlocks multipleBlocks;
    TavMultiprofileMotionBlock profileBlock;

    // Privacy mask learnt from the camera or set by the host.
    int maxMaskArea = 0;
    PrivacyMask privacyMask;
    // Largest resolution of the camera's profiles (scales privacy masks).
    int largestWidth = 0;
    int largestHeight = 0;

    // The host's stored elements, returned unchanged in the description.
    KeptElement videoSchedule;
    KeptElement audioSchedule;
    KeptElement digitalPtz;
    KeptElement osd;

private:
    // What follows every successful read of count bytes.
    void afterRead(uint32_t count);
    // A part that is not framed right: logged once per connection; the
    // parser goes on at the next separator.
    void breakStream(const char* reason);
    // A chunked body whose last chunk came ends the stream in order: what
    // came before it is read as the stream's end.
    void noteBodyEnd();
    // False when the chunked coding cannot be decoded (what was decoded
    // before is read first): the stream is refused, logged once.
    bool bodyReadable();
    // The stream's frames per second, read again once a second.
    int streamRate = 0;
    time_t streamRateAt = -1;
    // The camera ended the stream in order: what it sent whole is read.
    void readToTheEnd();
    // Runs the parser of a form over the unconsumed bytes.
    void runParser(const StreamForm& form, char* buffer);
    uint32_t runForm(unsigned profile, int formCodec, char* buffer);
    void deliverPart(bool video, char* begin, const StreamPart& part);
    // A close for new settings: the next connect is made at once.
    void closeForSettings();
    // The camera's address can be connected to now (a name resolved).
    bool addressSettled();

    // Outside a reply: remembers that the setting of the stream in use
    // changed now. In a reply: whether a change made after the request must
    // stand. A setting is remembered for the stream it was made on (the JPEG
    // or the MPEG-4 record, or the profile), so that a rate the host asked of
    // the JPEG stream does not hide the camera's MPEG-4 record.
    bool keepsNewerSetting(Setting setting);
    enum StreamRecord {
        JpegRecord,
        Mpeg4Record,
        ProfileRecord,
        StreamRecordCount
    };
    StreamRecord recordInUse() const;

    uint64_t settingOrder[StreamRecordCount][SettingCount] = {};

    // The first bytes of a connection may be the camera's 401 and its
    // challenge, or another error status, instead of the stream: they are
    // held until the status line and, for a 401, the head have been read.
    // True when they were held or the connection closed.
    bool holdForChallenge();
    // The answer's status line, to the log.
    void logStatusLine();

    // The connection's status line has not been read yet.
    bool statusPending = false;
    // The camera answered this connection with a refusal (401).
    bool answerRefused = false;
    // The nonce the stream request answered, and its resends after a 401
    // (kept across the reconnects of one refusal).
    std::string streamNonce;
    int streamAuthResends = 0;
    // The request of this connection got its answer when it went out.
    bool requestAuthorized = false;

    // The received bytes as they are kept between reads (the connection's
    // buffer and count).
    ReceiveBuffer receiveBuffer;
    bool brokenLogged = false;
    bool noticeLogged = false;
    // Changes of the audio coding in the current second of the stream's
    // clock; a camera that keeps changing it is not reported at every block.
    static constexpr uint8_t MostCodingChangesPerSecond = 2;
    int64_t codingSecond = -1;
    uint8_t codingChanges = 0;
    bool codingDropLogged = false;
    bool streamRefused = false;
    // The response's chunked body ended with its last chunk.
    bool bodyEnded = false;
    // When the bytes of the read in hand arrived (milliseconds since 1970;
    // 0 outside a read), and its second.
    int64_t readMilliseconds = 0;
    time_t readSecond = 0;
    void stampRead(int64_t milliseconds)
    {
        readMilliseconds = milliseconds;
        readSecond = static_cast<time_t>(milliseconds / 1000);
    }
    // The clock read for a read outside the loop's cycle, for as long as it
    // lasts.
    struct ReadTime {
        explicit ReadTime(TavInput& input);
        ~ReadTime();
        ReadTime(const ReadTime&) = delete;
        ReadTime& operator=(const ReadTime&) = delete;
        TavInput& input;
        const bool own;
    };
    bool hostRefused = false;
    bool restarting = false;
    // Scratch space of the MPEG-4 key-frame join, kept between frames.
    std::vector<char> joinBuffer;
};

#endif
