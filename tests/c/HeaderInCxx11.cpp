// The header in the oldest C++ it serves, with the warnings a careful
// recorder build turns on: its macros must expand to nothing they warn about
// (no C casts, no sign changes) in the recorder's own code.
#include "host/HostRecords.h"

namespace recorder {

static_assert(TAV_SOURCE(3, TAV_AUDIO_CHANNEL_OFFSET) == 0x260310u, "the audio channel of camera 3");
static_assert(TAV_FORMAT_AUDIO == 0x1000080u, "one format word for every audio block");

unsigned cameraOf(const TavEventRecord& record);
unsigned cameraOf(const TavEventRecord& record)
{
    const bool video = TAV_FORMAT_CODEC(record.format) != TAV_CODEC_AUDIO;
    return video ? TAV_SOURCE_DEVICE(record.source) : TAV_SOURCE_CHANNEL(record.source) - TAV_AUDIO_CHANNEL_OFFSET;
}

} // namespace recorder
