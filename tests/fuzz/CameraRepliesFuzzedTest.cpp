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

// Replies as long as the control connection takes: the lists they carry are
// cut to their bounds and the description stays well-formed.
TEST(ReplyHandlerFuzzed, RepliesUpToTheWholeBufferKeepTheDescriptionWellFormed)
{
    std::string resolutions = std::string("\x1e\x09", 2) + "OK profile1resolutionname=";
    for (int i = 0; i < 30000; ++i)
        resolutions += "x;";
    std::string rates = std::string("\x1f\x09", 2) + "OK profile1ratename=";
    while (rates.size() < 65000)
        rates += "7\xef\xbf\xbf;";
    std::string errors = std::string("\x05\x00", 2) + "HTTP/1.1 200 OK\r\n\r\n";
    while (errors.size() < 65000)
        errors += "NG brightness\x01\r\n";
    StderrCapture quiet;
    for (const std::string& input : {resolutions, rates, errors}) {
        SCOPED_TRACE(input.substr(2, 40));
        fuzzing::CameraRepliesOutcome outcome = fuzzing::cameraReplies(reinterpret_cast<const uint8_t*>(input.data()),
                                                                       input.size());
        EXPECT_EQ(outcome.repliesHandled, 1u);
        EXPECT_TRUE(outcome.descriptionReadsBack);
        EXPECT_EQ(outcome.malformed, "");
        EXPECT_LT(outcome.description.size(), 16384u);
    }
}

} // namespace
