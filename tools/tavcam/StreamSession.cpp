/*
 * Sends one camera's stream over one connection as multipart parts, built live, taken from shared
 * clips and loops, or replayed from a file. configure() turns the camera's settings into media,
 * size and rate and has to succeed before start(), which queues the response head and sets the
 * timers going. Each videoTick() plays a due fault, builds Parts, lets finishHead() write their
 * headers and closing bytes, and hands them to queue(), which pushes them through coder_ into the
 * connection's OutQueue. Sound runs on a timer of its own through the same finishHead() and
 * queue(). Timer callbacks hold a weak copy of alive_, because a flush or close may end the
 * session under them.
 */
#include "StreamSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "AudioParts.h"
#include "Camera.h"
#include "CameraParams.h"
#include "Clocks.h"
#include "Connection.h"
#include "Crc32.h"
#include "MultipartForms.h"
#include "Simulator.h"
#include "StatusScript.h"
#include "StreamFormats.h"
#include "WireForm.h"

namespace tavcam {
namespace {

constexpr size_t kDefaultBigPart = 1536 * 1024;
constexpr size_t kDefaultGarbage = 4096;
constexpr size_t kAudioBacklogLimit = 8 * 1024 * 1024;

// A comment segment of the largest size, used to pad a picture.
std::shared_ptr<const std::string> fillerSegment()
{
    // Built on first use and then shared: a padded picture queues the same 65537 bytes again and
    // again by reference. The length field 0xFFFF counts its own two bytes, so 65533 spaces follow
    // it.
    static const std::shared_ptr<const std::string> filler = [] {
        std::string s(2 + 65535, ' ');
        s[0] = static_cast<char>(0xFF);
        s[1] = static_cast<char>(0xFE);
        s[2] = static_cast<char>(0xFF);
        s[3] = static_cast<char>(0xFF);
        return std::make_shared<const std::string>(std::move(s));
    }();
    return filler;
}

std::shared_ptr<const std::string> zeros(size_t n) { return std::make_shared<const std::string>(n, '\0'); }

std::shared_ptr<const std::string> owned(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

const char* scriptName(Script s)
{
    switch (s) {
    case Script::Sjpeg:
        return "sjpeg.cgi";
    case Script::Mpeg4:
        return "mpeg4.cgi";
    case Script::Profile:
        return "stream.cgi";
    }
    return "?";
}

} // namespace

// alive_ is the flag that timer callbacks check before touching the session; halt() turns it false
// and destruction frees it, and either one makes a late callback do nothing.
StreamSession::StreamSession(Simulator& simulator, Camera& camera, Connection& connection, uint64_t connectionId,
                             StreamRequest request)
    : simulator_(simulator),
      camera_(camera),
      connection_(connection),
      connectionId_(connectionId),
      request_(request),
      alive_(std::make_shared<bool>(true))
{
}

StreamSession::~StreamSession() { halt(); }

// May run more than once, since the timer ids are zeroed at the end and a zero id is not
// cancelled. After it no tick does anything, even one that the loop had already picked.
void StreamSession::halt()
{
    stopped_ = true;
    *alive_ = false;
    if (videoTimer_)
        simulator_.loop().cancel(videoTimer_);
    if (audioTimer_)
        simulator_.loop().cancel(audioTimer_);
    if (tailTimer_)
        simulator_.loop().cancel(tailTimer_);
    if (replayTimer_)
        simulator_.loop().cancel(replayTimer_);
    videoTimer_ = audioTimer_ = tailTimer_ = replayTimer_ = 0;
}

// Works from the settings and the request alone, with no session needed. On false, error holds the
// reason and c may be half filled, so the caller must not use it.
bool chooseMedia(const CameraParams& p, const Settings& settings, const StreamRequest& request, MediaChoice& c,
                 std::string& error)
{
    int videoMode = p.getInt("videomode", 0);
    int fullRate = videoMode == 1 ? 25 : 30;
    switch (request.script) {
    case Script::Sjpeg: {
        c.media = MediaChoice::Media::Jpeg;
        c.profileForm = false;
        PictureSize size = jpegSizeOf(p.getInt("resolution", 0), videoMode);
        c.width = size.width;
        c.height = size.height;
        // A request can only slow the stream down: with videoMode 1 a wish for 30 gives 25, a wish
        // for 10 gives 10, and 0 gives the full rate.
        c.fps = request.fps > 0 ? std::min(request.fps, fullRate) : fullRate;
        c.qualityCode = p.getInt("quality", 2);
        break;
    }
    case Script::Mpeg4: {
        if (!p.isOn("supportmpeg4")) {
            error = "this camera has no MPEG-4 stream";
            return false;
        }
        c.media = MediaChoice::Media::Mpeg4;
        c.profileForm = false;
        PictureSize size = mpeg4SizeOf(p.getInt("mpeg4resolution", 0), videoMode);
        c.width = size.width;
        c.height = size.height;
        bool finer = p.get("oemmaker").find("Corvane") != std::string::npos;
        c.fps = mpeg4RateOf(p.getInt("mpeg4framerate", 0), finer, videoMode);
        c.qualityCode = p.getInt("mpeg4quality", 2);
        break;
    }
    case Script::Profile: {
        int n = request.profile;
        std::string profile = "profile" + std::to_string(n);
        // The range is checked as well as the support flag, so a number beyond the camera's
        // profile count is refused even if a parameter for it is switched on.
        if (!p.multiprofile() || n < 1 || n > p.profileCount() || !p.isOn("supportprofile" + std::to_string(n))) {
            error = "no such profile " + std::to_string(n);
            return false;
        }
        std::string format = p.get(profile + "format");
        if (format == "JPEG")
            c.media = MediaChoice::Media::Jpeg;
        else if (format == "H.264")
            c.media = MediaChoice::Media::H264;
        else if (format == "MPEG4")
            c.media = MediaChoice::Media::Mpeg4;
        else {
            error = "profile format " + format + " cannot be streamed";
            return false;
        }
        c.profileForm = true;
        if (!parseSize(p.get(profile + "resolution"), c.width, c.height)) {
            error = "profile resolution " + p.get(profile + "resolution") + " is not a size";
            return false;
        }
        // The lower limit matters as much as the upper one: scheduleVideo() divides by the rate,
        // so it must not become 0.
        c.fps = std::clamp(p.getInt(profile + "rate", fullRate), 1, 60);
        c.qualityCode = p.getInt(profile + "quality", 2);
        break;
    }
    }
    // The command line wins over the camera, so it is applied after the switch. The forced size
    // touches JPEG only, while the forced rate below holds for every medium and is not clamped.
    if (c.media == MediaChoice::Media::Jpeg && settings.pictureWidth > 0) {
        c.width = settings.pictureWidth;
        c.height = settings.pictureHeight;
    }
    if (settings.fps > 0)
        c.fps = settings.fps;
    return true;
}

// Called before start() and again from videoTick() whenever the parameters' version has changed.
// On false the session may already hold some of the new values, so the caller has to give the
// stream up.
bool StreamSession::configure(std::string& error)
{
    // The version is noted before the values are read; videoTick() compares it to find out about
    // later changes.
    paramsVersion_ = camera_.params.version();
    MediaChoice choice;
    const Settings& settings = simulator_.settings();
    if (!chooseMedia(camera_.params, settings, request_, choice, error))
        return false;
    media_ = choice.media;
    profileForm_ = choice.profileForm;
    width_ = choice.width;
    height_ = choice.height;
    fps_ = choice.fps;
    qualityCode_ = choice.qualityCode;
    quality_ = jpegQualityOf(qualityCode_);

    std::shared_ptr<const CodedClip> clip;
    // picture() prefers loop_ to live drawing, so a loop from earlier settings must be gone before
    // the new medium is chosen.
    loop_.reset();
    if (media_ == Media::Mpeg4)
        clip = simulator_.fixtures().mpeg4(width_, height_, fps_, mpeg4QuantiserOf(qualityCode_));
    else if (media_ == Media::H264)
        clip = simulator_.fixtures().h264(width_, height_, fps_, h264RateFactorOf(qualityCode_));
    if (media_ != Media::Jpeg && !clip) {
        error = simulator_.fixtures().lastError();
        return false;
    }
    // When the same clip comes back, clipIndex_ stays where it is, so a change that does not
    // concern the coded video leaves the picture sequence unbroken. For JPEG, clip is null and the
    // index goes to 0.
    if (clip != clip_) {
        // A new connection starts just before a key frame; a change of
        // setting in the middle of a stream goes on with the new key frame.
        clipIndex_ = clip ? (started_ ? 0 : clip->firstFrame) : 0;
        clip_ = clip;
    }
    if (media_ == Media::Jpeg && !simulator_.liveJpeg()) {
        loop_ = simulator_.jpegLoops().get(width_, height_, quality_, settings.frameBytes, error);
        if (!loop_)
            return false;
    }
    return true;
}

std::string StreamSession::describe() const
{
    // Indexed by the value of Media, so the names must keep the order of that enum.
    static const char* const mediaNames[] = {"jpeg", "mpeg4", "h264"};
    char text[256];
    std::snprintf(text, sizeof text, "%s %s %dx%d fps=%d quality=%d audio=%d profile=%d%s%s",
                  scriptName(request_.script), mediaNames[static_cast<int>(media_)], width_, height_, fps_,
                  qualityCode_, request_.audio ? 1 : 0, request_.profile, fault_ ? " fault=" : "",
                  fault_ ? fault_->describe().c_str() : "");
    // The path is added outside the fixed buffer, so its length cannot cut the line short.
    const std::string& replay = camera_.wire.replayPath();
    return replay.empty() ? std::string(text) : std::string(text) + " replay=" + replay;
}

// Needs the values that configure() set. Everything that shapes the response head or the first
// separator is settled here, before the first byte is queued.
void StreamSession::start()
{
    started_ = true;
    const WireForm& form = camera_.wire;
    // These two faults change the framing from the first byte on, so they cannot wait for
    // playFault(). Marking them as played keeps playFault() from handling them a second time.
    if (fault_ && (fault_->name == "chunked" || fault_->name == "lead-separator")) {
        faultPlayed_ = true;
        chunked_ = fault_->name == "chunked";
        leadSeparator_ = !chunked_;
        camera_.log.line("fault", connectionId_, fault_->describe());
    }
    // The last picture's number is needed ahead of time, because videoTick() has to treat that
    // picture differently. Any second argument asks for an end straight after the payload. The
    // fault itself is still unplayed.
    if (fault_ && fault_->name == "end") {
        endAt_ = static_cast<uint64_t>(fault_->number(0, 0));
        endBare_ = fault_->args.size() > 1;
    }
    framing_ = streamFraming(form, chunked_ || form.chunked());
    if (chunked_)
        coder_.start(0, "");
    else if (form.chunked())
        coder_.start(form.chunkBytes(), form.chunkExtension());
    // The head goes straight into the queue, past coder_, because chunked coding covers the body
    // only. All later bytes go through coder_.
    connection_.out().push(framing_.responseHead);
    if (!form.replayPath().empty()) {
        startReplay();
        return;
    }
    // In the single-profile form a part's tail already carries the separator of the next part, so
    // only the very first separator has to be sent by itself. Profile parts bring the boundary
    // line in their own heads.
    if (!profileForm_) // with the head's end: the family's first 18-byte separator
        pushBody(owned(framing_.boundaryLine), 0, framing_.boundaryLine.size());
    int64_t now = monotonicMicros();
    int64_t first = now;
    if (simulator_.settings().spreadPhases && fps_ > 0) {
        // A recorder's cameras do not send their pictures in step: each
        // stream keeps a phase of its own within the frame period, taken
        // from its port so that it differs across simulator processes too.
        const uint64_t period = 1000000u / static_cast<uint64_t>(fps_);
        // The multiplication spreads neighbouring ports over the period. At 25 frames per second
        // the period is 40000 microseconds; port 8001 gives (8001 * 2654435761 >> 8) % 40000 =
        // 6420, so its first picture is due 6.42 ms from now.
        const uint64_t mixed = static_cast<uint64_t>(camera_.port()) * 2654435761u;
        if (period > 0)
            first = now + static_cast<int64_t>((mixed >> 8) % period);
    }
    baseMicros_ = first;
    baseTick_ = 0;
    std::weak_ptr<bool> alive = alive_;
    videoTimer_ = simulator_.loop().at(first, [this, alive] {
        if (auto a = alive.lock(); a && *a)
            videoTick();
    });
    if (request_.audio && camera_.params.isOn("supportaudio")) {
        // The first block comes half a block after the start, and audioTick() counts all later due
        // times from this base.
        audioBase_ = now + kAudioBlockMillis * 1000 / 2;
        audioTimer_ = simulator_.loop().at(audioBase_, [this, alive] {
            if (auto a = alive.lock(); a && *a)
                audioTick();
        });
    }
    connection_.flush();
}

// Due times are counted from a fixed base, not from the last tick, so rounding and late callbacks
// do not add up. At 30 frames per second ticks 1, 2 and 3 fall at 33333, 66666 and 100000
// microseconds after the base.
void StreamSession::scheduleVideo()
{
    int64_t now = monotonicMicros();
    int64_t due = baseMicros_ + static_cast<int64_t>((ticks_ - baseTick_) * 1000000 / static_cast<uint64_t>(fps_));
    // Delays of up to a second keep the old base, which gives due times in the past, so the stream
    // catches up. Beyond that the missed ticks are given up.
    if (due < now - 1000000) {
        // Far behind (the machine stalled): start counting again from now.
        baseMicros_ = now;
        baseTick_ = ticks_;
        due = now;
    }
    std::weak_ptr<bool> alive = alive_;
    videoTimer_ = simulator_.loop().at(due, [this, alive] {
        if (auto a = alive.lock(); a && *a)
            videoTick();
    });
}

// One frame period: take over changed settings, play a due fault, then queue a picture or skip it,
// and set the next timer. Each early return leaves the video timer unset, so no further picture
// follows on this connection.
void StreamSession::videoTick()
{
    videoTimer_ = 0;
    if (stopped_)
        return;
    if (camera_.params.version() != paramsVersion_) {
        int oldFps = fps_;
        std::string error;
        if (!configure(error)) {
            camera_.log.line("fault", connectionId_, "settings changed: " + error);
            connection_.close("settings");
            return;
        }
        // A new rate needs a new base: the old tick count divided by the new rate would put the
        // next picture far off. With the base at this tick, the next one is due one new period
        // from now.
        if (fps_ != oldFps) {
            baseMicros_ = monotonicMicros();
            baseTick_ = ticks_;
        }
    }
    std::weak_ptr<bool> alive = alive_;
    if (!playFault())
        return;
    // Pictures wait here until their last part is written whole, so a slow receiver holds at most
    // two of them and the queue cannot grow without end. Parameters and faults are still handled
    // on a skipped tick.
    if (connection_.out().framesPending() >= 2) {
        ++camera_.stats.dropped; // the receiver lags: the camera skips this picture
    } else {
        // The number rises only when a picture is really queued, so the receiver sees no gap after
        // a skipped one. ticks_ below counts skipped ones too and keeps the time.
        uint64_t frame = framesQueued_ + 1;
        std::vector<Part> parts;
        if (!buildFrame(frame, wallMicros(), parts))
            return;
        // endAt_ is 0 when no end is planned. Without endBare_ the stream is closed by playFault()
        // on the next tick, once this picture has been counted.
        bool last = endAt_ != 0 && frame == endAt_;
        if (last) {
            // No chunk opened from here on runs past the stream's end.
            size_t left = 0;
            for (const Part& part : parts)
                left += part.head.size() + part.payloadSize + part.tailSize();
            coder_.endWithin(left);
        }
        for (const Part& part : parts)
            queue(part, frame);
        framesQueued_ = frame;
        if (last && endBare_) {
            // The end right after the payload: nothing closes the last part.
            faultPlayed_ = true;
            camera_.log.line("fault", connectionId_, fault_->describe());
            endStream();
            return;
        }
        connection_.flush();
        // The flush may have ended the session, so not even a member may be read before this
        // check; that is why alive was copied at the top.
        if (auto a = alive.lock(); !a || !*a)
            return;
    }
    ++ticks_;
    scheduleVideo();
}

// Returns true if the tick should go on and send its picture, false if the stream is ended,
// stalled or closing.
bool StreamSession::playFault()
{
    // The first argument is the number of pictures to send before the fault: with 5 it plays on
    // the tick after picture 5 was queued and so meets picture 6. With 0 it plays on the first
    // tick. It plays once per session.
    if (!fault_ || faultPlayed_ || framesQueued_ < static_cast<uint64_t>(fault_->number(0, 0)))
        return true;
    faultPlayed_ = true;
    camera_.log.line("fault", connectionId_, fault_->describe());
    const std::string& name = fault_->name;
    if (name == "end") {
        endStream();
        return false;
    }
    // The connection stays open and silent: stopped_ makes the audio tick return as well, and the
    // video timer is not set again.
    if (name == "stall") {
        stopped_ = true;
        return false;
    }
    // Both faults build a real next picture and cut its first part short, then set stopped_ so
    // that nothing follows the cut.
    if (name == "stall-header" || name == "drop") {
        std::vector<Part> parts;
        if (!buildFrame(framesQueued_ + 1, wallMicros(), parts) || parts.empty())
            return false;
        stopped_ = true;
        if (name == "stall-header") {
            coder_.push(connection_.out(), parts[0].head.substr(0, parts[0].head.size() / 2));
            connection_.flush();
        } else {
            // Flattened first because the cut can fall inside any of the payload's pieces. A head
            // of 120 bytes with a payload of 1000 sends 120 + 500 = 620 bytes and then closes.
            std::string bytes = flatten(parts[0]);
            coder_.push(connection_.out(), bytes.substr(0, parts[0].head.size() + parts[0].payloadSize / 2));
            connection_.closeWhenSent();
        }
        return false;
    }
    if (name == "garbage") {
        size_t n = static_cast<size_t>(fault_->number(1, kDefaultGarbage));
        std::string junk(n, '\0');
        // The junk depends only on the connection number and the length, so a run can be repeated
        // with the same bytes. It lands between two parts, and the picture of this tick follows
        // it.
        uint32_t x = 0x9E3779B9u ^ static_cast<uint32_t>(connectionId_);
        for (char& c : junk) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x & 0xFF);
        }
        coder_.push(connection_.out(), std::move(junk));
        return true;
    }
    // From here on the faults only leave a note for the building of the next parts, and the tick
    // goes on to send its picture.
    if (name == "length") {
        forcedLength_ = fault_->args.size() > 1 ? fault_->args[1] : "-1";
        return true;
    }
    if (name == "big") {
        bigBytes_ = static_cast<size_t>(fault_->number(1, static_cast<long long>(kDefaultBigPart)));
        return true;
    }
    if (name == "length-off") {
        const std::string& d = fault_->args[1];
        long long v = 0;
        // The sign is taken off before parsing and put back afterwards: "-12" gives -12, "+12" and
        // "12" give 12. A result of 0 means no fault to spoilHead().
        parseWholeInt(d[0] == '-' || d[0] == '+' ? d.substr(1) : d, v);
        lengthDelta_ = d[0] == '-' ? -v : v;
        return true;
    }
    if (name == "length-twice") {
        firstLength_ = fault_->args[1];
        return true;
    }
    omitLength_ = omitLength_ || name == "no-length";
    emptyNext_ = emptyNext_ || name == "empty-part";
    bareStatus_ = bareStatus_ || name == "bare-status";
    otherBoundary_ = otherBoundary_ || name == "boundary";
    return true;
}

