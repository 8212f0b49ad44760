// The stream input against a camera played by the test on a loopback socket;
// time-outs are driven by stepping the clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "core/PluginInstance.h"
#include "host/HostRecords.h"
#include "media/TavInput.h"
#include "support/UnansweredPort.h"

using namespace mediatest;

namespace {

// One listening socket on 127.0.0.1 and the connection the input opened.
class LoopbackCamera {
public:
    LoopbackCamera()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        // The port stays zero here, which lets the system pick a free one, so that test runs side
        // by side don't collide.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 4) == 0) {
            // Reads back the port the system chose. If bind or listen fails, `port` remains 0, and
            // the fixtures check for that in SetUp().
            socklen_t length = sizeof address;
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
            port = ntohs(address.sin_port);
        }
    }
    ~LoopbackCamera()
    {
        dropClient();
        if (listener >= 0)
            ::close(listener);
    }
    bool accept(int timeoutMs = 2000)
    {
        pollfd p = {listener, POLLIN, 0};
        // On a timeout the earlier client is left as it was; it is replaced once a new connection
        // is waiting.
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        dropClient();
        client = ::accept(listener, nullptr, nullptr);
        return client >= 0;
    }
    // Reads until the empty line that ends a request.
    std::string readRequest(int timeoutMs = 2000)
    {
        std::string text;
        // A request may arrive in several pieces, so reading goes on until the blank line. A
        // timeout, an error or a closed connection ends it early and returns what has come so far,
        // which the caller's comparison then rejects.
        while (text.find("\r\n\r\n") == std::string::npos) {
            pollfd p = {client, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) != 1)
                break;
            char chunk[512];
            ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            text.append(chunk, static_cast<size_t>(n));
        }
        return text;
    }
    void write(const std::string& bytes)
    {
        // MSG_NOSIGNAL turns a send to a closed connection into a failed assertion, where SIGPIPE
        // would end the whole test program. The assertion returns from write() alone; the calling
        // test runs on.
        ASSERT_EQ(::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void dropClient()
    {
        if (client >= 0)
            ::close(client);
        // Makes a second call harmless, as accept(), the tests and the destructor may each drop
        // the same client.
        client = -1;
    }
    void stopListening()
    {
        ::close(listener);
        // Keeps the destructor from closing the descriptor again. `port` is left as it is, so the
        // input goes on connecting to a port where nobody listens and is refused.
        listener = -1;
    }

    int listener = -1;
    int client = -1;
    uint16_t port = 0;
};

// One pass of the run loop for the input, waiting at most 100 ms for its socket.
void cycle(TavInput& input)
{
    // A new Readiness for each pass, so nothing collected or counted in the last one is carried
    // along. collectFds() comes first because it may open or close the connection; with no socket
    // the poll returns without waiting.
    Readiness ready;
    int fd = input.collectFds(ready);
    pollReady(ready, fd >= 0 ? 100 : 0);
    input.processFds(ready);
}

// Cycles until done() holds, at most 50 passes.
bool cycleUntil(TavInput& input, const std::function<bool()>& done)
{
    // The condition is tested before each pass, so one that already holds costs no pass, and once
    // more after the last. The passes wait in real time, about 5 s at most, while the fake clock
    // stands still, so no time-out can fall due in here.
    for (int i = 0; i < 50 && !done(); ++i)
        cycle(input);
    return done();
}

int channelReports(const HostCapture& host, int connected)
{
    int n = 0;
    const std::string text = "Connected=\"" + std::to_string(connected) + "\"";
    // Counts events, not occurrences: an event adds one when it holds the text for the given
    // state.
    for (const std::string& e : host.events())
        n += e.find(text) != std::string::npos;
    return n;
}

} // namespace

class InputConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(camera.port, 0);
        // The input was built with port 0 and still connects to the port written here, so it reads
        // the endpoint object itself. Tests use this to change the port or address later, and the
        // endpoint has to outlive the input.
        endpoint.cameraPort = camera.port;
        endpoint.authToken = "dXNlcjpwdw==";
        input.streamWanted = true;
        input.jpegSettings.rate = 10;
    }
    // The plugin instance is shared by the tests of the program, and some shorten this interval;
    // without the reset a later test would run with their value.
    void TearDown() override { pluginInstance().secondsPerConnect = 300; }

    // Connects, takes the request and answers with the stream's HTTP header.
    void openStream()
    {
        // One pass is enough to begin the connect, provided the input's pacing allows an attempt
        // at the clock's present time. If the input is already connecting, the pass just carries
        // that connection on.
        cycle(input);
        ASSERT_NE(input.fd, -1);
        ASSERT_TRUE(camera.accept());
        // The request has to be sent in full before readRequest(), which blocks and runs no passes
        // for the input meanwhile. Failed assertions here return from the helper, not from the
        // test.
        ASSERT_TRUE(cycleUntil(input, [&] { return !input.sending(); }));
        request = camera.readRequest();
    }

    // Members are destroyed in reverse order, so the input goes before the endpoint, the host
    // capture and the clock it works with.
    FakeClock clock;
    ClockGuard guard {clock};
    HostCapture host;
    LoopbackCamera camera;
    CameraEndpoint endpoint {"127.0.0.1", 0, ""};
    TavInput input {endpoint, 2, 0};
    std::string request;
};

TEST_F(InputConnection, AShortStreamThatBreaksReportsOnceAndReconnectsAfterAPause)
{
    openStream();
    EXPECT_EQ(request, "GET /ipcam/sjpeg.cgi?setfps=10 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Authorization: Basic dXNlcjpwdw==\r\n\r\n");
    camera.write(mjpegHttpHeader() + singlePart("image/jpeg", "one", "X-Tag: 1\r\n") +
                 singlePart("image/jpeg", "two", "X-Tag: 2\r\n"));
    ASSERT_TRUE(cycleUntil(input, [&] { return host.frames().size() == 2; }));
    EXPECT_TRUE(input.connected);
    EXPECT_EQ(channelReports(host, 1), 1);
    EXPECT_EQ(host.frames()[0].source, 0x260200u);

    camera.dropClient();
    ASSERT_TRUE(cycleUntil(input, [&] { return input.fd == -1; }));
    EXPECT_FALSE(input.connected);
    EXPECT_EQ(channelReports(host, 0), 1);
    EXPECT_EQ(host.logsContaining("socket closed by peer"), 1);
    // The end of the stream clears the last attempt, so the 300 s connect interval no longer holds
    // the input back and the short pause alone decides.
    EXPECT_EQ(input.pacing.lastAttempt(), 0);

    // It ended soon after it began: a second's pause, a little more at most.
    clock.now += 999;
    cycle(input);
    EXPECT_EQ(input.fd, -1);
    EXPECT_EQ(host.logsContaining("input socket connecting."), 1);
    // 999 + 102 = 1101 ms, just past the longest first pause of 1000 ms plus a tenth.
    clock.now += 102;
    openStream();
    EXPECT_EQ(request.substr(0, 30), "GET /ipcam/sjpeg.cgi?setfps=10");
    camera.write(mjpegHttpHeader() + singlePart("image/jpeg", "three", "X-Tag: 3\r\n"));
    ASSERT_TRUE(cycleUntil(input, [&] { return host.frames().size() == 3; }));
    EXPECT_EQ(host.frames()[2].payload, "three");
    EXPECT_EQ(channelReports(host, 1), 2);
    // Still one, because the second stream is open: each connection reports its own start and end
    // once.
    EXPECT_EQ(channelReports(host, 0), 1);
    camera.dropClient();
    ASSERT_TRUE(cycleUntil(input, [&] { return input.fd == -1; }));
}

