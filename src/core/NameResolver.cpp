#include "core/NameResolver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>

#include <ares.h>

#include <cstring>

#include "core/Readiness.h"

struct NameLookup {
    bool done = false;
    int status = ARES_SUCCESS;
    sockaddr_storage address {};
    socklen_t length = 0;
};

// What the resolver hands c-ares with a lookup and gets back in its answer.
struct NameResolver::Asked {
    NameResolver* resolver;
    std::shared_ptr<NameLookup> lookup;
};

namespace {

// What the log says of a failed lookup, in the resolver codes it has always
// printed: a name that does not exist, no answer for now, anything else.
int resolverCode(int status)
{
    switch (status) {
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
    case ARES_ENONAME:
    case ARES_EBADNAME:
        return EAI_NONAME;
    case ARES_ETIMEOUT:
    case ARES_ECONNREFUSED:
    case ARES_ESERVFAIL:
    case ARES_EREFUSED:
        return EAI_AGAIN;
    case ARES_ENOMEM:
        return EAI_MEMORY;
    default:
        return EAI_FAIL;
    }
}

// The resolver's sockets are not inherited by the host's child processes.
int closeOnExec(ares_socket_t socket, int, void*)
{
    const int flags = ::fcntl(socket, F_GETFD);
    if (flags >= 0)
        ::fcntl(socket, F_SETFD, flags | FD_CLOEXEC);
    return 0;
}

// The lookup's result to its cache.
void take(ResolvedName& cache)
{
    const NameLookup& lookup = *cache.lookup;
    if (lookup.status == ARES_SUCCESS && lookup.length > 0) {
        cache.state = ResolvedName::State::Resolved;
        cache.address = lookup.address;
        cache.addressLength = lookup.length;
    } else {
        cache.state = ResolvedName::State::Failed;
        cache.failure = resolverCode(lookup.status == ARES_SUCCESS ? ARES_ENODATA : lookup.status);
    }
    cache.lookup.reset();
}

} // namespace

bool numericAddress(const std::string& host, uint16_t port, sockaddr_storage& address, socklen_t& length)
{
    std::memset(&address, 0, sizeof address);
    // The forms the system's own reader takes ("10.1", "0x0a.0.0.1" too),
    // as every address was read before.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    if (::inet_aton(host.c_str(), &v4->sin_addr) != 0) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
        return true;
    }
    std::string text = host;
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
        return true;
    }
    return false;
}

NameResolver::NameResolver() = default;

NameResolver::~NameResolver() { stop(); }

bool NameResolver::open()
{
    if (channel)
        return true;
    if (!libraryReady) {
        if (ares_library_init(ARES_LIB_INIT_ALL) != ARES_SUCCESS)
            return false;
        libraryReady = true;
    }
    struct ares_options options;
    std::memset(&options, 0, sizeof options);
    int mask = 0;
    if (!testServers.empty()) {
        options.timeout = testTimeoutMs;
        options.tries = testTries;
        mask |= ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
    }
    ares_channel opened = nullptr;
    if (ares_init_options(&opened, &options, mask) != ARES_SUCCESS)
        return false;
    if (!testServers.empty() && ares_set_servers_ports_csv(opened, testServers.c_str()) != ARES_SUCCESS) {
        ares_destroy(opened);
        return false;
    }
    ares_set_socket_callback(opened, closeOnExec, nullptr);
    channel = opened;
    return true;
}

void NameResolver::answered(void* argument, int status, int, struct ares_addrinfo* result)
{
    auto* asked = static_cast<Asked*>(argument);
    NameLookup& lookup = *asked->lookup;
    lookup.done = true;
    lookup.status = status;
    if (status == ARES_SUCCESS && result) {
        for (const ares_addrinfo_node* node = result->nodes; node; node = node->ai_next) {
            if (node->ai_addr && node->ai_addrlen > 0 && node->ai_addrlen <= sizeof lookup.address) {
                std::memcpy(&lookup.address, node->ai_addr, node->ai_addrlen);
                lookup.length = static_cast<socklen_t>(node->ai_addrlen);
                break;
            }
        }
    }
    if (result)
        ares_freeaddrinfo(result);
    if (asked->resolver->lookups > 0)
        --asked->resolver->lookups;
    delete asked;
}

bool NameResolver::settled(ResolvedName& cache, const std::string& name)
{
    sockaddr_storage address;
    socklen_t length = 0;
    if (numericAddress(name, 0, address, length))
        return true;
    if (cache.name != name) {
        // Another name: what was known of the last one does not hold.
        cache.forget();
        cache.name = name;
    }
    // No name is no name: nothing to ask a server.
    if (cache.state == ResolvedName::State::None && (refuseNames || name.empty())) {
        cache.state = ResolvedName::State::Failed;
        cache.failure = EAI_NONAME;
        return true;
    }
    if (cache.state == ResolvedName::State::None) {
        if (!open()) {
            cache.state = ResolvedName::State::Failed;
            cache.failure = EAI_FAIL;
            return true;
        }
        cache.lookup = std::make_shared<NameLookup>();
        cache.state = ResolvedName::State::Pending;
        ++lookups;
        struct ares_addrinfo_hints hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        // Sorting the answers would open a socket per address to probe it.
        hints.ai_flags = ARES_AI_NOSORT;
        // Answered at once from /etc/hosts, or later from a name server.
        ares_getaddrinfo(channel, name.c_str(), nullptr, &hints, answered, new Asked {this, cache.lookup});
    }
    if (cache.state == ResolvedName::State::Pending) {
        if (!cache.lookup || !cache.lookup->done)
            return false;
        take(cache);
        closeWhenIdle();
    }
    return true;
}

void NameResolver::closeWhenIdle()
{
    // A channel reads the system's configuration when it opens: closed
    // while nothing is looked up, the next lookup reads it afresh.
    if (channel && lookups == 0) {
        ares_destroy(channel);
        channel = nullptr;
    }
}

int NameResolver::collectFds(Readiness& ready)
{
    if (!channel || lookups == 0)
        return -1;
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    int highest = -1;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
        if (ARES_GETSOCK_WRITABLE(bits, i))
            ready.watchWrite(sockets[i]);
        else if (ARES_GETSOCK_READABLE(bits, i))
            ready.watchRead(sockets[i]);
        else
            continue;
        if (sockets[i] > highest)
            highest = sockets[i];
    }
    return highest;
}

void NameResolver::processFds(const Readiness& ready)
{
    if (!channel)
        return;
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    bool any = false;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
        const bool readable = ARES_GETSOCK_READABLE(bits, i) && ready.readable(sockets[i]);
        const bool writable = ARES_GETSOCK_WRITABLE(bits, i) && ready.writable(sockets[i]);
        if (!readable && !writable)
            continue;
        ares_process_fd(channel, readable ? sockets[i] : ARES_SOCKET_BAD, writable ? sockets[i] : ARES_SOCKET_BAD);
        any = true;
    }
    // The time-outs that fell due, and the next server or try.
    if (!any)
        ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    closeWhenIdle();
}

void NameResolver::stop()
{
    if (channel) {
        // Every lookup still under way is answered, as given up.
        ares_destroy(channel);
        channel = nullptr;
    }
    lookups = 0;
    if (libraryReady) {
        ares_library_cleanup();
        libraryReady = false;
    }
}

void NameResolver::useServersForTesting(const std::string& servers, int timeoutMs, int tries)
{
    testServers = servers;
    testTimeoutMs = timeoutMs;
    testTries = tries;
}

NameResolver& nameResolver()
{
    static NameResolver resolver;
    return resolver;
}
