// What a recorder's bulk work costs the cameras: the plug-in loaded with
// dlopen as a recorder loads it, 255 cameras of tavcam on 127.0.0.1, each
// configured as a recorder configures it (a schedule of every half hour of
// the week among its settings), and one scenario per run:
//   burst       one brightness change for every camera, 255 documents at
//               once: the longest gap between two frames of a camera no
//               document touched, and Close just after
//   close       as many documents as the queue holds, then Close at once:
//               how long Close takes
//   answering   a host whose callback answers every report with another
//               document, for a few seconds: the longest gap, then Close
//   open-realistic, open-largest
//               Open reading back the file of 255 realistic cameras, or the
//               largest file a host can make the plug-in write: its peak
//               resident memory against the file's size, and its time
// Each run prints one JSON line. Nothing leaves 127.0.0.1.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/HostSend.h"
#include "device/TavDevice.h"
#include "host/HostRecords.h"
#include "manager/Manager.h"
#include "media/Schedule.h"

// Measures how the plug-in behaves under a host's bulk work and prints the result as one line of
// JSON. main picks one of two paths. The streaming path spawns tavcam, loads the plug-in,
// configures the cameras and then posts documents while it times frames. The open path forks one
// process to write the settings file and another to read it back. The plug-in reports through
// callback, which fills the global host record, and the scenario code polls those counters. A
// streaming session keeps the order load, open, startReading, ioctl, close, joinReader, unload.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starts as plain standard error. main repoints it to a duplicate of the original descriptor
// before descriptor 2 is sent to /dev/null, so messages written here stay visible while the
// plug-in's log lines vanish.
FILE* errors = stderr;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The eight exports, and the host's records in blocks of its own.
class Plugin {
public:
    explicit Plugin(const std::string& path)
    {
        // RTLD_NOW resolves the library's symbols here, so a missing dependency stops the run at
        // this line and not in the middle of a measurement.
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(errors, "hostbench: %s\n", ::dlerror());
            std::exit(1);
        }
        // Pairs an export's name with the member that receives its address, so one loop fills them
        // all. Another export needs a member and a pair here.
        for (auto& entry :
             {std::make_pair("Load", &load_), std::make_pair("Unload", &unload_), std::make_pair("Open", &open_),
              std::make_pair("Close", &close_), std::make_pair("Read", &read_), std::make_pair("Write", &write_),
              std::make_pair("IOCTL", &ioctl_)})
            *entry.second = reinterpret_cast<TavExportFunction>(::dlsym(handle, entry.first));
    }
    // The blocks start zeroed, so request fields that are not set here reach the plug-in as 0, and
    // so does the status if the plug-in writes none.
    int32_t load(TavEventCallback callback)
    {
        Block request, result;
        request.as<TavLoadRequest>()->callback = callback;
        load_(request.bytes, result.bytes);
        return result.as<TavLoadResult>()->status;
    }
    int32_t open()
    {
        Block result;
        open_(nullptr, result.bytes);
        return result.as<TavOpenResult>()->status;
    }
    int32_t close()
    {
        Block result;
        close_(nullptr, result.bytes);
        return result.as<TavStatusAt8Result>()->status;
    }
    int32_t unload()
    {
        Block result;
        unload_(nullptr, result.bytes);
        return result.as<TavStatusAt8Result>()->status;
    }
    // The request carries a pointer into text and its length, not a copy. Callers therefore keep
    // their strings in containers that outlive close() and joinReader(), and do not pass
    // temporaries.
    int32_t ioctl(const std::string& text)
    {
        Block request, result;
        auto* r = request.as<TavIoctlRequest>();
        r->type = 2;
        r->length = static_cast<uint32_t>(text.size());
        r->data = text.data();
        ioctl_(request.bytes, result.bytes);
        return result.as<TavIoctlResult>()->status;
    }
    // read_ gets a thread of its own because the caller goes on to post documents while it runs.
    // The two blocks live on that thread's stack for as long as the call lasts. The lambda holds
    // this, so the Plugin must stay where it is until joinReader.
    void startReading()
    {
        reader = std::thread([this] {
            Block request, result;
            request.as<TavReadRequest>()->run = 1;
            read_(request.bytes, result.bytes);
        });
    }
    void joinReader()
    {
        // Called after close() in the scenarios. A std::thread that is still joinable when it is
        // destroyed ends the process, so a Plugin that started reading must pass through here
        // first. Without startReading this does nothing.
        if (reader.joinable())
            reader.join();
    }

