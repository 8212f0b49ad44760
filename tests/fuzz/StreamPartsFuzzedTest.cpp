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

// Built streams: every form, good parts around each kind of spoiled part, in
// one-byte reads and at once.
TEST(StreamPartsFuzzed, BuiltStreamsDeliverOnlyTheirGoodPartsWhateverTheReads)
{
    StderrCapture quiet;
    for (uint8_t form = 0; form < 4; ++form) {
        for (uint8_t spoil = 7; spoil <= 15; ++spoil) {
            for (uint8_t reads : {0, 1}) {
                std::vector<uint8_t> input = {static_cast<uint8_t>(0x80 | form), 63, reads};
                if (reads)
                    input.push_back(0); // one byte a read
                const uint8_t script[] = {0, 20, 6, 3, 1, 40, spoil, 2, 2, 30, 0, 9, 3, 1, 6, 4, 4, 50};
                input.insert(input.end(), script, script + sizeof script);
                fuzzing::StreamPartsOutcome outcome = fuzzing::streamParts(input.data(), input.size());
                EXPECT_TRUE(outcome.onlyGoodParts) << int(form) << " " << int(spoil) << " " << int(reads);
                // The parts after the spoiled one arrive; a changed boundary
                // ends the stream.
                EXPECT_GE(outcome.frames.size(), spoil == 13 ? 2u : 4u)
                    << int(form) << " " << int(spoil) << " " << int(reads);
            }
        }
    }
}

} // namespace
