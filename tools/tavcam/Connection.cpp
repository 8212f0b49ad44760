/*
 * Drives one client socket from loop callbacks: received bytes gather in in_ until a request head
 * is whole, then the request passes fault rules, method, authorization, scripted replies and the
 * route table in that order. The outcome is either a complete answer or a StreamSession, and both
 * send through out_, which flush() or, under the dribble fault, writeDribble() empties. Marks of
 * sent parts collect in done_ and go back to the stream through finishParts(). Many of these calls
 * can end in close() or in the next request before they return, so callers test fd_ again
 * afterwards. Timers hold alive_ weakly, which keeps a late callback off a dead object.
 */
#include "Connection.h"

#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Camera.h"
#include "ChunkCoder.h"
#include "Clocks.h"
#include "ControlPages.h"
#include "Escape.h"
#include "PelcoD.h"
#include "Simulator.h"
#include "StreamSession.h"

namespace tavcam {
namespace {

// The longest request head the camera reads.
constexpr size_t kMaxHead = 65536;

enum class Page {
    Vb,
    Ini,
    Sjpeg,
    Mpeg4,
    Stream
};

struct Route {
    const char* path;
    Page page;
};

const Route routes[] = {
    {"/vb.htm", Page::Vb},
    {"/ini.htm", Page::Ini},
    {"/ipcam/sjpeg.cgi", Page::Sjpeg},
    {"/ipcam/mpeg4.cgi", Page::Mpeg4},
    {"/ipcam/stream.cgi", Page::Stream},
};

struct Reason {
    int status;
    const char* text;
};

const Reason reasons[] = {
    {200, "OK"},        {400, "Bad Request"},        {401, "Unauthorized"},          {403, "Forbidden"},
    {404, "Not Found"}, {405, "Method Not Allowed"}, {500, "Internal Server Error"}, {503, "Service Unavailable"},
};

// A status outside the table still gets a valid status line: 418 gives "418 Error".
const char* reasonOf(int status)
{
    for (const Reason& r : reasons)
        if (r.status == status)
            return r.text;
    return "Error";
}

const Route* routeOf(const std::string& path)
{
    for (const Route& r : routes)
        if (path == r.path)
            return &r;
    return nullptr;
}

// Takes the first item that has the key and a whole number from 0 to 1000000, and passes over
// unusable ones. "setfps=abc&setfps=10" gives 10, while "setfps=2000000" alone gives the fallback.
// The range check also keeps the cast to int from losing digits.
int itemInt(const HttpRequest& request, const char* key, int fallback)
{
    for (const QueryItem& item : request.items) {
        long long v = 0;
        if (item.key == key && item.hasValue && parseWholeInt(item.value, v) && v >= 0 && v <= 1000000)
            return static_cast<int>(v);
    }
    return fallback;
}

} // namespace

Connection::Connection(Simulator& simulator, Camera& camera, int fd, uint64_t id)
    : simulator_(simulator), camera_(camera), fd_(fd), id_(id), alive_(std::make_shared<bool>(true))
{
}

// Also covers a connection dropped without close(), in which case no "close" line is logged and
// release() is not called. After close() the timers are 0 and fd_ is -1, so those steps are
// skipped.
Connection::~Connection()
{
    if (stream_)
        stream_->halt();
    if (dribbleTimer_)
        simulator_.loop().cancel(dribbleTimer_);
    if (idleTimer_)
        simulator_.loop().cancel(idleTimer_);
    if (fd_ >= 0) {
        if (!frozen_)
            simulator_.loop().unwatch(fd_);
        ::close(fd_);
    }
    *alive_ = false;
}

void Connection::start()
{
    simulator_.loop().watch(fd_, EPOLLIN | EPOLLRDHUP, [this](uint32_t events) { onEvents(events); });
}

void Connection::onEvents(uint32_t events)
{
    // Hang-up and error events go to the reader too, because recv() is what tells an orderly end
    // from an error and supplies the reason for the log.
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
        onReadable();
    // onReadable() may have closed the socket during this same event.
    if (fd_ >= 0 && (events & EPOLLOUT))
        flush();
}

void Connection::onReadable()
{
    char buffer[16384];
    // At most 16 reads of 16384 bytes, 262144 in all, are made per event, so a fast sender cannot
    // keep the loop from its other work. What is left raises the next event, as the watch does not
    // ask for edge triggering. fd_ is tested each round because takeHead() can close the
    // connection.
    for (int round = 0; round < 16 && fd_ >= 0; ++round) {
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                close(std::string("receive error ") + std::strerror(errno));
            return;
        }
        if (n == 0) {
            if (!headDone_ && !in_.empty())
                camera_.log.line("incomplete", id_, escapeBytes(in_));
            if (headDone_ && !stream_ && !out_.empty()) {
                // The peer stopped sending but may still read our answer.
                readClosed_ = true;
                // Reading must leave the event mask here: after a FIN the socket stays readable
                // and would wake the loop without end. closeWhenSent_ also outranks keepAlive_ in
                // flush(), so no further request is awaited.
                waitingWritable_ = true;
                simulator_.loop().change(fd_, EPOLLOUT);
                closeWhenSent_ = true;
                return;
            }
            close("peer closed");
            return;
        }
        std::string_view bytes(buffer, static_cast<size_t>(n));
        if (headDone_) {
            if (keepAlive_ && !stream_)
                in_.append(bytes.data(), bytes.size()); // the next request, read once this one is answered
            else
                camera_.log.line("extra", id_, escapeBytes(bytes));
            continue;
        }
        // The idle limit covers the silence before a request, so the first bytes of a head end it.
        if (idleTimer_) {
            simulator_.loop().cancel(idleTimer_);
            idleTimer_ = 0;
        }
        in_.append(bytes.data(), bytes.size());
        takeHead();
    }
}

