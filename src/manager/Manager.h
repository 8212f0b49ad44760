// The manager: the devices in 256 numbered slots, the queue through which
// Write and IOCTL hand documents to the loop, and the loop itself, which runs
// in the host's Read thread.
#ifndef TAVPI_MANAGER_MANAGER_H
#define TAVPI_MANAGER_MANAGER_H

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/LoopWake.h"
#include "core/MessageQueue.h"
#include "core/Readiness.h"

class TiXmlDocument;
class TiXmlElement;
class ipDevice;
struct RefusedNumbers;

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

    // The module list, the configuration file, the report. False, with
    // nothing touched, while a loop runs or another Open is under way: the
    // devices belong to that thread.
    bool openPlugin();
    // Runs the loop until a stop is requested; false at once when a loop
    // already runs in another thread or an Open is under way.
    bool runLoop();
    // Stops the loop and waits until it has left, unless called from the
    // loop's own thread.
    void requestStop();
    // Queues a host document for the loop. False when the queue turns it
    // away: nothing is done and no callback is made in the poster's thread,
    // the buffer stays the host's; the loop logs such an episode once.
    bool postHostMessage(HostMessageId id, HostMessage* message);
    // The host work of one loop pass: the messages waiting, in order of
    // arrival, until kHostWorkMilliseconds have gone (at least one is
    // handled) or a stop is requested. A burst of documents is worked
    // through over several passes, with the cameras' sockets read between.
    void takeHostMessages();
    // Every waiting message, then the one report they call for: the work of
    // as many passes as the messages need. Hides the queue's own, which
    // sends no report.
    void processMessages();
    void pollCycle();
    // The report, once, when devices changed since the last one: however
    // many documents and replies changed them in a pass, the host gets one
    // report and the file is saved once, with the last state.
    void sendPendingReport();

    void sendModuleList();
    void sendReport();
    void applyConfiguration(const TiXmlDocument& document, bool fileMode);
    void dispatchCommands(const TiXmlDocument& document);

    // Milliseconds of host documents a pass works through before it goes
    // back to the sockets.
    static constexpr int kHostWorkMilliseconds = 4;

    // The configuration file's text (UTF-8) applied a camera at a time, in
    // file mode; false, with nothing applied, where its outline is not what
    // TinyXML would read or it does not parse.
    bool applyFileByDevice(const std::string& text);

    ipDevice* device(int number) const;

    std::atomic<bool> running {false};
    std::atomic<bool> stopRequested {false};
    std::array<std::unique_ptr<ipDevice>, kSlots> devices;

protected:
    void handleMessage(int id, void* parameter) override;

private:
    void readConfigurationFile();
    // One "Device" element: the device created, removed or configured; true
    // when that changed what the report says.
    bool applyDeviceElement(const TiXmlElement* element, bool fileMode, RefusedNumbers& refused);
    // Logs the start and the end of an episode of posts turned away.
    void noteTurnedAwayPosts();
    bool discarding = false;
    // Set when the configuration file could be neither read nor set aside.
    bool keepConfigurationFile = false;
    bool keptFileLogged = false;
    // Devices changed since the last report.
    bool reportWanted = false;
    // Open and the loop never run at once: each claims the devices here.
    std::mutex claimLock;
    bool opening = false;
    // Close waits here for the loop to leave.
    std::mutex leftLock;
    std::condition_variable loopLeft;
    // Posts turned away since the loop last looked (any thread), and the
    // loop's own count of the episode it logged the start of.
    std::atomic<uint64_t> postsTurnedAway {0};
    uint64_t episodeTurnedAway = 0;
    bool turningAway = false;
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
