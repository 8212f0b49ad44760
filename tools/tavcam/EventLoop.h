// One thread, one epoll set, one timer list: every camera, connection and
// stream of the simulator runs on it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

namespace tavcam {

class EventLoop {
public:
    using IoHandler = std::function<void(uint32_t events)>;
    using TimerHandler = std::function<void()>;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    bool ok() const { return epoll_ >= 0; }

    // Adds or replaces the watch on fd. Events are EPOLLIN / EPOLLOUT...
    void watch(int fd, uint32_t events, IoHandler handler);
    void change(int fd, uint32_t events);
    void unwatch(int fd);

    // Runs handler once at the monotonic time dueMicros; returns its id.
    uint64_t at(int64_t dueMicros, TimerHandler handler);
    void cancel(uint64_t timer);

    void run();
    void stop() { stopping_ = true; }

private:
    struct Watch {
        uint32_t generation;
        uint32_t events;
        std::shared_ptr<IoHandler> handler;
    };

    int epoll_ = -1;
    uint32_t nextGeneration_ = 1;
    std::unordered_map<int, Watch> watches_;
    std::map<std::pair<int64_t, uint64_t>, TimerHandler> timers_;
    std::unordered_map<uint64_t, int64_t> timerDue_;
    uint64_t nextTimer_ = 1;
    bool stopping_ = false;
};

} // namespace tavcam
