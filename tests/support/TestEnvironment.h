// Small pieces shared by the tests: a scratch working directory, a clock the
// test steps, and capture of standard error.
#ifndef TAVPI_TESTS_SUPPORT_TESTENVIRONMENT_H
#define TAVPI_TESTS_SUPPORT_TESTENVIRONMENT_H

#include <atomic>
#include <cstdint>
#include <string>

#include "core/Clock.h"

// Creates a fresh directory and makes it the working directory (where
// tavpi.xml lives) until destroyed.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    const std::string& path() const { return directory; }
    std::string file(const std::string& name) const { return directory + "/" + name; }

private:
    std::string directory;
    std::string previous;
};

// A clock that stands still until the test moves it. Sleeping on it moves it
// by the time slept, so loops that pace themselves run at full speed.
class SteppedClock : public Clock {
public:
    explicit SteppedClock(int64_t startMilliseconds = 1700000000000LL);
    ~SteppedClock() override;
    int64_t nowMilliseconds() override { return now.load(); }
    void sleepMilliseconds(int milliseconds) override { now += milliseconds; }
    void advanceSeconds(int seconds) { now += static_cast<int64_t>(seconds) * 1000; }
    void advanceMilliseconds(int64_t milliseconds) { now += milliseconds; }

private:
    std::atomic<int64_t> now;
};

// Redirects standard error to a file while alive; `text` reads what was
// written so far.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    std::string text();

private:
    int savedFd;
    std::string path;
};

#endif
