/*
 * Opens a non-blocking IPv4 listening socket, closing the descriptor on each failure after its
 * creation, so the caller owns one only when the result is not -1.
 */
#include "Listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tavcam {

int listenOn(const std::string& host, int port, int backlog, const std::string& what, int& boundPort,
             std::string& error)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = what + " socket: " + std::strerror(errno);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Only dotted numeric addresses pass; a name such as "localhost" is not looked up.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        error = what + ": " + host + " is no IPv4 address";
        ::close(fd);
        return -1;
    }
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
        // The message is built before close, which could overwrite errno.
        error = what + " port " + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // Asks the system for the real port, since with port 0 the address still holds 0 after bind.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    boundPort = ntohs(address.sin_port);
    return fd;
}

} // namespace tavcam
