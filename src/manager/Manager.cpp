#include "manager/Manager.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <string>

#include <tinyxml.h>

#include "core/Clock.h"
#include "core/HostSend.h"
#include "core/HostXml.h"
#include "core/Log.h"
#include "core/LoopWake.h"
#include "core/PluginInstance.h"
#include "core/ReportNow.h"
#include "device/ipDevice.h"

ipManager::ipManager() : MessageQueue(kQueueLimit)
{
    setReportSender([](void* manager) { static_cast<ipManager*>(manager)->sendReport(); }, this);
}

ipManager::~ipManager()
{
    clearReportSender(this);
    for (auto& slot : devices)
        slot.reset();
    // Messages still waiting are dropped unhandled: the host is going away
    // and gets no release for them.
    discarding = true;
    while (pending() > 0)
        MessageQueue::processMessages();
}

ipDevice* ipManager::device(int number) const
{
    if (number < 1 || number > kSlots)
        return nullptr;
    return devices[number - 1].get();
}

bool ipManager::openPlugin()
{
    {
        std::lock_guard<std::mutex> guard(claimLock);
        if (running || opening)
            return false;
        opening = true;
    }
    struct Done {
        ipManager& manager;
        ~Done()
        {
            std::lock_guard<std::mutex> guard(manager.claimLock);
            manager.opening = false;
        }
    } done {*this};
    sendModuleList();
    readConfigurationFile();
    sendReport();
    return true;
}

namespace {

// Logs what stopped one piece of work; logging may itself run out of memory.
void logDropped(const char* what, const char* reason)
{
    try {
        logMessage(LogFailure, "%s dropped: %s", what, reason);
    } catch (...) {
    }
}

} // namespace

bool ipManager::runLoop()
{
    {
        std::lock_guard<std::mutex> guard(claimLock);
        if (running || opening)
            return false;
        running = true;
    }
    // However the loop ends, Close must see it end and no poster may wait
    // for a loop that is gone.
    struct Leaving {
        ipManager& manager;
        ~Leaving()
        {
            manager.stopDraining();
            {
                std::lock_guard<std::mutex> guard(manager.leftLock);
                manager.running = false;
            }
            manager.loopLeft.notify_all();
        }
    } leaving {*this};
    startDraining();
    while (!stopRequested) {
        try {
            takeHostMessages();
            if (stopRequested)
                break;
            pollCycle();
        } catch (const std::exception& error) {
            logDropped("loop pass", error.what());
        } catch (...) {
            logDropped("loop pass", "unknown failure");
        }
    }
    // What the last documents changed reaches the file and the host before
    // the loop is gone.
    try {
        sendPendingReport();
    } catch (const std::exception& error) {
        logDropped("report", error.what());
    } catch (...) {
        logDropped("report", "unknown failure");
    }
    return true;
}

void ipManager::requestStop()
{
    stopRequested = true;
    wakeLoop();
    // Asked from inside the loop (a callback calling Close), the loop ends
    // once the callback returns; waiting for it here would wait for ever.
    if (drainsHere())
        return;
    // Waits in real time: Close must return in real time whatever clock a
    // test has installed for the loop.
    std::unique_lock<std::mutex> guard(leftLock);
    loopLeft.wait(guard, [this] { return !running; });
}

bool ipManager::postHostMessage(HostMessageId id, HostMessage* message)
{
    if (post(id, message))
        return true;
    ++postsTurnedAway;
    return false;
}

void ipManager::noteTurnedAwayPosts()
{
    const uint64_t fresh = postsTurnedAway.exchange(0);
    if (fresh > 0) {
        if (!turningAway)
            logMessage(LogFailure, "host message queue full (%zu waiting): documents turned away, left with the host",
                       kQueueLimit);
        turningAway = true;
        episodeTurnedAway += fresh;
    } else if (turningAway && pending() < kQueueLimit) {
        logMessage(LogState, "host message queue has room again; %llu documents were turned away",
                   static_cast<unsigned long long>(episodeTurnedAway));
        turningAway = false;
        episodeTurnedAway = 0;
    }
}

void ipManager::takeHostMessages()
{
    noteTurnedAwayPosts();
    // Only the messages waiting now, so that posters who keep the queue full
    // cannot keep the loop from its sockets; and only for a few
    // milliseconds, so that a burst is spread over passes that each read the
    // streams. A Close is honoured between two documents.
    const int64_t began = nowMilliseconds();
    for (size_t waiting = pending(); waiting > 0 && !stopRequested; --waiting) {
        if (!processOne())
            break;
        if (nowMilliseconds() - began >= kHostWorkMilliseconds)
            break;
    }
    // With documents still waiting the cycle neither pauses nor waits: it
    // reads what the sockets hold and comes back for the next part.
    if (!stopRequested && pending() > 0)
        wakeLoop();
}

