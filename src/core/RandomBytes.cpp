#include "core/RandomBytes.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

bool fromDevice(uint8_t* out, size_t length)
{
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, out + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == length;
}

} // namespace

bool randomBytes(void* out, size_t length)
{
    uint8_t* bytes = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < length) {
        // Non-blocking: early in boot, before the pool is ready, the plug-in's
        // loop must not stall; /dev/urandom is the fallback then.
        ssize_t n = ::getrandom(bytes + done, length - done, GRND_NONBLOCK);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fromDevice(bytes + done, length - done);
        done += static_cast<size_t>(n);
    }
    return true;
}
