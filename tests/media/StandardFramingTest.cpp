// The multipart framings of real servers and muxers in every stream form:
// one line end or a blank line before the boundary, extra line ends, the
// boundary the response's content type names in the spellings servers
// use, payloads ending in any byte, header lines that are no header lines,
// the body's closing boundary and a stream that ends in order. Every part
// framed right arrives, whatever the reads.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "host/HostRecords.h"
#include "media/TavInput.h"
#include "support/StreamFormFixtures.h"

using namespace mediatest;
using formfixture::FormFixture;
using formfixture::ServerFraming;

namespace {

std::vector<std::string> payloads(const HostCapture& host)
{
    std::vector<std::string> out;
    for (const HostRecord& r : host.frames())
        out.push_back(r.payload);
    return out;
}

// A stream of this form as the server frames it, with its parts' payloads
// in the order the host gets them.
struct ServedStream {
    std::string bytes;
    std::vector<std::string> delivered;
};

ServedStream serve(const FormFixture& form, const ServerFraming& framing, const std::vector<std::string>& bodies)
{
    ServedStream s;
    s.bytes = formfixture::serverHead(framing) + formfixture::serverFirstLine(framing);
    size_t n = 0;
    for (const std::string& body : bodies) {
        ++n;
        const std::string picture = form.plainFrame(body);
        s.bytes += formfixture::serverPart(framing, form.videoType, picture, form.lines(true, false, n));
        s.delivered.push_back(picture);
        if (n % 3 == 0) {
            ++n;
            const std::string samples = "audio-" + std::to_string(n);
            s.bytes += formfixture::serverPart(framing, form.audioType, samples, form.lines(false, true, n));
            s.delivered.push_back(samples);
        }
    }
    return s;
}

class StandardFraming : public ::testing::TestWithParam<ServerFraming> {
protected:
    FakeClock clock;
    ClockGuard guard {clock};
    HostCapture host;
};

} // namespace

TEST_P(StandardFraming, EveryPartArrivesInEveryFormWhateverTheReads)
{
    const ServerFraming& framing = GetParam();
    std::vector<std::string> bodies;
    for (int n = 1; n <= 8; ++n)
        bodies.push_back("picture-" + std::to_string(n) + std::string(static_cast<size_t>(n) * 50, 'p'));
    for (const FormFixture* form : formfixture::everyForm()) {
        SCOPED_TRACE(form->form);
        const ServedStream stream = serve(*form, framing, bodies);
        for (size_t read : {size_t(0), size_t(1), size_t(7), size_t(1448)}) {
            host.clear();
            auto input = makeFormInput(*form);
            feedInReads(*input, stream.bytes, read);
            EXPECT_EQ(payloads(host), stream.delivered) << "reads of " << read;
            EXPECT_EQ(host.logsContaining("broken stream"), 0) << "reads of " << read;
        }
    }
}

