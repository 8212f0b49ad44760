/* A minimal recorder: loads the plug-in, configures one camera, counts what
 * arrives for a few seconds, closes. C99, one file. Built the same way in the
 * unpacked tarball (the header in include/) and in the source tree (in src/):
 *
 *   cc -std=c99 -m32 -I include -I src examples/recorder.c -o recorder -ldl -lpthread
 *   ./recorder ./libtavpi.so CAMERA-ADDRESS 80 5          (in the tarball)
 *   ./recorder build/i386/libtavpi.so 127.0.0.1 8081 5    (in the tree)
 *
 * Without -m32 for the x86-64 library. It prints one line per log document
 * and, at the end, the frames and audio blocks it counted; it exits 0 when
 * video arrived and the configuration came back. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "host/HostRecords.h"

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static unsigned long pictures, nalUnits, audioBlocks, keyFrames;
static int documentReturned;
static char configuration[2048];

/* <?xml ?><log_msg level="75">text</log_msg>: the text is XML-escaped. */
static void printLog(const char* document, uint32_t length)
{
    char text[1100];
    const char* level;
    const char* name = "state";
    size_t n = length < sizeof text - 1 ? length : sizeof text - 1;
    memcpy(text, document, n);
    text[n] = '\0';
    level = strstr(text, "level=\"");
    if (level) {
        int value = atoi(level + 7);
        name = value >= TAV_LOG_ERROR ? "error" : value >= TAV_LOG_WARNING ? "warning" : "state";
        level = strchr(level, '>');
    }
    if (level && strstr(level, "</log_msg>"))
        *strstr(level, "</log_msg>") = '\0';
    fprintf(stderr, "plug-in %s: %s\n", name, level ? level + 1 : text);
}

/* Runs in the plug-in's thread for every record; data is valid only until
 * it returns, and every camera waits while it runs. */
static int onRecord(const TavEventRecord* record, TavEventResult* result)
{
    (void)result;
    pthread_mutex_lock(&lock);
    switch (record->kind) {
    case TAV_RECORD_VIDEO_FRAME:
        if (TAV_FORMAT_CODEC(record->format) == TAV_CODEC_H264)
            nalUnits++;
        else
            pictures++;
        if (record->frameType == TAV_FRAME_KEY)
            keyFrames++;
        break;
    case TAV_RECORD_AUDIO_FRAME:
        audioBlocks++;
        break;
    case TAV_RECORD_LOG_XML:
        printLog((const char*)record->data, record->length);
        break;
    case TAV_RECORD_BUFFER_RELEASE:
        if (record->data == configuration)
            documentReturned = 1;
        break;
    default:
        break; /* event documents, the module list and the reports */
    }
    pthread_mutex_unlock(&lock);
    return 0;
}

static TavReadFunction readExport;

static void* runLoop(void* unused)
{
    TavReadRequest request;
    TavReadResult result;
    (void)unused;
    memset(&request, 0, sizeof request);
    memset(&result, 0, sizeof result);
    request.run = 1;
    readExport(&request, &result);
    return NULL;
}

static void sleepMilliseconds(long milliseconds)
{
    struct timespec t;
    t.tv_sec = milliseconds / 1000;
    t.tv_nsec = (milliseconds % 1000) * 1000000L;
    nanosleep(&t, NULL);
}

int main(int argc, char** argv)
{
    void* library;
    TavLoadFunction loadExport;
    TavOpenFunction openExport;
    TavIoctlFunction ioctlExport;
    TavCloseFunction closeExport;
    TavUnloadFunction unloadExport;
    TavLoadRequest loadRequest;
    TavLoadResult loadResult;
    TavOpenResult openResult;
    TavIoctlRequest ioctlRequest;
    TavIoctlResult ioctlResult;
    TavStatusAt8Result closeResult, unloadResult;
    pthread_t loop;
    int seconds, length;

    if (argc < 4) {
        fprintf(stderr, "usage: recorder LIBRARY CAMERA-ADDRESS CAMERA-PORT [SECONDS]\n");
        return 2;
    }
    seconds = argc > 4 ? atoi(argv[4]) : 5;
    if (seconds < 1 || seconds > 3600) {
        fprintf(stderr, "recorder: SECONDS must be 1 to 3600\n");
        return 2;
    }

    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "recorder: %s\n", dlerror());
        return 1;
    }
    /* A function pointer cannot be assigned from dlsym's void* in ISO C; the
     * copy through memcpy is what POSIX allows. */
