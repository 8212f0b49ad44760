// The reference host as a newcomer meets it: it refuses what it cannot use
// and says why, says what the plug-in will ignore in a document, resolves
// paths where it was started, and writes log lines with a time, a level name
// and the meaning of error numbers.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "support/ShellCommand.h"
#include "support/TavcamProcess.h"
#include "support/TestEnvironment.h"

namespace {

// Unlike the shell helper's own result, this keeps the two streams apart, because the tests below
// check which one a message lands on: warnings and refusals on stderr, help and log lines on
// stdout.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, not as an error. The audio test relies on
// this to tell whether a PCM file was written at all; elsewhere a find on the empty text fails the
// expectation.
std::string slurp(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// the text is on disk before a later tavhost run opens it. It creates no directories: a test that
// writes below a subfolder has to make that folder first.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Runs tavhost in the scratch directory with a bound on its time.
Outcome tavhost(const ScratchDirectory& dir, const std::string& args)
{
    // The cd makes relative names in args mean files of the scratch directory. args goes to the
    // shell as it stands, so callers quote any path in it themselves. A run cut off by timeout
    // ends with 124, which matches no status expected below, so a hang shows up as a failure.
    ShellOutcome run = runShell("cd '" + dir.path() + "' && timeout 60 '" + TAV_TAVHOST_PATH + "' " + args + " 2>'" +
                                dir.file("tavhost.err") + "'");
    Outcome result;
    result.status = run.status;
    result.out = std::move(run.out);
    // The redirection truncates this file at every start, so it holds the messages of the run just
    // finished even when one directory serves many runs.
    result.err = slurp(dir.file("tavhost.err"));
    return result;
}

// Quoted here because it is pasted into a shell command. It has to come first in the arguments:
// tavhost takes its first argument as the library and refuses an option in that place.
const std::string plugin = std::string("'") + TAV_PLUGIN_PATH + "'";

// The expected statuses follow a rule: 2 for a command line that is wrong in itself, 1 for one
// that reads well but names a file or library that cannot be used.
TEST(TavhostCommandLine, RefusesWhatItCannotUseAndSaysWhy)
{
    ScratchDirectory dir;
    // Has to exist, so that --write gets as far as finding it empty. cameras.xml is deliberately
    // not created, since its row expects the "No such file" refusal.
    put(dir.file("empty.xml"), "");
    // args and says are strings, not pointers, since some rows are put together at run time from
    // plugin or dir.file(); a pointer into such a temporary would dangle once the table is built.
    const struct {
        std::string args;
        int status;
        std::string says;
    } cases[] = {
        {"", 2, "usage: tavhost"},
        {"--workdir x", 2, "the first argument is the plug-in library, not an option: --workdir"},
        {plugin + " --bogus", 2, "unknown option --bogus"},
        {plugin + " --seconds abc", 2, "--seconds wants seconds (0 to 86400), not \"abc\""},
        {plugin + " --seconds -5", 2, "not \"-5\""},
        {plugin + " --config-at 5", 2, "--config-at wants SECONDS:FILE"},
        {plugin + " --config", 2, "--config needs a value"},
        {plugin + " --config cameras.xml", 1, "cannot read " + dir.file("cameras.xml") + ": No such file"},
        {plugin + " --write empty.xml", 1, "empty.xml is empty"},
        {"/nonexistent/libtavpi.so", 1, "cannot load the plug-in: /nonexistent/libtavpi.so"},
    };
    for (const auto& c : cases) {
        Outcome run = tavhost(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_EQ(run.out.find("load status"), std::string::npos) << c.args;
    }
}

// Help wins over every other complaint, wherever it stands. The second command line names a
// library that cannot be loaded and a bad --seconds, which are refused with 1 and 2 in the test
// above, yet here the status is 0.
TEST(TavhostCommandLine, HelpPrintsTheUsageAndDoesNothingElse)
{
    ScratchDirectory dir;
    for (const char* args : {"--help", "/nonexistent/libtavpi.so --seconds abc --help", "-h"}) {
        Outcome run = tavhost(dir, args);
        EXPECT_EQ(run.status, 0) << args;
        // rfind with position 0 can match at the very start alone, so this asks that stdout begins
        // with the usage. A refused command line gets its usage on stderr instead.
        EXPECT_EQ(run.out.rfind("usage: tavhost", 0), 0u) << args << "\n" << run.out;
        EXPECT_EQ(run.out.find("load status"), std::string::npos) << args;
    }
}

// A questionable document is no failure for tavhost: the run still ends with 0 and the complaint
// is a warning on stderr. A change that turned one of these warnings into a refusal would break
// the status check.
TEST(TavhostDocuments, WarnsAboutWhatThePluginWillIgnore)
{
    ScratchDirectory dir;
    // Each row is written to be wrong in the one way its warning names. In the first, 0x260000 is
    // 38 * 65536 = 2490368, the right identifier, but written in hex it still does not count as a
    // match.
    const struct {
        const char* file;
        const char* document;
        const char* warning;
    } cases[] = {
        {"hex.xml", "<Ostrel Delta=\"1\"><Devices ID=\"0x260000\"><Device Number=\"1\"/></Devices></Ostrel>",
         "Devices ID \"0x260000\" is not this plug-in's identifier 2490368"},
        {"root.xml", "<Cameras Delta=\"1\"/>", "its root element is <Cameras>"},
        {"number.xml", "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"999\"/></Devices></Ostrel>",
         "Device Number \"999\" is not a camera number (1 to 255)"},
        {"delta.xml", "<Ostrel><Devices ID=\"2490368\"><Device Number=\"1\"/></Devices></Ostrel>",
         "has Delta missing, not a number: the plug-in ignores the document"},
        {"broken.xml", "<Ostrel Delta=\"1\"><Devices", "it is not well-formed XML"},
        {"rate.xml",
         "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"3\" Enabled=\"1\" ipAddress=\"127.0.0.1\" "
         "Port=\"1\"/></Devices></Ostrel>",
         "camera 3 has no Codec/Encoder/Channel Framerate: unless an earlier document set one, it records at 1 "
         "frame a second"},
        {"enabled.xml",
         "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"3\" ipAddress=\"127.0.0.1\" Port=\"1\"/>"
         "</Devices></Ostrel>",
         "camera 3 has no Enabled=\"1\": unless an earlier document enabled it, it stays disabled"},
        {"address.xml",
         "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"3\" Enabled=\"1\" ipadress=\"127.0.0.1\" "
         "Port=\"1\"/></Devices></Ostrel>",
         "camera 3 has no ipAddress (it has ipadress=, but the plug-in reads only ipAddress, spelt so): the "
         "plug-in creates it without an address"},
        {"inputs.xml",
         "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"3\" Enabled=\"1\" ipAddress=\"127.0.0.1\" "
         "Port=\"1\"><Video><Input Number=\"0\" Name=\"Door\"/></Video><Codec><Encoder Number=\"0\">"
         "<Channel Number=\"0\" Framerate=\"10\"/></Encoder></Codec></Device></Devices></Ostrel>",
         "camera 3 has a Codec/Encoder/Channel but no Video Inputs=\"1\""},
    };
    for (const auto& c : cases) {
        put(dir.file(c.file), c.document);
        // Each document meets a plug-in that knows no camera yet.
        ::unlink(dir.file("tavpi.xml").c_str());
        Outcome run = tavhost(dir, plugin + " --workdir . --quiet --config " + c.file);
        EXPECT_EQ(run.status, 0) << c.file << "\n" << run.err;
        // Matches, for example, "12:34:56.789 warning tavhost: hex.xml: ...". The row's own text
        // is looked for separately with a plain find, because the warnings hold parentheses and
        // other characters that a regex would take as syntax.
        std::regex line(std::string("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d warning tavhost: ") + c.file + ": .*");
        EXPECT_TRUE(std::regex_search(run.err, line)) << run.err;
        EXPECT_NE(run.err.find(c.warning), std::string::npos) << c.file << "\n" << run.err;
    }
    // A command document goes in through --write, not --config. This one is wrong at the outer
    // level, with PTZ ID 9, while its inner Devices ID is right, and a single run has to give both
    // complaints.
    put(dir.file("ptz.xml"),
        "<Ostrel><PTZ ID=\"9\"><Devices ID=\"2490368\"><Device Number=\"1\"/></Devices></PTZ></Ostrel>");
    Outcome run = tavhost(dir, plugin + " --workdir . --quiet --write ptz.xml");
    EXPECT_NE(run.err.find("PTZ ID \"9\" is not this plug-in's identifier"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("it holds no command for a camera of this plug-in"), std::string::npos) << run.err;

    // The examples draw no warning.
    run = tavhost(dir, plugin + " --workdir . --quiet --config '" + TAV_SOURCE_DIR +
                           "/examples/cameras.xml' --write '" + TAV_SOURCE_DIR +
                           "/examples/ptz-pan-right.xml' --write '" + TAV_SOURCE_DIR +
                           "/examples/mark-start.xml' --config '" + TAV_SOURCE_DIR + "/examples/globals.xml'");
    EXPECT_EQ(run.status, 0);
    // Searched without a file name, so a warning about any of the four example documents fails the
    // test.
    EXPECT_EQ(run.err.find("warning tavhost"), std::string::npos) << run.err;
}

// A camera the plug-in already knows, from the tavpi.xml it reads at Open or
// from an earlier document, needs neither its address nor its input again.
TEST(TavhostDocuments, CamerasTheDocumentDoesNotCreateNeedNoAddressOrInput)
{
    ScratchDirectory dir;
    // Needed before the next put into work/, which cannot create the folder.
    ASSERT_EQ(::mkdir(dir.file("work").c_str(), 0755), 0);
    const std::string channel =
        "<Codec><Encoder Number=\"0\"><Channel Number=\"0\" Framerate=\"10\"/></Encoder></Codec>";
    const std::string head = "<Ostrel Delta=\"1\"><Devices ID=\"2490368\">", tail = "</Devices></Ostrel>";
    // Stands in the work directory before tavhost starts, so camera 5 is already known, with its
    // address and input, when saved.xml arrives carrying nothing but a channel.
    put(dir.file("work/tavpi.xml"), head +
                                        "<Device Number=\"5\" ipAddress=\"127.0.0.1\" Port=\"1\">"
                                        "<Video Inputs=\"1\"/></Device>" +
                                        tail);
    put(dir.file("saved.xml"), head + "<Device Number=\"5\">" + channel + "</Device>" + tail);
    put(dir.file("create.xml"), head +
                                    "<Device Number=\"6\" Enabled=\"1\" ipAddress=\"127.0.0.1\" Port=\"1\">"
                                    "<Video Inputs=\"1\"/>" +
                                    channel + "</Device>" + tail);
    put(dir.file("change.xml"), head + "<Device Number=\"6\">" + channel + "</Device>" + tail);
    // An empty ipAddress takes the camera away, which is different from leaving the attribute out,
    // as change.xml does.
    put(dir.file("remove.xml"), head + "<Device Number=\"6\" ipAddress=\"\"/>" + tail);
    // The order of the options is the order in which the documents are applied, and the test hangs
    // on it. Camera 6 is created, changed, removed and then changed again, so the same change.xml
    // meets a known camera the first time and an unknown one the second.
    Outcome run = tavhost(dir, plugin + " --workdir work --quiet --config saved.xml --config create.xml "
                                        "--config change.xml --config remove.xml --config change.xml");
    EXPECT_EQ(run.status, 0) << run.err;
    // Only the last document meets a camera it creates anew.
    for (const char* file : {"saved.xml", "create.xml", "remove.xml"})
        EXPECT_EQ(run.err.find(std::string("tavhost: ") + file), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("change.xml: camera 6 has no ipAddress"), std::string::npos) << run.err;
    // The first and last occurrence being the same means the warning came exactly once. Both uses
    // of change.xml would be reported under the same name, so only the count shows that the
    // earlier one stayed silent.
    EXPECT_EQ(run.err.find("change.xml: camera 6 has no ipAddress"),
              run.err.rfind("change.xml: camera 6 has no ipAddress"))
        << run.err;
}

// The documents and the statistics belong to the directory tavhost was started in, the plug-in's
// own tavpi.xml to the work directory. cameras.xml is put outside work/, so resolving it against
// --workdir would not find it.
TEST(TavhostPaths, RelativePathsResolveAgainstTheStartDirectory)
{
    ScratchDirectory dir;
    ASSERT_EQ(::mkdir(dir.file("work").c_str(), 0755), 0);
    put(dir.file("cameras.xml"), "<Ostrel Delta=\"0\"><Servers><Server><Globals SecondsPerConnect=\"7\"/></Server>"
                                 "</Servers></Ostrel>");
    Outcome run = tavhost(dir, plugin + " --workdir work --config cameras.xml --stats stats.json --quiet");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("ioctl cameras.xml status 0 accepted 1"), std::string::npos) << run.out;
    EXPECT_NE(slurp(dir.file("stats.json")).find("\"releases\": 1"), std::string::npos);
    EXPECT_NE(slurp(dir.file("work/tavpi.xml")).find("<Ostrel"), std::string::npos);
}

TEST(TavhostLog, LinesCarryTheTimeTheLevelNameAndTheErrorText)
{
    // A port nobody listens on: bound, never listened to, then closed.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind lets the kernel pick a free one.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Read and written by getsockname: it has to hold the buffer's size going in.
    socklen_t size = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    // Taken while the socket is still open, since the kernel's choice can be asked for only
    // through it, and turned from network to host order for use as decimal text in the document.
    const int port = ntohs(address.sin_port);
    ::close(probe);

    ScratchDirectory dir;
    // The input's name, Gate, is there to be recognised in the state line checked at the end.
    put(dir.file("cameras.xml"),
        "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"1\" "
        "Enabled=\"1\" ipAddress=\"127.0.0.1\" Port=\"" +
            std::to_string(port) +
            "\"><Video Inputs=\"1\"><Input Number=\"0\" Name=\"Gate\"/></Video><Codec><Encoder "
            "Number=\"0\"><Channel Number=\"0\" Framerate=\"5\"/></Encoder></Codec></Device>"
            "</Devices></Ostrel>");
    Outcome run = tavhost(dir, plugin + " --workdir . --config cameras.xml --seconds 1 --quiet-frames --quiet-xml");
    EXPECT_EQ(run.status, 0) << run.err;
    // 111 is ECONNREFUSED on Linux, what a connect to a loopback port without a listener gives.
    // The level is expected as a name with its number in brackets, here and in the state line.
    std::regex refused("log \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d warning\\(50\\) .* error 111 \\(Connection refused\\)");
    EXPECT_TRUE(std::regex_search(run.out, refused)) << run.out;
    std::regex state("log \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d state\\(25\\) Gate input socket connecting\\.");
    EXPECT_TRUE(std::regex_search(run.out, state)) << run.out;
}

TEST(TavhostSave, AudioIsSavedOneFilePerKindPcmAsWav)
{
    TavcamProcess tavcam({"--cameras", "1", "--kind", "multiprofile"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    ScratchDirectory dir;
    // Device Number 4 is the plug-in's number for the camera and gives the folder its name,
    // camera4; the simulator knows the same camera as 1, which is why the port comes from port(1).
    put(dir.file("cameras.xml"), "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"4\" "
                                 "Enabled=\"1\" ipAddress=\"127.0.0.1\" Port=\"" +
                                     std::to_string(tavcam.port(1)) +
                                     "\"><Video Inputs=\"1\"/><Codec><Encoder Number=\"0\"><Channel Number=\"0\" "
                                     "Framerate=\"30\"/><AudioChannel Number=\"0\" Enabled=\"1\"/></Encoder></Codec>"
                                     "</Device></Devices></Ostrel>");
    Outcome run = tavhost(dir, plugin + " --workdir . --config cameras.xml --seconds 3 --quiet --summary --save out");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(tavcam.stop());

    // The first connection is asked for before the camera is known: 16-bit
    // PCM, then the profile stream's G.726. Neither lands in the other's file.
    std::string g726 = slurp(dir.file("out/camera4/ch16-g726le.raw"));
    EXPECT_GT(g726.size(), 0u) << run.out;
    // 800 bytes in 200 ms are 6400 bits, or 32 kbit/s, one of G.726's rates. A remainder would
    // mean a block was cut short or something else got into the file.
    EXPECT_EQ(g726.size() % 800, 0u) << "whole 200 ms blocks";
    std::string pcm = slurp(dir.file("out/camera4/ch16-pcm.wav"));
    // The PCM file may be absent, as the camera can become known before any PCM arrives, so its
    // header is checked only when there is one.
    if (!pcm.empty()) {
        // An assertion, not an expectation, because the reads below go up to byte 43 and must not
        // run past the end of the string.
        ASSERT_GE(pcm.size(), 44u);
        EXPECT_EQ(pcm.compare(0, 4, "RIFF"), 0);
        EXPECT_EQ(pcm.compare(8, 8, "WAVEfmt "), 0);
        // Reads a little-endian 32-bit number, as WAV stores them: 40 1F 00 00 gives 0x1F40, or
        // 8000. The casts to unsigned char keep bytes from 0x80 up from being sign-extended over
        // the others, and the top byte is widened before its shift so that it cannot overflow an
        // int.
        auto word = [&](size_t at) {
            return static_cast<uint32_t>(static_cast<unsigned char>(pcm[at]) |
                                         static_cast<unsigned char>(pcm[at + 1]) << 8 |
                                         static_cast<unsigned char>(pcm[at + 2]) << 16 |
                                         static_cast<uint32_t>(static_cast<unsigned char>(pcm[at + 3])) << 24);
        };
        // In a 44-byte WAV header the length of the samples stands at offset 40 and the sample
        // rate at 24.
        EXPECT_EQ(word(40), pcm.size() - 44) << "the data size is filled in at the end";
        EXPECT_EQ(word(24), 8000u);
    }
    EXPECT_NE(run.out.find("H.264 NAL units"), std::string::npos) << run.out;
}

// The summary holds the pictures a second that arrived against the rate the
// plug-in reports. A camera held at 5 fps whatever it is asked shows it.
TEST(TavhostSummary, WarnsWhenThePicturesThatArriveAreNotTheRateReported)
{
    TavcamProcess tavcam({"--cameras", "2", "--fps", "5"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    ScratchDirectory dir;
    // Uses one number for both sides, the plug-in's Device Number and the simulator's camera, so
    // the two cameras differ in nothing but port and the rate asked for.
    auto camera = [&](int number, int fps) {
        return "<Device Number=\"" + std::to_string(number) + "\" Enabled=\"1\" ipAddress=\"127.0.0.1\" Port=\"" +
               std::to_string(tavcam.port(number)) +
               "\"><Video Inputs=\"1\"/><Codec><Encoder Number=\"0\"><Channel Number=\"0\" Framerate=\"" +
               std::to_string(fps) + "\"/></Encoder></Codec></Device>";
    };
    put(dir.file("cameras.xml"),
        "<Ostrel Delta=\"1\"><Devices ID=\"2490368\">" + camera(1, 5) + camera(2, 15) + "</Devices></Ostrel>");
    Outcome run = tavhost(dir, plugin + " --workdir . --config cameras.xml --seconds 4 --quiet --summary");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(tavcam.stop());
    // Accepts 4.0 to 5.9, leaving room for the time a connection takes out of a four-second run.
    // Camera 1 is the control: it asks for the 5 fps that the simulator really sends.
    std::regex held("rate: asked 5 fps, the plug-in reports 5 fps, [45]\\.\\d pictures a second arrived");
    EXPECT_TRUE(std::regex_search(run.out, held)) << run.out;
    std::regex lying("rate: asked 15 fps, the plug-in reports 15 fps, [45]\\.\\d pictures a second arrived .*"
                     "\\(not the rate it reports\\)");
    EXPECT_TRUE(std::regex_search(run.out, lying)) << run.out;
    // The mismatch is told twice, in the summary on stdout and as a warning on stderr, and neither
    // may blame the camera that keeps its rate; here stderr must not name camera 1 at all.
    EXPECT_EQ(run.err.find("camera 1:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("warning tavhost: camera 2: the plug-in reports 15 fps, but"), std::string::npos) << run.err;
}

} // namespace
