// The wall clock every time-driven rule reads: connect pacing, time-outs,
// tours, alarm-output holds, frame times. Tests replace it to step time
// instead of sleeping.
#ifndef TAVPI_CORE_CLOCK_H
#define TAVPI_CORE_CLOCK_H

#include <cstdint>
#include <ctime>

class Clock {
public:
    virtual ~Clock() = default;
    // UTC milliseconds since 1970-01-01.
    virtual int64_t nowMilliseconds() = 0;
    virtual void sleepMilliseconds(int milliseconds) = 0;
};

// The clock in use; the system clock unless a test installed another.
Clock& currentClock();
// Installs a clock (not owned); null puts the system clock back.
void setClock(Clock* clock);
// Whether no test clock is installed: only then does real time pass in a
// sleep, and only then may a wake cut one short.
bool systemClockInstalled();

inline int64_t nowMilliseconds() { return currentClock().nowMilliseconds(); }
inline time_t nowSeconds() { return static_cast<time_t>(currentClock().nowMilliseconds() / 1000); }
inline void sleepMilliseconds(int milliseconds) { currentClock().sleepMilliseconds(milliseconds); }

// Sleeps in real time, whatever clock is installed: for waits on another
// thread, such as Close waiting for the loop to leave.
void realSleepMilliseconds(int milliseconds);

// Whole seconds between two times, truncated toward zero, as a magnitude.
inline long long elapsedSeconds(time_t later, time_t earlier)
{
    long long d = static_cast<long long>(later) - static_cast<long long>(earlier);
    return d < 0 ? -d : d;
}

#endif
