#include "core/Readiness.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/Clock.h"

uint64_t newConnectionNumber()
{
    static std::atomic<uint64_t> last {0};
    // Pre-increment makes 1 the first number, which leaves 0 to mean a connection without one.
    return ++last;
}

void Readiness::add(int fd, uint8_t wanted, uint64_t connection)
{
    if (fd < 0)
        return;
    watched.push_back(Watch {fd, wanted, connection});
    if (fd > highestFd)
        highestFd = fd;
}

void Readiness::watchRead(int fd, uint64_t connection) { add(fd, Read, connection); }

void Readiness::watchWrite(int fd, uint64_t connection) { add(fd, Write | Urgent, connection); }

void Readiness::watchArrivals(int fd, uint64_t connection, bool leftover)
{
    add(fd, static_cast<uint8_t>(Read | Arrivals | (leftover ? Leftover : 0)), connection);
}

// begin and end are positions in the watch list, not socket numbers; an end past the list is cut
// to its size.
bool Readiness::anyMarked(size_t begin, size_t end) const
{
    if (markedFds.empty())
        return false;
    for (size_t i = begin; i < end && i < watched.size(); ++i)
        if (any(watched[i].fd))
            return true;
    return false;
}

void Readiness::clear()
{
    watched.clear();
    highestFd = -1;
    streamStarts = 0;
    startsSlowed = false;
    clearMarks();
}

// Resets just the entries that were marked and keeps the table's size, so the next cycle need not
// grow it again.
void Readiness::clearMarks()
{
    for (int fd : markedFds)
        marks[static_cast<size_t>(fd)] = 0;
    markedFds.clear();
}

void Readiness::mark(int fd, uint8_t flags)
{
    if (fd < 0 || flags == 0)
        return;
    size_t at = static_cast<size_t>(fd);
    if (at >= marks.size())
        marks.resize(at + 1, 0);
    // Tested before the flags are merged, so a socket marked twice, say Read and then Urgent, is
    // listed once.
    if (marks[at] == 0)
        markedFds.push_back(fd);
    marks[at] |= flags;
}

void Readiness::stamp(int64_t unixMilliseconds)
{
    endMilliseconds = unixMilliseconds;
    endSeconds = unixMilliseconds / 1000;
}

namespace {

// The same sockets count as ready as a select over read, write and except
// sets would report: an error or a hang-up makes a reading socket readable,
// an error makes a writing one writable, urgent data is the except set.
uint8_t readyFlags(uint8_t wanted, bool in, bool out, bool urgent, bool error, bool hangUp)
{
    uint8_t flags = 0;
    // A hang-up counts for reading only, since the reader learns of the end from its next read; a
    // socket waited on for writing needs POLLOUT or an error.
    if ((wanted & Readiness::Read) && (in || error || hangUp))
        flags |= Readiness::Read;
    if ((wanted & Readiness::Write) && (out || error))
        flags |= Readiness::Write;
    if ((wanted & Readiness::Urgent) && urgent)
        flags |= Readiness::Urgent;
    return flags;
}

} // namespace

int pollReady(Readiness& ready, int timeoutMs)
{
    ready.clearMarks();
    std::vector<struct pollfd> fds;
    fds.reserve(ready.watches().size());
    for (const Readiness::Watch& w : ready.watches()) {
        struct pollfd p;
        p.fd = w.fd;
        p.events = static_cast<short>(((w.wanted & Readiness::Read) ? POLLIN : 0) |
                                      ((w.wanted & Readiness::Write) ? POLLOUT : 0) |
                                      ((w.wanted & Readiness::Urgent) ? POLLPRI : 0));
        p.revents = 0;
        fds.push_back(p);
    }
    int n;
    do {
        n = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (n < 0 && errno == EINTR);
    // Stamped before the result is looked at, so a timeout or a failure also leaves the cycle with
    // a current time.
    ready.stamp(nowMilliseconds());
    if (n <= 0)
        return n;
    // fds was filled in watch order, so index i names the same socket in both lists.
    for (size_t i = 0; i < fds.size(); ++i) {
        short r = fds[i].revents;
        ready.mark(fds[i].fd, readyFlags(ready.watches()[i].wanted, r & POLLIN, r & POLLOUT, r & POLLPRI, r & POLLERR,
                                         r & POLLHUP));
    }
    return n;
}

namespace {

// All ones would need tag 0xFFFFFFFF, which enlist never gives out, so no socket's key can equal
// this one.
const uint64_t WakeKey = ~static_cast<uint64_t>(0);

uint32_t epollEvents(uint8_t wanted)
{
    return ((wanted & Readiness::Read) ? EPOLLIN : 0u) | ((wanted & Readiness::Write) ? EPOLLOUT : 0u) |
           ((wanted & Readiness::Urgent) ? EPOLLPRI : 0u) |
           ((wanted & Readiness::Arrivals) ? EPOLLET | EPOLLRDHUP : 0u);
}

} // namespace

// If this fails, epollFd stays negative and wait falls back to pollReady.
ReadyWaiter::ReadyWaiter() { epollFd = ::epoll_create1(EPOLL_CLOEXEC); }

ReadyWaiter::~ReadyWaiter()
{
    if (epollFd >= 0)
        ::close(epollFd);
}

void ReadyWaiter::setWake(int fd)
{
    if (epollFd < 0 || fd == wakeFd)
        return;
    if (wakeFd >= 0)
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, wakeFd, nullptr);
    wakeFd = -1;
    if (fd < 0)
        return;
    struct epoll_event event;
    std::memset(&event, 0, sizeof event);
    event.events = EPOLLIN;
    event.data.u64 = WakeKey;
    // Remembered only once added, so a later call with the same descriptor tries again after a
    // failure.
    if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0)
        wakeFd = fd;
}

