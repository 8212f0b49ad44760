/*
 * Writes HTTP Digest challenges and judges the answers to them for one user and password.
 * challengeLine issues a nonce and remembers it in nonces_; check recomputes the response, then
 * looks the nonce up for its age and its use count. The settings changed by set apply to both, so
 * an answer made under an earlier algorithm or qop can be refused after a change. expireAccepted
 * makes the nonce last accepted stale, which forces a client to take a new challenge.
 */
#include "DigestCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "CameraParams.h"
#include "Clocks.h"
#include "DigestHashes.h"

namespace tavcam {
namespace {

// Part of the challenge, of the comparison in check and of the hashed text, so all three must use
// this one constant.
const char realm[] = "tavcam";
// Nonces remembered; the oldest is forgotten beyond this.
constexpr size_t kNonceMemory = 256;

// Changes A to Z alone and does not depend on the locale.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string randomHex(size_t bytes)
{
    std::vector<unsigned char> b(bytes, 0);
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t n = ::read(fd, b.data(), b.size());
        (void)n;
        ::close(fd);
    }
    std::string out;
    // Two hex digits and the closing zero; n bytes give a text of 2n characters.
    char two[3];
    for (unsigned char c : b) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// The parameters of "Digest a=b, c="d"" by lower-case name, quotes undone.
bool parseAnswer(const std::string& value, std::map<std::string, std::string>& out)
{
    // As an array its size includes the closing zero, so sizeof scheme - 1 is the 7 characters of
    // "digest ".
    static const char scheme[] = "digest ";
    if (value.size() < sizeof scheme - 1 || lower(value.substr(0, sizeof scheme - 1)) != scheme)
        return false;
    size_t i = sizeof scheme - 1;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == ','))
            ++i;
        size_t eq = value.find('=', i);
        if (eq == std::string::npos)
            break;
        std::string name = lower(value.substr(i, eq - i));
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        i = eq + 1;
        while (i < value.size() && value[i] == ' ')
            ++i;
        std::string v;
        // Inside quotes commas and spaces belong to the value, and a backslash takes the next
        // character as it is. A quote that is never closed makes the whole answer invalid.
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                v += value[i++];
            }
            if (i >= value.size())
                return false;
            ++i;
        } else {
            while (i < value.size() && value[i] != ',' && value[i] != ' ')
                v += value[i++];
        }
        if (out.count(name))
            return false; // a parameter twice is not an answer a camera takes
        out[name] = v;
    }
    return true;
}

} // namespace

bool DigestCheck::owns(const std::string& name)
{
    return name == "auth" || name == "algorithm" || name == "qop" || name == "nonce-seconds";
}

// Returns an empty text on success, otherwise a message, with the old setting kept. A name that
// owns() does not know is also answered with an empty text, so ask owns() first.
std::string DigestCheck::set(const std::string& name, const std::string& value)
{
    if (name == "auth") {
        if (value != "basic" && value != "digest")
            return "auth is basic or digest";
        digest_ = value == "digest";
    } else if (name == "algorithm") {
        static const char* const known[] = {"MD5", "MD5-sess", "SHA-256", "SHA-256-sess"};
        for (const char* k : known)
            if (value == k) {
                algorithm_ = value;
                return "";
            }
        return "algorithm is MD5, MD5-sess, SHA-256 or SHA-256-sess";
    } else if (name == "qop") {
        if (value != "auth" && value != "auth-int" && value != "auth,auth-int" && value != "none")
            return "qop is auth, auth-int, auth,auth-int or none";
        qop_ = value;
    } else if (name == "nonce-seconds") {
        long long v = 0;
        if (!parseWholeInt(value, v) || v < 0 || v > 86400)
            return "nonce-seconds is 0 to 86400";
        nonceSeconds_ = static_cast<int>(v);
    }
    return "";
}

std::string DigestCheck::get(const std::string& name) const
{
    if (name == "auth")
        return digest_ ? "digest" : "basic";
    if (name == "algorithm")
        return algorithm_;
    if (name == "qop")
        return qop_;
    return std::to_string(nonceSeconds_);
}

std::string DigestCheck::hash(const std::string& text) const
{
    // Comparing the first 7 characters covers both "SHA-256" and "SHA-256-sess"; the other known
    // names use MD5.
    return algorithm_.compare(0, 7, "SHA-256") == 0 ? sha256Hex(text) : md5Hex(text);
}

bool DigestCheck::session() const
{
    return algorithm_.size() > 5 && algorithm_.substr(algorithm_.size() - 5) == "-sess";
}

std::string DigestCheck::challengeLine(bool stale)
{
    // Made once and then kept, because check expects every answer to bring back this same text.
    if (opaque_.empty())
        opaque_ = randomHex(8);
    // A counter in front keeps every nonce apart even if the random part repeats.
    std::string nonce = std::to_string(++serial_) + "-" + randomHex(12);
    Issued issued;
    issued.issuedMicros = monotonicMicros();
    nonces_[nonce] = issued;
    // The oldest is found by issue time, since the map is sorted by nonce text, where "10-" comes
    // before "9-". A forgotten nonce is later judged stale, not refused.
    while (nonces_.size() > kNonceMemory) {
        auto oldest = nonces_.begin();
        for (auto it = nonces_.begin(); it != nonces_.end(); ++it)
            if (it->second.issuedMicros < oldest->second.issuedMicros)
                oldest = it;
        nonces_.erase(oldest);
    }
    std::string line = std::string("WWW-Authenticate: Digest realm=\"") + realm + "\"";
    if (qop_ != "none")
        line += ", qop=\"" + qop_ + "\"";
    line += ", algorithm=" + algorithm_ + ", nonce=\"" + nonce + "\", opaque=\"" + opaque_ + "\"";
    if (stale)
        line += ", stale=true";
    return line + "\r\n";
}

