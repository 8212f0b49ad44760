// The eight entry points the host recorder calls. Each takes the host's
// request and result records, reports success in the result's status word
// and returns 0; nothing thrown inside ever reaches the host.
#include <atomic>
#include <cstring>
#include <new>

#include "core/HostSend.h"
#include "core/Manager.h"
#include "core/PluginInstance.h"
#include "host/HostRecords.h"

// C linkage keeps the plain function names for the host to look up, and default visibility exports
// them even when the library is built with symbols hidden.
#define TAV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The one manager shared by the entry points. Load creates it and Unload takes it out; the others
// read the pointer once into a local and work with that.
std::atomic<ipManager*> manager{nullptr};

// A template because the result records are different types that each have a status member. A null
// record is ignored.
template <typename Result>
void setStatus(Result* result, int32_t status)
{
    if (result)
        result->status = status;
}

// The entry points are called through a C interface, where an escaping exception would have no
// handler, so it is stopped here. Callers set the status to -1 beforehand, which makes a throw
// look like any other failed call.
template <typename Body>
int guarded(Body body)
{
    try {
        body();
    } catch (...) {
        // The status word already says -1 where the call did not complete.
    }
    return 0;
}

} // namespace

// Fills in the plugin's identity first and creates the manager last. If either record is null,
// nothing is done and 0 is still returned.
TAV_EXPORT int Load(void* requestPointer, void* resultPointer)
{
    return guarded([&] {
        auto* request = static_cast<TavLoadRequest*>(requestPointer);
        auto* result = static_cast<TavLoadResult*>(resultPointer);
        if (!request || !result)
            return;
        // The event callback is in place before the manager is constructed.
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
        // Set ahead of the allocation so that a throwing constructor leaves a failure behind.
        result->status = -1;
        // A second Load without Unload keeps the manager it already has.
        if (!manager.load())
            manager.store(new (std::nothrow) ipManager());
        // The non-throwing new gives null when memory runs out, and that ends here as -1.
        result->status = manager.load() ? 0 : -1;
    });
}

TAV_EXPORT int Unload(void*, void* resultPointer)
{
    auto* result = static_cast<TavStatusAt8Result*>(resultPointer);
    setStatus(result, -1);
    return guarded([&] {
        // Swapping in null before the delete means later calls find no manager, and a second
        // Unload can't delete the same object twice.
        ipManager* current = manager.exchange(nullptr);
        if (current) {
            delete current;
            setStatus(result, 0);
        }
        // Runs even when there was no manager to delete, in which case the status stays at -1.
        pluginInstance().onUnload();
    });
}

TAV_EXPORT int Open(void*, void* resultPointer)
{
    auto* result = static_cast<TavOpenResult*>(resultPointer);
    setStatus(result, -1);
    return guarded([&] {
        if (ipManager* current = manager.load()) {
            current->openPlugin();
            setStatus(result, 0);
        }
    });
}

// Only asks the manager to stop. The object itself remains until Unload, so the other calls still
// find it.
TAV_EXPORT int Close(void*, void* resultPointer)
{
    auto* result = static_cast<TavStatusAt8Result*>(resultPointer);
    setStatus(result, -1);
    return guarded([&] {
        if (ipManager* current = manager.load()) {
            current->requestStop();
            setStatus(result, 0);
        }
    });
}

// Runs the manager's loop inside the call. The status stays at -1 while the loop is running and
// becomes 0 once it returns; a run word of 0 starts nothing.
TAV_EXPORT int Read(void* requestPointer, void* resultPointer)
{
    auto* request = static_cast<TavReadRequest*>(requestPointer);
    auto* result = static_cast<TavReadResult*>(resultPointer);
    setStatus(result, -1);
    return guarded([&] {
        ipManager* current = manager.load();
        if (request && request->run != 0 && current) {
            current->runLoop();
            setStatus(result, 0);
        }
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
        const uint32_t id = pluginInstance().getId();
        // A message addressed to the plugin itself succeeds without being posted, and accepted is
        // left untouched. This comes before the manager check, so it succeeds even when none is
        // loaded.
        if (request->destination == id) {
            result->status = 0;
            return;
        }
        ipManager* current = manager.load();
        if (request->flag != 0 || !request->data || request->length == 0 || !current)
            return;
        // Allocated on the heap because it is handed over by pointer; nothing here frees it after
        // the post.
        HostMessage* message = new HostMessage{request->data, request->length, request->destination};
        current->post(CommandMessage, message);
        // Both words are set only after the post has returned, so a throw on the way leaves the
        // status at -1.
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
        ipManager* current = manager.load();
        // Only request type 2 with a non-empty body is taken; other types keep the status of -1.
        if (request->type != 2 || !request->data || request->length == 0 || !current)
            return;
        // Configuration has no single destination, so that field is 0, and the message kind passed
        // to post sets it apart from a Write.
        HostMessage* message = new HostMessage{request->data, request->length, 0};
        current->post(ConfigurationMessage, message);
        result->accepted = 1;
        result->status = 0;
    });
}

// Seeking is not supported, so the status is -1 on each call. Nothing here can throw, which is why
// it does without guarded.
TAV_EXPORT int Seek(void*, void* resultPointer)
{
    setStatus(static_cast<TavStatusAt8Result*>(resultPointer), -1);
    return 0;
}
