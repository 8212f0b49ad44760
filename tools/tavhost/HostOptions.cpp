/*
 * Turns the command line into an Options and loads the documents it names. parseOptions makes the
 * paths of documents and output absolute against the starting directory, and leaves the documents
 * sorted by sending time but without content. readDocuments then fills in the content, so it has
 * to run after a parse that returned Run. Both stop at the first problem, having reported it on
 * standard error, and Options may then be partly filled.
 */
#include "HostOptions.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Kept by hand: parseOptions does not read this text, so a new option or a changed limit has to be
// entered in both.
const char usageText[] =
    "usage: tavhost PLUGIN.so [options]\n"
    "Loads the plug-in as a recorder does (Load, Open, Read in a thread of its own, IOCTL and\n"
    "Write, Close, Unload) and shows what its callback receives.\n"
    "  --config FILE        configuration document sent with IOCTL after Open\n"
    "  --write FILE         command document sent with Write after the configuration\n"
    "  --config-at S:FILE   the same, S seconds after Open\n"
    "  --write-at S:FILE    the same, S seconds after Open\n"
    "  --seconds S          run the loop for S seconds (default: open, show, close)\n"
    "  --workdir DIR        run in DIR (where tavpi.xml is read and written)\n"
    "  --save DIR           save what arrives under DIR/cameraN/: a file per JPEG frame, one\n"
    "                       joined file per MPEG-4 or H.264 source, one per kind of audio\n"
    "                       (16-bit PCM and mu-law as WAV, G.726 as it arrives)\n"
    "  --quiet-frames       no line per frame\n"
    "  --quiet-xml          no line per document or buffer release\n"
    "  --quiet-log          no line per log message\n"
    "  --quiet              all three\n"
    "  --status             a status line per camera every second\n"
    "  --summary            totals per camera at the end\n"
    "  --latency            read tavcam's send stamps: the delay, and pictures missing from\n"
    "                       their numbering\n"
    "  --latency-from S     keep the delays of frames from S seconds after Open on\n"
    "  --verify             also check every stamped picture against its stamped length and CRC-32\n"
    "  --stats FILE         write the totals as JSON\n"
    "  --stall-at S:MS      the callback blocks once for MS milliseconds at the first frame\n"
    "                       S seconds after Open, as a host held by its disk or a lock\n"
    "  --help               this text\n"
    "Relative paths are taken from the directory tavhost is started in, also with --workdir.\n"
    "Exit status: 0 after a clean run, 1 when the plug-in or a document could not be used,\n"
    "2 for a bad command line.\n";

// A number of seconds: a whole decimal text, not negative, not beyond a day.
bool readSeconds(const std::string& text, double& out)
{
    // "2.5" passes; "5s", "-1", "nan" and "86401" do not. On failure out is left alone, so the
    // defaults in Options survive.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || !end || *end != '\0' || !std::isfinite(value) || value < 0 || value > 86400)
        return false;
    out = value;
    return true;
}

std::string startDirectory()
{
    // When getcwd fails, "." is used and the paths stay relative to the current directory.
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

// With start "/home/a", "x.xml" becomes "/home/a/x.xml". Absolute and empty paths come back
// unchanged; an empty workdir or saveDir would otherwise turn into the starting directory.
std::string resolved(const std::string& start, const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    return start + "/" + path;
}

// Returns false in every case, so that a caller can report and clear its ok flag in one
// expression.
bool fail(const std::string& message)
{
    std::fprintf(stderr, "tavhost: %s\n(tavhost --help lists the options)\n", message.c_str());
    return false;
}

} // namespace

void printUsage(bool toStdout) { std::fputs(usageText, toStdout ? stdout : stderr); }

