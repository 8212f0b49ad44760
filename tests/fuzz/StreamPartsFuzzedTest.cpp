// Streams the fuzzer found, replayed through the fuzz target's own entry.
#include <gtest/gtest.h>

#include "../../fuzz/StreamPartsEntry.h"
#include "fuzz/FuzzedInput.h"
#include "host/HostRecords.h"
#include "support/TestEnvironment.h"

namespace {

// A JPEG stream in reads of 107 bytes: an audio part, then a part without a
// "Content-Type:" that the first read ends inside of.
const char typelessPartAfterAudio[] =
    "\x00\x0f\x01j\xff\xd9\r\n\r\n--myboundary\r\nContent-Type: audio/wav\r\nContent-Length: 3\nX-Tag"
    ":\r\n\r\n--dary\r\n\r\n-a\x00\x00`\xd0\x00\x00\x15`\nContent-Length: 5\r\n\r\nt\xff\xff\xff\xff\xff"
    "\xff\xff\n-ary\r\nundary\r\n";

TEST(StreamPartsFuzzed, APartWithoutATypeIsVideoWhereverTheReadsEnd)
{
    StderrCapture quiet;
    std::vector<uint8_t> input = fuzzedInput(typelessPartAfterAudio);
    fuzzing::StreamPartsOutcome outcome = fuzzing::streamParts(input.data(), input.size());
    EXPECT_TRUE(outcome.sameAsWhole);
    ASSERT_EQ(outcome.frames.size(), 2u);
    EXPECT_EQ(outcome.frames[0].kind, static_cast<uint32_t>(TAV_RECORD_AUDIO_FRAME));
    EXPECT_EQ(outcome.frames[1].kind, static_cast<uint32_t>(TAV_RECORD_VIDEO_FRAME));
    EXPECT_EQ(outcome.frames[1].length, 5u);
}

} // namespace
