/*
 * Builds loops of encoded frames on first request and hands out the same loop for equal settings
 * afterwards. A request with a byte target first searches for grain and quality using frame 0,
 * then encodes the whole loop with the pair found. A loop enters the map only once all its frames
 * are encoded, so a failed request is tried afresh next time.
 */
#include "JpegLoops.h"

#include <cstdlib>

namespace tavcam {

bool JpegLoops::encodeFrame(int width, int height, int quality, int detail, int frame, std::string& out,
                            std::string& error)
{
    YuvPicture picture;
    picture.resize(width, height);
    std::vector<std::string> lines = {
        "TAVCAM LOOP FRAME " + std::to_string(frame + 1) + "/" + std::to_string(frames_),
        std::to_string(width) + "X" + std::to_string(height) + " Q" + std::to_string(quality),
    };
    drawPattern(picture, static_cast<uint64_t>(frame), detail, lines);
    return encoder_.encode(picture, quality, out, &error);
}

std::shared_ptr<const JpegLoop> JpegLoops::get(int width, int height, int quality, size_t targetBytes,
                                               std::string& error)
{
    // With a byte target the quality is left out of the key, since the search below replaces it.
    std::string key = std::to_string(width) + "x" + std::to_string(height) + "/" +
                      (targetBytes ? "b" + std::to_string(targetBytes) : "q" + std::to_string(quality));
    auto it = loops_.find(key);
    if (it != loops_.end())
        return it->second;

    int detail = 0;
    if (targetBytes) {
        // Lowest grain first; within it the quality whose size comes closest.
        int bestQuality = 75, bestDetail = 0;
        size_t bestMiss = static_cast<size_t>(-1);
        // For each grain level, bisects the quality from 20 to 97, relying on size growing with
        // quality. The first try is 58; if that is too small, the next is 78. The best miss
        // carries over between levels, so if no level comes within a tenth, the closest result of
        // all is still used.
        for (int d = 0; d <= 6; ++d) {
            int low = 20, high = 97;
            while (low <= high) {
                int q = (low + high) / 2;
                std::string bytes;
                if (!encodeFrame(width, height, q, d, 0, bytes, error))
                    return nullptr;
                size_t miss = bytes.size() > targetBytes ? bytes.size() - targetBytes : targetBytes - bytes.size();
                if (miss < bestMiss) {
                    bestMiss = miss;
                    bestQuality = q;
                    bestDetail = d;
                }
                if (bytes.size() < targetBytes)
                    low = q + 1;
                else
                    high = q - 1;
            }
            // For a target of 40000 bytes, a miss of up to 4000 ends the search, which keeps the
            // grain low and saves further encodes.
            if (bestMiss <= targetBytes / 10)
                break;
        }
        quality = bestQuality;
        detail = bestDetail;
    }
    auto loop = std::make_shared<JpegLoop>();
    // The search measured frame 0 only; the other frames share its settings and may differ in
    // size.
    for (int i = 0; i < frames_; ++i) {
        std::string bytes;
        if (!encodeFrame(width, height, quality, detail, i, bytes, error))
            return nullptr;
        loop->push_back(makeEncodedPicture(std::move(bytes)));
    }
    loops_[key] = loop;
    return loop;
}

} // namespace tavcam
