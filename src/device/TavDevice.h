// One network camera: its control connection with the queue of camera
// requests, its stream input, alarm input and output, PTZ state and what the
// camera has told us about itself.
#ifndef TAVPI_DEVICE_TAVDEVICE_H
#define TAVPI_DEVICE_TAVDEVICE_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera/CameraAuthorization.h"
#include "camera/CameraCommand.h"
#include "camera/CameraEndpoint.h"
#include "core/NameResolver.h"
#include "device/ControlConnection.h"
#include "device/ipDevice.h"

class TavInput;
class TavGio;
class CProtocol;

// One resolution a multi-profile camera offers, as "1280x720".
struct Resolution {
    int width = 0;
    int height = 0;
    std::string name;
};

class TavDevice : public ipDevice {
public:
    enum {
        TourPositionCount = 64,
        TourMax = 64,
        MaxPresets = 10
    };
    // Bounds on what a camera or the host can make a device hold, well above
    // what real ones use: every device at every bound still makes a
    // configuration file the plug-in reads back.
    static constexpr size_t MaxResolutions = 64;
    static constexpr size_t MaxResolutionName = 32;
    static constexpr size_t MaxRateSteps = 64;
    static constexpr size_t MaxHostPresets = 128;
    static constexpr size_t MaxPresetName = 64;
    static constexpr size_t MaxCameraText = 128;
    // Requests waiting for the camera. A request replaces a waiting one of
    // the same setting, so settings, alarm-output requests and preset
    // stores (each preset stored or cleared is a setting of its own) always
    // fit, with room beside them for what cannot be merged: head motions a
    // camera that answers has not taken yet. Only those are ever cut.
    static constexpr size_t MaxUnmergedRequests = 256;
    static constexpr size_t MaxQueuedRequests = cameraCommandCount + 2 * 256 + MaxUnmergedRequests;
    // A head motion not sent within this many seconds is dropped; a stop
    // never is.
    static constexpr int MotionSendSeconds = 5;

    explicit TavDevice(int number);
    ~TavDevice() override;
    TavDevice(const TavDevice&) = delete;
    TavDevice& operator=(const TavDevice&) = delete;

    // The manager's interface, in slot order.
    int collectFds(Readiness& ready) override;
    bool processFds(const Readiness& ready) override;
    void tick(uint32_t seconds, uint16_t milliseconds) override;
    void describe(TiXmlElement* parent) override;
    bool applyConfig(const TiXmlElement* device, bool created) override;
    void hostCommand(const TiXmlElement* device) override;
    void webServicesCommand(const TiXmlElement* device) override;
    void describeAnalytics(TiXmlElement* analytics) override;
    void hostData(const void* data, uint32_t length, uint8_t channel) override;
    void updateNtpServer() override;

    // The host's enable flag: a disabled device asks the camera nothing and
    // pulls no stream.
    bool isEnabled();
    void setEnabled(bool on);

    // The objects of index 0, or null: only index 0 exists, and only while
    // its count allows it. Inline, as every cycle asks.
    TavInput* getInput(int index) const { return index == 0 && inputCount > 0 ? input : nullptr; }
    TavGio* getTrigger(int index) const { return index == 0 && triggerCount > 0 ? trigger : nullptr; }
    TavGio* getOutput(int index) const { return index == 0 && outputCount > 0 ? output : nullptr; }
    // Clamp to 0..1 and create or delete the object to match.
    void setInputCount(int count);
    void setOutputCount(int count);
    void setTriggerCount(int count);
    // Multi-profile lists as the camera sends them, ";"-separated.
    void setRateSteps(const char* text);
    void setResolutions(const char* text);

    // Builds the camera request of the command and appends it to the queue.
    void queueCommand(CameraCommand command, int argument, const std::string& value);
    // Handles the camera's whole reply to the front request and removes it;
    // true when what the device reports changed.
    bool handleReply(char* reply);

    // The camera has identified itself: its ranges and its kind are known.
    bool knowsCamera() const;
    // And the stream a setting goes to: with profiles, the one in use.
    bool knowsStream() const;
    // Applies, as the host's own settings of now, what the host set before
    // the camera was known well enough (HeldSettings.cpp); true when any was
    // applied. Settings the report already states are left out.
    bool applyHeldSettings();

