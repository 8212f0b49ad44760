// A loop of coded video cut into the units a camera sends as parts: MPEG-4
// frames (one part per frame; key frames open with the camera's
// configuration header) or H.264 NAL units (one part per NAL unit, each
// starting with a four-byte start code).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavcam {

struct CodedFrame {
    std::vector<std::shared_ptr<const std::string>> units; // parts of this frame, in order
    bool key = false;
};

struct CodedClip {
    int width = 0, height = 0, fps = 0;
    std::vector<CodedFrame> frames;
    // Where a new connection starts: a frame that is not a key frame, just
    // before one, so that a receiver must wait for the key frame but not long.
    size_t firstFrame = 0;
};

// Raw MPEG-4 part 2 elementary stream. Key frames are sent as
// 00 00 01 01 (video object 1), the video object layer header, any group
// header, then the picture; other frames as the picture alone.
bool cutMpeg4(const std::string& stream, CodedClip& clip, std::string& error);

// Annex B H.264 stream; a frame ends with each coded slice (one slice per
// picture, as the fixtures are made).
bool cutH264(const std::string& stream, CodedClip& clip, std::string& error);

} // namespace tavcam
