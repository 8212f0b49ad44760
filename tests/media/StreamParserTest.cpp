/*
 * Drives a TavInput with hand-built camera streams and checks the records it hands to the host. A
 * test gets an input set up for one stream form from makeInput, then passes it bytes through feed,
 * where one call stands for one network read. Complete parts come out as frame records in the
 * capturing host, while an incomplete part stays in the input's buffer for the next read.
 * Position, clock and key frame state therefore carry over from feed to feed, so the order of the
 * calls within a test matters. Arrival times come from a fake clock, which makes the expected
 * seconds and milliseconds exact.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "MediaTestSupport.h"
#include "host/HostRecords.h"
#include "media/TavInput.h"
#include "support/StreamFormFixtures.h"

using namespace mediatest;

namespace {

constexpr uint32_t videoSource = 0x260300; // device 3, input 0
constexpr uint32_t audioSource = 0x260310;
const std::string xTime = "X-Time: 2011-03-04 05:06:07\r\n";
// This is the date in xTime read as UTC. It lies days before the fake clock's 1300000000, so a
// frame stamped from the wrong one of the two shows at once.
constexpr uint32_t xTimeSeconds = 1299215167;

// The values serve as indexes into the names in makeInput, so both lists must keep the same order
// and length.
enum class Stream {
    Mjpeg,
    Mpeg4,
    ProfileJpeg,
    ProfileH264
};

// An input reading the form's stream, asked for at 30 frames a second.
std::unique_ptr<TavInput> makeInput(Stream kind)
{
    static const char* const names[] = {"mjpeg", "mpeg4", "profile-jpeg", "profile-h264"};
    std::unique_ptr<TavInput> input(new TavInput(loopbackCamera, 3, 0));
    formfixture::fixtureNamed(names[static_cast<int>(kind)]).configure(*input);
    return input;
}

// Bytes go in with their length, so zero bytes inside a payload are passed on too. The input keeps
// what it can't use yet, and a test may cut a part at any place and send the rest with a second
// call.
void feed(TavInput& input, const std::string& bytes)
{
    input.takeBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Both lines end in CRLF because the result is placed among a part's headers. The tag numbers the
// frame and the time gives its whole second; together they yield the milliseconds the tests
// expect.
std::string tagged(int tag) { return "X-Tag: " + std::to_string(tag) + "\r\n" + xTime; }

// The length 8 is needed because the literal starts with a zero byte and would otherwise give an
// empty string. "cfg" is added separately since c and f are hex digits and would be read as part
// of the \x20 escape. The whole is 11 bytes.
const std::string mpeg4Config = std::string("\x00\x00\x01\x01\x00\x00\x01\x20", 8) + "cfg";
const std::string mpeg4Picture = std::string("\x00\x00\x01\xB6", 4);
// The configuration comes before the picture start code 00 00 01 B6, which marks where the
// configuration ends.
std::string keyFrame(const std::string& body) { return mpeg4Config + mpeg4Picture + body; }
// Builds a four-byte start code, the NAL header byte and the body. The low five bits of that byte
// are the H.264 type: 0x67 gives 7 (sequence parameters), 0x65 gives 5 (a key picture) and 0x41
// gives 1 (a delta picture).
std::string nal(int type, const std::string& body) { return std::string("\x00\x00\x00\x01", 4) + char(type) + body; }

} // namespace

// GoogleTest builds a new fixture for each test, so clock changes and captured records don't leak
// from one test to the next. Members are built in the order declared, so clock has to stand before
// the guard that is constructed from it.
class StreamParser : public ::testing::Test {
protected:
    FakeClock clock;
    ClockGuard guard {clock};
    HostCapture host;
};

// The milliseconds come from a frame's distance to the first tag of its second, at 30 a second and
// rounded down: tags 100, 101 and 102 give 0, 33 and 66. Starting from 0 must give the same
// result, so a tag of 0 can't stand for a missing one.
TEST_F(StreamParser, JpegFramesStartAfterTheSeparatorWithTheirTagClock)
{
    // The camera's numbers count from any value, 0 among them.
    for (int first : {100, 0}) {
        SCOPED_TRACE("numbered from " + std::to_string(first));
        host.clear();
        auto input = makeInput(Stream::Mjpeg);
        std::string header = mjpegHttpHeader();
        // Holding back the last five bytes leaves the separator unfinished, so the input may not
        // yet count as synced. The next read brings these bytes together with three whole parts.
        feed(*input, header.substr(0, header.size() - 5));
        EXPECT_TRUE(host.frames().empty());
        EXPECT_FALSE(input->synced);

        feed(*input, header.substr(header.size() - 5) + singlePart("image/jpeg", "one", tagged(first)) +
                         singlePart("image/jpeg", "two", tagged(first + 1)) +
                         singlePart("image/jpeg", "three", tagged(first + 2)));
        auto frames = host.frames();
        ASSERT_EQ(frames.size(), 3u);
        const char* payloads[] = {"one", "two", "three"};
        const uint32_t milliseconds[] = {0, 33, 66};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(frames[i].kind, static_cast<uint32_t>(TAV_RECORD_VIDEO_FRAME));
            EXPECT_EQ(frames[i].source, videoSource);
            EXPECT_EQ(frames[i].format, 0x1000008u);
            EXPECT_EQ(frames[i].frameType, 1);
            EXPECT_EQ(frames[i].frameFlags, 0);
            EXPECT_EQ(frames[i].seconds, xTimeSeconds);
            EXPECT_EQ(frames[i].milliseconds, milliseconds[i]);
            EXPECT_EQ(frames[i].payload, payloads[i]);
        }
        // Nothing may be left in the buffer once the last part is delivered.
        EXPECT_EQ(input->received, 0u);
    }
}

TEST_F(StreamParser, FirstFrameIsPrecededByTheConnectedReport)
{
    auto input = makeInput(Stream::Mjpeg);
    feed(*input, mjpegHttpHeader() + singlePart("image/jpeg", "one", tagged(1)));
    ASSERT_GE(host.records.size(), 2u);
    // The record count stands for "not found yet". Comparing with it inside the loop keeps the
    // first match of each kind, and the assertion behind the loop must hold before report is used
    // as an index.
    size_t report = host.records.size(), frame = host.records.size();
    for (size_t i = 0; i < host.records.size(); ++i) {
        if (host.records[i].kind == TAV_RECORD_EVENT_XML && report == host.records.size())
            report = i;
        if (host.records[i].kind == TAV_RECORD_VIDEO_FRAME && frame == host.records.size())
            frame = i;
    }
    ASSERT_LT(report, host.records.size());
    EXPECT_LT(report, frame);
    const std::string& text = host.records[report].payload;
    // 2490368 is 0x260000, the upper half of videoSource; the device number 3 is reported apart
    // from it.
    EXPECT_NE(text.find("<Devices ID=\"2490368\"><Device Number=\"3\"><Codec><Encoder Number=\"0\">"
                        "<Channel Number=\"0\" Connected=\"1\" Time=\"1300000000\" />"),
              std::string::npos)
        << text;
    EXPECT_TRUE(input->connected);
    // This is the clock's arrival time in whole seconds, not the 1299215167 from the part's
    // X-Time.
    EXPECT_EQ(input->lastFrameTime, 1300000000);
}

// At 30 a second, tag 139 is 39 steps past tag 100 and would land at 1300 ms, in the next second.
// The expected values match 966 ms for step 29 plus one millisecond for each further step: 966 +
// 10 = 976 and 966 + 11 = 977. Tag 141 brings a new X-Time and starts again at 0.
TEST_F(StreamParser, AFrameNumberPastTheRateStaysInItsSecond)
{
    auto input = makeInput(Stream::Mjpeg);
    // 30 frames a second asked for, yet the camera numbers 41 in one second
    // (or skipped numbers): the frames keep their order within the second
    // instead of running into the seconds after it.
    feed(*input, mjpegHttpHeader() + singlePart("image/jpeg", "a", tagged(100)) +
                     singlePart("image/jpeg", "b", tagged(139)) + singlePart("image/jpeg", "c", tagged(140)) +
                     singlePart("image/jpeg", "d", "X-Tag: 141\r\nX-Time: 2011-03-04 05:06:08\r\n"));
    auto frames = host.frames();
    ASSERT_EQ(frames.size(), 4u);
    const uint32_t seconds[] = {xTimeSeconds, xTimeSeconds, xTimeSeconds, xTimeSeconds + 1};
    const uint32_t milliseconds[] = {0, 976, 977, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(frames[i].seconds, seconds[i]) << i;
        EXPECT_EQ(frames[i].milliseconds, milliseconds[i]) << i;
    }
}

TEST_F(StreamParser, FrameNumbersFollowTheRateTheCameraKeeps)
{
    // Asked for 5 frames a second: a fifth of a second each.
    auto input = makeInput(Stream::Mjpeg);
    StreamSettings five;
    five.standard = 0;
    five.mpeg4 = 0;
    five.rate = 5;
    // Stored after makeInput has configured the input, so that these settings replace the 30
    // frames a second it asked for.
    input->storeSettings(five);
    std::string stream = mjpegHttpHeader();
    for (int tag = 10; tag < 15; ++tag)
        stream += singlePart("image/jpeg", "f", tagged(tag));
    feed(*input, stream);
    std::vector<uint32_t> got;
    for (const HostRecord& f : host.frames())
        got.push_back(f.milliseconds);
    EXPECT_EQ(got, (std::vector<uint32_t> {0, 200, 400, 600, 800}));

    // Asked for 30, the camera keeps 5: from its first whole second on the
    // frames are stamped at the rate it keeps.
    host.clear();
    input = makeInput(Stream::Mjpeg);
    stream = mjpegHttpHeader();
    // The tags run on across the seconds, while the expected milliseconds restart at 0 with each
    // new X-Time. The first second gets two frames to stand for a connection made partway through
    // it; the others get five, the rate to be learned. That rate can be known once a second has
    // passed in full, so 05:06:09 is the first to use steps of 200 ms.
    int tag = 1;
    for (const char* second : {"05:06:07", "05:06:08", "05:06:09", "05:06:10"})
        for (int n = 0; n < (std::string(second) == "05:06:07" ? 2 : 5); ++n)
            stream += singlePart("image/jpeg", "f",
                                 "X-Tag: " + std::to_string(tag++) + "\r\nX-Time: 2011-03-04 " + second + "\r\n");
    feed(*input, stream);
    got.clear();
    for (const HostRecord& f : host.frames())
        got.push_back(f.milliseconds);
    // The first second came in part, the second whole at the 30 asked for.
    EXPECT_EQ(got, (std::vector<uint32_t> {0, 33, 0, 33, 66, 100, 133, 0, 200, 400, 600, 800, 0, 200, 400, 600, 800}));
}

TEST_F(StreamParser, APartWithoutTheCamerasTimeIsStampedWhenItArrived)
{
    // Every form, parts without "X-Time:" or "X-Timestamp:", each read a
    // little later than the one before: each frame has the time its read
    // came, not the connection's (nor 1970).
    for (const formfixture::FormFixture* form : formfixture::everyForm()) {
        SCOPED_TRACE(form->form);
        host.clear();
        TavInput input(loopbackCamera, 3, 0);
        form->configure(input);
        input.takeBytes(formfixture::head(*form).data(), static_cast<uint32_t>(formfixture::head(*form).size()));
        const int64_t start = clock.now;
        for (size_t n = 1; n <= 4; ++n) {
            // 1337 ms is not a whole number of seconds, so both the seconds and the milliseconds
            // differ from read to read.
            clock.now = start + static_cast<int64_t>(n) * 1337;
            const std::string part = formfixture::plainPart(*form, "frame" + std::to_string(n), n) +
                                     formfixture::audioPart(*form, "audio", 10 + n);
            input.takeBytes(part.data(), static_cast<uint32_t>(part.size()));
        }
        auto frames = host.frames();
        // Four reads with one video and one audio part each make eight frames. Both frames of a
        // read share its time, hence i / 2 + 1 below: frames 2 and 3 belong to the second read, at
        // start + 2674 ms.
        ASSERT_EQ(frames.size(), 8u);
        for (size_t i = 0; i < frames.size(); ++i) {
            const int64_t arrived = start + static_cast<int64_t>(i / 2 + 1) * 1337;
            EXPECT_EQ(frames[i].seconds, static_cast<uint32_t>(arrived / 1000)) << i;
            EXPECT_EQ(frames[i].milliseconds, static_cast<uint32_t>(arrived % 1000)) << i;
        }
        // Puts the clock back so that the next form starts from the same time.
        clock.now = start;
    }
}

TEST_F(StreamParser, AnIncompletePartWaitsUnconsumed)
{
    auto input = makeInput(Stream::Mjpeg);
    std::string third = singlePart("image/jpeg", "third-frame", tagged(3));
    std::string half = third.substr(0, third.size() / 2);
    feed(*input, mjpegHttpHeader() + singlePart("image/jpeg", "first", tagged(1)) +
                     singlePart("image/jpeg", "second", tagged(2)) + half);
    EXPECT_EQ(host.frames().size(), 2u);
    // Exactly the bytes of the cut part must remain: fewer would lose the start of the third
    // frame, more would mean a delivered part is still there to be read again.
    ASSERT_EQ(input->unparsedLength(), half.size());
    EXPECT_EQ(std::string(input->unparsed(), input->unparsedLength()), half);
    // The buffer is kept zero-terminated behind the received bytes, which takes one byte of its
    // size.
    EXPECT_EQ(input->buffer[input->received], '\0');

    feed(*input, third.substr(half.size()));
    ASSERT_EQ(host.frames().size(), 3u);
    EXPECT_EQ(host.frames()[2].payload, "third-frame");
}

TEST_F(StreamParser, HeaderLookalikesInsideAPayloadAreNotHeaders)
{
    auto input = makeInput(Stream::Mjpeg);
    // The length 29 is given because the third byte is zero and would end the literal early. A
    // parser that searched the payload would find an alarm, a tag of 999 and a second length. The
    // flags, the 33 ms of the next frame and reportedMotion below show that none of them was used.
    std::string payload = std::string("\xFF\xD8\0X-Alarm: 8\r\nX-Tag: 999\r\n\r\n", 29) + "Content-Length: 5";
    feed(*input, mjpegHttpHeader() + singlePart("image/jpeg", payload, tagged(1)) +
                     singlePart("image/jpeg", "next", tagged(2)));
    auto frames = host.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, payload);
    EXPECT_EQ(frames[0].frameFlags, 0);
    EXPECT_EQ(frames[1].payload, "next");
    EXPECT_EQ(frames[1].milliseconds, 33u);
    EXPECT_EQ(input->reportedMotion, 0);
}

// Audio and video share one frame count here: tag 7 on an audio part is the base, so audio tag 8
// falls at 33 ms and video tag 9 at 66 ms. Audio alone must neither mark the input as connected
// nor send a report.
TEST_F(StreamParser, SingleProfileAudioFollowsTheVideoClockAndDoesNotConnect)
{
    auto input = makeInput(Stream::Mjpeg);
    feed(*input, mjpegHttpHeader() + singlePart("audio/wav", "pcm1", tagged(7)));
    auto frames = host.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, static_cast<uint32_t>(TAV_RECORD_AUDIO_FRAME));
    EXPECT_EQ(frames[0].source, audioSource);
    EXPECT_EQ(frames[0].format, 0x1000080u);
    EXPECT_EQ(frames[0].frameType, 0);
    EXPECT_EQ(frames[0].frameFlags, 0);
    EXPECT_EQ(frames[0].seconds, xTimeSeconds);
    EXPECT_EQ(frames[0].payload, "pcm1");
    EXPECT_FALSE(input->connected);
    EXPECT_TRUE(host.events().empty());

    // A video part behind an audio part of the same read is not held back.
    feed(*input, singlePart("audio/wav", "pcm2", tagged(8)) + singlePart("image/jpeg", "pic", tagged(9)));
    frames = host.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].payload, "pcm2");
    EXPECT_EQ(frames[1].milliseconds, 33u);
    EXPECT_EQ(frames[2].payload, "pic");
    EXPECT_EQ(frames[2].milliseconds, 66u);
}

TEST_F(StreamParser, AnIncompleteAudioPartWaitsBehindCompleteFrames)
{
    auto input = makeInput(Stream::Mjpeg);
    std::string audio = singlePart("audio/wav", "pcm-pcm-pcm", tagged(3));
    // The cut has to be longer than what singlePart puts behind the payload, or the payload would
    // already be complete.
    std::string part = audio.substr(0, audio.size() - 24); // inside the payload
    feed(*input, mjpegHttpHeader() + singlePart("image/jpeg", "a", tagged(1)) +
                     singlePart("image/jpeg", "b", tagged(2)) + part);
    EXPECT_EQ(host.frames().size(), 2u);
    EXPECT_EQ(std::string(input->unparsed(), input->unparsedLength()), part);
    feed(*input, audio.substr(part.size()));
    ASSERT_EQ(host.frames().size(), 3u);
    EXPECT_EQ(host.frames()[2].payload, "pcm-pcm-pcm");
}

// A delta picture ahead of the first key frame can't be decoded and is dropped, so four parts give
// three frames. Key frames have type 1 and delta frames type 2.
TEST_F(StreamParser, Mpeg4KeyFramesCarryTheConfigurationHeader)
{
    auto input = makeInput(Stream::Mpeg4);
    std::string stream = "HTTP/1.0 200 OK\r\n\r\n" + singlePart("image/mpeg4", "early-delta", xTime) +
                         singlePart("image/mpeg4", keyFrame("pic1"), tagged(1)) +
                         singlePart("image/mpeg4", "delta2", "") +
                         singlePart("image/mpeg4", keyFrame("pic3"), tagged(2));
    feed(*input, stream);
    auto frames = host.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].format, 0x1000020u);
    EXPECT_EQ(frames[0].frameType, 1);
    // The header comes first and is still in the key frame itself.
    EXPECT_EQ(frames[0].payload, mpeg4Config + keyFrame("pic1"));
    EXPECT_EQ(frames[1].frameType, 2);
    EXPECT_EQ(frames[1].payload, "delta2");
    // The delta part has neither a tag nor a time. It is placed one step of 1000 / 30 ms on, not
    // at its arrival, which would give 0 ms.
    EXPECT_EQ(frames[1].milliseconds, 33u);
    EXPECT_EQ(frames[2].frameType, 1);
    EXPECT_EQ(frames[2].payload, mpeg4Config + keyFrame("pic3"));
    // The second key frame replaces the stored configuration and does not add to it, so the length
    // stays 11.
    EXPECT_EQ(input->configLength, mpeg4Config.size());
}

TEST_F(StreamParser, Mpeg4ConfigurationHeaderIsTakenOnlyFromACompleteKeyFrame)
{
    auto input = makeInput(Stream::Mpeg4);
    std::string key = singlePart("image/mpeg4", keyFrame("picture"), tagged(1));
    // The search finds the last two bytes of the picture start code, as the configuration holds no
    // 01 B6. The first read thus ends with the code's two zero bytes, and a configuration taken at
    // that point would have no known end.
    size_t cut = key.find("\x01\xB6");
    ASSERT_NE(cut, std::string::npos);
    feed(*input, key.substr(0, cut)); // the picture start has not arrived yet
    EXPECT_FALSE(input->haveKeyFrame);
    feed(*input, key.substr(cut));
    auto frames = host.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, mpeg4Config + keyFrame("picture"));
}

// All audio parts have the same tag, so their times can't come from it. Each block moves the audio
// clock on by 200 ms from the key frame's time: the first five fall at 0 to 800 ms, and the sixth
// reaches 1000 ms, which must become the next second at 0 ms.
TEST_F(StreamParser, Mpeg4AudioClockAdvancesAndCarriesIntoSeconds)
{
    auto input = makeInput(Stream::Mpeg4);
    std::string stream = singlePart("image/mpeg4", keyFrame("k"), tagged(1));
    for (int i = 0; i < 6; ++i)
        stream += singlePart("audio/wav", "a" + std::to_string(i), "X-Tag: 1\r\n");
    feed(*input, stream);
    auto frames = host.frames();
    ASSERT_EQ(frames.size(), 7u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(frames[1 + i].seconds, xTimeSeconds);
        EXPECT_EQ(frames[1 + i].milliseconds, static_cast<uint32_t>(200 * i));
    }
    EXPECT_EQ(frames[6].seconds, xTimeSeconds + 1);
    EXPECT_EQ(frames[6].milliseconds, 0u);
}

// The first two parts are dropped, and the parameter set 0x67 opens the stream as a key frame.
// After that even a part of three bytes, too short to have a type, is passed on as a delta frame.
// Six parts therefore give four frames.
TEST_F(StreamParser, H264DeliversNothingBeforeTheFirstKeyNalAndEveryPartAfter)
{
    auto input = makeInput(Stream::ProfileH264);
    const std::string ts = "X-Timestamp: 1300000000123\r\n";
    std::string stream = profileHttpHeader() + profilePart("video/x-h264", nal(0x41, "p0"), ts) +
                         // A NAL of four bytes: the byte behind it is not its type.
                         profilePart("video/x-h264", std::string("\x00\x00\x00\x01", 4), ts) +
                         profilePart("video/x-h264", nal(0x67, "sps"), ts) +
                         profilePart("video/x-h264", nal(0x41, "p1"), ts) +
                         profilePart("video/x-h264", std::string("\x00\x00\x01", 3), ts) +
                         profilePart("video/x-h264", nal(0x65, "idr"), "");
    feed(*input, stream);
    auto frames = host.frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].payload, nal(0x67, "sps"));
    EXPECT_EQ(frames[0].frameType, 1);
    EXPECT_EQ(frames[0].format, 0x1000040u);
    EXPECT_EQ(frames[0].seconds, 1300000000u);
    EXPECT_EQ(frames[0].milliseconds, 123u);
    EXPECT_EQ(frames[1].frameType, 2);
    EXPECT_EQ(frames[2].payload, std::string("\x00\x00\x01", 3));
    EXPECT_EQ(frames[2].frameType, 2);
    EXPECT_EQ(frames[3].frameType, 1);
    // Without "X-Timestamp:" the time is when the part arrived.
    EXPECT_EQ(frames[3].seconds, 1300000000u);
    // The seconds are the same as in the parts before, so the 0 ms is what tells the arrival time
    // from a repeated 123.
    EXPECT_EQ(frames[3].milliseconds, 0u);
}

TEST_F(StreamParser, UnreadableTimestampsTakeTheCurrentTime)
{
    auto input = makeInput(Stream::ProfileJpeg);
    // The 456 ms make the clock's time easy to tell from a value that was merely cut to whole
    // seconds.
    clock.now = 1400000000456LL;
    std::string stream = profileHttpHeader();
    // The three values are no number, a negative one, and one of 315537897600 seconds, more than
    // 32 bits can hold. Each value is also the payload, so a failed check names it.
    for (const char* value : {"soon", "-5", "315537897600000"})
        stream += profilePart("image/jpeg", value, std::string("X-Timestamp: ") + value + "\r\n");
    feed(*input, stream);
    auto frames = host.frames();
    ASSERT_EQ(frames.size(), 3u);
    for (const HostRecord& f : frames) {
        EXPECT_EQ(f.seconds, 1400000000u) << f.payload;
        EXPECT_EQ(f.milliseconds, 456u) << f.payload;
        EXPECT_EQ(f.format, 0x1000008u);
    }
}

// ADPCM packs two four-bit samples into a byte, and their order is turned round for the host: 12
// AB becomes 21 BA. The mu-law block with the same bytes must come through unchanged, and the text
// part gives no frame at all.
TEST_F(StreamParser, ProfileAudioIsDeliveredWithAdpcmNibblesSwapped)
{
    auto input = makeInput(Stream::ProfileH264);
    const std::string ts = "X-Timestamp: 1300000000500\r\n";
    feed(*input, profileHttpHeader() + profilePart("audio/x-adpcm", "\x12\xAB", ts) +
                     profilePart("audio/x-mulaw", "\x12\xAB", ts) + profilePart("text/plain", "skip", ts));
    auto frames = host.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, "\x21\xBA");
    EXPECT_EQ(frames[1].payload, "\x12\xAB");
    // Every block carries the one audio format word; the report tells the
    // host what they hold.
    EXPECT_EQ(frames[0].format, TAV_FORMAT_AUDIO);
    EXPECT_EQ(frames[1].format, TAV_FORMAT_AUDIO);
    for (const HostRecord& f : frames) {
        EXPECT_EQ(f.kind, static_cast<uint32_t>(TAV_RECORD_AUDIO_FRAME));
        EXPECT_EQ(f.source, audioSource);
        EXPECT_EQ(TAV_FORMAT_CODEC(f.format), TAV_CODEC_AUDIO);
        EXPECT_EQ(f.frameType, 0);
        EXPECT_EQ(f.frameFlags, 0);
        EXPECT_EQ(f.seconds, 1300000000u);
        EXPECT_EQ(f.milliseconds, 500u);
    }
    EXPECT_FALSE(input->connected);
}

// The flag belongs to the frame whose part has the status word: the first gets 0x80, and the
// second, without one, gets 0. reportedMotion still stands at 1 after the second frame.
TEST_F(StreamParser, ProfileStatusWordsRaiseMotionOnTheirFrame)
{
    auto input = makeInput(Stream::ProfileJpeg);
    feed(*input, profileHttpHeader() + profilePart("image/jpeg", "m", "X-Status: 00010000\r\n") +
                     profilePart("image/jpeg", "n", ""));
    auto frames = host.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].frameFlags, 0x80);
    EXPECT_EQ(frames[1].frameFlags, 0);
    EXPECT_EQ(input->reportedMotion, 1);
}

TEST_F(StreamParser, AReadThatFillsTheBufferWithCompletePartsIsNotAFullBuffer)
{
    auto input = makeInput(Stream::Mjpeg);
    std::string stream = mjpegHttpHeader();
    // One byte of the buffer is set aside for the terminating zero, so this is the most a single
    // read can bring.
    const uint32_t room = TavInput::ReceiveBufferSize - 1;
    int parts = 0;
    while (true) {
        std::string part = singlePart("image/jpeg", std::string(100000, 'j'), tagged(1 + parts));
        // Stops while there is still room for one more large part, which leaves the last part
        // enough space for its headers as well as a payload.
        if (stream.size() + 2 * part.size() > room)
            break;
        stream += part;
        ++parts;
    }
    // A last part sized so that the read ends exactly at the buffer's room.
    const size_t remaining = room - stream.size();
    // The size of a part includes its headers, so the payload length is found by trying the 200
    // lengths below the remaining room. If none fits exactly, the assertion on stream.size() ends
    // the test.
    for (size_t length = remaining > 200 ? remaining - 200 : 0; length < remaining; ++length) {
        std::string last = singlePart("image/jpeg", std::string(length, 'k'), tagged(1 + parts));
        if (last.size() == remaining) {
            stream += last;
            break;
        }
    }
    ASSERT_EQ(stream.size(), room);

    // The read must be taken whole and every part delivered before the buffer is judged full;
    // afterwards it is empty again.
    EXPECT_EQ(input->takeBytes(stream.data(), room), room);
    EXPECT_EQ(host.frames().size(), static_cast<size_t>(parts + 1));
    EXPECT_EQ(host.logsContaining("receive buffer full"), 0);
    EXPECT_TRUE(input->connected);
    EXPECT_EQ(input->received, 0u);
}

TEST_F(StreamParser, ABufferFullOfGarbageIsGivenUpWithoutAFrame)
{
    auto input = makeInput(Stream::Mjpeg);
    std::string garbage(TavInput::ReceiveBufferSize / 2, 'x');
    // Bytes without a separator are looked through for one, a buffer's
    // worth of them at most.
    for (int i = 0; i < 3 && host.logsContaining("broken stream") == 0; ++i)
        input->takeBytes(garbage.data(), static_cast<uint32_t>(garbage.size()));
    EXPECT_EQ(host.logsContaining("broken stream: no separator within the receive buffer"), 1);
    EXPECT_EQ(host.logsContaining("receive buffer full"), 0);
    EXPECT_TRUE(host.frames().empty());
}

TEST_F(StreamParser, AJpegPartWithoutLengthIsLoggedOnceAndTheNextPartArrives)
{
    auto input = makeInput(Stream::Mjpeg);
    // While the headers are still arriving nothing is logged.
    feed(*input, mjpegHttpHeader() + "Content-Type: image/jpeg\r\nX-Tag: 1");
    EXPECT_EQ(host.logsContaining("broken stream"), 0);
    feed(*input, "\r\n\r\npayload\r\n\r\n--myboundary\r\n");
    // A second part without a length must not log again, hence the count of 1 below. The separator
    // behind its payload lets the parser find its way to the next part.
    feed(*input, "Content-Type: image/jpeg\r\nX-Tag: 2\r\n\r\nagain\r\n\r\n--myboundary\r\n");
    feed(*input, singlePart("image/jpeg", "good", tagged(3)));
    EXPECT_EQ(host.logsContaining("broken stream: no Content-Length"), 1);
    ASSERT_EQ(host.frames().size(), 1u);
    EXPECT_EQ(host.frames()[0].payload, "good");
}

TEST_F(StreamParser, OtherCodecCombinationsDiscardTheBytes)
{
    auto input = makeInput(Stream::Mjpeg);
    // Set after makeInput so that it overrides the codec of the MJPEG form and leaves a
    // combination the input can't parse. The bytes must then be dropped, or they would pile up in
    // the buffer with each read.
    input->codec = 5; // H.264 needs a profile
    feed(*input, mjpegHttpHeader() + singlePart("image/jpeg", "x", tagged(1)));
    EXPECT_TRUE(host.frames().empty());
    EXPECT_EQ(input->unparsedLength(), 0u);
}
