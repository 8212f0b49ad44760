// A full plug-in, 255 cameras from one simulator, and a third of them
// misbehaving in different ways at the same moment: the others stream on
// undisturbed, the misbehaving ones recover, and the books of every camera
// balance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/TavDevice.h"
#include "media/TavInput.h"
#include "reliability/FrameLedger.h"
#include "reliability/InProcessPlugin.h"
#include "support/TavcamProcess.h"

namespace {

constexpr int kCameras = 255;
constexpr int kFps = 2;
constexpr int kWaitMs = 45000;
// A step is taken each time every healthy camera has delivered a frame since
// the last one, so that none of them ever looks silent.
constexpr int kStepSeconds = 3;
constexpr size_t kRecoveryFrames = 4;

struct Misbehaviour {
    int first, last; // cameras
    const char* rule;
    uint64_t partsBeforeFault;
    // The first part after the fault: whole, carrying a false
    // "Content-Length", or behind garbage that took its separator.
    FaultedPart faultedPart;
};

constexpr FaultedPart whole = FaultedPart::Whole;

// Cameras 1 to 85; the others behave.
const Misbehaviour misbehaviours[] = {
    {1, 10, "stall 2 count=1", 2, whole},
    {11, 20, "stall-header 2 count=1", 2, whole},
    {21, 30, "drop 2 count=1", 2, whole},
    {31, 40, "garbage 2 count=1", 2, FaultedPart::MayBeLost},
    {41, 50, "length 2 negative count=1", 2, FaultedPart::Undeliverable},
    {51, 60, "big 2 count=1", 2, whole},
    {61, 70, "silent scope=stream count=1", 0, whole},
    {71, 78, "status 500 scope=stream count=1", 0, whole},
    {79, 85, "reset scope=stream count=1", 0, whole},
};
constexpr int kLastMisbehaving = 85;

const Misbehaviour* misbehaviourOf(int camera)
{
    for (const Misbehaviour& m : misbehaviours)
        if (camera >= m.first && camera <= m.last)
            return &m;
    return nullptr;
}

class FaultInjectionMany : public ::testing::Test, public InProcessPlugin { };

TEST_F(FaultInjectionMany, AThirdOf255CamerasMisbehaveAtOnceAndNothingIsLostOrDoubled)
{
    TavcamProcess tavcam(
        {"--cameras", std::to_string(kCameras), "--fps", std::to_string(kFps), "--picture", "160x120", "--log-parts"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    std::string devices;
    for (int n = 1; n <= kCameras; ++n)
        devices += cameraElement(n, tavcam.port(n), kFps);
    post(ConfigurationMessage, devicesDocument(devices));

    int settledUpTo = 0; // cameras 1..settledUpTo have settled
    ASSERT_TRUE(loop.runUntil(
        [&] {
            while (settledUpTo < kCameras && settled(settledUpTo + 1))
                ++settledUpTo;
            return settledUpTo == kCameras;
        },
        kWaitMs))
        << settledUpTo << " cameras settled";

    auto input = [&](int n) -> TavInput* {
        auto* device = dynamic_cast<TavDevice*>(manager.device(n));
        return device ? device->getInput(0) : nullptr;
    };
    std::vector<size_t> framesAtFault(kCameras + 1);
    std::vector<uint64_t> streamBefore(kCameras + 1);
    std::vector<uint64_t> inputBefore(kCameras + 1);
    for (int n = 1; n <= kCameras; ++n) {
        streamBefore[n] = tavcam.log(n, "stream").back().connection;
        inputBefore[n] = input(n) ? input(n)->connection : 0;
    }
    for (const Misbehaviour& m : misbehaviours)
        ASSERT_TRUE(tavcam.ok("fault " + std::to_string(m.first) + "-" + std::to_string(m.last) + " " + m.rule));
    ASSERT_TRUE(tavcam.ok("drop 1-" + std::to_string(kLastMisbehaving)));

    std::vector<size_t> framesAtStep(kCameras + 1);
    for (int n = 1; n <= kCameras; ++n)
        framesAtStep[n] = host.frameCount(n);
    int steps = 0;
    auto stepWhenHealthyMovedOn = [&] {
        for (int n = kLastMisbehaving + 1; n <= kCameras; ++n)
            if (host.frameCount(n) <= framesAtStep[n])
                return;
        for (int n = 1; n <= kCameras; ++n)
            framesAtStep[n] = host.frameCount(n);
        loop.step(kStepSeconds);
        ++steps;
    };
    // The pictures the dropped connections still held count as before the
    // fault: each input reads its connection to the end before it opens the
    // next one, and only from then on are its frames counted.
    int reopenedUpTo = 0;
    ASSERT_TRUE(loop.runUntil(
        [&] {
            while (reopenedUpTo < kLastMisbehaving) {
                const int n = reopenedUpTo + 1;
                TavInput* stream = input(n);
                if (!stream || stream->fd == -1 || stream->connection == inputBefore[n])
                    return false;
                framesAtFault[n] = host.frameCount(n);
                ++reopenedUpTo;
            }
            return true;
        },
        kWaitMs, stepWhenHealthyMovedOn))
        << "cameras 1.." << reopenedUpTo << " opened a new stream";
    for (int n = kLastMisbehaving + 1; n <= kCameras; ++n)
        framesAtFault[n] = host.frameCount(n);
    int recoveredUpTo = 0;
    bool recovered = loop.runUntil(
        [&] {
            while (recoveredUpTo < kLastMisbehaving) {
                int n = recoveredUpTo + 1;
                if (host.frameCount(n) < framesAtFault[n] + misbehaviourOf(n)->partsBeforeFault + kRecoveryFrames)
                    return false;
                ++recoveredUpTo;
            }
            return true;
        },
        kWaitMs, stepWhenHealthyMovedOn);
    EXPECT_TRUE(recovered) << "cameras 1.." << recoveredUpTo << " recovered after " << steps << " steps";

    ASSERT_TRUE(tavcam.stop(30000));
    size_t delivered = 0, sent = 0;
    for (int n = 1; n <= kCameras; ++n) {
        const Misbehaviour* m = misbehaviourOf(n);
        LedgerOptions options;
        if (m)
            options.faultedPart = m->faultedPart;
        LedgerResult ledger = checkLedger(tavcam, n, host.framesOf(n), options);
        EXPECT_TRUE(ledger.clean()) << "camera " << n << ": " << ledger.describe();
        delivered += ledger.delivered;
        sent += ledger.sentWhole;
        if (m) {
            EXPECT_TRUE(tavcam.waitForLog(n, "fault", 1, 0)) << "camera " << n;
            EXPECT_EQ(ledger.deliveredBeforeFault, m->partsBeforeFault) << "camera " << n << ": " << ledger.describe();
            EXPECT_GE(ledger.deliveredAfter(streamBefore[n]), m->partsBeforeFault + kRecoveryFrames)
                << "camera " << n << ": " << ledger.describe();
        } else {
            EXPECT_EQ(ledger.connectionsAfter(streamBefore[n]), 0u)
                << "camera " << n << " was disturbed: " << ledger.describe();
        }
    }
    RecordProperty("framesDelivered", static_cast<int>(delivered));
    RecordProperty("framesSentWhole", static_cast<int>(sent));
}

} // namespace
