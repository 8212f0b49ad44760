// A camera control port on 127.0.0.1 for in-process tests: accepts
// connections, records every request byte-exact and answers each connection
// with one scripted reply, then closes it. Driven from the test's own cycle,
// never blocking.
#ifndef TAVPI_TESTS_DEVICE_LOOPBACKCAMERA_H
#define TAVPI_TESTS_DEVICE_LOOPBACKCAMERA_H

#include "core/Readiness.h"

#include <cstdint>
#include <string>
#include <vector>

class TavDevice;

namespace devicetest {

class LoopbackCamera {
public:
    enum Behaviour {
        Answer,            // reply once the request is complete, then close
        CloseWithoutReply, // accept, read the request, close without a byte
        NeverAnswer,       // accept, read, keep the connection silent
        Drip,              // answer one byte of the reply per serve, never close
        KeepAlive,         // reply once the request is complete, keep the connection open
    };

    LoopbackCamera();
    ~LoopbackCamera();
    LoopbackCamera(const LoopbackCamera&) = delete;
    LoopbackCamera& operator=(const LoopbackCamera&) = delete;

    uint16_t port() const { return listenPort; }
    // Watches the camera's sockets for reading; returns the highest.
    int collect(Readiness& ready) const;
    // Accepts, reads and answers whatever is ready.
    void serve(const Readiness& ready);

    Behaviour behaviour = Answer;
    std::string reply = "HTTP/1.1 200 OK\r\n\r\nOK\r\n";
    // Replies for the first connections, in order; reply for the rest.
    std::vector<std::string> firstReplies;
    // How long a request is: complete once this many bytes, or else once an
    // empty line, have arrived.
    size_t expectedLength = 0;

    // Connections the camera holds open.
    size_t openConnections() const { return clients.size(); }

    int connections = 0;
    std::vector<std::string> requests; // one entry per connection, as received

private:
    struct Client {
        int fd;
        size_t request;
        bool answered;
        size_t dripped;
    };
    bool complete(const std::string& text) const;
    int listenFd = -1;
    uint16_t listenPort = 0;
    std::vector<Client> clients;
};

// A port on 127.0.0.1 where nothing listens.
uint16_t refusingPort();

// One run-loop cycle of a device with the camera in the same select: the
// device's collectFds, a select of at most 200 ms while the device holds a socket, the camera's service, the
// device's processFds. Returns processFds' answer.
bool runCycle(TavDevice& device, LoopbackCamera* camera);

} // namespace devicetest

#endif
