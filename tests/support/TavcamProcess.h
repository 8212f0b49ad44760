// Runs the camera simulator (tools/tavcam) as a child process for
// integration tests: starts it, reads the ports it prints, talks its control
// language, reads the per-camera logs it writes, and stops it. Every wait is
// bounded by the time given; nothing here sleeps: waits on the logs wake on
// file changes (inotify).
#ifndef TAVPI_TESTS_SUPPORT_TAVCAMPROCESS_H
#define TAVPI_TESTS_SUPPORT_TAVCAMPROCESS_H

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// One line of a camera's log: "<seconds> <what> <connection> <text>".
struct TavcamLogLine {
    double seconds = 0;
    std::string what;
    uint64_t connection = 0;
    std::string text; // as logged (bytes escaped)
};

// One request head the camera received, byte for byte.
struct TavcamRequest {
    uint64_t connection = 0;
    std::string bytes;
};

// One Pelco D message the camera was asked to send out of its RS485 port.
struct TavcamRs485 {
    uint64_t connection = 0;
    std::string hex;       // the message bytes in lower-case hexadecimal
    bool complete = false; // seven bytes starting with 0xFF
    int address = 0, command1 = 0, command2 = 0, data1 = 0, data2 = 0, checksum = 0;
    bool checksumValid = false;
    std::string meaning; // "stop", "move pan=right:31 tilt=none zoom=none", "goto-preset 5"...
};

// What the simulator counted for one camera, printed when it exits.
struct TavcamSent {
    int camera = 0;
    uint64_t frames = 0, audio = 0, bytes = 0, dropped = 0, connections = 0, requests = 0;
};

// Where the simulator runs: on loopback (the default), or started through a
// launcher (such as "ip netns exec NAME") and listening on an address there.
struct TavcamPlace {
    std::vector<std::string> launcher;
    std::string address = "127.0.0.1";
};

class TavcamProcess {
public:
    // Starts TAV_TAVCAM_PATH with args, its own log folder and no standard
    // input, and waits up to startTimeoutMs for "ready" (which comes after
    // any fixtures the cameras need have been made).
    explicit TavcamProcess(const std::vector<std::string>& args = {}, int startTimeoutMs = 30000,
                           const TavcamPlace& place = TavcamPlace());
    // Kills the process if it still runs, reaps it and removes its logs.
    ~TavcamProcess();
    TavcamProcess(const TavcamProcess&) = delete;
    TavcamProcess& operator=(const TavcamProcess&) = delete;

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }
    int cameras() const { return static_cast<int>(ports_.size()); }
    int port(int camera) const; // camera counts from 1; 0 when unknown
    int controlPort() const { return controlPort_; }
    const std::string& address() const { return address_; }
    const std::string& logFolder() const { return logFolder_; }
    std::string logPath(int camera) const;

    // Sends one control command and returns its answer line ("ok ...",
    // "error ..."), or "" when none came within the time.
    std::string command(const std::string& line, int timeoutMs = 10000);
    // True when the answer starts with "ok".
    bool ok(const std::string& line, int timeoutMs = 10000);

    // The complete lines logged so far.
    std::vector<TavcamLogLine> log(int camera) const;
    std::vector<TavcamLogLine> log(int camera, const std::string& what) const;
    std::vector<TavcamRequest> requests(int camera) const;
    std::vector<TavcamRs485> rs485(int camera) const;

    // Wait until the camera has logged at least count lines of a kind
    // ("request", "rs485", "stream", "close"...); false on time-out.
    bool waitForLog(int camera, const std::string& what, size_t count, int timeoutMs) const;
    bool waitForRequests(int camera, size_t count, int timeoutMs) const
    {
        return waitForLog(camera, "request", count, timeoutMs);
    }
    bool waitForRs485(int camera, size_t count, int timeoutMs) const
    {
        return waitForLog(camera, "rs485", count, timeoutMs);
    }

    // SIGTERM, then waits for the exit and its counts; false when it did
    // not exit in time (it is killed then).
    bool stop(int timeoutMs = 10000);
    const std::vector<TavcamSent>& sent() const { return sent_; }
    int exitStatus() const { return exitStatus_; }

private:
    bool readLine(std::string& line, int64_t deadlineMs);
    void reap(int timeoutMs);

    pid_t pid_ = -1;
    int stdout_ = -1;
    int control_ = -1;
    int inotify_ = -1;
    bool ready_ = false;
    std::string error_;
    std::string pending_; // stdout bytes not yet cut into lines
    std::vector<int> ports_;
    int controlPort_ = 0;
    std::string address_;
    std::string logFolder_;
    std::vector<TavcamSent> sent_;
    int exitStatus_ = -1;
};

// Reverses the escaping of the log: \\ \r \n \t \xHH.
bool tavcamUnescape(const std::string& text, std::string& bytes);

#endif
