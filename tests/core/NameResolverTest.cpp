// The resolver driven as the loop drives it, against name servers on
// 127.0.0.1: numeric addresses and /etc/hosts names never ask a server, a
// server that never answers ends in a failure without ever holding the
// caller, and an answer is kept until the name changes or is forgotten.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <string>

#include "core/NameResolver.h"
#include "core/Readiness.h"
#include "support/LocalNameServer.h"

namespace {

// Up to `cycles` turns of the loop (a wait of at most 50 ms each) until the
// name is settled.
bool settleWithin(ResolvedName& cache, const std::string& name, int cycles)
{
    for (int i = 0; i < cycles; ++i) {
        if (nameResolver().settled(cache, name))
            return true;
        Readiness ready;
        nameResolver().collectFds(ready);
        pollReady(ready, 50);
        nameResolver().processFds(ready);
    }
    return nameResolver().settled(cache, name);
}

std::string addressText(const ResolvedName& cache)
{
    if (cache.address.ss_family != AF_INET)
        return std::string();
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&cache.address)->sin_addr, text, sizeof text);
    return text;
}

TEST(NameResolver, NumericAddressesNeverReachTheResolver)
{
    LocalNameServer silent(LocalNameServer::Mode::Silent);
    ResolverServers servers(silent.address(), 100, 1);
    for (const char* host : {"192.0.2.7", "10.1", "0x7f.0.0.1", "::1", "[2001:db8::7]"}) {
        ResolvedName cache;
        EXPECT_TRUE(nameResolver().settled(cache, host)) << host;
        EXPECT_EQ(cache.state, ResolvedName::State::None) << host;
        sockaddr_storage address;
        socklen_t length = 0;
        EXPECT_TRUE(numericAddress(host, 80, address, length)) << host;
    }
    EXPECT_EQ(nameResolver().pending(), 0);
    Readiness ready;
    EXPECT_EQ(nameResolver().collectFds(ready), -1);
    EXPECT_EQ(silent.queries(), 0);
}

TEST(NameResolver, AHostsFileNameResolvesWithoutAskingAServer)
{
    LocalNameServer silent(LocalNameServer::Mode::Silent);
    ResolverServers servers(silent.address(), 100, 1);
    ResolvedName cache;
    ASSERT_TRUE(settleWithin(cache, "localhost", 20));
    EXPECT_EQ(cache.state, ResolvedName::State::Resolved);
    EXPECT_EQ(addressText(cache), "127.0.0.1");
    EXPECT_EQ(silent.queries(), 0);
}

TEST(NameResolver, ANameServerThatNeverAnswersEndsInAFailureWithoutHoldingTheCaller)
{
    LocalNameServer silent(LocalNameServer::Mode::Silent);
    ResolverServers servers(silent.address(), 100, 2);
    ResolvedName cache;
    EXPECT_FALSE(nameResolver().settled(cache, "camera.test")) << "the caller goes on while the lookup runs";
    EXPECT_EQ(nameResolver().pending(), 1);
    Readiness ready;
    EXPECT_GE(nameResolver().collectFds(ready), 0) << "its socket is the loop's to watch";
    ASSERT_TRUE(settleWithin(cache, "camera.test", 100));
    EXPECT_EQ(cache.state, ResolvedName::State::Failed);
    EXPECT_EQ(cache.failure, EAI_AGAIN);
    EXPECT_GE(silent.queries(), 2) << "both tries went out";
    EXPECT_EQ(nameResolver().pending(), 0);
}

TEST(NameResolver, AnAnswerIsKeptUntilTheNameChangesOrIsForgotten)
{
    LocalNameServer server;
    server.add("camera.test", "127.0.0.9");
    ResolverServers servers(server.address(), 500, 2);
    ResolvedName cache;
    ASSERT_TRUE(settleWithin(cache, "camera.test", 40));
    EXPECT_EQ(cache.state, ResolvedName::State::Resolved);
    EXPECT_EQ(addressText(cache), "127.0.0.9");
    const int asked = server.queries();
    EXPECT_TRUE(nameResolver().settled(cache, "camera.test"));
    EXPECT_EQ(server.queries(), asked) << "kept";

    // A connect to it failed: asked again.
    cache.forget();
    ASSERT_TRUE(settleWithin(cache, "camera.test", 40));
    EXPECT_EQ(cache.state, ResolvedName::State::Resolved);
    EXPECT_GT(server.queries(), asked);

    // Another name, one that does not exist; and none at all, which no
    // server is asked about.
    ASSERT_TRUE(settleWithin(cache, "other.test", 40));
    EXPECT_EQ(cache.state, ResolvedName::State::Failed);
    EXPECT_EQ(cache.failure, EAI_NONAME);
    const int before = server.queries();
    EXPECT_TRUE(nameResolver().settled(cache, ""));
    EXPECT_EQ(cache.state, ResolvedName::State::Failed);
    EXPECT_EQ(cache.failure, EAI_NONAME);
    EXPECT_EQ(server.queries(), before);
}

} // namespace
