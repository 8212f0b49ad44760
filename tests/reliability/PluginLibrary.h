// The shipping plug-in as a recorder drives it: loaded with dlopen and called
// through its eight exports with the host's records, Read in a thread of its
// own. Nothing of the plug-in linked into the test is shared with it: it has
// its own clock, callback and manager.
#ifndef TAVPI_TESTS_RELIABILITY_PLUGINLIBRARY_H
#define TAVPI_TESTS_RELIABILITY_PLUGINLIBRARY_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "host/HostRecords.h"

class PluginLibrary {
public:
    PluginLibrary();
    // Closes and unloads what is still loaded, then dlcloses.
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool ready() const { return handle && loadExport; }
    const std::string& error() const { return error_; }

    // Each returns the status word the export wrote.
    int32_t load(TavEventCallback callback);
    int32_t open();
    int32_t close();
    int32_t unload();
    // accepted gets the word at the result's "accepted" offset (unchanged
    // from the host's fill when the plug-in did not set it).
    int32_t write(const void* data, uint32_t length, uint32_t destination, uint32_t* accepted = nullptr);
    int32_t ioctl(const void* data, uint32_t length, uint32_t type = 2, uint32_t* accepted = nullptr);

    // Read in the calling thread; the status it wrote.
    int32_t read();
    // Read, in a thread of its own, until Close.
    void startReading();
    // The status the Read thread's call wrote, once it returned.
    int32_t readerStatus() const { return readStatus.load(); }
    bool reading() const { return readThread.joinable() && !readReturned; }
    // Joins the Read thread if it returns within the time; false if not.
    bool joinReader(std::chrono::milliseconds limit);

    // What the host's result words hold before a call.
    static constexpr uint32_t kUnsetWord = 0xA5A5A5A5u;

private:
    void* handle = nullptr;
    std::string error_;
    TavExportFunction loadExport = nullptr, unloadExport = nullptr, openExport = nullptr, closeExport = nullptr,
                      readExport = nullptr, writeExport = nullptr, seekExport = nullptr, ioctlExport = nullptr;
    bool loaded = false;
    std::thread readThread;
    std::mutex readLock;
    std::condition_variable readDone;
    std::atomic<bool> readReturned {false};
    std::atomic<int32_t> readStatus {0};
};

#endif