private:
    // Raw storage for one request or result record, zeroed and aligned to 8. as() views the same
    // bytes as the record type asked for, which must fit in 128 bytes.
    struct Block {
        alignas(8) uint8_t bytes[128] = {};
        template <typename T> T* as() { return reinterpret_cast<T*>(bytes); }
    };
    void* handle = nullptr;
    TavExportFunction load_ = nullptr, unload_ = nullptr, open_ = nullptr, close_ = nullptr, read_ = nullptr,
                      write_ = nullptr, ioctl_ = nullptr;
    std::thread reader;
};

// What reaches the host: frame times of the camera watched, counts.
struct Host {
    // Set by runStreaming before the plug-in is loaded and left alone afterwards, because callback
    // reads it without a lock.
    int watched = 0;
    // Guards watchedFrames, which callback appends to while longestGap walks it. The counters are
    // atomics and need no lock.
    std::mutex lock;
    std::vector<Clock::time_point> watchedFrames;
    // Indexed by the device number that callback masks to one byte, so 256 entries cover the whole
    // range and no bounds check is needed.
    std::atomic<size_t> framesPerDevice[256] = {};
    std::atomic<size_t> releases {0}, reports {0};
    // Set: every report is answered with a brightness change.
    std::atomic<Plugin*> answering {nullptr};
    // Must be set before answering is: callback follows this pointer as soon as it sees a plug-in
    // there.
    std::vector<std::string>* answers = nullptr;
    std::atomic<size_t> answered {0};
};
Host host;

// Called by the plug-in, so it does little besides counting: time spent here would show up in the
// gaps being measured.
int callback(const TavEventRecord* record, TavEventResult* result)
{
    if (result)
        result->error = 0;
    if (record->kind == TAV_RECORD_VIDEO_FRAME) {
        // The device number sits in bits 8 to 15 of source: 0x0503 gives device 5.
        const int device = static_cast<int>((record->source >> 8) & 0xFF);
        ++host.framesPerDevice[device];
        if (device == host.watched) {
            std::lock_guard<std::mutex> guard(host.lock);
            host.watchedFrames.push_back(Clock::now());
        }
    } else if (record->kind == TAV_RECORD_BUFFER_RELEASE) {
        ++host.releases;
    } else if (record->kind == TAV_RECORD_CONFIG_XML) {
        ++host.reports;
        // The answer is posted from inside the callback. If it leads to another report, that one
        // is answered too, so a single document from runStreaming can keep the exchange going.
        if (Plugin* plugin = host.answering.load()) {
            // The counter grows without limit and the remainder picks the document. With 255
            // answers, indexes run from 0 to 254 and then start again at 0.
            const std::string& next = (*host.answers)[host.answered++ % host.answers->size()];
            plugin->ioctl(next);
        }
    }
    return 0;
}

// The longest gap between two frames of the watched camera from `from` on.
double longestGap(Clock::time_point from, Clock::time_point to)
{
    std::lock_guard<std::mutex> guard(host.lock);
    double longest = 0;
    // Starting at from counts the wait for the first frame as a gap too.
    Clock::time_point last = from;
    for (const Clock::time_point& at : host.watchedFrames) {
        if (at < from || at > to)
            continue;
        longest = std::max(longest, std::chrono::duration<double, std::milli>(at - last).count());
        last = at;
    }
    // The stretch after the last frame counts as well, so a stall that lasts to the end is seen.
    // With frames at 33 and 66 ms in a window of 0 to 200 ms the result is 134; with no frame at
    // all it is the whole window.
    return std::max(longest, std::chrono::duration<double, std::milli>(to - last).count());
}

std::string repeated(const std::string& item, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += item;
    return out;
}

