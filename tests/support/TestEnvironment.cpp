/*
 * Gives tests a surrounding of their own for as long as an object lives: a temporary working
 * directory, a clock they step, and standard error sent to a file. Constructors switch
 * process-wide state and destructors switch it back, so objects of one kind should not overlap
 * carelessly but end in reverse order.
 */
#include "support/TestEnvironment.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScratchDirectory::ScratchDirectory()
{
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd))
        previous = cwd;
    char pattern[] = "/tmp/tavpi-test-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    directory = pattern;
    if (::chdir(directory.c_str()) != 0)
        throw std::runtime_error("chdir failed");
}

ScratchDirectory::~ScratchDirectory()
{
    // The directory is left before it is removed.
    if (!previous.empty() && ::chdir(previous.c_str()) != 0)
        std::perror("chdir back");
    std::string command = "rm -rf '" + directory + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", directory.c_str());
}

SteppedClock::SteppedClock(int64_t startMilliseconds) : now(startMilliseconds) { setClock(this); }

SteppedClock::~SteppedClock() { setClock(nullptr); }

StderrCapture::StderrCapture()
{
    char pattern[] = "/tmp/tavpi-stderr-XXXXXX";
    int fd = ::mkstemp(pattern);
    path = pattern;
    // Text buffered so far belongs to the old stderr, so it is flushed before descriptor 2 is
    // replaced.
    std::fflush(stderr);
    savedFd = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    ::dup2(savedFd, 2);
    ::close(savedFd);
    ::unlink(path.c_str());
}

std::string StderrCapture::text()
{
    // Pushes out buffered text, so that the file holds it before it is read.
    std::fflush(stderr);
    std::ifstream file(path);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}
