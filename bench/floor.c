/* floor: the least a program can do to take the cameras' streams. It opens
 * one connection per camera, sends the same stream request the plug-in
 * sends, and recv()s everything into one 1 MiB buffer that it throws away.
 * Parts are counted by a small state machine that reads only the part
 * headers (a "Content-Length:" line, then that many bytes skipped), so the
 * payload bytes are never looked at: what is left is the kernel's copy and
 * the wake-ups, the cost no consumer of these streams can avoid.
 *
 *   floor [--seconds S] [--batch-ms N] [--every-socket] [--path TARGET]
 *         [--auth TOKEN] [--stats FILE] [--host ADDRESS] PORT...
 *
 * --batch-ms N sleeps N ms before each wait, as the plug-in's loop does
 * (default 10; 0 wakes on every arrival). With --every-socket there is no
 * wait at all: cycles start every N ms (default 10) and each reads every
 * open socket once, whatever it holds, into the same 1 MiB buffer; that is
 * the least a reader on the loop's own cadence can spend. The run ends after
 * S seconds, or when every camera has closed its stream. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define BUFFER_SIZE (1u << 20)
#define HEADER_MAX 2048
#define MAX_CAMERAS 1024

struct camera {
    int fd;
    uint16_t port;
    int open;
    /* Payload bytes still to skip; while 0 the bytes are header text. */
    uint64_t skip;
    unsigned headerLength;
    char header[HEADER_MAX];
    uint64_t parts;
    uint64_t bytes;
};

static char buffer[BUFFER_SIZE];
static struct camera cameras[MAX_CAMERAS];

static double monotonicSeconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* A header block ended: a part when it names its length. */
static void endOfHeader(struct camera* c)
{
    c->header[c->headerLength] = '\0';
    const char* cl = strstr(c->header, "Content-Length:");
    if (cl) {
        long long n = strtoll(cl + 15, NULL, 10);
        if (n > 0 && n < (1ll << 31)) {
            c->skip = (uint64_t)n;
            c->parts++;
        }
    }
    c->headerLength = 0;
}

static void countParts(struct camera* c, const char* data, size_t length)
{
    size_t i = 0;
    while (i < length) {
        if (c->skip) {
            size_t take = length - i < c->skip ? length - i : (size_t)c->skip;
            c->skip -= take;
            i += take;
            continue;
        }
        /* Header bytes: a few hundred per part, copied one by one. */
        char ch = data[i++];
        if (c->headerLength < HEADER_MAX - 1)
            c->header[c->headerLength++] = ch;
        unsigned n = c->headerLength;
        if (n >= 4 && memcmp(c->header + n - 4, "\r\n\r\n", 4) == 0)
            endOfHeader(c);
        else if (n == HEADER_MAX - 1)
            c->headerLength = 0; /* not a header: start over */
    }
}

static int connectCamera(const char* address, uint16_t port, const char* request)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, address, &to.sin_addr) != 1 || connect(fd, (struct sockaddr*)&to, sizeof to) != 0) {
        close(fd);
        return -1;
    }
    size_t length = strlen(request);
    if (send(fd, request, length, 0) != (ssize_t)length) {
        close(fd);
        return -1;
    }
    return fd;
}

static void usage(void)
{
    fprintf(stderr, "usage: floor [--seconds S] [--batch-ms N] [--every-socket] [--path TARGET] [--auth TOKEN] "
                    "[--stats FILE] [--host ADDRESS] PORT...\n");
    exit(2);
}

