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

int LoopbackCamera::collect(fd_set* read) const
{
    int highest = listenFd;
    if (listenFd >= 0)
        FD_SET(listenFd, read);
    for (const Client& client : clients) {
        FD_SET(client.fd, read);
        if (client.fd > highest)
            highest = client.fd;
    }
    return highest;
}

bool LoopbackCamera::complete(const std::string& text) const
{
    if (expectedLength)
        return text.size() >= expectedLength;
    return text.find("\r\n\r\n") != std::string::npos;
}

void LoopbackCamera::serve(const fd_set* read)
{
    if (listenFd >= 0 && FD_ISSET(listenFd, read)) {
        int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
            clients.push_back(Client{fd, requests.size(), false, 0});
            requests.emplace_back();
            ++connections;
        }
    }
    for (size_t i = 0; i < clients.size();) {
        Client& client = clients[i];
        bool drop = false;
        if (FD_ISSET(client.fd, read)) {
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
            if (behaviour == Answer) {
                ::send(client.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                drop = true;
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

uint16_t refusingPort()
{
    uint16_t port = 0;
    int fd = boundSocket(port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool runCycle(TavDevice& device, LoopbackCamera* camera)
{
    fd_set read, write, except;
    FD_ZERO(&read);
    FD_ZERO(&write);
    FD_ZERO(&except);
    int highest = device.collectFds(&read, &write, &except);
    // Without a device socket there is nothing the camera could be sent.
    const long waitMicroseconds = highest >= 0 ? 200000 : 0;
    if (camera) {
        int cameraHighest = camera->collect(&read);
        if (cameraHighest > highest)
            highest = cameraHighest;
    }
    if (highest >= 0) {
        struct timeval wait = {0, waitMicroseconds};
        if (::select(highest + 1, &read, &write, &except, &wait) < 0) {
            FD_ZERO(&read);
            FD_ZERO(&write);
            FD_ZERO(&except);
        }
    }
    if (camera)
        camera->serve(&read);
    return device.processFds(&read, &write, &except);
}

} // namespace devicetest
