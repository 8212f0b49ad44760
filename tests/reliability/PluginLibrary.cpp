/*
 * Loads the plug-in library, looks up its exports by name and wraps the calls to them. Each
 * wrapper builds its records on the stack, calls one export and returns the status word found in
 * the result. A second thread may sit inside read() while the owner calls close(); the two meet
 * through readReturned, readStatus and readDone under readLock. The destructor ends things in the
 * order close, join, unload, dlclose.
 */
#include "reliability/PluginLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

// Host records are larger than what the plug-in touches; the rest holds a
// pattern, as a host's uninitialised words would.
struct HostBlock {
    alignas(8) uint8_t bytes[128];
    // Four such bytes make 0xA5A5A5A5, the value of kUnsetWord, so a result word that an export
    // leaves alone can be recognised.
    HostBlock() { std::memset(bytes, 0xA5, sizeof bytes); }
    template <typename T> T* as() { return reinterpret_cast<T*>(bytes); }
};

} // namespace

PluginLibrary::PluginLibrary()
{
    // TAV_TEST_PLUGIN runs the same tests against another build of the
    // library, an earlier release say, to see which of them it fails.
    const char* path = std::getenv("TAV_TEST_PLUGIN");
    // An empty variable counts as unset. RTLD_NOW makes an unresolved symbol fail here and not in
    // a later call; RTLD_LOCAL keeps the library's symbols from resolving those of libraries
    // loaded later.
    handle = ::dlopen(path && *path ? path : TAV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, from which no std::string can be built.
        const char* why = ::dlerror();
        error_ = why ? why : "dlopen failed";
        return;
    }
    const struct {
        const char* name;
        TavExportFunction* slot;
    } exports[] = {{"Load", &loadExport}, {"Unload", &unloadExport}, {"Open", &openExport}, {"Close", &closeExport},
                   {"Read", &readExport}, {"Write", &writeExport},   {"Seek", &seekExport}, {"IOCTL", &ioctlExport}};
    for (const auto& e : exports) {
        *e.slot = reinterpret_cast<TavExportFunction>(::dlsym(handle, e.name));
        if (!*e.slot) {
            error_ = std::string("no export ") + e.name;
            // Makes ready() false although handle is set; the handle stays for the destructor to
            // close.
            loadExport = nullptr;
            return;
        }
    }
}

PluginLibrary::~PluginLibrary()
{
    // loaded is set whatever status Load wrote, so this path runs after a failed Load too.
    if (loaded) {
        close();
        joinReader(std::chrono::seconds(10));
        unload();
    }
    // Destroying a std::thread that is still joinable would end the process through
    // std::terminate.
    if (readThread.joinable()) {
        // A Read that never returned runs code of the library: it stays
        // loaded. The test has failed already.
        readThread.detach();
        return;
    }
    if (handle)
        ::dlclose(handle);
}

int32_t PluginLibrary::load(TavEventCallback callback)
{
    HostBlock request, result;
    request.as<TavLoadRequest>()->callback = callback;
    loadExport(request.bytes, result.bytes);
    loaded = true;
    return result.as<TavLoadResult>()->status;
}

int32_t PluginLibrary::open()
{
    HostBlock result;
    openExport(nullptr, result.bytes);
    return result.as<TavOpenResult>()->status;
}

int32_t PluginLibrary::close()
{
    HostBlock result;
    closeExport(nullptr, result.bytes);
    return result.as<TavStatusAt8Result>()->status;
}

int32_t PluginLibrary::unload()
{
    HostBlock result;
    unloadExport(nullptr, result.bytes);
    loaded = false;
    return result.as<TavStatusAt8Result>()->status;
}

int32_t PluginLibrary::write(const void* data, uint32_t length, uint32_t destination, uint32_t* accepted)
{
    HostBlock request, result;
    TavWriteRequest* r = request.as<TavWriteRequest>();
    r->flag = 0;
    r->length = length;
    r->data = data;
    r->destination = destination;
    writeExport(request.bytes, result.bytes);
    if (accepted)
        *accepted = result.as<TavWriteResult>()->accepted;
    return result.as<TavWriteResult>()->status;
}

int32_t PluginLibrary::ioctl(const void* data, uint32_t length, uint32_t type, uint32_t* accepted)
{
    HostBlock request, result;
    TavIoctlRequest* r = request.as<TavIoctlRequest>();
    r->type = type;
    r->length = length;
    r->data = data;
    ioctlExport(request.bytes, result.bytes);
    if (accepted)
        *accepted = result.as<TavIoctlResult>()->accepted;
    return result.as<TavIoctlResult>()->status;
}

int32_t PluginLibrary::read()
{
    HostBlock request, result;
    request.as<TavReadRequest>()->run = 1;
    readExport(request.bytes, result.bytes);
    return result.as<TavReadResult>()->status;
}

void PluginLibrary::startReading()
{
    // Reset before the thread starts: a true left from an earlier run would let joinReader go
    // straight to a join without a limit. An earlier thread must have been joined by now, as
    // assigning over a joinable one terminates.
    readReturned = false;
    readThread = std::thread([this] {
        // Called without the lock, so that joinReader can keep to its limit while Read blocks.
        const int32_t status = read();
        std::lock_guard<std::mutex> guard(readLock);
        readStatus = status;
        readReturned = true;
        readDone.notify_all();
    });
}

bool PluginLibrary::joinReader(std::chrono::milliseconds limit)
{
    if (!readThread.joinable())
        return true;
    {
        std::unique_lock<std::mutex> guard(readLock);
        // The predicate covers a Read that returned before the wait began, and spurious wake-ups.
        // After a time-out the thread stays joinable, so the call can be repeated.
        if (!readDone.wait_for(guard, limit, [this] { return readReturned.load(); }))
            return false;
    }
    readThread.join();
    return true;
}
