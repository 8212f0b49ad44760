#include "reliability/SteppedLoop.h"

#include <chrono>

#include "manager/Manager.h"
#include "support/TestEnvironment.h"

namespace {

// A wait of one second that ends this close to its limit ran out: nothing
// arrived in that time.
constexpr auto kIdleWait = std::chrono::milliseconds(900);

} // namespace

SteppedLoop::SteppedLoop(ipManager& manager_, SteppedClock& clock_)
    : manager(manager_), clock(clock_), base(clock_.nowMilliseconds())
{
}

void SteppedLoop::step(int seconds)
{
    base += static_cast<int64_t>(seconds) * 1000;
    clock.advanceMilliseconds(base - clock.nowMilliseconds());
}

void SteppedLoop::pass()
{
    auto start = std::chrono::steady_clock::now();
    manager.processMessages();
    manager.pollCycle();
    ++passCount;
    bool slept = clock.nowMilliseconds() - base >= 1000; // no socket: the loop slept its second
    bool waited = std::chrono::steady_clock::now() - start >= kIdleWait;
    clock.advanceMilliseconds(base - clock.nowMilliseconds());
    if (slept || waited) {
        ++idleCount;
        step(kIdleStepSeconds);
    }
}

bool SteppedLoop::runUntil(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& onPass)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        pass();
        if (onPass)
            onPass();
    }
    return done();
}
