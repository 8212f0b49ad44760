// The two clocks of the simulator: a monotonic one that paces streams and
// time-outs, and the wall clock that goes into stamps and part headers.
#pragma once

#include <cstdint>
#include <ctime>

namespace tavcam {

inline int64_t monotonicMicros()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

inline int64_t wallMicros()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace tavcam
