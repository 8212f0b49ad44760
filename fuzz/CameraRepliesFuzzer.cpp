/*
 * Runs each libFuzzer input through cameraReplies and aborts on the first failed check, so that
 * the fuzzer records the input as a crash.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "CameraRepliesEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Empty input is valid too: both leading bytes read as 0 and no reply is handled.
    const fuzzing::CameraRepliesOutcome outcome = fuzzing::cameraReplies(data, size);
    if (!outcome.descriptionReadsBack)
        std::abort();
    if (outcome.framingDepends) {
        std::fprintf(stderr, "a reply ended elsewhere when read in other pieces\n");
        std::abort();
    }
    // Every document that reaches the host is well-formed XML.
    if (!outcome.malformed.empty()) {
        std::fprintf(stderr, "not well-formed: %s\n", outcome.malformed.c_str());
        std::abort();
    }
    return 0;
}
