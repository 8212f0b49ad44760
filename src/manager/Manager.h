// The manager: the devices in 256 numbered slots, the queue through which
// Write and IOCTL hand documents to the loop, and the loop itself, which runs
// in the host's Read thread.
#ifndef TAVPI_CORE_MANAGER_H
#define TAVPI_CORE_MANAGER_H

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/LoopWake.h"
#include "core/MessageQueue.h"
#include "core/Readiness.h"

class TiXmlDocument;
class ipDevice;

// A host document queued by Write (id 2) or IOCTL (id 1). The data stays the
// host's until it is released.
struct HostMessage {
    const void* data;
    uint32_t length;
    uint32_t destination;
};

enum HostMessageId {
    ConfigurationMessage = 1,
    CommandMessage = 2
};

class ipManager : public MessageQueue {
public:
    static constexpr size_t kQueueLimit = 5000;
    static constexpr int kSlots = 256;
    // Device numbers run from 1 to this; slot 256 stays empty.
    static constexpr int kMaxDeviceNumber = 255;

    ipManager();
    ~ipManager() override;

    void openPlugin();
    // Runs the loop until a stop is requested; false at once when a loop
    // already runs in another thread.
    bool runLoop();
    // Stops the loop and waits until it has left, unless called from the
    // loop's own thread.
    void requestStop();
    void pollCycle();

    void sendModuleList();
    void sendReport();
    void applyConfiguration(const TiXmlDocument& document, bool fileMode);
    void dispatchCommands(const TiXmlDocument& document);

    ipDevice* device(int number) const;

    std::atomic<bool> running {false};
    std::atomic<bool> stopRequested {false};
    std::array<std::unique_ptr<ipDevice>, kSlots> devices;

protected:
    void handleMessage(int id, void* parameter) override;

private:
    void readConfigurationFile();
    bool discarding = false;
    // Set when the configuration file could be neither read nor set aside.
    bool keepConfigurationFile = false;
    bool keptFileLogged = false;
    // The loop's own: what this cycle waits on, and the wait that keeps the
    // kernel's interest list between cycles.
    LoopWakeHold wakeHold;
    Readiness readiness;
    ReadyWaiter waiter;
    // Where each slot's watches end in readiness, by slot.
    std::array<uint32_t, kSlots> watchesEnd {};
    // The second of the last cycle in which every device was called.
    int64_t everyDeviceSecond = -1;
    // Milliseconds between the ends of two waits when the work is short: the
    // pause before a wait makes up what the cycle's work did not take.
    static constexpr int kCycleMilliseconds = 10;
    int cyclePause() const;
    // When the last wait ended (the start of the cycle's work); 0 before.
    int64_t workStarted = 0;
};

#endif
