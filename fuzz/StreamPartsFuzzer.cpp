#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "StreamPartsEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A stream that reaches the host differently when read in pieces loses
    // or invents frames: as much a fault as a crash.
    if (!fuzzing::streamParts(data, size).sameAsWhole)
        std::abort();
    return 0;
}
