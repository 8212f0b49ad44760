// The shipping plug-in, loaded with dlopen as a recorder loads it, against a
// simulated camera that refuses Basic and checks every Digest answer as a
// strict camera does: the camera is identified, takes settings and PTZ
// moves, and streams; a stale nonce is answered without a failure; wrong
// credentials are refused without a loop.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "reliability/HostRecorder.h"
#include "reliability/PluginLibrary.h"
#include "support/TavcamProcess.h"
#include "support/TestEnvironment.h"

namespace {

// An upper bound and not a delay: eventually() returns as soon as its condition holds.
constexpr int kWaitMs = 30000;

// The host's side of the connection. User root and 10 frames match what digestArguments() gives
// the camera, so a test can make the two sides disagree by the password alone.
std::string devicesDocument(int port, const std::string& password)
{
    return "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"1\" Enabled=\"1\" ipAddress=\"127.0.0.1\" "
           "Port=\"" +
           std::to_string(port) + "\" username=\"root\" password=\"" + password +
           "\"><Video Inputs=\"1\"/><Codec><Encoder Number=\"0\"><Channel Number=\"0\" Framerate=\"10\"/>"
           "</Encoder></Codec></Device></Devices></Ostrel>";
}

const char brightnessDocument[] = "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"1\"><Video>"
                                  "<Input Number=\"0\" Brightness=\"60\"/></Video></Device></Devices></Ostrel>";
// The alarm output goes to the camera whether or not it has identified
// itself (a picture setting waits for the camera's range).
const char alarmOutputDocument[] = "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"1\"><Trigger>"
                                   "<Output Number=\"0\" Name=\"Gate\" NormallyLow=\"1\"/></Trigger></Device>"
                                   "</Devices></Ostrel>";
const char presetDocument[] =
    "<Ostrel><PTZ ID=\"2490368\"><Devices ID=\"2490368\"><Device Number=\"1\"><Video>"
    "<Input Number=\"0\" Opcode=\"60\" Parm=\"5\"/></Video></Device></Devices></PTZ></Ostrel>";

// Passes while done() does not hold, at most timeoutMs.
bool eventually(const std::function<bool()>& done, int timeoutMs = kWaitMs)
{
    // The steady clock keeps the limit right when the system time is changed. A condition that
    // already holds returns without a sleep, and the condition is tested once more after the last
    // sleep.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The camera's side of the connection. The password is a parameter so that a test can give the
// camera one that the plug-in does not know.
std::vector<std::string> digestArguments(const std::string& algorithm, const std::string& qop,
                                         const std::string& password = "pw")
{
    return {"--auth", "digest",     "--algorithm", algorithm, "--qop", qop,         "--user",
            "root",   "--password", password,      "--fps",   "10",    "--picture", "160x120"};
}

// The camera's verdicts on the answers it was sent.
struct AuthBook {
    size_t accepted = 0, stale = 0, withoutAnswer = 0, wrong = 0;
    std::set<std::string> nonces;
    std::set<std::string> counts; // nonce and nc of every accepted answer
    // The nc of each nonce's accepted answers, in the order the camera took them.
    std::map<std::string, std::vector<unsigned long>> countsInOrder;
    // Lines in none of the known forms. The tests require this to be empty, so a verdict they do
    // not expect cannot go unnoticed.
    std::vector<std::string> other;
};

AuthBook authBook(const TavcamProcess& tavcam)
{
    AuthBook book;
    for (const TavcamLogLine& line : tavcam.log(1, "auth")) {
        if (line.text.compare(0, 10, "digest ok ") == 0) {
            ++book.accepted;
            const size_t nonce = line.text.find("nonce=") + 6;
            const std::string value = line.text.substr(nonce, line.text.find(' ', nonce) - nonce);
            book.nonces.insert(value);
            book.counts.insert(line.text.substr(nonce, line.text.rfind(' ') - nonce));
            const size_t nc = line.text.find(" nc=", nonce);
            const std::string digits = nc == std::string::npos ? std::string() : line.text.substr(nc + 4, 8);
            if (digits.size() == 8 && digits.find_first_not_of("0123456789abcdef") == std::string::npos)
                book.countsInOrder[value].push_back(std::stoul(digits, nullptr, 16));
        } else if (line.text.compare(0, 13, "digest stale ") == 0) {
            ++book.stale;
        } else if (line.text == "digest refused not a Digest answer" || line.text == "digest refused no answer") {
            ++book.withoutAnswer;
        } else if (line.text == "digest refused wrong response") {
            ++book.wrong;
        } else {
            book.other.push_back(line.text);
        }
    }
    return book;
}

// Counts requests, not occurrences: text found twice in one request adds one.
size_t requestsWith(const TavcamProcess& tavcam, const std::string& text)
{
    size_t n = 0;
    for (const TavcamRequest& r : tavcam.requests(1))
        if (r.bytes.find(text) != std::string::npos)
            ++n;
    return n;
}

// Runs the plug-in for one test. start() loads, opens, configures and then begins reading;
// finish() undoes this and must come before the camera's books are checked. In between,
// configure() and command() post documents while the reader thread works.
class DigestCamera : public ::testing::Test {
protected:
    void start(const std::string& configuration)
    {
        ASSERT_TRUE(plugin.ready()) << plugin.error();
        ASSERT_EQ(plugin.load(&HostRecorder::callback), 0);
        ASSERT_EQ(plugin.open(), 0);
        configure(configuration);
        // The configuration is posted before the reader starts, so it is already waiting when the
        // loop begins.
        plugin.startReading();
    }
    // The plug-in hands every buffer back; they stay alive until it is unloaded.
    void configure(const std::string& text)
    {
        // A list never moves its elements when it grows, so pointers lent earlier stay valid. In a
        // vector, growth could move the strings and leave the plug-in with stale addresses.
        lent.push_back(text);
        ASSERT_EQ(plugin.ioctl(lent.back().data(), static_cast<uint32_t>(lent.back().size())), 0);
    }
    void command(const std::string& text)
    {
        lent.push_back(text);
        ASSERT_EQ(plugin.write(lent.back().data(), static_cast<uint32_t>(lent.back().size()), 0), 0);
    }
    void finish()
    {
        // The order matters: Close ends the loop, which lets the reader thread return, and Unload
        // follows once no Read is running.
        EXPECT_EQ(plugin.close(), 0);
        EXPECT_TRUE(plugin.joinReader(std::chrono::seconds(3)));
        EXPECT_EQ(plugin.unload(), 0);
    }
    // Looks through all configuration reports so far for the model name, so a later report without
    // it does not undo the result.
    bool identified()
    {
        for (const std::string& report : host.documents(TAV_RECORD_CONFIG_XML))
            if (report.find("Name=\"TC-110\"") != std::string::npos)
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so host, which collects what the callback receives,
    // outlives plugin.
    ScratchDirectory scratch;
    StderrCapture quiet;
    HostRecorder host;
    PluginLibrary plugin;
    std::list<std::string> lent;
};

struct DigestForm {
    const char* name;
    const char* algorithm;
    const char* qop;
};

// Lets GoogleTest print the parameter by name in its messages; otherwise it would show the raw
// bytes of the struct, which are pointers here.
std::ostream& operator<<(std::ostream& out, const DigestForm& f) { return out << f.name; }

class DigestForms : public DigestCamera, public ::testing::WithParamInterface<DigestForm> { };

TEST_P(DigestForms, ACameraIsIdentifiedConfiguredMovedAndStreamedWithANonceForEachConnection)
{
    const DigestForm& form = GetParam();
    TavcamProcess tavcam(digestArguments(form.algorithm, form.qop));
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    start(devicesDocument(tavcam.port(1), "pw"));
    ASSERT_TRUE(eventually([&] { return identified() && host.frameCount(1) >= 10; }))
        << host.frameCount(1) << " frames";
    command(presetDocument);
    configure(brightnessDocument);
    ASSERT_TRUE(eventually([&] { return tavcam.rs485(1).size() >= 1 && requestsWith(tavcam, "brightness=153") >= 1; }));
    const size_t frames = host.frameCount(1);
    ASSERT_TRUE(eventually([&] { return host.frameCount(1) >= frames + 5; })) << "the stream goes on";
    finish();
    ASSERT_TRUE(tavcam.stop());

    EXPECT_EQ(tavcam.rs485(1).front().meaning, "goto-preset 5");
    // Basic went out only before the camera had asked: at most the first
    // control request and the first stream request.
    const std::vector<TavcamRequest> requests = tavcam.requests(1);
    size_t basic = 0, firstDigest = requests.size();
    for (size_t i = 0; i < requests.size(); ++i) {
        const std::string& bytes = requests[i].bytes;
        if (bytes.find("Authorization: Basic ") != std::string::npos) {
            ++basic;
            EXPECT_LT(i, firstDigest) << "Basic after Digest: " << bytes;
        } else if (firstDigest == requests.size() && bytes.find("Authorization: Digest ") != std::string::npos) {
            firstDigest = i;
        }
        if (i >= firstDigest) {
            EXPECT_EQ(bytes.find("pw"), std::string::npos) << "the password in clear: " << bytes;
        }
    }
    EXPECT_GE(basic, 1u);
    EXPECT_LE(basic, 2u);
    // Every answer was taken on its connection's own nonce, one for the
    // control requests and one for the stream, with a count of its own; a
    // challenge only for each Basic request.
    AuthBook book = authBook(tavcam);
    EXPECT_TRUE(book.other.empty()) << book.other.front();
    EXPECT_EQ(book.wrong, 0u);
    EXPECT_EQ(book.stale, 0u);
    EXPECT_EQ(book.withoutAnswer, basic);
    EXPECT_EQ(book.accepted, requests.size() - basic);
    EXPECT_EQ(book.nonces.size(), 2u);
    if (std::string(form.qop) != "none") {
        EXPECT_EQ(book.counts.size(), book.accepted) << "an nc taken twice";
        // As a server that checks each count against the last sees them: 1,
        // 2, 3 ... in the order they arrive, none missing.
        for (const auto& [nonce, counts] : book.countsInOrder)
            for (size_t i = 0; i < counts.size(); ++i)
                EXPECT_EQ(counts[i], i + 1) << "nonce " << nonce;
    }
    EXPECT_GE(tavcam.log(1, "stream").size(), 1u);
}

// The names become part of the test names, where GoogleTest allows only letters, digits and
// underscores; that is why they differ from the algorithm strings such as MD5-sess.
const DigestForm forms[] = {
    {"md5", "MD5", "auth"},           {"md5Sess", "MD5-sess", "auth"},
    {"sha256", "SHA-256", "auth"},    {"sha256SessAuthInt", "SHA-256-sess", "auth-int"},
    {"md5WithoutQop", "MD5", "none"},
};

INSTANTIATE_TEST_SUITE_P(Digest, DigestForms, ::testing::ValuesIn(forms),
                         [](const ::testing::TestParamInfo<DigestForm>& info) { return info.param.name; });

TEST_F(DigestCamera, AStaleNonceMidStreamIsAnsweredAtOnceWithoutAFailure)
{
    TavcamProcess tavcam(digestArguments("SHA-256", "auth"));
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    start(devicesDocument(tavcam.port(1), "pw"));
    ASSERT_TRUE(eventually([&] { return identified() && host.frameCount(1) >= 10; }));
    const size_t streamsBefore = tavcam.log(1, "stream").size();

    // A setting while the stream runs: the next control request's answer
    // meets a stale nonce and is sent again at once with the new one.
    ASSERT_TRUE(tavcam.ok("fault 1 stale scope=control count=1"));
    configure(brightnessDocument);
    ASSERT_TRUE(tavcam.waitForLog(1, "fault", 1, kWaitMs));
    ASSERT_TRUE(eventually([&] { return requestsWith(tavcam, "brightness=153") >= 1; }));
    const uint64_t refused = tavcam.log(1, "fault").front().connection;
    std::string refusedLine;
    for (const TavcamRequest& r : tavcam.requests(1))
        if (r.connection == refused)
            refusedLine = r.bytes.substr(0, r.bytes.find(" HTTP/1.1\r\n"));
    ASSERT_FALSE(refusedLine.empty());
    ASSERT_TRUE(eventually([&] { return requestsWith(tavcam, refusedLine + " ") >= 2; }));
    const size_t frames = host.frameCount(1);
    ASSERT_TRUE(eventually([&] { return host.frameCount(1) >= frames + 5; }));
    EXPECT_EQ(tavcam.log(1, "stream").size(), streamsBefore) << "the stream was never disturbed";

    // The stream's own request meets one when the camera drops it.
    ASSERT_TRUE(tavcam.ok("fault 1 stale scope=stream count=1"));
    ASSERT_TRUE(tavcam.ok("drop 1"));
    ASSERT_TRUE(tavcam.waitForLog(1, "fault", 2, kWaitMs));
    ASSERT_TRUE(eventually([&] { return tavcam.log(1, "stream").size() >= streamsBefore + 1; }));
    const size_t framesAfterDrop = host.frameCount(1);
    ASSERT_TRUE(eventually([&] { return host.frameCount(1) >= framesAfterDrop + 10; }));
    EXPECT_EQ(requestsWith(tavcam, refusedLine + " "), 2u) << "sent again once";
    finish();
    ASSERT_TRUE(tavcam.stop());

    AuthBook book = authBook(tavcam);
    EXPECT_EQ(book.stale, 2u);
    EXPECT_EQ(book.wrong, 0u);
    EXPECT_TRUE(book.other.empty()) << book.other.front();
    EXPECT_EQ(book.nonces.size(), 4u) << "each connection's first nonce, then one after each stale refusal";
    EXPECT_EQ(host.logsContaining("401"), 0u) << "a stale nonce is no failure";
    EXPECT_EQ(host.logsContaining("nonce went stale"), 2u);
}

TEST_F(DigestCamera, AProfileCameraStreamsH264WithTheStreamUriAnswered)
{
    std::vector<std::string> arguments = digestArguments("SHA-256-sess", "auth");
    arguments.insert(arguments.end(), {"--kind", "multiprofile"});
    TavcamProcess tavcam(arguments);
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    start(devicesDocument(tavcam.port(1), "pw"));
    ASSERT_TRUE(eventually([&] { return host.frameCount(1) >= 20; })) << host.frameCount(1) << " frames";
    finish();
    ASSERT_TRUE(tavcam.stop());

    // The profile stream's URI, query and all, is the one answered.
    size_t answeredStreams = 0;
    for (const TavcamRequest& r : tavcam.requests(1))
        if (r.bytes.compare(0, 25, "GET /ipcam/stream.cgi?now") == 0 &&
            r.bytes.find("uri=\"" + r.bytes.substr(4, r.bytes.find(' ', 4) - 4) + "\"") != std::string::npos)
            ++answeredStreams;
    EXPECT_GE(answeredStreams, 1u);
    AuthBook book = authBook(tavcam);
    EXPECT_EQ(book.wrong, 0u);
    EXPECT_TRUE(book.other.empty()) << book.other.front();
    EXPECT_EQ(book.nonces.size(), 2u) << "one for the control connection, one for the stream";
}

TEST_F(DigestCamera, ANonceThatOutlivesItsLifetimeIsRenewedWithoutAFailure)
{
    std::vector<std::string> arguments = digestArguments("MD5", "auth");
    // Nonces last one second here, so they go stale by age and no fault has to be set.
    arguments.insert(arguments.end(), {"--nonce-seconds", "1"});
    TavcamProcess tavcam(arguments);
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    start(devicesDocument(tavcam.port(1), "pw"));
    ASSERT_TRUE(eventually([&] { return identified() && host.frameCount(1) >= 15; }));
    // The nonce the camera handed out at the first request ages past its
    // second while the stream runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    configure(brightnessDocument);
    // Looks at replies, not requests: a request refused for its stale nonce also contains
    // brightness=153, and only the 200 shows that the setting was taken.
    auto brightnessTaken = [&] {
        for (const TavcamLogLine& line : tavcam.log(1, "reply"))
            if (line.text == "200 /vb.htm?brightness=153")
                return true;
        return false;
    };
    ASSERT_TRUE(eventually(brightnessTaken));
    finish();
    ASSERT_TRUE(tavcam.stop());

    AuthBook book = authBook(tavcam);
    // A lower bound, since further nonces may age out depending on how long the run takes.
    EXPECT_GE(book.stale, 1u);
    EXPECT_EQ(book.wrong, 0u);
    EXPECT_TRUE(book.other.empty()) << book.other.front();
    EXPECT_EQ(host.logsContaining("401"), 0u);
}

TEST_F(DigestCamera, WrongCredentialsAreRefusedAndLoggedWithoutALoop)
{
    TavcamProcess tavcam(digestArguments("MD5", "auth", "other"));
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    start(devicesDocument(tavcam.port(1), "pw"));
    // The control request and the stream are each refused once with Basic,
    // answered once with Digest and refused again: logged, not sent again.
    ASSERT_TRUE(eventually([&] { return host.logsContaining("401 Unauthorized") >= 2; }));
    // A setting goes out once, with the camera's last nonce, and is refused.
    configure(alarmOutputDocument);
    ASSERT_TRUE(eventually([&] { return host.logsContaining("401 Unauthorized") >= 3; }));
    finish();
    ASSERT_TRUE(tavcam.stop());

    AuthBook book = authBook(tavcam);
    EXPECT_EQ(book.accepted, 0u);
    EXPECT_EQ(book.withoutAnswer, 2u);
    EXPECT_EQ(book.wrong, 3u) << "one Digest answer each for identification, the stream and the setting";
    EXPECT_EQ(requestsWith(tavcam, "ini.htm"), 2u);
    EXPECT_EQ(requestsWith(tavcam, "setgioout0data="), 1u);
    EXPECT_EQ(requestsWith(tavcam, "sjpeg.cgi"), 2u) << "the stream waits for the reconnect interval";
    EXPECT_EQ(host.frameCount(1), 0u);
}

} // namespace
