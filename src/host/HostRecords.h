// The records the host recorder exchanges with the plug-in.
//
// The plug-in ships for 32-bit x86 recorders and for x86-64 ones. The
// offsets in the comments below are those of i386 (little-endian integers,
// 4-byte pointers). The x86-64 library takes the same fields in the same
// order with natural alignment, so pointers grow to 8 bytes and every later
// offset moves; a recorder compiled with this header gets the layout of its
// own target. Both layouts are checked at compile time at the end of this
// file, wherever it is included.
//
// The header serves C99 or later and C++11 or later: a recorder written in
// C includes it as it is. Every name it declares starts with Tav or TAV_,
// so it cannot clash with the recorder's own.
#ifndef TAVPI_HOST_HOSTRECORDS_H
#define TAVPI_HOST_HOSTRECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The plug-in's identifier: the Load result's pluginId, bits 16 and up of
 * every source word, the "ID" of every document (2490368 in decimal; the
 * documents carry it in decimal, a hexadecimal "ID" is not this plug-in's). */
#define TAV_PLUGIN_ID 0x260000u

/* Kinds of TavEventRecord (offset 24). */
enum TavRecordKind {
    TAV_RECORD_VIDEO_FRAME = 0x1,     /* one encoded video frame or H.264 NAL unit */
    TAV_RECORD_AUDIO_FRAME = 0x2,     /* one block of audio */
    TAV_RECORD_EVENT_XML = 0x4,       /* an event document */
    TAV_RECORD_LOG_XML = 0x40,        /* a log document: <log_msg level="N">text</log_msg> */
    TAV_RECORD_CONFIG_XML = 0x100,    /* the module list or the configuration report */
    TAV_RECORD_BUFFER_RELEASE = 0x200 /* data hands back a buffer lent by Write or IOCTL */
};

/* Format words (offset 28). Video: TAV_FORMAT_VIDEO_BASE | codec. Audio:
 * TAV_FORMAT_AUDIO for every block; what the blocks hold is the report's
 * Codec/Encoder/AudioChannel "Standard" (TAV_AUDIO_...), sent again before
 * the first block of another coding. */
#define TAV_FORMAT_XML 0x1000010u
#define TAV_FORMAT_VIDEO_BASE 0x1000000u
#define TAV_FORMAT_AUDIO 0x1000080u

#define TAV_CODEC_JPEG 0x08u  /* one JPEG picture per record */
#define TAV_CODEC_MPEG4 0x20u /* MPEG-4 Visual; a key frame carries the stream's configuration header in front */
#define TAV_CODEC_H264 0x40u  /* one H.264 NAL unit per record, with its 00 00 00 01 start code */
#define TAV_CODEC_AUDIO 0x80u
#define TAV_FORMAT_CODEC(format) ((format)&0xFFu)

/* What the audio blocks hold, the AudioChannel "Standard" of the report:
 * 8000 samples a second, one channel. */
#define TAV_AUDIO_PCM16 0x00u /* 16-bit signed linear samples, little-endian */
#define TAV_AUDIO_MULAW 0x01u /* G.711 mu-law, a byte a sample */
#define TAV_AUDIO_G726 0x05u  /* G.726 32 kbit/s, two samples a byte, the first in the low four bits */

/* frameType (offset 50) of a video frame; audio blocks carry 0. */
#define TAV_FRAME_KEY 1u /* a JPEG picture, an MPEG-4 I-frame, an H.264 IDR slice, SPS or PPS */
#define TAV_FRAME_DELTA 2u
/* frameFlags (offset 51) of a video frame. */
#define TAV_FRAME_FLAG_MOTION 0x80u      /* the frame after each status update that reports motion */
#define TAV_FRAME_FLAG_ACTION_MARK 0x40u /* a recording mark sent with Write is open */

/* The source word of a frame (offset 16) and the destination word of a
 * Write: TAV_PLUGIN_ID | device << 8 | channel. Video comes from channel
 * N (the input's number), its audio from channel N + TAV_AUDIO_CHANNEL_OFFSET.
 * Documents and buffer releases carry TAV_PLUGIN_ID alone. */
#define TAV_AUDIO_CHANNEL_OFFSET 16u
#define TAV_SOURCE(device, channel) (TAV_PLUGIN_ID | ((device)&0xFFu) << 8 | ((channel)&0xFFu))
#define TAV_SOURCE_DEVICE(source) (((source) >> 8) & 0xFFu)
#define TAV_SOURCE_CHANNEL(source) ((source)&0xFFu)

/* The "level" of a log document. The plug-in writes every line to its
 * standard error as well, level 0 only there. */
#define TAV_LOG_ERROR 75   /* a failure: socket, wait and parse errors */
#define TAV_LOG_WARNING 50 /* time-outs, retried connection problems, a full receive buffer */
#define TAV_LOG_STATE 25   /* state changes: connecting, first video received, socket closed */
#define TAV_LOG_TRACE 0    /* never sent to the host */

/* The event documents, by the element under <Device Number="N">:
 * Codec/Encoder/Channel Connected="1|0"  a stream connected or dropped
 * Video/Input Motion="1|0"               motion started or ended
 * Video/Input Loss="1|0"                 video lost or back
 * Trigger/Input Alarm="1|0"              an alarm input changed
 * Trigger/Output Alarm="1|0"             an alarm output changed
 * The values of the event attributes: */
#define TAV_EVENT_ON 1
#define TAV_EVENT_OFF 0

/* Status words of the results: an export writes TAV_STATUS_FAILED first
 * and TAV_STATUS_OK only once it did what was asked. */
#define TAV_STATUS_OK 0
#define TAV_STATUS_FAILED (-1)

/* The one IOCTL request type acted on: a configuration document. */
#define TAV_IOCTL_CONFIGURATION 2u

/* The one record handed to the host callback: 184 bytes (192 on x86-64). */
typedef struct TavEventRecord {
    uint32_t size;    /* 0: 184 */
    uint32_t version; /* 4: 1 */
    uint32_t length;  /* 8: payload bytes at data */
    const void* data; /* 12: payload, or the released host buffer */
    uint32_t source;  /* 16: TAV_SOURCE(device, channel), or TAV_PLUGIN_ID */
    uint32_t reserved;
    uint32_t kind;         /* 24: TavRecordKind */
    uint32_t format;       /* 28: TAV_FORMAT_... */
    uint32_t mediaSize;    /* 152 in frame records */
    uint32_t mediaVersion; /* 1 in frame records */
    uint32_t mediaReserved;
    uint32_t seconds;      /* since 1970-01-01 UTC */
    uint16_t milliseconds; /* 0 to 999 */
    uint8_t frameType;     /* 50: TAV_FRAME_KEY or TAV_FRAME_DELTA */
    uint8_t frameFlags;    /* 51: TAV_FRAME_FLAG_... */
    uint32_t extraLength;  /* 52: at most 128 */
    uint8_t extra[128];
} TavEventRecord;

typedef struct TavEventResult {
    uint32_t size;    /* 12 */
    uint32_t version; /* 1 */
    int32_t error;    /* 0, the host may overwrite it */
} TavEventResult;

/* The recorder's callback, passed in Load. It is called from the thread in
 * Read (or the one in Open or Unload while they run), one record at a time;
 * record->data is valid only until it returns, so copy what you keep. Its
 * time is the loop's: every camera waits while it runs. */
typedef int (*TavEventCallback)(const TavEventRecord* record, TavEventResult* result);

/* Request and result records of the exports. Only the named fields are read
 * or written; the words before them are the host's own. */

typedef struct TavLoadRequest {
    uint32_t hostWords[3];
    TavEventCallback callback; /* 12 */
} TavLoadRequest;

typedef struct TavLoadResult {
    uint32_t hostWords[2];
    uint32_t pluginId;     /* 8 */
    uint32_t formatWord1;  /* 12 */
    uint32_t formatWord2;  /* 16 */
    uint32_t constantWord; /* 20: 0x3000010 */
    uint32_t formatWord3;  /* 24 */
    uint32_t zero28;
    uint32_t zero32;
    uint32_t xmlFormat; /* 36: 0x1000010 */
    uint32_t zero40;
    uint32_t zero44;
    uint32_t untouched48; /* never written */
    uint8_t flags[6];     /* 52 to 57: 0, 0, 1, 1, 0, 0 */
    uint8_t pad58[2];
    int32_t status; /* 60 */
} TavLoadResult;

/* Unload, Close and Seek write their status at offset 8. */
typedef struct TavStatusAt8Result {
    uint32_t hostWords[2];
    int32_t status;
} TavStatusAt8Result;

typedef struct TavOpenResult {
    uint32_t hostWords[3];
    int32_t status; /* 12 */
} TavOpenResult;

typedef struct TavReadRequest {
    uint32_t hostWords[3];
    uint8_t run; /* 12: the loop runs only when non-zero */
} TavReadRequest;

typedef struct TavReadResult {
    uint32_t hostWords[4];
    int32_t status; /* 16 */
} TavReadResult;

typedef struct TavWriteRequest {
    uint32_t hostWords[3];
    uint8_t flag; /* 12: must be 0 */
    uint8_t pad13[3];
    uint32_t length;      /* 16 */
    const void* data;     /* 20 */
    uint32_t destination; /* 24 */
} TavWriteRequest;

typedef struct TavWriteResult {
    uint32_t hostWords[4];
    int32_t status;    /* 16 */
    uint32_t accepted; /* 20: 1 when queued */
} TavWriteResult;

typedef struct TavIoctlRequest {
    uint32_t hostWords[2];
    uint32_t type; /* 8: only 2 is acted on */
    uint32_t hostWord12;
    uint32_t hostWord16;
    uint32_t length;  /* 20 */
    const void* data; /* 24 */
} TavIoctlRequest;

typedef struct TavIoctlResult {
    uint32_t hostWords[3];
    int32_t status;    /* 12 */
    uint32_t accepted; /* 16 */
} TavIoctlResult;

/* The eight exports, looked up with dlsym by these names. Each is
 * int f(void* request, void* result) with C linkage and always returns 0;
 * the status word of the result says whether it did what was asked. The
 * comment names the records each takes; a null request is allowed where it
 * says "none". */
typedef int (*TavExportFunction)(void* request, void* result);
/* "Load": TavLoadRequest, TavLoadResult. First, from any thread. */
typedef TavExportFunction TavLoadFunction;
/* "Unload": none, TavStatusAt8Result. Last, once Read has returned. */
typedef TavExportFunction TavUnloadFunction;
/* "Open": none, TavOpenResult. After Load, before Read: sends the module
 * list and the report, reads the configuration file in the working
 * directory. */
typedef TavExportFunction TavOpenFunction;
/* "Close": none, TavStatusAt8Result. From another thread than Read's: stops
 * the loop and returns once Read is about to return. */
typedef TavExportFunction TavCloseFunction;
/* "Read": TavReadRequest, TavReadResult. In a thread of its own: runs the
 * plug-in's loop, every callback comes from there, returns after Close. */
typedef TavExportFunction TavReadFunction;
/* "Write": TavWriteRequest, TavWriteResult. A command document (PTZ,
 * recording marks, alarm outputs), from any thread; the buffer comes back
 * in a TAV_RECORD_BUFFER_RELEASE record. */
typedef TavExportFunction TavWriteFunction;
/* "Seek": none, TavStatusAt8Result. Always TAV_STATUS_FAILED. */
typedef TavExportFunction TavSeekFunction;
/* "IOCTL": TavIoctlRequest (type TAV_IOCTL_CONFIGURATION), TavIoctlResult.
 * A configuration document, from any thread; the buffer comes back in a
 * TAV_RECORD_BUFFER_RELEASE record. */
typedef TavExportFunction TavIoctlFunction;

#ifdef __cplusplus
}
#endif

