// A bounded queue of host messages: posters from the host's threads block
// while the limit is reached; the loop takes every waiting message in order
// in its own thread.
#ifndef TAVPI_CORE_MESSAGEQUEUE_H
#define TAVPI_CORE_MESSAGEQUEUE_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

class MessageQueue {
public:
    explicit MessageQueue(size_t limit) : limit(limit) {}
    virtual ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Blocks, with no time limit, while `limit` messages are waiting.
    void post(int id, void* parameter);
    // Handles every message waiting at the call, in the calling thread, in
    // order of arrival.
    void processMessages();
    size_t pending();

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
};

#endif
