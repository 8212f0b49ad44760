/*
 * Runs the connection that carries a device's requests against a camera on the loopback address
 * and checks what is sent, what comes back and when it is tried again. A test queues a request,
 * then runs cycles in which descriptors are collected and polled, the camera serves its side and
 * the connection processes its own. Time comes from a stepped clock that the tests move
 * themselves, so pauses and time-outs are checked to the millisecond without real waiting. A few
 * tests drive a connection without a device, to see the reply before anything has handled it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "camera/RequestBuilder.h"
#include "core/PluginInstance.h"
#include "device/LoopbackCamera.h"
#include "device/TavDevice.h"
#include "media/TavInput.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"
#include "support/UnansweredPort.h"

namespace {

using namespace devicetest;

// Requests put straight into the queue, the way queueCommand leaves them, so
// that the connection is tested apart from the command layer.
void queueRaw(TavDevice& device, const std::string& text)
{
    // Only the text is filled in. retryNow() matters as much as the push: without it, a request
    // queued after a failed attempt would sit through the rest of the pause.
    QueuedRequest request;
    request.text = text;
    device.control.sendQueue.push_back(request);
    device.control.pacing.retryNow();
}

// The number makes each request distinct, so the tests can tell which one arrived and in what
// order.
std::string requestText(int n) { return "GET /probe" + std::to_string(n) + " HTTP/1.1\r\n\r\n"; }

// The fixture has the same name as the class it tests, so the tests write ::ControlConnection when
// they mean that class.
class ControlConnection : public testing::Test {
protected:
    ControlConnection() : device(1)
    {
        // The camera is listening by now, so its port can be given to the device. Nothing connects
        // until a request is queued and a cycle runs.
        device.settings.ipAddress = "127.0.0.1";
        device.settings.cameraPort = camera.port();
        device.setEnabled(true);
    }

    // Cycles until done() holds, at most limit cycles.
    template <typename Done> bool cycleUntil(Done done, int limit = 50)
    {
        // The condition is tested before each cycle and once more after the last, so a result that
        // the final cycle brings still counts. The limit is a number of cycles, not a time; the
        // stepped clock stands still here.
        for (int i = 0; i < limit; ++i) {
            if (done())
                return true;
            runCycle(device, &camera);
        }
        return done();
    }

    bool logged(const std::string& text)
    {
        // Reads the records without removing them, so a line logged at any time during the test is
        // found, also one from before the step being checked.
        for (const std::string& line : host.documents(TAV_RECORD_LOG_XML))
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // The order matters: the device comes last, so it is destroyed first, while the camera, the
    // host capture and the clock it works with still exist.
    SteppedClock clock;
    HostCapture host;
    LoopbackCamera camera;
    TavDevice device;
};

// The connection on its own, without a device: what it hands back is the
// whole reply, once, and the request it answers stays for the device to
// remove when it has handled the reply.
TEST_F(ControlConnection, HandsBackTheWholeReplyOnceWithItsRequestStillQueued)
{
    camera.reply = "HTTP/1.1 200 OK\r\n\r\nbrightness=3\r\n";
    CameraEndpoint endpoint {"127.0.0.1", camera.port(), ""};
    CameraAuthorization auth;
    ::ControlConnection connection("Camera", endpoint, auth);
    QueuedRequest request;
    request.text = requestText(1);
    connection.sendQueue.push_back(request);
    char* reply = nullptr;
    for (int i = 0; i < 50 && !reply; ++i) {
        Readiness ready;
        // The highest descriptor wanted, or -1 if the connection has none. In that case the poll
        // below does not wait, since no event of the connection could end it.
        const int highest = connection.collectFds(ready);
        camera.collect(ready);
        pollReady(ready, highest >= 0 ? 200 : 0);
        camera.serve(ready);
        const bool finished = connection.processFds(ready);
        reply = connection.takeReply();
        // processFds() must return true in exactly the cycle in which a reply can be taken,
        // neither before nor after.
        EXPECT_EQ(finished, reply != nullptr);
    }
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(std::string(reply), camera.reply);
    // Taking the reply hands it over once; a second call must not deliver it to the device again.
    EXPECT_EQ(connection.takeReply(), nullptr);
    EXPECT_EQ(connection.fd, -1);
    EXPECT_EQ(connection.sendQueue.size(), 1u);
    EXPECT_TRUE(connection.cameraAnswering);
}

// One cycle of a connection on its own against the camera; the reply it
// finished in the cycle, or null.
char* cycleAlone(::ControlConnection& connection, LoopbackCamera& camera)
{
    // The order follows one turn of the loop: collect, poll, let the camera act, then process. The
    // pointer returned is not freed by the callers, and they read it before they run another
    // cycle.
    Readiness ready;
    const int highest = connection.collectFds(ready);
    camera.collect(ready);
    pollReady(ready, highest >= 0 ? 200 : 0);
    camera.serve(ready);
    connection.processFds(ready);
    return connection.takeReply();
}

// A keep-alive server leaves the connection open after its reply: the
// reply ends at its framing, in its round trip, and the plug-in closes the
// connection itself; the clock never moves, so no time-out can end it.
TEST_F(ControlConnection, AKeepAliveCameraAnswersEachRequestInItsRoundTrip)
{
    camera.behaviour = LoopbackCamera::KeepAlive;
    camera.reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: keep-alive\r\n\r\nOK\r\n";
    queueRaw(device, requestText(1));
    queueRaw(device, requestText(2));
    // Twelve cycles must do for both requests. A connection that waited for the camera to close
    // would never finish here.
    ASSERT_TRUE(cycleUntil([&] { return device.control.sendQueue.empty() && device.control.fd == -1; }, 12));
    ASSERT_EQ(camera.requests.size(), 2u);
    EXPECT_EQ(camera.requests[0], requestText(1));
    EXPECT_EQ(camera.requests[1], requestText(2));
    EXPECT_FALSE(logged("timeout"));
    // The plug-in closed its ends during the cycles above; the camera needs one more to notice and
    // drop its own.
    runCycle(device, &camera);
    EXPECT_EQ(camera.openConnections(), 0u) << "the plug-in closed both";
}

TEST_F(ControlConnection, AChunkedReplyReachesTheHandlerDecoded)
{
    camera.behaviour = LoopbackCamera::KeepAlive;
    // The sizes are hexadecimal: 10 is 16 bytes, "brightness=153" and its line end, and ";x=1" is
    // an extension to be ignored. The value of contrast is split from its key by a chunk border,
    // which shows that the parts are joined before anyone reads them.
    camera.reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "10;x=1\r\nbrightness=153\r\n\r\n9\r\ncontrast=\r\n3\r\n12\n\r\n0\r\n\r\n";
    CameraEndpoint endpoint {"127.0.0.1", camera.port(), ""};
    CameraAuthorization auth;
    ::ControlConnection connection("Camera", endpoint, auth);
    QueuedRequest request;
    request.text = requestText(1);
    connection.sendQueue.push_back(request);
    char* reply = nullptr;
    for (int i = 0; i < 12 && !reply; ++i)
        reply = cycleAlone(connection, camera);
    ASSERT_NE(reply, nullptr);
    // Only the body is changed. The header lines are passed on as received, including the one that
    // announces chunks, although none are left.
    EXPECT_EQ(std::string(reply),
              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nbrightness=153\r\ncontrast=12\n");
    EXPECT_EQ(connection.fd, -1);
}

TEST_F(ControlConnection, AChallengeWithABodyFromAKeepAliveServerIsAnsweredAtOnce)
{
    camera.behaviour = LoopbackCamera::KeepAlive;
    const std::string page = "<html>401 Unauthorized</html>";
    // The first reply is used once, then the camera turns to the plain reply below. Its body has a
    // stated length, so the connection can tell where the challenge ends although the server keeps
    // the socket open.
    camera.firstReplies = {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"N1\", "
                           "qop=\"auth\"\r\nContent-Length: " +
                           std::to_string(page.size()) + "\r\n\r\n" + page};
    camera.reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nOK\r\n";
    CameraEndpoint endpoint {"127.0.0.1", camera.port(), "cm9vdDpwdw=="};
    CameraAuthorization auth;
    auth.setCredentials("root", "pw");
    ::ControlConnection connection("Camera", endpoint, auth);
    QueuedRequest request;
    // No device takes part in this test, so nobody but the connection itself can send the request
    // a second time with a different authorization.
    request.head = "GET /probe1";
    // No challenge has been seen yet, so this first text carries the Basic form; the second
    // request must carry Digest.
    request.text = buildAuthorizedRequest(request.head, endpoint.ipAddress, endpoint.authToken, &auth,
                                          request.digestNonce);
    connection.sendQueue.push_back(request);
    char* reply = nullptr;
    for (int i = 0; i < 20 && !reply; ++i)
        reply = cycleAlone(connection, camera);
    ASSERT_NE(reply, nullptr);
    // The caller gets only the final answer. The 401 is dealt with inside the connection and is
    // not handed out as a reply.
    EXPECT_EQ(std::string(reply), camera.reply);
    ASSERT_EQ(camera.requests.size(), 2u);
    EXPECT_NE(camera.requests[0].find("Authorization: Basic "), std::string::npos);
    EXPECT_NE(camera.requests[1].find("Authorization: Digest username=\"root\""), std::string::npos);
    EXPECT_FALSE(logged("timeout"));
}

// A connection is opened for a request, not kept for the device: being enabled is no reason to
// connect.
TEST_F(ControlConnection, EnabledDeviceWithEmptyQueueHoldsNoSocket)
{
    for (int i = 0; i < 3; ++i)
        runCycle(device, &camera);
    EXPECT_EQ(device.control.fd, -1);
    EXPECT_EQ(camera.connections, 0);
}

TEST_F(ControlConnection, SendsOneRequestPerConnectionInQueueOrder)
{
    queueRaw(device, requestText(1));
    queueRaw(device, requestText(2));
    // The queue can be empty while the socket is still open, so both are awaited before the
    // requests are compared.
    ASSERT_TRUE(cycleUntil([&] { return device.control.sendQueue.empty() && device.control.fd == -1; }));
    ASSERT_EQ(camera.requests.size(), 2u);
    EXPECT_EQ(camera.requests[0], requestText(1));
    EXPECT_EQ(camera.requests[1], requestText(2));
    // The local address becomes known through a connection that succeeded; the test for a refused
    // one expects it to stay empty.
    EXPECT_EQ(device.control.localAddress, "127.0.0.1");
}

size_t residentPages(const TavDevice& device)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // mincore() fills one byte for each page, so the size is rounded up: 4097 bytes with pages of
    // 4096 need two entries. It also requires an address at the start of a page; otherwise it
    // fails and SIZE_MAX is returned.
    std::vector<unsigned char> map((device.control.bufferSize + page - 1) / page);
    if (mincore(device.control.buffer, device.control.bufferSize, map.data()) != 0)
        return SIZE_MAX;
    size_t n = 0;
    for (unsigned char m : map)
        n += m & 1;
    return n;
}

// 255 cameras each with a reply buffer: only the pages replies fill may cost
// memory, and a short reply after a long one is read as itself alone.
TEST_F(ControlConnection, ARepliesBufferTouchesOnlyThePagesTheReplyFills)
{
    // The header, 6000 letters and the line end make 6021 bytes, which is more than one page of
    // 4096 and less than two.
    camera.reply = "HTTP/1.1 200 OK\r\n\r\n" + std::string(6000, 'x') + "\r\n";
    queueRaw(device, requestText(1));
    ASSERT_TRUE(cycleUntil([&] { return device.control.sendQueue.empty() && device.control.fd == -1; }));
    camera.reply = "HTTP/1.1 200 OK\r\n\r\nOK\r\n";
    queueRaw(device, requestText(2));
    ASSERT_TRUE(cycleUntil([&] { return device.control.sendQueue.empty() && device.control.fd == -1; }));
    ASSERT_NE(residentPages(device), SIZE_MAX);
    EXPECT_LE(residentPages(device), 2u) << "of " << device.control.bufferSize / 4096;
    // The letters of the long reply filled this buffer before. The short one must be ended by its
    // own zero, or the rest of the old reply would be read as part of it.
    EXPECT_EQ(std::string(device.control.buffer), "HTTP/1.1 200 OK\r\n\r\nOK\r\n");
}

TEST_F(ControlConnection, ResumesAPartialWriteAfterTheBytesAlreadySent)
{
    // Far more than a socket buffer takes at once.
    std::string text = "GET /";
    // Four mebibytes of letters that repeat every 26 bytes. If the write resumed at the wrong
    // place, the pattern would shift and the comparison below would fail.
    for (int i = 0; text.size() < 4u << 20; ++i)
        text += static_cast<char>('a' + i % 26);
    text += "\r\n\r\n";
    camera.expectedLength = text.size();
    queueRaw(device, text);
    ASSERT_TRUE(cycleUntil([&] { return device.control.sendQueue.empty(); }, 2000));
    ASSERT_EQ(camera.requests.size(), 1u);
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes rather than megabytes of
    // text.
    EXPECT_TRUE(camera.requests[0] == text) << "received " << camera.requests[0].size() << " of " << text.size();
}

// One silent close must not leave the camera unasked for the whole connect
// interval: the pause is a second, then two, each with up to a tenth more.
TEST_F(ControlConnection, ACameraClosingWithoutAByteIsAskedAgainAfterAPauseThatGrows)
{
    camera.behaviour = LoopbackCamera::CloseWithoutReply;
    queueRaw(device, requestText(1));
    for (int pause : {1, 2}) {
        const int before = camera.connections;
        ASSERT_TRUE(cycleUntil([&] { return camera.connections == before + 1 && device.control.fd == -1; }));
        ASSERT_EQ(device.control.sendQueue.size(), 1u);
        // One millisecond short of the pause, so no new attempt may be made. The second step goes
        // just past the longest possible pause: 999 + 102 = 1101 against 1100, then 1999 + 202 =
        // 2201 against 2200.
        clock.advanceMilliseconds(pause * 1000 - 1);
        for (int i = 0; i < 3; ++i)
            runCycle(device, &camera);
        EXPECT_EQ(camera.connections, before + 1) << pause;
        clock.advanceMilliseconds(pause * 100 + 2);
    }
    camera.behaviour = LoopbackCamera::Answer;
    ASSERT_TRUE(cycleUntil([&] { return device.control.sendQueue.empty(); }));
    // Two requests that were closed on and the one finally answered, all with the same text: a
    // silent close does not take the request off the queue.
    ASSERT_EQ(camera.requests.size(), 3u);
    for (const std::string& request : camera.requests)
        EXPECT_EQ(request, requestText(1));
}

// A camera that closes on one request however often it is asked would hold
// every request behind it for good.
TEST_F(ControlConnection, ARequestTheCameraAlwaysClosesOnIsDroppedAndTheNextOneGoes)
{
    camera.behaviour = LoopbackCamera::CloseWithoutReply;
    queueRaw(device, requestText(1));
    queueRaw(device, requestText(2));
    for (int i = 1; i <= ::ControlConnection::SilentClosesLimit; ++i) {
        ASSERT_TRUE(cycleUntil([&] { return camera.connections == i && device.control.fd == -1; })) << i;
        // The steps are long enough to pass each of the growing pauses, so every round of the loop
        // brings exactly one further attempt.
        clock.advanceSeconds(20);
    }
    // The fifth close drops the first request only; the second is still waiting and is the one
    // sent next.
    EXPECT_EQ(device.control.sendQueue.size(), 1u);
    EXPECT_TRUE(logged("127.0.0.1 closed 5 times without a reply"));
    camera.behaviour = LoopbackCamera::Answer;
    ASSERT_TRUE(cycleUntil([&] { return device.control.sendQueue.empty(); }));
    EXPECT_EQ(camera.requests.back(), requestText(2));
}

TEST_F(ControlConnection, ARefusedConnectIsLoggedAndRetriedAfterAShortPause)
{
    device.settings.cameraPort = refusingPort();
    queueRaw(device, requestText(1));
    ASSERT_TRUE(cycleUntil([&] { return logged("127.0.0.1 config socket error"); }));
    EXPECT_EQ(device.control.fd, -1);
    EXPECT_EQ(device.control.sendQueue.size(), 1u);
    // The failed connect never counts as a writable connection.
    EXPECT_EQ(device.control.localAddress, "");

    Readiness ready;
    // The pause is a second and up to a tenth more: after 999 milliseconds nothing is opened, and
    // after 1101 it must be over. collectFds() opens the new connection itself, so its result
    // shows the retry without a full cycle.
    clock.advanceMilliseconds(999);
    EXPECT_EQ(device.collectFds(ready), -1);
    clock.advanceMilliseconds(102);
    EXPECT_GE(device.collectFds(ready), 0);
}

TEST_F(ControlConnection, AConnectThatNeverCompletesIsGivenUpAfterTenSeconds)
{
    UnansweredPort unanswered;
    ASSERT_NE(unanswered.port(), 0);
    device.settings.cameraPort = unanswered.port();
    queueRaw(device, requestText(1));
    runCycle(device, nullptr);
    // The socket exists but has not connected. The loopback camera has no part in this, so the
    // cycles are run without it.
    ASSERT_NE(device.control.fd, -1);
    EXPECT_EQ(device.control.phase(), SocketBase::Phase::Connecting);
    clock.advanceSeconds(9);
    runCycle(device, nullptr);
    EXPECT_NE(device.control.fd, -1);
    // Nine seconds still leave the connect alone and the tenth ends it. The request stays in the
    // queue for a later attempt.
    clock.advanceSeconds(1);
    runCycle(device, nullptr);
    EXPECT_EQ(device.control.fd, -1);
    EXPECT_TRUE(logged("127.0.0.1 timeout connecting"));
    EXPECT_EQ(device.control.sendQueue.size(), 1u);
}

TEST_F(ControlConnection, NewRequestBringsARetryForward)
{
    device.settings.cameraPort = refusingPort();
    queueRaw(device, requestText(1));
    ASSERT_TRUE(cycleUntil([&] { return logged("config socket error"); }));
    device.settings.cameraPort = camera.port();
    // The clock does not move after the refusal, so the pause is still running and only the new
    // request can end it. The older request goes first, as the check on the order shows.
    queueRaw(device, requestText(2));
    ASSERT_TRUE(cycleUntil([&] { return device.control.sendQueue.empty(); }));
    ASSERT_EQ(camera.requests.size(), 2u);
    EXPECT_EQ(camera.requests[0], requestText(1));
}

TEST_F(ControlConnection, SilentCameraTimesOutAfterTenSeconds)
{
    camera.behaviour = LoopbackCamera::NeverAnswer;
    queueRaw(device, requestText(1));
    // Waits until the whole request has been written, so that the time-out being tested is the one
    // for the reply and not the one for connecting or sending.
    ASSERT_TRUE(cycleUntil([&] { return !device.control.sending(); }));

    clock.advanceSeconds(9);
    runCycle(device, &camera);
    EXPECT_NE(device.control.fd, -1);
    EXPECT_FALSE(logged("timeout"));

    clock.advanceSeconds(1);
    runCycle(device, &camera);
    EXPECT_EQ(device.control.fd, -1);
    EXPECT_TRUE(logged("127.0.0.1 timeout receiving"));
    // A time-out closes the socket but keeps the request, which can then be asked again.
    EXPECT_EQ(device.control.sendQueue.size(), 1u);
}

TEST_F(ControlConnection, DisabledDeviceNeverConnects)
{
    device.setEnabled(false);
    // queueRaw() also clears the pause, so the disabled state is the only thing that keeps the
    // device from connecting. The request is held, not dropped.
    queueRaw(device, requestText(1));
    for (int i = 0; i < 3; ++i)
        runCycle(device, &camera);
    EXPECT_EQ(device.control.fd, -1);
    EXPECT_EQ(camera.connections, 0);
    EXPECT_EQ(device.control.sendQueue.size(), 1u);
}

TEST_F(ControlConnection, DisablingClosesAnOpenConnectionInTheNextCycle)
{
    camera.behaviour = LoopbackCamera::NeverAnswer;
    queueRaw(device, requestText(1));
    ASSERT_TRUE(cycleUntil([&] { return !device.control.sending(); }));
    device.setEnabled(false);
    // The camera never answers and the clock stands still, so neither a reply nor a time-out can
    // be what closes the socket.
    runCycle(device, &camera);
    EXPECT_EQ(device.control.fd, -1);
}

TEST_F(ControlConnection, AddressWithAControlCharacterNeverConnectsAndIsLoggedOnce)
{
    // The line break in this address would start a header line of its own if the text were copied
    // into a request.
    device.settings.ipAddress = "127.0.0.1\r\nX-Injected: 1";
    queueRaw(device, requestText(1));
    for (int i = 0; i < 3; ++i) {
        runCycle(device, &camera);
        // Each cycle is followed by a full connect interval, so all three are free to try. The
        // single log line is then not just the effect of a pause.
        clock.advanceSeconds(pluginInstance().secondsPerConnect);
    }
    EXPECT_EQ(camera.connections, 0);
    // The log shows the carriage return, the line feed and the blank as \x0d, \x0a and \x20, so
    // the address cannot break up the log line either.
    int lines = 0;
    for (const std::string& line : host.documents(TAV_RECORD_LOG_XML))
        if (line.find("127.0.0.1\\x0d\\x0aX-Injected:\\x201") != std::string::npos &&
            line.find("level=\"75\"") != std::string::npos)
            ++lines;
    EXPECT_EQ(lines, 1);
}

TEST_F(ControlConnection, AddressWithAControlCharacterKeepsTheStreamClosedToo)
{
    // This address has no line break, only a blank, which is enough for it to be refused.
    device.settings.ipAddress = "127.0.0.1 X";
    device.setInputCount(1);
    runCycle(device, &camera);
    EXPECT_FALSE(device.getInput(0)->streamWanted);
    EXPECT_EQ(device.getInput(0)->fd, -1);
}

// Fills every descriptor below FD_SETSIZE so that the next sockets land above.
class HighDescriptors {
public:
    // An fd_set has room only for descriptors below FD_SETSIZE. The limit is raised to 16 above
    // it, which leaves a few for the sockets of the test once the rest are taken. Each early
    // return leaves ready false, and the test is then skipped.
    HighDescriptors()
    {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < FD_SETSIZE + 16)
            return;
        saved = limit;
        limit.rlim_cur = FD_SETSIZE + 16;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return;
        changed = true;
        int base = ::open("/dev/null", O_RDONLY);
        if (base < 0)
            return;
        fds.push_back(base);
        for (;;) {
            // dup() returns the lowest free descriptor. Once it gives FD_SETSIZE - 1, all below
            // are in use and the next socket must be higher.
            int fd = ::dup(base);
            if (fd < 0)
                break;
            fds.push_back(fd);
            if (fd >= FD_SETSIZE - 1)
                break;
        }
        ready = !fds.empty() && fds.back() >= FD_SETSIZE - 1;
    }
    ~HighDescriptors()
    {
        // Closes what was opened before the old limit returns. The limit is restored only if it
        // was changed, because saved may otherwise hold nothing.
        for (int fd : fds)
            ::close(fd);
        if (changed)
            ::setrlimit(RLIMIT_NOFILE, &saved);
    }
    bool ready = false;

private:
    std::vector<int> fds;
    struct rlimit saved;
    bool changed = false;
};

TEST_F(ControlConnection, ASocketAboveTheSelectLimitCarriesTheRequestAndItsReply)
{
    camera.reply = "HTTP/1.1 200 OK\r\n\r\nOK\r\n";
    queueRaw(device, requestText(1));
    // Created after the camera and the device, so the listening socket keeps its low number and
    // only the connection lands above the limit. It goes first when the test ends or is skipped,
    // which frees the descriptors again.
    HighDescriptors high;
    if (!high.ready)
        GTEST_SKIP() << "cannot raise the descriptor limit above FD_SETSIZE";
    runCycle(device, &camera);
    // Confirms that the socket really is above the limit; without this, the test could pass on an
    // ordinary descriptor.
    EXPECT_GE(device.control.fd, FD_SETSIZE);
    ASSERT_TRUE(cycleUntil([&] { return device.control.sendQueue.empty() && device.control.fd == -1; }));
    ASSERT_EQ(camera.requests.size(), 1u);
    EXPECT_EQ(camera.requests[0], requestText(1));
    EXPECT_FALSE(logged("config socket error"));
}

} // namespace
