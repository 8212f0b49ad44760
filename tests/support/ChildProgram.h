// Another program run by a test (ffmpeg, gst-launch-1.0, ip): in a process
// group of its own, its standard output and error kept in a file, ended by
// its id whatever happens, every wait bounded.
#ifndef TAVPI_TESTS_SUPPORT_CHILDPROGRAM_H
#define TAVPI_TESTS_SUPPORT_CHILDPROGRAM_H

#include <string>
#include <sys/types.h>
#include <vector>

class ChildProgram {
public:
    // Starts argv[0] (looked up in PATH) with the rest as its arguments.
    explicit ChildProgram(const std::vector<std::string>& argv);
    // Ends the program if it still runs.
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return pid_ > 0 || status_ >= 0; }
    // Waits at most timeoutMs for the exit; its status (128 + signal when
    // killed), or -1 when it has not exited in time.
    int wait(int timeoutMs);
    // SIGTERM, then SIGKILL when it has not gone within timeoutMs.
    void stop(int timeoutMs = 5000);
    // What it wrote so far.
    std::string output() const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string outputPath_;
};

// Runs a program to its end, at most timeoutMs; its exit status, or -1 when
// it could not be run or did not end in time (then it is killed). output
// gets what it wrote.
int runProgram(const std::vector<std::string>& argv, int timeoutMs, std::string* output = nullptr);

// Whether a program of this name is in PATH.
bool programInstalled(const std::string& name);

#endif
