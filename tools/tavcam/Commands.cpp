// The control language: one command a line, one answer a line, "ok ..." or
// "error ...". CAMERAS is "all", a number, a range "2-5", or a list of them
// separated by commas. README.md lists every command.
#include <cstdio>
#include <functional>

#include "Camera.h"
#include "CameraParams.h"
#include "Escape.h"
#include "Simulator.h"
#include "StatusScript.h"

namespace tavcam {
namespace {

// words and starts run in parallel: starts[i] is the offset of words[i] in the line, which lets a
// handler go back to the text as typed.
struct Words {
    std::vector<std::string> words;
    std::vector<size_t> starts;

    // The line from word i to its end, as typed.
    std::string restFrom(const std::string& line, size_t i) const
    {
        // A word past the last one gives an empty string, so "set 1 user" without a value empties
        // the user name.
        return i < starts.size() ? line.substr(starts[i]) : std::string();
    }
};

Words splitWords(const std::string& line)
{
    Words w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= line.size())
            break;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        w.words.push_back(line.substr(start, i - start));
        w.starts.push_back(start);
    }
    return w;
}

// splitWords does not treat a newline as a separator, and restFrom reaches to the end of the line,
// so an ending left here would become part of a value. Trailing spaces stay, since they may belong
// to it.
std::string trimEnd(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

using Handler =
    std::function<std::string(Simulator&, const std::string& line, const Words& w, std::vector<Camera*>& cameras)>;

// A row of the command table. execute checks minWords before it calls run, so a handler may index
// the words below that count without looking, but must test for the optional ones after them.
struct Command {
    const char* name;
    bool needsCameras; // the word after the name selects cameras
    size_t minWords;   // words including the name
    const char* usage;
    Handler run;
};

// Joins the answers of the selected cameras into one line: ports 8001 and 8002 give "ok 8001;
// 8002", and cameras with nothing to say give a plain "ok". The first error ends the walk and
// becomes the whole answer; cameras handled before it keep their change.
std::string forEach(std::vector<Camera*>& cameras, const std::function<std::string(Camera&)>& f)
{
    std::string out;
    for (Camera* c : cameras) {
        std::string r = f(*c);
        if (r.compare(0, 5, "error") == 0)
            return r;
        if (!r.empty()) {
            if (!out.empty())
                out += "; ";
            out += r;
        }
    }
    return out.empty() ? "ok" : "ok " + out;
}

// The camera's own fields are tried first, then the Digest and wire settings, each of which says
// which names it owns. Whatever is left goes to the params, which answer an unknown name with an
// empty string.
std::string valueOf(Camera& c, const std::string& name)
{
    if (name == "kind")
        return kindName(c.params.kind());
    if (name == "user")
        return c.user;
    if (name == "password")
        return c.password;
    if (name == "port")
        return std::to_string(c.port());
    if (DigestCheck::owns(name))
        return c.digest.get(name);
    if (WireForm::owns(name))
        return c.wire.get(name);
    return c.params.get(name);
}

std::string setValue(Camera& c, const std::string& name, const std::string& value)
{
    if (name == "kind") {
        Kind kind;
        if (!parseKind(value, kind))
            return "error unknown kind " + value;
        // Only the params are reset, with the same call the constructor makes. User, password,
        // Digest and wire settings live outside them and stay as they are.
        c.params.reset(kind, c.number());
    } else if (name == "user") {
        c.user = value;
    } else if (name == "password") {
        c.password = value;
    } else if (DigestCheck::owns(name)) {
        std::string error = c.digest.set(name, value);
        if (!error.empty())
            return "error " + error;
    } else if (WireForm::owns(name)) {
        std::string error = c.wire.set(name, value);
        if (!error.empty())
            return "error " + error;
    } else {
        // The params report no error, so a name nobody else owns is accepted here, misspelt or
        // not.
        c.params.set(name, value);
    }
    return "";
}

std::string statsOf(Camera& c)
{
    // The labels take 70 characters, seven 64-bit counters at most 20 each and the camera number
    // at most 11: 221 in all, so the line is never cut.
    char text[256];
    std::snprintf(
        text, sizeof text,
        "camera=%d frames=%llu audio=%llu bytes=%llu dropped=%llu connections=%llu requests=%llu streams=%llu",
        c.number(), static_cast<unsigned long long>(c.stats.frames), static_cast<unsigned long long>(c.stats.audio),
        static_cast<unsigned long long>(c.stats.bytes), static_cast<unsigned long long>(c.stats.dropped),
        static_cast<unsigned long long>(c.stats.connections), static_cast<unsigned long long>(c.stats.requests),
        static_cast<unsigned long long>(c.stats.streams));
    return text;
}

// Frames count from 0. Text such as "-1" or "5x" is refused and leaves frame untouched.
bool parseFrame(const std::string& text, uint64_t& frame)
{
    long long v = 0;
    if (!parseWholeInt(text, v) || v < 0)
        return false;
    frame = static_cast<uint64_t>(v);
    return true;
}

// In every row that needs cameras, word 1 selects them and the command's own arguments start at
// word 2.
const Command commands[] = {
    {"help", false, 1, "help",
     [](Simulator&, const std::string&, const Words&, std::vector<Camera*>&) {
         return std::string("ok cameras port get set fault faults clear reply unreply event status calm drop stats "
                            "quit");
     }},
    {"cameras", false, 1, "cameras",
     [](Simulator& s, const std::string&, const Words&, std::vector<Camera*>&) {
         return "ok " + std::to_string(s.cameras().size());
     }},
    {"port", true, 2, "port CAMERAS",
     [](Simulator&, const std::string&, const Words&, std::vector<Camera*>& cams) {
         return forEach(cams, [](Camera& c) { return std::to_string(c.port()); });
     }},
    {"get", true, 3, "get CAMERAS NAME",
     [](Simulator&, const std::string&, const Words& w, std::vector<Camera*>& cams) {
         // Escaped on the way out, as set unescapes on the way in.
         return forEach(cams, [&](Camera& c) { return escapeBytes(valueOf(c, w.words[2])); });
     }},
    {"set", true, 3, "set CAMERAS NAME [VALUE]",
     [](Simulator&, const std::string& line, const Words& w, std::vector<Camera*>& cams) {
         std::string value;
         // Taking the rest of the line keeps spaces inside the value: "set 2 user a b" sets "a b".
         // It is unescaped once, before the walk, so a bad escape changes no camera.
         if (!unescapeBytes(w.restFrom(line, 3), value))
             return std::string("error bad escape in value");
         return forEach(cams, [&](Camera& c) { return setValue(c, w.words[2], value); });
     }},
    {"fault", true, 3, "fault CAMERAS NAME [ARGS] [scope=control|stream|all] [count=K]",
     [](Simulator&, const std::string&, const Words& w, std::vector<Camera*>& cams) {
         // The rule is the fault's name followed by its arguments, scope and count among them.
         std::vector<std::string> rule(w.words.begin() + 2, w.words.end());
         return forEach(cams, [&](Camera& c) -> std::string {
             std::string error;
             if (!c.faults.add(rule, error))
                 return "error " + error;
             // With the listener closed, a client is refused at once; cutOff below leaves it
             // without an answer instead. Both questions are put to the whole fault list after
             // each new rule, so they may come out true again for an earlier one. That is harmless
             // because stopListening and cutOff do nothing the second time.
             if (c.faults.refusing())
                 c.stopListening();
             if (c.faults.unreachable())
                 c.cutOff();
             return "";
         });
     }},
    {"faults", true, 2, "faults CAMERAS",
     [](Simulator&, const std::string&, const Words&, std::vector<Camera*>& cams) {
         return forEach(cams, [](Camera& c) {
             std::string out;
             for (const std::string& r : c.faults.describe())
                 out += (out.empty() ? "" : " | ") + r;
             return out.empty() ? std::string("none") : out;
         });
     }},
    {"clear", true, 2, "clear CAMERAS",
     [](Simulator&, const std::string&, const Words&, std::vector<Camera*>& cams) {
         return forEach(cams, [](Camera& c) -> std::string {
             // The faults must go first: reconnect accepts the waiting clients at once, and a
             // reset rule still in the list would hit them.
             c.faults.clear();
             c.reconnect();
             std::string error;
             // Does nothing while the listener is open. After a refusing fault it has to bind the
             // port again, which can fail if another program has taken it meanwhile.
             if (!c.resumeListening(error))
                 return "error " + error;
             return "";
         });
     }},
    {"reply", true, 3, "reply CAMERAS PREFIX [status=CODE] [BODY]",
     [](Simulator&, const std::string& line, const Words& w, std::vector<Camera*>& cams) {
         ScriptedReply reply;
         reply.prefix = w.words[2];
         // In "reply 1 /x status=404 gone" word 3 is the status and the body starts at word 4.
         // Without a status the body starts at word 3 and the code stays 200.
         size_t bodyWord = 3;
         if (w.words.size() > 3 && w.words[3].compare(0, 7, "status=") == 0) {
             long long code = 0;
             if (!parseWholeInt(w.words[3].substr(7), code) || code < 100 || code > 999)
                 return std::string("error bad status");
             reply.status = static_cast<int>(code);
             bodyWord = 4;
         }
         if (!unescapeBytes(w.restFrom(line, bodyWord), reply.body))
             return std::string("error bad escape in body");
         return forEach(cams, [&](Camera& c) {
             // Each camera gets its own copy, added to the earlier ones. As scriptedReply keeps
             // the first of two equal prefixes, replacing a reply takes an unreply first.
             c.replies.push_back(reply);
             return std::string();
         });
     }},
    {"unreply", true, 2, "unreply CAMERAS",
     [](Simulator&, const std::string&, const Words&, std::vector<Camera*>& cams) {
         return forEach(cams, [](Camera& c) {
             c.replies.clear();
             return std::string();
         });
     }},
    {"event", true, 4, "event CAMERAS motion|loss|alarm FROM [TO]",
     [](Simulator&, const std::string&, const Words& w, std::vector<Camera*>& cams) {
         unsigned bit = 0;
         uint64_t from = 0, to = 0;
         if (!parseStatusBit(w.words[2], bit))
             return "error unknown event " + w.words[2];
         // TO is optional, so word 4 is read only when it is there.
         if (!parseFrame(w.words[3], from) || (w.words.size() > 4 && !parseFrame(w.words[4], to)))
             return std::string("error bad frame number");
         // A single number gives a range that starts and ends on the same frame: "event 1 motion
         // 10" becomes 10 to 10.
         if (w.words.size() <= 4)
             to = from;
         return forEach(cams, [&](Camera& c) {
             c.status.addRange(bit, from, to);
             return std::string();
         });
     }},
    {"status", true, 4, "status CAMERAS motion|loss|alarm on|off",
     [](Simulator&, const std::string&, const Words& w, std::vector<Camera*>& cams) {
         unsigned bit = 0;
         if (!parseStatusBit(w.words[2], bit))
             return "error unknown event " + w.words[2];
         // Checked before any camera is touched, so a misspelt word is not taken for "off".
         if (w.words[3] != "on" && w.words[3] != "off")
             return std::string("error say on or off");
         bool on = w.words[3] == "on";
         return forEach(cams, [&](Camera& c) {
             c.status.setLive(bit, on);
             return std::string();
         });
     }},
    {"calm", true, 2, "calm CAMERAS",
     [](Simulator&, const std::string&, const Words&, std::vector<Camera*>& cams) {
         return forEach(cams, [](Camera& c) {
             c.status.clear();
             return std::string();
         });
     }},
    {"drop", true, 2, "drop CAMERAS",
     [](Simulator&, const std::string&, const Words&, std::vector<Camera*>& cams) {
         return forEach(cams, [](Camera& c) {
             c.dropConnections();
             return std::string();
         });
     }},
    {"stats", true, 2, "stats CAMERAS",
     [](Simulator&, const std::string&, const Words&, std::vector<Camera*>& cams) {
         return forEach(cams, [](Camera& c) { return statsOf(c); });
     }},
    {"quit", false, 1, "quit",
     [](Simulator& s, const std::string&, const Words&, std::vector<Camera*>&) {
         s.stop();
         return std::string("ok");
     }},
};

} // namespace

