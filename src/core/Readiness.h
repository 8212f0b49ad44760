// What the loop waits for in one cycle and what it found: every connection
// names its socket and the phase it is in (writing a request, or reading),
// the wait marks the sockets that are ready, and the connections read the
// marks back. No descriptor limit: the marks grow with the highest socket.
#ifndef TAVPI_CORE_READINESS_H
#define TAVPI_CORE_READINESS_H

#include <cstddef>
#include <cstdint>
#include <vector>

// A fresh number for every connection opened, so that a socket number the
// system hands out again is never taken for the connection that had it.
uint64_t newConnectionNumber();

class Readiness {
public:
    enum : uint8_t {
        Read = 1,
        Write = 2,
        Urgent = 4,
        // How a socket read is waited for (watchArrivals): reported when
        // new bytes arrive rather than while bytes wait, and readable at
        // once when the last read may have left some.
        Arrivals = 8,
        Leftover = 16
    };

    struct Watch {
        int fd;
        uint8_t wanted;      // Read (with Arrivals, Leftover), or Write | Urgent
        uint64_t connection; // 0 when the caller keeps no number
    };

    // The collecting phase: the socket is waited on for reading, or for
    // writing and urgent data. A negative fd is ignored.
    void watchRead(int fd, uint64_t connection = 0);
    void watchWrite(int fd, uint64_t connection = 0);
    // For reading by an owner that reads once a cycle and knows whether
    // its last read emptied the socket: the loop's wait then looks at the
    // socket only when bytes arrive, not again in every cycle while they
    // wait, and leftover marks it readable without waiting.
    void watchArrivals(int fd, uint64_t connection, bool leftover);

    // The new stream connections started in this cycle, and whether the
    // cycle before took all of its time (the loop is behind): how many a
    // cycle may start is the connection pacing's rule (media/ConnectPacing).
    int streamsStarted() const { return streamStarts; }
    bool streamStartsSlowed() const { return startsSlowed; }
    void startedStream() { ++streamStarts; }
    void slowStreamStarts() { startsSlowed = true; }

    bool readable(int fd) const { return marked(fd, Read); }
    bool writable(int fd) const { return marked(fd, Write); }
    bool urgent(int fd) const { return marked(fd, Urgent); }
    bool any(int fd) const { return marked(fd, Read | Write | Urgent); }
    // Seconds since 1970 when the wait ended, read once for the whole cycle.
    int64_t seconds() const { return endSeconds; }
    int64_t milliseconds() const { return endMilliseconds; }

    const std::vector<Watch>& watches() const { return watched; }
    // Whether a socket among watches [begin, end) was marked.
    bool anyMarked(size_t begin, size_t end) const;
    bool empty() const { return watched.empty(); }
    // The highest socket watched, or -1.
    int highest() const { return highestFd; }

    // Forgets the watches and the marks: the start of a cycle.
    void clear();
    // For the waits: forgets the marks only, marks a socket and stamps the
    // end of the wait.
    void clearMarks();
    void mark(int fd, uint8_t flags);
    void stamp(int64_t unixMilliseconds);

private:
    bool marked(int fd, uint8_t flag) const
    {
        return fd >= 0 && static_cast<size_t>(fd) < marks.size() && (marks[static_cast<size_t>(fd)] & flag) != 0;
    }
    void add(int fd, uint8_t wanted, uint64_t connection);

    std::vector<Watch> watched;
    std::vector<uint8_t> marks; // by socket number
    std::vector<int> markedFds; // so that clearing costs what was marked
    int highestFd = -1;
    int streamStarts = 0;
    bool startsSlowed = false;
    int64_t endSeconds = 0;
    int64_t endMilliseconds = 0;
};

// One poll(2) over the watched sockets, at most timeoutMs; marks what is
// ready and stamps the time. Returns poll's answer (-1 with errno set).
// For one-off waits; the loop keeps a ReadyWaiter.
int pollReady(Readiness& ready, int timeoutMs);

// The loop's wait: the kernel keeps the interest list between cycles, so a
// cycle costs a change only where a connection opened, closed or changed
// phase, and the wait itself what is ready rather than every socket.
class ReadyWaiter {
public:
    ReadyWaiter();
    ~ReadyWaiter();
    ReadyWaiter(const ReadyWaiter&) = delete;
    ReadyWaiter& operator=(const ReadyWaiter&) = delete;

    // A descriptor that ends the wait when readable (it is not marked).
    void setWake(int fd);
    // Brings the interest list in line with the watches, waits at most
    // timeoutMs, marks what is ready and stamps the time. Returns the number
    // of ready sockets, or -1 with errno set.
    int wait(Readiness& ready, int timeoutMs);

private:
    struct Entry {
        uint32_t events = 0;
        uint32_t tag = 0; // 0: not in the interest list
        uint64_t connection = 0;
        uint64_t cycle = 0;
        // The peer ended its side of a socket waited on for arrivals: it is
        // readable in every cycle until its owner has read the end.
        bool peerClosed = false;
    };
    bool enlist(int fd, uint32_t events, uint64_t connection);
    bool peerClosed(const Readiness::Watch& watch) const;
    void dropUnwatched();

    int epollFd = -1;
    int wakeFd = -1;
    uint64_t cycle = 0;
    uint32_t nextTag = 1;
    std::vector<Entry> entries; // by socket number
    std::vector<int> listed;    // the sockets in the interest list
    std::vector<char> events;   // room for epoll_wait's answers
};

#endif
