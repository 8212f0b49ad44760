// Coded media made by a real encoder: the ffmpeg program encodes a test
// source into MPEG-4, H.264 (libx264) or G.726. Each fixture is kept as a
// file in the fixture folder (made at build time for the usual settings) and
// made on demand, through a pipe, for any other setting; made ones are saved
// back when the folder is writable. Clips are shared by every camera that
// streams the same setting.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CodedClip.h"

namespace tavcam {

class Fixtures {
public:
    explicit Fixtures(std::string folder) : folder_(std::move(folder)) { }

    std::shared_ptr<const CodedClip> mpeg4(int width, int height, int fps, int quantiser);
    std::shared_ptr<const CodedClip> h264(int width, int height, int fps, int rateFactor);
    // Two seconds of a 440 Hz tone, G.726 at 32 kbit/s, first sample of each
    // byte in its high four bits.
    std::shared_ptr<const std::string> g726();

    // Writes the fixtures of the default camera settings into the folder.
    bool makeDefaults();

    const std::string& folder() const { return folder_; }
    const std::string& lastError() const { return error_; }

private:
    bool fetch(const std::string& name, const std::vector<std::string>& encoderArgs, std::string& bytes);
    std::shared_ptr<const CodedClip> clip(bool h264, int width, int height, int fps, int quality);

    std::string folder_;
    std::string error_;
    std::map<std::string, std::shared_ptr<const CodedClip>> clips_;
    std::shared_ptr<const std::string> g726_;
};

// Runs a program with the arguments and collects its standard output;
// false when it cannot start, fails, or takes longer than timeoutSeconds.
bool runForOutput(const std::vector<std::string>& argv, std::string& output, int timeoutSeconds, std::string& error);

} // namespace tavcam