// Runs last in finishHead(), since it edits the finished head and tail as text. The payload and
// payloadSize stay as they are, so only what the part says about itself becomes false.
void StreamSession::spoilHead(Part& part)
{
    // The framing faults meet the next video part.
    if (!part.video)
        return;
    static const std::string lengthName = "Content-Length: ";
    size_t at = part.head.find(lengthName);
    if (at == std::string::npos)
        return;
    size_t end = part.head.find("\r\n", at);
    // At most one of the three length faults is used per part. A payload of 1000 with a delta of
    // -12 is announced as 988; the fault is then cleared and later parts are right again.
    if (lengthDelta_ != 0) {
        long long value = static_cast<long long>(part.payloadSize) + lengthDelta_;
        part.head.replace(at + lengthName.size(), end - at - lengthName.size(), std::to_string(value));
        lengthDelta_ = 0;
    } else if (!firstLength_.empty()) {
        // The false length goes in front of the true one, so a reader that takes the first line
        // and one that takes the last come to different sizes.
        part.head.insert(at, lengthName + firstLength_ + "\r\n");
        firstLength_.clear();
    } else if (omitLength_) {
        part.head.erase(at, end + 2 - at);
        omitLength_ = false;
    }
    if (bareStatus_ && part.video) {
        // Only the value is cut out; the header's name, colon and line end stay. The two stream
        // forms use different names, so the one that is absent is passed over.
        for (const char* name : {"X-Alarm: ", "X-Status: "}) {
            size_t s = part.head.find(name);
            if (s == std::string::npos)
                continue;
            size_t e = part.head.find("\r\n", s);
            part.head.erase(s + std::strlen(name), e - s - std::strlen(name));
        }
        bareStatus_ = false;
    }
    // Unlike the other faults this one is not cleared, so every later video part carries the wrong
    // boundary too. The separator can sit in the head or in the tail, depending on the form, so
    // both are searched.
    if (otherBoundary_) {
        const std::string ours = "--" + camera_.wire.boundary();
        size_t b = part.head.find(ours);
        if (b != std::string::npos)
            part.head.replace(b, ours.size(), "--otherboundary");
        std::string tail = part.tail ? *part.tail : std::string();
        b = tail.find(ours);
        if (b != std::string::npos) {
            tail.replace(b, ours.size(), "--otherboundary");
            part.tail = owned(tail);
        }
    }
}

