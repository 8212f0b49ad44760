// Streams written by muxers nobody here wrote, read by the plug-in byte for
// byte: FFmpeg's mpjpeg muxer (one CR LF before every boundary line, its own
// word "ffmpeg" unless told otherwise), GStreamer's multipartmux (each part
// opened by its boundary line, the last one ended by its payload), and the
// NAL units of a fresh libx264 stream put in parts by multipartmux. The
// simulator plays each file back as it is, in pieces of sizes of their own,
// and ends the stream in order at the file's end; FFmpeg also serves its
// stream itself, chunked, behind lighttpd. What the muxer wrote is cut out
// of its file by a reader of the tests' own (support/HttpBodyReader.h), and
// every part must reach the host, the last one too.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "reliability/InProcessPlugin.h"
#include "support/ChildProgram.h"
#include "support/HttpBodyReader.h"
#include "support/HttpServerProcess.h"
#include "support/TavcamPicture.h"
#include "support/TavcamProcess.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr int kToolMs = 60000;
constexpr int kPictures = 20;

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Writes the pictures of a test source as a JPEG file, one picture a frame.
bool makeJpegClip(const std::string& path, std::string& why)
{
    return runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc=size=160x120:rate=10", "-frames:v", std::to_string(kPictures), "-c:v", "mjpeg", "-q:v",
                       "5", "-f", "mjpeg", path},
                      kToolMs, &why) == 0;
}

// The NAL units of an Annex B stream, each with a four-byte start code.
std::vector<std::string> nalUnits(const std::string& stream)
{
    std::vector<size_t> starts;
    for (size_t at = stream.find(std::string("\0\0\1", 3)); at != std::string::npos;
         at = stream.find(std::string("\0\0\1", 3), at + 3))
        starts.push_back(at);
    std::vector<std::string> units;
    for (size_t i = 0; i < starts.size(); ++i) {
        size_t begin = starts[i] + 3;
        size_t end = i + 1 < starts.size() ? starts[i + 1] : stream.size();
        if (i + 1 < starts.size() && end > begin && stream[end - 1] == '\0')
            --end; // the four-byte start code of the next unit
        units.push_back(std::string("\0\0\0\1", 4) + stream.substr(begin, end - begin));
    }
    return units;
}

enum class Muxer {
    FfmpegMpjpeg,
    GstreamerJpeg,
    GstreamerH264,
};

struct MuxedCase {
    const char* name;
    Muxer muxer;
    const char* word;           // the boundary the muxer is told to write ("" its own)
    const char* ownWord;        // the word it then writes
    const char* boundaryHeader; // how the response head names it
    bool profileCamera;         // a newer camera's profile stream instead of a single-profile one
};

std::ostream& operator<<(std::ostream& out, const MuxedCase& c) { return out << c.name; }

class MuxedStreams : public ::testing::TestWithParam<MuxedCase>, public InProcessPlugin {
protected:
    // Makes the muxer's file; "" when it could not (why says so).
    std::string mux(const MuxedCase& c, std::string& why)
    {
        const std::string out = scratch.file("muxed.bin");
        const std::string word = c.word[0] ? c.word : "";
        if (c.muxer == Muxer::FfmpegMpjpeg) {
            std::vector<std::string> argv = {"ffmpeg",
                                             "-hide_banner",
                                             "-loglevel",
                                             "error",
                                             "-y",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "testsrc=size=160x120:rate=10",
                                             "-frames:v",
                                             std::to_string(kPictures),
                                             "-c:v",
                                             "mjpeg",
                                             "-q:v",
                                             "5",
                                             "-f",
                                             "mpjpeg"};
            if (!word.empty())
                argv.insert(argv.end(), {"-boundary_tag", word});
            argv.push_back(out);
            return runProgram(argv, kToolMs, &why) == 0 ? out : "";
        }
        std::string source;
        if (c.muxer == Muxer::GstreamerJpeg) {
            source = "videotestsrc num-buffers=" + std::to_string(kPictures) +
                     " ! video/x-raw,width=160,height=120,framerate=10/1 ! jpegenc";
        } else {
            // A fresh libx264 stream, one file a NAL unit, each file one part.
            const std::string clip = scratch.file("clip.h264");
            if (runProgram({"ffmpeg",
                            "-hide_banner",
                            "-loglevel",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=320x240:rate=10",
                            "-frames:v",
                            "50",
                            "-c:v",
                            "libx264",
                            "-g",
                            "10",
                            "-bf",
                            "0",
                            "-f",
                            "h264",
                            clip},
                           kToolMs, &why) != 0)
                return "";
            std::vector<std::string> units = nalUnits(readFile(clip));
            for (size_t i = 0; i < units.size(); ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "nal-%05zu.h264", i);
                std::ofstream(scratch.file(name), std::ios::binary) << units[i];
            }
            source = "multifilesrc location=" + scratch.file("nal-%05d.h264") + " index=0 caps=video/x-h264";
        }
        std::string pipeline = source + " ! multipartmux" + (word.empty() ? "" : " boundary=" + word) +
                               " ! filesink location=" + out;
        std::vector<std::string> argv = {"gst-launch-1.0", "-q"};
        std::istringstream words(pipeline);
        for (std::string w; words >> w;)
            argv.push_back(w);
        return runProgram(argv, kToolMs, &why) == 0 ? out : "";
    }
};

