// The simulator's fault switches on control requests: each rule makes the
// camera misbehave in exactly one way, and "clear" or a count ends it.
#include <cerrno>
#include <gtest/gtest.h>

#include "support/TavcamProcess.h"
#include "support/TavcamSocket.h"

namespace {

constexpr int kWaitMs = 10000;

// Describes what the client sees rather than the rule that caused it, so several rules can share
// one outcome.
enum class Outcome {
    Refused,      // connect() fails
    Reset,        // the connection is reset before any byte
    Silent,       // the request is read, nothing is ever answered
    ClosedEmpty,  // closed without a byte
    AnsweredOpen, // the answer comes, the connection stays open
    Status500,    // the answer's status line says 500
    Whole,        // the ordinary answer, byte for byte
};

// The rule is the text that follows "fault 1 " in the control command.
struct FaultCase {
    const char* rule;
    Outcome outcome;
};

class TavcamControlFaults : public ::testing::TestWithParam<FaultCase> { };

TEST_P(TavcamControlFaults, MisbehaveOnceThenClearRestoresTheCamera)
{
    const FaultCase& c = GetParam();
    TavcamProcess tavcam;
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    const std::string target = "/vb.htm?getbrightness";
    // Taken before the rule is set, from the same simulator, so the later comparisons are against
    // this camera's own bytes.
    const std::string normal = tavcamGet(tavcam.port(1), target);
    ASSERT_EQ(tavcamStatus(normal), 200);
    ASSERT_TRUE(tavcam.ok(std::string("fault 1 ") + c.rule)) << c.rule;

    TavcamSocket socket(tavcam.port(1));
    if (c.outcome == Outcome::Refused) {
        EXPECT_FALSE(socket.connected());
        EXPECT_EQ(socket.connectError(), ECONNREFUSED);
    } else {
        ASSERT_TRUE(socket.connected());
        socket.send(tavcamRequest(target));
        std::string got;
        switch (c.outcome) {
        case Outcome::Reset: {
            TavcamSocket::Read r = socket.readUntilClosed(got, kWaitMs);
            // Either ending is accepted, but in both cases not one byte may have arrived.
            EXPECT_TRUE(r == TavcamSocket::Read::Reset || r == TavcamSocket::Read::Closed);
            EXPECT_EQ(got, "");
            break;
        }
        case Outcome::Silent:
            // The log entry shows that the request has reached the fault. Dropping the connection
            // earlier could close it before the camera had anything to be silent about.
            ASSERT_TRUE(tavcam.waitForLog(1, "fault", 1, kWaitMs));
            // Anything the camera meant to send was sent before it handles the next command.
            ASSERT_TRUE(tavcam.ok("drop 1"));
            // The drop command ends the connection, so silence is proved by a close with nothing
            // read and not by waiting for a timeout.
            EXPECT_EQ(socket.readUntilClosed(got, kWaitMs), TavcamSocket::Read::Closed);
            EXPECT_EQ(got, "");
            break;
        case Outcome::ClosedEmpty:
            EXPECT_EQ(socket.readUntilClosed(got, kWaitMs), TavcamSocket::Read::Closed);
            EXPECT_EQ(got, "");
            break;
        case Outcome::AnsweredOpen:
            // Reads by length, because the connection stays open and reading to the close would
            // not finish.
            ASSERT_EQ(socket.readAtLeast(got, normal.size(), kWaitMs), TavcamSocket::Read::Data);
            EXPECT_EQ(got, normal);
            EXPECT_TRUE(socket.quiet());
            ASSERT_TRUE(tavcam.ok("drop 1"));
            EXPECT_EQ(socket.readUntilClosed(got, kWaitMs), TavcamSocket::Read::Closed);
            // The buffer still holds the first read, so equality here means that nothing more was
            // sent before the close.
            EXPECT_EQ(got, normal);
            break;
        case Outcome::Status500:
            EXPECT_EQ(socket.readUntilClosed(got, kWaitMs), TavcamSocket::Read::Closed);
            EXPECT_EQ(tavcamStatus(got), 500);
            break;
        case Outcome::Whole:
            EXPECT_EQ(socket.readUntilClosed(got, kWaitMs), TavcamSocket::Read::Closed);
            EXPECT_EQ(got, normal);
            break;
        // Handled before the switch and never reached here; listed so that the switch names every
        // outcome.
        case Outcome::Refused:
            break;
        }
    }
    ASSERT_TRUE(tavcam.ok("clear 1"));
    // The whole reply is compared, so clearing must bring back the ordinary answer to the last
    // byte.
    EXPECT_EQ(tavcamGet(tavcam.port(1), target), normal);
    EXPECT_TRUE(tavcam.stop());
}

// Two rules leave the answer whole: dribble must still deliver every byte, and a rule with
// scope=stream must not touch a control request.
const FaultCase faultCases[] = {
    {"refuse", Outcome::Refused},    {"reset", Outcome::Reset},
    {"silent", Outcome::Silent},     {"empty", Outcome::ClosedEmpty},
    {"hold", Outcome::AnsweredOpen}, {"status 500", Outcome::Status500},
    {"dribble 50", Outcome::Whole},  {"status 500 scope=stream", Outcome::Whole},
};

INSTANTIATE_TEST_SUITE_P(TavcamRules, TavcamControlFaults, ::testing::ValuesIn(faultCases));

TEST(TavcamFaultCount, UsedUpAfterItsConnections)
{
    // With count=2 the first two requests get 401 and the third gets the ordinary 200. A used-up
    // rule also disappears from the list, hence "ok none".
    TavcamProcess tavcam({"--fault", "1 status 401 count=2"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    EXPECT_EQ(tavcamStatus(tavcamGet(tavcam.port(1), "/ini.htm")), 401);
    EXPECT_EQ(tavcamStatus(tavcamGet(tavcam.port(1), "/ini.htm")), 401);
    EXPECT_EQ(tavcamStatus(tavcamGet(tavcam.port(1), "/ini.htm")), 200);
    EXPECT_EQ(tavcam.command("faults 1"), "ok none");
    EXPECT_EQ(tavcam.command("fault 1 stall").compare(0, 5, "error"), 0);
    EXPECT_EQ(tavcam.command("fault 1 length 3 wrap"), "ok");
    // The rule is listed in its full form: wrap has become 4294967295, the largest 32-bit unsigned
    // number, and the stream scope is shown although the command did not give it.
    EXPECT_EQ(tavcam.command("faults 1"), "ok length 3 4294967295 scope=stream");
    EXPECT_TRUE(tavcam.stop());
}

} // namespace
