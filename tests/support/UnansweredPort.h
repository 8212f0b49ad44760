// A port on 127.0.0.1 whose connects never complete, as a camera behind a
// link that loses every packet: the listener's queue is full with one
// connection nobody accepts, so the system drops every further SYN and the
// connecting side waits in its own retries.
#ifndef TAVPI_TESTS_SUPPORT_UNANSWEREDPORT_H
#define TAVPI_TESTS_SUPPORT_UNANSWEREDPORT_H

#include <cstdint>

class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    // 0 when the port could not be made.
    uint16_t port() const { return listening; }

private:
    int listener = -1;
    int filler = -1;
    uint16_t listening = 0;
};

#endif
