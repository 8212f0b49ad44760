/*
 * Runs the network side of one simulated camera: the event loop calls onAccept when the listener
 * is readable, and each accepted socket becomes a Connection that connections_ owns under its id
 * until release erases it. A fault can end a connection before that object exists. cutOff and
 * reconnect form a pair that silences the camera and wakes it again, sharing the listener, the
 * plug descriptor and the plug's port with onAccept. The remaining methods judge a request by the
 * camera's credentials and scripted replies.
 */
#include "Camera.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Clocks.h"
#include "Connection.h"
#include "Http.h"
#include "Listener.h"
#include "Simulator.h"

namespace tavcam {
namespace {

constexpr int kBacklog = 128;

} // namespace

Camera::Camera(Simulator& simulator, int number) : simulator_(simulator), number_(number)
{
    params.reset(Kind::Jpeg, number);
}

Camera::~Camera()
{
    // Each Connection was given this camera, so they go first, while its log and counters still
    // exist.
    connections_.clear();
    if (plugFd_ >= 0)
        ::close(plugFd_);
    stopListening();
}

bool Camera::listen(int port, std::string& error)
{
    int fd = listenOn(simulator_.settings().listenAddress, port, kBacklog, "camera " + std::to_string(number_), port_,
                      error);
    if (fd < 0)
        return false;
    listenFd_ = fd;
    simulator_.loop().watch(fd, EPOLLIN, [this](uint32_t) { onAccept(); });
    return true;
}

void Camera::stopListening()
{
    if (listenFd_ < 0)
        return;
    // The loop must forget the descriptor before it is closed, since the system may hand the same
    // number to the next socket opened.
    simulator_.loop().unwatch(listenFd_);
    ::close(listenFd_);
    listenFd_ = -1;
}

bool Camera::resumeListening(std::string& error)
{
    if (listenFd_ >= 0)
        return true;
    // port_ still holds the port of the earlier listen, so clients find the camera where it was.
    return listen(port_, error);
}

void Camera::onAccept()
{
    // At most 64 connections are taken per wake-up, so a burst of clients cannot keep the loop
    // from its other work.
    for (int i = 0; i < 64; ++i) {
        sockaddr_in peer {};
        socklen_t length = sizeof peer;
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The peer's port is in network byte order, hence htons. The plug is dropped before it can
        // be counted, numbered or logged.
        if (plugPort_ != 0 && peer.sin_port == htons(static_cast<uint16_t>(plugPort_))) {
            ::close(fd); // the plug that kept the queue full while the camera was cut off
            plugPort_ = 0;
            continue;
        }
        ++stats.connections;
        uint64_t id = simulator_.nextConnectionId();
        char text[64];
        std::snprintf(text, sizeof text, "%s:%u", inet_ntoa(peer.sin_addr), ntohs(peer.sin_port));
        log.line("connect", id, text);
        if (auto rule = faults.take({"reset"}, Scope::All)) {
            log.line("fault", id, rule->describe());
            // Lingering for zero seconds makes close send a reset instead of an orderly end. The
            // connection has already been counted and has used up an id, though no Connection is
            // ever made for it.
            linger hard {1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            ::close(fd);
            log.line("close", id, "reset frames=0 bytes=0");
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto connection = std::make_unique<Connection>(simulator_, *this, fd, id);
        Connection* raw = connection.get();
        // The map owns the connection before start runs; raw stays valid because release erases
        // only later, from the loop.
        connections_[id] = std::move(connection);
        raw->start();
    }
}

void Camera::dropConnections()
{
    // The pointers are copied first so that the walk does not depend on what close does to the
    // map.
    std::vector<Connection*> open;
    for (auto& entry : connections_)
        if (!entry.second->closed())
            open.push_back(entry.second.get());
    for (Connection* c : open)
        c->close("dropped");
}

void Camera::cutOff()
{
    // A second call would open another plug and lose the descriptor of the first.
    if (cutOff_)
        return;
    cutOff_ = true;
    for (auto& entry : connections_)
        entry.second->freeze();
    // Without a listener there is no queue to fill, and freezing the open connections is all there
    // is to do.
    if (listenFd_ < 0)
        return;
    // A listener whose accept queue is full drops every SYN: a queue of one,
    // held by a connection of our own that is never accepted.
    simulator_.loop().unwatch(listenFd_);
    ::listen(listenFd_, 0);
    sockaddr_in self {};
    socklen_t length = sizeof self;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&self), &length);
    plugFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (plugFd_ < 0)
        return;
    // The socket does not block, so EINPROGRESS means the connect is under way. After a real
    // failure plugFd_ returns to -1, which keeps reconnect and the destructor from closing it
    // twice.
    if (::connect(plugFd_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 && errno != EINPROGRESS) {
        ::close(plugFd_);
        plugFd_ = -1;
        return;
    }
    sockaddr_in local {};
    length = sizeof local;
    ::getsockname(plugFd_, reinterpret_cast<sockaddr*>(&local), &length);
    plugPort_ = ntohs(local.sin_port);
}

void Camera::reconnect()
{
    if (!cutOff_)
        return;
    cutOff_ = false;
    if (plugFd_ >= 0) {
        ::close(plugFd_);
        plugFd_ = -1;
    }
    if (listenFd_ >= 0) {
        ::listen(listenFd_, kBacklog);
        simulator_.loop().watch(listenFd_, EPOLLIN, [this](uint32_t) { onAccept(); });
        // Closing the plug does not take it out of the queue, so plugPort_ has to keep its value
        // until this call has met it.
        onAccept(); // what waited in the queue, the plug among it
    }
    // Left set, it would make onAccept drop a later client that happened to use the same port.
    plugPort_ = 0;
    std::vector<Connection*> open;
    for (auto& entry : connections_)
        open.push_back(entry.second.get());
    for (Connection* c : open)
        c->thaw();
}

void Camera::release(uint64_t id)
{
    // Deferred: the connection may be the one whose handler is running.
    simulator_.loop().at(monotonicMicros(), [this, id] { connections_.erase(id); });
}

bool Camera::authorized(const HttpRequest& request, Scope scope, uint64_t connection, bool& stale)
{
    stale = false;
    if (user.empty() && password.empty())
        return true;
    if (digest.digest())
        return digestAuthorized(*this, request, scope, connection, stale);
    static const char scheme[] = "Basic ";
    const std::string& value = request.authorization;
    if (!request.hasAuthorization || value.compare(0, sizeof scheme - 1, scheme) != 0)
        return false;
    // The expected answer is encoded and compared, so nothing received is decoded: user "a" with
    // password "b" needs "YTpi" after the scheme.
    return value.substr(sizeof scheme - 1) == base64Encode(user + ":" + password);
}

const ScriptedReply* Camera::scriptedReply(const std::string& target) const
{
    // The longest prefix wins, so a general rule and a narrower one can live together.
    const ScriptedReply* best = nullptr;
    // For "/a/b/c" the rule "/a/b" beats "/a". Between equal prefixes the one added first stays,
    // and an empty prefix matches any target.
    for (const ScriptedReply& r : replies)
        if (target.compare(0, r.prefix.size(), r.prefix) == 0 && (!best || r.prefix.size() > best->prefix.size()))
            best = &r;
    return best;
}

} // namespace tavcam
