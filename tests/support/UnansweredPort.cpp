/*
 * Fills the queue of its own loopback listener with one connection of its own, and publishes the
 * port number only once that connection is known to be queued. Any earlier failure leaves port()
 * at 0, and the destructor closes whichever sockets were opened.
 */
#include "support/UnansweredPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

UnansweredPort::UnansweredPort()
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system pick a free one; getsockname writes it back into address for the
    // connect.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 0) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (filler < 0 || ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return;
    // The filler is in the queue once the listener reports it.
    pollfd ready = {listener, POLLIN, 0};
    if (::poll(&ready, 1, 2000) == 1)
        listening = ntohs(address.sin_port);
}

UnansweredPort::~UnansweredPort()
{
    if (filler >= 0)
        ::close(filler);
    if (listener >= 0)
        ::close(listener);
}