bool StreamSession::picture(uint64_t frame, int64_t wallMicros, EncodedPicture& out, std::string& error)
{
    if (loop_) {
        // Frames count from 1 and the loop from 0: with 30 pictures, frame 1 takes index 0, frame
        // 30 index 29 and frame 31 index 0 again.
        out = (*loop_)[(frame - 1) % loop_->size()];
        return true;
    }
    // The planes are kept from frame to frame and made anew only when the size has changed.
    if (picture_.width != width_ || picture_.height != height_)
        picture_.resize(width_, height_);
    char clock[48];
    std::snprintf(clock, sizeof clock, "%s.%03d", formatUtc(wallMicros / 1000000).c_str(),
                  static_cast<int>((wallMicros / 1000) % 1000));
    std::vector<std::string> lines = {
        "CAM " + std::to_string(camera_.number()) + " FRAME " + std::to_string(frame),
        clock,
        std::to_string(width_) + "X" + std::to_string(height_) + " Q" + std::to_string(quality_) + " " +
            std::to_string(fps_) + "FPS",
    };
    drawPattern(picture_, frame, 0, lines);
    std::string bytes;
    if (!simulator_.encoder().encode(picture_, quality_, bytes, &error))
        return false;
    out = makeEncodedPicture(std::move(bytes));
    return true;
}

