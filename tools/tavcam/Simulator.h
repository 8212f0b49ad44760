// The simulator: the cameras, the event loop they share, the coded media
// they share, and the control language that changes them while they run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AudioParts.h"
#include "EventLoop.h"
#include "Fixtures.h"
#include "Jpeg.h"
#include "JpegLoops.h"
#include "Settings.h"

namespace tavcam {

class Camera;

class Simulator {
public:
    explicit Simulator(Settings settings);
    ~Simulator();

    // Opens the cameras' ports and runs the start-up commands; error says why not.
    bool start(std::string& error);
    void run() { loop_.run(); }
    void stop() { loop_.stop(); }

    // One line of the control language; returns "ok ..." or "error ...".
    std::string execute(const std::string& line);

    EventLoop& loop() { return loop_; }
    const Settings& settings() const { return settings_; }
    Fixtures& fixtures() { return fixtures_; }
    AudioParts& audio() { return audio_; }
    JpegEncoder& encoder() { return encoder_; }
    JpegLoops& jpegLoops() { return jpegLoops_; }
    bool liveJpeg() const;
    bool adpcmReady();

    std::vector<std::unique_ptr<Camera>>& cameras() { return cameras_; }
    uint64_t nextConnectionId() { return ++connectionIds_; }

    // Makes the media the cameras will stream in their current settings,
    // so that the first stream does not wait for an encoder.
    void prepareMedia();

private:
    bool selectCameras(const std::string& text, std::vector<Camera*>& out, std::string& error);

    Settings settings_;
    EventLoop loop_;
    Fixtures fixtures_;
    AudioParts audio_;
    JpegEncoder encoder_;
    JpegLoops jpegLoops_;
    bool adpcmTried_ = false;
    std::vector<std::unique_ptr<Camera>> cameras_;
    uint64_t connectionIds_ = 0;
};

} // namespace tavcam