// Cuts one head off the front of in_. findHeadEnd() gives the offset of the first byte after the
// head, and without one the bytes stay for the next read. The size limit is tested only while the
// end is missing, so a head completed by the read that crosses the limit is still accepted.
void Connection::takeHead()
{
    size_t end = findHeadEnd(in_);
    if (end == std::string::npos) {
        if (in_.size() > kMaxHead) {
            camera_.log.line("incomplete", id_, escapeBytes(in_));
            headDone_ = true;
            in_.clear();
            answer(400, "request head too long\r\n", "");
        }
        return;
    }
    std::string head = in_.substr(0, end);
    std::string rest = in_.substr(end);
    // in_ must hold just the remainder before onRequest() runs. A short answer can be sent at once
    // and lead through flush() and nextRequest() back into takeHead(), which would otherwise find
    // the old head again.
    in_.clear();
    headDone_ = true;
    camera_.log.line("request", id_, escapeBytes(head));
    if (camera_.wire.keepAliveSeconds() > 0)
        in_ = rest;
    else if (!rest.empty())
        camera_.log.line("extra", id_, escapeBytes(rest));
    onRequest(head);
}

// Called from the send paths once out_ is empty. Bytes that came in early may already hold a whole
// head, so takeHead() runs at once instead of waiting for a socket event that might not come.
void Connection::nextRequest()
{
    // The answer is out: the connection waits for the next request.
    keepAlive_ = false;
    headDone_ = false;
    armIdle();
    if (!in_.empty())
        takeHead();
}

void Connection::armIdle()
{
    if (idleTimer_)
        simulator_.loop().cancel(idleTimer_);
    // The callback captures this, so it first checks through the weak pointer that the object
    // exists and has not been closed.
    std::weak_ptr<bool> alive = alive_;
    // The int64_t factor makes the product 64 bits wide: 15 seconds become 15000000 microseconds,
    // and from 2148 seconds on a 32-bit product would overflow.
    idleTimer_ = simulator_.loop().at(monotonicMicros() + camera_.wire.keepAliveSeconds() * int64_t(1000000),
                                      [this, alive] {
                                          if (auto a = alive.lock(); !a || !*a)
                                              return;
                                          // Cleared before the frozen test so that thaw() sees no
                                          // timer and can arm a fresh one.
                                          idleTimer_ = 0;
                                          if (frozen_)
                                              return; // a camera cut off closes nothing anyone could see
                                          close("idle");
                                      });
}