// False comes only from the JPEG path, which has then logged the error and closed the connection
// itself; callers just return.
bool StreamSession::buildFrame(uint64_t frame, int64_t wallMicros, std::vector<Part>& parts)
{
    unsigned bits = camera_.status.bitsFor(frame);
    if (media_ == Media::Jpeg)
        return buildJpeg(frame, wallMicros, bits, parts);
    buildCoded(frame, wallMicros, bits, parts);
    return true;
}

// Expects payload and payloadSize to be complete, as the length header is made from them here.
// Faults that wait for the next part are used up in the order parts are built.
void StreamSession::finishHead(Part& part, uint64_t frame, int64_t wallMicros, unsigned bits, bool keyFrame)
{
    // Has to come before the length is taken, so that the empty part honestly announces 0 bytes.
    if (emptyNext_ && part.video) {
        part.payload.clear();
        part.payloadSize = 0;
        emptyNext_ = false;
    }
    std::string length = std::to_string(part.payloadSize);
    if (!forcedLength_.empty()) {
        length = forcedLength_;
        forcedLength_.clear();
    }
    if (profileForm_) {
        ProfileHeaders h;
        h.type = part.type;
        h.length = length;
        if (camera_.wire.cameraTime())
            h.timestampMillis = wallMicros / 1000;
        if (part.video)
            h.status = profileStatusWord(bits);
        part.head = profilePartHead(h, framing_.boundaryLine);
        part.tail = framing_.profileTail;
        if (leadSeparator_) {
            // CR LF "--myboundary" opens the part; the payload ends it.
            part.head = "\r\n" + part.head;
            part.tail.reset();
        }
    } else {
        SingleProfileHeaders h;
        h.type = part.type;
        h.length = length;
        bool jpeg = media_ == Media::Jpeg;
        // For coded video only the parts of key frames carry a tag; sound and JPEG parts have one
        // each time.
        if (!part.video || jpeg || keyFrame)
            h.tag = frame;
        if (part.video && (jpeg || keyFrame) && camera_.wire.cameraTime())
            h.timeSeconds = wallMicros / 1000000;
        if (part.video)
            h.alarm = singleProfileStatusWord(bits);
        part.head = singleProfileHeaders(h);
        part.tail = framing_.singleTail;
        if (leadSeparator_) {
            // The part closes with its line end; the rest of the separator
            // opens the next part.
            if (firstPartSent_)
                part.head = "\r\n" + framing_.boundaryLine + part.head;
            part.tail = owned("\r\n");
        }
    }
    // Only the part that ends the last picture loses its tail. Earlier parts of the same picture
    // keep theirs, or they would run into each other.
    if (endBare_ && frame == endAt_ && part.frameEnd)
        part.tail.reset();
    firstPartSent_ = true;
    spoilHead(part);
}

