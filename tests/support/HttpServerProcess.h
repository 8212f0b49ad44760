// A real HTTP server from the system (lighttpd, Apache httpd) started by a
// test on loopback in front of the camera simulator, from a configuration
// file kept in tests/integration/servers/: its @WORDS@ are filled in
// (@PORT@ and @FOLDER@ always; the test gives the rest), the result is
// written with the htdigest file into a folder of the server's own, where
// its logs also go, and the server is stopped and the folder removed
// whatever happens. Every wait is bounded.
#ifndef TAVPI_TESTS_SUPPORT_HTTPSERVERPROCESS_H
#define TAVPI_TESTS_SUPPORT_HTTPSERVERPROCESS_H

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

enum class HttpServer {
    Lighttpd,
    Apache
};

class HttpServerProcess {
public:
    // The server's program, and whether the system has it.
    static const char* program(HttpServer server);
    static bool installed(HttpServer server);

    HttpServerProcess(HttpServer server, const std::map<std::string, std::string>& words, int startTimeoutMs = 15000);
    // Stops the server if it still runs and removes its folder.
    ~HttpServerProcess();
    HttpServerProcess(const HttpServerProcess&) = delete;
    HttpServerProcess& operator=(const HttpServerProcess&) = delete;

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    const std::string& folder() const { return folder_; }

    // The server's logs as written so far: one "ADDRESS STATUS REQUEST-LINE"
    // line per request in the access log, and its error log.
    std::vector<std::string> accessLog() const;
    std::string errorLog() const;
    // Requests the server answered with this status.
    size_t answered(int status) const;

    // SIGTERM, then waits for the exit (SIGKILL when it does not come).
    void stop(int timeoutMs = 10000);

private:
    bool launch(HttpServer server, const std::map<std::string, std::string>& words, int startTimeoutMs);

    pid_t pid_ = -1;
    bool ready_ = false;
    std::string error_;
    int port_ = 0;
    std::string folder_;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
int freeLoopbackPort();

#endif