// Decides the fate of one request, and the order of the checks is visible to clients. Faults come
// before authorization, so they strike requests without credentials too; an unknown path without
// valid credentials gets 401 rather than 404.
void Connection::onRequest(const std::string& head)
{
    ++camera_.stats.requests;
    HttpRequest request;
    if (!parseRequestHead(head, request)) {
        answer(400, "bad request line\r\n", "");
        return;
    }
    const Route* route = routeOf(request.path);
    bool streamPage = route &&
                      (route->page == Page::Sjpeg || route->page == Page::Mpeg4 || route->page == Page::Stream);
    Scope scope = streamPage ? Scope::Stream : Scope::Control;

    if (auto rule = camera_.faults.take(kAnswerFaults, scope)) {
        camera_.log.line("fault", id_, rule->describe());
        // "silent" sends nothing and leaves the socket open, "empty" closes it without a byte, and
        // "status" replaces the answer. "hold" falls through to normal handling, where keepOpen_
        // later prevents the close.
        if (rule->name == "silent") {
            keepOpen_ = true;
            return;
        }
        if (rule->name == "empty") {
            close("empty");
            return;
        }
        if (rule->name == "hold") {
            keepOpen_ = true;
        } else if (rule->name == "status") {
            int status = static_cast<int>(rule->number(0, 500));
            answer(status, std::to_string(status) + " " + reasonOf(status) + "\r\n", request.target);
            return;
        }
    }
    // Taken separately from the answer faults, so a held answer can be dribbled as well. It also
    // slows error replies and streams, since both leave through flush().
    if (auto rule = camera_.faults.take({"dribble"}, scope)) {
        camera_.log.line("fault", id_, rule->describe());
        dribbleMicros_ = rule->number(0, 1000);
        // flush() reads a delay above 0 as the sign that dribbling is on, so a smaller number must
        // not switch it off.
        if (dribbleMicros_ < 1)
            dribbleMicros_ = 1;
        dribbleLeft_ = rule->number(1, -1);
    }
    if (request.method != "GET") {
        answer(405, "GET only\r\n", request.target);
        return;
    }
    if (!camera_.authorized(request, scope, id_, staleNonce_)) {
        answer(401, "401 Unauthorized\r\n", request.target);
        return;
    }
    // Matched on the full target before the route is used, so a script can replace a built-in page
    // or answer a path the table lacks.
    if (const ScriptedReply* scripted = camera_.scriptedReply(request.target)) {
        answer(scripted->status, scripted->body, request.target);
        return;
    }
    if (!route) {
        answer(404, "404 Not Found\r\n", request.target);
        return;
    }
    switch (route->page) {
    // The body has one line per query item, in request order; a request without items gets 200
    // with an empty body. The RS-485 texts gathered on the way are decoded for the log only.
    case Page::Vb: {
        std::string body;
        std::vector<std::string> rs485;
        for (const QueryItem& item : request.items)
            body += answerVbItem(camera_.params, item, rs485) + "\r\n";
        for (const std::string& text : rs485) {
            std::vector<uint8_t> bytes;
            hexToBytes(text, bytes);
            for (const PelcoMessage& m : decodePelcoD(bytes))
                camera_.log.line("rs485", id_, describePelco(m));
        }
        answer(200, body, request.target);
        return;
    }
    case Page::Ini:
        answer(200, systemInformationBody(camera_.params), request.target);
        return;
    default:
        startStream(request, scope);
        return;
    }
}

// Queues a whole reply and starts sending it. The final flush may close the connection or begin
// the next request, so nothing may follow it that relies on this request's state.
void Connection::answer(int status, const std::string& body, const std::string& target)
{
    const WireForm& form = camera_.wire;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\n";
    head += "Content-Type: text/plain\r\n";
    if (form.chunked())
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (status == 401)
        head += camera_.challengeLine(staleNonce_);
    // Must be settled before sending, as flush() acts on it once out_ is empty. A held reply
    // announces "Connection: close" although the socket then stays open.
    keepAlive_ = form.keepAliveSeconds() > 0 && !keepOpen_ && !readClosed_;
    if (keepAlive_)
        head += "Keep-Alive: timeout=" + std::to_string(form.keepAliveSeconds()) + "\r\n\r\n";
    else
        head += "Connection: close\r\n\r\n";
    camera_.log.line("reply", id_, std::to_string(status) + " " + escapeBytes(target));
    if (form.chunked()) {
        out_.push(head);
        ChunkCoder coder;
        coder.start(form.chunkBytes(), form.chunkExtension());
        coder.endWithin(body.size());
        coder.push(out_, body);
        std::string trailer = form.chunkTrailer();
        // The trailer must end its last line with CRLF: "A: 1" becomes "A: 1\r\n". The size test
        // comes first because size() - 2 would wrap around for a single character and make
        // compare() throw.
        if (!trailer.empty() && (trailer.size() < 2 || trailer.compare(trailer.size() - 2, 2, "\r\n") != 0))
            trailer += "\r\n";
        coder.finish(out_, trailer);
    } else {
        out_.push(head + body);
    }
    if (keepOpen_ || keepAlive_)
        flush();
    else
        closeWhenSent();
}