// The payload is a list of pieces: the picture up to insertAt, the stamp, any filler, then the
// rest. The coded picture, which many cameras may share, is neither copied nor changed.
bool StreamSession::buildJpeg(uint64_t frame, int64_t wallMicros, unsigned bits, std::vector<Part>& parts)
{
    EncodedPicture pic;
    std::string error;
    if (!picture(frame, wallMicros, pic, error)) {
        camera_.log.line("fault", connectionId_, "encoder: " + error);
        connection_.close("encoder");
        return false;
    }
    Part part;
    part.type = "image/jpeg";
    part.payload.push_back({pic.bytes, 0, pic.insertAt});
    std::string stamp = stampSegment(wallMicros, camera_.number(), frame, pic);
    // Taken before the move below, after which the string no longer tells its size.
    size_t stampSize = stamp.size();
    part.payload.push_back({owned(std::move(stamp)), 0, stampSize});
    size_t size = pic.bytes->size() + stampSize;
    if (bigBytes_) {
        auto filler = fillerSegment();
        // Whole segments are added, so the goal may be passed by less than one of them. From
        // 100000 bytes to 1572864 it takes 23 segments, which gives 100000 + 23 * 65537 = 1607351.
        while (size < bigBytes_) {
            part.payload.push_back({filler, 0, filler->size()});
            size += filler->size();
        }
        bigBytes_ = 0;
    }
    part.payload.push_back({pic.bytes, pic.insertAt, pic.bytes->size() - pic.insertAt});
    part.payloadSize = size;
    addPayloadTail(part);
    finishHead(part, frame, wallMicros, bits, true);
    parts.push_back(std::move(part));
    return true;
}

