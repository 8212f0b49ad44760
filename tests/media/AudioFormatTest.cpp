// Every audio block carries the one audio format word; what the blocks hold
// reaches the host in the report, before the first block of another coding.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "MediaTestSupport.h"
#include "core/ReportNow.h"
#include "host/HostRecords.h"
#include "media/TavInput.h"

using namespace mediatest;

namespace {

// The reports sent, each as the number of frames the host had before it and
// the coding it states.
struct ReportLog {
    TavInput* input;
    HostCapture* host;
    std::vector<std::pair<size_t, int>> reports;
};

void noteReport(void* context)
{
    ReportLog& log = *static_cast<ReportLog*>(context);
    log.reports.emplace_back(log.host->frames().size(), log.input->audioFormat);
}

TEST(AudioFormat, ABlockOfAnotherCodingIsReportedBeforeItReachesTheHost)
{
    FakeClock clock;
    ClockGuard guard(clock);
    HostCapture host;
    const std::string ts = "X-Timestamp: 1300000000500\r\n";
    const struct {
        const char* name;
        unsigned profile;
        std::string stream;
        std::vector<std::pair<size_t, int>> reports;
    } cases[] = {
        {"single-profile PCM, as the report starts",
         0,
         mjpegHttpHeader() + singlePart("audio/wav", "pcm1", "X-Tag: 1\r\n") +
             singlePart("audio/wav", "pcm2", "X-Tag: 2\r\n"),
         {}},
        {"profile G.726, then mu-law",
         1,
         profileHttpHeader() + profilePart("audio/x-adpcm", "\x12\xAB", ts) +
             profilePart("audio/x-adpcm", "\x12\xAB", ts) + profilePart("audio/x-mulaw", "\x12\xAB", ts),
         {{0, TAV_AUDIO_G726}, {2, TAV_AUDIO_MULAW}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.clear();
        TavInput input(loopbackCamera, 3, 0);
        input.profileId = c.profile;
        input.codec = c.profile ? 5 : 0;
        ReportLog log {&input, &host, {}};
        setReportSender(noteReport, &log);
        input.takeBytes(c.stream.data(), static_cast<uint32_t>(c.stream.size()));
        clearReportSender(&log);
        EXPECT_EQ(log.reports, c.reports);
        const auto frames = host.frames();
        ASSERT_EQ(frames.size(), c.profile ? 3u : 2u);
        for (const HostRecord& frame : frames)
            EXPECT_EQ(frame.format, TAV_FORMAT_AUDIO);
    }
}

// A camera whose blocks change their coding at every block would have the
// report, printed for every camera, sent at every block: it is sent at most
// twice a second, and the blocks of a coding not reported are dropped.
TEST(AudioFormat, ACameraThatKeepsChangingItsCodingIsReportedAtMostTwiceASecond)
{
    FakeClock clock;
    ClockGuard guard(clock);
    HostCapture host;
    const std::string ts = "X-Timestamp: 1300000000500\r\n";
    std::string second;
    for (int block = 0; block < 20; ++block)
        second += profilePart(block % 2 ? "audio/x-mulaw" : "audio/x-adpcm", "\x12\xAB", ts);
    TavInput input(loopbackCamera, 3, 0);
    input.profileId = 1;
    input.codec = 5;
    ReportLog log {&input, &host, {}};
    setReportSender(noteReport, &log);
    const std::string head = profileHttpHeader();
    input.takeBytes(head.data(), static_cast<uint32_t>(head.size()));
    input.takeBytes(second.data(), static_cast<uint32_t>(second.size()));
    EXPECT_EQ(log.reports, (std::vector<std::pair<size_t, int>> {{0, TAV_AUDIO_G726}, {1, TAV_AUDIO_MULAW}}));
    // The blocks that reached the host are those of the coding reported:
    // the first G.726 one, then the mu-law ones.
    EXPECT_EQ(host.frames().size(), 11u);
    EXPECT_EQ(host.logsContaining("audio coding changes too often"), 1);
    // A second later the coding may change again.
    clock.advanceSeconds(1);
    input.takeBytes(second.data(), static_cast<uint32_t>(second.size()));
    clearReportSender(&log);
    EXPECT_EQ(log.reports.size(), 4u);
    EXPECT_EQ(host.frames().size(), 22u);
    EXPECT_EQ(host.logsContaining("audio coding changes too often"), 1);
}

} // namespace
