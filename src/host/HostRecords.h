// The records the host recorder exchanges with the plug-in.
//
// The recorder is a 32-bit x86 program: every record below is laid out for
// that ABI (little-endian integers, 4-byte pointers) and the offsets are
// checked at compile time in the i386 build. The x86-64 build keeps the same
// fields in the same order with natural alignment, so pointers grow to 8
// bytes and every later offset moves; nothing outside this machine's own
// tests and tools speaks that variant.
//
// This header is C-compatible so that a host written in C can include it.
#ifndef TAVPI_HOST_HOSTRECORDS_H
#define TAVPI_HOST_HOSTRECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of EventRecord (offset 24). */
enum RecordKind {
    VideoFrame = 0x1,
    AudioFrame = 0x2,
    EventXml = 0x4,
    LogXml = 0x40,
    ConfigXml = 0x100,
    BufferRelease = 0x200
};

/* Format words (offset 28). */
#define TAV_FORMAT_XML 0x1000010u
#define TAV_FORMAT_AUDIO 0x1000080u
#define TAV_FORMAT_VIDEO_BASE 0x1000000u

/* The one record handed to the host callback, 184 bytes on the host. */
typedef struct EventRecord {
    uint32_t size;          /* 0: 184 */
    uint32_t version;       /* 4: 1 */
    uint32_t length;        /* 8: payload bytes at data */
    const void* data;       /* 12: payload, or the released host buffer */
    uint32_t source;        /* plug-in id | device << 8 | channel */
    uint32_t reserved;
    uint32_t kind;          /* RecordKind */
    uint32_t format;
    uint32_t mediaSize;     /* 152 in frame records */
    uint32_t mediaVersion;  /* 1 in frame records */
    uint32_t mediaReserved;
    uint32_t seconds;       /* since 1970-01-01 UTC */
    uint16_t milliseconds;  /* 0 to 999 */
    uint8_t frameType;
    uint8_t frameFlags;
    uint32_t extraLength;   /* at most 128 */
    uint8_t extra[128];
} EventRecord;

typedef struct EventResult {
    uint32_t size;    /* 12 */
    uint32_t version; /* 1 */
    int32_t error;    /* 0, the host may overwrite it */
} EventResult;

typedef int (*EventCallback)(const EventRecord* record, EventResult* result);

/* Request and result records of the exports. Only the named fields are read
 * or written; the words before them are the host's own. */

typedef struct LoadRequest {
    uint32_t hostWords[3];
    EventCallback callback; /* 12 */
} LoadRequest;

typedef struct LoadResult {
    uint32_t hostWords[2];
    uint32_t pluginId;      /* 8 */
    uint32_t formatWord1;   /* 12 */
    uint32_t formatWord2;   /* 16 */
    uint32_t constantWord;  /* 20: 0x3000010 */
    uint32_t formatWord3;   /* 24 */
    uint32_t zero28;
    uint32_t zero32;
    uint32_t xmlFormat;     /* 36: 0x1000010 */
    uint32_t zero40;
    uint32_t zero44;
    uint32_t untouched48;   /* never written */
    uint8_t flags[6];       /* 52 to 57: 0, 0, 1, 1, 0, 0 */
    uint8_t pad58[2];
    int32_t status;         /* 60 */
} LoadResult;

/* Unload, Close and Seek write their status at offset 8. */
typedef struct StatusAt8Result {
    uint32_t hostWords[2];
    int32_t status;
} StatusAt8Result;

typedef struct OpenResult {
    uint32_t hostWords[3];
    int32_t status; /* 12 */
} OpenResult;

typedef struct ReadRequest {
    uint32_t hostWords[3];
    uint8_t run; /* 12: the loop runs only when non-zero */
} ReadRequest;

typedef struct ReadResult {
    uint32_t hostWords[4];
    int32_t status; /* 16 */
} ReadResult;

typedef struct WriteRequest {
    uint32_t hostWords[3];
    uint8_t flag;         /* 12: must be 0 */
    uint8_t pad13[3];
    uint32_t length;      /* 16 */
    const void* data;     /* 20 */
    uint32_t destination; /* 24 (i386) */
} WriteRequest;

