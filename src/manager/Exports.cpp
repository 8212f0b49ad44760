// The eight entry points the host recorder calls. Each takes the host's
// request and result records, reports success in the result's status word
// and returns 0; nothing thrown inside ever reaches the host.
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/HostSend.h"
#include "core/PluginInstance.h"
#include "host/HostRecords.h"
#include "manager/Manager.h"

#define TAV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The manager and the calls that are using it: Unload frees it only once
// every one of them, a Read above all, has returned.
std::mutex managerLock;
std::condition_variable managerIdle;
ipManager* manager = nullptr;
int managerUsers = 0;

// The manager for the length of one export call, or null.
class ManagerUse {
public:
    ManagerUse()
    {
        std::lock_guard<std::mutex> guard(managerLock);
        current = manager;
        if (current)
            ++managerUsers;
    }
    ~ManagerUse()
    {
        if (!current)
            return;
        std::lock_guard<std::mutex> guard(managerLock);
        if (--managerUsers == 0)
            managerIdle.notify_all();
    }
    ManagerUse(const ManagerUse&) = delete;
    ManagerUse& operator=(const ManagerUse&) = delete;
    ipManager* get() const { return current; }

private:
    ipManager* current;
};

// Queues a host message. One the queue turns away is the host's again at
// once: no callback is made from the poster's thread.
bool postHostMessage(ipManager& current, HostMessageId id, const void* data, uint32_t length, uint32_t destination)
{
    std::unique_ptr<HostMessage> message(new HostMessage {data, length, destination});
    if (!current.postHostMessage(id, message.get()))
        return false;
    message.release();
    return true;
}

template <typename Result> void setStatus(Result* result, int32_t status)
{
    if (result)
        result->status = status;
}

template <typename Body> int guarded(Body body)
{
    try {
        body();
    } catch (...) {
        // The status word already says -1 where the call did not complete.
    }
    return 0;
}

} // namespace

TAV_EXPORT int Load(void* requestPointer, void* resultPointer)
{
    return guarded([&] {
        auto* request = static_cast<TavLoadRequest*>(requestPointer);
        auto* result = static_cast<TavLoadResult*>(resultPointer);
        if (!request || !result)
            return;
        setEventCallback(request->callback);
        ipPluginInstance& identity = pluginInstance();
        result->pluginId = identity.getId();
        result->formatWord1 = identity.getFormatWord1();
        result->formatWord2 = identity.getFormatWord2();
        result->constantWord = 0x3000010;
        result->formatWord3 = identity.getFormatWord3();
        result->zero28 = 0;
        result->zero32 = 0;
        result->xmlFormat = TAV_FORMAT_XML;
        result->zero40 = 0;
        result->zero44 = 0;
        static const uint8_t flags[6] = {0, 0, 1, 1, 0, 0};
        std::memcpy(result->flags, flags, sizeof flags);
        result->status = -1;
        // A second Load without Unload keeps the manager it already has.
        std::lock_guard<std::mutex> guard(managerLock);
        if (!manager)
            manager = new (std::nothrow) ipManager();
        result->status = manager ? 0 : -1;
    });
}

TAV_EXPORT int Unload(void*, void* resultPointer)
{
    auto* result = static_cast<TavStatusAt8Result*>(resultPointer);
    setStatus(result, -1);
    return guarded([&] {
        ipManager* current = nullptr;
        {
            std::lock_guard<std::mutex> guard(managerLock);
            // From inside the loop (a callback) the manager cannot be freed
            // under it: the loop is stopped, and a later Unload frees it.
            if (manager && manager->drainsHere()) {
                manager->requestStop();
            } else {
                current = manager;
                manager = nullptr;
            }
        }
        if (current) {
            // A loop still running would go on with freed devices: stop it,
            // and wait for every call that holds the manager to return.
            current->requestStop();
            std::unique_lock<std::mutex> guard(managerLock);
            managerIdle.wait(guard, [] { return managerUsers == 0; });
            guard.unlock();
            delete current;
            setStatus(result, 0);
        }
        pluginInstance().onUnload();
    });
}

TAV_EXPORT int Open(void*, void* resultPointer)
{
    auto* result = static_cast<TavOpenResult*>(resultPointer);
    setStatus(result, -1);
    return guarded([&] {
        ManagerUse use;
        // While Read runs, the devices are the loop's: Open answers -1, as a
        // second Read does.
        ipManager* current = use.get();
        if (current && current->openPlugin())
            setStatus(result, 0);
    });
}

TAV_EXPORT int Close(void*, void* resultPointer)
{
    auto* result = static_cast<TavStatusAt8Result*>(resultPointer);
    setStatus(result, -1);
    return guarded([&] {
        ManagerUse use;
        if (ipManager* current = use.get()) {
            current->requestStop();
            setStatus(result, 0);
        }
    });
}

TAV_EXPORT int Read(void* requestPointer, void* resultPointer)
{
    auto* request = static_cast<TavReadRequest*>(requestPointer);
    auto* result = static_cast<TavReadResult*>(resultPointer);
    setStatus(result, -1);
    return guarded([&] {
        ManagerUse use;
        ipManager* current = use.get();
        // A second Read while one runs would drive the same devices twice.
        if (request && request->run != 0 && current && current->runLoop())
            setStatus(result, 0);
    });
}

TAV_EXPORT int Write(void* requestPointer, void* resultPointer)
{
    auto* request = static_cast<TavWriteRequest*>(requestPointer);
    auto* result = static_cast<TavWriteResult*>(resultPointer);
    setStatus(result, -1);
    return guarded([&] {
        if (!request || !result)
            return;
        ManagerUse use;
        ipManager* current = use.get();
        if (!current)
            return;
        const uint32_t id = pluginInstance().getId();
        if (request->destination == id) {
            result->status = 0;
            return;
        }
        if (request->flag != 0 || !request->data || request->length == 0)
            return;
        if (!postHostMessage(*current, CommandMessage, request->data, request->length, request->destination))
            return;
        result->accepted = 1;
        result->status = 0;
    });
}

TAV_EXPORT int IOCTL(void* requestPointer, void* resultPointer)
{
    auto* request = static_cast<TavIoctlRequest*>(requestPointer);
    auto* result = static_cast<TavIoctlResult*>(resultPointer);
    setStatus(result, -1);
    return guarded([&] {
        if (!request || !result)
            return;
        ManagerUse use;
        ipManager* current = use.get();
        if (request->type != 2 || !request->data || request->length == 0 || !current)
            return;
        if (!postHostMessage(*current, ConfigurationMessage, request->data, request->length, 0))
            return;
        result->accepted = 1;
        result->status = 0;
    });
}

TAV_EXPORT int Seek(void*, void* resultPointer)
{
    setStatus(static_cast<TavStatusAt8Result*>(resultPointer), -1);
    return 0;
}