TEST_F(InputConnection, ShortStreamsWaitLongerEachTimeAndALongRunReconnectsAtOnce)
{
    // Caps the pause at 5 s, which the fourth and fifth short streams reach; uncapped, the fourth
    // would wait 8 s.
    pluginInstance().secondsPerConnect = 5;
    int tag = 1;
    auto streamBriefly = [&] {
        openStream();
        camera.write(mjpegHttpHeader() + singlePart("image/jpeg", "frame", "X-Tag: " + std::to_string(tag++) + "\r\n"));
        // Taken after the write but before any pass, so the frame just sent can't be in the count
        // yet.
        size_t before = host.frames().size();
        ASSERT_TRUE(cycleUntil(input, [&] { return host.frames().size() > before; }));
        camera.dropClient();
        ASSERT_TRUE(cycleUntil(input, [&] { return input.fd == -1; }));
    };
    // 1, 2, 4 s, then the connect interval; each with at most a tenth more.
    for (int wait : {1, 2, 4, 5, 5}) {
        // From the second round on, the connection is the one opened by the last pass of the round
        // before. The clock doesn't move while it streams, so each of these streams counts as
        // short.
        streamBriefly();
        clock.now += wait * 1000 - 1;
        cycle(input);
        EXPECT_EQ(input.fd, -1) << wait;
        // Together with the step above this makes wait * 1100 + 1 ms, for instance 5501 ms for 5
        // s: past the pause and its largest addition.
        clock.now += wait * 100 + 2;
        cycle(input);
        EXPECT_NE(input.fd, -1) << wait;
    }

    // A stream that ran for longer than a short one ends: at once.
    streamBriefly();
    // Six seconds outlast the capped pause of at most 5.5 s, so openStream() can connect again.
    clock.advanceSeconds(6);
    openStream();
    camera.write(mjpegHttpHeader());
    // Eight frames 5 s apart make a run of 40 s, past the 30 s that count as healthy. Each gap
    // stays under the ten seconds of silence that would end the stream.
    for (int i = 0; i < 8; ++i) {
        size_t before = host.frames().size();
        camera.write(singlePart("image/jpeg", "frame", "X-Tag: " + std::to_string(tag++) + "\r\n"));
        ASSERT_TRUE(cycleUntil(input, [&] { return host.frames().size() > before; }));
        clock.advanceSeconds(5);
    }
    camera.dropClient();
    ASSERT_TRUE(cycleUntil(input, [&] { return input.fd == -1; }));
    // The clock has not moved since the stream broke, so a connection here means there was no
    // pause at all.
    cycle(input);
    EXPECT_NE(input.fd, -1);
    ASSERT_TRUE(camera.accept());
    camera.dropClient();
}

TEST_F(InputConnection, ANewSettingReconnectsAtOnceHoweverShortTheStream)
{
    openStream();
    camera.write(mjpegHttpHeader() + singlePart("image/jpeg", "one", "X-Tag: 1\r\n"));
    ASSERT_TRUE(cycleUntil(input, [&] { return host.frames().size() == 1; }));
    input.setFrameRate(5);
    // The setter closes the connection itself, without a pass of the loop. The following
    // openStream() works with the clock unmoved, which shows that no pause was set.
    EXPECT_EQ(input.fd, -1);
    openStream();
    EXPECT_EQ(request.substr(0, 29), "GET /ipcam/sjpeg.cgi?setfps=5");
    camera.dropClient();
    ASSERT_TRUE(cycleUntil(input, [&] { return input.fd == -1; }));
}

TEST_F(InputConnection, AFormatChangeBeforeTheFirstPictureReconnectsAtOnce)
{
    openStream();
    camera.write(mjpegHttpHeader());
    // Either sign will do: the header's bytes may still be waiting in the buffer, or may have been
    // consumed in finding the start of the stream.
    ASSERT_TRUE(cycleUntil(input, [&] { return input.received > 0 || input.synced; }));
    ASSERT_EQ(input.setResolution(720, 240, 0), 2);
    EXPECT_EQ(input.fd, -1);
    cycle(input);
    EXPECT_NE(input.fd, -1);
    ASSERT_TRUE(camera.accept());
    camera.dropClient();
    ASSERT_TRUE(cycleUntil(input, [&] { return input.fd == -1; }));
}

TEST_F(InputConnection, AnErrorStatusEndsTheAttemptAtOnceAndIsTriedAgainAfterAPause)
{
    // A proxy whose camera is away answers at once and keeps the connection.
    openStream();
    // The camera side stays open after this answer, so the close awaited next has to come from the
    // input reading the status line.
    camera.write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 5\r\n\r\nsorry");
    ASSERT_TRUE(cycleUntil(input, [&] { return input.fd == -1; }));
    EXPECT_EQ(host.logsContaining("HTTP/1.1 503 Service Unavailable"), 1);
    EXPECT_EQ(host.logsContaining("timeout"), 0);
    // Past the first pause of 1000 ms and its tenth, yet far short of the 300 s interval.
    clock.now += 1101;
    cycle(input);
    EXPECT_NE(input.fd, -1) << "a second's pause, not the connect interval";
    ASSERT_TRUE(camera.accept());
    camera.dropClient();
    ASSERT_TRUE(cycleUntil(input, [&] { return input.fd == -1; }));
}

