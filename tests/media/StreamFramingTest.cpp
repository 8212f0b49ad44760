// What a camera may send wrong in a part's framing, and what the recorder
// gets: never that part, one log line naming the rule, and the parts after it.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "host/HostRecords.h"
#include "media/TavInput.h"
#include "support/StreamFormFixtures.h"

using namespace mediatest;

namespace {

using formfixture::FormFixture;

std::unique_ptr<TavInput> makeInput(const FormFixture& form)
{
    std::unique_ptr<TavInput> input(new TavInput(loopbackCamera, 3, 0));
    form.configure(*input);
    return input;
}

const FormFixture& mjpeg = formfixture::fixtureNamed("mjpeg");
const FormFixture& profileJpeg = formfixture::fixtureNamed("profile-jpeg");
const FormFixture& profileH264 = formfixture::fixtureNamed("profile-h264");

void feed(TavInput& input, const std::string& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        uint32_t took = input.takeBytes(bytes.data() + at, static_cast<uint32_t>(bytes.size() - at));
        ASSERT_GT(took, 0u);
        at += took;
    }
}

bool single(const FormFixture& form) { return form.singleProfile; }

const char* videoType(const FormFixture& form) { return form.videoType; }

// A video payload the form delivers on its own (an MPEG-4 key frame, an
// H.264 key unit).
std::string picture(const FormFixture& form, const std::string& body) { return form.plainFrame(body); }

std::string goodPart(const FormFixture& form, int n)
{
    return formfixture::part(form, form.videoType, picture(form, "good-" + std::to_string(n)),
                             form.lines(true, false, static_cast<size_t>(n)));
}

// A part with these header lines and payload, framed as the form frames it.
std::string rawPart(const FormFixture& form, const std::string& headers, const std::string& payload)
{
    return formfixture::framed(form, headers, payload);
}

const size_t badPayload = 5000;

struct FramingFault {
    const char* name;
    // Header lines of the bad part ("%T" the video type); its payload is
    // badPayload bytes.
    const char* headers;
    const char* rule;
    bool singleOnly;
};

const FramingFault faults[] = {
    {"oneShort", "Content-Type: %T\r\nContent-Length: 4999\r\nX-Tag: 9\r\n", "no line end right after the payload",
     false},
    {"muchShort", "Content-Type: %T\r\nContent-Length: 2500\r\nX-Tag: 9\r\n", "no line end right after the payload",
     false},
    {"oneLong", "Content-Type: %T\r\nContent-Length: 5001\r\nX-Tag: 9\r\n", "no line end right after the payload",
     false},
    {"twoLongOnTheLineEnd", "Content-Type: %T\r\nContent-Length: 5002\r\nX-Tag: 9\r\n", "", false},
    {"longOntoTheBoundaryLineEnd", "Content-Type: %T\r\nContent-Length: 5014\r\nX-Tag: 9\r\n", "", false},
    {"longOntoTheSeparatorEnd", "Content-Type: %T\r\nContent-Length: 5016\r\nX-Tag: 9\r\n", "", false},
    {"muchLong", "Content-Type: %T\r\nContent-Length: 6000\r\nX-Tag: 9\r\n", "", false},
    {"hexadecimal", "Content-Type: %T\r\nContent-Length: 0x1388\r\nX-Tag: 9\r\n",
     "Content-Length is not a decimal number", false},
    {"signed", "Content-Type: %T\r\nContent-Length: +5000\r\nX-Tag: 9\r\n", "Content-Length is not a decimal number",
     false},
    {"trailingLetters", "Content-Type: %T\r\nContent-Length: 5000abc\r\nX-Tag: 9\r\n",
     "Content-Length is not a decimal number", false},
    {"negative", "Content-Type: %T\r\nContent-Length: -5\r\nX-Tag: 9\r\n", "Content-Length is not a decimal number",
     false},
    {"empty", "Content-Type: %T\r\nContent-Length: \r\nX-Tag: 9\r\n", "Content-Length is not a decimal number", false},
    {"words", "Content-Type: %T\r\nContent-Length: abc\r\nX-Tag: 9\r\n", "Content-Length is not a decimal number",
     false},
    {"wraps", "Content-Type: %T\r\nContent-Length: 4294967296\r\nX-Tag: 9\r\n", "part larger than the receive buffer",
     false},
    {"overflows", "Content-Type: %T\r\nContent-Length: 99999999999999999999\r\nX-Tag: 9\r\n",
     "Content-Length is not a decimal number", false},
    {"largerThanTheBuffer", "Content-Type: %T\r\nContent-Length: 2000000\r\nX-Tag: 9\r\n",
     "part larger than the receive buffer", false},
    {"twoLengths", "Content-Type: %T\r\nContent-Length: 100\r\nContent-Length: 5000\r\nX-Tag: 9\r\n",
     "two different Content-Length values", false},
    {"noLength", "Content-Type: %T\r\nX-Tag: 9\r\n", "no Content-Length", false},
    {"audioWithoutTag", "Content-Type: audio/wav\r\nContent-Length: 5000\r\n", "audio part without X-Tag", true},
};

