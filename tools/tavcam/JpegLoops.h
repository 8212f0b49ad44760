// Loops of JPEG frames encoded once and shared by every camera that streams
// the same size and quality: the way one process serves hundreds of 30 fps
// streams without encoding per frame. Given a frame size to aim at, the
// quality and the picture's grain are chosen so that the first frame comes
// within about a tenth of it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Jpeg.h"

namespace tavcam {

using JpegLoop = std::vector<EncodedPicture>;

class JpegLoops {
public:
    JpegLoops(JpegEncoder& encoder, int frames) : encoder_(encoder), frames_(frames < 1 ? 1 : frames) { }

    // quality 1..100 is used when targetBytes is 0.
    std::shared_ptr<const JpegLoop> get(int width, int height, int quality, size_t targetBytes, std::string& error);

private:
    bool encodeFrame(int width, int height, int quality, int detail, int frame, std::string& out, std::string& error);

    JpegEncoder& encoder_;
    int frames_;
    std::map<std::string, std::shared_ptr<const JpegLoop>> loops_;
};

} // namespace tavcam