// Requires a path found in the route table, which onRequest() has checked, so the second lookup is
// not null.
void Connection::startStream(const HttpRequest& request, Scope scope)
{
    StreamRequest wanted;
    const Route* route = routeOf(request.path);
    wanted.script = route->page == Page::Sjpeg   ? Script::Sjpeg
                    : route->page == Page::Mpeg4 ? Script::Mpeg4
                                                 : Script::Profile;
    wanted.fps = itemInt(request, "setfps", 0);
    wanted.audio = itemInt(request, "audiostream", 0) == 1;
    wanted.profile = itemInt(request, "nowprofileid", 0);
    stream_ = std::make_unique<StreamSession>(simulator_, camera_, *this, id_, wanted);
    std::string error;
    if (!stream_->configure(error)) {
        // The session must be gone before answer(): while stream_ is set, flush() counts the bytes
        // as stream traffic and does not move on to the next request.
        stream_.reset();
        answer(404, error + "\r\n", request.target);
        return;
    }
    // Taken after configure() has succeeded, so a refused request does not take a stream fault.
    stream_->setFault(camera_.faults.take(kStreamFaults, scope));
    ++camera_.stats.streams;
    camera_.log.line("reply", id_, "200 " + escapeBytes(request.target));
    camera_.log.line("stream", id_, stream_->describe());
    stream_->start();
}

void Connection::flush()
{
    if (fd_ < 0 || frozen_)
        return;
    if (dribbleMicros_ > 0 && dribbleLeft_ != 0) {
        // Dribbling is left to the timer, starting as soon as the loop gets to it. The
        // dribbleTimer_ test keeps repeated flush() calls from starting a second one.
        if (!dribbleTimer_ && !out_.empty()) {
            std::weak_ptr<bool> alive = alive_;
            dribbleTimer_ = simulator_.loop().at(monotonicMicros(), [this, alive] {
                if (auto a = alive.lock(); a && *a)
                    writeDribble();
            });
        }
        return;
    }
    while (!out_.empty()) {
        ssize_t n = out_.writeTo(fd_, 0, done_);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            finishParts();
            close(std::string("send error ") + std::strerror(errno));
            return;
        }
        if (n == 0)
            break;
        bytesSent_ += static_cast<uint64_t>(n);
        if (stream_)
            camera_.stats.bytes += static_cast<uint64_t>(n);
    }
    finishParts();
    // The stream is told about sent parts in finishParts() and may close the connection in reply.
    if (fd_ < 0)
        return;
    bool wantWritable = !out_.empty();
    // EPOLLOUT is asked for only while bytes wait, since a socket with room would otherwise report
    // itself writable all the time. After the peer's FIN the reading bits stay off for the same
    // reason.
    if (wantWritable != waitingWritable_) {
        waitingWritable_ = wantWritable;
        uint32_t reading = readClosed_ ? 0u : static_cast<uint32_t>(EPOLLIN | EPOLLRDHUP);
        simulator_.loop().change(fd_, reading | (wantWritable ? static_cast<uint32_t>(EPOLLOUT) : 0u));
    }
    if (out_.empty() && closeWhenSent_ && !keepOpen_)
        close("sent");
    else if (out_.empty() && keepAlive_ && !stream_)
        nextRequest();
}