TEST_P(MuxedStreams, EveryPartTheMuxerWroteArrivesByteForByte)
{
    const MuxedCase& c = GetParam();
    const char* tool = c.muxer == Muxer::FfmpegMpjpeg ? "ffmpeg" : "gst-launch-1.0";
    if (!programInstalled(tool) || !programInstalled("ffmpeg"))
        GTEST_SKIP() << tool << " is not installed (./tav deps installs it)";
    std::string why;
    const std::string file = mux(c, why);
    ASSERT_FALSE(file.empty()) << why;
    const MultipartBody muxed = readMultipart(readFile(file), c.ownWord);
    ASSERT_GE(muxed.parts.size(), static_cast<size_t>(kPictures)) << muxed.error;
    size_t dashes = 0;
    for (const MultipartPart& part : muxed.parts)
        dashes += !part.payload.empty() && part.payload.back() == '-';
    RecordProperty("parts", static_cast<int>(muxed.parts.size()));
    RecordProperty("partsEndingInADash", static_cast<int>(dashes));

    std::vector<std::string> args = {"--set", std::string("1 replay ") + file,
                                     "--set", "1 boundary " + std::string(c.ownWord),
                                     "--set", std::string("1 boundary-header ") + c.boundaryHeader};
    if (c.profileCamera)
        args.insert(args.begin(), {"--kind", "multiprofile"});
    if (c.profileCamera && c.muxer == Muxer::GstreamerJpeg)
        args.insert(args.end(), {"--set", "1 profile2format JPEG"});
    TavcamProcess tavcam(args);
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    // A newer camera streams H.264 in profile 2, JPEG in profile 3.
    const bool h264 = c.muxer == Muxer::GstreamerH264;
    std::string device = cameraElement(1, tavcam.port(1), c.profileCamera ? 15 : 10);
    device.replace(device.find("<Channel Number=\"0\""), 19,
                   std::string("<Channel Number=\"0\" Standard=\"") + (h264 ? "5" : "0") + "\"");
    post(ConfigurationMessage, devicesDocument(device));

    // One stream connection plays the whole file and ends in order: every
    // part arrives, in order, the last one too. (A newer camera's first
    // connection, made before it is known, may bring a part or two first.)
    const std::vector<MultipartPart>& parts = muxed.parts;
    auto same = [&](const RecordedFrame& f, const MultipartPart& p) {
        return f.length == p.payload.size() && f.crc == tavcamCrc32(p.payload.data(), p.payload.size());
    };
    auto wholeRun = [&] {
        std::vector<RecordedFrame> frames = host.framesOf(1);
        for (size_t k = 0; k + parts.size() <= frames.size(); ++k) {
            size_t i = 0;
            while (i < parts.size() && same(frames[k + i], parts[i]))
                ++i;
            if (i == parts.size())
                return true;
        }
        return false;
    };
    EXPECT_TRUE(loop.runUntil(wholeRun, kWaitMs)) << host.frameCount(1) << " frames for " << parts.size() << " parts";
    // Nothing else: every frame delivered is one of the parts, whole.
    for (const RecordedFrame& f : host.framesOf(1)) {
        bool known = false;
        for (const MultipartPart& p : parts)
            known = known || same(f, p);
        EXPECT_TRUE(known) << "a frame of " << f.length << " bytes that the muxer never wrote";
    }
    EXPECT_EQ(host.logsContaining("broken stream"), 0u);
    ASSERT_TRUE(tavcam.stop());
}

