#include "reliability/FrameLedger.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "support/TavcamProcess.h"

namespace {

struct SentPart {
    size_t connection; // index into LedgerResult::connections
    size_t index;      // 1-based among the video parts of its connection
    uint64_t frame;    // the picture it belongs to (several parts in H.264)
    size_t length;
    bool delivered = false;
};

// Reasons the simulator gives when it ended a connection itself (as opposed
// to "peer closed", the plug-in's doing, or a send error after it).
const char* const cameraReasons[] = {"sent", "dropped", "settings", "encoder"};

// Stream faults that act after a number of whole frames.
const char* const streamRules[] = {"end",        "stall",       "stall-header", "drop",         "garbage",
                                   "length",     "big",         "length-off",   "length-twice", "no-length",
                                   "empty-part", "bare-status", "boundary"};

bool isVideoType(const std::string& type) { return type.compare(0, 6, "audio/") != 0; }

constexpr size_t kProblemsKept = 20;

class Books {
public:
    Books(const LedgerOptions& options_, LedgerResult& result_) : options(options_), result(result_) { }

    // What the camera sent: its stream connections, their parts, how each
    // ended, and the first fault.
    void readLog(const std::vector<TavcamLogLine>& lines);
    // What the host received, in order.
    void deliver(const std::vector<RecordedFrame>& frames);
    // Connections the camera ended, and the parts sent before the fault.
    void checkEnds();

private:
    void problem(const std::string& text);
    void noteFault(const TavcamLogLine& line);
    void notePart(const TavcamLogLine& line);
    void index();
    // The part a delivered frame is: the first part with its bytes after the
    // last part delivered (coded streams repeat their units: a clip loops,
    // and every connection starts at the same place in it). Null when every
    // such part was delivered already.
    SentPart* match(const RecordedFrame& frame);
    void checkHeader(const RecordedFrame& frame, const SentPart& part, const std::string& which);
    bool isUndeliverable(const SentPart& part) const;
    bool mayBeMissing(const SentPart& part) const { return isUndeliverable(part) || &part == faultedPart; }

