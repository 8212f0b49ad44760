// The camera simulator's control side: ports, the control language, the
// configuration pages of both camera generations, authorization and the
// byte-exact request log.
#include <gtest/gtest.h>

#include "support/TavcamProcess.h"
#include "support/TavcamSocket.h"

namespace {

constexpr int kWaitMs = 10000;

// Cameras are numbered from 1 in ports and commands, while sent() is indexed from 0, so camera 2
// is found at sent()[1].
TEST(TavcamHarness, PrintsEveryPortAndCountsAtExit)
{
    TavcamProcess tavcam({"--cameras", "3"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    ASSERT_EQ(tavcam.cameras(), 3);
    EXPECT_NE(tavcam.port(1), tavcam.port(2));
    EXPECT_NE(tavcam.port(2), tavcam.port(3));
    EXPECT_GT(tavcam.controlPort(), 0);
    EXPECT_EQ(tavcam.command("cameras"), "ok 3");
    EXPECT_EQ(tavcam.command("port 2"), "ok " + std::to_string(tavcam.port(2)));
    // Only the first five characters are compared, which leaves the wording after "error" free to
    // change.
    EXPECT_EQ(tavcam.command("frobnicate 1").compare(0, 5, "error"), 0);

    EXPECT_EQ(tavcamStatus(tavcamGet(tavcam.port(2), "/ini.htm")), 200);
    // The counts are read after stop(), as the simulator reports them at exit. The single page
    // request went to camera 2, so camera 1 must show none.
    ASSERT_TRUE(tavcam.stop());
    ASSERT_EQ(tavcam.sent().size(), 3u);
    EXPECT_EQ(tavcam.sent()[1].camera, 2);
    EXPECT_EQ(tavcam.sent()[1].requests, 1u);
    EXPECT_EQ(tavcam.sent()[0].requests, 0u);
}

// One row of the table below: the camera kind, the request, and the expected answer. The body is
// compared only when the status is 200, so a row expecting another status leaves it empty.
struct PageCase {
    const char* kind;
    const char* target;
    int status;
    const char* body;
};

class TavcamPages : public ::testing::TestWithParam<PageCase> { };

TEST_P(TavcamPages, AnswerEachItemOnItsOwnLine)
{
    const PageCase& c = GetParam();
    // Every row starts its own simulator, so a setting changed by one row cannot reach another.
    TavcamProcess tavcam({"--kind", c.kind});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    std::string reply = tavcamGet(tavcam.port(1), c.target);
    EXPECT_EQ(tavcamStatus(reply), c.status);
    if (c.status == 200) {
        EXPECT_EQ(tavcamBody(reply), c.body);
    }
    EXPECT_TRUE(tavcam.stop());
}

// Items are answered in the order of the query, and a value set early is seen by a later item of
// the same request: brightness=40 makes getbrightness answer 40. A refused value such as 256 still
// gives status 200, with NG on its own line, and leaves the setting alone, as the H.264 after the
// refused VP8 shows.
const PageCase pageCases[] = {
    {"jpeg", "/vb.htm?brightness=40&getbrightness", 200, "OK brightness\r\nOK getbrightness=40\r\n"},
    {"jpeg", "/vb.htm?brightness=256", 200, "NG brightness\r\n"},
    {"jpeg", "/vb.htm?cameratitle=Gate%20A&gettitle", 200, "OK cameratitle\r\nOK gettitle=Gate A\r\n"},
    {"jpeg", "/vb.htm?mpeg4quality", 200, "NS mpeg4quality\r\n"},
    {"jpeg", "/vb.htm?getnumprofile&quality=3&getlivequality", 200,
     "UW getnumprofile\r\nOK quality\r\nOK getlivequality=3\r\n"},
    {"mpeg4", "/vb.htm?mpeg4resolution=4&mpeg4resolution&imageformat=2", 200,
     "OK mpeg4resolution\r\nOK mpeg4resolution=4\r\nNG imageformat\r\n"},
    {"mpeg4", "/vb.htm?sntpfqdn=127.0.0.1&timezone=12&setdaylight=0&timefrequency=1", 200,
     "OK sntpfqdn\r\nOK timezone\r\nOK setdaylight\r\nOK timefrequency\r\n"},
    {"multiprofile", "/vb.htm?getnumprofile&supportprofile1&supportprofile2&supportprofile4", 200,
     "OK getnumprofile=3\r\nOK supportprofile1=0\r\nOK supportprofile2=1\r\nNS supportprofile4\r\n"},
    {"multiprofile", "/vb.htm?profile2resolution=320x240&videocodec&getprofile2xsize&getprofile2ysize", 200,
     "OK profile2resolution\r\nOK videocodec\r\nOK getprofile2xsize=320\r\nOK getprofile2ysize=240\r\n"},
    {"multiprofile", "/vb.htm?profile2resolution=333x111&profile2format=VP8&getprofile2format", 200,
     "NG profile2resolution\r\nNG profile2format\r\nOK getprofile2format=H.264\r\n"},
    {"multiprofile", "/vb.htm?sntpfqdn=127.0.0.1&ntpfqdn=127.0.0.1", 200, "UW sntpfqdn\r\nOK ntpfqdn\r\n"},
    {"jpeg", "/cgi-bin/vb.htm?getbrightness", 404, ""},
};

INSTANTIATE_TEST_SUITE_P(TavcamItems, TavcamPages, ::testing::ValuesIn(pageCases));

TEST(TavcamSystemInformation, SpellsKeysAsEachGenerationDoes)
{
    // Camera 1 gets no --set and so shows the default kind; its page must have SupportMPEG4=0.
    TavcamProcess tavcam({"--cameras", "3", "--set", "2 kind mpeg4", "--set", "3 kind multiprofile"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    std::string jpeg = tavcamBody(tavcamGet(tavcam.port(1), "/ini.htm"));
    std::string mpeg4 = tavcamBody(tavcamGet(tavcam.port(2), "/ini.htm"));
    std::string profiles = tavcamBody(tavcamGet(tavcam.port(3), "/ini.htm"));

    // Searching with the line breaks on both sides matches a whole line, so neither a longer key
    // nor a longer value can pass by accident.
    EXPECT_NE(jpeg.find("\r\nSupportBrightness=1\r\n"), std::string::npos);
    EXPECT_NE(jpeg.find("\r\nSupportMPEG4=0\r\n"), std::string::npos);
    EXPECT_NE(jpeg.find("\r\nFormat=0\r\n"), std::string::npos);
    // The odd spelling of the key is what is expected; tidying it here would make the test look
    // for a different line.
    EXPECT_NE(jpeg.find("\r\nAudoiBufferSize=4096\r\n"), std::string::npos);
    EXPECT_EQ(jpeg.find("supportmultiprofile"), std::string::npos);
    EXPECT_EQ(jpeg.find("MPEG4Resolution"), std::string::npos);

    EXPECT_NE(mpeg4.find("\r\nSupportMPEG4=1\r\n"), std::string::npos);
    EXPECT_NE(mpeg4.find("\r\nMPEG4Resolution=1\r\n"), std::string::npos);
    EXPECT_NE(mpeg4.find("\r\nFormat=1\r\n"), std::string::npos);

    // This line is the first of the page, with no line break before it, so it is compared at
    // position 0. The 23 characters are the key, "=1" and the line break.
    EXPECT_EQ(profiles.compare(0, 23, "supportmultiprofile=1\r\n"), 0);
    EXPECT_NE(profiles.find("\r\nsupportbrightness=1\r\n"), std::string::npos);
    EXPECT_NE(profiles.find("\r\nmaskarea=000000000000000\r\n"), std::string::npos);
    // The search is case-sensitive: the lower-case key was required above, and the capitalised one
    // must be absent.
    EXPECT_EQ(profiles.find("SupportBrightness"), std::string::npos);
    EXPECT_TRUE(tavcam.stop());
}

TEST(TavcamSystemInformation, ReportsSettingsChangedThroughVb)
{
    TavcamProcess tavcam;
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    // The last six hexadecimal digits carry the corner expected below: 27f is 639 and 1df is 479.
    // The reply is dropped, because the test is whether a separate request for the other page
    // shows the new values.
    tavcamGet(tavcam.port(1), "/vb.htm?brightness=10&maskarea=10000000027f1df");
    std::string info = tavcamBody(tavcamGet(tavcam.port(1), "/ini.htm"));
    EXPECT_NE(info.find("\r\nBrightness=10\r\n"), std::string::npos);
    EXPECT_NE(info.find("\r\nMaskArea00=\"1,0,0,0,639,479,0\"\r\n"), std::string::npos);
    EXPECT_TRUE(tavcam.stop());
}

TEST(TavcamAuthorization, AnswersUnauthorizedUnlessTheTokenMatches)
{
    TavcamProcess tavcam({"--user", "admin", "--password", "secret"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    // base64 of "admin:secret" and of "admin:wrong"
    EXPECT_EQ(tavcamStatus(tavcamGet(tavcam.port(1), "/ini.htm", "YWRtaW46c2VjcmV0")), 200);
    EXPECT_EQ(tavcamStatus(tavcamGet(tavcam.port(1), "/ini.htm", "YWRtaW46d3Jvbmc=")), 401);
    // Giving no token at all must be refused just like a wrong one.
    EXPECT_EQ(tavcamStatus(tavcamGet(tavcam.port(1), "/ini.htm")), 401);
    // The stream address is guarded as well, not only the configuration pages.
    EXPECT_EQ(tavcamStatus(tavcamGet(tavcam.port(1), "/ipcam/sjpeg.cgi?setfps=5")), 401);
    EXPECT_TRUE(tavcam.stop());
}

TEST(TavcamRequestLog, HoldsTheBytesExactlyAsReceived)
{
    TavcamProcess tavcam;
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    // Holds a backslash, a tab, a control byte and a byte above 0x7F, which a log that escapes its
    // text could easily alter. There is no zero byte, so building the string from the literal
    // keeps all of it.
    std::string odd("GET /vb.htm?hue=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Odd: a\\b\tc\x01\xff\r\n\r\n");
    {
        TavcamSocket socket(tavcam.port(1));
        // The five extra bytes follow the blank line that ends the request. They must be logged
        // apart as "extra" and not become part of the request's bytes.
        ASSERT_TRUE(socket.send(odd + "after"));
        std::string reply;
        EXPECT_EQ(socket.readUntilClosed(reply, kWaitMs), TavcamSocket::Read::Closed);
    }
    ASSERT_TRUE(tavcam.waitForRequests(1, 1, kWaitMs));
    // Waiting for the close entry makes sure the log of this connection is complete before the
    // entries are counted.
    ASSERT_TRUE(tavcam.waitForLog(1, "close", 1, kWaitMs));
    std::vector<TavcamRequest> requests = tavcam.requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes, odd);
    std::vector<TavcamLogLine> extra = tavcam.log(1, "extra");
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0].text, "after");
    EXPECT_TRUE(tavcam.stop());
}

TEST(TavcamScriptedReplies, LongestPrefixWinsAndUnreplyRestores)
{
    TavcamProcess tavcam;
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    // The doubled backslashes send the two-character escapes \r and \n, which keeps the command on
    // one line; the simulator turns them into a real line break in the body.
    ASSERT_TRUE(tavcam.ok("reply 1 /vb.htm OK general\\r\\n"));
    ASSERT_TRUE(tavcam.ok("reply 1 /vb.htm?getbrightness status=500 broken\\r\\n"));
    // Both rules match this request, and the longer one must win. The gethue request below matches
    // only the general rule.
    std::string narrow = tavcamGet(tavcam.port(1), "/vb.htm?getbrightness");
    EXPECT_EQ(tavcamStatus(narrow), 500);
    EXPECT_EQ(tavcamBody(narrow), "broken\r\n");
    EXPECT_EQ(tavcamBody(tavcamGet(tavcam.port(1), "/vb.htm?gethue")), "OK general\r\n");
    ASSERT_TRUE(tavcam.ok("unreply 1"));
    // One unreply must remove both rules: if the general one were left, it would match this
    // request too and answer "OK general". The ordinary value, 128, is back instead.
    EXPECT_EQ(tavcamBody(tavcamGet(tavcam.port(1), "/vb.htm?getbrightness")), "OK getbrightness=128\r\n");
    EXPECT_TRUE(tavcam.stop());
}

} // namespace
