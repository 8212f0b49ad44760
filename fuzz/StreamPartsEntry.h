// A camera stream fed to an input in reads of arbitrary size. The first byte
// picks the parser (bits 0-1: JPEG, MPEG-4, profile JPEG, profile H.264) and
// the stream's frame clock (bit 2: 25 frames per second; bits 3-5: MPEG-4
// rate index); the second the receive buffer size (256 bytes per step, from
// 256); the third the count of read sizes that follow (0 to 15), each read
// one to 256 bytes, used in turn until the stream is used up (without any,
// the stream comes in one read). A stream read in pieces is also fed whole:
// while it fits the buffer, the host must see the same frames either way.
#ifndef TAVPI_FUZZ_STREAMPARTSENTRY_H
#define TAVPI_FUZZ_STREAMPARTSENTRY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzBytes.h"
#include "FuzzHost.h"
#include "media/TavInput.h"

namespace fuzzing {

struct StreamSetup {
    int codec;
    unsigned profileId;
};

// In the order of the first byte's two low bits.
inline const StreamSetup streamSetups[4] = {{0, 0}, {4, 0}, {0, 1}, {5, 1}};

struct StreamPartsOutcome {
    std::vector<FrameDigest> frames;
    std::vector<FrameDigest> wholeFrames;
    // False when the stream fitted the buffer and the reads changed what the
    // host received.
    bool sameAsWhole = true;
};

namespace detail {

inline void shapeInput(TavInput& input, uint8_t mode, uint32_t bufferSize)
{
    const StreamSetup& setup = streamSetups[mode & 0x03];
    input.codec = setup.codec;
    input.profileId = setup.profileId;
    StreamSettings jpeg;
    jpeg.standard = (mode & 0x04) ? 1 : 0;
    input.storeSettings(jpeg);
    StreamSettings mpeg4;
    mpeg4.mpeg4 = 1;
    mpeg4.standard = jpeg.standard;
    mpeg4.rate = (mode >> 3) & 0x07;
    input.storeSettings(mpeg4);
    // A small buffer, so that parts that do not fit are within reach of
    // small inputs.
    delete[] input.buffer;
    input.buffer = new char[bufferSize]();
    input.bufferSize = bufferSize;
    input.received = 0;
}

// Feeds the stream in reads of the given sizes (all of it at once when there
// are none) until it is used up or the input takes no more.
inline std::vector<FrameDigest> feed(uint8_t mode, uint32_t bufferSize, const std::vector<uint32_t>& reads,
                                     const char* stream, size_t length)
{
    FuzzHost host;
    TavInput input("127.0.0.1", 3, 0);
    shapeInput(input, mode, bufferSize);
    size_t at = 0;
    for (size_t turn = 0; at < length; ++turn) {
        size_t want = reads.empty() ? length - at : reads[turn % reads.size()];
        if (want > length - at)
            want = length - at;
        uint32_t taken = input.takeBytes(stream + at, static_cast<uint32_t>(want));
        if (taken == 0)
            break;
        at += taken;
    }
    return host.frames;
}

} // namespace detail

inline StreamPartsOutcome streamParts(const uint8_t* data, size_t size)
{
    FuzzBytes bytes(data, size);
    const uint8_t mode = bytes.take();
    const uint32_t bufferSize = 256u * (1u + bytes.take());
    std::vector<uint32_t> reads(bytes.take() % 16);
    for (uint32_t& read : reads)
        read = 1u + bytes.take();

    StreamPartsOutcome outcome;
    outcome.frames = detail::feed(mode, bufferSize, reads, bytes.rest(), bytes.remaining());
    // Past the buffer size the two ways differ by design: whole, the input
    // stops at a full buffer; in reads, parsing makes room.
    if (!reads.empty() && bytes.remaining() < bufferSize - 1) {
        outcome.wholeFrames = detail::feed(mode, bufferSize, {}, bytes.rest(), bytes.remaining());
        outcome.sameAsWhole = outcome.frames == outcome.wholeFrames;
    }
    return outcome;
}

} // namespace fuzzing

#endif
