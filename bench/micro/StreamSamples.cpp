#include "StreamSamples.h"

#include <cstdint>

namespace benchstream {
namespace {

constexpr size_t keyInterval = 30;

// Entropy-coded bytes: no CR, LF or ASCII letters, so that nothing in a
// payload resembles a header line.
std::string codedBytes(size_t length, uint32_t seed)
{
    std::string out(length, '\0');
    // The + 1 makes seed 0 start from 1: an xorshift state of 0 would stay 0 and give a constant
    // payload.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        unsigned char c = static_cast<unsigned char>(x);
        // Setting the top bit moves these bytes out of ASCII: CR 0x0D becomes 0x8D, 'A' 0x41
        // becomes 0xC1.
        if (c == '\r' || c == '\n' || (c >= 'A' && c <= 'z'))
            c = static_cast<unsigned char>(c | 0x80);
        out[i] = static_cast<char>(c);
    }
    return out;
}

} // namespace

Sample makeSample(const formfixture::FormFixture& form, size_t payloadBytes, size_t frames)
{
    Sample s;
    s.frames = frames;
    s.header = formfixture::head(form);
    for (size_t i = 0; i < frames; ++i) {
        const bool key = !form.coded || i % keyInterval == 0;
        const size_t length = key ? payloadBytes : payloadBytes / 5;
        s.parts += formfixture::picturePart(form, key, codedBytes(length, static_cast<uint32_t>(i)),
                                            100 + i % keyInterval, form.timeLine);
    }
    return s;
}

} // namespace benchstream
