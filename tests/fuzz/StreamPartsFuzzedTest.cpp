// Streams for the stream parts fuzz target's entry, replayed through it.
#include <gtest/gtest.h>

#include "../../fuzz/StreamPartsEntry.h"
#include "fuzz/FuzzedInput.h"
#include "host/HostRecords.h"
#include "support/TestEnvironment.h"

namespace {

// A raw JPEG stream in reads of 107 bytes: an audio part whose length line
// ends in a bare LF, then a part without a "Content-Type:".
const char typelessPartAfterAudio[] =
    "\x00\x0f\x01j\xff\xd9\r\n\r\n--myboundary\r\nContent-Type: audio/wav\r\nContent-Length: 3\nX-Tag"
    ":\r\n\r\n--dary\r\n\r\n-a\x00\x00`\xd0\x00\x00\x15`\nContent-Length: 5\r\n\r\nt\xff\xff\xff\xff\xff"
    "\xff\xff\n-ary\r\nundary\r\n";

TEST(StreamPartsFuzzed, AStreamOfBrokenPartsDeliversNothingWhereverTheReadsEnd)
{
    StderrCapture quiet;
    std::vector<uint8_t> input = fuzzedInput(typelessPartAfterAudio);
    fuzzing::StreamPartsOutcome outcome = fuzzing::streamParts(input.data(), input.size());
    EXPECT_TRUE(outcome.sameAsWhole);
    // The audio part's payload is not followed by its line end.
    EXPECT_TRUE(outcome.frames.empty());
}

// Built H.264 stream in reads of 113 bytes: a part whose length covers the
// next part whole, up to that part's own closing line end and separator.
const char lengthCoveringTheNextPart[] =
    "\x83\x00\x70\x08\x0a\x02\x1e\x7a\x05\xc4\x06\x02\xff\xf4\xfd\xca\xca\xc7\xcf\xcd\x36\x39\x31\x32"
    "\x50\x33\x30\x3a\x89\xe7\x8a\x05\x0b\x0d\x02\x1e\x06\x05\x0c\x75\x26\x13\x00\x10\x62\x00\x1e\x06"
    "\x7e\x0d\x0f\x02\x1e\x06\x05\x0e\x10\x02\x1e\x06";

// Built MPEG-4 stream in reads of 1 and 13 bytes: an audio part whose length
// runs over a separator whose boundary changed, the reads ending on the line
// end that the length lands on.
const char lengthOntoAChangedBoundary[] =
    "\x81\x3f\x02\x00\x0c\x00\x14\x09\x2d\x01\x03\x06\x01\x02\x1e\x06\x05\x08\x0a\x02\x0e\xa7\xa7\xa7"
    "\x87\x06\x05\x06\x05\x09\x0b\xa7\xa7\x06\x05\x0b\x0d\x02\x1e\x10\x02\x1e\x06\x21\x0f\x11\x02\x1e"
    "\x06\x05";

TEST(StreamPartsFuzzed, ALengthRunningOverWhatFollowsThePartNeverGivesAFrame)
{
    StderrCapture quiet;
    for (const std::vector<uint8_t>& input :
         {fuzzedInput(lengthCoveringTheNextPart), fuzzedInput(lengthOntoAChangedBoundary)}) {
        fuzzing::StreamPartsOutcome outcome = fuzzing::streamParts(input.data(), input.size());
        EXPECT_TRUE(outcome.onlyGoodParts);
        EXPECT_GE(outcome.frames.size(), 5u);
    }
}

// Built streams: every form and framing, plain and chunked (in chunks of
// one size and of many), good parts around each kind of spoiled part, in
// one-byte reads and at once.
TEST(StreamPartsFuzzed, BuiltStreamsDeliverOnlyTheirGoodPartsWhateverTheReads)
{
    StderrCapture quiet;
    for (uint8_t variant = 0; variant < 8; ++variant) {
        for (uint8_t form = 0; form < 4; ++form) {
            const uint8_t mode = static_cast<uint8_t>(0x80 | form | (variant & 3) << 2 | (variant & 4) << 3);
            for (uint8_t spoil = 7; spoil <= 15; ++spoil) {
                for (uint8_t reads : {0, 1}) {
                    std::vector<uint8_t> input = {mode, 63, reads};
                    if (reads)
                        input.push_back(0); // one byte a read
                    if (mode & 0x20)
                        input.push_back(spoil & 1 ? 0x45 : 0x07); // chunks of one size, or of many
                    const uint8_t script[] = {0, 20, 6, 3, 1, 40, spoil, 2, 2, 30, 0, 9, 3, 1, 6, 4, 4, 50};
                    input.insert(input.end(), script, script + sizeof script);
                    fuzzing::StreamPartsOutcome outcome = fuzzing::streamParts(input.data(), input.size());
                    EXPECT_TRUE(outcome.onlyGoodParts) << int(mode) << " " << int(spoil) << " " << int(reads);
                    // The parts after the spoiled one arrive; a changed
                    // boundary ends the stream.
                    EXPECT_GE(outcome.frames.size(), spoil == 13 ? 2u : 4u)
                        << int(mode) << " " << int(spoil) << " " << int(reads);
                }
            }
        }
    }
}

// Known parts ending in every byte value, two dashes or a line end: each
// arrives, in every form and framing, plain and chunked, in reads of 7.
TEST(StreamPartsFuzzed, PartsEndingInAnyByteAllArrive)
{
    StderrCapture quiet;
    for (uint8_t variant = 0; variant < 8; ++variant) {
        for (uint8_t form = 0; form < 4; ++form) {
            const uint8_t mode = static_cast<uint8_t>(0x80 | form | (variant & 3) << 2 | (variant & 4) << 3);
            for (int first = 0; first < 256; first += 32) {
                std::vector<uint8_t> input = {mode, 255, 1, 6};
                if (mode & 0x20)
                    input.push_back(first & 32 ? 0x45 : 0x07); // chunks of one size, or of many
                for (int last = first; last < first + 32; ++last) {
                    input.push_back(static_cast<uint8_t>(last % 6)); // video parts and an audio part
                    input.push_back(static_cast<uint8_t>(last));
                }
                fuzzing::StreamPartsOutcome outcome = fuzzing::streamParts(input.data(), input.size());
                EXPECT_TRUE(outcome.onlyGoodParts) << int(mode) << " from " << first;
                EXPECT_EQ(outcome.frames.size(), outcome.goodParts) << int(mode) << " from " << first;
                EXPECT_EQ(outcome.goodParts, 32u);
            }
        }
    }
}

} // namespace
