// The time of every frame, on the real clock: a camera that sends no time of
// its own (no X-Time, no X-Timestamp, as muxers and servers in front of
// cameras send) gets the time each frame arrived, so that a recorder filing
// frames by time keeps them apart; a camera time in whole seconds (X-Time)
// is kept, with the milliseconds of the frames within a second spaced at
// the rate the stream runs at.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "device/TavDevice.h"
#include "manager/Manager.h"
#include "support/HostCapture.h"
#include "support/TavcamProcess.h"
#include "support/TestEnvironment.h"

namespace {

constexpr int kWaitMs = 30000;

int64_t frameMillis(const CapturedRecord& frame)
{
    return static_cast<int64_t>(frame.record.seconds) * 1000 + frame.record.milliseconds;
}

int64_t wallMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class FrameTimes : public ::testing::Test {
protected:
    ~FrameTimes() override
    {
        for (auto& slot : manager.devices)
            slot.reset();
    }

    void configure(int port, int fps)
    {
        texts.push_back("<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"1\" Enabled=\"1\" "
                        "ipAddress=\"127.0.0.1\" Port=\"" +
                        std::to_string(port) +
                        "\" username=\"root\" password=\"pw\"><Video Inputs=\"1\"/><Codec><Encoder Number=\"0\">"
                        "<Channel Number=\"0\" Framerate=\"" +
                        std::to_string(fps) + "\"/></Encoder></Codec></Device></Devices></Ostrel>");
        manager.post(ConfigurationMessage,
                     new HostMessage {texts.back().data(), static_cast<uint32_t>(texts.back().size()), 0});
    }
    bool runUntil(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            manager.processMessages();
            manager.pollCycle();
            if (done())
                return true;
        }
        return false;
    }
    // The frames of the stream connection that is open now (the last
    // "Connected" event), of the given format.
    std::vector<CapturedRecord> latestFrames(uint32_t format)
    {
        std::vector<CapturedRecord> frames;
        for (const CapturedRecord& r : host.records()) {
            if (r.record.kind == TAV_RECORD_EVENT_XML && r.payload.find("Connected=\"1\"") != std::string::npos)
                frames.clear();
            if (r.record.kind == TAV_RECORD_VIDEO_FRAME && r.record.format == format)
                frames.push_back(r);
        }
        return frames;
    }

    ScratchDirectory scratch;
    HostCapture host;
    std::list<std::string> texts;
    ipManager manager;
};

TEST_F(FrameTimes, PicturesWithoutACameraTimeCarryTheTimeTheyArrived)
{
    TavcamProcess tavcam({"--fps", "10", "--picture", "160x120", "--set", "1 camera-time off"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    const int64_t start = wallMillis();
    configure(tavcam.port(1), 10);
    ASSERT_TRUE(runUntil([&] { return latestFrames(0x1000008u).size() >= 20; }));
    const int64_t end = wallMillis();
    std::vector<CapturedRecord> frames = latestFrames(0x1000008u);
    size_t outside = 0, unordered = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int64_t t = frameMillis(frames[i]);
        outside += t < start - 1000 || t > end + 1000;
        // Sent 100 ms apart: each its own time, in order.
        if (i > 0 && (t <= frameMillis(frames[i - 1]) || t - frameMillis(frames[i - 1]) >= 1000))
            ++unordered;
    }
    EXPECT_EQ(outside, 0u) << "frames stamped outside the time they arrived in";
    EXPECT_EQ(unordered, 0u) << "of " << frames.size() << " frames, stamped as at " << frameMillis(frames.front())
                             << " to " << frameMillis(frames.back());
}

TEST_F(FrameTimes, H264UnitsWithoutACameraTimeCarryTheTimeTheyArrived)
{
    TavcamProcess tavcam({"--kind", "multiprofile", "--fps", "10", "--set", "1 camera-time off"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    const int64_t start = wallMillis();
    configure(tavcam.port(1), 10);
    ASSERT_TRUE(runUntil([&] { return latestFrames(0x1000040u).size() >= 40; }));
    const int64_t end = wallMillis();
    std::vector<CapturedRecord> units = latestFrames(0x1000040u);
    size_t distinct = 1, outside = 0, backwards = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const int64_t t = frameMillis(units[i]);
        outside += t < start - 1000 || t > end + 1000;
        if (i > 0) {
            backwards += t < frameMillis(units[i - 1]);
            distinct += t != frameMillis(units[i - 1]);
        }
    }
    EXPECT_EQ(outside, 0u) << "units stamped outside the time they arrived in, from " << frameMillis(units.front());
    EXPECT_EQ(backwards, 0u);
    // The units of one picture may share its time; pictures do not.
    EXPECT_GE(distinct, units.size() / 4) << distinct << " times for " << units.size() << " units";
}

TEST_F(FrameTimes, MillisecondsWithinACameraSecondFollowTheRate)
{
    TavcamProcess tavcam({"--fps", "5", "--picture", "160x120"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    configure(tavcam.port(1), 5);
    ASSERT_TRUE(runUntil([&] { return latestFrames(0x1000008u).size() >= 16; }));
    std::vector<CapturedRecord> frames = latestFrames(0x1000008u);
    size_t sameSecond = 0, crowded = 0, unordered = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        const int64_t gap = frameMillis(frames[i]) - frameMillis(frames[i - 1]);
        unordered += gap <= 0;
        if (frames[i].record.seconds != frames[i - 1].record.seconds)
            continue;
        // 5 pictures a second are 200 ms apart, not crowded into the first
        // tenth of the camera's second.
        ++sameSecond;
        crowded += gap <= 150;
    }
    EXPECT_GE(sameSecond, 8u);
    EXPECT_EQ(crowded, 0u) << "of " << sameSecond << " pictures after another in the same second";
    EXPECT_EQ(unordered, 0u);
}

} // namespace
