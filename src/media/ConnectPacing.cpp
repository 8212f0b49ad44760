#include "media/ConnectPacing.h"

#include <algorithm>

#include "core/Clock.h"
#include "core/Readiness.h"

bool ConnectPacing::mayStartStream(const Readiness& ready)
{
    return ready.streamsStarted() < (ready.streamStartsSlowed() ? StreamStartsWhenBehind : StreamStartsPerCycle);
}

void ConnectPacing::startedStream(Readiness& ready) { ready.startedStream(); }

bool ConnectPacing::mayAttempt(int64_t nowMs, int intervalSeconds) const
{
    if (pauseEnd != 0 && nowMs < pauseEnd)
        return false;
    return elapsedSeconds(static_cast<time_t>(nowMs / 1000), lastAttemptSeconds) >= intervalSeconds;
}

void ConnectPacing::attempted(int64_t nowMs)
{
    lastAttemptSeconds = static_cast<time_t>(nowMs / 1000);
    attemptMilliseconds = nowMs;
    pauseEnd = 0;
}

void ConnectPacing::retryNow()
{
    lastAttemptSeconds = 0;
    pauseEnd = 0;
}

void ConnectPacing::answered()
{
    pause = 0;
    retryNow();
}

uint32_t ConnectPacing::nextJitter()
{
    if (jitterState == 0)
        jitterState = 0x9E3779B9u ^ (jitterSeed * 2654435761u) ^ static_cast<uint32_t>(attemptMilliseconds);
    jitterState ^= jitterState << 13;
    jitterState ^= jitterState >> 17;
    jitterState ^= jitterState << 5;
    return jitterState;
}

void ConnectPacing::failed(int64_t nowMs, int intervalSeconds)
{
    lastAttemptSeconds = 0;
    const int cap = std::clamp(intervalSeconds, 1, LongestPauseSeconds);
    pause = pause == 0 ? 1 : std::min(pause * 2, cap);
    // Up to a tenth more, so that cameras that failed together do not all
    // come back in the same cycle.
    const int64_t wait = static_cast<int64_t>(pause) * 1000;
    pauseEnd = nowMs + wait + static_cast<int64_t>(nextJitter() % static_cast<uint32_t>(wait / 10 + 1));
}

void ConnectPacing::streamEnded(int64_t nowMs, int intervalSeconds)
{
    const int64_t lived = nowMs - attemptMilliseconds;
    if (lived < 0 || lived >= static_cast<int64_t>(HealthyRunSeconds) * 1000)
        answered();
    else
        failed(nowMs, intervalSeconds);
}
