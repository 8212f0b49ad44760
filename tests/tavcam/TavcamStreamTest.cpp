// The simulator's streams, read off a raw socket: the exact multipart forms
// of the single-profile and profile scripts, pictures a real decoder
// accepts, coded video cut where the camera cuts it, audio blocks, the
// status word of scripted events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "support/TavcamMultipart.h"
#include "support/TavcamPicture.h"
#include "support/TavcamProcess.h"
#include "support/TavcamSocket.h"

namespace {

// Each test starts a simulator, requests a stream over a raw socket and collects bytes until the
// parts it needs have arrived. The growing buffer is cut into parts by one of two cutters, chosen
// by Form, and the tests then check header names, payload bytes and frame numbers. Collecting can
// end early on a timeout or a closed connection, so tests confirm that they have enough parts
// before indexing them. Settings are changed by a separate request before the stream is opened.
constexpr int kWaitMs = 15000;
// Compared as a whole, so header order, spacing and the dashes inside the boundary value all
// matter.
const char kStreamHead[] = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--myboundary\r\n\r\n";

enum class Form {
    Single,
    Profile
};

TavcamCut cut(const std::string& bytes, Form form)
{
    return form == Form::Single ? cutSingleProfileStream(bytes) : cutProfileStream(bytes);
}

// Reads a stream until `done` is true of its parts (or the time is up).
TavcamCut pullUntil(int port, const std::string& target, Form form,
                    const std::function<bool(const std::vector<TavcamPart>&)>& done)
{
    TavcamSocket socket(port);
    socket.send(tavcamRequest(target));
    std::string bytes;
    // One deadline covers the whole collection, however many reads it takes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    TavcamCut result = cut(bytes, form);
    while (!done(result.parts) && std::chrono::steady_clock::now() < deadline) {
        // Waiting at most a second per read lets the loop look at the deadline again even when the
        // camera sends nothing. Only a closed connection ends the loop here.
        if (socket.readSome(bytes, 1000) == TavcamSocket::Read::Closed)
            break;
        // The whole buffer is cut again from its start, because a part may have been incomplete
        // after the previous read. `done` therefore sees all parts so far on each call and needs
        // no memory of its own.
        result = cut(bytes, form);
    }
    return result;
}

// May return more parts than asked for, when one read completes several, or fewer after a timeout
// or close. Callers check the size with ASSERT_GE.
TavcamCut pull(int port, const std::string& target, Form form, size_t parts)
{
    return pullUntil(port, target, form, [parts](const std::vector<TavcamPart>& p) { return p.size() >= parts; });
}

// Names keep the order in which the part holds them, so comparing with a list checks order and
// absence of extras as well as presence.
std::vector<std::string> headerNames(const TavcamPart& part)
{
    std::vector<std::string> names;
    for (const auto& h : part.headers)
        names.push_back(h.first);
    return names;
}

int nalType(const std::string& payload)
{
    // Skips the four-byte start code 00 00 00 01 and keeps the low five bits of the next byte:
    // 0x65 gives 5, an IDR slice, and 0x67 gives 7, a sequence parameter set. A payload with
    // nothing after the start code gives -1, which matches no type.
    return payload.size() > 4 ? static_cast<unsigned char>(payload[4]) & 0x1F : -1;
}

// "2011-03-04 05:06:07"
bool looksLikeUtc(const std::string& text)
{
    // Each d stands for one digit and other characters must match exactly. Only the shape is
    // checked, not whether the month or hour is in range.
    const std::string form = "dddd-dd-dd dd:dd:dd";
    if (text.size() != form.size())
        return false;
    for (size_t i = 0; i < form.size(); ++i)
        if (form[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != form[i])
            return false;
    return true;
}

// The MPEG-4 test expects the same list on its key-frame parts.
const std::vector<std::string> kJpegHeaders = {"Content-Type", "Content-Length", "X-Tag", "X-Time", "X-Alarm"};

TEST(TavcamStream, JpegPartsDecode)
{
    TavcamProcess tavcam;
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    TavcamCut stream = pull(tavcam.port(1), "/ipcam/sjpeg.cgi?setfps=30", Form::Single, 4);
    ASSERT_GE(stream.parts.size(), 4u) << stream.error;
    EXPECT_EQ(stream.responseHead, kStreamHead);
    for (size_t i = 0; i < 4; ++i) {
        const TavcamPart& part = stream.parts[i];
        EXPECT_EQ(headerNames(part), kJpegHeaders);
        EXPECT_EQ(part.header("Content-Type"), "image/jpeg");
        // Tags count from 1 on a new connection, and the stamp inside the picture must agree with
        // them. A skipped or repeated frame would show up in either.
        EXPECT_EQ(part.header("X-Tag"), std::to_string(i + 1));
        EXPECT_TRUE(looksLikeUtc(part.header("X-Time"))) << part.header("X-Time");
        EXPECT_EQ(part.header("X-Alarm"), "0");
        int width = 0, height = 0;
        std::string error;
        EXPECT_TRUE(decodesAsJpeg(part.payload, width, height, error)) << error;
        EXPECT_EQ(width, 720);
        EXPECT_EQ(height, 480);
        TavcamStamp stamp = readTavcamStamp(part.payload);
        EXPECT_TRUE(stamp.found && stamp.intact);
        EXPECT_EQ(stamp.camera, 1);
        EXPECT_EQ(stamp.frame, i + 1);
    }
    EXPECT_TRUE(tavcam.stop());
    ASSERT_EQ(tavcam.sent().size(), 1u);
    // The camera may have sent more frames than the test read before it hung up, so this is a
    // lower bound.
    EXPECT_GE(tavcam.sent()[0].frames, 4u);
}

TEST(TavcamStream, JpegFollowsTheResolutionSettingAndRequestedRate)
{
    TavcamProcess tavcam;
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    ASSERT_EQ(tavcamBody(tavcamGet(tavcam.port(1), "/vb.htm?resolution=0")), "OK resolution\r\n");
    TavcamCut stream = pull(tavcam.port(1), "/ipcam/sjpeg.cgi?setfps=25", Form::Single, 1);
    ASSERT_GE(stream.parts.size(), 1u) << stream.error;
    int width = 0, height = 0;
    std::string error;
    EXPECT_TRUE(decodesAsJpeg(stream.parts[0].payload, width, height, error)) << error;
    EXPECT_EQ(width, 360);
    EXPECT_EQ(height, 240);
    ASSERT_TRUE(tavcam.waitForLog(1, "stream", 1, kWaitMs));
    // The log shows the size and rate the camera settled on for the stream, which the picture
    // alone cannot prove for the rate.
    EXPECT_NE(tavcam.log(1, "stream")[0].text.find("360x240 fps=25"), std::string::npos);
    EXPECT_TRUE(tavcam.stop());
}

TEST(TavcamStream, Mpeg4KeyFramesCarryTheConfigurationHeader)
{
    TavcamProcess tavcam({"--kind", "mpeg4"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    TavcamCut stream = pullUntil(tavcam.port(1), "/ipcam/mpeg4.cgi?audiostream=1", Form::Single,
                                 [](const std::vector<TavcamPart>& parts) {
                                     bool key = false, audio = false;
                                     for (const TavcamPart& p : parts) {
                                         // Audio parts carry X-Tag too, so the tag marks a key
                                         // frame only together with the video content type.
                                         key = key || (p.has("X-Tag") && p.header("Content-Type") == "image/mpeg4");
                                         audio = audio || p.header("Content-Type") == "audio/wav";
                                     }
                                     return key && audio && parts.size() > 3;
                                 });
    ASSERT_GT(stream.parts.size(), 3u) << stream.error;
    EXPECT_EQ(stream.responseHead, kStreamHead);
    EXPECT_FALSE(stream.parts[0].has("X-Tag")) << "a stream starts before a key frame";
    // The explicit length is needed because the bytes begin with zeros. Built from the literal
    // alone, the string would be empty and the comparison below would succeed for any payload.
    const std::string configuration("\x00\x00\x01\x01\x00\x00\x01\x20", 8);
    const std::string picture("\x00\x00\x01\xb6", 4);
    size_t keys = 0, audio = 0;
    for (const TavcamPart& part : stream.parts) {
        if (part.header("Content-Type") == "audio/wav") {
            ++audio;
            EXPECT_EQ(headerNames(part), (std::vector<std::string> {"Content-Type", "Content-Length", "X-Tag"}));
            EXPECT_EQ(part.payload.size(), 3200u);
            continue;
        }
        ASSERT_EQ(part.header("Content-Type"), "image/mpeg4");
        if (part.has("X-Tag")) {
            ++keys;
            EXPECT_EQ(headerNames(part), kJpegHeaders);
            EXPECT_EQ(part.payload.compare(0, configuration.size(), configuration), 0);
            // In a key frame the picture start code comes somewhere after the configuration
            // header; in other frames, checked below, it must be the very first bytes.
            EXPECT_NE(part.payload.find(picture), std::string::npos);
        } else {
            EXPECT_EQ(headerNames(part), (std::vector<std::string> {"Content-Type", "Content-Length", "X-Alarm"}));
            EXPECT_EQ(part.payload.compare(0, picture.size(), picture), 0);
        }
    }
    EXPECT_GE(keys, 1u);
    EXPECT_GE(audio, 1u);
    EXPECT_TRUE(tavcam.stop());
}

TEST(TavcamStream, ProfileH264StartsBeforeAKeyUnitThenSendsParameterSets)
{
    TavcamProcess tavcam({"--kind", "multiprofile"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    TavcamCut stream = pullUntil(tavcam.port(1), "/ipcam/stream.cgi?nowprofileid=2&audiostream=1", Form::Profile,
                                 [](const std::vector<TavcamPart>& parts) {
                                     bool idr = false, audio = false;
                                     for (const TavcamPart& p : parts) {
                                         idr = idr ||
                                               (p.header("Content-Type") == "video/x-h264" && nalType(p.payload) == 5);
                                         audio = audio || p.header("Content-Type") == "audio/x-adpcm";
                                     }
                                     return idr && audio;
                                 });
    EXPECT_EQ(stream.responseHead, kStreamHead);
    std::vector<int> types;
    size_t audio = 0;
    // Taken once, after the stream has been collected, so the tolerance below must cover the
    // collection time as well as any clock difference.
    long long nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    for (const TavcamPart& part : stream.parts) {
        // X-Timestamp is in milliseconds since the epoch. std::stoll throws if the header is
        // missing or not a number, which also fails the test.
        long long stamp = std::stoll(part.header("X-Timestamp"));
        EXPECT_LT(std::llabs(stamp - nowMs), 60000);
        if (part.header("Content-Type") == "audio/x-adpcm") {
            ++audio;
            EXPECT_EQ(headerNames(part), (std::vector<std::string> {"Content-Type", "Content-Length", "X-Timestamp"}));
            EXPECT_EQ(part.payload.size(), 800u);
            continue;
        }
        ASSERT_EQ(part.header("Content-Type"), "video/x-h264");
        EXPECT_EQ(headerNames(part),
                  (std::vector<std::string> {"Content-Type", "Content-Length", "X-Timestamp", "X-Status"}));
        EXPECT_EQ(part.payload.compare(0, 4, std::string("\x00\x00\x00\x01", 4)), 0);
        // Records the type of the first NAL unit in each video part; audio parts have already been
        // skipped, so neighbours in this list are neighbours in the video.
        types.push_back(nalType(part.payload));
    }
    ASSERT_FALSE(types.empty()) << stream.error;
    // Type 1 is a non-IDR slice: a new viewer joins in the middle of a group and cannot decode
    // until the parameter sets and IDR slice arrive.
    EXPECT_EQ(types.front(), 1);
    auto sps = std::find(types.begin(), types.end(), 7);
    ASSERT_NE(sps, types.end());
    // Makes sure there is a unit behind the sequence parameter set before it is read as the
    // picture parameter set, type 8.
    ASSERT_LT(sps + 1, types.end());
    EXPECT_EQ(*(sps + 1), 8);
    // The first IDR slice must come fewer than five places after the sequence parameter set. For
    // types 1, 7, 8, 5 the places are 3 and 1, and 3 < 6 holds.
    EXPECT_LT(std::find(types.begin(), types.end(), 5) - types.begin(), sps - types.begin() + 5);
    EXPECT_GE(audio, 1u);
    EXPECT_TRUE(tavcam.stop());
}

TEST(TavcamStream, ProfileJpegWithMulawFollowsTheProfileSettings)
{
    TavcamProcess tavcam({"--kind", "multiprofile", "--set", "1 audiotype G.711"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    // Two settings in one request get one answer line each, in the order asked, and a name without
    // a value is answered OK as well.
    ASSERT_EQ(tavcamBody(tavcamGet(tavcam.port(1), "/vb.htm?profile3resolution=320x240&videocodec")),
              "OK profile3resolution\r\nOK videocodec\r\n");
    TavcamCut stream = pullUntil(tavcam.port(1), "/ipcam/stream.cgi?nowprofileid=3&audiostream=1", Form::Profile,
                                 [](const std::vector<TavcamPart>& parts) {
                                     for (const TavcamPart& p : parts)
                                         if (p.header("Content-Type") == "audio/x-mulaw")
                                             return true;
                                     return false;
                                 });
    // Without these flags the loop would pass on a stream that lacked one of the two kinds, or had
    // no parts at all.
    bool sawPicture = false, sawAudio = false;
    for (const TavcamPart& part : stream.parts) {
        if (part.header("Content-Type") == "audio/x-mulaw") {
            sawAudio = true;
            EXPECT_EQ(part.payload.size(), 1600u);
        } else if (part.header("Content-Type") == "image/jpeg") {
            sawPicture = true;
            int width = 0, height = 0;
            std::string error;
            EXPECT_TRUE(decodesAsJpeg(part.payload, width, height, error)) << error;
            EXPECT_EQ(width, 320);
            EXPECT_EQ(height, 240);
        }
    }
    EXPECT_TRUE(sawPicture && sawAudio) << stream.error;
    EXPECT_TRUE(tavcam.stop());
}

struct StatusCase {
    const char* kind;
    const char* target;
    Form form;
    const char* header;
    std::vector<std::string> words; // frames 1..4
};

class TavcamStatusWord : public ::testing::TestWithParam<StatusCase> { };

TEST_P(TavcamStatusWord, FollowsTheScriptedFrames)
{
    const StatusCase& c = GetParam();
    // Each scripted event falls on a single frame: motion on 2, video loss on 3, alarm on 4. Frame
    // 1 shows the word with nothing active.
    TavcamProcess tavcam({"--kind", c.kind, "--motion", "1:2:2", "--loss", "1:3:3", "--alarm", "1:4:4"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    TavcamCut stream = pull(tavcam.port(1), c.target, c.form, 4);
    ASSERT_GE(stream.parts.size(), 4u) << stream.error;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(stream.parts[i].header(c.header), c.words[i]) << "frame " << i + 1;
    EXPECT_TRUE(tavcam.stop());
}

// Both forms report the same events in different notations: motion is 8 in X-Alarm but 00010000 in
// X-Status. The profile target turns audio off, so part i is always frame i + 1 and no sound block
// shifts the index.
INSTANTIATE_TEST_SUITE_P(
    TavcamForms, TavcamStatusWord,
    ::testing::Values(StatusCase {"jpeg", "/ipcam/sjpeg.cgi?setfps=30", Form::Single, "X-Alarm", {"0", "8", "16", "4"}},
                      StatusCase {"multiprofile",
                                  "/ipcam/stream.cgi?nowprofileid=3&audiostream=0",
                                  Form::Profile,
                                  "X-Status",
                                  {"00000000", "00010000", "00000100", "00000001"}}));

} // namespace
