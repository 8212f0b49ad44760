/*
 * Waits on one epoll set for ready descriptors and due timers and calls their handlers in turn on
 * the thread that called run(). Handlers may add, change or remove watches and timers while run()
 * is working through a batch, and the generation numbers and the order of steps in run() allow for
 * that. stop() takes effect after the current handler, and nothing resets it.
 */
#include "EventLoop.h"

#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>
#include <vector>

#include "Clocks.h"

namespace tavcam {

EventLoop::EventLoop() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) { }

EventLoop::~EventLoop()
{
    if (epoll_ >= 0)
        ::close(epoll_);
}

void EventLoop::watch(int fd, uint32_t events, IoHandler handler)
{
    auto it = watches_.find(fd);
    // A new number even when the same fd is watched again, so that events fetched for the earlier
    // watch can be told apart.
    uint32_t generation = nextGeneration_++;
    epoll_event ev {};
    ev.events = events;
    ev.data.u64 = static_cast<uint64_t>(generation) << 32 | static_cast<uint32_t>(fd);
    if (it == watches_.end()) {
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
        watches_[fd] = Watch {generation, events, std::make_shared<IoHandler>(std::move(handler))};
    } else {
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
        it->second = Watch {generation, events, std::make_shared<IoHandler>(std::move(handler))};
    }
}

void EventLoop::change(int fd, uint32_t events)
{
    auto it = watches_.find(fd);
    if (it == watches_.end() || it->second.events == events)
        return;
    // The generation stays, so events already fetched for this watch are still delivered.
    it->second.events = events;
    epoll_event ev {};
    ev.events = events;
    ev.data.u64 = static_cast<uint64_t>(it->second.generation) << 32 | static_cast<uint32_t>(fd);
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
}

void EventLoop::unwatch(int fd)
{
    auto it = watches_.find(fd);
    if (it == watches_.end())
        return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    watches_.erase(it);
}

uint64_t EventLoop::at(int64_t dueMicros, TimerHandler handler)
{
    uint64_t id = nextTimer_++;
    // The id in the key keeps timers with the same due time apart and runs them in the order they
    // were added.
    timers_.emplace(std::make_pair(dueMicros, id), std::move(handler));
    timerDue_[id] = dueMicros;
    return id;
}

void EventLoop::cancel(uint64_t timer)
{
    // An id that has run or was cancelled is no longer here, so cancelling it does nothing.
    auto it = timerDue_.find(timer);
    if (it == timerDue_.end())
        return;
    timers_.erase(std::make_pair(it->second, timer));
    timerDue_.erase(it);
}

void EventLoop::run()
{
    std::vector<epoll_event> events(256);
    while (!stopping_) {
        int timeout = -1;
        if (!timers_.empty()) {
            int64_t wait = timers_.begin()->first.first - monotonicMicros();
            // Rounded up to whole milliseconds: 1 us waits 1 ms, 1001 us wait 2 ms. Rounding down
            // would spin with timeout 0 through the last part of the wait.
            timeout = wait <= 0 ? 0 : static_cast<int>((wait + 999) / 1000);
        }
        int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n && !stopping_; ++i) {
            int fd = static_cast<int>(events[i].data.u64 & 0xFFFFFFFFu);
            uint32_t generation = static_cast<uint32_t>(events[i].data.u64 >> 32);
            auto it = watches_.find(fd);
            if (it == watches_.end() || it->second.generation != generation)
                continue; // closed (and maybe reused) by an earlier handler of this pass
            // This copy keeps the function alive while it runs, even if it unwatches or replaces
            // its own watch.
            std::shared_ptr<IoHandler> handler = it->second.handler;
            (*handler)(events[i].events);
        }
        // Read once for the pass: a timer that a handler sets for later than this waits for the
        // next pass, after descriptors have been polled again.
        int64_t now = monotonicMicros();
        while (!stopping_ && !timers_.empty() && timers_.begin()->first.first <= now) {
            auto first = timers_.begin();
            // Moved out and removed from both maps before the call, so the handler can set or
            // cancel timers without disturbing an entry in use here.
            TimerHandler handler = std::move(first->second);
            timerDue_.erase(first->first.second);
            timers_.erase(first);
            handler();
        }
    }
}

} // namespace tavcam