// Accepts each count once per nonce, even when requests arrive out of order. Bit k of seen stands
// for the count highest - k. With highest 5, a count of 8 shifts seen by 3 and sets bit 0; a later
// 6 is 2 back, finds bit 2 clear and is taken, while a second 6 is refused.
bool DigestCheck::takeCount(Issued& issued, uint64_t nc)
{
    if (nc == 0)
        return false;
    if (nc > issued.highest) {
        const uint64_t shift = nc - issued.highest;
        // Shifting a 64 bit value by 64 or more is undefined in C++, so a large jump clears the
        // window instead.
        issued.seen = shift >= 64 ? 0 : issued.seen << shift;
        issued.seen |= 1;
        issued.highest = nc;
        return true;
    }
    const uint64_t back = issued.highest - nc;
    // A count 64 or more behind has left the window and can no longer be told from a used one, so
    // it is refused.
    if (back >= 64 || (issued.seen >> back & 1) != 0)
        return false;
    issued.seen |= uint64_t(1) << back;
    return true;
}

DigestCheck::Verdict DigestCheck::check(const HttpRequest& request, const std::string& user,
                                        const std::string& password, std::string& why)
{
    std::map<std::string, std::string> p;
    if (!request.hasAuthorization || !parseAnswer(request.authorization, p)) {
        why = request.hasAuthorization ? "not a Digest answer" : "no answer";
        return Verdict::Refused;
    }
    auto has = [&p](const char* name) { return p.count(name) != 0; };
    // Reading a parameter never adds it.
    auto at = [&p](const char* name) {
        auto it = p.find(name);
        return it == p.end() ? std::string() : it->second;
    };
    if (!has("username") || at("username") != user) {
        why = "unknown user";
        return Verdict::Refused;
    }
    if (at("realm") != realm || at("uri") != request.target) {
        why = "realm or uri differ";
        return Verdict::Refused;
    }
    // A missing algorithm means MD5 in Digest, so it is accepted only when that is the setting.
    if (has("algorithm") ? lower(at("algorithm")) != lower(algorithm_) : algorithm_ != "MD5") {
        why = "algorithm differs";
        return Verdict::Refused;
    }
    if (at("opaque") != opaque_) {
        why = "opaque differs";
        return Verdict::Refused;
    }
    const bool withQop = qop_ != "none";
    const std::string qop = at("qop");
    uint64_t nc = 0;
    if (withQop) {
        // With "auth,auth-int" either one passes; with a single offer only that one does.
        const bool offered = qop == "auth" ? qop_ != "auth-int" : qop == "auth-int" && qop_ != "auth";
        const std::string ncText = at("nc");
        bool hexCount = ncText.size() == 8;
        for (char c : ncText) {
            // The count must be exactly 8 digits with lower-case letters: "0000001f" is 31,
            // "0000001F" is refused.
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            hexCount = hexCount && digit >= 0;
            nc = nc * 16 + static_cast<uint64_t>(digit < 0 ? 0 : digit);
        }
        if (!offered || !hexCount || at("cnonce").empty()) {
            why = "qop, nc or cnonce wrong";
            return Verdict::Refused;
        }
    } else if (has("qop") || has("nc") || has("cnonce")) {
        why = "qop sent but not offered";
        return Verdict::Refused;
    }
    const std::string nonce = at("nonce");
    std::string ha1 = hash(user + ":" + realm + ":" + password);
    // The -sess forms tie the password hash to this nonce and cnonce.
    if (session())
        ha1 = hash(ha1 + ":" + nonce + ":" + at("cnonce"));
    std::string ha2 = hash(request.method + ":" + request.target + (qop == "auth-int" ? ":" + hash("") : ""));
    const std::string protection = withQop ? at("nc") + ":" + at("cnonce") + ":" + qop + ":" : std::string();
    const std::string expected = hash(ha1 + ":" + nonce + ":" + protection + ha2);
    if (at("response") != expected) {
        why = "wrong response";
        return Verdict::Refused;
    }
    // Looked up only after the response proved right, so the stale verdict, which invites a retry
    // with a fresh nonce, goes only to a client that knows the password.
    auto issued = nonces_.find(nonce);
    const bool expired = issued == nonces_.end() || issued->second.expired ||
                         (nonceSeconds_ > 0 &&
                          monotonicMicros() - issued->second.issuedMicros > int64_t(nonceSeconds_) * 1000000);
    if (expired) {
        why = "stale nonce " + nonce;
        return Verdict::Stale;
    }
    // Comes last, so an answer that failed an earlier test does not use up its count.
    if (withQop && !takeCount(issued->second, nc)) {
        why = "nc " + at("nc") + " taken before";
        return Verdict::Refused;
    }
    accepted_ = nonce;
    why = "nonce=" + nonce + " nc=" + (withQop ? at("nc") : std::string("-")) + " " + algorithm_;
    return Verdict::Accepted;
}

void DigestCheck::expireAccepted()
{
    // Does nothing when the nonce has already been forgotten, as check treats that as stale
    // anyway.
    auto it = nonces_.find(accepted_);
    if (it != nonces_.end())
        it->second.expired = true;
}

} // namespace tavcam
