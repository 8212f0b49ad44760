// A name server on 127.0.0.1 for the tests, so that no lookup of theirs
// leaves the machine: it answers A queries for the names it is given, says
// every other name does not exist, or, silent, reads every query and never
// answers, as a name server behind a broken link.
#ifndef TAVPI_TESTS_SUPPORT_LOCALNAMESERVER_H
#define TAVPI_TESTS_SUPPORT_LOCALNAMESERVER_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class LocalNameServer {
public:
    enum class Mode {
        Answer, // the names given, "does not exist" for the rest
        Silent, // never a word
    };

    explicit LocalNameServer(Mode mode = Mode::Answer);
    ~LocalNameServer();
    LocalNameServer(const LocalNameServer&) = delete;
    LocalNameServer& operator=(const LocalNameServer&) = delete;

    // "127.0.0.1:PORT" for the resolver; empty when the socket could not be made.
    std::string address() const;
    // Answers name (without the final dot) with the IPv4 address.
    void add(const std::string& name, const std::string& ipv4);
    // Queries received so far (a silent server counts them when asked).
    int queries();

private:
    void serve();
    int drain();

    Mode mode;
    int fd = -1;
    uint16_t port = 0;
    std::atomic<bool> stopping {false};
    std::atomic<int> received {0};
    std::mutex namesLock;
    std::map<std::string, uint32_t> names;
    std::thread server;
};

// Points the plug-in's resolver at a server for the life of the object and
// back at the test binary's own afterwards.
class ResolverServers {
public:
    ResolverServers(const std::string& servers, int timeoutMs, int tries);
    ~ResolverServers();
};

#endif
