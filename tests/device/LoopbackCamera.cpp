#include "device/LoopbackCamera.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "device/TavDevice.h"

namespace devicetest {

namespace {

// Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
// caller owns the returned socket, which is not listening yet. On failure the result is -1 and
// port is left unchanged.
int boundSocket(uint16_t& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

LoopbackCamera::LoopbackCamera()
{
    listenFd = boundSocket(listenPort);
    if (listenFd >= 0) {
        ::listen(listenFd, 16);
        ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL, 0) | O_NONBLOCK);
    }
}

LoopbackCamera::~LoopbackCamera()
{
    for (const Client& client : clients)
        ::close(client.fd);
    if (listenFd >= 0)
        ::close(listenFd);
}

int LoopbackCamera::collect(Readiness& ready) const
{
    int highest = listenFd;
    ready.watchRead(listenFd);
    for (const Client& client : clients) {
        ready.watchRead(client.fd);
        if (client.fd > highest)
            highest = client.fd;
    }
    return highest;
}

// Without an expected length the empty line after the headers ends the request, so a body is not
// waited for; a test with a body sets expectedLength.
bool LoopbackCamera::complete(const std::string& text) const
{
    if (expectedLength)
        return text.size() >= expectedLength;
    return text.find("\r\n\r\n") != std::string::npos;
}

void LoopbackCamera::serve(const Readiness& ready)
{
    if (listenFd >= 0 && ready.readable(listenFd)) {
        int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
            clients.push_back(Client {fd, requests.size(), false, 0});
            requests.emplace_back();
            ++connections;
        }
    }
    for (size_t i = 0; i < clients.size();) {
        Client& client = clients[i];
        bool drop = false;
        if (ready.readable(client.fd)) {
            char chunk[65536];
            ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
            if (n > 0)
                requests[client.request].append(chunk, static_cast<size_t>(n));
            else if (n == 0)
                drop = true;
        }
        if (!drop && client.answered && behaviour == Drip && client.dripped < reply.size())
            ::send(client.fd, reply.data() + client.dripped++, 1, MSG_NOSIGNAL);
        if (!drop && !client.answered && complete(requests[client.request])) {
            client.answered = true;
            const std::string& answer = client.request < firstReplies.size() ? firstReplies[client.request] : reply;
            if (behaviour == Answer || behaviour == KeepAlive) {
                ::send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                drop = behaviour == Answer;
            } else if (behaviour == CloseWithoutReply) {
                drop = true;
            }
        }
        if (drop) {
            ::close(client.fd);
            clients.erase(clients.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

// The port was just free and is closed again without ever listening, so a connection is refused as
// long as nobody else takes it.
uint16_t refusingPort()
{
    uint16_t port = 0;
    int fd = boundSocket(port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// Both sides must register before the poll. The camera may be null, in which case only the device
// is driven.
bool runCycle(TavDevice& device, LoopbackCamera* camera)
{
    Readiness ready;
    int highest = device.collectFds(ready);
    // Without a device socket there is nothing the camera could be sent.
    const int waitMilliseconds = highest >= 0 ? 200 : 0;
    if (camera)
        camera->collect(ready);
    pollReady(ready, waitMilliseconds);
    if (camera)
        camera->serve(ready);
    return device.processFds(ready);
}

} // namespace devicetest
