/* A recorder's own names, declared before the plug-in's header: none of
 * them may clash with it. The header's layout checks run here in C11. */
typedef struct VideoFrame {
    int width;
} VideoFrame;
typedef struct EventRecord {
    int id;
} EventRecord;
enum RecorderKinds {
    AudioFrame,
    EventXml,
    LogXml,
    ConfigXml,
    BufferRelease
};
typedef int LoadRequest, LoadResult, OpenResult, ReadRequest, ReadResult, WriteRequest, WriteResult;
typedef int IoctlRequest, IoctlResult, EventResult, EventCallback, ExportFunction, StatusAt8Result;

#include "host/HostRecords.h"

_Static_assert(TAV_FORMAT_CODEC(TAV_FORMAT_AUDIO) == TAV_CODEC_AUDIO, "the audio format word is the audio codec's");
_Static_assert(TAV_SOURCE(3, TAV_AUDIO_CHANNEL_OFFSET) == 0x260310u, "the audio channel of camera 3");
_Static_assert(TAV_SOURCE_DEVICE(0x260305u) == 3 && TAV_SOURCE_CHANNEL(0x260305u) == 5, "source word fields");

int tavHeaderBesideRecorderNames(const TavEventRecord* record)
{
    VideoFrame frame = {(int)record->length};
    return frame.width;
}
