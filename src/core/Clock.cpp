/*
 * Calls to the clock go through one atomic pointer, where null stands for the static system clock,
 * so nothing needs installing before first use. The release store pairs with the acquire load, so
 * a thread that sees a new clock also sees it fully built.
 */
#include "core/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class SystemClock final : public Clock {
public:
    int64_t nowMilliseconds() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    void sleepMilliseconds(int milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

SystemClock systemClock;
std::atomic<Clock*> installed {nullptr};

} // namespace

Clock& currentClock()
{
    Clock* c = installed.load(std::memory_order_acquire);
    return c ? *c : systemClock;
}

void setClock(Clock* clock) { installed.store(clock, std::memory_order_release); }

bool systemClockInstalled() { return installed.load(std::memory_order_acquire) == nullptr; }

// Calls the static object directly, past the installed pointer, so a stepped test clock cannot
// shorten this wait.
void realSleepMilliseconds(int milliseconds) { systemClock.sleepMilliseconds(milliseconds); }
