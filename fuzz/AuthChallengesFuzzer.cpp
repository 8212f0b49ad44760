/*
 * Turns a malformed request or an altered challenge value into an abort, which libFuzzer records
 * as a crash.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AuthChallengesEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::AuthChallengesOutcome outcome = fuzzing::authChallenges(data, size);
    if (!outcome.wellFormed || !outcome.echoedExactly)
        std::abort();
    return 0;
}
