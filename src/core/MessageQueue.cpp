/*
 * Posters and the draining thread share the deque, the draining flag and the drainer's id under
 * one mutex. A message is copied out under that mutex but handled after its release, so a handler
 * may itself post.
 */
#include "core/MessageQueue.h"

#include "core/LoopWake.h"

MessageQueue::~MessageQueue() = default;

bool MessageQueue::post(int id, void* parameter)
{
    std::unique_lock<std::mutex> guard(lock);
    if (messages.size() >= limit) {
        // The draining thread would be waiting here for room that it has to make itself.
        if (!draining || drainer == std::this_thread::get_id())
            return false;
        roomFreed.wait(guard, [this] { return messages.size() < limit || !draining; });
        // The wait also ends when draining stops: a queue still full then refuses the message, one
        // with room still takes it.
        if (messages.size() >= limit)
            return false;
    }
    messages.push_back(Message {id, parameter});
    wakeLoop();
    return true;
}

void MessageQueue::startDraining()
{
    std::lock_guard<std::mutex> guard(lock);
    draining = true;
    drainer = std::this_thread::get_id();
}

void MessageQueue::stopDraining()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        draining = false;
        drainer = std::thread::id();
    }
    // Every waiting poster has to see the cleared flag, whereas one taken message frees a place
    // for just one.
    roomFreed.notify_all();
}

bool MessageQueue::drainsHere()
{
    std::lock_guard<std::mutex> guard(lock);
    return draining && drainer == std::this_thread::get_id();
}

// With three waiting and two more posted by their handlers, three are handled and two stay for the
// next call.
void MessageQueue::processMessages()
{
    // Only the messages waiting now: posters that keep the queue full must not
    // keep the loop from its sockets.
    for (size_t waiting = pending(); waiting > 0 && processOne(); --waiting) { }
}

bool MessageQueue::processOne()
{
    Message message;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (messages.empty())
            return false;
        message = messages.front();
        messages.pop_front();
    }
    roomFreed.notify_one();
    handleMessage(message.id, message.parameter);
    return true;
}

size_t MessageQueue::pending()
{
    std::lock_guard<std::mutex> guard(lock);
    return messages.size();
}

void MessageQueue::handleMessage(int, void*) { }