    const LedgerOptions& options;
    LedgerResult& result;
    std::map<uint64_t, size_t> indexOf;                                  // connection id -> index
    std::map<std::pair<uint32_t, uint32_t>, std::vector<SentPart>> sent; // (length, crc) -> parts
    std::vector<std::vector<SentPart*>> partsOf;                         // per connection, in order
    bool faultSeen = false;
    bool streamFault = false; // a rule that acts after faultAfterFrames frames of a stream
    uint64_t faultAfterFrames = 0;
    size_t faulted = 0;                    // its connection
    const SentPart* faultedPart = nullptr; // the first part sent after it acted
    // Per connection: the next part expected (0 before the first), and the
    // MPEG-4 configuration header put in front of its key frames (length,
    // CRC-32).
    std::vector<size_t> next;
    std::vector<std::pair<uint32_t, uint32_t>> joinedHeaders;
    bool any = false;
    size_t lastConnection = 0, lastIndex = 0;
};

void Books::problem(const std::string& text)
{
    if (result.problems.size() < kProblemsKept)
        result.problems.push_back(text);
    else if (result.problems.size() == kProblemsKept)
        result.problems.push_back("(more problems not shown)");
}

void Books::readLog(const std::vector<TavcamLogLine>& lines)
{
    std::vector<std::pair<uint64_t, std::string>> closes;
    for (const TavcamLogLine& line : lines) {
        if (line.what == "stream" && !indexOf.count(line.connection)) {
            indexOf[line.connection] = result.connections.size();
            StreamConnection c;
            c.id = line.connection;
            result.connections.push_back(c);
        } else if (line.what == "fault" && !faultSeen) {
            noteFault(line);
        } else if (line.what == "part") {
            notePart(line);
        } else if (line.what == "close") {
            closes.emplace_back(line.connection, line.text.substr(0, line.text.find(" frames=")));
        }
    }
    for (const auto& [id, reason] : closes) {
        auto at = indexOf.find(id);
        if (at == indexOf.end())
            continue;
        StreamConnection& c = result.connections[at->second];
        c.closeReason = reason;
        for (const char* r : cameraReasons)
            c.closedByCamera = c.closedByCamera || reason == r;
    }
    for (size_t i = 0; i + 1 < result.connections.size(); ++i)
        result.connections[i].followed = true;
    index();
}

void Books::noteFault(const TavcamLogLine& line)
{
    faultSeen = true;
    result.faultConnection = line.connection;
    // "stall 5 scope=stream ...": the rule acts once five frames were queued,
    // and those five still go out whole.
    char name[32] = {0};
    unsigned long long after = 0;
    auto at = indexOf.find(line.connection);
    if (at == indexOf.end() || std::sscanf(line.text.c_str(), "%31s %llu", name, &after) != 2)
        return;
    for (const char* rule : streamRules)
        if (std::string(name) == rule) {
            streamFault = true;
            faultAfterFrames = after;
            faulted = at->second;
        }
}

void Books::notePart(const TavcamLogLine& line)
{
    unsigned long long frame = 0, length = 0;
    unsigned crc = 0;
    char type[64] = {0};
    if (std::sscanf(line.text.c_str(), "%llu %63s %llu %x", &frame, type, &length, &crc) != 4) {
        problem("unreadable part line: " + line.text);
        return;
    }
    if (!isVideoType(type))
        return;
    auto at = indexOf.find(line.connection);
    if (at == indexOf.end()) {
        problem("part on connection " + std::to_string(line.connection) + " without a stream line");
        return;
    }
    size_t index = ++result.connections[at->second].sentWhole;
    ++result.sentWhole;
    sent[{static_cast<uint32_t>(length), crc}].push_back(
        SentPart {at->second, index, frame, static_cast<size_t>(length)});
}

void Books::index()
{
    // Pointers into the map's vectors are stable from here on.
    partsOf.resize(result.connections.size());
    for (auto& entry : sent) {
        std::sort(entry.second.begin(), entry.second.end(), [](const SentPart& a, const SentPart& b) {
            return a.connection != b.connection ? a.connection < b.connection : a.index < b.index;
        });
        for (SentPart& part : entry.second)
            partsOf[part.connection].push_back(&part);
    }
    for (auto& parts : partsOf)
        std::sort(parts.begin(), parts.end(), [](const SentPart* a, const SentPart* b) { return a->index < b->index; });
    if (streamFault && options.faultedPart != FaultedPart::Whole)
        for (const SentPart* part : partsOf[faulted])
            if (part->frame > faultAfterFrames) {
                faultedPart = part;
                break;
            }
    next.assign(result.connections.size(), 0);
    joinedHeaders.assign(result.connections.size(), {0, 0});
}

bool Books::isUndeliverable(const SentPart& part) const
{
    return (&part == faultedPart && options.faultedPart == FaultedPart::Undeliverable) ||
           part.length >= options.largestDeliverable;
}

SentPart* Books::match(const RecordedFrame& frame)
{
    auto found = sent.find({frame.partLength, frame.partCrc});
    if (found == sent.end())
        return nullptr;
    SentPart* earlier = nullptr;
    for (SentPart& candidate : found->second) {
        if (candidate.delivered)
            continue;
        if (!any || candidate.connection > lastConnection ||
            (candidate.connection == lastConnection && candidate.index > lastIndex))
            return &candidate;
        if (!earlier)
            earlier = &candidate; // out of order; reported by the caller
    }
    return earlier;
}

void Books::checkHeader(const RecordedFrame& frame, const SentPart& part, const std::string& which)
{
    if (!frame.headerLength)
        return;
    // The header in front: the first key frame's own, then the same.
    auto& header = joinedHeaders[part.connection];
    if (!header.first) {
        header = {frame.headerLength, frame.headerCrc};
        if (frame.ownHeaderCrc != frame.headerCrc)
            problem(which + " carries a header that is not its own");
    } else if (header.first != frame.headerLength || header.second != frame.headerCrc) {
        problem(which + " carries another header than the connection's first key frame");
    }
}

void Books::deliver(const std::vector<RecordedFrame>& frames)
{
    for (size_t n = 0; n < frames.size(); ++n) {
        const RecordedFrame& f = frames[n];
        std::string which = "delivered frame " + std::to_string(n + 1) + " (" + std::to_string(f.length) + " bytes)";
        if (sent.find({f.partLength, f.partCrc}) == sent.end()) {
            problem(which + " is no part the camera sent whole");
            continue;
        }
        SentPart* part = match(f);
        if (!part) {
            problem(which + " was delivered twice");
            continue;
        }
        part->delivered = true;
        ++result.delivered;
        StreamConnection& c = result.connections[part->connection];
        ++c.delivered;
        which += " (connection " + std::to_string(c.id) + " part " + std::to_string(part->index) + " of frame " +
                 std::to_string(part->frame) + ")";
        if (isUndeliverable(*part))
            problem(which + " should never have been delivered");
        checkHeader(f, *part, which);
        if (any &&
            (part->connection < lastConnection || (part->connection == lastConnection && part->index <= lastIndex)))
            problem(which + " arrived out of order");

        size_t& expected = next[part->connection];
        if (expected == 0) {
            // The first delivered part of its connection.
            expected = 1;
            if (options.leadingSkip) {
                c.skipped = part->index - 1;
                expected = part->index;
            }
        }
        const auto& parts = partsOf[part->connection];
        for (size_t i = expected; i < part->index; ++i)
            if (!mayBeMissing(*parts[i - 1])) {
                problem(which + " skips part " + std::to_string(i));
                break;
            }
        expected = std::max(expected, part->index + 1);
        any = true;
        lastConnection = part->connection;
        lastIndex = part->index;
    }
}

void Books::checkEnds()
{
    for (size_t i = 0; i < result.connections.size(); ++i) {
        const StreamConnection& c = result.connections[i];
        // A coded stream that never reached a key frame delivers nothing.
        if (!c.closedByCamera || !c.followed || (options.leadingSkip && c.delivered == 0))
            continue;
        size_t owed = 0, missing = 0;
        for (const SentPart* part : partsOf[i]) {
            if (part->index <= c.skipped || mayBeMissing(*part))
                continue;
            ++owed;
            if (!part->delivered)
                ++missing;
        }
        if (missing)
            problem("connection " + std::to_string(c.id) + " ended by the camera (" + c.closeReason + ") with " +
                    std::to_string(owed) + " parts owed, " + std::to_string(missing) + " of them not delivered");
    }
    if (!streamFault)
        return;
    const StreamConnection& c = result.connections[faulted];
    for (const SentPart* part : partsOf[faulted]) {
        if (part->frame > faultAfterFrames || part->index <= c.skipped)
            continue;
        ++result.partsBeforeFault;
        if (part->delivered)
            ++result.deliveredBeforeFault;
    }
    if (result.deliveredBeforeFault != result.partsBeforeFault)
        problem("of the " + std::to_string(result.partsBeforeFault) + " parts sent whole before the fault, " +
                std::to_string(result.deliveredBeforeFault) + " were delivered");
}

} // namespace