#define LOOK_UP(slot, name)                                                                                            \
    do {                                                                                                               \
        void* symbol = dlsym(library, name);                                                                           \
        if (!symbol) {                                                                                                 \
            fprintf(stderr, "recorder: no %s in %s\n", name, argv[1]);                                                 \
            return 1;                                                                                                  \
        }                                                                                                              \
        memcpy(&slot, &symbol, sizeof slot);                                                                           \
    } while (0)
    LOOK_UP(loadExport, "Load");
    LOOK_UP(openExport, "Open");
    LOOK_UP(readExport, "Read");
    LOOK_UP(ioctlExport, "IOCTL");
    LOOK_UP(closeExport, "Close");
    LOOK_UP(unloadExport, "Unload");

    memset(&loadRequest, 0, sizeof loadRequest);
    memset(&loadResult, 0, sizeof loadResult);
    loadRequest.callback = onRecord;
    loadExport(&loadRequest, &loadResult);
    if (loadResult.status != TAV_STATUS_OK) {
        fprintf(stderr, "recorder: Load failed\n");
        return 1;
    }
    memset(&openResult, 0, sizeof openResult);
    openExport(NULL, &openResult);
    if (pthread_create(&loop, NULL, runLoop, NULL) != 0) {
        fprintf(stderr, "recorder: no thread for the loop\n");
        return 1;
    }

    /* One camera, JPEG at 10 frames a second. Without a Framerate a camera
     * records at 1 frame a second, and so it does without Video Inputs="1":
     * a new camera has no input to take the Channel's settings until then. */
    length = snprintf(configuration, sizeof configuration,
                      "<Ostrel Delta=\"1\"><Devices ID=\"%u\">"
                      "<Device Number=\"1\" Enabled=\"1\" ipAddress=\"%s\" Port=\"%s\" username=\"root\" password=\"\">"
                      "<Video Inputs=\"1\"><Input Number=\"0\" Name=\"Camera 1\"/></Video>"
                      "<Codec><Encoder Number=\"0\"><Channel Number=\"0\" Framerate=\"10\"/></Encoder></Codec>"
                      "</Device></Devices></Ostrel>",
                      TAV_PLUGIN_ID, argv[2], argv[3]);
    if (length < 0 || (size_t)length >= sizeof configuration) {
        fprintf(stderr, "recorder: camera address too long\n");
        return 2;
    }
    memset(&ioctlRequest, 0, sizeof ioctlRequest);
    memset(&ioctlResult, 0, sizeof ioctlResult);
    ioctlRequest.type = TAV_IOCTL_CONFIGURATION;
    ioctlRequest.length = (uint32_t)length;
    ioctlRequest.data = configuration;
    ioctlExport(&ioctlRequest, &ioctlResult);
    if (ioctlResult.status != TAV_STATUS_OK) {
        fprintf(stderr, "recorder: IOCTL refused the configuration\n");
        return 1;
    }

    sleepMilliseconds(1000L * seconds);

    memset(&closeResult, 0, sizeof closeResult);
    closeExport(NULL, &closeResult);
    pthread_join(loop, NULL);
    memset(&unloadResult, 0, sizeof unloadResult);
    unloadExport(NULL, &unloadResult);
    dlclose(library);
    /* The plug-in hands a document back once it has read it, and the buffer
     * had to stay valid until then. One still queued at Unload is dropped
     * unread and never handed back: once Unload has returned, its buffer is
     * the recorder's again. */

    printf("pictures %lu nal-units %lu key-frames %lu audio-blocks %lu configuration-returned %d\n", pictures, nalUnits,
           keyFrames, audioBlocks, documentReturned);
    return pictures + nalUnits > 0 && documentReturned ? 0 : 1;
}
