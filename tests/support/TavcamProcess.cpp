/*
 * Runs the camera simulator as a child process and reads back what it did. The constructor makes a
 * log folder, forks, and reads the child's stdout until "ready", collecting ports on the way; then
 * it opens the control connection that command() uses. The log readers parse a camera's file
 * afresh on each call, and waitForLog() repeats that as inotify reports changes. stop() asks the
 * child to exit, collects its totals and reaps it; the destructor kills a child not yet reaped and
 * removes the folder. An exitStatus_ of zero or more marks the child as reaped.
 */
#include "TavcamProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TAV_TAVCAM_PATH
// A bare name makes execvp search PATH; the build can define a full path instead.
#define TAV_TAVCAM_PATH "tavcam"
#endif

namespace {

// The steady clock keeps deadlines right when the system time is changed.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool readWhole(const std::string& path, std::string& out)
{
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// "key=value" out of a space-separated text; -1 when absent.
long long field(const std::string& text, const std::string& key, int base = 10)
{
    // The space in front keeps a key from matching the tail of a longer one, so the text must have
    // a space before its first key too. In " addr=5 cmd1=0a" the key cmd1 is found at 7, the
    // number starts at 7 + 4 + 2 = 13, and base 16 gives 10.
    size_t at = text.find(" " + key + "=");
    if (at == std::string::npos)
        return -1;
    return std::strtoll(text.c_str() + at + key.size() + 2, nullptr, base);
}

} // namespace

// Turns the log's escapes back into bytes: the five characters a\x0d become 'a' and a carriage
// return (0 * 16 + 13). A broken escape returns false and leaves in bytes what was decoded before
// it.
bool tavcamUnescape(const std::string& text, std::string& bytes)
{
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i]) {
        case '\\':
            bytes += '\\';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'x': {
            // i stands on the 'x' here, so both digits must lie within the text.
            if (i + 2 >= text.size())
                return false;
            int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

TavcamProcess::TavcamProcess(const std::vector<std::string>& args, int startTimeoutMs, const TavcamPlace& place)
    : address_(place.address)
{
    char folder[] = "/tmp/tavcam-test-XXXXXX";
    if (!::mkdtemp(folder)) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    logFolder_ = folder;
    // The watch is set before the fork, so the creation of the logs is seen as well. Non-blocking
    // mode lets waitForLog() empty the queue without hanging.
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0)
        ::inotify_add_watch(inotify_, folder, IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE);

    // The launcher's words come first, so that it runs the simulator as its own argument.
    std::vector<std::string> argv = place.launcher;
    argv.push_back(TAV_TAVCAM_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    if (place.address != "127.0.0.1") {
        argv.push_back("--listen");
        argv.push_back(place.address);
    }
    argv.push_back("--log-dir");
    argv.push_back(logFolder_);
    argv.push_back("--no-stdin");
    // These pointers lead into argv's strings, so argv must not change from here on. They are
    // built before the fork, which leaves the child nothing to allocate.
    std::vector<char*> cargs;
    for (std::string& a : argv)
        cargs.push_back(&a[0]);
    cargs.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps both ends from leaking into other programs the test starts; the dup2 in
    // the child makes a copy without that flag as its stdout.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Dies with the test, even when the test itself crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal will come; a changed parent
        // pid shows that, and the child leaves by itself.
        if (::getppid() != parent)
            ::_exit(127);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(out[1], 1);
        ::execvp(cargs[0], cargs.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
        ::close(out[0]);
        error_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    stdout_ = out[0];

    int64_t deadline = nowMs() + startTimeoutMs;
    std::string line;
    // The parent has closed its write end, so a child that exits or cannot be executed ends this
    // loop through end of file, without waiting for the deadline.
    while (readLine(line, deadline)) {
        int camera = 0, port = 0;
        if (std::sscanf(line.c_str(), "camera %d port %d", &camera, &port) == 2) {
            // Cameras are taken only in sequence from 1, which keeps camera n at ports_[n - 1] as
            // port() expects.
            if (camera == static_cast<int>(ports_.size()) + 1)
                ports_.push_back(port);
        } else if (std::sscanf(line.c_str(), "control port %d", &port) == 1) {
            controlPort_ = port;
        } else if (line == "ready") {
            ready_ = true;
            break;
        }
    }
    if (!ready_) {
        error_ = "tavcam did not get ready in " + std::to_string(startTimeoutMs) + " ms";
        return;
    }
    if (controlPort_ > 0) {
        control_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, address_.c_str(), &address.sin_addr);
        address.sin_port = htons(static_cast<uint16_t>(controlPort_));
        if (control_ < 0 || ::connect(control_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            error_ = std::string("control connect: ") + std::strerror(errno);
            // The child may still be running here; the destructor ends it.
            ready_ = false;
        }
    }
}

TavcamProcess::~TavcamProcess()
{
    if (control_ >= 0)
        ::close(control_);
    // The child is gone before its folder is emptied, so it cannot write new logs there meanwhile.
    if (pid_ > 0 && exitStatus_ < 0) {
        ::kill(pid_, SIGKILL);
        reap(10000);
    }
    if (stdout_ >= 0)
        ::close(stdout_);
    if (inotify_ >= 0)
        ::close(inotify_);
    if (!logFolder_.empty()) {
        if (DIR* dir = ::opendir(logFolder_.c_str())) {
            // rmdir takes only an empty folder, so the files go first.
            while (dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.')
                    ::unlink((logFolder_ + "/" + entry->d_name).c_str());
            ::closedir(dir);
        }
        ::rmdir(logFolder_.c_str());
    }
}

bool TavcamProcess::readLine(std::string& line, int64_t deadlineMs)
{
    // Bytes behind the first newline stay in pending_ for the next call: "a\nb" gives "a", and "b"
    // waits for its own newline. A line already buffered is returned even after the deadline.
    // False means timeout, error or end of file.
    for (;;) {
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        int64_t left = deadlineMs - nowMs();
        if (left <= 0 || stdout_ < 0)
            return false;
        pollfd p {stdout_, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[4096];
        ssize_t n = ::read(stdout_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

int TavcamProcess::port(int camera) const
{
    // Cameras count from 1; one that was not announced has port 0.
    if (camera < 1 || camera > static_cast<int>(ports_.size()))
        return 0;
    return ports_[static_cast<size_t>(camera - 1)];
}

std::string TavcamProcess::logPath(int camera) const
{
    return logFolder_ + "/camera-" + std::to_string(camera) + ".log";
}

std::string TavcamProcess::command(const std::string& line, int timeoutMs)
{
    // An empty answer stands for a missing connection, a failed send, a timeout or a closed
    // connection.
    if (control_ < 0)
        return std::string();
    std::string out = line + "\n";
    size_t done = 0;
    while (done < out.size()) {
        // MSG_NOSIGNAL turns a closed connection into an error here; otherwise SIGPIPE could end
        // the test binary. A send may take only part of the line, hence the loop.
        ssize_t n = ::send(control_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::string();
        done += static_cast<size_t>(n);
    }
    int64_t deadline = nowMs() + timeoutMs;
    std::string answer;
    for (;;) {
        int64_t left = deadline - nowMs();
        if (left <= 0)
            return std::string();
        pollfd p {control_, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::string();
        // One byte at a time, so nothing behind the newline is read and no buffer has to be kept
        // between calls.
        char c;
        ssize_t n = ::recv(control_, &c, 1, 0);
        if (n <= 0)
            return std::string();
        if (c == '\n')
            return answer;
        answer += c;
    }
}

bool TavcamProcess::ok(const std::string& line, int timeoutMs)
{
    // Only the start is compared: "ok 3" passes, while the empty string of a failed command does
    // not.
    return command(line, timeoutMs).compare(0, 2, "ok") == 0;
}

std::vector<TavcamLogLine> TavcamProcess::log(int camera) const
{
    std::vector<TavcamLogLine> lines;
    std::string text;
    if (!readWhole(logPath(camera), text))
        return lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // a line still being written
        std::string line = text.substr(start, end - start);
        start = end + 1;
        TavcamLogLine entry;
        // A line is seconds, kind, connection and text. For "1.5 request 3 GET" the spaces are at
        // a = 3, b = 11 and c = 13, so the kind is the 7 characters from 4. The text may be
        // missing and may itself contain spaces; a line with fewer than two spaces is skipped.
        size_t a = line.find(' ');
        size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        size_t c = b == std::string::npos ? b : line.find(' ', b + 1);
        if (b == std::string::npos)
            continue;
        entry.seconds = std::strtod(line.c_str(), nullptr);
        entry.what = line.substr(a + 1, b - a - 1);
        entry.connection = std::strtoull(line.c_str() + b + 1, nullptr, 10);
        entry.text = c == std::string::npos ? std::string() : line.substr(c + 1);
        lines.push_back(std::move(entry));
    }
    return lines;
}

std::vector<TavcamLogLine> TavcamProcess::log(int camera, const std::string& what) const
{
    std::vector<TavcamLogLine> all = log(camera), out;
    for (TavcamLogLine& l : all)
        if (l.what == what)
            out.push_back(std::move(l));
    return out;
}

std::vector<TavcamRequest> TavcamProcess::requests(int camera) const
{
    std::vector<TavcamRequest> out;
    for (const TavcamLogLine& l : log(camera, "request")) {
        TavcamRequest r;
        r.connection = l.connection;
        tavcamUnescape(l.text, r.bytes);
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<TavcamRs485> TavcamProcess::rs485(int camera) const
{
    std::vector<TavcamRs485> out;
    for (const TavcamLogLine& l : log(camera, "rs485")) {
        TavcamRs485 r;
        r.connection = l.connection;
        size_t space = l.text.find(' ');
        r.hex = l.text.substr(0, space);
        // The leading space is kept, because field() looks for a space before each key.
        std::string rest = space == std::string::npos ? std::string() : l.text.substr(space);
        // Only a frame logged with its fields has addr=; for one without, what follows the hex
        // becomes the meaning.
        r.complete = rest.find(" addr=") != std::string::npos;
        if (r.complete) {
            r.address = static_cast<int>(field(rest, "addr"));
            r.command1 = static_cast<int>(field(rest, "cmd1", 16));
            r.command2 = static_cast<int>(field(rest, "cmd2", 16));
            r.data1 = static_cast<int>(field(rest, "data1", 16));
            r.data2 = static_cast<int>(field(rest, "data2", 16));
            r.checksum = static_cast<int>(field(rest, "sum", 16));
            // The space in front keeps " valid " from matching inside " invalid ". In " sum=0a
            // valid stop" the verdict is at 7, the next space at 13, and the meaning starts at 14.
            size_t verdict = rest.find(" valid ");
            r.checksumValid = verdict != std::string::npos;
            if (verdict == std::string::npos)
                verdict = rest.find(" invalid ");
            if (verdict != std::string::npos)
                r.meaning = rest.substr(rest.find(' ', verdict + 1) + 1);
        } else {
            r.meaning = rest.empty() ? std::string() : rest.substr(1);
        }
        out.push_back(std::move(r));
    }
    return out;
}

bool TavcamProcess::waitForLog(int camera, const std::string& what, size_t count, int timeoutMs) const
{
    int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        // The log is read before any wait, so lines already written count and a count of 0
        // succeeds at once.
        if (log(camera, what).size() >= count)
            return true;
        int64_t left = deadline - nowMs();
        if (left <= 0)
            return false;
        if (inotify_ < 0)
            return false;
        // Wake on the next change of any log; a quiet file costs nothing.
        pollfd p {inotify_, POLLIN, 0};
        // The cap of 200 ms has the log read again even when no event arrives.
        int ready = ::poll(&p, 1, static_cast<int>(left > 200 ? 200 : left));
        if (ready > 0) {
            char events[4096];
            // Unread events would make every later poll return at once. They are emptied before
            // the log is read again, so a change after that reading wakes the next poll.
            while (::read(inotify_, events, sizeof events) > 0) { }
        }
    }
}

void TavcamProcess::reap(int timeoutMs)
{
    int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A signal is reported as a shell does: SIGKILL, 9, gives 137.
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return;
        }
        if (r < 0 && errno != EINTR) {
            // With no child left to wait for, a status is still set, so that stop() and the
            // destructor do not signal this pid again.
            exitStatus_ = 255;
            return;
        }
        // The exit is checked before the deadline, so even a timeout of 0 collects a child that
        // has already ended. After SIGKILL the wait has no bound of its own.
        if (nowMs() >= deadline) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
            exitStatus_ = 128 + SIGKILL;
            return;
        }
        // The child's stdout closes as it exits; wait on that rather than spin.
        pollfd p {stdout_, POLLIN, 0};
        ::poll(&p, stdout_ >= 0 ? 1 : 0, 20);
        // Reading here keeps the child from blocking on a full pipe while it exits, and revents
        // makes sure the read itself does not block. After end of file stdout_ is -1, and the poll
        // above becomes a plain pause of 20 ms.
        if (stdout_ >= 0 && (p.revents & (POLLIN | POLLHUP))) {
            char buffer[4096];
            ssize_t n = ::read(stdout_, buffer, sizeof buffer);
            if (n > 0)
                pending_.append(buffer, static_cast<size_t>(n));
            else if (n == 0) {
                ::close(stdout_);
                stdout_ = -1;
            }
        }
    }
}

bool TavcamProcess::stop(int timeoutMs)
{
    // Once the child is reaped, another call sends no signal and answers from the recorded status.
    if (pid_ <= 0 || exitStatus_ >= 0)
        return exitStatus_ == 0;
    ::kill(pid_, SIGTERM);
    int64_t deadline = nowMs() + timeoutMs;
    std::string line;
    // After SIGTERM the totals are read, one line per camera, until "exit", end of file or the
    // deadline. A line counts only when all seven numbers were read.
    while (readLine(line, deadline)) {
        TavcamSent s;
        unsigned long long f, a, b, d, c, r;
        if (std::sscanf(line.c_str(),
                        "sent camera %d frames %llu audio %llu bytes %llu dropped %llu connections %llu requests %llu",
                        &s.camera, &f, &a, &b, &d, &c, &r) == 7) {
            s.frames = f;
            s.audio = a;
            s.bytes = b;
            s.dropped = d;
            s.connections = c;
            s.requests = r;
            sent_.push_back(s);
        } else if (line == "exit") {
            break;
        }
    }
    // Reaping gets what is left of the same deadline: if the lines took 400 ms of 10000, 9600
    // remain.
    int64_t left = deadline - nowMs();
    reap(static_cast<int>(left > 0 ? left : 0));
    return exitStatus_ == 0;
}
