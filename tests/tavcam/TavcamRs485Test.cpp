// The bytes a camera is asked to send out of its RS485 port, read back as
// the Pelco D messages a head would act on.
#include <gtest/gtest.h>

#include "support/TavcamProcess.h"
#include "support/TavcamSocket.h"

namespace {

// Each case sends one hex string to a freshly started simulator over HTTP, then reads back how
// camera 1 split and decoded the bytes. The HTTP answer and the RS485 record are checked
// separately, since bytes can be accepted and still form a bad message. The record is read only
// after waits on the simulator's log. A second test covers input that must leave no record.
constexpr int kWaitMs = 10000;

struct Expected {
    const char* hex;
    bool complete;
    bool checksumValid;
    const char* meaning;
};

struct Rs485Case {
    const char* value; // the rs485output value sent
    std::vector<Expected> messages;
};

class TavcamRs485Output : public ::testing::TestWithParam<Rs485Case> { };

TEST_P(TavcamRs485Output, DecodesWhatTheHeadWouldDo)
{
    const Rs485Case& c = GetParam();
    TavcamProcess tavcam;
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    std::string reply = tavcamGet(tavcam.port(1), std::string("/vb.htm?rs485output=") + c.value);
    EXPECT_EQ(tavcamBody(reply), "OK rs485output\r\n");
    ASSERT_TRUE(tavcam.waitForRs485(1, c.messages.size(), kWaitMs));
    ASSERT_TRUE(tavcam.waitForLog(1, "reply", 1, kWaitMs));
    std::vector<TavcamRs485> got = tavcam.rs485(1);
    // Guards the indexing below and also catches a surplus message, which the wait above would let
    // through.
    ASSERT_EQ(got.size(), c.messages.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].hex, c.messages[i].hex);
        EXPECT_EQ(got[i].complete, c.messages[i].complete);
        EXPECT_EQ(got[i].checksumValid, c.messages[i].checksumValid);
        EXPECT_EQ(got[i].meaning, c.messages[i].meaning);
    }
    EXPECT_TRUE(tavcam.stop());
}

// A full message is seven bytes starting with ff, the last being the sum of the five between,
// modulo 256: 01+00+02+1f+00 = 22. In the set-preset case that sum is 09, not ff, so the message
// is complete with a bad checksum yet keeps its meaning. Bytes before an ff, or too few after it,
// become entries of their own. Upper-case input is read back in lower case.
INSTANTIATE_TEST_SUITE_P(
    TavcamMessages, TavcamRs485Output,
    ::testing::Values(
        Rs485Case {"ff0100021f0022", {{"ff0100021f0022", true, true, "move pan=right:31 tilt=none zoom=none"}}},
        Rs485Case {"FF01000C3F0955", {{"ff01000c3f0955", true, true, "move pan=left:63 tilt=up:9 zoom=none"}}},
        Rs485Case {"ff010040000041", {{"ff010040000041", true, true, "move pan=none tilt=none zoom=wide"}}},
        Rs485Case {"ff010000000001", {{"ff010000000001", true, true, "stop"}}},
        Rs485Case {"ff01000700050d", {{"ff01000700050d", true, true, "goto-preset 5"}}},
        Rs485Case {"ff0100030005ff", {{"ff0100030005ff", true, false, "set-preset 5"}}},
        Rs485Case {"ff010005000506ff01",
                   {{"ff010005000506", true, false, "clear-preset 5"}, {"ff01", false, false, "not-a-message"}}},
        Rs485Case {"a5ff010000000001",
                   {{"a5", false, false, "not-a-message"}, {"ff010000000001", true, true, "stop"}}}));

TEST(TavcamRs485Refusal, TextThatIsNotBytesIsRefusedAndNotLogged)
{
    TavcamProcess tavcam({"--cameras", "2", "--set", "2 supportrs485 0"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    EXPECT_EQ(tavcamBody(tavcamGet(tavcam.port(1), "/vb.htm?rs485output=ff0")), "NG rs485output\r\n");
    EXPECT_EQ(tavcamBody(tavcamGet(tavcam.port(1), "/vb.htm?rs485output=zz")), "NG rs485output\r\n");
    EXPECT_EQ(tavcamBody(tavcamGet(tavcam.port(2), "/vb.htm?rs485output=ff010000000001")), "NS rs485output\r\n");
    // Both refused requests to camera 1 must have closed before an empty record means anything.
    ASSERT_TRUE(tavcam.waitForLog(1, "close", 2, kWaitMs));
    EXPECT_TRUE(tavcam.rs485(1).empty());
    EXPECT_TRUE(tavcam.rs485(2).empty());
    EXPECT_TRUE(tavcam.stop());
}

} // namespace