// A schedule of every half hour of the week, split over the video and the
// audio schedule where one element may not hold all of it.
void halfHourSchedules(std::string& video, std::string& audio)
{
    // 336 is 7 days of 48 half hours. The hour is half / 2, so two entries in a row name the same
    // hour: half 5 gives hour 2 with Record 1, and half 6 gives hour 3 with Record 0, as 6 divides
    // by 3.
    std::vector<std::string> entries;
    for (int half = 0; half < 336; ++half)
        entries.push_back("<Entry FirstHour=\"" + std::to_string(half / 2) + "\" LastHour=\"" +
                          std::to_string(half / 2) + "\" Record=\"" + std::to_string(half % 3 ? 1 : 0) + "\"/>");
    // About 75 bytes an entry in the file (indented at the kept depth).
    const size_t fit = std::min<size_t>(entries.size(), (kMaxStoredScheduleBytes - 256) / 75);
    video = "<Schedule>";
    // The first fit entries go to the video schedule and the rest to the audio one. If the bound
    // were 16384, fit would be 16128 / 75 = 215, which leaves 121 entries for audio.
    for (size_t i = 0; i < fit; ++i)
        video += entries[i];
    video += "</Schedule>";
    // The video schedule took the whole week, so audio gets a single entry over hours 0 to 167 and
    // is still not empty.
    if (fit == entries.size()) {
        audio = "<Schedule><Entry FirstHour=\"0\" LastHour=\"167\" Record=\"0\"/></Schedule>";
        return;
    }
    audio = "<Schedule>";
    for (size_t i = fit; i < entries.size(); ++i)
        audio += entries[i];
    audio += "</Schedule>";
}

// A camera as a recorder configures it.
std::string realisticDevice(int number, int port, bool enabled, int framerate)
{
    static std::string video, audio;
    // The schedules are the same for all cameras, so the first call builds them and later calls
    // reuse the statics.
    if (video.empty())
        halfHourSchedules(video, audio);
    const std::string n = std::to_string(number);
    return "<Device Number=\"" + n + "\" Enabled=\"" + (enabled ? "1" : "0") + "\" ipAddress=\"127.0.0.1\" Port=\"" +
           std::to_string(port) + "\" username=\"admin\" password=\"secret-" + n +
           "\"><Video Inputs=\"1\"><Input Number=\"0\" Name=\"Camera " + n +
           " entrance\" Brightness=\"50\" Contrast=\"50\" Saturation=\"50\" Sharpness=\"50\" Hue=\"50\">"
           "<Motion PreMotion=\"5\" PostMotion=\"10\"/>" +
           video +
           "<DigPTZ><Presets MaxPresets=\"10\"/></DigPTZ></Input></Video><Audio Inputs=\"1\"><Input Number=\"0\" "
           "Name=\"Microphone " +
           n + "\">" + audio +
           "</Input></Audio><Codec><Encoder Number=\"0\"><Channel Number=\"0\" Standard=\"0\" Width=\"640\" "
           "Height=\"480\" Framerate=\"" +
           std::to_string(framerate) +
           "\" Quality=\"5\" Sensitivity=\"50\"/><AudioChannel Number=\"0\" Enabled=\"0\"/></Encoder></Codec>"
           "<PTZ Enabled=\"1\"><Presets TourEnabled=\"0\" TourDwell=\"10\" TourIdle=\"30\"><Preset Number=\"1\" "
           "Name=\"Door\"><Tour Position=\"1\"/></Preset><Preset Number=\"2\" Name=\"Gate\"><Tour Position=\"2\"/>"
           "</Preset></Presets></PTZ><Trigger><Input Number=\"0\" Name=\"Door contact\" NormallyClosed=\"1\"/>"
           "<Output Number=\"0\" Name=\"Siren\" NormallyLow=\"1\"/></Trigger></Device>";
}

