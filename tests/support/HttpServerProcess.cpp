/*
 * Runs a web server on a loopback port out of a temporary folder that holds its configuration,
 * password file and logs. The constructor makes the folder and calls launch, which fills in the
 * configuration template, forks and polls until the port takes a connection. The outcome is left
 * in ready_ or error_. The log readers go back to the folder's files at each call, so they work
 * until the destructor stops the server and removes the folder.
 */
#include "support/HttpServerProcess.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef TAV_SOURCE_DIR
#define TAV_SOURCE_DIR "."
#endif

namespace {

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const std::string kServers = std::string(TAV_SOURCE_DIR) + "/tests/integration/servers/";

struct ServerKind {
    HttpServer server;
    const char* program;
    const char* config; // in tests/integration/servers/
    // The command line after the program, with the configuration file's path for {}.
    std::vector<std::string> arguments;
};

// The options -D and -DFOREGROUND keep the servers from detaching, so the forked pid stays that of
// the server and can be waited for and signalled.
const ServerKind serverKinds[] = {
    {HttpServer::Lighttpd, "/usr/sbin/lighttpd", "lighttpd.conf", {"-D", "-f", "{}"}},
    {HttpServer::Apache, "/usr/sbin/apache2", "apache2.conf", {"-f", "{}", "-DFOREGROUND"}},
};

const ServerKind& kindOf(HttpServer server)
{
    for (const ServerKind& k : serverKinds)
        if (k.server == server)
            return k;
    // A server without an entry in the table gets the first one.
    return serverKinds[0];
}

// When the file cannot be opened out is left as it was, so callers that ignore the result start
// from an empty string.
bool readFile(const std::string& path, std::string& out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    out = text.str();
    return true;
}

bool canConnect(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Binding to port 0 lets the kernel choose a port, which getsockname reads back. The socket is
// closed again, so the port is only likely to be free afterwards. Returns 0 on failure.
int freeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

const char* HttpServerProcess::program(HttpServer server) { return kindOf(server).program; }

bool HttpServerProcess::installed(HttpServer server) { return ::access(program(server), X_OK) == 0; }

// Tries again only when error_ contains "in use", as in "Address already in use"; another failure
// ends the attempts at once. Nothing is thrown, so the caller has to look at the ready state and
// the error.
HttpServerProcess::HttpServerProcess(HttpServer server, const std::map<std::string, std::string>& words,
                                     int startTimeoutMs)
{
    char folder[] = "/tmp/tav-server-XXXXXX";
    if (!::mkdtemp(folder)) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    folder_ = folder;
    // As root the server's workers run as another user, who must read here.
    ::chmod(folder, 0755);

    // A port found free may be taken by someone else before the server binds
    // it: then another.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (launch(server, words, startTimeoutMs) || error_.find("in use") == std::string::npos)
            return;
}

bool HttpServerProcess::launch(HttpServer server, const std::map<std::string, std::string>& words, int startTimeoutMs)
{
    const ServerKind& kind = kindOf(server);
    std::string config, htdigest;
    if (!readFile(kServers + kind.config, config) || !readFile(kServers + "htdigest", htdigest)) {
        error_ = "cannot read " + kServers + kind.config;
        return false;
    }
    port_ = freeLoopbackPort();
    // The port and folder are set after the copy, so they replace words of the same names from the
    // caller.
    std::map<std::string, std::string> all = words;
    all["PORT"] = std::to_string(port_);
    all["FOLDER"] = folder_;
    for (const auto& w : all) {
        const std::string key = "@" + w.first + "@";
        // Goes on behind the inserted value, so a value that contains its own key cannot loop for
        // ever. With "@PORT@" at offset 10 and "8080" put in, the search resumes at 14.
        for (size_t at = config.find(key); at != std::string::npos; at = config.find(key, at + w.second.size()))
            config.replace(at, key.size(), w.second);
    }
    // Any @ still there counts as a word not given, so neither the template nor a value may
    // contain one for another purpose. The message quotes up to 24 characters from that point.
    size_t left = config.find('@');
    if (left != std::string::npos) {
        error_ = "a word of " + std::string(kind.config) + " was not given: " + config.substr(left, 24);
        return false;
    }
    const std::string configPath = folder_ + "/" + kind.config;
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the server starts.
    std::ofstream(configPath) << config;
    std::ofstream(folder_ + "/htdigest") << htdigest;
    ::chmod(configPath.c_str(), 0644);
    ::chmod((folder_ + "/htdigest").c_str(), 0644);

    std::vector<std::string> argv = {kind.program};
    for (const std::string& a : kind.arguments)
        argv.push_back(a == "{}" ? configPath : a);
    // Taken only once argv is complete, since a growing vector may move its strings and leave the
    // pointers dangling.
    std::vector<char*> cargs;
    for (std::string& a : argv)
        cargs.push_back(&a[0]);
    cargs.push_back(nullptr);
    const std::string output = folder_ + "/output.log";
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before prctl was called sends no signal any more; the child then ends
        // itself.
        if (::getppid() != parent)
            ::_exit(127);
        ::setpgid(0, 0);
        // If the log cannot be opened, the server starts all the same and writes to the output it
        // inherited.
        FILE* log = std::fopen(output.c_str(), "w");
        if (log) {
            ::dup2(fileno(log), 1);
            ::dup2(fileno(log), 2);
        }
        ::execv(cargs[0], cargs.data());
        ::_exit(127);
    }
    if (pid_ > 0)
        ::setpgid(pid_, pid_); // also here, so that the group is there before any signal to it
    if (pid_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    int64_t deadline = nowMs() + startTimeoutMs;
    while (nowMs() < deadline) {
        int status = 0;
        // The exit is checked before the port: when another program took the port, this server may
        // have ended already while a connection would still succeed.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has been reaped, so stop() must not signal this id again.
            pid_ = -1;
            std::string why;
            readFile(output, why);
            // The output and the error log go into the message because the constructor searches it
            // for the port conflict.
            error_ = std::string(kind.program) + " exited at start: " + why + errorLog();
            return false;
        }
        if (canConnect(port_)) {
            ready_ = true;
            return true;
        }
        ::poll(nullptr, 0, 20);
    }
    // This text does not contain "in use", so a slow start is not tried again.
    error_ = std::string(kind.program) + " did not listen within " + std::to_string(startTimeoutMs) + " ms";
    stop();
    return false;
}

HttpServerProcess::~HttpServerProcess()
{
    // Stopped first, so that the server no longer writes to the folder while it is emptied; rmdir
    // removes only an empty one.
    stop();
    if (folder_.empty())
        return;
    if (DIR* dir = ::opendir(folder_.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                ::unlink((folder_ + "/" + entry->d_name).c_str());
        ::closedir(dir);
    }
    ::rmdir(folder_.c_str());
}

void HttpServerProcess::stop(int timeoutMs)
{
    if (pid_ <= 0)
        return;
    // The server's own group: its workers go with it.
    ::kill(-pid_, SIGTERM);
    int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        // Ends on the reaped child or on an error other than an interrupted call, such as there
        // being no child.
        if (r == pid_ || (r < 0 && errno != EINTR))
            break;
        if (nowMs() >= deadline) {
            ::kill(-pid_, SIGKILL);
            // This wait has no limit, as SIGKILL cannot be caught or ignored; it is repeated only
            // when a signal interrupts it.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
            break;
        }
        ::poll(nullptr, 0, 20);
    }
    pid_ = -1;
}

std::vector<std::string> HttpServerProcess::accessLog() const
{
    std::string text;
    // A log that does not exist yet gives no lines rather than an error.
    readFile(folder_ + "/access.log", text);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string HttpServerProcess::errorLog() const
{
    std::string text;
    readFile(folder_ + "/error.log", text);
    return text;
}

size_t HttpServerProcess::answered(int status) const
{
    // The spaces keep a status from matching inside a longer number: " 200 " is not found in "
    // 12001 ". A line counts once however often the word occurs in it.
    const std::string word = " " + std::to_string(status) + " ";
    size_t n = 0;
    for (const std::string& line : accessLog())
        if (line.find(word) != std::string::npos)
            ++n;
    return n;
}
