/*
 * Brings the simulator up: start() creates the log directory, opens the cameras and then runs the
 * start-up commands, and prepareMedia() asks for the shared media ahead of the first stream. The
 * event loop, fixtures, audio parts and JPEG loops belong to this object and are shared by its
 * cameras. prepareMedia() works from the cameras' current parameters, so it has something to do
 * only after start() has made them.
 */
#include "Simulator.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>

#include "Camera.h"
#include "StreamFormats.h"
#include "StreamSession.h"

namespace tavcam {

// fixtures_ and jpegLoops_ read settings_, not the moved-from argument. This works because
// settings_ is declared first in the class.
Simulator::Simulator(Settings settings)
    : settings_(std::move(settings)), fixtures_(settings_.fixtures), jpegLoops_(encoder_, settings_.loopFrames)
{
}

// The cameras were given a reference to this object, so they are destroyed while its members are
// all still alive.
Simulator::~Simulator() { cameras_.clear(); }

bool Simulator::liveJpeg() const
{
    switch (settings_.jpegMode) {
    case JpegMode::Live:
        return true;
    case JpegMode::Loop:
        return false;
    case JpegMode::Automatic:
        break;
    }
    // Automatic goes live for up to 8 cameras, unless a frame size is asked for, which applies to
    // loop frames.
    return settings_.cameras <= 8 && settings_.frameBytes == 0;
}

bool Simulator::adpcmReady()
{
    // Tried once: a failed load is remembered too, so later calls go straight to the check below.
    if (!adpcmTried_) {
        adpcmTried_ = true;
        if (auto encoded = fixtures_.g726())
            audio_.setAdpcm(*encoded);
    }
    return audio_.adpcm(0) != nullptr;
}

bool Simulator::start(std::string& error)
{
    if (!loop_.ok()) {
        error = "epoll: cannot create";
        return false;
    }
    // An existing directory is accepted. mkdir makes just the last path component, so the parents
    // must exist.
    if (!settings_.logDir.empty() && ::mkdir(settings_.logDir.c_str(), 0755) != 0 && errno != EEXIST) {
        error = settings_.logDir + ": " + std::strerror(errno);
        return false;
    }
    for (int i = 1; i <= settings_.cameras; ++i) {
        auto camera = std::make_unique<Camera>(*this, i);
        std::string path = settings_.logDir.empty() ? std::string()
                                                    : settings_.logDir + "/camera-" + std::to_string(i) + ".log";
        if (!camera->log.open(path, i, settings_.logStderr, error))
            return false;
        // With base port 8000, camera 3 listens on 8002.
        int port = settings_.basePort > 0 ? settings_.basePort + i - 1 : 0;
        if (!camera->listen(port, error))
            return false;
        cameras_.push_back(std::move(camera));
    }
    // Commands run once all the cameras exist, so they can reach any of them; the first failure
    // ends the start.
    for (const std::string& command : settings_.commands) {
        std::string result = execute(command);
        if (result.compare(0, 2, "ok") != 0) {
            error = "\"" + command + "\": " + result;
            return false;
        }
    }
    return true;
}

void Simulator::prepareMedia()
{
    static const Script scripts[] = {Script::Sjpeg, Script::Mpeg4};
    std::set<std::string> done;
    for (auto& camera : cameras_) {
        const CameraParams& p = camera->params;
        std::vector<StreamRequest> requests;
        for (Script s : scripts)
            requests.push_back(StreamRequest {s, 0, false, 0});
        if (p.multiprofile()) {
            adpcmReady();
            for (int n = 1; n <= p.profileCount(); ++n)
                requests.push_back(StreamRequest {Script::Profile, 0, false, n});
        }
        for (const StreamRequest& r : requests) {
            MediaChoice c;
            std::string error;
            // A stream this camera does not offer is skipped and is no failure here.
            if (!chooseMedia(p, settings_, r, c, error))
                continue;
            // The key joins format, size, rate and quality, so cameras with equal settings lead to
            // one request.
            std::string key = std::to_string(static_cast<int>(c.media)) + " " + std::to_string(c.width) + "x" +
                              std::to_string(c.height) + " " + std::to_string(c.fps) + " " +
                              std::to_string(c.qualityCode);
            if (!done.insert(key).second)
                continue;
            // The returned media is dropped here; StreamSession::configure() asks for it later
            // with the same arguments.
            switch (c.media) {
            case MediaChoice::Media::Mpeg4:
                fixtures_.mpeg4(c.width, c.height, c.fps, mpeg4QuantiserOf(c.qualityCode));
                break;
            case MediaChoice::Media::H264:
                fixtures_.h264(c.width, c.height, c.fps, h264RateFactorOf(c.qualityCode));
                break;
            case MediaChoice::Media::Jpeg:
                if (!liveJpeg())
                    jpegLoops_.get(c.width, c.height, jpegQualityOf(c.qualityCode), settings_.frameBytes, error);
                break;
            }
        }
    }
}

} // namespace tavcam