typedef struct WriteResult {
    uint32_t hostWords[4];
    int32_t status;    /* 16 */
    uint32_t accepted; /* 20: 1 when queued */
} WriteResult;

typedef struct IoctlRequest {
    uint32_t hostWords[2];
    uint32_t type;      /* 8: only 2 is acted on */
    uint32_t hostWord12;
    uint32_t hostWord16;
    uint32_t length;    /* 20 */
    const void* data;   /* 24 */
} IoctlRequest;

typedef struct IoctlResult {
    uint32_t hostWords[3];
    int32_t status;    /* 12 */
    uint32_t accepted; /* 16 */
} IoctlResult;

/* The exports, all C linkage, all returning 0. */
typedef int (*ExportFunction)(void* request, void* result);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__i386__)
static_assert(sizeof(EventRecord) == 184, "EventRecord is 184 bytes");
static_assert(offsetof(EventRecord, size) == 0, "");
static_assert(offsetof(EventRecord, version) == 4, "");
static_assert(offsetof(EventRecord, length) == 8, "");
static_assert(offsetof(EventRecord, data) == 12, "");
static_assert(offsetof(EventRecord, source) == 16, "");
static_assert(offsetof(EventRecord, reserved) == 20, "");
static_assert(offsetof(EventRecord, kind) == 24, "");
static_assert(offsetof(EventRecord, format) == 28, "");
static_assert(offsetof(EventRecord, mediaSize) == 32, "");
static_assert(offsetof(EventRecord, mediaVersion) == 36, "");
static_assert(offsetof(EventRecord, mediaReserved) == 40, "");
static_assert(offsetof(EventRecord, seconds) == 44, "");
static_assert(offsetof(EventRecord, milliseconds) == 48, "");
static_assert(offsetof(EventRecord, frameType) == 50, "");
static_assert(offsetof(EventRecord, frameFlags) == 51, "");
static_assert(offsetof(EventRecord, extraLength) == 52, "");
static_assert(offsetof(EventRecord, extra) == 56, "");
static_assert(sizeof(EventResult) == 12, "EventResult is 12 bytes");
static_assert(offsetof(EventResult, error) == 8, "");
static_assert(offsetof(LoadRequest, callback) == 12, "");
static_assert(offsetof(LoadResult, pluginId) == 8, "");
static_assert(offsetof(LoadResult, formatWord1) == 12, "");
static_assert(offsetof(LoadResult, formatWord2) == 16, "");
static_assert(offsetof(LoadResult, constantWord) == 20, "");
static_assert(offsetof(LoadResult, formatWord3) == 24, "");
static_assert(offsetof(LoadResult, zero28) == 28, "");
static_assert(offsetof(LoadResult, zero32) == 32, "");
static_assert(offsetof(LoadResult, xmlFormat) == 36, "");
static_assert(offsetof(LoadResult, zero40) == 40, "");
static_assert(offsetof(LoadResult, zero44) == 44, "");
static_assert(offsetof(LoadResult, untouched48) == 48, "");
static_assert(offsetof(LoadResult, flags) == 52, "");
static_assert(offsetof(LoadResult, status) == 60, "");
static_assert(offsetof(StatusAt8Result, status) == 8, "");
static_assert(offsetof(OpenResult, status) == 12, "");
static_assert(offsetof(ReadRequest, run) == 12, "");
static_assert(offsetof(ReadResult, status) == 16, "");
static_assert(offsetof(WriteRequest, flag) == 12, "");
static_assert(offsetof(WriteRequest, length) == 16, "");
static_assert(offsetof(WriteRequest, data) == 20, "");
static_assert(offsetof(WriteRequest, destination) == 24, "");
static_assert(offsetof(WriteResult, status) == 16, "");
static_assert(offsetof(WriteResult, accepted) == 20, "");
static_assert(offsetof(IoctlRequest, type) == 8, "");
static_assert(offsetof(IoctlRequest, length) == 20, "");
static_assert(offsetof(IoctlRequest, data) == 24, "");
static_assert(offsetof(IoctlResult, status) == 12, "");
static_assert(offsetof(IoctlResult, accepted) == 16, "");
#endif

#endif
