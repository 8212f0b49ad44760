// Settings of the whole simulator, taken from the command line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavcam {

enum class JpegMode {
    Automatic, // live for a few cameras, loop for many
    Live,      // every frame drawn and encoded when it is sent
    Loop,      // a loop of frames encoded once at start, shared by the cameras
};

struct Settings {
    int cameras = 1;
    int basePort = 0;    // 0: every camera on a port the system chooses
    int controlPort = 0; // 0: chosen by the system
    std::string listenAddress = "127.0.0.1";
    bool controlServer = true;
    bool readStdin = true;
    double seconds = 0; // 0: run until stopped
    std::string logDir;
    bool logStderr = false;
    bool logParts = false;
    std::string fixtures;
    JpegMode jpegMode = JpegMode::Automatic;
    int pictureWidth = 0, pictureHeight = 0; // forced size of every JPEG stream
    int fps = 0;                             // forced rate of every stream
    size_t frameBytes = 0;                   // aimed size of loop JPEG frames
    int loopFrames = 30;
    bool stampH264 = false;            // an SEI part with the send stamp before every H.264 picture
    bool spreadPhases = false;         // streams start their pictures at phases of their own
    std::vector<std::string> commands; // control commands run before "ready"
};

} // namespace tavcam