std::string expand(const char* pattern, const FormFixture& form)
{
    std::string out = pattern;
    size_t at = out.find("%T");
    if (at != std::string::npos)
        out.replace(at, 2, videoType(form));
    return out;
}

// Every row of the forms' table has its fixture.
size_t formCount()
{
    unsigned count = 0;
    streamForms(count);
    return count;
}

class StreamFraming : public ::testing::TestWithParam<FramingFault> {
protected:
    FakeClock clock;
    ClockGuard guard {clock};
    HostCapture host;
};

std::vector<std::string> payloads(const HostCapture& host)
{
    std::vector<std::string> out;
    for (const HostRecord& r : host.frames())
        out.push_back(r.payload);
    return out;
}

// The lengths of the payloads, short enough to read in a failure.
std::string lengths(const std::vector<std::string>& payloads)
{
    std::string out;
    for (const std::string& p : payloads)
        out += std::to_string(p.size()) + " ";
    return out;
}

} // namespace

TEST_P(StreamFraming, ABadlyFramedPartIsNeverDeliveredAndTheNextPartsArrive)
{
    const FramingFault& f = GetParam();
    ASSERT_EQ(formfixture::everyForm().size(), formCount());
    for (const FormFixture* each : formfixture::everyForm()) {
        const FormFixture& form = *each;
        if (f.singleOnly && !single(form))
            continue;
        SCOPED_TRACE(videoType(form));
        host.clear();
        auto input = makeInput(form);
        std::string stream = formfixture::head(form) + goodPart(form, 1) +
                             rawPart(form, expand(f.headers, form),
                                     picture(form, std::string(badPayload - picture(form, "").size(), 'b')));
        std::vector<std::string> expected = {picture(form, "good-1")};
        // Enough good parts behind it that a length running long ends inside them.
        for (int n = 2; n < 60; ++n) {
            stream += goodPart(form, n);
            expected.push_back(picture(form, "good-" + std::to_string(n)));
        }
        // In reads of every size the loopback hands over, and at once.
        for (size_t read : {stream.size(), size_t(1448), size_t(7)}) {
            host.clear();
            input = makeInput(form);
            for (size_t at = 0; at < stream.size(); at += read)
                feed(*input, stream.substr(at, read));
            EXPECT_EQ(lengths(payloads(host)), lengths(expected)) << read;
            EXPECT_TRUE(payloads(host) == expected) << read;
            EXPECT_EQ(host.logsContaining("broken stream"), 1) << read;
            if (f.rule[0] != '\0') {
                EXPECT_EQ(host.logsContaining(std::string("broken stream: ") + f.rule), 1) << read;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, StreamFraming, ::testing::ValuesIn(faults),
                         [](const ::testing::TestParamInfo<FramingFault>& info) { return info.param.name; });

class StreamFramingRules : public ::testing::Test {
protected:
    FakeClock clock;
    ClockGuard guard {clock};
    HostCapture host;
};

TEST_F(StreamFramingRules, AnEmptyPartIsNotAFrame)
{
    for (const FormFixture* each : {&mjpeg, &profileH264}) {
        const FormFixture& form = *each;
        host.clear();
        auto input = makeInput(form);
        std::string empty = "Content-Type: " + std::string(videoType(form)) + "\r\nContent-Length: 0\r\nX-Tag: 5\r\n";
        feed(*input, formfixture::head(form) + rawPart(form, empty, "") + goodPart(form, 6));
        EXPECT_EQ(payloads(host), std::vector<std::string> {picture(form, "good-6")});
        EXPECT_EQ(host.logsContaining("broken stream: empty part"), 1);
    }
}

TEST_F(StreamFramingRules, APartIsDeliveredOnceItsClosingLineEndIsIn)
{
    // Single-profile: the rest of the separator may come only with the next part.
    auto input = makeInput(mjpeg);
    std::string first = singlePart("image/jpeg", "first", "X-Tag: 1\r\n");
    size_t closing = first.find("first") + 5 + 2;
    feed(*input, mjpegHttpHeader() + first.substr(0, closing - 1));
    EXPECT_TRUE(host.frames().empty());
    feed(*input, first.substr(closing - 1, 1));
    ASSERT_EQ(payloads(host), std::vector<std::string> {"first"});
    feed(*input, first.substr(closing) + singlePart("image/jpeg", "second", "X-Tag: 2\r\n"));
    EXPECT_EQ(payloads(host), (std::vector<std::string> {"first", "second"}));

    // Profile stream whose camera sends CR LF "--myboundary" at the start of
    // each part: a part waits for those two bytes, not for the next part's
    // whole boundary line.
    host.clear();
    input = makeInput(profileJpeg);
    auto part = [](const std::string& payload) {
        return "\r\n--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(payload.size()) +
               "\r\n\r\n" + payload;
    };
    feed(*input, profileHttpHeader() + part("one"));
    EXPECT_TRUE(host.frames().empty());
    feed(*input, "\r\n");
    EXPECT_EQ(payloads(host), std::vector<std::string> {"one"});
    feed(*input, "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: 3\r\n\r\ntwo" + part("three") + "\r\n");
    EXPECT_EQ(payloads(host), (std::vector<std::string> {"one", "two", "three"}));
    EXPECT_EQ(host.logsContaining("broken stream"), 0);
}

TEST_F(StreamFramingRules, HeadersOfTheNextPartAreNotTakenForMissingOnes)
{
    // A part without "Content-Length:" must not borrow the next part's, and
    // an audio part without "X-Tag:" neither: the next frame arrives whole.
    auto input = makeInput(mjpeg);
    feed(*input, mjpegHttpHeader() +
                     "Content-Type: audio/wav\r\nContent-Length: 4\r\n\r\npcm!\r\n\r\n--myboundary\r\n" +
                     singlePart("image/jpeg", "picture", "X-Tag: 2\r\n"));
    EXPECT_EQ(payloads(host), std::vector<std::string> {"picture"});
    EXPECT_EQ(host.frames()[0].kind, static_cast<uint32_t>(TAV_RECORD_VIDEO_FRAME));
    EXPECT_EQ(host.logsContaining("broken stream: audio part without X-Tag"), 1);
}

TEST_F(StreamFramingRules, EqualRepeatedLengthsAreOneLength)
{
    auto input = makeInput(profileH264);
    std::string payload = picture(profileH264, "same");
    std::string length = "Content-Length: " + std::to_string(payload.size()) + "\r\n";
    feed(*input,
         profileHttpHeader() + rawPart(profileH264, "Content-Type: video/x-h264\r\n" + length + length, payload));
    EXPECT_EQ(payloads(host), std::vector<std::string> {payload});
    EXPECT_EQ(host.logsContaining("broken stream"), 0);
}

TEST_F(StreamFramingRules, StatusHeadersWithoutDigitsClearTheState)
{
    auto input = makeInput(profileJpeg);
    feed(*input, profileHttpHeader() + profilePart("image/jpeg", "m", "X-Status: 00010000\r\n"));
    EXPECT_EQ(input->reportedMotion, 1);
    feed(*input, profilePart("image/jpeg", "n", "X-Status:\r\n"));
    EXPECT_EQ(input->reportedMotion, 0);

    auto single = makeInput(mjpeg);
    feed(*single, mjpegHttpHeader() + singlePart("image/jpeg", "a", "X-Tag: 1\r\nX-Alarm: 65535\r\n"));
    EXPECT_TRUE(single->alarmInput);
    feed(*single, singlePart("image/jpeg", "b", "X-Tag: 2\r\nX-Alarm: \r\n"));
    EXPECT_FALSE(single->alarmInput);
    EXPECT_EQ(single->reportedMotion, 0);
}

TEST_F(StreamFramingRules, AChangedBoundaryEndsTheConnectionAtOnce)
{
    for (const FormFixture* each : {&mjpeg, &profileH264}) {
        const FormFixture& form = *each;
        host.clear();
        auto input = makeInput(form);
        std::string first = goodPart(form, 1);
        if (single(form))
            first.resize(first.size() - 16); // up to its closing line end
        feed(*input, formfixture::head(form) + first);
        // The separator behind the part comes with another boundary.
        std::string other = goodPart(form, 2) + goodPart(form, 3);
        size_t at;
        while ((at = other.find("--myboundary")) != std::string::npos)
            other.replace(at, 12, "--otherboundary");
        if (single(form))
            other = "\r\n--otherboundary\r\n" + other; // in place of the first part's own separator
        input->takeBytes(other.data(), static_cast<uint32_t>(other.size()));
        EXPECT_EQ(payloads(host), std::vector<std::string> {picture(form, "good-1")});
        EXPECT_EQ(host.logsContaining("broken stream: the boundary changed"), 1);
        EXPECT_EQ(host.logsContaining("broken stream"), 1);
    }
}

// Resident pages of the input's receive buffer.
size_t residentPages(const TavInput& input)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t pages = (input.bufferSize + page - 1) / page;
    std::vector<unsigned char> map(pages);
    if (mincore(input.buffer, input.bufferSize, map.data()) != 0)
        return SIZE_MAX;
    size_t n = 0;
    for (unsigned char m : map)
        n += m & 1;
    return n;
}

TEST_F(StreamFramingRules, TheBufferTouchesOnlyThePagesTheStreamNeedsAndGivesBackALargePartsPages)
{
    auto input = makeInput(mjpeg);
    ASSERT_NE(residentPages(*input), SIZE_MAX);
    EXPECT_LE(residentPages(*input), 1u);
    // Small parts, each read whole: the same few pages over and over.
    std::string stream = mjpegHttpHeader();
    feed(*input, stream);
    for (int n = 1; n <= 50; ++n)
        feed(*input, singlePart("image/jpeg", std::string(3000, 'v'), "X-Tag: " + std::to_string(n) + "\r\n"));
    EXPECT_LE(residentPages(*input), 2u);
    // One part of 900 KB, far above the others, then small ones again.
    feed(*input, singlePart("image/jpeg", std::string(900000, 'L'), "X-Tag: 51\r\n"));
    for (int n = 52; n <= 60; ++n)
        feed(*input, singlePart("image/jpeg", std::string(3000, 'v'), "X-Tag: " + std::to_string(n) + "\r\n"));
    EXPECT_LE(residentPages(*input), 20u);
    EXPECT_EQ(host.frames().size(), 60u);
}

TEST_F(StreamFramingRules, TheUnfinishedPartIsNotMovedAfterEveryRead)
{
    auto input = makeInput(mjpeg);
    feed(*input, mjpegHttpHeader());
    std::string part = singlePart("image/jpeg", std::string(50000, 'p'), "X-Tag: 1\r\n");
    std::string stream;
    while (stream.size() < 3 * TavInput::ReceiveBufferSize)
        stream += part;
    // Reads that mostly end inside a part: moving what is held after each
    // of them would move about 25 KB a read.
    const size_t read = 30011;
    size_t fed = 0;
    for (size_t at = 0; at + read <= stream.size(); at += read) {
        feed(*input, stream.substr(at, read));
        fed += read;
    }
    EXPECT_GT(host.frames().size(), 50u);
    EXPECT_LT(input->bytesCompacted() * 5, fed) << input->bytesCompacted() << " of " << fed;
}

namespace {

// The camera's end of a connection the input reads as the loop would:
// one end of a non-blocking socket pair is the input's descriptor (closed
// by the input), the other end is written here and closed with the object.
struct CameraSocket {
    explicit CameraSocket(TavInput& input)
    {
        open = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) == 0;
        if (open)
            input.fd = ends[0];
    }
    ~CameraSocket()
    {
        if (open)
            ::close(ends[1]);
    }
    // What the socket took of the bytes (it may take less than all).
    size_t offer(const std::string& bytes, size_t from, size_t length)
    {
        const ssize_t took = ::write(ends[1], bytes.data() + from, length);
        return took > 0 ? static_cast<size_t>(took) : 0;
    }
    // Whether the socket took all of the bytes.
    bool send(const std::string& bytes, size_t from, size_t length) { return offer(bytes, from, length) == length; }
    bool send(const std::string& bytes) { return send(bytes, 0, bytes.size()); }
    int ends[2] = {-1, -1};
    bool open = false;
};

} // namespace

TEST_F(StreamFramingRules, AReadThatFindsNothingBehindAPartReadToItsEndIsNoFailure)
{
    auto input = makeInput(mjpeg);
    CameraSocket camera(*input);
    ASSERT_TRUE(camera.open);
    input->setPhase(SocketBase::Phase::Receiving);
    const std::string first = singlePart("image/jpeg", std::string(100000, 'f'), "X-Tag: 1\r\n");
    // The stream up to the line end that closes the part.
    const std::string stream = (mjpegHttpHeader() + first).substr(0, mjpegHttpHeader().size() + first.rfind('f') + 3);
    // The part's head and half of it, then exactly the rest: the second
    // read asks for the rest and gets all of it.
    const size_t half = stream.size() / 2;
    ASSERT_TRUE(camera.send(stream, 0, half));
    EXPECT_GT(input->receive(), 0);
    ASSERT_TRUE(camera.send(stream, half, stream.size() - half));
    EXPECT_EQ(input->receive(), static_cast<int>(stream.size() - half));
    EXPECT_EQ(host.frames().size(), 1u);
    // Nothing more is there; the socket stays, and no failure is logged.
    EXPECT_LT(input->receive(), 0);
    EXPECT_EQ(input->fd, camera.ends[0]);
    EXPECT_EQ(host.logsContaining("receive socket error"), 0);
    const std::string second = (mjpegHttpHeader() + first).substr(stream.size()) +
                               singlePart("image/jpeg", "second", "X-Tag: 2\r\n");
    ASSERT_TRUE(camera.send(second));
    EXPECT_GT(input->receive(), 0);
    EXPECT_EQ(host.frames().size(), 2u);
    input->close();
}

TEST_F(StreamFramingRules, InputsReadingBetweenPartsThroughOneSharedBufferEachGetTheirOwnPartsWhole)
{
    // Small parts; every other read ends where a part ends, the others in
    // the middle of one. The reads that start between two parts go through
    // the buffer every input shares, and what they leave of a part is
    // carried over into the input's own buffer before the other input reads.
    struct Camera {
        std::unique_ptr<TavInput> input;
        std::unique_ptr<CameraSocket> socket;
        std::string stream;
        std::vector<size_t> readEnds;
        size_t at = 0;
        std::vector<std::string> expected;
    } cameras[2];
    for (int c = 0; c < 2; ++c) {
        Camera& camera = cameras[c];
        camera.input.reset(new TavInput(loopbackCamera, 3 + c, 0));
        camera.socket.reset(new CameraSocket(*camera.input));
        ASSERT_TRUE(camera.socket->open);
        camera.stream = mjpegHttpHeader();
        for (int n = 1; n <= 40; ++n) {
            std::string payload = std::to_string(c) + ":" + std::to_string(n) + ":";
            payload += std::string(2000 + 97 * n, static_cast<char>('a' + (n + c) % 26));
            const size_t partStart = camera.stream.size();
            camera.stream += singlePart("image/jpeg", payload, "X-Tag: " + std::to_string(n) + "\r\n");
            camera.readEnds.push_back(partStart + (camera.stream.size() - partStart) / 2);
            camera.readEnds.push_back(camera.stream.size());
            camera.expected.push_back(payload);
        }
    }
    for (size_t round = 0; round < cameras[0].readEnds.size(); ++round) {
        for (Camera& camera : cameras) {
            const size_t end = camera.readEnds[round];
            ASSERT_TRUE(camera.socket->send(camera.stream, camera.at, end - camera.at));
            camera.at = end;
            camera.input->receive();
        }
    }
    for (int c = 0; c < 2; ++c) {
        std::vector<std::string> got;
        for (const auto& frame : host.frames())
            if (TAV_SOURCE_DEVICE(frame.source) == static_cast<uint32_t>(3 + c))
                got.push_back(frame.payload);
        EXPECT_EQ(got, cameras[c].expected) << "camera " << c;
        // Each half part that a read between parts brought was carried over.
        EXPECT_GT(cameras[c].input->bytesCompacted(), 30u * 1000u);
        cameras[c].input->close();
    }
}

TEST_F(StreamFramingRules, ReadsOfALargePartEndWithItSoNothingIsMovedAndFewPagesAreHeld)
{
    auto input = makeInput(mjpeg);
    CameraSocket camera(*input);
    ASSERT_TRUE(camera.open);
    const uint32_t partBytes = 200000;
    std::string stream = mjpegHttpHeader();
    for (int n = 1; n <= 8; ++n)
        stream += singlePart("image/jpeg", std::string(partBytes, static_cast<char>('a' + n)),
                             "X-Tag: " + std::to_string(n) + "\r\n");
    // The camera's bytes come in pieces that end anywhere in a part, one
    // read after each; a read takes all that is there unless the part in
    // hand ends before.
    const size_t piece = 150001;
    size_t at = 0;
    for (int round = 0; round < 1000 && host.frames().size() < 8; ++round) {
        if (at < stream.size())
            at += camera.offer(stream, at, std::min(piece, stream.size() - at));
        input->receive();
    }
    EXPECT_EQ(host.frames().size(), 8u);
    // The pieces of the first two parts that came in by themselves were
    // copied out of the shared buffer; from then on the parts are read in
    // the input's own buffer, and only the start of a part that came in
    // behind a finished one is moved.
    EXPECT_LE(input->bytesCompacted(), 2 * piece + 8 * TavInput::SmallRemainder);
    // About two parts' pages, not the whole buffer's.
    EXPECT_LT(residentPages(*input), TavInput::ReceiveBufferSize / 4096 / 2);
    input->close();
}

TEST_F(StreamFramingRules, LargePartsThatComeWholeAreReadWithoutTouchingTheInputsOwnBuffer)
{
    auto input = makeInput(mjpeg);
    CameraSocket camera(*input);
    ASSERT_TRUE(camera.open);
    std::string stream = mjpegHttpHeader();
    size_t firstPartEnd = 0;
    for (int n = 1; n <= 8; ++n) {
        stream += singlePart("image/jpeg", std::string(150000, static_cast<char>('a' + n)),
                             "X-Tag: " + std::to_string(n) + "\r\n");
        if (n == 1)
            firstPartEnd = stream.size();
    }
    // The response head and the first part, then one whole part a read
    // (each smaller than what the socket pair holds).
    size_t at = camera.offer(stream, 0, firstPartEnd);
    input->receive();
    const size_t pagesAfterFirst = residentPages(*input);
    for (int round = 0; round < 100 && host.frames().size() < 8; ++round) {
        const size_t partEnd = std::min(stream.size(), stream.find("--myboundary", at + 1));
        if (at < stream.size())
            at += camera.offer(stream, at, partEnd - at);
        input->receive();
    }
    ASSERT_EQ(host.frames().size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(host.frames()[i].payload, std::string(150000, static_cast<char>('a' + i + 1)));
    // Nothing of the pictures was copied, at most a boundary line.
    EXPECT_LT(input->bytesCompacted(), 100u);
    // The parts after the first never reached the input's own pages.
    EXPECT_EQ(residentPages(*input), pagesAfterFirst);
    input->close();
}