void ipManager::processMessages()
{
    MessageQueue::processMessages();
    sendPendingReport();
}

void ipManager::sendPendingReport()
{
    if (reportWanted)
        sendReport();
}

void ipManager::handleMessage(int id, void* parameter)
{
    HostMessage* message = static_cast<HostMessage*>(parameter);
    if (discarding || !message) {
        delete message;
        return;
    }
    if (id != ConfigurationMessage && id != CommandMessage) {
        delete message;
        return;
    }

    // One document that cannot be handled (out of memory while it is
    // parsed or applied) is dropped alone; its buffer goes back either way.
    std::unique_ptr<HostMessage> owned(message);
    bool released = false;
    try {
        TiXmlDocument document;
        std::string refusal;
        uint32_t deviceNumber = (message->destination >> 8) & 0xFF;
        if (deviceNumber != 0) {
            if (ipDevice* target = device(static_cast<int>(deviceNumber)))
                target->hostData(message->data, message->length, static_cast<uint8_t>(message->destination & 0xFF));
        } else {
            parseHostDocument(document, static_cast<const char*>(message->data), message->length, &refusal);
        }

        released = true;
        sendRelease(message->data);

        if (!refusal.empty())
            // A well-formed document refused for its size says so, with the
            // figure and the limit.
            logMessage(LogFailure, "%s xml document error: %s", id == ConfigurationMessage ? "config" : "write",
                       refusal.c_str());
        else if (id == ConfigurationMessage)
            applyConfiguration(document, false);
        else if (deviceNumber == 0)
            dispatchCommands(document);
    } catch (const std::exception& error) {
        logDropped("host document", error.what());
    } catch (...) {
        logDropped("host document", "unknown failure");
    }
    if (!released)
        sendRelease(message->data);
}

// What is left of the cycle's 10 ms once its work is done: a loop whose work
// is short keeps the cadence of a cycle every 10 ms, and one with more work
// than that goes straight on to its next wait instead of also pausing.
int ipManager::cyclePause() const
{
    if (workStarted == 0)
        return kCycleMilliseconds;
    const int64_t worked = nowMilliseconds() - workStarted;
    if (worked <= 0)
        return kCycleMilliseconds;
    return worked >= kCycleMilliseconds ? 0 : kCycleMilliseconds - static_cast<int>(worked);
}

// The pause, then one wait on every socket (at most a second), one turn for
// every ready socket, then the devices' clock-driven work. A wake from the
// host ends the pause and the wait early. A device none of whose sockets is
// ready is called once a second, for its time-outs, not every cycle. A cycle
// after one whose work took all of its 10 ms starts one new stream at most.
void ipManager::pollCycle()
{
    readiness.clear();
    if (workStarted != 0 && cyclePause() == 0)
        readiness.slowStreamStarts();
    ipPluginInstance& identity = pluginInstance();
    identity.collectFds(readiness);
    const size_t identityWatches = readiness.watches().size();
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i])
            devices[i]->collectFds(readiness);
        watchesEnd[i] = static_cast<uint32_t>(readiness.watches().size());
    }

    if (readiness.empty()) {
        pauseLoop(1000);
        readiness.stamp(nowMilliseconds());
    } else {
        pauseLoop(cyclePause());
        waiter.setWake(loopWakeDescriptor());
        int n = waiter.wait(readiness, 1000);
        if (n < 0) {
            logMessage(LogFailure, "poll error %d", errno);
        } else {
            bool changed = identity.processFds(readiness);
            const bool everyDevice = readiness.seconds() != everyDeviceSecond;
            everyDeviceSecond = readiness.seconds();
            uint32_t begin = static_cast<uint32_t>(identityWatches);
            for (size_t i = 0; i < devices.size(); ++i) {
                const uint32_t end = watchesEnd[i];
                if (devices[i] && (everyDevice || readiness.anyMarked(begin, end)) && devices[i]->processFds(readiness))
                    changed = true;
                begin = end;
            }
            if (changed)
                reportWanted = true;
        }
    }
    sendPendingReport();

    const int64_t now = readiness.milliseconds();
    workStarted = now;
    uint32_t seconds = static_cast<uint32_t>(now / 1000);
    uint16_t milliseconds = static_cast<uint16_t>(now % 1000);
    for (auto& slot : devices) {
        if (slot)
            slot->tick(seconds, milliseconds);
    }
    // Before the next cycle takes the host's messages: a document posted from
    // here on wakes that cycle.
    clearLoopWake();
}
