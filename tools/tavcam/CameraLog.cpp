/*
 * Formats each event as one line stamped with the time since a shared epoch, then sends it to the
 * camera's file, to standard error, or to both. Logging failures after open are not reported to
 * the caller.
 */
#include "CameraLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Clocks.h"

namespace tavcam {
namespace {

// Shared by the logs of all cameras, so their times can be compared.
int64_t logEpoch = 0;

// Carries on after a short write or an interrupted call, and gives up on any other failure.
void writeAll(int fd, const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

void setLogEpoch(int64_t monotonicMicros) { logEpoch = monotonicMicros; }

CameraLog::~CameraLog()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// With an empty path this succeeds without a file, and the log is then active only if toStderr is
// set.
bool CameraLog::open(const std::string& path, int camera, bool toStderr, std::string& error)
{
    camera_ = camera;
    toStderr_ = toStderr;
    if (path.empty())
        return true;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void CameraLog::line(const char* what, uint64_t connection, const std::string& text)
{
    if (!active())
        return;
    int64_t micros = monotonicMicros() - logEpoch;
    char head[96];
    // 1234567 microseconds print as "1.234". Only this head is limited by the buffer; text is
    // appended afterwards at full length.
    std::snprintf(head, sizeof head, "%lld.%03lld %s %llu ", static_cast<long long>(micros / 1000000),
                  static_cast<long long>((micros / 1000) % 1000), what, static_cast<unsigned long long>(connection));
    std::string out = head + text + "\n";
    if (fd_ >= 0)
        writeAll(fd_, out);
    if (toStderr_)
        writeAll(2, "camera " + std::to_string(camera_) + ": " + out);
}

} // namespace tavcam
