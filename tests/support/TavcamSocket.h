// A plain TCP client for talking to the camera simulator byte for byte, with
// every read bounded in time.
#ifndef TAVPI_TESTS_SUPPORT_TAVCAMSOCKET_H
#define TAVPI_TESTS_SUPPORT_TAVCAMSOCKET_H

#include <string>

class TavcamSocket {
public:
    enum class Read {
        Data,
        Closed,
        Reset,
        Timeout
    };

    // Connects to 127.0.0.1:port; connected() says whether it worked and
    // connectError() gives errno when not.
    explicit TavcamSocket(int port);
    ~TavcamSocket();
    TavcamSocket(const TavcamSocket&) = delete;
    TavcamSocket& operator=(const TavcamSocket&) = delete;

    bool connected() const { return fd_ >= 0; }
    int connectError() const { return connectError_; }
    bool send(const std::string& bytes);
    // Appends what arrives within timeoutMs (at least one read's worth).
    Read readSome(std::string& out, int timeoutMs);
    // Appends until the peer closes; Timeout when it has not within the time.
    Read readUntilClosed(std::string& out, int timeoutMs);
    // Appends until out holds at least size bytes.
    Read readAtLeast(std::string& out, size_t size, int timeoutMs);
    // True when nothing is waiting to be read right now and the peer has
    // not closed.
    bool quiet();

private:
    int fd_ = -1;
    int connectError_ = 0;
};

// The request head the plug-in would send, with the given target, host and
// optional Basic token.
std::string tavcamRequest(const std::string& target, const std::string& host = "127.0.0.1",
                          const std::string& token = "");
// One GET on a fresh connection; the whole reply up to the camera's close
// ("" when it did not close in time).
std::string tavcamGet(int port, const std::string& target, const std::string& token = "", int timeoutMs = 10000);
// Status code of a reply's first line; 0 when there is none.
int tavcamStatus(const std::string& reply);
// The reply's body (after the blank line).
std::string tavcamBody(const std::string& reply);

#endif