bool ReadyWaiter::enlist(int fd, uint32_t wantedEvents, uint64_t connection)
{
    size_t at = static_cast<size_t>(fd);
    if (at >= entries.size())
        entries.resize(at + 1);
    Entry& entry = entries[at];
    const bool listedBefore = entry.tag != 0;
    // A connection without a number is checked against the kernel every
    // cycle; a numbered one only when its number or its phase changed.
    if (listedBefore && connection != 0 && entry.connection == connection && entry.events == wantedEvents) {
        entry.cycle = cycle;
        return true;
    }
    struct epoll_event event;
    std::memset(&event, 0, sizeof event);
    event.events = wantedEvents;
    bool same = listedBefore && entry.connection == connection;
    if (!same)
        entry.peerClosed = false;
    uint32_t tag = same ? entry.tag : nextTag++;
    if (nextTag == 0 || nextTag == 0xFFFFFFFFu)
        nextTag = 1;
    event.data.u64 = static_cast<uint64_t>(tag) << 32 | static_cast<uint32_t>(fd);
    int rc;
    if (same) {
        rc = ::epoll_ctl(epollFd, EPOLL_CTL_MOD, fd, &event);
        if (rc < 0 && errno == ENOENT)
            rc = ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
    } else {
        // Another connection on a socket number seen before: the old socket
        // was closed, which took it off the list, unless it lives on elsewhere.
        if (listedBefore)
            ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
        rc = ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
        if (rc < 0 && errno == EEXIST)
            rc = ::epoll_ctl(epollFd, EPOLL_CTL_MOD, fd, &event);
    }
    if (rc < 0) {
        if (listedBefore)
            entry = Entry();
        return false;
    }
    if (!listedBefore)
        listed.push_back(fd);
    entry.events = wantedEvents;
    entry.tag = tag;
    entry.connection = connection;
    entry.cycle = cycle;
    return true;
}

// Must run after the cycle's watches are enlisted, or it would remove live ones. Survivors are
// moved forward in place: with sockets 5, 6, 7 listed and 6 not renewed, listed becomes 5, 7.
void ReadyWaiter::dropUnwatched()
{
    size_t kept = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        int fd = listed[i];
        Entry& entry = entries[static_cast<size_t>(fd)];
        if (entry.tag != 0 && entry.cycle == cycle) {
            listed[kept++] = fd;
            continue;
        }
        if (entry.tag != 0)
            ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
        entry = Entry();
    }
    listed.resize(kept);
}

bool ReadyWaiter::peerClosed(const Readiness::Watch& watch) const
{
    if (!(watch.wanted & Readiness::Arrivals) || watch.fd < 0 || static_cast<size_t>(watch.fd) >= entries.size())
        return false;
    const Entry& entry = entries[static_cast<size_t>(watch.fd)];
    return entry.tag != 0 && entry.peerClosed;
}

int ReadyWaiter::wait(Readiness& ready, int timeoutMs)
{
    if (epollFd < 0)
        return pollReady(ready, timeoutMs);
    ready.clearMarks();
    ++cycle;
    bool leftover = false;
    for (const Readiness::Watch& w : ready.watches()) {
        enlist(w.fd, epollEvents(w.wanted), w.connection);
        leftover = leftover || (w.wanted & Readiness::Leftover) != 0 || peerClosed(w);
    }
    dropUnwatched();
    // Bytes a read left behind bring no new report: those sockets are
    // ready now, and the wait only collects what else is.
    if (leftover)
        timeoutMs = 0;

    const size_t room = listed.size() + 1;
    if (events.size() < room * sizeof(struct epoll_event))
        events.resize(room * sizeof(struct epoll_event));
    struct epoll_event* found = reinterpret_cast<struct epoll_event*>(events.data());
    int n;
    do {
        n = ::epoll_wait(epollFd, found, static_cast<int>(room), timeoutMs);
    } while (n < 0 && errno == EINTR);
    ready.stamp(nowMilliseconds());
    if (n < 0)
        return n;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t key = found[i].data.u64;
        if (key == WakeKey)
            continue;
        const int fd = static_cast<int>(static_cast<uint32_t>(key));
        const uint32_t tag = static_cast<uint32_t>(key >> 32);
        if (fd < 0 || static_cast<size_t>(fd) >= entries.size())
            continue;
        Entry& entry = entries[static_cast<size_t>(fd)];
        // A report for a socket this list no longer holds under that tag.
        if (entry.tag != tag)
            continue;
        const uint32_t e = found[i].events;
        // The peer's end of the stream came, with the last bytes or after
        // them: a read that took those bytes leaves the end behind it, and no
        // new arrival will report it.
        if ((entry.events & EPOLLET) && (e & (EPOLLRDHUP | EPOLLHUP)))
            entry.peerClosed = true;
        uint8_t wanted = static_cast<uint8_t>(((entry.events & EPOLLIN) ? Readiness::Read : 0) |
                                              ((entry.events & EPOLLOUT) ? Readiness::Write : 0) |
                                              ((entry.events & EPOLLPRI) ? Readiness::Urgent : 0));
        uint8_t flags = readyFlags(wanted, e & EPOLLIN, e & EPOLLOUT, e & EPOLLPRI, e & EPOLLERR, e & EPOLLHUP);
        if (flags) {
            ready.mark(fd, flags);
            ++count;
        }
    }
    if (leftover) {
        for (const Readiness::Watch& w : ready.watches()) {
            if (((w.wanted & Readiness::Leftover) || peerClosed(w)) && !ready.any(w.fd)) {
                ready.mark(w.fd, Readiness::Read);
                ++count;
            }
        }
    }
    return count;
}