// Cameras are numbered from 1 in the text and from 0 in cameras_. "1,3-4" gives cameras 1, 3 and 4
// in that order. A camera named twice is listed twice, and the command then runs on it twice.
// After an error, out may hold the cameras found before the bad item.
bool Simulator::selectCameras(const std::string& text, std::vector<Camera*>& out, std::string& error)
{
    out.clear();
    if (text == "all") {
        for (auto& c : cameras_)
            out.push_back(c.get());
        return true;
    }
    size_t start = 0;
    // The equal sign lets an empty text, or what follows a closing comma, come through as an empty
    // item, so "1," is refused instead of being read as "1".
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t dash = item.find('-');
        long long from = 0, to = 0;
        // A lone number becomes a range from itself to itself. "-3" and "3-" fail because one side
        // of the dash is empty.
        bool ok = dash == std::string::npos
                      ? parseWholeInt(item, from) && (to = from, true)
                      : parseWholeInt(item.substr(0, dash), from) && parseWholeInt(item.substr(dash + 1), to);
        // The upper bound is checked before the loop below, so "1-999999999" is refused without
        // walking it.
        if (!ok || from < 1 || to < from || to > static_cast<long long>(cameras_.size())) {
            error = "no camera " + item;
            return false;
        }
        for (long long n = from; n <= to; ++n)
            out.push_back(cameras_[static_cast<size_t>(n - 1)].get());
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

std::string Simulator::execute(const std::string& rawLine)
{
    std::string line = trimEnd(rawLine);
    Words w = splitWords(line);
    // Blank lines and remarks are answered too, which keeps one answer to each line. A word is
    // never empty, so its first character can be read.
    if (w.words.empty() || w.words[0][0] == '#')
        return "ok";
    for (const Command& c : commands) {
        if (w.words[0] != c.name)
            continue;
        // This has to come before word 1 is read as the camera list; every command that needs
        // cameras asks for at least two words.
        if (w.words.size() < c.minWords)
            return std::string("error usage: ") + c.usage;
        std::vector<Camera*> cameras;
        if (c.needsCameras) {
            std::string error;
            if (!selectCameras(w.words[1], cameras, error))
                return "error " + error;
        }
        // For a command that needs no cameras the list is empty.
        return c.run(*this, line, w, cameras);
    }
    return "error unknown command " + w.words[0];
}

} // namespace tavcam