ParseOutcome parseOptions(int argc, char** argv, Options& options)
{
    // A pass of its own, so that help wins wherever it stands and whatever else is wrong. It also
    // has to precede the test of the first argument, which would refuse --help as an option.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return ParseOutcome::Help;
    if (argc < 2) {
        printUsage(false);
        return ParseOutcome::Fail;
    }
    if (argv[1][0] == '-') {
        fail(std::string("the first argument is the plug-in library, not an option: ") + argv[1]);
        return ParseOutcome::Fail;
    }
    const std::string start = startDirectory();
    options.plugin = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        bool ok = true;
        // Takes the next argument and moves i past it, even if it starts with a dash. If there is
        // none, it reports that and clears ok itself, so the callers add no second message.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return ok = fail(arg + " needs a value");
            out = argv[++i];
            return true;
        };
        auto seconds = [&](double& out) {
            std::string text;
            if (value(text) && !readSeconds(text, out))
                ok = fail(arg + " wants seconds (0 to 86400), not \"" + text + "\"");
        };
        // Shared by the four document options: ioctl selects IOCTL or Write, scheduled says
        // whether a time precedes the file.
        auto document = [&](bool ioctl, bool scheduled) {
            std::string text;
            if (!value(text))
                return;
            double at = 0;
            std::string file = text;
            if (scheduled) {
                // Only the first colon separates, so "5:cam:1.xml" means the file cam:1.xml at 5
                // seconds. "5:" passes here and is refused below for naming no file.
                size_t colon = text.find(':');
                if (colon == std::string::npos || !readSeconds(text.substr(0, colon), at)) {
                    ok = fail(arg + " wants SECONDS:FILE, not \"" + text + "\"");
                    return;
                }
                file = text.substr(colon + 1);
            }
            if (file.empty()) {
                ok = fail(arg + " names no file");
                return;
            }
            // The values follow the member order of Scheduled. Unscheduled documents have time 0,
            // and content stays empty until readDocuments.
            options.documents.push_back({at, ioctl, file, resolved(start, file), std::string()});
        };
        // For --workdir, --save and --stats a missing value makes the condition false, and the
        // chain goes on. The later branch that names all three catches this; without it they would
        // also be reported as unknown options.
        std::string path;
        if (arg == "--config")
            document(true, false);
        else if (arg == "--write")
            document(false, false);
        else if (arg == "--config-at")
            document(true, true);
        else if (arg == "--write-at")
            document(false, true);
        else if (arg == "--seconds")
            seconds(options.seconds);
        else if (arg == "--latency-from")
            seconds(options.latencyFrom);
        else if (arg == "--stall-at") {
            // "5:200" blocks for 200 ms at 5 seconds. Both halves go through readSeconds, so the
            // milliseconds too may be fractional and end at 86400.
            std::string text;
            if (value(text)) {
                size_t colon = text.find(':');
                if (colon == std::string::npos || !readSeconds(text.substr(0, colon), options.stallAt) ||
                    !readSeconds(text.substr(colon + 1), options.stallMilliseconds))
                    ok = fail(arg + " wants SECONDS:MILLISECONDS, not \"" + text + "\"");
            }
        } else if (arg == "--workdir" && value(path))
            options.workdir = resolved(start, path);
        else if (arg == "--save" && value(path))
            options.saveDir = resolved(start, path);
        else if (arg == "--stats" && value(path))
            options.statsFile = resolved(start, path);
        else if (arg == "--workdir" || arg == "--save" || arg == "--stats")
            ok = false;
        else if (arg == "--quiet-frames")
            options.quietFrames = true;
        else if (arg == "--quiet-xml")
            options.quietXml = true;
        else if (arg == "--quiet-log")
            options.quietLog = true;
        else if (arg == "--quiet")
            options.quietFrames = options.quietXml = options.quietLog = true;
        else if (arg == "--status")
            options.status = true;
        else if (arg == "--summary")
            options.summary = true;
        else if (arg == "--latency")
            options.latency = true;
        else if (arg == "--verify")
            options.verify = true;
        else
            ok = fail("unknown option " + arg);
        if (!ok)
            return ParseOutcome::Fail;
    }
    // Stable, because documents with the same time have to keep their command-line order: --config
    // a --write b, both at 0, stay a then b.
    std::stable_sort(options.documents.begin(), options.documents.end(),
                     [](const Options::Scheduled& a, const Options::Scheduled& b) { return a.at < b.at; });
    return ParseOutcome::Run;
}

bool readDocuments(Options& options)
{
    for (Options::Scheduled& document : options.documents) {
        // Binary, so that the document is sent byte for byte as it is on disk.
        std::ifstream file(document.path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "tavhost: cannot read %s: %s\n", document.path.c_str(), std::strerror(errno));
            return false;
        }
        std::ostringstream content;
        content << file.rdbuf();
        document.content = content.str();
        // Copying an empty file only sets a fail bit on content, so the test is made on the text
        // itself.
        if (document.content.empty()) {
            std::fprintf(stderr, "tavhost: %s is empty: there is nothing to send\n", document.path.c_str());
            return false;
        }
    }
    return true;
}
