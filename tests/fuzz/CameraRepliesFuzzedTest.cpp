// Camera replies that broke the report, replayed through the fuzz target's
// own entry: the device's description must read back as it was written.
#include <gtest/gtest.h>

#include <string>

#include "../../fuzz/CameraRepliesEntry.h"
#include "fuzz/FuzzedInput.h"
#include "support/TestEnvironment.h"

namespace {

struct LatinCase {
    const char* name;
    std::vector<uint8_t> input;
    const char* reported;
};

TEST(ReplyHandlerFuzzed, CameraTextInLatin1ReachesTheReportAsUtf8)
{
    // A byte such as 0xE9 ("é" in ISO-8859-1) opens a three-byte character
    // for the reader of the saved report, which then swallowed the closing
    // quote: the next Open could not read the file back.
    const LatinCase cases[] = {
        {"model name",
         fuzzedInput("\x00\x00HTTP/1.1 200 OK\r\n\r\nOEMModel=Caf\xe9\r\nSoftwareVersion=0x0105\r\n"
                     "NetMAC=00:0A:0B:0C:0D:0E\r\n"),
         "Name=\"Caf\xc3\xa9\" Serial=\"00-0A-0B-0C-0D-0E\""},
        {"profile resolution name", fuzzedInput("\x1e\x09OK profile1resolutionname=640x480;Gro\xdf\r\n"),
         "Name=\"Gro\xc3\x9f\""},
    };
    StderrCapture quiet;
    for (const LatinCase& c : cases) {
        SCOPED_TRACE(c.name);
        fuzzing::CameraRepliesOutcome outcome = fuzzing::cameraReplies(c.input.data(), c.input.size());
        EXPECT_EQ(outcome.repliesHandled, 1u);
        EXPECT_TRUE(outcome.descriptionReadsBack);
        EXPECT_NE(outcome.description.find(c.reported), std::string::npos) << outcome.description;
    }
}

} // namespace
