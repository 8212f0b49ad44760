// A listening socket on 127.0.0.1: every camera and the control channel
// listen only on loopback.
#pragma once

#include <string>

namespace tavcam {

// A non-blocking listening socket on 127.0.0.1:port (0: the system chooses),
// or -1 with the reason in error (what names the listener in it). The port
// in use goes to boundPort.
int listenOnLoopback(int port, int backlog, const std::string& what, int& boundPort, std::string& error);

} // namespace tavcam
