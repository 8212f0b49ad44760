// When a camera connection may next be attempted. The stream input and the
// control connection each keep one: the connect interval after an attempt
// that the camera answered with a refusal (the host's SecondsPerConnect),
// the pause a failure or a short stream earns, growing 1 s, 2 s, 4 s ... up
// to 16 s (or the interval, when the host set a shorter one) with a little
// jitter, so that a camera that comes back is streaming within seconds,
// "retry now", and the share of new streams one
// cycle may start. Times only, no socket: a change of the reconnect policy
// is made here and nowhere else.
#ifndef TAVPI_MEDIA_CONNECTPACING_H
#define TAVPI_MEDIA_CONNECTPACING_H

#include <cstdint>
#include <ctime>

class Readiness;

class ConnectPacing {
public:
    // A stream that ends within this many seconds of its connect counts as
    // short: the next attempt waits. One that ran longer reconnects at once.
    static constexpr int HealthyRunSeconds = 30;
    // The longest pause a failure earns, however long the host's interval:
    // a camera away for minutes is streaming within this many seconds of its
    // return, and one that stays away costs a connect attempt this often.
    static constexpr int LongestPauseSeconds = 16;

    // New stream connections one cycle may open. A stream begins with a
    // burst (its status line, its first picture, fresh pages for its
    // buffer); hundreds begun in one cycle make the cycles behind it long,
    // every stream falls behind, and a loop behind its streams does not
    // catch up: what waits in the sockets has left the cache, and over
    // loopback the cameras' sending then runs on the loop's thread. A loop
    // whose last cycle took all of its time is behind already: it starts one
    // stream a cycle until it keeps up again.
    static constexpr int StreamStartsPerCycle = 16;
    static constexpr int StreamStartsWhenBehind = 1;
    static bool mayStartStream(const Readiness& ready);
    static void startedStream(Readiness& ready);

    // seed spreads the jitter of connections that fail together.
    explicit ConnectPacing(uint32_t seed = 0) : jitterSeed(seed) { }

    // Whether a connect may be attempted at nowMs (milliseconds since 1970)
    // with the host's interval: intervalSeconds since the last attempt
    // (whole seconds, either way round, so that a clock set back does not
    // hold the camera for good) and past any pause earned.
    bool mayAttempt(int64_t nowMs, int intervalSeconds) const;

    // The events, each the one place its rule is written.
    // A connect was attempted: unless another event follows, the next one
    // waits the interval (a camera that refused what it was asked).
    void attempted(int64_t nowMs);
    // The connection failed before it was of use: the connect, a time-out,
    // an error, a silent camera. The next attempt pauses 1 s, then twice as
    // long as the time before, up to LongestPauseSeconds or the interval,
    // whichever is shorter, and up to a tenth more.
    void failed(int64_t nowMs, int intervalSeconds);
    // The camera answered: the pauses start over, and the next request may
    // go at once.
    void answered();
    // The next cycle may connect, whatever the interval and any pause: a
    // new request or new settings to bring, a challenge to answer, the
    // exchange done. The pause earned so far is kept for the next failure.
    void retryNow();
    // A stream that delivered frames ended at nowMs: one that ran for
    // HealthyRunSeconds reconnects at once and starts the pauses over; a
    // short one pauses as a failure does.
    void streamEnded(int64_t nowMs, int intervalSeconds);

    // The last attempt in seconds since 1970, 0 when the interval does not
    // hold the next one; the pause the last failure earned (0: none) and
    // when it ends (0: no pause).
    time_t lastAttempt() const { return lastAttemptSeconds; }
    int pauseSeconds() const { return pause; }
    int64_t pausedUntil() const { return pauseEnd; }

private:
    uint32_t nextJitter();

    time_t lastAttemptSeconds = 0;
    int64_t attemptMilliseconds = 0;
    int64_t pauseEnd = 0;
    int pause = 0;
    uint32_t jitterSeed;
    uint32_t jitterState = 0;
};

#endif
