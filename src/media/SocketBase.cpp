/*
 * Drives one non-blocking TCP connection from address lookup to the reply, leaving the reading to
 * the derived class's receive(). openConnection() gets a descriptor from openSocket() and enters
 * Connecting; the first writable event lets connectSucceeded() move on to Sending, and send()
 * switches to Receiving once the front request is fully written. watch() chooses what to wait for
 * from that phase, and handleReadiness() acts on the outcome and applies the time-outs. Failures
 * on an open connection pass through fail(), which calls the virtual close() so that the owner can
 * react.
 */
#include "media/SocketBase.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/Clock.h"
#include "core/Log.h"
#include "core/PluginInstance.h"
#include "media/ReceiveBuffer.h"

int openSocket(const std::string& host, uint16_t port, ResolvedName& resolved, bool& nameUnknown)
{
    nameUnknown = false;
    sockaddr_storage address;
    socklen_t length = 0;
    if (!numericAddress(host, port, address, length)) {
        // A name: connected to once the resolver has answered for it.
        if (resolved.name != host || resolved.state == ResolvedName::State::None ||
            resolved.state == ResolvedName::State::Pending)
            return -1;
        // Here the entry matches the host and its lookup has finished, so only a failure or a
        // usable address remains.
        if (resolved.state == ResolvedName::State::Failed) {
            logMessage(LogFailure, "%s getaddrinfo() error %d", host.c_str(), resolved.failure);
            nameUnknown = resolved.failure == EAI_NONAME;
            // Asked again at the next attempt.
            resolved.forget();
            return -1;
        }
        // The port is written into this local copy, so the cached address can serve connections to
        // different ports.
        address = resolved.address;
        length = resolved.addressLength;
        if (address.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
        else if (address.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
    }

    // Not inherited by the host's child processes.
    int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        logMessage(LogFailure, "%s create socket error %d", host.c_str(), errno);
        return -1;
    }

    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        logMessage(LogFailure, "%s enable non-blocking sockets error %d", host.c_str(), errno);

    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    } while (rc < 0 && errno == EINTR);
    // EINPROGRESS is the normal answer of a non-blocking connect. The descriptor returned may
    // therefore not be connected yet; connectSucceeded() learns the outcome later.
    if (rc < 0 && errno != EAGAIN && errno != EINPROGRESS) {
        logMessage(LogFailure, "%s connect socket error %d", host.c_str(), errno);
        ::close(fd);
        resolved.forget();
        return -1;
    }
    return fd;
}

namespace {
// The parameter is unsigned so that bytes from 0x80 up, as in UTF-8 text, compare as large values
// and pass instead of turning negative and being refused.
bool hostCharacterAllowed(unsigned char c) { return c > 0x20 && c != 0x7F; }
} // namespace

bool isSafeHostText(const std::string& host)
{
    for (unsigned char c : host)
        if (!hostCharacterAllowed(c))
            return false;
    return true;
}

// Backslashes are escaped too, so a literal "\x20" in the text cannot be mistaken for an escaped
// blank: "a b" becomes "a\x20b", while a backslash itself becomes "\x5c".
std::string escapedText(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (hostCharacterAllowed(c) && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        }
    }
    return out;
}

SocketBase::SocketBase(const std::string& logName_, uint32_t bufferSize_) : logName(logName_), bufferSize(bufferSize_)
{
    // Mapped, not filled: the pages a connection never needs stay untouched.
    buffer = allocateReceiveBuffer(bufferSize);
    if (buffer)
        buffer[0] = '\0';
}

SocketBase::~SocketBase()
{
    if (fd >= 0)
        ::close(fd);
    // Released by bufferSize, which must still hold the size the buffer was allocated with.
    releaseReceiveBuffer(buffer, bufferSize);
}

int SocketBase::watch(Readiness& ready)
{
    if (fd < 0)
        return -1;
    // sending() is also true while connecting, because the end of a non-blocking connect is
    // reported as writability.
    if (sending())
        ready.watchWrite(fd, connection);
    else if (watchesArrivals)
        ready.watchArrivals(fd, connection, readsLeftBytes);
    else
        ready.watchRead(fd, connection);
    return fd;
}

bool SocketBase::connectSucceeded(const char* format, const std::string& name)
{
    // Only the first writable event has a connect result to collect; later ones go straight on to
    // writing.
    if (currentPhase != Phase::Connecting)
        return true;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        error = errno;
    if (error == 0) {
        setPhase(Phase::Sending);
        return true;
    }
    logMessage(LogWarning, format, name.c_str(), error);
    fail();
    return false;
}

// The phase is tested before close(), which resets it to Closed. The failing flag is up only
// during that virtual call, so an override can tell a failure from an ordinary close.
void SocketBase::fail()
{
    // A connect that failed: the name, if it was one, is looked up afresh.
    if (currentPhase == Phase::Connecting)
        addressCache->forget();
    failing = true;
    close();
    failing = false;
}

namespace {

const char* phaseWord(SocketBase::Phase phase)
{
    switch (phase) {
    case SocketBase::Phase::Connecting:
        return "connecting";
    case SocketBase::Phase::Sending:
        return "sending";
    case SocketBase::Phase::Receiving:
        return "receiving";
    case SocketBase::Phase::Closed:
        break;
    }
    return "closed";
}

} // namespace