size_t LedgerResult::deliveredAfter(uint64_t connection) const
{
    size_t n = 0;
    for (const StreamConnection& c : connections)
        if (c.id > connection)
            n += c.delivered;
    return n;
}

size_t LedgerResult::connectionsAfter(uint64_t connection) const
{
    return static_cast<size_t>(std::count_if(connections.begin(), connections.end(),
                                             [&](const StreamConnection& c) { return c.id > connection; }));
}

std::string LedgerResult::describe() const
{
    std::ostringstream out;
    out << delivered << " delivered of " << sentWhole << " sent whole";
    if (faultConnection)
        out << "; fault on connection " << faultConnection << ", " << deliveredBeforeFault << " of the "
            << partsBeforeFault << " parts before it delivered";
    out << "; connections:";
    for (const StreamConnection& c : connections)
        out << " [" << c.id << " sent " << c.sentWhole << " delivered " << c.delivered << " skipped " << c.skipped
            << " " << (c.closeReason.empty() ? "open" : c.closeReason) << "]";
    for (const std::string& p : problems)
        out << "\n  " << p;
    return out.str();
}

LedgerResult checkLedger(const TavcamProcess& tavcam, int camera, const std::vector<RecordedFrame>& frames,
                         const LedgerOptions& options)
{
    LedgerResult result;
    Books books(options, result);
    books.readLog(tavcam.log(camera));
    books.deliver(frames);
    books.checkEnds();
    return result;
}