    // PTZ: encodes one request into buffer (size in: capacity, out: length).
    bool encodePtz(uint8_t address, int opcode, int parameter, uint8_t* buffer, size_t& size);
    void sendPtz(int opcode, int parameter);
    // Queues one PTZ message. While the camera does not answer, a head
    // motion (a move, a stop or a go-to) replaces the motions still
    // waiting, which the head would otherwise run through one after the
    // other, long after the fact, once the camera answers again.
    void queuePtzMessage(const std::string& text, int opcode);
    // What a queued PTZ message is, held in its request's argument (the
    // camera never sees it).
    enum PtzRequestKind {
        PtzPreset = 0, // a preset stored or cleared
        PtzMotion = 1, // a move or a go-to
        PtzStop = 2,
    };
    static std::string hexString(const uint8_t* bytes, size_t length);
    // Drops the head motion at the front of the queue while it has waited
    // longer than MotionSendSeconds and is not on the wire; run before the
    // control connection is driven, at once when the front is no motion.
    void dropStaleMotions();
    // The PTZ "Enabled" of the report: whichever came last, the host's
    // setting or a reply naming the model whose port is always offered.
    bool reportedPtzEnabled() const;

    // Run once per cycle from collectFds and processFds; each returns at
    // once, without reading the clock, when it has nothing to do.
    void stepTour();
    void releaseAlarmOutput();
    void updateAlarmInput();

    // The host's settings of the device, written only where the host's
    // configuration is applied: applyConfig with its parts (setEnabled,
    // applyIdentity, applyPort, applyPtz) and updateNtpServer, which runs when the
    // host's time server is applied and after the camera names its own. The
    // camera's address, port and token are the part the control connection
    // and the stream input read as well, through a reference.
    struct Settings : CameraEndpoint {
        bool deviceEnabled = false;
        std::string username;
        std::string password;
        // The time server the camera is to use (this machine's when the
        // host names none) and the camera's interval between time requests.
        std::string ntpServer;
        int ntpFrequency = 1;
        // The host's PTZ "Enabled", and when it last set it (an order of
        // nextRequestOrder).
        bool ptzEnabled = false;
        uint64_t ptzEnabledOrder = 0;
    } settings;
    // What the camera told us about itself, written only by the handlers of
    // its replies (CapabilityDiscovery, MultiprofileReplies, the format
    // reply in ReplyHandler, and setRateSteps and setResolutions they call)
    // and by its own three methods, which applying the host's configuration
    // calls: an enabled device asks again, a disabled one forgets the
    // camera's identity, and oem starts from the host's copy of an earlier
    // report until the camera says.
    struct CameraInfo {
        void askAgain() { infoReceived = false; }
        void forgetIdentity()
        {
            identified = false;
            name.clear();
            serial.clear();
            firmware.clear();
        }
        void seedOem(const std::string& reported) { oem = reported; }

