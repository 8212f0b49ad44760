// Camera names resolved without blocking the loop and without a thread of
// the plug-in's own: lookups go to c-ares (linked in statically), whose
// sockets the loop's wait watches and whose time-outs each cycle gives a
// turn. A numeric address, dotted IPv4 or an IPv6 literal, never reaches the
// resolver; a name is looked up as the system would (/etc/hosts first, then
// the name servers of /etc/resolv.conf) and its address kept for the device
// until the name changes or a connect to it fails.
#ifndef TAVPI_CORE_NAMERESOLVER_H
#define TAVPI_CORE_NAMERESOLVER_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

class Readiness;
struct ares_addrinfo;
struct ares_channeldata;

// One name's lookup, shared by the lookup under way and its asker, so that
// an asker that is gone leaves the answer nowhere harmful.
struct NameLookup;

// Where a device's camera name stands; each device keeps one.
struct ResolvedName {
    enum class State : uint8_t {
        None,     // not looked up
        Pending,  // a lookup is under way
        Resolved, // address holds it
        Failed,   // failure holds why
    };
    std::string name; // the name the state is for
    State state = State::None;
    sockaddr_storage address {};
    socklen_t addressLength = 0;
    // A getaddrinfo code (EAI_NONAME, EAI_AGAIN, EAI_FAIL ...), so that the
    // log reads as it always has.
    int failure = 0;
    std::shared_ptr<NameLookup> lookup;

    // A connect to the address failed: the name is looked up again.
    void forget()
    {
        state = State::None;
        lookup.reset();
    }
};

// The address of a numeric host text ("192.0.2.7", "2001:db8::7", also in
// brackets) with the port, or false when the text is a name.
bool numericAddress(const std::string& host, uint16_t port, sockaddr_storage& address, socklen_t& length);

class NameResolver {
public:
    NameResolver();
    ~NameResolver();
    NameResolver(const NameResolver&) = delete;
    NameResolver& operator=(const NameResolver&) = delete;

    // Whether a connect to name may be made now: a numeric address, or a
    // name this cache holds an answer for (an address or a failure).
    // Otherwise a lookup is started, once, and false answered until it ends.
    bool settled(ResolvedName& cache, const std::string& name);

    // The loop's turn: the resolver's sockets watched, and after the wait
    // what is ready read and the time-outs that fell due handled. Nothing is
    // watched and nothing done while no lookup is under way.
    int collectFds(Readiness& ready);
    void processFds(const Readiness& ready);
    // Lookups under way.
    int pending() const { return lookups; }

    // Every lookup ends, unanswered (at Unload).
    void stop();

    // For the fuzz targets: no name is ever looked up, each fails at once
    // as one that does not exist; numeric addresses work as always.
    void refuseNamesForTesting(bool refuse) { refuseNames = refuse; }

    // For tests: the name servers to ask instead of the system's
    // ("127.0.0.1:5353"), the time a try waits and the tries, for the
    // lookups started from now on; an empty list puts the system's back.
    void useServersForTesting(const std::string& servers, int timeoutMs, int tries);

private:
    struct Asked;
    bool open();
    void closeWhenIdle();
    static void answered(void* argument, int status, int timeouts, struct ares_addrinfo* result);

    ares_channeldata* channel = nullptr;
    bool libraryReady = false;
    int lookups = 0;
    std::string testServers;
    int testTimeoutMs = 0;
    int testTries = 0;
    bool refuseNames = false;
};

// The plug-in's one resolver.
NameResolver& nameResolver();

#endif
