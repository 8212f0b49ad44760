// One non-blocking TCP client connection to a camera, driven by the
// manager's select cycle: a receive buffer allocated once, a FIFO of requests
// to write, the connection's times and the pacing of reconnects.
#ifndef TAVPI_MEDIA_SOCKETBASE_H
#define TAVPI_MEDIA_SOCKETBASE_H

#include <sys/select.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <list>
#include <map>
#include <string>

struct QueuedRequest {
    int argument = 0;
    std::string text;
    std::string command;
    std::map<std::string, std::string> replyValues;
    std::list<std::string> replyErrors;
};

// Resolves host and starts a non-blocking connect (tcp), or makes an
// unconnected UDP socket. Returns the descriptor or -1; logs the reason.
int openSocket(const char* host, uint16_t port, bool tcp, void* addressOut);

// Adds fd to a descriptor set, or answers false for a descriptor that an
// fd_set cannot hold.
bool fdFitsSet(int fd);

class SocketBase {
public:
    SocketBase(const std::string& logName, const std::string& host, uint16_t port, uint32_t bufferSize);
    virtual ~SocketBase();
    SocketBase(const SocketBase&) = delete;
    SocketBase& operator=(const SocketBase&) = delete;

    virtual int collectFds(fd_set* read, fd_set* write, fd_set* except);
    virtual bool processFds(fd_set* read, fd_set* write, fd_set* except);
    virtual bool isEnabled();
    virtual void setEnabled(bool on);
    virtual void connect();
    virtual void close();
    virtual int send();
    virtual int receive();

    uint32_t received = 0;
    bool sending = true;
    char* buffer = nullptr;
    int fd = -1;
    std::deque<QueuedRequest> sendQueue;
    time_t lastConnect = 0;
    time_t lastActivity = 0;
    std::string logName;
    std::string host;
    std::string authorization;
    uint16_t port;
    bool enabled = true;
    uint32_t bufferSize;

protected:
    // Bytes of the front request already written on this connection, so that
    // a partial write resumes after them instead of resending a prefix.
    size_t sentBytes = 0;
    // A non-blocking connect is under way until the first writable event.
    bool connectPending = false;

    // Adds fd to the sets for the current phase; closes and logs a descriptor
    // that an fd_set cannot hold. Returns fd, or -1 when it was refused.
    int watch(fd_set* read, fd_set* write, fd_set* except);
    // On the first writable event of a connection: reads SO_ERROR and, when
    // the connect failed, logs format (name, error) and closes. True when the
    // connection is usable.
    bool connectSucceeded(const char* format, const std::string& name);
    // Writes the rest of the front request with one send call; returns what
    // send returned and sets whole when the request went out completely.
    long writeFront(bool& whole);
};

#endif
