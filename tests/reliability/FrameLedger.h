// The books of one camera: what the simulator sent whole on each stream
// connection (its part log, with the CRC-32 of every payload) against what
// the host received. The rules:
//  - every delivered frame is a part the camera sent whole, byte for byte
//    (an MPEG-4 key frame: with the configuration header of the
//    connection's first key frame in front of it, the same for all);
//  - no part is delivered twice;
//  - parts arrive in the order they were sent, connection after connection;
//  - on every connection the delivered parts are a run of the parts sent,
//    with no gap, starting at the first (H.264: at the first the plug-in
//    could use, since it waits for a key unit); parts still in flight when
//    the plug-in closed a connection on purpose may be lost, but only at the
//    end of that connection;
//  - a connection that the camera ended, and after which the plug-in opened
//    another, was read to its end: every part from the run's start on was
//    delivered;
//  - every part sent whole before a stream fault (from the run's start on)
//    was delivered.
// Read the simulator's logs after it has stopped, so that no part it wrote is
// missing from them.
#ifndef TAVPI_TESTS_RELIABILITY_FRAMELEDGER_H
#define TAVPI_TESTS_RELIABILITY_FRAMELEDGER_H

#include <cstdint>
#include <string>
#include <vector>

#include "reliability/HostRecorder.h"

class TavcamProcess;

struct StreamConnection {
    uint64_t id = 0;
    size_t sentWhole = 0;    // video parts written whole
    size_t delivered = 0;    // of those, delivered to the host
    size_t skipped = 0;      // parts before the first delivered one
    std::string closeReason; // "" while still open when the log was read
    bool closedByCamera = false;
    bool followed = false; // a later stream connection of the camera exists
};

// The first part the camera sends after its stream fault acted.
enum class FaultedPart {
    Whole,         // an ordinary part: it must arrive like every other
    Undeliverable, // it carries a false "Content-Length": it must never arrive
    MayBeLost,     // the fault damaged what announces it (the boundary line
                   // in front of it): it may or may not arrive
};

struct LedgerOptions {
    FaultedPart faultedPart = FaultedPart::Whole;
    // A part that does not fit the receive buffer can never reach the host
    // whole.
    size_t largestDeliverable = 1048576;
    // A connection's first parts may go undelivered (a coded stream is
    // delivered from its first key unit on).
    bool leadingSkip = false;
};

struct LedgerResult {
    std::vector<std::string> problems; // every breach of the rules, described
    size_t delivered = 0;
    size_t sentWhole = 0;
    std::vector<StreamConnection> connections; // stream connections, in order
    // The connection the first fault acted on (control or stream), 0 when
    // none did; for a stream rule that acts after N frames, the parts of
    // those frames and how many of them were delivered.
    uint64_t faultConnection = 0;
    size_t partsBeforeFault = 0;
    size_t deliveredBeforeFault = 0;

    bool clean() const { return problems.empty(); }
    // Frames delivered from stream connections opened after the given one.
    size_t deliveredAfter(uint64_t connection) const;
    // Stream connections opened after the given one.
    size_t connectionsAfter(uint64_t connection) const;
    std::string describe() const;
};

// frames: what the host received from this camera's device, in order.
LedgerResult checkLedger(const TavcamProcess& tavcam, int camera, const std::vector<RecordedFrame>& frames,
                         const LedgerOptions& options = LedgerOptions());

#endif
