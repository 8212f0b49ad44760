/*
 * Takes text commands, one per line, from TCP clients and from standard input, runs them through
 * simulator_.execute() and returns each result as a line to where the command came from.
 * Unfinished lines wait in a buffer per source. Client output that the socket does not take waits
 * in the client's entry for EPOLLOUT, while standard output is written in full straight away. All
 * of it runs in callbacks of the simulator's loop.
 */
#include "ControlChannel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Listener.h"
#include "Simulator.h"

namespace tavcam {
namespace {

// 1048576 bytes. Going over it costs a client its connection, but standard input only its buffered
// text.
constexpr size_t kMaxLine = 1 << 20;

// Continues after short writes and interrupts; on an error the rest of the text is dropped.
void writeAllStdout(const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(1, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

ControlChannel::~ControlChannel()
{
    for (auto& c : clients_) {
        simulator_.loop().unwatch(c.first);
        ::close(c.first);
    }
    if (listenFd_ >= 0) {
        simulator_.loop().unwatch(listenFd_);
        ::close(listenFd_);
    }
}

bool ControlChannel::listen(int port, std::string& error)
{
    int fd = listenOn(simulator_.settings().listenAddress, port, 16, std::string("control"), port_, error);
    if (fd < 0)
        return false;
    listenFd_ = fd;
    simulator_.loop().watch(fd, EPOLLIN, [this](uint32_t) { onAccept(); });
    return true;
}

void ControlChannel::onAccept()
{
    for (;;) {
        // Accepts until no connection is waiting. The sockets must be non-blocking, since the read
        // loop in onClient() ends on EAGAIN.
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        clients_[fd] = Client();
        simulator_.loop().watch(fd, EPOLLIN | EPOLLRDHUP, [this, fd](uint32_t events) { onClient(fd, events); });
    }
}

// With "a\nb\nc" it runs "a" and "b", then erases four characters and leaves "c" for the next
// read. A "\r" before the newline stays part of the command.
void ControlChannel::answerLines(std::string& in, std::string& out)
{
    size_t start = 0;
    for (;;) {
        size_t end = in.find('\n', start);
        if (end == std::string::npos)
            break;
        out += simulator_.execute(in.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    in.erase(0, start);
}

void ControlChannel::onClient(int fd, uint32_t events)
{
    auto it = clients_.find(fd);
    if (it == clients_.end())
        return;
    // This reference dies with the map entry, so each closeClient() below is followed by a return.
    Client& client = it->second;
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n <= 0) {
                closeClient(fd);
                return;
            }
            client.in.append(buffer, static_cast<size_t>(n));
            if (client.in.size() > kMaxLine) {
                closeClient(fd);
                return;
            }
        }
        answerLines(client.in, client.out);
    }
    while (!client.out.empty()) {
        // MSG_NOSIGNAL turns a write to a vanished peer into an error return; the SIGPIPE it
        // prevents would by default end the process.
        ssize_t n = ::send(fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            closeClient(fd);
            return;
        }
        client.out.erase(0, static_cast<size_t>(n));
    }
    simulator_.loop().change(fd, EPOLLIN | EPOLLRDHUP | (client.out.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT)));
}

void ControlChannel::closeClient(int fd)
{
    simulator_.loop().unwatch(fd);
    ::close(fd);
    clients_.erase(fd);
}

void ControlChannel::readStandardInput()
{
    // Pipes and sockets, and a terminal while we are in its foreground (a
    // background reader would be stopped by the terminal); files and
    // /dev/null cannot be watched and carry no commands anyway.
    struct stat st { };
    if (::fstat(0, &st) != 0)
        return;
    bool pipeLike = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    bool foregroundTerminal = ::isatty(0) && ::tcgetpgrp(0) == ::getpgrp();
    if (!pipeLike && !foregroundTerminal)
        return;
    simulator_.loop().watch(0, EPOLLIN, [this](uint32_t) { onStandardInput(); });
}

// Reads once per event, because descriptor 0 is not made non-blocking here and a second read could
// stall the loop.
void ControlChannel::onStandardInput()
{
    char buffer[4096];
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        // At end of input the descriptor stays readable, so leaving it watched would wake the loop
        // endlessly.
        simulator_.loop().unwatch(0);
        return;
    }
    stdinBuffer_.append(buffer, static_cast<size_t>(n));
    std::string out;
    answerLines(stdinBuffer_, out);
    if (stdinBuffer_.size() > kMaxLine)
        stdinBuffer_.clear();
    writeAllStdout(out);
}

} // namespace tavcam