StreamSession::Part StreamSession::stampPart(uint64_t frame, int64_t wallMicros)
{
    // SEI, user data unregistered: a 16-byte identifier, then the text.
    char text[96];
    int n = std::snprintf(text, sizeof text, "tavcam-sent-us=%lld cam=%d frame=%llu",
                          static_cast<long long>(wallMicros), camera_.number(), static_cast<unsigned long long>(frame));
    // The length is given because the text starts with zero bytes, where a plain C string would
    // end.
    std::string unit("\x00\x00\x00\x01\x06\x05", 6);
    // The payload size takes one byte, which only works below 255. The text is at most 95
    // characters, so 16 + n stays well under that.
    unit += static_cast<char>(16 + n);
    unit += "tavcam-sent-stmp"; // the identifier
    unit.append(text, static_cast<size_t>(n));
    // The stop bit that ends an H.264 unit, followed by zero bits to fill the byte.
    unit += static_cast<char>(0x80);
    Part part;
    part.type = "video/x-h264";
    part.frameEnd = false;
    part.payloadSize = unit.size();
    part.payload.push_back({owned(std::move(unit)), 0, part.payloadSize});
    return part;
}

void StreamSession::buildCoded(uint64_t frame, int64_t wallMicros, unsigned bits, std::vector<Part>& parts)
{
    const CodedFrame& coded = clip_->frames[clipIndex_];
    // Moves on only when a picture is built, not on skipped ticks, so the decoder gets the clip's
    // frames in order without a hole.
    clipIndex_ = (clipIndex_ + 1) % clip_->frames.size();
    const char* type = media_ == Media::H264 ? "video/x-h264" : (profileForm_ ? "video/mpeg4" : "image/mpeg4");
    bool stamp = media_ == Media::H264 && simulator_.settings().stampH264;
    for (size_t i = 0; i < coded.units.size(); ++i) {
        // The unit type is the low five bits of the byte after the 4-byte start code; 1 and 5 are
        // slices of ordinary and key pictures. Units too short to have that byte count as 0.
        int nal = coded.units[i]->size() > 4 ? static_cast<uint8_t>((*coded.units[i])[4]) & 0x1F : 0;
        if (stamp && (nal == 1 || nal == 5)) {
            // Right before the picture's slice, after any parameter sets.
            parts.push_back(stampPart(frame, wallMicros));
            addPayloadTail(parts.back());
            finishHead(parts.back(), frame, wallMicros, bits, coded.key);
            // A picture may have several slices; only the first one gets a stamp before it.
            stamp = false;
        }
        Part part;
        part.type = type;
        // Only the last unit ends the frame, which is how the queue counts pictures and not parts.
        part.frameEnd = i + 1 == coded.units.size();
        part.payload.push_back({coded.units[i], 0, coded.units[i]->size()});
        part.payloadSize = coded.units[i]->size();
        if (bigBytes_ && i == 0) {
            // Zero bytes after a unit are padding a decoder skips.
            if (part.payloadSize < bigBytes_) {
                // A unit of 40000 bytes with a goal of 100000 gets 60000 zeros. A unit already
                // that large is sent as it is, and the fault is used up all the same.
                size_t pad = bigBytes_ - part.payloadSize;
                part.payload.push_back({zeros(pad), 0, pad});
                part.payloadSize = bigBytes_;
            }
            bigBytes_ = 0;
        }
        addPayloadTail(part);
        finishHead(part, frame, wallMicros, bits, coded.key);
        parts.push_back(std::move(part));
    }
}

