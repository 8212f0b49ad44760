// Audio blocks of 200 ms at 8000 samples a second, a 440 Hz tone:
//   "audio/wav" of the single-profile streams: 16-bit little-endian linear
//   samples (3200 bytes a block, no file header);
//   "audio/x-mulaw": G.711 mu-law (1600 bytes);
//   "audio/x-adpcm": G.726 at 32 kbit/s from the encoder fixture (800 bytes),
//   first sample of each byte in the high four bits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavcam {

constexpr int kAudioBlockMillis = 200;

class AudioParts {
public:
    AudioParts();

    std::shared_ptr<const std::string> linear(uint64_t block) const;
    std::shared_ptr<const std::string> mulaw(uint64_t block) const;
    // Null until setAdpcm has been given the encoded tone.
    std::shared_ptr<const std::string> adpcm(uint64_t block) const;
    void setAdpcm(const std::string& encoded);

private:
    std::vector<std::shared_ptr<const std::string>> linear_, mulaw_, adpcm_;
};

uint8_t linearToMulaw(int16_t sample);

} // namespace tavcam
