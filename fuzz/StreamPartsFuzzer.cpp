#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "StreamPartsEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A frame the camera did not send whole and framed right, or a clean
    // stream that reaches the host differently when read in pieces: as much
    // a fault as a crash.
    fuzzing::StreamPartsOutcome outcome = fuzzing::streamParts(data, size);
    if (!outcome.sameAsWhole || !outcome.onlyGoodParts)
        std::abort();
    return 0;
}