/* The layout, checked wherever the header is included. */
#if defined(__cplusplus)
#define TAV_LAYOUT_CHECK(condition) static_assert(condition, #condition)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define TAV_LAYOUT_CHECK(condition) _Static_assert(condition, #condition)
#elif defined(__GNUC__)
#define TAV_LAYOUT_CHECK(condition) __extension__ _Static_assert(condition, #condition)
#endif

#if defined(TAV_LAYOUT_CHECK) && (defined(__i386__) || defined(__x86_64__))
#if defined(__i386__)
#define TAV_POINTER_GROWTH 0u
#else
#define TAV_POINTER_GROWTH 4u
#endif
/* A field's offset on i386 and on x86-64, where pointers take 8 bytes and
 * are aligned to 8. */
#define TAV_AT(type, field, i386, x86_64)                                                                              \
    TAV_LAYOUT_CHECK(offsetof(type, field) == (TAV_POINTER_GROWTH ? (x86_64) : (i386)))
TAV_LAYOUT_CHECK(sizeof(TavEventRecord) == (TAV_POINTER_GROWTH ? 192u : 184u));
TAV_AT(TavEventRecord, size, 0, 0);
TAV_AT(TavEventRecord, version, 4, 4);
TAV_AT(TavEventRecord, length, 8, 8);
TAV_AT(TavEventRecord, data, 12, 16);
TAV_AT(TavEventRecord, source, 16, 24);
TAV_AT(TavEventRecord, reserved, 20, 28);
TAV_AT(TavEventRecord, kind, 24, 32);
TAV_AT(TavEventRecord, format, 28, 36);
TAV_AT(TavEventRecord, mediaSize, 32, 40);
TAV_AT(TavEventRecord, mediaVersion, 36, 44);
TAV_AT(TavEventRecord, mediaReserved, 40, 48);
TAV_AT(TavEventRecord, seconds, 44, 52);
TAV_AT(TavEventRecord, milliseconds, 48, 56);
TAV_AT(TavEventRecord, frameType, 50, 58);
TAV_AT(TavEventRecord, frameFlags, 51, 59);
TAV_AT(TavEventRecord, extraLength, 52, 60);
TAV_AT(TavEventRecord, extra, 56, 64);
TAV_LAYOUT_CHECK(sizeof(TavEventResult) == 12);
TAV_AT(TavEventResult, error, 8, 8);
TAV_AT(TavLoadRequest, callback, 12, 16);
TAV_AT(TavLoadResult, pluginId, 8, 8);
TAV_AT(TavLoadResult, formatWord1, 12, 12);
TAV_AT(TavLoadResult, formatWord2, 16, 16);
TAV_AT(TavLoadResult, constantWord, 20, 20);
TAV_AT(TavLoadResult, formatWord3, 24, 24);
TAV_AT(TavLoadResult, zero28, 28, 28);
TAV_AT(TavLoadResult, zero32, 32, 32);
TAV_AT(TavLoadResult, xmlFormat, 36, 36);
TAV_AT(TavLoadResult, zero40, 40, 40);
TAV_AT(TavLoadResult, zero44, 44, 44);
TAV_AT(TavLoadResult, untouched48, 48, 48);
TAV_AT(TavLoadResult, flags, 52, 52);
TAV_AT(TavLoadResult, status, 60, 60);
TAV_AT(TavStatusAt8Result, status, 8, 8);
TAV_AT(TavOpenResult, status, 12, 12);
TAV_AT(TavReadRequest, run, 12, 12);
TAV_AT(TavReadResult, status, 16, 16);
TAV_AT(TavWriteRequest, flag, 12, 12);
TAV_AT(TavWriteRequest, length, 16, 16);
TAV_AT(TavWriteRequest, data, 20, 24);
TAV_AT(TavWriteRequest, destination, 24, 32);
TAV_AT(TavWriteResult, status, 16, 16);
TAV_AT(TavWriteResult, accepted, 20, 20);
TAV_AT(TavIoctlRequest, type, 8, 8);
TAV_AT(TavIoctlRequest, length, 20, 20);
TAV_AT(TavIoctlRequest, data, 24, 24);
TAV_AT(TavIoctlResult, status, 12, 12);
TAV_AT(TavIoctlResult, accepted, 16, 16);
#undef TAV_AT
#undef TAV_POINTER_GROWTH
#endif
#undef TAV_LAYOUT_CHECK

#endif