std::string StreamSession::flatten(const Part& part) const
{
    std::string out = part.head;
    for (const Piece& p : part.payload)
        out.append(*p.owner, p.offset, p.size);
    if (part.tail)
        out += *part.tail;
    return out;
}

// Has to run before finishHead(), so that the announced length includes these bytes. The counter
// moves for every video part, even when there is nothing to add.
void StreamSession::addPayloadTail(Part& part)
{
    if (!part.video)
        return;
    const std::string& tail = camera_.wire.partTail(videoParts_++);
    if (tail.empty())
        return;
    part.payload.push_back({owned(tail), 0, tail.size()});
    part.payloadSize += tail.size();
}

void StreamSession::pushBody(std::shared_ptr<const std::string> owner, size_t offset, size_t size)
{
    coder_.push(connection_.out(), std::move(owner), offset, size);
}

// Pushes head, payload and tail in that order and marks the last chunk, so that the part is
// reported once all of it has been written. Only the head is copied; the pieces go in by
// reference.
void StreamSession::queue(const Part& part, uint64_t frame)
{
    OutQueue& out = connection_.out();
    // A tail still held back belongs in front of this part's head, or the parts would be mixed up.
    sendPendingTail();
    pushBody(owned(part.head), 0, part.head.size());
    uint32_t crc = 0;
    bool logParts = simulator_.settings().logParts && camera_.log.active();
    for (const Piece& p : part.payload) {
        pushBody(p.owner, p.offset, p.size);
        // The sum is carried from piece to piece, so it covers the payload as one run of bytes.
        // Without logging it stays 0.
        if (logParts)
            crc = crc32(p.owner->data() + p.offset, p.size, crc);
    }
    PartMark mark;
    mark.frame = frame;
    mark.video = part.video;
    mark.frameEnd = part.video && part.frameEnd;
    mark.type = part.type;
    mark.length = part.payloadSize;
    mark.crc = crc;
    int pause = camera_.wire.pauseAfterPayloadMillis();
    if (pause > 0 && part.tailSize() > 0) {
        // The payload goes out now, what closes it a little later: a reader
        // finds the part's end with nothing behind it yet.
        pendingTail_ = part.tail;
        pendingMark_ = std::move(mark);
        connection_.flush();
        std::weak_ptr<bool> alive = alive_;
        tailTimer_ = simulator_.loop().at(monotonicMicros() + pause * 1000, [this, alive] {
            if (auto a = alive.lock(); a && *a) {
                tailTimer_ = 0;
                sendPendingTail();
                connection_.flush();
            }
        });
        return;
    }
    if (part.tail)
        pushBody(part.tail, 0, part.tail->size());
    out.markPartEnd(std::move(mark));
}

// Called by the timer, by the next queue() and by endStream(), whichever comes first. It cancels
// the timer and empties pendingTail_, so the tail cannot go out twice.
void StreamSession::sendPendingTail()
{
    if (!pendingTail_)
        return;
    if (tailTimer_) {
        simulator_.loop().cancel(tailTimer_);
        tailTimer_ = 0;
    }
    pushBody(pendingTail_, 0, pendingTail_->size());
    pendingTail_.reset();
    connection_.out().markPartEnd(std::move(pendingMark_));
}

