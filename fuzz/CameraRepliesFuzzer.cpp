#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CameraRepliesEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzzing::cameraReplies(data, size).descriptionReadsBack)
        std::abort();
    return 0;
}
