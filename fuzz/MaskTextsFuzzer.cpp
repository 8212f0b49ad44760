/*
 * Aborts on an input whose mask text fails the round trip in maskTexts.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "MaskTextsEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzzing::maskTexts(data, size).roundTrip)
        std::abort();
    return 0;
}