TEST_F(InputConnection, ASilentStreamTimesOutAfterTenSeconds)
{
    openStream();
    camera.write(mjpegHttpHeader());
    ASSERT_TRUE(cycleUntil(input, [&] { return input.received > 0 || input.synced; }));
    clock.advanceSeconds(9);
    cycle(input);
    EXPECT_NE(input.fd, -1);
    clock.advanceSeconds(1);
    cycle(input);
    EXPECT_EQ(input.fd, -1);
    EXPECT_EQ(host.logsContaining("timeout receiving"), 1);
    // No picture had arrived, so the channel was not reported as connected and its loss isn't
    // reported either.
    EXPECT_EQ(channelReports(host, 0), 0);

    // A silent camera is asked again after a second's pause, not after the
    // connect interval.
    cycle(input);
    EXPECT_EQ(input.fd, -1);
    clock.now += 999;
    cycle(input);
    EXPECT_EQ(input.fd, -1);
    clock.now += 102;
    cycle(input);
    EXPECT_NE(input.fd, -1);
}

TEST_F(InputConnection, BytesWithoutAFrameForTenSecondsCountAsATimeout)
{
    openStream();
    // Five pieces of four bytes are sent, 20 bytes in all, so the input doesn't get as far as the
    // picture.
    const std::string header = mjpegHttpHeader() + "Content-Type: image/jpeg\r\nContent-Length: 100\r\n\r\nstart";
    // The pieces go out at 0, 3, 6 and 9 s. Silence lasts 3 s at most, so if each byte restarted
    // the time-out, the input would stay open for good.
    for (size_t i = 0; i < 4; ++i) {
        camera.write(header.substr(i * 4, 4));
        ASSERT_TRUE(cycleUntil(input, [&] { return input.received == (i + 1) * 4 || input.synced; }));
        EXPECT_NE(input.fd, -1) << i;
        clock.advanceSeconds(3);
    }
    // 12 seconds after the connect, more bytes but still no frame.
    camera.write(header.substr(16, 4));
    ASSERT_TRUE(cycleUntil(input, [&] { return input.fd == -1; }));
    EXPECT_EQ(host.logsContaining("timeout receiving"), 1);
    EXPECT_TRUE(host.frames().empty());
}

TEST_F(InputConnection, AnUnwantedInputClosesWithoutAReport)
{
    openStream();
    input.streamWanted = false;
    Readiness ready;
    // The collecting step alone closes the connection; processFds() isn't needed for it.
    EXPECT_EQ(input.collectFds(ready), -1);
    EXPECT_EQ(input.fd, -1);
    EXPECT_EQ(channelReports(host, 0), 0);
    // Drops the records of the close, so that the check below covers the second call alone.
    host.clear();
    // Nothing more happens, nothing is logged, while it stays unwanted.
    EXPECT_EQ(input.collectFds(ready), -1);
    EXPECT_TRUE(host.records.empty());
}

TEST_F(InputConnection, ARefusedConnectIsRetriedAfterAPauseThatGrows)
{
    camera.stopListening();
    // Well above both pauses, so the waits of 1 s and 2 s come from the doubling and not from the
    // cap.
    pluginInstance().secondsPerConnect = 30;
    // Loopback may refuse at once or on the first writable event.
    for (int pause : {1, 2}) {
        // Counted before the passes, so that exactly one more attempt is awaited, whichever way
        // its refusal shows.
        const int attempts = host.logsContaining("input socket connecting.");
        ASSERT_TRUE(cycleUntil(
            input, [&] { return input.fd == -1 && host.logsContaining("input socket connecting.") == attempts + 1; }));
        clock.now += pause * 1000 - 1;
        cycle(input);
        EXPECT_EQ(host.logsContaining("input socket connecting."), attempts + 1) << pause;
        clock.now += pause * 100 + 2;
    }
    cycle(input);
    EXPECT_EQ(host.logsContaining("input socket connecting."), 3);
    // 111 is ECONNREFUSED on Linux. Each of the three attempts logs it through one of the two
    // messages, so the sum is fixed while the split is not.
    EXPECT_EQ(host.logsContaining("video socket error 111") + host.logsContaining("connect socket error 111"), 3);
}

