// Ends the loop's pause and its wait early when the host hands it a document
// or asks it to stop, so that neither waits out a cycle. One descriptor for
// the process, open while a loop's owner holds it.
#ifndef TAVPI_CORE_LOOPWAKE_H
#define TAVPI_CORE_LOOPWAKE_H

// Keeps the wake descriptor open while it lives (the manager holds one), so
// that nothing of it stays in the host's process after Unload.
class LoopWakeHold {
public:
    LoopWakeHold();
    ~LoopWakeHold();
    LoopWakeHold(const LoopWakeHold&) = delete;
    LoopWakeHold& operator=(const LoopWakeHold&) = delete;
};

// Any thread; never blocks for long.
void wakeLoop();
// The descriptor that turns readable on wakeLoop, or -1 when none is open
// (the loop then pauses and waits its full time).
int loopWakeDescriptor();
// The loop's thread, once per cycle before it takes the host's messages.
void clearLoopWake();
// The loop's pause: milliseconds on the installed clock, cut short by
// wakeLoop when the clock is the system's. A wake that came before the call
// ends it at once.
void pauseLoop(int milliseconds);

#endif
