// Fault switches of one camera. Each rule is one line of the control
// language, "NAME [ARGS] [scope=control|stream|all] [count=K]"; a rule with
// a count is used up after K connections. The names and what they do:
//   refuse              the camera stops listening: connections are refused
//   reset               accept, then reset the connection at once
//   silent              read the request, never answer, keep the connection
//   empty               read the request, close without sending a byte
//   hold                answer, then keep the connection open
//   status CODE         answer with this HTTP status (401, 500...)
//   dribble [US [N]]    send one byte every US microseconds (1000), only the
//                       first N bytes when N is given
//   end N [bare]        streams: end in order after N frames (in chunked
//                       coding with the last chunk); bare: right after the
//                       last payload, without what would close that part
//   stall N             streams: stop sending after N frames, stay connected
//   stall-header N      streams: after N frames send half of the next part's
//                       headers, then stop
//   drop N              streams: after N frames send half of the next part,
//                       then close
//   garbage N [BYTES]   streams: after N frames send BYTES (4096) random bytes,
//                       then go on with whole parts
//   length N VALUE      streams: after N frames one part whose Content-Length
//                       reads VALUE (any text; huge, negative, overflow and
//                       wrap name 2147483647, -1, 99999999999999999999 and
//                       4294967295); its payload follows, then whole parts
//   big N [BYTES]       streams: after N frames one whole part of BYTES
//                       (1572864) bytes, more than a receiver's 1 MiB buffer
//   stale               Digest: a right answer is refused as stale (401 with
//                       stale=true and a new nonce), its nonce given up
//   length-off N D      streams: after N frames one part whose Content-Length
//                       is its payload's length plus D (signed: -1, +1000)
//   length-twice N V    streams: after N frames one part with a first
//                       "Content-Length: V" and then the true one
//   no-length N         streams: after N frames one part without Content-Length
//   empty-part N        streams: after N frames one part of no bytes
//   bare-status N       streams: after N frames one part whose status header
//                       (X-Alarm or X-Status) carries no digits
//   boundary N          streams: from N frames on, parts carry another boundary
//   chunked             streams: the answer in chunked transfer coding, each
//                       write a chunk
//   lead-separator      streams: the boundary line that ends a part is sent at
//                       the start of the next part instead (single-profile
//                       parts still close with their line end; profile parts
//                       then end with their payload)
//   unreachable         the camera drops off the network: its port takes no
//                       connection (the accept queue is kept full, so a SYN
//                       goes unanswered) and its open connections go silent,
//                       nothing read or written, until clear
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavcam {

enum class Scope {
    All,
    Control,
    Stream
};

struct FaultRule {
    std::string name;
    std::vector<std::string> args;
    Scope scope = Scope::All;
    int remaining = -1; // connections left; -1 without limit

    long long number(size_t index, long long fallback) const;
    std::string describe() const;
};

class FaultList {
public:
    // words: the rule without the leading "fault CAMERAS"; error says why not.
    bool add(const std::vector<std::string>& words, std::string& error);
    void clear() { rules_.clear(); }
    bool refusing() const { return holds("refuse"); }
    bool unreachable() const { return holds("unreachable"); }
    bool holds(const std::string& name) const;

    // The first rule among names that applies to scope, used once.
    std::optional<FaultRule> take(const std::vector<std::string>& names, Scope scope);

    std::vector<std::string> describe() const;

private:
    std::vector<FaultRule> rules_;
};

// Faults that decide how a request is answered, in the order they are tried.
extern const std::vector<std::string> kAnswerFaults;
// Faults that act on a stream after some frames.
extern const std::vector<std::string> kStreamFaults;

} // namespace tavcam
