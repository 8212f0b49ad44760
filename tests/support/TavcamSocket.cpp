/*
 * Offers a loopback TCP client for tests, and helpers that build an HTTP GET and take its reply
 * apart. The socket connects in its constructor, and fd_ stays -1 when that fails, which send, the
 * reads and quiet all check. readSome does the receiving; readUntilClosed and readAtLeast repeat
 * it under one overall deadline. tavcamGet joins the parts: connect, send a request, read until
 * the peer closes.
 */
#include "TavcamSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TavcamSocket::TavcamSocket(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        connectError_ = errno;
        return;
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved before close, which may change errno.
        connectError_ = errno;
        ::close(fd);
        return;
    }
    fd_ = fd;
}

TavcamSocket::~TavcamSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool TavcamSocket::send(const std::string& bytes)
{
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    // Without a connection even an empty string gives false.
    return fd_ >= 0;
}

TavcamSocket::Read TavcamSocket::readSome(std::string& out, int timeoutMs)
{
    if (fd_ < 0)
        return Read::Closed;
    int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        int64_t left = deadline - nowMs();
        pollfd p {fd_, POLLIN, 0};
        // With no time left poll still looks once, so data already waiting is returned even for a
        // timeout of 0.
        int ready = ::poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Read::Timeout;
        char buffer[65536];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Only a connection reset is reported as such; other errors count as closed.
        if (n < 0)
            return errno == ECONNRESET ? Read::Reset : Read::Closed;
        if (n == 0)
            return Read::Closed;
        out.append(buffer, static_cast<size_t>(n));
        return Read::Data;
    }
}

// Never returns Data: it ends with how the connection ended or with Timeout, and what arrived
// until then stays in out.
TavcamSocket::Read TavcamSocket::readUntilClosed(std::string& out, int timeoutMs)
{
    int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        int64_t left = deadline - nowMs();
        if (left <= 0)
            return Read::Timeout;
        Read r = readSome(out, static_cast<int>(left));
        if (r != Read::Data)
            return r;
    }
}

TavcamSocket::Read TavcamSocket::readAtLeast(std::string& out, size_t size, int timeoutMs)
{
    int64_t deadline = nowMs() + timeoutMs;
    // Bytes already in out count: with 10 there and a size of 30, reading stops once 20 or more
    // have come.
    while (out.size() < size) {
        int64_t left = deadline - nowMs();
        if (left <= 0)
            return Read::Timeout;
        Read r = readSome(out, static_cast<int>(left));
        if (r != Read::Data)
            return r;
    }
    return Read::Data;
}

bool TavcamSocket::quiet()
{
    if (fd_ < 0)
        return false;
    pollfd p {fd_, POLLIN, 0};
    // poll also reports a close by the peer as readable, so 0 means both no data and no close.
    return ::poll(&p, 1, 0) == 0;
}

std::string tavcamRequest(const std::string& target, const std::string& host, const std::string& token)
{
    std::string head = "GET " + target + " HTTP/1.1\r\n";
    if (!host.empty())
        head += "Host: " + host + "\r\n";
    // The token goes in as given; the caller must have it in Base64 already.
    if (!token.empty())
        head += "Authorization: Basic " + token + "\r\n";
    return head + "\r\n";
}

std::string tavcamGet(int port, const std::string& target, const std::string& token, int timeoutMs)
{
    TavcamSocket socket(port);
    std::string reply;
    if (!socket.send(tavcamRequest(target, "127.0.0.1", token)))
        return reply;
    // Only a time-out discards the reply; after a reset, what had arrived is returned.
    if (socket.readUntilClosed(reply, timeoutMs) == TavcamSocket::Read::Timeout)
        return std::string();
    return reply;
}

int tavcamStatus(const std::string& reply)
{
    if (reply.compare(0, 9, "HTTP/1.1 ") != 0)
        return 0;
    // The prefix is 9 characters long, so "HTTP/1.1 200 OK" is parsed from "200" and gives 200.
    return std::atoi(reply.c_str() + 9);
}

std::string tavcamBody(const std::string& reply)
{
    size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}
