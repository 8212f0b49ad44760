// One stream a camera is sending: it chooses the media from the camera's
// settings, paces the parts at the frame rate, writes them in the camera's
// multipart form (MultipartForms.h) with the status word of the scripted
// events, interleaves audio blocks, and plays the stream faults.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChunkCoder.h"
#include "CodedClip.h"
#include "Faults.h"
#include "Jpeg.h"
#include "JpegLoops.h"
#include "MultipartForms.h"
#include "OutQueue.h"
#include "Pattern.h"
#include "Settings.h"

namespace tavcam {

class Camera;
class CameraParams;
class Connection;
class Simulator;

enum class Script {
    Sjpeg,
    Mpeg4,
    Profile
};

struct StreamRequest {
    Script script = Script::Sjpeg;
    int fps = 0; // "setfps" of sjpeg.cgi; 0 when absent
    bool audio = false;
    int profile = 0; // "nowprofileid" of stream.cgi
};

// What a stream request gets from a camera in its current settings.
struct MediaChoice {
    enum class Media {
        Jpeg,
        Mpeg4,
        H264
    };
    Media media = Media::Jpeg;
    bool profileForm = false; // "stream.cgi" parts
    int width = 0, height = 0, fps = 30, qualityCode = 2;
};

// False (with the reason) when the camera cannot serve the request.
bool chooseMedia(const CameraParams& params, const Settings& settings, const StreamRequest& request,
                 MediaChoice& choice, std::string& error);

class StreamSession {
public:
    StreamSession(Simulator& simulator, Camera& camera, Connection& connection, uint64_t connectionId,
                  StreamRequest request);
    ~StreamSession();
    StreamSession(const StreamSession&) = delete;
    StreamSession& operator=(const StreamSession&) = delete;

    // False (with the reason) when the camera cannot serve this stream.
    bool configure(std::string& error);
    void setFault(std::optional<FaultRule> fault) { fault_ = std::move(fault); }
    void start();
    // Stops every timer; the session sends nothing more.
    void halt();
    void partsSent(const std::vector<PartMark>& done);
    uint64_t framesQueued() const { return framesQueued_; }
    std::string describe() const;

private:
    using Media = MediaChoice::Media;

    struct Piece {
        std::shared_ptr<const std::string> owner;
        size_t offset = 0, size = 0;
    };
    struct Part {
        std::string head;
        std::vector<Piece> payload;
        size_t payloadSize = 0;
        std::shared_ptr<const std::string> tail; // what closes the part; none in some forms
        size_t tailSize() const { return tail ? tail->size() : 0; }
        const char* type = "";
        bool video = true;
        bool frameEnd = true;
    };

    void videoTick();
    void audioTick();
    void scheduleVideo();
    bool playFault(); // false when the stream stops producing
    bool buildFrame(uint64_t frame, int64_t wallMicros, std::vector<Part>& parts);
    bool buildJpeg(uint64_t frame, int64_t wallMicros, unsigned bits, std::vector<Part>& parts);
    void buildCoded(uint64_t frame, int64_t wallMicros, unsigned bits, std::vector<Part>& parts);
    Part stampPart(uint64_t frame, int64_t wallMicros);
    void finishHead(Part& part, uint64_t frame, int64_t wallMicros, unsigned bits, bool keyFrame);
    void queue(const Part& part, uint64_t frame);
    void sendPendingTail();
    void addPayloadTail(Part& part);
    // The stream ends in order: in chunked coding with the last chunk.
    void endStream();
    void startReplay();
    void replayTick();
    std::string flatten(const Part& part) const;
    bool picture(uint64_t frame, int64_t wallMicros, EncodedPicture& out, std::string& error);

    Simulator& simulator_;
    Camera& camera_;
    Connection& connection_;
    uint64_t connectionId_;
    StreamRequest request_;
    std::optional<FaultRule> fault_;
    bool faultPlayed_ = false;
    std::string forcedLength_; // the length fault's text, for the next part
    size_t bigBytes_ = 0;      // the big fault's size, for the next part
    // Framing faults: for the next part, or from now on.
    long long lengthDelta_ = 0;
    std::string firstLength_;
    bool omitLength_ = false;
    bool emptyNext_ = false;
    bool bareStatus_ = false;
    bool otherBoundary_ = false;
    bool chunked_ = false;
    bool leadSeparator_ = false;
    bool firstPartSent_ = false;
    uint64_t endAt_ = 0;   // the end fault: the last frame
    bool endBare_ = false; // ... sent without what closes its last part
    // The camera's wire form at the start of the stream.
    StreamFraming framing_;
    ChunkCoder coder_;
    uint64_t videoParts_ = 0; // for the payload tails, taken in turn
    // A part's closing bytes held back for the pause after its payload.
    std::shared_ptr<const std::string> pendingTail_;
    PartMark pendingMark_;
    uint64_t tailTimer_ = 0;
    // A recorded stream played back as it is.
    std::shared_ptr<const std::string> replay_;
    size_t replayAt_ = 0;
    uint32_t replaySeed_ = 1;
    uint64_t replayTimer_ = 0;
    void spoilHead(Part& part);
    void pushBody(std::shared_ptr<const std::string> owner, size_t offset, size_t size);
    bool stopped_ = false;
    bool started_ = false;
    std::shared_ptr<bool> alive_;

    // Chosen from the camera's settings.
    Media media_ = Media::Jpeg;
    bool profileForm_ = false;
    int width_ = 0, height_ = 0, fps_ = 30, quality_ = 75, qualityCode_ = 2;
    unsigned paramsVersion_ = 0;
    std::shared_ptr<const CodedClip> clip_;
    size_t clipIndex_ = 0;
    std::shared_ptr<const JpegLoop> loop_;
    YuvPicture picture_;

    uint64_t framesQueued_ = 0;
    uint64_t ticks_ = 0;
    int64_t baseMicros_ = 0; // monotonic time of tick baseTick_
    uint64_t baseTick_ = 0;
    uint64_t videoTimer_ = 0;
    uint64_t audioTimer_ = 0;
    uint64_t audioBlocks_ = 0;
    int64_t audioBase_ = 0;
};

} // namespace tavcam
