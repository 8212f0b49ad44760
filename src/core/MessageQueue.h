// A bounded queue of host messages: the loop takes every waiting message in
// order in its own thread. A poster from another thread waits for room while
// the loop runs; nothing else ever waits, since no one would make room.
#ifndef TAVPI_CORE_MESSAGEQUEUE_H
#define TAVPI_CORE_MESSAGEQUEUE_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

class MessageQueue {
public:
    explicit MessageQueue(size_t limit) : limit(limit) { }
    virtual ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Queues the message and answers true. While `limit` messages are
    // waiting it waits, with no time limit, for the draining thread to take
    // one; when no thread drains the queue, or the caller is the draining
    // thread itself, or draining stops during the wait, it answers false at
    // once and the message stays the caller's.
    bool post(int id, void* parameter);
    // Handles every message waiting at the call, in the calling thread, in
    // order of arrival.
    void processMessages();
    // Handles the first waiting message, if there is one; false when none waits.
    bool processOne();
    size_t pending();

    // The calling thread takes the messages from now on, until
    // stopDraining, which also turns away every poster still waiting.
    void startDraining();
    void stopDraining();
    // Whether the calling thread is the one draining the queue.
    bool drainsHere();

protected:
    // Called for each taken message. The default drops it.
    virtual void handleMessage(int id, void* parameter);

private:
    struct Message {
        int id;
        void* parameter;
    };
    const size_t limit;
    std::mutex lock;
    std::condition_variable roomFreed;
    std::deque<Message> messages;
    bool draining = false;
    std::thread::id drainer;
};

#endif
