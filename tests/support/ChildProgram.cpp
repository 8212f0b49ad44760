/*
 * Starts a program with fork and exec, sends its output to a temporary file and polls for its
 * exit. pid_ is positive while the child is still to be reaped; afterwards it is -1 and status_
 * holds the result, which later waits return again. Signals go to the child's whole process group,
 * so its own children get them too.
 */
#include "support/ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& argv)
{
    char path[] = "/tmp/tav-program-XXXXXX";
    // mkstemp fills in the name in place. On failure pid_ and status_ both stay -1, which makes
    // started() false.
    int out = ::mkstemp(path);
    if (out < 0)
        return;
    outputPath_ = path;
    // execvp wants pointers to writable characters; they point into this copy, which must stay
    // unchanged until the fork.
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (std::string& a : args)
        cargs.push_back(&a[0]);
    cargs.push_back(nullptr);
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, its death signal would never come; a
        // changed parent id reveals that.
        if (::getppid() != parent)
            ::_exit(127);
        ::setpgid(0, 0);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execvp(cargs[0], cargs.data());
        ::_exit(127);
    }
    ::close(out);
    if (pid_ > 0)
        ::setpgid(pid_, pid_); // also here, so that the group is there before any signal to it
}

ChildProgram::~ChildProgram()
{
    stop();
    if (!outputPath_.empty())
        ::unlink(outputPath_.c_str());
}

int ChildProgram::wait(int timeoutMs)
{
    if (pid_ <= 0)
        return status_;
    int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A child killed by SIGKILL, signal 9, gives 128 + 9 = 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
            return status_;
        }
        // There is no child left to wait for, so 255 is recorded as its end and callers do not
        // poll on.
        if (r < 0 && errno != EINTR) {
            pid_ = -1;
            return status_ = 255;
        }
        // Tested after waitpid, so even a limit of 0 looks once for an exit.
        if (nowMs() >= deadline)
            return -1;
        ::poll(nullptr, 0, 10);
    }
}

void ChildProgram::stop(int timeoutMs)
{
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGTERM);
    // Each of the two waits has the full limit, so stop can take twice timeoutMs.
    if (wait(timeoutMs) >= 0)
        return;
    ::kill(-pid_, SIGKILL);
    wait(timeoutMs);
}

std::string ChildProgram::output() const
{
    std::ifstream file(outputPath_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int runProgram(const std::vector<std::string>& argv, int timeoutMs, std::string* output)
{
    ChildProgram program(argv);
    if (!program.started())
        return -1;
    int status = program.wait(timeoutMs);
    // The result stays -1 even though stop reaps the child. The output is read after this, so that
    // it includes what the program wrote while ending.
    if (status < 0)
        program.stop();
    if (output)
        *output = program.output();
    return status;
}

bool programInstalled(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}
