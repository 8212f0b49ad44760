// The simulator's stream faults: each one breaks the stream in its own way
// after a number of whole parts, on the next stream connection only when
// given a count.
#include <gtest/gtest.h>

#include <chrono>

#include "support/TavcamMultipart.h"
#include "support/TavcamPicture.h"
#include "support/TavcamProcess.h"
#include "support/TavcamSocket.h"

namespace {

constexpr int kWaitMs = 15000;
const char kTarget[] = "/ipcam/sjpeg.cgi?setfps=30";

enum class Ending {
    Closed,     // the camera closes the connection
    Stalled,    // the camera stops sending; the test drops it
    KeepsGoing, // the camera goes on; the test reads a few parts more
};

struct StreamFaultCase {
    const char* rule;
    Ending ending;
    size_t wholeParts; // whole parts before the fault
    // What follows the whole parts: "" nothing, "half-part", "half-header",
    // "garbage", "length=<text>", "big", "whole".
    const char* then;
};

// Reads until the bytes hold the text, within kWaitMs in all.
bool readUntil(TavcamSocket& socket, std::string& bytes, const std::string& text)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (bytes.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || socket.readSome(bytes, static_cast<int>(left.count())) != TavcamSocket::Read::Data)
            return false;
    }
    return true;
}

class TavcamStreamFaults : public ::testing::TestWithParam<StreamFaultCase> { };

TEST_P(TavcamStreamFaults, BreakTheStreamAfterWholeParts)
{
    const StreamFaultCase& c = GetParam();
    TavcamProcess tavcam({"--fault", std::string("1 ") + c.rule + " count=1"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();

    std::string bytes;
    {
        TavcamSocket socket(tavcam.port(1));
        ASSERT_TRUE(socket.send(tavcamRequest(kTarget)));
        switch (c.ending) {
        case Ending::Closed:
            ASSERT_EQ(socket.readUntilClosed(bytes, kWaitMs), TavcamSocket::Read::Closed);
            break;
        case Ending::Stalled:
            ASSERT_TRUE(tavcam.waitForLog(1, "fault", 1, kWaitMs));
            ASSERT_TRUE(tavcam.ok("drop 1"));
            ASSERT_EQ(socket.readUntilClosed(bytes, kWaitMs), TavcamSocket::Read::Closed);
            break;
        case Ending::KeepsGoing:
            ASSERT_TRUE(tavcam.waitForLog(1, "fault", 1, kWaitMs));
            // The part the fault shaped is over once the part behind it begins.
            ASSERT_TRUE(readUntil(socket, bytes, "X-Tag: " + std::to_string(c.wholeParts + 2) + "\r\n"));
            break;
        }
    }
    TavcamCut stream = cutSingleProfileStream(bytes);
    ASSERT_GE(stream.parts.size(), c.wholeParts) << stream.error;
    for (size_t i = 0; i < c.wholeParts; ++i) {
        EXPECT_TRUE(readTavcamStamp(stream.parts[i].payload).intact);
        EXPECT_EQ(stream.parts[i].header("X-Tag"), std::to_string(i + 1));
    }
    // Where the whole parts end.
    TavcamCut before = cutSingleProfileStream(bytes);
    size_t end = before.consumed;
    std::string rest = bytes.substr(end);
    std::string then = c.then;
    if (then.empty()) {
        EXPECT_EQ(stream.parts.size(), c.wholeParts);
        EXPECT_EQ(rest, "");
    } else if (then == "half-header") {
        EXPECT_EQ(stream.parts.size(), c.wholeParts);
        EXPECT_EQ(rest.compare(0, 14, "Content-Type: "), 0);
        EXPECT_EQ(rest.find("\r\n\r\n"), std::string::npos);
    } else if (then == "half-part") {
        EXPECT_EQ(stream.parts.size(), c.wholeParts);
        size_t payload = rest.find("\r\n\r\n");
        ASSERT_NE(payload, std::string::npos);
        EXPECT_GT(rest.size(), payload + 4 + 100);
    } else if (then == "garbage") {
        EXPECT_EQ(stream.parts.size(), c.wholeParts);
        size_t next = rest.find("Content-Type: image/jpeg\r\n");
        EXPECT_EQ(next, 100u);
    } else if (then.compare(0, 7, "length=") == 0) {
        EXPECT_EQ(stream.parts.size(), c.wholeParts);
        EXPECT_EQ(rest.find("Content-Length: " + then.substr(7) + "\r\n"), 26u);
    } else if (then == "big") {
        ASSERT_GT(stream.parts.size(), c.wholeParts);
        const std::string& big = stream.parts[c.wholeParts].payload;
        EXPECT_GT(big.size(), 1048576u);
        int width = 0, height = 0;
        std::string error;
        EXPECT_TRUE(decodesAsJpeg(big, width, height, error)) << error;
    } else if (then == "whole") {
        ASSERT_GT(stream.parts.size(), c.wholeParts);
        EXPECT_TRUE(readTavcamStamp(stream.parts[c.wholeParts].payload).intact);
    }

    // The count used, the next stream is a good one.
    TavcamSocket again(tavcam.port(1));
    ASSERT_TRUE(again.send(tavcamRequest(kTarget)));
    std::string good;
    ASSERT_TRUE(readUntil(again, good, "X-Tag: 3\r\n"));
    EXPECT_TRUE(readTavcamStamp(cutSingleProfileStream(good).parts[1].payload).intact);
    EXPECT_TRUE(tavcam.stop());
}

const StreamFaultCase streamFaultCases[] = {
    {"end 3", Ending::Closed, 3, ""},
    {"drop 2", Ending::Closed, 2, "half-part"},
    {"stall 2", Ending::Stalled, 2, ""},
    {"stall-header 1", Ending::Stalled, 1, "half-header"},
    {"garbage 1 100", Ending::KeepsGoing, 1, "garbage"},
    {"length 1 huge", Ending::KeepsGoing, 1, "length=2147483647"},
    {"length 1 negative", Ending::KeepsGoing, 1, "length=-1"},
    {"length 1 overflow", Ending::KeepsGoing, 1, "length=99999999999999999999"},
    {"big 1", Ending::KeepsGoing, 1, "big"},
    {"dribble 20 400", Ending::KeepsGoing, 0, "whole"},
};

INSTANTIATE_TEST_SUITE_P(TavcamRules, TavcamStreamFaults, ::testing::ValuesIn(streamFaultCases));

} // namespace