TEST_P(StandardFraming, ALengthALittleOffNeverGivesAFalseFrame)
{
    // Every length from 40 short to 60 long of one part, and a few far off:
    // that part never arrives, the parts around it all do.
    const ServerFraming& framing = GetParam();
    for (const FormFixture* form : formfixture::everyForm()) {
        SCOPED_TRACE(form->form);
        const std::string bad = form->plainFrame(std::string(5000, 'b'));
        std::vector<std::string> good;
        std::string before = formfixture::serverHead(framing) + formfixture::serverFirstLine(framing), after;
        // Enough parts behind it that a length running long ends inside them.
        for (size_t n = 1; n <= 60; ++n) {
            const std::string picture = form->plainFrame("good-" + std::to_string(n));
            (n <= 2 ? before : after) += formfixture::serverPart(framing, form->videoType, picture,
                                                                 form->lines(true, false, n));
            good.push_back(picture);
        }
        for (long off = -40; off <= 2600; off += off < 60 ? 1 : 1270) {
            if (off == 0)
                continue;
            std::string part = formfixture::serverPart(framing, form->videoType, bad, form->lines(true, false, 9));
            const std::string length = "Content-Length: " + std::to_string(bad.size());
            part.replace(part.find(length), length.size(),
                         "Content-Length: " + std::to_string(static_cast<long>(bad.size()) + off));
            for (size_t read : {size_t(0), size_t(1448)}) {
                host.clear();
                auto input = makeFormInput(*form);
                feedInReads(*input, before + part + after, read);
                EXPECT_EQ(payloads(host), good) << "off by " << off << ", reads of " << read;
                EXPECT_EQ(host.logsContaining("broken stream"), 1) << "off by " << off << ", reads of " << read;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, StandardFraming, ::testing::ValuesIn(formfixture::serverFramings),
                         [](const ::testing::TestParamInfo<ServerFraming>& info) { return info.param.name; });

namespace {

class StreamEnds : public ::testing::Test {
protected:
    FakeClock clock;
    ClockGuard guard {clock};
    HostCapture host;
};

// Payloads whose last bytes look like the start of a boundary line, a line
// end or a bare dash: the framing must not take them for its own.
std::vector<std::string> awkwardEndings()
{
    std::vector<std::string> out;
    for (int c = 0; c < 256; ++c)
        out.push_back(std::string(1, static_cast<char>(c)));
    // (A whole boundary line at the start of a line, of any boundary, is
    // taken for one: a length that runs onto it cannot be told apart.)
    for (const char* tail : {"--", "---", "-\r", "\r\n", "\r\n\r\n", "\r\n--", "--myboundar", "--myboundary-",
                             "\r\n-myboundary", "-\r\n-", "\r\r", "\n\n"})
        out.push_back(tail);
    return out;
}

} // namespace

TEST_F(StreamEnds, APayloadEndingInAnyBytesIsDelivered)
{
    std::vector<std::string> bodies;
    for (const std::string& ending : awkwardEndings())
        bodies.push_back("frame" + std::to_string(bodies.size()) + ending);
    for (const FormFixture* form : formfixture::everyForm()) {
        for (const ServerFraming* framing : {&formfixture::serverFramings[0], &formfixture::serverFramings[3]}) {
            SCOPED_TRACE(std::string(form->form) + " " + framing->name);
            const ServedStream stream = serve(*form, *framing, bodies);
            for (size_t read : {size_t(0), size_t(1448), size_t(5)}) {
                host.clear();
                auto input = makeFormInput(*form);
                feedInReads(*input, stream.bytes, read);
                const std::vector<std::string> got = payloads(host);
                size_t same = 0;
                while (same < got.size() && same < stream.delivered.size() && got[same] == stream.delivered[same])
                    ++same;
                EXPECT_EQ(same, stream.delivered.size())
                    << "reads of " << read << ", the first part lost: "
                    << ::testing::PrintToString(same < stream.delivered.size() ? stream.delivered[same] : "");
                EXPECT_EQ(got.size(), stream.delivered.size()) << "reads of " << read << ": no part more";
                EXPECT_EQ(host.logsContaining("broken stream"), 0) << "reads of " << read;
            }
        }
    }
}

TEST_F(StreamEnds, AHeaderLineThatIsNoHeaderLineIsReadOverAndLoggedOncePerConnection)
{
    const FormFixture& form = formfixture::fixtureNamed("profile-h264");
    const std::string picture = form.plainFrame("unit");
    std::string stream = formfixture::head(form);
    for (const char* odd : {"a line without a colon", "X Bad Name: 1", "\x01\x02\xFF binary", ": no name"})
        stream += formfixture::framed(
            form, std::string(odd) + "\r\nContent-Type: video/x-h264\r\nContent-Length: 9\r\n", picture);
    for (size_t read : {size_t(0), size_t(3)}) {
        host.clear();
        auto input = makeFormInput(form);
        feedInReads(*input, stream, read);
        EXPECT_EQ(payloads(host), std::vector<std::string>(4, picture));
        EXPECT_EQ(host.logsContaining("no header line"), 1);
        EXPECT_EQ(host.logsContaining("broken stream"), 0);
    }
}

TEST_F(StreamEnds, TheBodysClosingBoundaryEndsWhatIsRead)
{
    const FormFixture& form = formfixture::fixtureNamed("mjpeg");
    const std::string stream = formfixture::head(form) + formfixture::picturePart(form, true, "last", 1) +
                               "Content-Type: image/jpeg\r\nContent-Length: 4\r\n\r\nnext\r\n\r\n--myboundary--\r\n" +
                               "an epilogue that is no part\r\n\r\n--myboundary\r\n" +
                               formfixture::picturePart(form, true, "after", 3);
    auto input = makeFormInput(form);
    feedInReads(*input, stream);
    EXPECT_EQ(payloads(host), (std::vector<std::string> {form.plainFrame("last"), "next"}));
    EXPECT_EQ(host.logsContaining("broken stream"), 0);
}

namespace {

// The camera's end of a socket pair the input reads, closed in order by
// the test.
struct Camera {
    explicit Camera(TavInput& input)
    {
        open = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) == 0;
        if (open)
            input.fd = ends[0];
        input.setPhase(SocketBase::Phase::Receiving);
    }
    ~Camera() { end(); }
    bool send(const std::string& bytes)
    {
        return ::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    void end()
    {
        if (ends[1] >= 0)
            ::close(ends[1]);
        ends[1] = -1;
    }
    int ends[2] = {-1, -1};
    bool open = false;
};

} // namespace

TEST_F(StreamEnds, APartCompleteWhenTheCameraEndsTheStreamIsDelivered)
{
    // The whole payload, and the line end that closes it or not.
    for (const FormFixture* form : formfixture::everyForm()) {
        for (const char* closing : {"", "\r", "\r\n"}) {
            SCOPED_TRACE(std::string(form->form) + " closing " + std::to_string(std::string(closing).size()));
            host.clear();
            auto input = makeFormInput(*form);
            Camera camera(*input);
            ASSERT_TRUE(camera.open);
            std::string last = formfixture::plainPart(*form, "last-one", 2);
            const std::string lastPicture = form->plainFrame("last-one");
            last.resize(last.find(lastPicture) + lastPicture.size());
            const std::string first = formfixture::plainPart(*form, "first", 1);
            ASSERT_TRUE(camera.send(formfixture::head(*form) + first + last + closing));
            EXPECT_GT(input->receive(), 0);
            camera.end();
            EXPECT_EQ(input->receive(), 0);
            EXPECT_EQ(payloads(host),
                      (std::vector<std::string> {form->plainFrame("first"), form->plainFrame("last-one")}));
            EXPECT_EQ(input->fd, -1);
        }
    }
}

TEST_F(StreamEnds, APartCutShortByTheEndIsNotDelivered)
{
    const FormFixture& form = formfixture::fixtureNamed("mjpeg");
    auto input = makeFormInput(form);
    Camera camera(*input);
    ASSERT_TRUE(camera.open);
    std::string cut = formfixture::picturePart(form, true, "cut-short", 2);
    cut.resize(cut.find(form.plainFrame("cut-short")) + 5);
    ASSERT_TRUE(camera.send(formfixture::head(form) + formfixture::picturePart(form, true, "whole", 1) + cut));
    EXPECT_GT(input->receive(), 0);
    camera.end();
    EXPECT_EQ(input->receive(), 0);
    EXPECT_EQ(payloads(host), std::vector<std::string> {form.plainFrame("whole")});
}