        std::string oem;
        std::string name;
        std::string serial;
        std::string firmware;
        int streamFormat = 0;
        int videoMode = 0;
        bool supportBrightness = false;
        bool supportContrast = false;
        bool supportSaturation = false;
        bool supportHue = false;
        bool supportSharpness = false;
        bool supportMpeg4 = false;
        bool supportMultiprofile = false;
        bool supportMaskArea = false;
        bool supportAudio = false;
        bool supportRs485 = false;
        bool multiprofile = false;
        bool infoReceived = false;
        // The camera answered what it is (a camera may name no model), and
        // has not been forgotten since.
        bool identified = false;
        int profileCount = 0;
        // The profile in use, found by walking the camera's profiles from 1
        // (0: none usable).
        int profile = 0;
        std::vector<Resolution*> resolutions;
        std::string rateSteps;
        // When a reply last named the model whose RS485 port is always
        // offered for PTZ, with the port (an order of nextRequestOrder; 0:
        // never). Such a camera is reported with its PTZ enabled.
        uint64_t ptzAlwaysOfferedOrder = 0;
    } camera;
    // What the camera asked for; shared with the stream input.
    CameraAuthorization cameraAuth;
    // The camera requests waiting and the one under way.
    ControlConnection control;
    int number;
    int inputCount = 1;
    int triggerCount = 1;
    int outputCount = 1;
    TavInput* input = nullptr;
    TavGio* output = nullptr;
    TavGio* trigger = nullptr;
    // The time server the camera was last told of, or told us it uses.
    std::string cameraNtpServer;
    // The host's time server when it is a name: looked up without holding
    // the loop, the camera told once it is answered (ntpPending).
    ResolvedName ntpName;
    bool ntpPending = false;
    // The host's presets and preset tour, as its "PTZ" element last set them
    // (applyPtz).
    struct TourPlan {
        std::map<int, std::string> presets;
        bool tourEnabled = false;
        int tourDwell = 0;
        int tourIdle = 0;
        int tourPositions[TourPositionCount] = {};
    } tourPlan;
    // Where the tour and the head have got to: the tour's position and the
    // time it moved (stepTour), the last motion sent (sendPtz) and the last
    // time the host moved the head itself (hostCommand).
    struct PtzProgress {
        int tourIndex = 0;
        time_t tourStepTime = 0;
        // The go-to-preset request line of the last tour move, to recognise
        // it in the queue (its text changes with every Digest answer).
        std::string tourMoveText;
        int lastPtzOpcode = 0;
        time_t lastPtzTime = 0;
    } ptzProgress;
    CProtocol* ptzProtocol = nullptr;
    // What the host set before the camera was known: its "Video"/"Input"
    // settings with the privacy "Mask", and its "Channel" attributes. A
    // setting sent again replaces the one held.
    std::unique_ptr<TiXmlElement> heldInput;
    std::unique_ptr<TiXmlElement> heldChannel;
    // The host switched the audio before the camera was known: the input
    // pulls it already, the camera is told once it is known.
    bool audioSwitchHeld = false;

private:
    void applyIdentity(const TiXmlElement* device);
    bool applyPort(const TiXmlElement* device);
    bool applyVideo(const TiXmlElement* video, bool created);
    bool applyAudio(const TiXmlElement* audio);
    bool applyCodec(const TiXmlElement* codec);
    bool applyChannel(const TiXmlElement* channel);
    void applyPrivacyMask(TavInput& stream, const TiXmlElement* mask);
    void holdInputSettings(const TiXmlElement* item);
    void holdChannelSettings(const TiXmlElement* item);
    void queueAudioSwitch(TavInput& stream);
    // The highest "Standard" the camera offers (the report's MaxStandard).
    int maxStandard() const;
    bool applyPtz(const TiXmlElement* ptz);
    bool applyTrigger(const TiXmlElement* trigger, bool created);
    // Each writes its element of the report under device and nothing else.
    void describeVideo(TiXmlElement* device) const;
    void describeAudio(TiXmlElement* device) const;
    void describeCodec(TiXmlElement* device) const;
    // The attributes of one "Channel" of the report.
    void describeChannel(TiXmlElement* channel, int position, TavInput& stream) const;
    void describePtz(TiXmlElement* device) const;
    void describeTrigger(TiXmlElement* device) const;
    bool tourMoveWaiting() const;
    // handleReply of a reply the control connection finished; a reply that
    // cannot be handled is dropped with its request.
    bool handleFinishedReply(char* reply);

    // The cycle second of the last full processFds: with no socket ready and
    // the same second, no time-out can have run out.
    int64_t checkedSecond = -1;
    // Requests the full queue cut since it was last empty; the first is
    // logged, and the count when the queue has emptied.
    size_t queueCutCount = 0;
    // Whether a dropped stale motion was logged since the camera last answered.
    bool staleMotionLogged = false;
    // The alarm output may be on or held: set where it is created (it
    // starts on) and where the host switches it on or holds it, cleared by
    // releaseAlarmOutput once it is off. While it is clear, the cycle does
    // not look at the output at all.
    bool outputToRelease = false;
};

#endif
