/*
 * Turns the words of a fault command into checked rules and hands them out as connections ask for
 * them. add() looks the name up in a table of kinds, which gives the argument limits and the
 * default scope, and stores the rule only when every check has passed. take() walks the stored
 * rules from the oldest, returns a copy of the first that fits and counts it down, while holds()
 * only looks. The arguments stay text throughout; number() converts one when it is needed.
 */
#include "Faults.h"

#include "CameraParams.h"

namespace tavcam {
namespace {

struct FaultKind {
    const char* name;
    size_t minArgs, maxArgs;
    Scope scope;      // default scope
    bool numericArgs; // every argument is a number (else only the first)
};

// Where numericArgs is false, the second argument is not covered by the general number check:
// add() tests it by name for "end" and "length-off", and takes any text for "length".
const FaultKind faultKinds[] = {
    {"refuse", 0, 0, Scope::All, true},
    {"reset", 0, 0, Scope::All, true},
    {"silent", 0, 0, Scope::All, true},
    {"empty", 0, 0, Scope::All, true},
    {"hold", 0, 0, Scope::Control, true},
    {"status", 1, 1, Scope::All, true},
    {"dribble", 0, 2, Scope::All, true},
    {"end", 1, 2, Scope::Stream, false},
    {"stall", 1, 1, Scope::Stream, true},
    {"stall-header", 1, 1, Scope::Stream, true},
    {"drop", 1, 1, Scope::Stream, true},
    {"garbage", 1, 2, Scope::Stream, true},
    {"length", 2, 2, Scope::Stream, false},
    {"big", 1, 2, Scope::Stream, true},
    {"stale", 0, 0, Scope::All, true},
    {"length-off", 2, 2, Scope::Stream, false},
    {"length-twice", 2, 2, Scope::Stream, false},
    {"no-length", 1, 1, Scope::Stream, true},
    {"empty-part", 1, 1, Scope::Stream, true},
    {"bare-status", 1, 1, Scope::Stream, true},
    {"boundary", 1, 1, Scope::Stream, true},
    {"chunked", 0, 0, Scope::Stream, true},
    {"lead-separator", 0, 0, Scope::Stream, true},
    {"unreachable", 0, 0, Scope::All, true},
};

const char* scopeName(Scope s)
{
    switch (s) {
    case Scope::All:
        return "all";
    case Scope::Control:
        return "control";
    case Scope::Stream:
        return "stream";
    }
    return "?";
}

bool parseScope(const std::string& text, Scope& scope)
{
    if (text == "all")
        scope = Scope::All;
    else if (text == "control")
        scope = Scope::Control;
    else if (text == "stream")
        scope = Scope::Stream;
    else
        return false;
    return true;
}

} // namespace

const std::vector<std::string> kAnswerFaults = {"silent", "empty", "hold", "status"};
const std::vector<std::string> kStreamFaults = {
    "end",          "stall",     "stall-header", "drop",        "garbage",  "length",  "big",           "length-off",
    "length-twice", "no-length", "empty-part",   "bare-status", "boundary", "chunked", "lead-separator"};

// The fallback covers a missing argument as well as one that does not parse. For the rule "garbage
// 3", number(0, 0) gives 3 and number(1, 4096) gives 4096.
long long FaultRule::number(size_t index, long long fallback) const
{
    long long v = 0;
    if (index < args.size() && parseWholeInt(args[index], v))
        return v;
    return fallback;
}

// The scope is written even when it is the default, and count is what is left, not what was asked
// for: "stall 5" reads back as "stall 5 scope=stream".
std::string FaultRule::describe() const
{
    std::string out = name;
    for (const std::string& a : args)
        out += " " + a;
    out += std::string(" scope=") + scopeName(scope);
    if (remaining >= 0)
        out += " count=" + std::to_string(remaining);
    return out;
}

bool FaultList::add(const std::vector<std::string>& words, std::string& error)
{
    if (words.empty()) {
        error = "fault name missing";
        return false;
    }
    const FaultKind* kind = nullptr;
    for (const FaultKind& k : faultKinds)
        if (words[0] == k.name)
            kind = &k;
    if (!kind) {
        error = "unknown fault " + words[0];
        return false;
    }
    FaultRule rule;
    rule.name = kind->name;
    rule.scope = kind->scope;
    // Options may stand anywhere among the arguments, and a repeated one overrides the earlier.
    // "status 500 count=2" leaves one argument, 500, and remaining at 2.
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.compare(0, 6, "scope=") == 0) {
            if (!parseScope(w.substr(6), rule.scope)) {
                error = "bad scope " + w;
                return false;
            }
        } else if (w.compare(0, 6, "count=") == 0) {
            long long n = 0;
            // The lower bound keeps remaining from starting at 0, which take() would never count
            // down; the upper one makes the cast to int lossless.
            if (!parseWholeInt(w.substr(6), n) || n < 1 || n > 1000000) {
                error = "bad count " + w;
                return false;
            }
            rule.remaining = static_cast<int>(n);
        } else {
            rule.args.push_back(w);
        }
    }
    if (rule.args.size() < kind->minArgs || rule.args.size() > kind->maxArgs) {
        error = "wrong number of arguments for " + rule.name;
        return false;
    }
    for (size_t i = 0; i < rule.args.size(); ++i) {
        long long v = 0;
        if ((kind->numericArgs || i == 0) && (!parseWholeInt(rule.args[i], v) || v < 0)) {
            error = "bad number " + rule.args[i];
            return false;
        }
    }
    // The general check above covered only the frame number. The sign is cut off before parsing,
    // so "-2500" is tested as 2500, and zero is refused because the length would then be the true
    // one.
    if (rule.name == "length-off") {
        // A signed difference: "-2500", "+1", "1000".
        const std::string& d = rule.args[1];
        long long v = 0;
        bool sign = !d.empty() && (d[0] == '-' || d[0] == '+');
        if (!parseWholeInt(sign ? d.substr(1) : d, v) || v == 0) {
            error = "bad difference " + d;
            return false;
        }
    }
    if (rule.name == "end" && rule.args.size() > 1 && rule.args[1] != "bare") {
        error = "end takes N [bare]";
        return false;
    }
    // Aliases are replaced before the rule is stored, so describe() shows the number. The value
    // stays text because the one for "overflow" does not fit in 64 bits; any other word is kept as
    // given.
    if (rule.name == "length") {
        static const std::pair<const char*, const char*> aliases[] = {
            {"huge", "2147483647"}, {"negative", "-1"}, {"overflow", "99999999999999999999"}, {"wrap", "4294967295"}};
        for (const auto& a : aliases)
            if (rule.args[1] == a.first)
                rule.args[1] = a.second;
    }
    // Nothing touches the list before this point, so a refused command leaves it unchanged. A
    // second rule of the same name is appended, not merged.
    rules_.push_back(std::move(rule));
    return true;
}

bool FaultList::holds(const std::string& name) const
{
    for (const FaultRule& r : rules_)
        if (r.name == name)
            return true;
    return false;
}

// The order of the rules decides, not the order of names: if "status 500" was added before
// "silent", a caller passing both names gets status first.
std::optional<FaultRule> FaultList::take(const std::vector<std::string>& names, Scope scope)
{
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        bool named = false;
        for (const std::string& n : names)
            named = named || it->name == n;
        // All on either side matches everything; only Control against Stream rules a fault out.
        if (!named || (it->scope != Scope::All && scope != Scope::All && it->scope != scope))
            continue;
        // Copied first because erase destroys the rule. The copy keeps the count from before this
        // use, so the last use of a count=1 rule still shows 1. An unlimited rule, at -1, is never
        // decremented.
        FaultRule taken = *it;
        if (it->remaining > 0 && --it->remaining == 0)
            rules_.erase(it);
        return taken;
    }
    return std::nullopt;
}

std::vector<std::string> FaultList::describe() const
{
    std::vector<std::string> out;
    for (const FaultRule& r : rules_)
        out.push_back(r.describe());
    return out;
}

} // namespace tavcam