int main(int argc, char** argv)
{
    double seconds = 10;
    int batchMs = 10;
    int everySocket = 0;
    const char* path = "/ipcam/sjpeg.cgi?setfps=30";
    const char* auth = "";
    const char* statsFile = NULL;
    const char* address = "127.0.0.1";
    int count = 0;

    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        int more = i + 1 < argc;
        if (!strcmp(a, "--seconds") && more)
            seconds = atof(argv[++i]);
        else if (!strcmp(a, "--batch-ms") && more)
            batchMs = atoi(argv[++i]);
        else if (!strcmp(a, "--every-socket"))
            everySocket = 1;
        else if (!strcmp(a, "--path") && more)
            path = argv[++i];
        else if (!strcmp(a, "--auth") && more)
            auth = argv[++i];
        else if (!strcmp(a, "--stats") && more)
            statsFile = argv[++i];
        else if (!strcmp(a, "--host") && more)
            address = argv[++i];
        else if (a[0] >= '0' && a[0] <= '9' && count < MAX_CAMERAS)
            cameras[count++].port = (uint16_t)atoi(a);
        else
            usage();
    }
    if (count == 0)
        usage();

    char request[1024];
    if (*auth)
        snprintf(request, sizeof request, "GET %s HTTP/1.1\r\nHost: %s\r\nAuthorization: Basic %s\r\n\r\n", path,
                 address, auth);
    else
        snprintf(request, sizeof request, "GET %s HTTP/1.1\r\nHost: %s\r\n\r\n", path, address);

    int poller = epoll_create1(0);
    if (poller < 0) {
        perror("floor: epoll_create1");
        return 1;
    }
    int open = 0;
    for (int i = 0; i < count; ++i) {
        struct camera* c = &cameras[i];
        c->fd = connectCamera(address, c->port, request);
        if (c->fd < 0) {
            fprintf(stderr, "floor: cannot open the stream of port %u: %s\n", c->port, strerror(errno));
            continue;
        }
        fcntl(c->fd, F_SETFL, fcntl(c->fd, F_GETFL, 0) | O_NONBLOCK);
        struct epoll_event ev = {.events = EPOLLIN, .data = {.ptr = c}};
        epoll_ctl(poller, EPOLL_CTL_ADD, c->fd, &ev);
        c->open = 1;
        ++open;
    }

    struct epoll_event ready[MAX_CAMERAS];
    double start = monotonicSeconds(), end = start + seconds;
    if (everySocket) {
        long periodNs = (batchMs > 0 ? batchMs : 10) * 1000000L;
        struct timespec next;
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (open > 0 && monotonicSeconds() < end) {
            next.tv_nsec += periodNs;
            while (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                next.tv_sec++;
            }
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec))
                next = now; /* behind: the next cycle starts now */
            else
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
            for (int i = 0; i < count; ++i) {
                struct camera* c = &cameras[i];
                if (!c->open)
                    continue;
                ssize_t got = recv(c->fd, buffer, sizeof buffer, 0);
                if (got > 0) {
                    c->bytes += (uint64_t)got;
                    countParts(c, buffer, (size_t)got);
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    close(c->fd);
                    c->open = 0;
                    --open;
                }
            }
        }
    }
    while (!everySocket && open > 0) {
        double now = monotonicSeconds();
        if (now >= end)
            break;
        if (batchMs > 0) {
            struct timespec pause = {0, batchMs * 1000000L};
            nanosleep(&pause, NULL);
        }
        int waitMs = (int)((end - monotonicSeconds()) * 1000) + 1;
        int n = epoll_wait(poller, ready, MAX_CAMERAS, waitMs > 1000 ? 1000 : waitMs);
        for (int k = 0; k < n; ++k) {
            struct camera* c = ready[k].data.ptr;
            ssize_t got = recv(c->fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                c->bytes += (uint64_t)got;
                countParts(c, buffer, (size_t)got);
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                epoll_ctl(poller, EPOLL_CTL_DEL, c->fd, NULL);
                close(c->fd);
                c->open = 0;
                --open;
            }
        }
    }
    double wall = monotonicSeconds() - start;

    uint64_t parts = 0, bytes = 0;
    for (int i = 0; i < count; ++i) {
        parts += cameras[i].parts;
        bytes += cameras[i].bytes;
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("floor: %d cameras, %llu parts, %llu bytes in %.2f s\n", count, (unsigned long long)parts,
           (unsigned long long)bytes, wall);
    if (statsFile) {
        FILE* f = fopen(statsFile, "w");
        if (f) {
            fprintf(f,
                    "{\"videoFrames\": %llu, \"bytes\": %llu, \"seconds\": %.3f, \"userSeconds\": %.6f, "
                    "\"systemSeconds\": %.6f, \"maxRssKiB\": %ld, \"perCamera\": [",
                    (unsigned long long)parts, (unsigned long long)bytes, wall,
                    usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
                    usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6, usage.ru_maxrss);
            for (int i = 0; i < count; ++i)
                fprintf(f, "%s%llu", i ? ", " : "", (unsigned long long)cameras[i].parts);
            fprintf(f, "]}\n");
            fclose(f);
        }
    }
    return 0;
}