// A camera whose packets are lost: the connect is given up in the time a
// reply may take, not after the minutes of the system's own retries, and
// tried again after a short pause.
TEST_F(InputConnection, AConnectThatNeverCompletesIsGivenUpAfterTenSeconds)
{
    UnansweredPort unanswered;
    ASSERT_NE(unanswered.port(), 0);
    endpoint.cameraPort = unanswered.port();
    cycle(input);
    ASSERT_NE(input.fd, -1);
    EXPECT_EQ(input.phase(), SocketBase::Phase::Connecting);
    // 9 s and then 1 s more bracket the limit: still connecting just before ten seconds, given up
    // on reaching them.
    clock.advanceSeconds(9);
    cycle(input);
    EXPECT_NE(input.fd, -1);
    clock.advanceSeconds(1);
    cycle(input);
    EXPECT_EQ(input.fd, -1);
    EXPECT_EQ(host.logsContaining("timeout connecting"), 1);
    clock.now += 1101;
    cycle(input);
    EXPECT_NE(input.fd, -1);
    input.close();
}

TEST_F(InputConnection, AnAddressWithControlCharactersNeverConnects)
{
    // The address also goes into the Host line of the request, where a line break would start a
    // header of its own.
    endpoint.ipAddress = "127.0.0.1\r\nX-Evil: 1";
    cycle(input);
    EXPECT_EQ(input.fd, -1);
    // A whole connect interval passes, so pacing isn't what keeps the input closed in the second
    // pass.
    clock.advanceSeconds(300);
    cycle(input);
    EXPECT_EQ(input.fd, -1);
    EXPECT_EQ(host.logsContaining("camera address refused"), 1);
    // The log shows the line break and the space as hexadecimal escapes, so the entry stays on one
    // line; the final 1 is the address's own last character.
    EXPECT_EQ(host.logsContaining("127.0.0.1\\x0d\\x0aX-Evil:\\x201"), 1);
}

// Streams that all want to start, against one listening camera; a cycle
// here is the collecting phase of the loop, which is where streams start.
class InputStarts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(camera.port, 0); }
    void TearDown() override
    {
        for (auto& input : inputs)
            input->close();
    }
    void makeInputs(int count)
    {
        for (int i = 0; i < count; ++i) {
            inputs.emplace_back(new TavInput(endpoint, 1 + i, 0));
            inputs.back()->streamWanted = true;
        }
    }
    // Streams started by one collecting phase.
    int collect(bool loopBehind)
    {
        // The count of started streams lives in this object, so each call to collect() has a new
        // share.
        Readiness ready;
        if (loopBehind)
            ready.slowStreamStarts();
        int started = 0;
        for (auto& input : inputs) {
            const bool closed = input->fd == -1;
            input->collectFds(ready);
            // Counts an input that was closed before the call and open after it; streams running
            // from earlier cycles add nothing.
            started += closed && input->fd != -1;
        }
        return started;
    }

    FakeClock clock;
    ClockGuard guard {clock};
    HostCapture host;
    LoopbackCamera camera;
    // The port is read while the fixture is being built, so `camera` has to be declared above this
    // member.
    CameraEndpoint endpoint {"127.0.0.1", camera.port, ""};
    std::vector<std::unique_ptr<TavInput>> inputs;
};

TEST_F(InputStarts, ACycleStartsAtMostItsShareOfStreamsAndTheRestFollowInTheNextCycles)
{
    const int share = ConnectPacing::StreamStartsPerCycle;
    // Two full shares and three more: with the share written as s, the cycles start s, s, 3 and
    // then 0 streams. This needs a share of at least three.
    makeInputs(share * 2 + 3);
    std::vector<int> startedPerCycle;
    for (int cycle = 0; cycle < 4; ++cycle)
        startedPerCycle.push_back(collect(false));
    EXPECT_EQ(startedPerCycle, (std::vector<int> {share, share, 3, 0}));
}

TEST_F(InputStarts, ALoopBehindItsCyclesStartsOneStreamACycle)
{
    // One start a cycle uses up three inputs in three cycles; the fourth finds them all open.
    makeInputs(3);
    std::vector<int> startedPerCycle;
    for (int cycle = 0; cycle < 4; ++cycle)
        startedPerCycle.push_back(collect(true));
    EXPECT_EQ(startedPerCycle, (std::vector<int> {1, 1, 1, 0}));
}
