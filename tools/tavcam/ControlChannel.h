// Where the control language comes in while the simulator runs: a line
// based TCP port on 127.0.0.1 (any number of clients, one answer line per
// command line) and the standard input (answers go to standard output).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tavcam {

class Simulator;

class ControlChannel {
public:
    explicit ControlChannel(Simulator& simulator) : simulator_(simulator) { }
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    bool listen(int port, std::string& error);
    int port() const { return port_; }
    void readStandardInput();

private:
    struct Client {
        std::string in;
        std::string out;
    };

    void onAccept();
    void onClient(int fd, uint32_t events);
    void closeClient(int fd);
    void onStandardInput();
    void answerLines(std::string& in, std::string& out);

    Simulator& simulator_;
    int listenFd_ = -1;
    int port_ = 0;
    std::map<int, Client> clients_;
    std::string stdinBuffer_;
};

} // namespace tavcam
