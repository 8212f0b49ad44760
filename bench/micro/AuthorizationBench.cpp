// What authorization costs per camera request: the Basic request as it was
// built before Digest existed and as it is built now (the same bytes), a
// Digest answer for each algorithm (the client nonce from the kernel
// included), and reading a camera's challenge.
#include <benchmark/benchmark.h>

#include <string>

#include "camera/CameraAuthorization.h"
#include "camera/DigestAuth.h"
#include "camera/RequestBuilder.h"

namespace {

const std::string head = "GET /vb.htm?brightness=153";

std::string challengeReply(const char* algorithm)
{
    return std::string("HTTP/1.1 401 Unauthorized\r\nContent-Type: text/plain\r\nContent-Length: 18\r\n"
                       "WWW-Authenticate: Digest realm=\"tavcam\", qop=\"auth\", algorithm=") +
           algorithm +
           ", nonce=\"1-57b9431fc9c6de0e7f9ec6cf\", opaque=\"cdee4cce4c5a30bd\"\r\n"
           "Connection: close\r\n\r\n401 Unauthorized\r\n";
}

void BM_BasicRequestAsBefore(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(head + buildHttpTail("127.0.0.1", "cm9vdDpwdw=="));
}
BENCHMARK(BM_BasicRequestAsBefore);

void BM_BasicRequestNow(benchmark::State& state)
{
    CameraAuthorization auth;
    auth.setCredentials("root", "pw");
    std::string nonce;
    for (auto _ : state)
        benchmark::DoNotOptimize(buildAuthorizedRequest(head, "127.0.0.1", "cm9vdDpwdw==", &auth, nonce));
}
BENCHMARK(BM_BasicRequestNow);

void BM_DigestRequest(benchmark::State& state, const char* algorithm)
{
    CameraAuthorization auth;
    auth.setCredentials("root", "pw");
    const std::string reply = challengeReply(algorithm);
    int resends = 0;
    auth.unauthorized(reply.data(), reply.data() + reply.size(), std::string(), resends);
    std::string nonce;
    for (auto _ : state)
        benchmark::DoNotOptimize(buildAuthorizedRequest(head, "127.0.0.1", "cm9vdDpwdw==", &auth, nonce));
}
BENCHMARK_CAPTURE(BM_DigestRequest, MD5, "MD5");
BENCHMARK_CAPTURE(BM_DigestRequest, MD5_sess, "MD5-sess");
BENCHMARK_CAPTURE(BM_DigestRequest, SHA_256, "SHA-256");
BENCHMARK_CAPTURE(BM_DigestRequest, SHA_256_sess, "SHA-256-sess");

void BM_ChallengeRead(benchmark::State& state)
{
    const std::string reply = challengeReply("SHA-256");
    for (auto _ : state) {
        DigestChallenge c;
        benchmark::DoNotOptimize(findDigestChallenge(reply.data(), reply.data() + reply.size(), c));
    }
}
BENCHMARK(BM_ChallengeRead);

} // namespace
