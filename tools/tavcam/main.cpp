// tavcam: plays network cameras of the family on loopback, for tests, the
// demo and benchmarks. README.md describes the options, the control
// language and the log.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "Camera.h"
#include "CameraLog.h"
#include "CameraParams.h"
#include "Clocks.h"
#include "ControlChannel.h"
#include "Fixtures.h"
#include "Settings.h"
#include "Simulator.h"

#ifndef TAVCAM_FIXTURE_DIR
// The starting fixtures folder when the build names none; --fixtures replaces it.
#define TAVCAM_FIXTURE_DIR ""
#endif

using namespace tavcam;

namespace {

// The defaults named here are only text: a default changed in the code has to be changed here too.
const char usage[] =
    "usage: tavcam [options]\n"
    "  --cameras N            cameras to play (default 1)\n"
    "  --port BASE            camera N listens on BASE+N-1 (default: ports the system chooses)\n"
    "  --control-port P       control port on 127.0.0.1 (default: chosen by the system)\n"
    "  --no-control           no control port\n"
    "  --listen ADDRESS       the IPv4 address cameras and control listen on (default 127.0.0.1)\n"
    "  --no-stdin             do not read commands from standard input\n"
    "  --seconds S            stop after S seconds (default: run until killed)\n"
    "  --kind KIND            every camera: jpeg, mpeg4 or multiprofile (default jpeg)\n"
    "  --user U, --password P the credentials every camera checks (default: none)\n"
    "  --auth basic|digest    the scheme every camera asks for (default basic)\n"
    "  --algorithm A          Digest: MD5, MD5-sess, SHA-256 or SHA-256-sess (default MD5)\n"
    "  --qop Q                Digest: auth, auth-int, auth,auth-int or none (default auth)\n"
    "  --nonce-seconds S      Digest: a nonce is stale after S seconds (default 0: never)\n"
    "  --set 'CAMERAS NAME VALUE'        a camera setting (the 'set' command)\n"
    "  --fault 'CAMERAS RULE'            a fault switch (the 'fault' command)\n"
    "  --reply 'CAMERAS PREFIX [status=CODE] BODY'  a scripted reply\n"
    "  --motion|--loss|--alarm CAMERAS:FROM:TO      status bit on frames FROM..TO of each stream\n"
    "  --exec 'COMMAND'       any control command; --script FILE: one command a line\n"
    "  --log-dir DIR          logs in DIR/camera-N.log\n"
    "  --log-stderr           copy every log line to standard error\n"
    "  --log-parts            log every stream part written whole\n"
    "  --fixtures DIR         folder of encoder fixtures\n"
    "  --make-fixtures DIR    make the default fixtures in DIR and exit\n"
    "  --jpeg live|loop       draw and encode every frame, or loop frames encoded at start\n"
    "  --picture WxH          size of every JPEG stream\n"
    "  --fps N                rate of every stream\n"
    "  --frame-bytes N        aim loop JPEG frames at about N bytes\n"
    "  --loop-frames N        frames in a JPEG loop (default 30)\n"
    "  --stamp-h264           an SEI part with the send stamp before every H.264 picture\n"
    "  --bench vga|1080p|h264 benchmark streams (see README.md)\n"
    "  --help                 this text\n"
    "It prints \"camera N port P\" for every camera, then \"ready\"; tools/tavcam/README.md has the rest.\n";

// A null text, the missing value of a last option, counts as a bad number. On failure out keeps
// its value, so a default survives. The range is tested as long long before the cast, so a large
// number is refused rather than wrapped, as long as the limits fit an int.
bool toInt(const char* text, long long low, long long high, int& out)
{
    long long v = 0;
    if (!text || !parseWholeInt(text, v) || v < low || v > high)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Writes straight to descriptor 1, past the stdio buffer, so that a program reading through a pipe
// gets each line at once and need not wait for a flush.
void writeLine(const std::string& s)
{
    std::string line = s + "\n";
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(1, line.data() + done, line.size() - done);
        // A signal that interrupts the write is no failure, so the same bytes are tried again.
        // After any other error the rest of the line is dropped and the program goes on.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// "CAMERAS:FROM:TO" to an event command.
bool eventCommand(const char* bit, const char* range, std::string& out)
{
    if (!range)
        return false;
    std::string s = range;
    size_t a = s.find(':');
    // Without a first colon b becomes npos as well, so the one test below catches either colon
    // missing.
    size_t b = a == std::string::npos ? a : s.find(':', a + 1);
    if (b == std::string::npos)
        return false;
    // For --motion, "2:10:20" becomes "event 2 motion 10 20". The pieces are not checked here, and
    // anything after a third colon stays in the last one.
    out = std::string("event ") + s.substr(0, a) + " " + bit + " " + s.substr(a + 1, b - a - 1) + " " + s.substr(b + 1);
    return true;
}

// The common fields are set before the name is looked at, so an unknown name returns false with s
// already changed; the caller then gives up with exit code 2. Options apply from left to right: an
// --fps after --bench overrides the preset's 30, one before it is lost.
bool benchPreset(const std::string& name, Settings& s)
{
    s.jpegMode = JpegMode::Loop;
    s.fps = 30;
    s.spreadPhases = true;
    if (name == "vga") {
        s.pictureWidth = 640;
        s.pictureHeight = 480;
        s.frameBytes = 40000;
    } else if (name == "1080p") {
        s.pictureWidth = 1920;
        s.pictureHeight = 1080;
        s.frameBytes = 270000;
    } else if (name == "h264") {
        // The kind is a camera setting, so it is queued as a command, while the other presets fill
        // in fields. The picture size and frame bytes stay as they were.
        s.commands.push_back("set all kind multiprofile");
        s.stampH264 = true;
    } else {
        return false;
    }
    return true;
}

// Returns -1 to go on, or the exit code: 0 after the help text, 2 for a bad command line. Options
// either fill a field of Settings, where the last one wins, or append a control command to
// s.commands in the order given. Those commands are only collected here, so a mistake inside one
// does not show up in this function.
int parseArguments(int argc, char** argv, Settings& s, std::string& makeFixtures)
{
    // Help wins wherever it stands, before any other option can fail or act.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Null after the last argument. A following argument is taken as the value even when it
        // looks like an option: "--user --port" gives the user "--port".
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        // Hands ok back unchanged, so that each branch can wrap its check in it and the message is
        // printed in one place.
        auto need = [&](bool ok) {
            if (!ok)
                std::fprintf(stderr, "tavcam: bad or missing value for %s%s%s%s\n", a.c_str(), next ? ": \"" : "",
                             next ? next : "", next ? "\"" : "");
            return ok;
        };
        // Options without a value clear this; otherwise the loop would skip the argument after
        // them.
        bool takesValue = true;
        if (a == "--cameras") {
            if (!need(toInt(next, 1, 4096, s.cameras)))
                return 2;
        } else if (a == "--port") {
            if (!need(toInt(next, 1, 65535, s.basePort)))
                return 2;
        } else if (a == "--control-port") {
            if (!need(toInt(next, 0, 65535, s.controlPort)))
                return 2;
        } else if (a == "--listen") {
            if (!need(next != nullptr))
                return 2;
            s.listenAddress = next;
        } else if (a == "--no-control") {
            s.controlServer = false;
            takesValue = false;
        } else if (a == "--no-stdin") {
            s.readStdin = false;
            takesValue = false;
        } else if (a == "--seconds") {
            char* end = nullptr;
            // end shows where the number stopped, and it must be the end of the text: "5s" is
            // refused, "2.5" passes. The > 0 test also turns away NaN, and the -1 stands for a
            // missing value.
            s.seconds = next ? std::strtod(next, &end) : -1;
            if (!need(next && end && *end == 0 && s.seconds > 0))
                return 2;
        } else if (a == "--kind") {
            // Parsed only to refuse a wrong kind at once; the command carries the text itself.
            Kind k;
            if (!need(next && parseKind(next, k)))
                return 2;
            s.commands.push_back(std::string("set all kind ") + next);
        } else if (a == "--user" || a == "--password" || a == "--auth" || a == "--algorithm" || a == "--qop" ||
                   a == "--nonce-seconds") {
            if (!need(next != nullptr))
                return 2;
            // Dropping the two dashes gives the setting's name: "--qop auth" becomes "set all qop
            // auth". Option names handled here must therefore equal the setting names.
            s.commands.push_back("set all " + a.substr(2) + " " + next);
        } else if (a == "--set" || a == "--fault" || a == "--reply") {
            if (!need(next != nullptr))
                return 2;
            // Here the option without its dashes is the command word itself, and the value holds
            // everything after it, cameras included. That is why the value must be quoted as one
            // argument in a shell.
            s.commands.push_back(a.substr(2) + " " + next);
        } else if (a == "--motion" || a == "--loss" || a == "--alarm") {
            std::string command;
            if (!need(eventCommand(a.c_str() + 2, next, command)))
                return 2;
            s.commands.push_back(command);
        } else if (a == "--exec") {
            if (!need(next != nullptr))
                return 2;
            s.commands.push_back(next);
        } else if (a == "--script") {
            // The empty name stands in for a null pointer, which the stream must not be given;
            // need() then refuses the missing value. Lines are queued as they are, blank ones too.
            std::ifstream file(next ? next : "");
            if (!need(next && file))
                return 2;
            for (std::string line; std::getline(file, line);)
                s.commands.push_back(line);
        } else if (a == "--log-dir") {
            if (!need(next != nullptr))
                return 2;
            s.logDir = next;
        } else if (a == "--log-stderr") {
            s.logStderr = true;
            takesValue = false;
        } else if (a == "--log-parts") {
            s.logParts = true;
            takesValue = false;
        } else if (a == "--fixtures") {
            if (!need(next != nullptr))
                return 2;
            s.fixtures = next;
        } else if (a == "--make-fixtures") {
            if (!need(next != nullptr))
                return 2;
            makeFixtures = next;
        } else if (a == "--jpeg") {
            // A string cannot be built from a null pointer, so a missing value becomes an empty
            // one, which matches neither mode.
            std::string m = next ? next : "";
            if (!need(m == "live" || m == "loop"))
                return 2;
            s.jpegMode = m == "live" ? JpegMode::Live : JpegMode::Loop;
        } else if (a == "--picture") {
            if (!need(next && parseSize(next, s.pictureWidth, s.pictureHeight)))
                return 2;
        } else if (a == "--fps") {
            if (!need(toInt(next, 1, 1000, s.fps)))
                return 2;
        } else if (a == "--frame-bytes") {
            int n = 0;
            if (!need(toInt(next, 1000, 16 * 1024 * 1024, n)))
                return 2;
            s.frameBytes = static_cast<size_t>(n);
        } else if (a == "--loop-frames") {
            if (!need(toInt(next, 1, 600, s.loopFrames)))
                return 2;
        } else if (a == "--stamp-h264") {
            s.stampH264 = true;
            takesValue = false;
        } else if (a == "--bench") {
            if (!need(next && benchPreset(next, s)))
                return 2;
        } else {
            std::fprintf(stderr, "tavcam: unknown option %s\n(tavcam --help lists the options)\n", a.c_str());
            return 2;
        }
        if (takesValue)
            ++i;
    }
    // Checked after the loop because --port and --cameras may come in either order. Base 65530
    // takes 6 cameras, the last on 65535, but not 7. Without a base port there is nothing to
    // check.
    if (s.basePort > 0 && s.basePort + s.cameras - 1 > 65535) {
        std::fprintf(stderr, "tavcam: ports %d.. do not fit %d cameras\n", s.basePort, s.cameras);
        return 2;
    }
    return -1;
}

} // namespace

// Order matters here: the file limit and the signal mask are set before the simulator starts, and
// the ports are printed only when everything listens. Exit codes are 0 for a finished run, 1 when
// something cannot start or fixtures cannot be made, and 2 for a bad command line.
int main(int argc, char** argv)
{
    Settings settings;
    // Set before parsing so that --fixtures can override it.
    settings.fixtures = TAVCAM_FIXTURE_DIR;
    std::string makeFixtures;
    int rc = parseArguments(argc, argv, settings, makeFixtures);
    if (rc >= 0)
        return rc;
    // Making fixtures is a run of its own: no camera starts, and the other options, though still
    // checked, have no effect.
    if (!makeFixtures.empty()) {
        Fixtures fixtures(makeFixtures);
        if (!fixtures.makeDefaults()) {
            std::fprintf(stderr, "tavcam: %s\n", fixtures.lastError().c_str());
            return 1;
        }
        return 0;
    }

    // Hundreds of cameras hold a listening socket, a log and a stream each.
    rlimit files {};
    // A process may raise its soft limit up to the hard one without privileges. If that fails, the
    // run goes on with the old limit.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // Writing to a connection the reader has closed then fails with EPIPE, where the default
    // action would end the whole process.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // The signals must be blocked for signalfd to receive them; otherwise their default action
    // would end the process before the totals are written. Threads started later inherit this
    // mask, so it is set before the simulator exists.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    int signals = ::signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);

    setLogEpoch(monotonicMicros());
    Simulator simulator(settings);
    std::string error;
    if (!simulator.start(error)) {
        std::fprintf(stderr, "tavcam: %s\n", error.c_str());
        return 1;
    }
    // Declared after the simulator, so it is destroyed first.
    ControlChannel control(simulator);
    if (settings.controlServer && !control.listen(settings.controlPort, error)) {
        std::fprintf(stderr, "tavcam: %s\n", error.c_str());
        return 1;
    }
    simulator.prepareMedia();
    // The signals arrive as a readable descriptor, so stop() runs as an ordinary callback of the
    // loop and not inside a signal handler, where little may be called.
    if (signals >= 0)
        simulator.loop().watch(signals, EPOLLIN, [&simulator](uint32_t) { simulator.stop(); });
    // The time counts from here, after the media are prepared, and not from the start of the
    // process. 2.5 seconds become 2,500,000 microseconds.
    if (settings.seconds > 0)
        simulator.loop().at(monotonicMicros() + static_cast<int64_t>(settings.seconds * 1e6),
                            [&simulator] { simulator.stop(); });
    if (settings.readStdin)
        control.readStandardInput();

    // The ports are asked of the cameras because without --port the system chooses them.
    for (auto& camera : simulator.cameras())
        writeLine("camera " + std::to_string(camera->number()) + " port " + std::to_string(camera->port()));
    if (settings.controlServer)
        writeLine("control port " + std::to_string(control.port()));
    // Comes after every port line, so a program that has read "ready" already holds all the ports.
    writeLine("ready");

    simulator.run();

    for (auto& camera : simulator.cameras()) {
        const CameraStats& st = camera->stats;
        char text[256];
        // The casts make each counter match %llu whatever its own type. The text fits: 66 fixed
        // characters, six counters of at most 20 digits and a number of at most 11 make 197 of the
        // 256 bytes.
        std::snprintf(text, sizeof text,
                      "sent camera %d frames %llu audio %llu bytes %llu dropped %llu connections %llu requests %llu",
                      camera->number(), static_cast<unsigned long long>(st.frames),
                      static_cast<unsigned long long>(st.audio), static_cast<unsigned long long>(st.bytes),
                      static_cast<unsigned long long>(st.dropped), static_cast<unsigned long long>(st.connections),
                      static_cast<unsigned long long>(st.requests));
        writeLine(text);
    }
    // The last line of the output: a reader that sees it has the totals of every camera.
    writeLine("exit");
    if (signals >= 0)
        ::close(signals);
    return 0;
}
