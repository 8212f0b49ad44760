/*
 * Answers DNS queries over UDP on a loopback port the kernel picks, and points the plug-in's
 * resolver at it. In Answer mode a thread runs serve(), which reads a query, looks its name up
 * under namesLock and replies with the query's own header and question, edited; in Silent mode no
 * thread runs and queries() empties the socket itself. A global test environment starts one such
 * server for the test binary, and ResolverServers puts other servers in its place until it is
 * destroyed.
 */
#include "support/LocalNameServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <vector>

#include <gtest/gtest.h>

#include "core/NameResolver.h"

namespace {

// The question's name in dotted form, in lower case, and where the question
// ends; false for a query this server does not read.
bool questionName(const uint8_t* message, size_t length, std::string& name, size_t& end)
{
    // The DNS header takes 12 bytes. A question for "a.b" then holds 1 'a' 1 'b' 0 in bytes 12 to
    // 16, so at is 17 after the zero byte and end is 21.
    size_t at = 12;
    name.clear();
    while (at < length) {
        const uint8_t label = message[at++];
        if (label == 0) {
            end = at + 4; // type and class
            return end <= length;
        }
        // A length above 63 is no plain label (compression pointers start at 0xC0), and pointers
        // are not followed.
        if (label > 63 || at + label > length)
            return false;
        if (!name.empty())
            name += '.';
        for (size_t i = 0; i < label; ++i)
            name += static_cast<char>(std::tolower(message[at + i]));
        at += label;
    }
    return false;
}

} // namespace

LocalNameServer::LocalNameServer(Mode mode_) : mode(mode_)
{
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel choose, and getsockname tells which port it was. On
    // failure port stays 0, so address() is empty and no thread starts.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port = ntohs(address.sin_port);
    if (mode == Mode::Answer)
        server = std::thread([this] { serve(); });
}

LocalNameServer::~LocalNameServer()
{
    // serve() sees the flag within one poll of 50 ms. The join comes before the close because the
    // thread still uses fd.
    stopping = true;
    if (server.joinable())
        server.join();
    if (fd >= 0)
        ::close(fd);
}

std::string LocalNameServer::address() const { return port == 0 ? std::string() : "127.0.0.1:" + std::to_string(port); }

void LocalNameServer::add(const std::string& name, const std::string& ipv4)
{
    // The address is kept in network byte order, ready to be copied into a reply. The name must be
    // in lower case, since serve() looks it up lowered.
    in_addr address;
    if (::inet_pton(AF_INET, ipv4.c_str(), &address) != 1)
        return;
    std::lock_guard<std::mutex> guard(namesLock);
    names[name] = address.s_addr;
}

int LocalNameServer::drain()
{
    uint8_t message[512];
    int n = 0;
    while (::recv(fd, message, sizeof message, MSG_DONTWAIT) > 0)
        ++n;
    return n;
}

int LocalNameServer::queries()
{
    // Only a silent server drains here; in Answer mode the thread reads the socket and does the
    // counting.
    if (mode == Mode::Silent)
        received += drain();
    return received;
}

void LocalNameServer::serve()
{
    while (!stopping) {
        pollfd ready = {fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) != 1)
            continue;
        uint8_t query[512];
        sockaddr_in from = {};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        std::string name;
        size_t end = 0;
        // Short or unreadable queries, and a failed receive, get no reply and are not counted.
        if (n < 12 || !questionName(query, static_cast<size_t>(n), name, end))
            continue;
        ++received;
        const bool typeA = query[end - 4] == 0 && query[end - 3] == 1;
        uint32_t address = 0;
        bool known = false;
        {
            std::lock_guard<std::mutex> guard(namesLock);
            auto it = names.find(name);
            known = it != names.end();
            if (known)
                address = it->second;
        }
        // The header and the question as asked, then the answer.
        std::vector<uint8_t> reply(query, query + end);
        reply[2] = 0x81;                // a response, recursion desired as asked
        reply[3] = known ? 0x80 : 0x83; // recursion available; no error, or no such name
        reply[6] = 0;
        // A known name asked for another type, such as AAAA, gets no error and no answers: it
        // exists but has no such record.
        reply[7] = known && typeA ? 1 : 0;
        // The reply stops after the question, so the authority and additional counts must be zero
        // even if the query carried such records.
        reply[8] = reply[9] = reply[10] = reply[11] = 0;
        if (known && typeA) {
            // A pointer to the name at offset 12, type A, class IN, 60 seconds to live, and 4
            // bytes of address to follow.
            const uint8_t answer[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
            reply.insert(reply.end(), answer, answer + sizeof answer);
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address);
            reply.insert(reply.end(), bytes, bytes + 4);
        }
        ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
}

namespace {

// The test binary's own name server: every lookup of a test stays on
// 127.0.0.1, and a name nobody gave is one that does not exist.
class NameServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        server.reset(new LocalNameServer(LocalNameServer::Mode::Answer));
        defaultServers() = server->address();
        nameResolver().useServersForTesting(defaultServers(), 500, 2);
    }
    void TearDown() override
    {
        // The resolver stops first, while its server still exists.
        nameResolver().stop();
        server.reset();
    }
    static std::string& defaultServers()
    {
        static std::string servers;
        return servers;
    }

private:
    std::unique_ptr<LocalNameServer> server;
};

// Runs during static initialisation, before the tests start; GoogleTest owns and deletes the
// environment.
const bool registered = (::testing::AddGlobalTestEnvironment(new NameServerEnvironment), true);

} // namespace

ResolverServers::ResolverServers(const std::string& servers, int timeoutMs, int tries)
{
    nameResolver().stop();
    nameResolver().useServersForTesting(servers, timeoutMs, tries);
}

ResolverServers::~ResolverServers()
{
    nameResolver().stop();
    nameResolver().useServersForTesting(NameServerEnvironment::defaultServers(), 500, 2);
}
