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

/* Kinds of TavEventRecord (offset 24). */
enum TavRecordKind {
    TAV_RECORD_VIDEO_FRAME = 0x1,
    TAV_RECORD_AUDIO_FRAME = 0x2,
    TAV_RECORD_EVENT_XML = 0x4,
    TAV_RECORD_LOG_XML = 0x40,
    TAV_RECORD_CONFIG_XML = 0x100,
    TAV_RECORD_BUFFER_RELEASE = 0x200
};

/* Format words (offset 28). */
#define TAV_FORMAT_XML 0x1000010u
#define TAV_FORMAT_AUDIO 0x1000080u
#define TAV_FORMAT_VIDEO_BASE 0x1000000u

/* The one record handed to the host callback, 184 bytes on the host. */
typedef struct TavEventRecord {
    uint32_t size;          /* 0: 184 */
    uint32_t version;       /* 4: 1 */
    uint32_t length;        /* 8: payload bytes at data */
    const void* data;       /* 12: payload, or the released host buffer */
    uint32_t source;        /* plug-in id | device << 8 | channel */
    uint32_t reserved;
    uint32_t kind;          /* TavRecordKind */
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
} TavEventRecord;

typedef struct TavEventResult {
    uint32_t size;    /* 12 */
    uint32_t version; /* 1 */
    int32_t error;    /* 0, the host may overwrite it */
} TavEventResult;

typedef int (*TavEventCallback)(const TavEventRecord* record, TavEventResult* result);

/* Request and result records of the exports. Only the named fields are read
 * or written; the words before them are the host's own. */

typedef struct TavLoadRequest {
    uint32_t hostWords[3];
    TavEventCallback callback; /* 12 */
} TavLoadRequest;

typedef struct TavLoadResult {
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
    uint8_t flag;         /* 12: must be 0 */
    uint8_t pad13[3];
    uint32_t length;      /* 16 */
    const void* data;     /* 20 */
    uint32_t destination; /* 24 (i386) */
} TavWriteRequest;

typedef struct TavWriteResult {
    uint32_t hostWords[4];
    int32_t status;    /* 16 */
    uint32_t accepted; /* 20: 1 when queued */
} TavWriteResult;

typedef struct TavIoctlRequest {
    uint32_t hostWords[2];
    uint32_t type;      /* 8: only 2 is acted on */
    uint32_t hostWord12;
    uint32_t hostWord16;
    uint32_t length;    /* 20 */
    const void* data;   /* 24 */
} TavIoctlRequest;

typedef struct TavIoctlResult {
    uint32_t hostWords[3];
    int32_t status;    /* 12 */
    uint32_t accepted; /* 16 */
} TavIoctlResult;

/* The exports, all C linkage, all returning 0. */
typedef int (*TavExportFunction)(void* request, void* result);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(__i386__)
static_assert(sizeof(TavEventRecord) == 184, "TavEventRecord is 184 bytes");
static_assert(offsetof(TavEventRecord, size) == 0, "");
static_assert(offsetof(TavEventRecord, version) == 4, "");
static_assert(offsetof(TavEventRecord, length) == 8, "");
static_assert(offsetof(TavEventRecord, data) == 12, "");
static_assert(offsetof(TavEventRecord, source) == 16, "");
static_assert(offsetof(TavEventRecord, reserved) == 20, "");
static_assert(offsetof(TavEventRecord, kind) == 24, "");
static_assert(offsetof(TavEventRecord, format) == 28, "");
static_assert(offsetof(TavEventRecord, mediaSize) == 32, "");
static_assert(offsetof(TavEventRecord, mediaVersion) == 36, "");
static_assert(offsetof(TavEventRecord, mediaReserved) == 40, "");
static_assert(offsetof(TavEventRecord, seconds) == 44, "");
static_assert(offsetof(TavEventRecord, milliseconds) == 48, "");
static_assert(offsetof(TavEventRecord, frameType) == 50, "");
static_assert(offsetof(TavEventRecord, frameFlags) == 51, "");
static_assert(offsetof(TavEventRecord, extraLength) == 52, "");
static_assert(offsetof(TavEventRecord, extra) == 56, "");
static_assert(sizeof(TavEventResult) == 12, "TavEventResult is 12 bytes");
static_assert(offsetof(TavEventResult, error) == 8, "");
static_assert(offsetof(TavLoadRequest, callback) == 12, "");
static_assert(offsetof(TavLoadResult, pluginId) == 8, "");
static_assert(offsetof(TavLoadResult, formatWord1) == 12, "");
static_assert(offsetof(TavLoadResult, formatWord2) == 16, "");
static_assert(offsetof(TavLoadResult, constantWord) == 20, "");
static_assert(offsetof(TavLoadResult, formatWord3) == 24, "");
static_assert(offsetof(TavLoadResult, zero28) == 28, "");
static_assert(offsetof(TavLoadResult, zero32) == 32, "");
static_assert(offsetof(TavLoadResult, xmlFormat) == 36, "");
static_assert(offsetof(TavLoadResult, zero40) == 40, "");
static_assert(offsetof(TavLoadResult, zero44) == 44, "");
static_assert(offsetof(TavLoadResult, untouched48) == 48, "");
static_assert(offsetof(TavLoadResult, flags) == 52, "");
static_assert(offsetof(TavLoadResult, status) == 60, "");
static_assert(offsetof(TavStatusAt8Result, status) == 8, "");
static_assert(offsetof(TavOpenResult, status) == 12, "");
static_assert(offsetof(TavReadRequest, run) == 12, "");
static_assert(offsetof(TavReadResult, status) == 16, "");
static_assert(offsetof(TavWriteRequest, flag) == 12, "");
static_assert(offsetof(TavWriteRequest, length) == 16, "");
static_assert(offsetof(TavWriteRequest, data) == 20, "");
static_assert(offsetof(TavWriteRequest, destination) == 24, "");
static_assert(offsetof(TavWriteResult, status) == 16, "");
static_assert(offsetof(TavWriteResult, accepted) == 20, "");
static_assert(offsetof(TavIoctlRequest, type) == 8, "");
static_assert(offsetof(TavIoctlRequest, length) == 20, "");
static_assert(offsetof(TavIoctlRequest, data) == 24, "");
static_assert(offsetof(TavIoctlResult, status) == 12, "");
static_assert(offsetof(TavIoctlResult, accepted) == 16, "");
#endif

#endif