const MuxedCase muxedCases[] = {
    {"ffmpegMpjpeg", Muxer::FfmpegMpjpeg, "myboundary", "myboundary", "bare", false},
    {"ffmpegMpjpegOwnWord", Muxer::FfmpegMpjpeg, "", "ffmpeg", "quoted", false},
    {"gstreamerMultipartmux", Muxer::GstreamerJpeg, "myboundary", "myboundary", "bare", false},
    {"gstreamerMultipartmuxOwnWord", Muxer::GstreamerJpeg, "", "ThisRandomString", "dashes", false},
    {"gstreamerMultipartmuxProfile", Muxer::GstreamerJpeg, "myboundary", "myboundary", "family", true},
    {"libx264InMultipartmux", Muxer::GstreamerH264, "myboundary", "myboundary", "family", true},
};

INSTANTIATE_TEST_SUITE_P(Muxers, MuxedStreams, ::testing::ValuesIn(muxedCases),
                         [](const ::testing::TestParamInfo<MuxedCase>& info) { return info.param.name; });

class FfmpegServer : public ::testing::Test, public InProcessPlugin { };

// FFmpeg serves its mpjpeg stream itself (chunked, with a Content-Type that
// names no boundary) behind lighttpd, which sends the stream requests to it
// and every other request to the simulated camera. It serves one client and
// ends its stream in order after the last picture.
TEST_F(FfmpegServer, EveryPictureOfItsOwnServerArrivesBehindLighttpd)
{
    if (!programInstalled("ffmpeg") || !HttpServerProcess::installed(HttpServer::Lighttpd))
        GTEST_SKIP() << "ffmpeg or lighttpd is not installed (./tav deps installs them)";
    std::string why;
    const std::string clip = scratch.file("clip.mjpeg"), reference = scratch.file("reference.mpjpeg");
    ASSERT_TRUE(makeJpegClip(clip, why)) << why;
    // The muxer's bytes, written once more to a file to be read here.
    ASSERT_EQ(runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "mjpeg", "-i", clip, "-c", "copy",
                          "-f", "mpjpeg", "-boundary_tag", "myboundary", reference},
                         kToolMs, &why),
              0)
        << why;
    const MultipartBody muxed = readMultipart(readFile(reference), "myboundary");
    ASSERT_EQ(muxed.parts.size(), static_cast<size_t>(kPictures)) << muxed.error;

    TavcamProcess tavcam({"--fps", "10", "--picture", "160x120"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    const int ffmpegPort = freeLoopbackPort();
    HttpServerProcess server(HttpServer::Lighttpd, {{"CAMERA_PORT", std::to_string(tavcam.port(1))},
                                                    {"STREAM_PORT", std::to_string(ffmpegPort)},
                                                    {"KEEPALIVE", "15"}});
    ASSERT_TRUE(server.ready()) << server.error();
    ChildProgram ffmpeg({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "mjpeg", "-i", clip, "-c", "copy",
                         "-f", "mpjpeg", "-boundary_tag", "myboundary", "-listen", "1",
                         "http://127.0.0.1:" + std::to_string(ffmpegPort) + "/"});
    ASSERT_TRUE(ffmpeg.started());

    post(ConfigurationMessage, devicesDocument(cameraElement(1, server.port(), 10)));
    const bool whole = loop.runUntil([&] { return host.frameCount(1) >= muxed.parts.size(); }, kWaitMs);
    EXPECT_TRUE(whole) << host.frameCount(1) << " of " << muxed.parts.size()
                       << " pictures arrived; ffmpeg: " << ffmpeg.output();
    std::vector<RecordedFrame> frames = host.framesOf(1);
    for (size_t i = 0; i < frames.size() && i < muxed.parts.size(); ++i) {
        const std::string& payload = muxed.parts[i].payload;
        EXPECT_EQ(frames[i].crc, tavcamCrc32(payload.data(), payload.size())) << "picture " << i;
    }
    EXPECT_GE(ffmpeg.wait(kWaitMs), 0) << "ffmpeg ended its stream";
    server.stop();
    ASSERT_TRUE(tavcam.stop());
}

} // namespace
