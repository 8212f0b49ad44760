// Drives an in-process manager pass by pass, as the host's Read thread
// would, on a stepped clock that moves only when the test says so or when
// the loop has nothing left to do. The loop's own 10 ms pauses are taken
// back after every pass, so that they never add up to a time-out that the
// test did not ask for; a pass whose wait ran out (nothing arrived on any
// socket for the whole second, or there was no socket to wait on) steps the
// clock past the 10 s time-outs and the reconnect interval, since nothing
// but time can move the loop on then.
#ifndef TAVPI_TESTS_RELIABILITY_STEPPEDLOOP_H
#define TAVPI_TESTS_RELIABILITY_STEPPEDLOOP_H

#include <cstdint>
#include <functional>

class ipManager;
class SteppedClock;

class SteppedLoop {
public:
    // Seconds the clock moves when the loop is idle: past the 10 s
    // time-outs and past a reconnect interval of kReconnectSeconds.
    static constexpr int kIdleStepSeconds = 11;
    static constexpr int kReconnectSeconds = 10;

    SteppedLoop(ipManager& manager, SteppedClock& clock);

    // One pass: the waiting host messages, then one poll cycle.
    void pass();
    // Passes until done() holds, at most timeoutMs of real time; onPass runs
    // after every pass (to step the clock on the test's own terms).
    bool runUntil(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& onPass = nullptr);
    // Moves the clock on by whole seconds.
    void step(int seconds);

    uint64_t passes() const { return passCount; }
    uint64_t idleSteps() const { return idleCount; }

private:
    ipManager& manager;
    SteppedClock& clock;
    int64_t base; // where the clock stands between passes
    uint64_t passCount = 0;
    uint64_t idleCount = 0;
};

#endif