// A camera at every bound a host can fill: its texts, its presets, its kept
// elements.
std::string largestDevice(int number)
{
    const std::string text(256, 'h');
    // Repeats child as often as fits under the bound, with 256 bytes held back for the rest of the
    // element. The Schedule entry below is 50 characters long and is counted as 78.
    auto atTheBound = [](const std::string& name, const std::string& child) {
        // About the bytes a child takes in the file, kept under the bound.
        const size_t each = child.size() + 28;
        const size_t bound = name == "Schedule" ? kMaxStoredScheduleBytes : kMaxStoredElementBytes;
        return "<" + name + ">" + repeated(child, (bound - 256) / each) + "</" + name + ">";
    };
    const std::string schedule = atTheBound("Schedule", "<Entry FirstHour=\"100\" LastHour=\"167\" Record=\"1\"/>");
    // The tour position is p % 64 + 1, so 128 presets use the positions 1 to 64 twice over: preset
    // 1 gets position 2, while presets 64 and 128 get position 1.
    std::string presets;
    for (int p = 1; p <= 128; ++p)
        presets += "<Preset Number=\"" + std::to_string(p) + "\" Name=\"" + std::string(64, 'p') +
                   "\"><Tour Position=\"" + std::to_string(p % 64 + 1) + "\"/></Preset>";
    // Enabled is 0 because no camera runs behind these devices; they exist to fill the file.
    return "<Device Number=\"" + std::to_string(number) + "\" Enabled=\"0\" ipAddress=\"127.0.0.1\" username=\"" +
           text + "\" password=\"" + text + "\" OEM=\"" + text + "\"><Video Inputs=\"1\"><Input Number=\"0\" Name=\"" +
           text + "\">" + atTheBound("OSD", "<Line Text=\"Entrance &amp; car park\" X=\"10\" Y=\"20\"/>") + schedule +
           atTheBound("DigPTZ", "<Preset Number=\"1\" Zoom=\"200\" X=\"1\" Y=\"2\"/>") +
           "</Input></Video><Audio><Input Number=\"0\" Name=\"" + text + "\">" + schedule +
           "</Input></Audio><PTZ Enabled=\"1\"><Presets TourEnabled=\"1\" TourDwell=\"5\" TourIdle=\"5\">" + presets +
           "</Presets></PTZ><Trigger><Input Number=\"0\" Name=\"" + text +
           "\" NormallyClosed=\"0\"/><Output Number=\"0\" Name=\"" + text + "\" NormallyLow=\"1\"/></Trigger></Device>";
}

// devices is one Device element or several joined together, so the same wrapper serves a single
// change and a batch.
std::string devicesDocument(const std::string& devices)
{
    return "<Ostrel Delta=\"1\"><Devices ID=\"2490368\">" + devices + "</Devices></Ostrel>";
}

// Names just the device, its video input and the brightness; the camera's other settings are left
// out of the document.
std::string brightnessDocument(int number, int percent)
{
    return devicesDocument("<Device Number=\"" + std::to_string(number) +
                           "\"><Video><Input Number=\"0\" Brightness=\"" + std::to_string(percent) +
                           "\"/></Video></Device>");
}

// tavcam as a child, its ports read from what it prints.
class Tavcam {
public:
    // Returns once the child has printed its ready line, so the ports are known before any camera
    // is configured. A failed pipe or spawn ends the process.
    Tavcam(const std::string& path, int cameras)
    {
        int out[2];
        if (::pipe(out) != 0)
            std::exit(1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string count = std::to_string(cameras);
        const char* argv[] = {path.c_str(), "--cameras", count.c_str(), "--picture",    "160x120",
                              "--jpeg",     "loop",      "--no-stdin",  "--no-control", nullptr};
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
            std::fprintf(errors, "hostbench: cannot start %s\n", path.c_str());
            std::exit(1);
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        FILE* lines = ::fdopen(out[0], "r");
        char line[256];
        // One entry more than there are cameras, so that ports[n] goes with camera n, counted from
        // 1. A camera whose line is not seen keeps port 0.
        ports.assign(cameras + 1, 0);
        // Ends at the ready line, or at end of file if the child exits first. End of file can
        // arrive because the parent has closed its own copy of the pipe's write end above.
        while (std::fgets(line, sizeof line, lines)) {
            int camera = 0, port = 0;
            if (std::sscanf(line, "camera %d port %d", &camera, &port) == 2 && camera >= 1 && camera <= cameras)
                ports[camera] = port;
            if (std::strncmp(line, "ready", 5) == 0)
                break;
        }
        // Kept open while the child runs: with the read end closed, anything more it printed would
        // raise SIGPIPE and could kill it.
        output = lines;
    }
    // Stops the child, reaps it so that no zombie is left, and closes the pipe last, when nothing
    // can write to it any more.
    ~Tavcam()
    {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::fclose(output);
    }
    std::vector<int> ports;

private:
    pid_t pid = -1;
    FILE* output = nullptr;
};

// field must include the colon, as in "VmRSS:". The number after it is read past the blanks and
// stops before the unit. A field that is not found gives 0.
size_t statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0)
            return std::strtoul(line.c_str() + n, nullptr, 10);
    return 0;
}