int SocketBase::handleReadiness(const Readiness& ready, const char* errorFormat, const std::string& name,
                                bool wholeExchange)
{
    int result = 0;
    if (fd == -1)
        return result;
    if (ready.readable(fd)) {
        result = receive();
        // receive() may have closed the connection, and the checks below need a live descriptor.
        if (fd == -1)
            return result;
    }
    if (ready.writable(fd)) {
        // A refused non-blocking connect shows as writable: check it first.
        if (connectSucceeded(errorFormat, name))
            send();
        if (fd == -1)
            return result;
    }
    if (ready.urgent(fd)) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
            error = errno;
        logMessage(LogWarning, errorFormat, name.c_str(), error);
        fail();
        // What receive() returned is kept even though the connection has failed since, so the
        // result alone does not tell whether the socket is still open; fd does.
        return result;
    }
    // The cycle's time, read once when the wait ended. The time-out counts
    // from the last byte and, where given, from the start of the exchange:
    // a camera that trickles its reply a byte at a time must not hold the
    // connection, and the requests behind it, for ever.
    const time_t now = static_cast<time_t>(ready.seconds());
    // With openedAt at 100, a connect or request still unfinished at 110 is given up. Bytes
    // written in between do not extend this limit, whereas the silence test restarts from
    // lastActivity.
    const bool opening = sending() && elapsedSeconds(now, openedAt) >= kConnectTimeoutSeconds;
    const bool exchangeOver = wholeExchange && elapsedSeconds(now, openedAt) >= kReceiveTimeoutSeconds;
    const bool silent = !sending() && elapsedSeconds(now, lastActivity) >= kReceiveTimeoutSeconds;
    if (opening || exchangeOver || silent) {
        logMessage(LogWarning, "%s timeout %s", name.c_str(), phaseWord(phase()));
        fail();
    }
    return result;
}

// The queue is emptied here, so requests for the new connection have to be queued after this call.
void SocketBase::connectTo(const std::string& host, uint16_t port)
{
    if (!buffer)
        return;
    buffer[0] = '\0';
    sendQueue.clear();
    openConnection(host, port);
}

bool SocketBase::openConnection(const std::string& host, uint16_t port)
{
    // One clock reading serves both the pacing, in milliseconds, and openedAt, in whole seconds:
    // 12999 ms gives 12.
    const int64_t now = nowMilliseconds();
    pacing.attempted(now);
    openedAt = static_cast<time_t>(now / 1000);
    if (fd >= 0)
        close();
    bool nameUnknown = false;
    fd = openSocket(host, port, *addressCache, nameUnknown);
    connection = fd >= 0 ? newConnectionNumber() : 0;
    sentBytes = 0;
    setPhase(fd >= 0 ? Phase::Connecting : Phase::Closed);
    // A name that does not exist waits the interval; anything else is an
    // outage that may end any moment.
    if (fd < 0 && !nameUnknown)
        pacing.failed(now, pluginInstance().secondsPerConnect);
    return fd >= 0;
}

// Can be called again on a closed connection. The queue is left alone, and with sentBytes back at
// 0 a half-written request still at the front would start from its first byte on the next
// connection.
void SocketBase::close()
{
    if (fd >= 0) {
        if (::close(fd) < 0)
            logMessage(LogFailure, "%s close socket error %d", logName.c_str(), errno);
        fd = -1;
    }
    connection = 0;
    setPhase(Phase::Closed);
    sentBytes = 0;
    readsLeftBytes = false;
}

// Needs a non-empty queue and leaves removing the request to the caller. If 300 of 500 bytes go
// out, sentBytes becomes 300 and the next call sends the remaining 200.
long SocketBase::writeFront(bool& whole)
{
    whole = false;
    const std::string& text = sendQueue.front().text;
    if (sentBytes > text.size())
        sentBytes = 0;
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a write to a connection the peer has closed into an EPIPE error
        // instead of a SIGPIPE, which by default would end the whole process.
        n = ::send(fd, text.data() + sentBytes, text.size() - sentBytes, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        sentBytes += static_cast<size_t>(n);
        if (sentBytes >= text.size()) {
            whole = true;
            sentBytes = 0;
        }
    }
    return static_cast<long>(n);
}

// The caller must keep room within bufferSize - received and add the returned count to received
// itself. 0 means the peer has finished sending.
long SocketBase::readInto(uint32_t room)
{
    ssize_t n;
    do {
        n = ::recv(fd, buffer + received, room, 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long SocketBase::readSlices(const struct iovec* slices, int count)
{
    ssize_t n;
    do {
        n = count == 1 ? ::recv(fd, slices[0].iov_base, slices[0].iov_len, 0) : ::readv(fd, slices, count);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

// The error comes as an argument because logging may change errno. After EAGAIN the phase and
// sentBytes stand, so the next writable event resumes the request.
void SocketBase::ioFailed(int error, const char* failureFormat, const char* wouldBlockFormat, const std::string& name)
{
    logMessage(LogFailure, failureFormat, name.c_str(), error);
    if (error == EAGAIN || error == EWOULDBLOCK)
        logMessage(LogTrace, wouldBlockFormat, name.c_str());
    else
        fail();
}

int SocketBase::send()
{
    if (currentPhase != Phase::Sending || sendQueue.empty())
        return -1;
    // An empty request is dropped without a send call: sending zero bytes would return 0, which is
    // treated below as a failed connection. The phase stays Sending for the next request.
    if (sendQueue.front().text.empty()) {
        sendQueue.pop_front();
        return 0;
    }
    bool whole = false;
    long n = writeFront(whole);
    if (n < 0) {
        ioFailed(errno, "%s send socket error %d", "%s send socket would block.\n", logName);
        return static_cast<int>(n);
    }
    if (n == 0) {
        fail();
        return 0;
    }
    // The silence time-out counts from here until something updates lastActivity again.
    lastActivity = nowSeconds();
    if (whole) {
        setPhase(Phase::Receiving);
        // The reply is to be stored from the start of the buffer, over whatever an earlier one
        // left.
        received = 0;
        sendQueue.pop_front();
    }
    return static_cast<int>(n);
}