// stopped_ is set first so that a tick still to come adds nothing behind the end. What is already
// queued is still sent before the connection closes.
void StreamSession::endStream()
{
    stopped_ = true;
    sendPendingTail();
    std::string trailer = camera_.wire.chunkTrailer();
    // Trailer lines must each end with CR LF, so a missing one is added; an empty trailer stays
    // empty.
    if (!trailer.empty() && (trailer.size() < 2 || trailer.compare(trailer.size() - 2, 2, "\r\n") != 0))
        trailer += "\r\n";
    if (!coder_.finish(connection_.out(), trailer)) {
        // A chunk still waits for bytes the stream no longer has.
        camera_.log.line("fault", connectionId_, "chunk left open at the end");
        connection_.close("chunk left open");
        return;
    }
    connection_.closeWhenSent();
}

void StreamSession::startReplay()
{
    const std::string& path = camera_.wire.replayPath();
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    if (file)
        bytes << file.rdbuf();
    // Only a file that cannot be opened is an error. An empty one leaves replay_ empty, and the
    // first replayTick() ends the stream in the normal way.
    if (!file) {
        camera_.log.line("fault", connectionId_, "replay: cannot read " + path);
        connection_.close("replay");
        return;
    }
    replay_ = owned(bytes.str());
    replayAt_ = 0;
    // The seed comes from the connection number, so a replay on a connection of the same number is
    // cut at the same places.
    replaySeed_ = static_cast<uint32_t>(connectionId_) * 2654435761u + 1;
    coder_.endWithin(replay_->size());
    replayTick();
}

void StreamSession::replayTick()
{
    replayTimer_ = 0;
    if (stopped_ || !replay_)
        return;
    size_t left = replay_->size() - replayAt_;
    if (left == 0) {
        endStream();
        return;
    }
    // Pieces of sizes of their own, so that the reader's reads end anywhere.
    replaySeed_ ^= replaySeed_ << 13;
    replaySeed_ ^= replaySeed_ >> 17;
    replaySeed_ ^= replaySeed_ << 5;
    // The size runs from 1 to replayPiece(), which must not be 0. With a limit of 1000 and a seed
    // of 123456789 the piece is 1 + 789 = 790 bytes, or all that is left if that is less.
    size_t piece = std::min(left, 1 + replaySeed_ % camera_.wire.replayPiece());
    pushBody(replay_, replayAt_, piece);
    replayAt_ += piece;
    std::weak_ptr<bool> alive = alive_;
    connection_.flush();
    if (auto a = alive.lock(); !a || !*a)
        return;
    replayTimer_ = simulator_.loop().at(monotonicMicros() + 1000, [this, alive] {
        if (auto a = alive.lock(); a && *a)
            replayTick();
    });
}

void StreamSession::audioTick()
{
    audioTimer_ = 0;
    if (stopped_)
        return;
    // The block number goes on even when the block is skipped below, so after a backlog the sound
    // continues at the right moment instead of lagging behind the picture.
    uint64_t block = audioBlocks_++;
    if (connection_.out().bytes() < kAudioBacklogLimit) {
        Part part;
        part.video = false;
        part.frameEnd = false;
        std::shared_ptr<const std::string> payload;
        if (!profileForm_) {
            part.type = "audio/wav";
            payload = simulator_.audio().linear(block);
        } else if (camera_.params.get("audiotype") == "G.726" && simulator_.adpcmReady()) {
            part.type = "audio/x-adpcm";
            payload = simulator_.audio().adpcm(block);
        } else {
            part.type = "audio/x-mulaw";
            payload = simulator_.audio().mulaw(block);
        }
        part.payload.push_back({payload, 0, payload->size()});
        part.payloadSize = payload->size();
        // Sound is tagged with the number of the last queued picture, or 1 before there is one.
        finishHead(part, std::max<uint64_t>(framesQueued_, 1), wallMicros(), 0, false);
        // The part log counts blocks from 1, like frames.
        queue(part, block + 1);
        std::weak_ptr<bool> alive = alive_;
        connection_.flush();
        if (auto a = alive.lock(); !a || !*a)
            return;
    }
    std::weak_ptr<bool> alive = alive_;
    // Counted from audioBase_ and not from now, so the sound does not drift against the clock when
    // a tick comes late.
    audioTimer_ = simulator_.loop().at(audioBase_ + static_cast<int64_t>(audioBlocks_) * kAudioBlockMillis * 1000,
                                       [this, alive] {
                                           if (auto a = alive.lock(); a && *a)
                                               audioTick();
                                       });
}

// Takes the marks of parts that were written whole, so the counters show what has really left and
// not what was queued. The length and sum logged are those of the real payload, even when a fault
// made the head say otherwise.
void StreamSession::partsSent(const std::vector<PartMark>& done)
{
    bool logParts = simulator_.settings().logParts;
    for (const PartMark& m : done) {
        if (m.video)
            ++camera_.stats.frames;
        else
            ++camera_.stats.audio;
        if (logParts) {
            char text[128];
            std::snprintf(text, sizeof text, "%llu %s %zu %08x", static_cast<unsigned long long>(m.frame),
                          m.type.c_str(), m.length, m.crc);
            camera_.log.line("part", connectionId_, text);
        }
    }
}

} // namespace tavcam