// Polls every 5 ms, so times taken after it are that coarse. done runs once more after the loop,
// so a condition met right at the deadline still counts as success.
bool waitUntil(const std::function<bool()>& done, int seconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

// Configures the cameras in documents of a few devices each and waits until
// every one streams and the watched one has run a while.
bool configureStreaming(Plugin& plugin, const Tavcam& tavcam, int cameras, std::vector<std::string>& lent)
{
    std::string devices;
    for (int n = 1; n <= cameras; ++n) {
        // The watched camera runs at 30 frames a second against 5 for the others, so that its gaps
        // are resolved finely. The 90 frames asked for below are about three seconds of it.
        devices += realisticDevice(n, tavcam.ports[n], true, n == host.watched ? 30 : 5);
        // A document closes after 16 devices or at the last camera: 255 cameras make 15 full
        // documents and one of 15 devices.
        if (n % 16 == 0 || n == cameras) {
            lent.push_back(devicesDocument(devices));
            plugin.ioctl(lent.back());
            devices.clear();
        }
    }
    return waitUntil(
        [&] {
            for (int n = 1; n <= cameras; ++n)
                if (host.framesPerDevice[n] < 3)
                    return false;
            return host.framesPerDevice[host.watched] >= 90;
        },
        120);
}

int runStreaming(const std::string& scenario, const std::string& pluginPath, const std::string& tavcamPath, int cameras,
                 double seconds)
{
    // The last camera is the watched one. The documents below address cameras 1 to cameras - 1, so
    // none of them touches it.
    host.watched = cameras;
    Tavcam tavcam(tavcamPath, cameras);
    Plugin plugin(pluginPath);
    plugin.load(&callback);
    plugin.open();
    plugin.startReading();
    std::vector<std::string> lent;
    // At most 16 documents land here, so the vector does not reallocate and the text already lent
    // to the plug-in stays where it is.
    lent.reserve(64);
    if (!configureStreaming(plugin, tavcam, cameras, lent)) {
        std::fprintf(errors, "hostbench: the cameras did not all stream\n");
        plugin.close();
        plugin.joinReader();
        return 1;
    }
    // A quiet second, with nothing from the host: the loop's own gaps.
    const auto quietStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The baseline printed beside the scenario's gap, which tells what the documents add from what
    // the loop shows without them.
    const double quietGap = longestGap(quietStart, Clock::now());

    std::vector<std::string> documents;
    // With 255 cameras the remainder is by 254: n 0 to 253 reach cameras 1 to 254, and n 254 comes
    // back to camera 1. Brightness runs from 40 to 59.
    for (int n = 0; n < 255; ++n)
        documents.push_back(brightnessDocument(1 + n % (cameras - 1), 40 + n % 20));
    // Configuring the cameras has already moved both counters, so the results are differences from
    // these values.
    const size_t releasesBefore = host.releases.load(), reportsBefore = host.reports.load();
    const auto start = Clock::now();
    double workMs = 0, closeMs = 0, gap = 0;
    size_t handled = 0;
    if (scenario == "burst") {
        for (const std::string& document : documents)
            plugin.ioctl(document);
        // A release record is taken as the sign that the plug-in is done with a document, so
        // workMs covers the posting and the handling of the burst.
        waitUntil([&] { return host.releases.load() >= releasesBefore + documents.size(); }, 600);
        workMs = millisecondsSince(start);
        // Half a second more goes into the window, so a stall that follows the last release is
        // still caught.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        gap = longestGap(start, Clock::now());
        const auto closing = Clock::now();
        plugin.close();
        closeMs = millisecondsSince(closing);
    } else if (scenario == "close") {
        std::vector<std::string> many;
        for (int i = 0; i < 5000; ++i)
            many.push_back(brightnessDocument(1 + i % (cameras - 1), i % 100));
        for (const std::string& document : many)
            plugin.ioctl(document);
        // Here workMs is the time to post the documents, not to have them handled; it is printed
        // as postMs.
        workMs = millisecondsSince(start);
        // The loop is at work on them when Close comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Compared with the count taken after the reader is joined, this shows how many documents
        // were released from here on, during Close and the reader's end.
        const size_t handledAtClose = host.releases.load() - releasesBefore;
        const auto closing = Clock::now();
        plugin.close();
        closeMs = millisecondsSince(closing);
        // Taken after close() has returned, so the window includes Close itself, and a Close
        // without frames lengthens the gap.
        gap = longestGap(start, Clock::now());
        plugin.joinReader();
        handled = host.releases.load() - releasesBefore;
        plugin.unload();
        std::printf("{\"scenario\":\"close\",\"cameras\":%d,\"posted\":%zu,\"postMs\":%.1f,\"closeMs\":%.1f,"
                    "\"handledAtClose\":%zu,\"handledInAll\":%zu,\"longestGapMs\":%.1f,\"quietGapMs\":%.1f}\n",
                    cameras, many.size(), workMs, closeMs, handledAtClose, handled, gap, quietGap);
        return 0;
    } else {
        // answers comes first, then answering, then the one document that sets off the exchange.
        // In another order a report could find no answers or go unanswered.
        host.answers = &documents;
        host.answering = &plugin;
        plugin.ioctl(documents[0]);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        gap = longestGap(start, Clock::now());
        workMs = millisecondsSince(start);
        const auto closing = Clock::now();
        plugin.close();
        closeMs = millisecondsSince(closing);
        // Cleared after close(), so reports that arrive while the plug-in is closing are still
        // answered and closeMs includes that load.
        host.answering = nullptr;
    }
    plugin.joinReader();
    handled = host.releases.load() - releasesBefore;
    const size_t reports = host.reports.load() - reportsBefore;
    plugin.unload();
    std::printf("{\"scenario\":\"%s\",\"cameras\":%d,\"documents\":%zu,\"workMs\":%.1f,\"reports\":%zu,"
                "\"longestGapMs\":%.1f,\"quietGapMs\":%.1f,\"closeMs\":%.1f}\n",
                scenario.c_str(), cameras, handled, workMs, reports, gap, quietGap, closeMs);
    return 0;
}

// The largest file: every device at every bound the host can fill, and at
// what only a camera can make a device hold (its names and lists), which is
// why it is written by the plug-in's own manager in this process.
void writeLargestFile(const std::vector<std::string>& documents)
{
    // This acts on the copy of the plug-in's code linked into the bench, not on a library loaded
    // with dlopen. That copy is given no host callback.
    setEventCallback(nullptr);
    ipManager manager;
    for (const std::string& document : documents)
        manager.post(ConfigurationMessage,
                     new HostMessage {document.data(), static_cast<uint32_t>(document.size()), 0});
    // Runs the posted messages on this thread, so the devices they configure can be looked up in
    // the loop below. The messages point into documents, which must stay alive until then.
    manager.processMessages();
    // The lists run from 1000x1000 to 30999x30999 and from 0 to 29999, about 342 kB and 169 kB of
    // text handed to each device.
    std::string resolutions, rates;
    for (int i = 0; i < 30000; ++i) {
        resolutions += std::to_string(1000 + i) + "x" + std::to_string(1000 + i) + ";";
        rates += std::to_string(i) + ";";
    }
    const std::string text(TavDevice::MaxCameraText, 'T');
    for (int number = 1; number <= 255; ++number) {
        auto* device = static_cast<TavDevice*>(manager.device(number));
        if (!device)
            continue;
        device->camera.supportRs485 = true;
        device->camera.multiprofile = device->camera.supportMultiprofile = true;
        device->camera.name = device->camera.serial = device->camera.firmware = text;
        device->setResolutions(resolutions.c_str());
        device->setRateSteps(rates.c_str());
    }
    // Comes last so that it sees the texts and lists set above. runOpen expects tavpi.xml in the
    // working directory once this function has returned.
    manager.sendReport();
}

// Writes the file through the plug-in itself, then reopens it in a process
// of its own, whose peak resident memory is Open's.
int runOpen(const std::string& scenario, const std::string& pluginPath)
{
    // A writable array, because mkdtemp replaces the X's in place with the name it chose.
    char folder[] = "/tmp/tavpi-hostbench-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    // The writer is a process of its own, so its memory, its working directory and the host
    // counters it moves do not carry over to the reader forked later.
    const pid_t writer = ::fork();
    if (writer == 0) {
        if (::chdir(folder) != 0)
            _exit(1);
        std::vector<std::string> lent;
        std::string devices;
        // 255 devices make 4 documents at 64 each, or 8 at 32. They are all built before the first
        // is posted, so lent no longer grows while the plug-in holds pointers into it.
        const int perDocument = scenario == "open-largest" ? 64 : 32;
        for (int n = 1; n <= 255; ++n) {
            devices += scenario == "open-largest" ? largestDevice(n) : realisticDevice(n, 80, false, 5);
            if (n % perDocument == 0 || n == 255) {
                lent.push_back(devicesDocument(devices));
                devices.clear();
            }
        }
        if (scenario == "open-largest") {
            writeLargestFile(lent);
            _exit(0);
        }
        Plugin plugin(pluginPath);
        plugin.load(&callback);
        plugin.open();
        plugin.startReading();
        for (const std::string& document : lent)
            plugin.ioctl(document);
        // Waits for as many releases as there are documents, so that Close does not come while
        // some are still queued.
        waitUntil([&] { return host.releases.load() >= lent.size(); }, 600);
        plugin.close();
        plugin.joinReader();
        plugin.unload();
        _exit(0);
    }
    int status = 0;
    ::waitpid(writer, &status, 0);
    struct stat file;
    const std::string path = std::string(folder) + "/tavpi.xml";
    if (::stat(path.c_str(), &file) != 0)
        return 1;
    const pid_t reader = ::fork();
    if (reader == 0) {
        if (::chdir(folder) != 0)
            _exit(1);
        Plugin plugin(pluginPath);
        plugin.load(&callback);
        // Read after load(), so the memory of the library itself is not charged to Open.
        const size_t before = statusKilobytes("VmRSS:");
        // Writing 5 here makes Linux reset the peak, VmHWM, to the present resident size. The
        // temporary stream is flushed and closed at the end of the statement, before the clock
        // starts.
        std::ofstream("/proc/self/clear_refs") << "5";
        const auto start = Clock::now();
        plugin.open();
        const double openMs = millisecondsSince(start);
        const size_t peak = statusKilobytes("VmHWM:");
        const size_t after = statusKilobytes("VmRSS:");
        const double bytes = static_cast<double>(file.st_size);
        // The memory figures are in KiB and the file size in bytes, hence the 1024: a rise of 3000
        // KiB over a file of 1024000 bytes prints as 3.00.
        std::printf("{\"scenario\":\"%s\",\"fileBytes\":%lld,\"openMs\":%.1f,\"rssBeforeKiB\":%zu,"
                    "\"peakKiB\":%zu,\"afterKiB\":%zu,\"peakOverFile\":%.2f,\"keptOverFile\":%.2f}\n",
                    scenario.c_str(), static_cast<long long>(file.st_size), openMs, before, peak, after,
                    (peak - before) * 1024.0 / bytes, (after - before) * 1024.0 / bytes);
        // _exit does not flush stdio, so without this the line could be lost when standard output
        // is a pipe or a file.
        std::fflush(stdout);
        plugin.unload();
        _exit(0);
    }
    ::waitpid(reader, &status, 0);
    // rmdir removes only an empty folder, so both names are unlinked first. The .new file may not
    // exist, and that failure is ignored.
    for (const char* name : {"tavpi.xml", "tavpi.xml.new"})
        ::unlink((std::string(folder) + "/" + name).c_str());
    ::rmdir(folder);
    // status was overwritten by the second waitpid, so this is the reader's exit code, or 1 if a
    // signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string scenario, pluginPath, tavcamPath;
    int cameras = 255;
    double seconds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and steps i past it. At the end of the list it gives an empty
        // string, which for a path or the scenario is turned away by the checks below.
        auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--scenario")
            scenario = value();
        else if (arg == "--plugin")
            pluginPath = value();
        else if (arg == "--tavcam")
            tavcamPath = value();
        else if (arg == "--cameras")
            cameras = std::atoi(value().c_str());
        else if (arg == "--seconds")
            seconds = std::atof(value().c_str());
        else {
            std::fprintf(stderr, "usage: tavpi_hostbench --scenario burst|close|answering|open-realistic|open-largest "
                                 "--plugin LIB [--tavcam TAVCAM] [--cameras N] [--seconds S]\n");
            return 2;
        }
    }
    if (pluginPath.empty() || scenario.empty())
        return 2;
    // The plug-in's log lines go to standard error: thousands of them. Ours
    // keep the original.
    errors = ::fdopen(::dup(2), "w");
    // The duplicate above must be made first, since dup2 replaces descriptor 2. Child processes
    // started later inherit the silenced one.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    if (scenario.compare(0, 5, "open-") == 0)
        return runOpen(scenario, pluginPath);
    // Two cameras are the least: one is watched, and the documents are spread by a remainder of
    // cameras - 1, which must not be 0. 255 is the highest number that fits the one byte callback
    // reads.
    if (tavcamPath.empty() || cameras < 2 || cameras > 255)
        return 2;
    return runStreaming(scenario, pluginPath, tavcamPath, cameras, seconds);
}
