/*
 * Supplies the coded video clips and the G.726 sound that the cameras send. A request goes through
 * up to three places: what this object already holds in memory, a file in the fixture folder, and
 * at last a run of ffmpeg whose output is read through a pipe and saved for next time. Video bytes
 * are then cut into a CodedClip by cutH264() or cutMpeg4(). The public getters give null on
 * failure and leave the reason in error_.
 */
#include "Fixtures.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Clocks.h"

// POSIX leaves this declaration to the program; it hands the child our own environment.
extern char** environ;

namespace tavcam {
namespace {

// quality is on the scale of the encoder that h264 selects: -q:v for MPEG-4, -crf for H.264.
struct DefaultClip {
    bool h264;
    int width, height, fps, quality;
};

// What the default cameras stream: the MPEG-4 camera's 640 x 480 at 30 fps,
// quality code 2; the profile camera's H.264 profile at 640 x 480 and 30 fps.
const DefaultClip defaultClips[] = {
    {false, 640, 480, 30, 5},
    {true, 640, 480, 30, 24},
};

// True with an empty out for an empty file; false when the file cannot be opened or a read fails,
// and out may then hold the part read so far.
bool readFile(const std::string& path, std::string& out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

// Written under a temporary name and renamed, so that a reader never sees
// half a fixture.
void saveFile(const std::string& path, const std::string& bytes)
{
    // The process id keeps two simulators that make the same fixture from writing into one
    // temporary file.
    std::string temporary = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Failing to save is not reported: the caller already has the bytes, and only the saved copy
    // is missing.
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so it goes on from where the last one ended.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == bytes.size() && ::close(fd) == 0;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0)
        ::unlink(temporary.c_str());
}

// The name is both the key in memory and the file name, such as "h264-640x480-30fps-q24.h264", so
// it must carry each parameter that changes the bytes. A change to the fixed options in clipArgs()
// does not change it, and files saved earlier would still be used.
std::string clipName(bool h264, int width, int height, int fps, int quality)
{
    return std::string(h264 ? "h264-" : "mpeg4-") + std::to_string(width) + "x" + std::to_string(height) + "-" +
           std::to_string(fps) + "fps-q" + std::to_string(quality) + (h264 ? ".h264" : ".m4v");
}

std::vector<std::string> clipArgs(bool h264, int width, int height, int fps, int quality)
{
    std::string source = "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                         ":rate=" + std::to_string(fps);
    // As many frames as one second holds: at 30 fps the two-second clip has 60 frames, with key
    // frames at 0 and 30. The final "-" in both lists sends the result to standard output, where
    // runForOutput() collects it.
    std::string gop = std::to_string(fps);
    // One key frame a second, no B-frames, no extra key frames at scene cuts.
    if (h264)
        return {"-f",
                "lavfi",
                "-i",
                source,
                "-t",
                "2",
                "-c:v",
                "libx264",
                "-preset",
                "veryfast",
                "-pix_fmt",
                "yuv420p",
                "-g",
                gop,
                "-keyint_min",
                gop,
                "-sc_threshold",
                "0",
                "-bf",
                "0",
                "-crf",
                std::to_string(quality),
                "-f",
                "h264",
                "-"};
    return {"-f",
            "lavfi",
            "-i",
            source,
            "-t",
            "2",
            "-c:v",
            "mpeg4",
            "-g",
            gop,
            "-bf",
            "0",
            "-sc_threshold",
            "1000000000",
            "-q:v",
            std::to_string(quality),
            "-f",
            "m4v",
            "-"};
}

} // namespace

// Runs a program found through PATH and collects its standard output. argv must hold at least the
// program name. On false, output may hold a part of the data.
bool runForOutput(const std::vector<std::string>& argv, std::string& output, int timeoutSeconds, std::string& error)
{
    int pipeFds[2];
    // Close-on-exec keeps the child from holding the pipe's own descriptors; the copy made on
    // descriptor 1 below does not inherit the flag and stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // These point into the strings of argv, which must stay unchanged until the spawn is done. The
    // list has to end with a null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end is closed right after this, for as long as it were open the read
    // below would never see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        // posix_spawnp returns the error number itself and need not set errno, hence rc here.
        error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    output.clear();
    // One deadline for the whole output, on the monotonic clock: a child that keeps writing does
    // not extend it, and a change of the wall clock does not move it.
    int64_t deadline = monotonicMicros() + static_cast<int64_t>(timeoutSeconds) * 1000000;
    bool timedOut = false;
    char buffer[65536];
    for (;;) {
        int64_t left = (deadline - monotonicMicros()) / 1000;
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p {pipeFds[0], POLLIN, 0};
        // Waits at most a second at a time and then looks at the deadline again. A remainder under
        // 1 ms is 0 after the division and counts as timed out above.
        int ready = ::poll(&p, 1, static_cast<int>(left > 1000 ? 1000 : left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    // Killed before the wait below, which would otherwise last until the child ends by itself.
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    // Needed after a timeout too, or the dead child would remain as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (timedOut) {
        error = argv[0] + " took longer than " + std::to_string(timeoutSeconds) + " s";
        return false;
    }
    // Death by a signal counts as failure, just as an exit code other than 0 does.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = argv[0] + " failed";
        return false;
    }
    return true;
}

// Gets the coded bytes from the folder, or from ffmpeg when there is no usable file. An empty
// folder_ means that nothing is read from or saved to disk.
bool Fixtures::fetch(const std::string& name, const std::vector<std::string>& encoderArgs, std::string& bytes)
{
    std::string path = folder_.empty() ? std::string() : folder_ + "/" + name;
    // An empty file counts as absent and is made again.
    if (!path.empty() && readFile(path, bytes) && !bytes.empty())
        return true;
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
    argv.insert(argv.end(), encoderArgs.begin(), encoderArgs.end());
    std::string error;
    // A run that ends well but writes nothing is a failure too; error is then still empty, which
    // is why the message falls back to "no output".
    if (!runForOutput(argv, bytes, 120, error) || bytes.empty()) {
        error_ = "fixture " + name + ": " + (error.empty() ? std::string("no output") : error);
        return false;
    }
    if (!path.empty())
        saveFile(path, bytes);
    return true;
}

// Callers asking for the same parameters share one clip, which they see as const. It is made on
// first use, so that call may block while ffmpeg runs.
std::shared_ptr<const CodedClip> Fixtures::clip(bool h264, int width, int height, int fps, int quality)
{
    std::string name = clipName(h264, width, height, fps, quality);
    auto it = clips_.find(name);
    if (it != clips_.end())
        return it->second;
    std::string bytes;
    if (!fetch(name, clipArgs(h264, width, height, fps, quality), bytes))
        return nullptr;
    auto clip = std::make_shared<CodedClip>();
    clip->width = width;
    clip->height = height;
    clip->fps = fps;
    std::string error;
    if (!(h264 ? cutH264(bytes, *clip, error) : cutMpeg4(bytes, *clip, error))) {
        error_ = "fixture " + name + ": " + error;
        return nullptr;
    }
    // Stored only after the cutting succeeded, so a failed clip is not remembered and the next
    // call tries again.
    clips_[name] = clip;
    return clip;
}

std::shared_ptr<const CodedClip> Fixtures::mpeg4(int width, int height, int fps, int quantiser)
{
    return clip(false, width, height, fps, quantiser);
}

std::shared_ptr<const CodedClip> Fixtures::h264(int width, int height, int fps, int rateFactor)
{
    return clip(true, width, height, fps, rateFactor);
}

std::shared_ptr<const std::string> Fixtures::g726()
{
    if (g726_)
        return g726_;
    std::string bytes;
    // 2 s at 32 kbit/s come to about 8000 bytes. The parameters are fixed, so the name is too.
    if (!fetch("g726-32k-440hz.g726",
               {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=2", "-ac", "1", "-ar", "8000",
                "-c:a", "g726", "-b:a", "32k", "-f", "g726", "-"},
               bytes))
        return nullptr;
    g726_ = std::make_shared<const std::string>(std::move(bytes));
    return g726_;
}

// Fills the folder ahead of use and stops at the first fixture that fails, with error_ naming it.
// mkdir creates only the last part of the path, and a folder that already exists is no obstacle.
bool Fixtures::makeDefaults()
{
    if (folder_.empty()) {
        error_ = "no fixture folder";
        return false;
    }
    ::mkdir(folder_.c_str(), 0755);
    for (const DefaultClip& d : defaultClips)
        if (!clip(d.h264, d.width, d.height, d.fps, d.quality))
            return false;
    return g726() != nullptr;
}

} // namespace tavcam