// Sends one byte per timer run, so 500 bytes at a delay of 1000 microseconds take about half a
// second. A full socket buffer counts nothing and the same byte is tried again later. When frozen
// it stops without a new timer, and the flush() in thaw() starts it again.
void Connection::writeDribble()
{
    dribbleTimer_ = 0;
    if (fd_ < 0 || frozen_)
        return;
    ssize_t n = out_.writeTo(fd_, 1, done_);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        finishParts();
        close(std::string("send error ") + std::strerror(errno));
        return;
    }
    if (n > 0) {
        bytesSent_ += static_cast<uint64_t>(n);
        if (stream_)
            camera_.stats.bytes += static_cast<uint64_t>(n);
        if (dribbleLeft_ > 0)
            --dribbleLeft_;
    }
    finishParts();
    if (fd_ < 0)
        return;
    // With a count of 3, three bytes go out slowly and flush() sends the rest at full speed. A
    // count of -1 is never lowered, so it does not reach 0.
    if (dribbleLeft_ == 0) {
        flush();
        return;
    }
    if (!out_.empty()) {
        std::weak_ptr<bool> alive = alive_;
        dribbleTimer_ = simulator_.loop().at(monotonicMicros() + dribbleMicros_, [this, alive] {
            if (auto a = alive.lock(); a && *a)
                writeDribble();
        });
    } else if (closeWhenSent_ && !keepOpen_) {
        close("sent");
    } else if (keepAlive_ && !stream_) {
        nextRequest();
    }
}

void Connection::finishParts()
{
    if (done_.empty())
        return;
    // The list is moved out first because the stream may send more from partsSent() and come back
    // here; that inner call then works on a fresh done_ instead of the list being read.
    std::vector<PartMark> done;
    done.swap(done_);
    if (stream_)
        stream_->partsSent(done);
}

// Ends the connection once; later calls return at the first test. onReadable() and flush() look at
// fd_ after this returns, so the object has to outlive the call to release().
void Connection::close(const std::string& reason, bool reset)
{
    if (fd_ < 0)
        return;
    uint64_t frames = stream_ ? stream_->framesQueued() : 0;
    if (stream_)
        stream_->halt();
    if (dribbleTimer_) {
        simulator_.loop().cancel(dribbleTimer_);
        dribbleTimer_ = 0;
    }
    if (idleTimer_) {
        simulator_.loop().cancel(idleTimer_);
        idleTimer_ = 0;
    }
    // freeze() has already taken a frozen socket out of the loop.
    if (!frozen_)
        simulator_.loop().unwatch(fd_);
    if (reset) {
        // Lingering switched on with a time of zero makes close() drop unsent data and send a
        // reset instead of a FIN.
        linger hard {1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
        // Unread bytes would turn the close into a reset and could cost the
        // peer the end of our answer: read and log them first.
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            camera_.log.line("extra", id_, escapeBytes(std::string_view(buffer, static_cast<size_t>(n))));
    }
    ::close(fd_);
    fd_ = -1;
    *alive_ = false;
    camera_.log.line("close", id_,
                     reason + " frames=" + std::to_string(frames) + " bytes=" + std::to_string(bytesSent_));
    camera_.release(id_);
}

// The socket stays open and the kernel goes on buffering what arrives. Timers keep running, and
// their callbacks check frozen_ themselves.
void Connection::freeze()
{
    if (fd_ < 0 || frozen_)
        return;
    frozen_ = true;
    simulator_.loop().unwatch(fd_);
}

void Connection::thaw()
{
    if (fd_ < 0 || !frozen_)
        return;
    frozen_ = false;
    // The watch is made anew, so this flag must match the mask given below, or flush() would
    // misjudge whether the mask needs a change.
    waitingWritable_ = !out_.empty();
    uint32_t reading = readClosed_ ? 0u : static_cast<uint32_t>(EPOLLIN | EPOLLRDHUP);
    simulator_.loop().watch(fd_, reading | (waitingWritable_ ? static_cast<uint32_t>(EPOLLOUT) : 0u),
                            [this](uint32_t events) { onEvents(events); });
    if (!headDone_ && camera_.wire.keepAliveSeconds() > 0 && !idleTimer_)
        armIdle();
    // Comes last because it may close the connection; it also restarts a dribble that stopped
    // during the freeze.
    flush();
}

} // namespace tavcam
