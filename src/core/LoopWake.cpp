#include "core/LoopWake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "core/Clock.h"

namespace {

std::mutex wakeLock;
int wakeFd = -1;
int holders = 0;

int currentFd()
{
    std::lock_guard<std::mutex> guard(wakeLock);
    return wakeFd;
}

} // namespace

LoopWakeHold::LoopWakeHold()
{
    std::lock_guard<std::mutex> guard(wakeLock);
    if (holders++ == 0)
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

LoopWakeHold::~LoopWakeHold()
{
    std::lock_guard<std::mutex> guard(wakeLock);
    if (--holders == 0 && wakeFd >= 0) {
        ::close(wakeFd);
        wakeFd = -1;
    }
}

void wakeLoop()
{
    // Under the lock, so that the descriptor cannot be closed and its number
    // handed out again between the read of it and the write.
    std::lock_guard<std::mutex> guard(wakeLock);
    if (wakeFd < 0)
        return;
    const uint64_t one = 1;
    // A full counter already wakes the loop; nothing else can go wrong here.
    ssize_t n;
    do {
        n = ::write(wakeFd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

int loopWakeDescriptor() { return currentFd(); }

void clearLoopWake()
{
    const int fd = currentFd();
    if (fd < 0)
        return;
    uint64_t count;
    ssize_t n;
    do {
        n = ::read(fd, &count, sizeof count);
    } while (n < 0 && errno == EINTR);
}

void pauseLoop(int milliseconds)
{
    const int fd = currentFd();
    if (fd < 0 || !systemClockInstalled()) {
        sleepMilliseconds(milliseconds);
        return;
    }
    struct pollfd p;
    p.fd = fd;
    p.events = POLLIN;
    p.revents = 0;
    // An interrupted pause is a shorter one; the cycle goes on.
    ::poll(&p, 1, milliseconds);
}
