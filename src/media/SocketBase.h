// What every camera connection shares: one non-blocking TCP client socket
// driven by the manager's poll cycle, its phase, a receive buffer allocated
// once, a FIFO of requests to write, the connection's times, and the rules
// of readiness and time-outs. The stream input and the control connection
// each add when and where to connect and what to do with the bytes.
#ifndef TAVPI_MEDIA_SOCKETBASE_H
#define TAVPI_MEDIA_SOCKETBASE_H

#include <cstdint>
#include <ctime>
#include <deque>
#include <list>
#include <map>
#include <string>

#include "camera/CameraAuthorization.h"
#include "camera/QueuedRequest.h"
#include "core/NameResolver.h"
#include "core/Readiness.h"
#include "media/ConnectPacing.h"

// Starts a non-blocking TCP connect to host and port: a numeric address at
// once, a name once resolved holds its address (NameResolver::settled).
// Returns the descriptor or -1; logs the reason, forgets a resolved address
// the connect failed on, and sets nameUnknown when the name does not exist
// (no outage: a mistake).
int openSocket(const std::string& host, uint16_t port, ResolvedName& resolved, bool& nameUnknown);

// A camera address goes into the resolver and into the "Host:" line of every
// request: one holding a blank or a control character would let the text
// rewrite the request, so such an address is never used.
bool isSafeHostText(const std::string& host);
// The text with blanks, control characters and backslashes shown as \xNN,
// for log lines.
std::string escapedText(const std::string& text);

class SocketBase {
public:
    // Seconds of silence after which a connection waiting for data is closed.
    static constexpr int kReceiveTimeoutSeconds = 10;
    // Seconds a connect and the request behind it may take: a camera whose
    // packets are lost is given up in as long as a reply, not after the
    // minutes of the system's own connect retries.
    static constexpr int kConnectTimeoutSeconds = 10;

    // Where the connection stands; setPhase is its one writer.
    enum class Phase : uint8_t {
        Closed,     // no socket; the next connection starts by writing
        Connecting, // a non-blocking connect under way, until the first writable event
        Sending,    // writing the front request
        Receiving,  // reading the reply or the stream
    };

    SocketBase(const std::string& logName, uint32_t bufferSize);
    virtual ~SocketBase();
    SocketBase(const SocketBase&) = delete;
    SocketBase& operator=(const SocketBase&) = delete;

    // The resolved camera address this connection uses: kept for all of a
    // device's connections until the name changes or a connect fails.
    ResolvedName& cameraAddress() { return *addressCache; }
    void shareAddress(ResolvedName& shared) { addressCache = &shared; }

    Phase phase() const { return currentPhase; }
    void setPhase(Phase next) { currentPhase = next; }
    // Until the request is written the socket is watched for writing.
    bool sending() const { return currentPhase != Phase::Receiving; }

    // What the readiness rules below call: each owner adds its own part.
    virtual void close();
    // Writes the front request; once it is whole it leaves the queue and the
    // connection receives.
    virtual int send();
    virtual int receive() = 0;

    uint32_t received = 0;
    char* buffer = nullptr;
    int fd = -1;
    // Numbers the connection fd belongs to (newConnectionNumber), 0 while closed.
    uint64_t connection = 0;
    std::deque<QueuedRequest> sendQueue;
    // When the next connect may be attempted: each owner keeps its rules
    // there and asks it before it connects.
    ConnectPacing pacing;
    time_t lastActivity = 0;
    std::string logName;
    uint32_t bufferSize;

protected:
    // Bytes of the front request already written on this connection, so that
    // a partial write resumes after them instead of resending a prefix.
    size_t sentBytes = 0;
    // When the connection was opened: its connect and request, and for the
    // control connection its whole exchange, are timed from it.
    time_t openedAt = 0;
    // Set while fail() closes: the owner's close paces the next attempt as
    // after a failure.
    bool failing = false;
    // Where the camera's name was resolved to: the connection's own, or the
    // one its device's connections share (shareAddress).
    ResolvedName ownAddress;
    ResolvedName* addressCache = &ownAddress;
    // The owner reads once a cycle and says whether its last read may have
    // left bytes in the socket (readsLeftBytes): its socket is then waited
    // on for arrivals (Readiness::watchArrivals) instead of for waiting
    // bytes, which the wait would look at again in every cycle.
    bool watchesArrivals = false;
    bool readsLeftBytes = false;

    // Starts a connection to host and port for the front of a fresh, empty
    // queue; nothing without a buffer. A connect that fails at once is
    // paced as a failure, unless the name does not exist: then the next
    // attempt waits the interval.
    void connectTo(const std::string& host, uint16_t port);
    // What every connect does: the attempt noted, a connection still open
    // closed, a socket opened to the camera's address and the phase set; the
    // failure rule as for connectTo. False when no socket opened.
    bool openConnection(const std::string& host, uint16_t port);
    // Watches fd for the current phase. Returns fd, or -1 while closed.
    int watch(Readiness& ready);
    // On the first writable event of a connection: reads SO_ERROR and, when
    // the connect failed, logs format (name, error) and closes. True when the
    // connection is usable.
    bool connectSucceeded(const char* format, const std::string& name);
    // Writes the rest of the front request with one send call; returns what
    // send returned and sets whole when the request went out completely.
    long writeFront(bool& whole);
    // One recv into the buffer after the received bytes, at most room bytes.
    long readInto(uint32_t room);
    // One read filling the slices one after the other.
    long readSlices(const struct iovec* slices, int count);
    // A failed send or recv: logs failureFormat (name, errno) and fails,
    // except when the call would only have blocked (then wouldBlockFormat
    // goes to standard error and the socket stays).
    void ioFailed(int error, const char* failureFormat, const char* wouldBlockFormat, const std::string& name);
    // The connection failed before it was of use: closed, with failing set
    // for the owner's close.
    void fail();
    // The readiness and time-out rules of every connection: receive when
    // readable, send when writable once the connect succeeded, fail on an
    // urgent event, when the connect and the request take longer than
    // kConnectTimeoutSeconds, or after kReceiveTimeoutSeconds of silence
    // while receiving; errorFormat is the line for a failed connect or an
    // urgent event (name, SO_ERROR). A connection whose whole exchange must
    // end within the time-out (wholeExchange) counts it from the connect.
    // Returns what receive returned, 0 when it was not called.
    int handleReadiness(const Readiness& ready, const char* errorFormat, const std::string& name,
                        bool wholeExchange = false);
    // The 401 handling of every connection, on the reply [begin, end) as far
    // as it has come on the channel's connection to a request that answered
    // nonceUsed (empty: Basic or nothing) and has had resends: a challenge to answer at once is logged
    // under name, and the connection closed and retried in the next cycle
    // (Resend). Any other reply than a 401 is NotDigest.
    CameraAuthorization::Verdict takeChallenge(CameraAuthorization* auth, AuthChannel channel, const char* begin,
                                               const char* end, const std::string& nonceUsed, int& resends,
                                               const std::string& name);

private:
    Phase currentPhase = Phase::Closed;
};

#endif
