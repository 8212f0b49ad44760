/*
 * Prepares one second of a sine tone once, cut into blocks that are shared read-only by every
 * caller. The constructor fills the linear and mu-law lists from the same samples, while the ADPCM
 * list stays empty until setAdpcm supplies encoded bytes. Block numbers may grow without limit,
 * because each getter wraps them round its list.
 */
#include "AudioParts.h"

#include <cmath>

namespace tavcam {
namespace {

constexpr int kRate = 8000;
// 8000 * 200 / 1000 gives 1600 samples, so the loop holds exactly five blocks. A block length that
// does not divide kLoopSamples would make the constructor read past the tone.
constexpr int kBlockSamples = kRate * kAudioBlockMillis / 1000;
// 440 whole cycles a second, so one second of samples loops cleanly.
constexpr int kLoopSamples = kRate;

} // namespace

uint8_t linearToMulaw(int16_t sample)
{
    const int bias = 0x84, clip = 32635;
    // Widened to int first, because -32768 has no positive counterpart in 16 bits.
    int s = sample;
    int sign = s < 0 ? 0x80 : 0;
    if (s < 0)
        s = -s;
    // 32635 plus the bias of 132 is 32767, so the top set bit is never above bit 14, where the
    // search starts.
    if (s > clip)
        s = clip;
    s += bias;
    int exponent = 7;
    // The bias ensures that bit 7 or a higher one is set. For 1000, s is 1132, its top bit is bit
    // 10, exponent becomes 3 and mantissa 1, and the inverted byte is 0xCE.
    for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    int mantissa = (s >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

AudioParts::AudioParts()
{
    std::vector<int16_t> tone(kLoopSamples);
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < kLoopSamples; ++i)
        tone[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * pi * 440.0 * i / kRate)));
    for (int start = 0; start < kLoopSamples; start += kBlockSamples) {
        std::string pcm, law;
        pcm.reserve(2 * kBlockSamples);
        law.reserve(kBlockSamples);
        for (int i = 0; i < kBlockSamples; ++i) {
            int16_t s = tone[start + i];
            pcm += static_cast<char>(s & 0xFF);
            pcm += static_cast<char>((s >> 8) & 0xFF);
            law += static_cast<char>(linearToMulaw(s));
        }
        linear_.push_back(std::make_shared<const std::string>(std::move(pcm)));
        mulaw_.push_back(std::make_shared<const std::string>(std::move(law)));
    }
}

std::shared_ptr<const std::string> AudioParts::linear(uint64_t block) const { return linear_[block % linear_.size()]; }

std::shared_ptr<const std::string> AudioParts::mulaw(uint64_t block) const { return mulaw_[block % mulaw_.size()]; }

std::shared_ptr<const std::string> AudioParts::adpcm(uint64_t block) const
{
    if (adpcm_.empty())
        return nullptr;
    return adpcm_[block % adpcm_.size()];
}

void AudioParts::setAdpcm(const std::string& encoded)
{
    // 1600 samples make 800 bytes. A shorter remainder at the end is dropped, and input under 800
    // bytes leaves the list empty, so adpcm returns null.
    const size_t blockBytes = kBlockSamples / 2; // four bits a sample
    adpcm_.clear();
    for (size_t at = 0; at + blockBytes <= encoded.size(); at += blockBytes)
        adpcm_.push_back(std::make_shared<const std::string>(encoded.substr(at, blockBytes)));
}

} // namespace tavcam
