// A listening socket: every camera and the control channel listen on
// 127.0.0.1, or on the address given with --listen (for a test that puts the
// cameras in a network namespace of its own).
#pragma once

#include <string>

namespace tavcam {

// A non-blocking listening socket on address:port (an IPv4 address; port 0:
// the system chooses), or -1 with the reason in error (what names the
// listener in it). The port in use goes to boundPort.
int listenOn(const std::string& address, int port, int backlog, const std::string& what, int& boundPort,
             std::string& error);

} // namespace tavcam
