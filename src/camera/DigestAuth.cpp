/*
 * Picks the strongest answerable Digest challenge out of a reply's header block and computes the
 * authorization text for it. findDigestChallenge walks the head line by line and hands each
 * WWW-Authenticate value to readDigestChallenges, which splits it into schemes and parameters and
 * fills a DigestChallenge. That struct is the input to digestAuthorization, which writes the
 * header value and takes the hash in it from digestResponse. Nothing is kept between calls, so the
 * caller holds the challenge, the client nonce and the request counter. Quoting is undone on
 * reading and put back on writing, while the hashes run over the unquoted text.
 */
#include "camera/DigestAuth.h"

#include <cstdio>
#include <cstring>

#include "core/Md5.h"
#include "core/Sha256.h"
#include "core/TextReaders.h"

namespace {

const char lowerHex[] = "0123456789abcdef";

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares whole words, ignoring the case of ASCII letters only. The length test comes first, so
// "auth" does not match "auth-int" and the loop stays inside both texts.
bool sameWord(std::string_view a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (lowerCase(a[i]) != lowerCase(b[i]))
            return false;
    return true;
}

// The test for '\0' is needed because strchr also finds the terminator of its list, which would
// make a zero byte a token character.
bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Moves p past the token. The view points into the caller's buffer and is empty, with p unmoved,
// when no token character stands at p.
std::string_view readToken(const char*& p, const char* end)
{
    const char* start = p;
    while (p < end && isTokenChar(*p))
        ++p;
    return std::string_view(start, static_cast<size_t>(p - start));
}

// A parameter value, quoted or not, with quoted pairs undone. False for a
// value no header could carry back: unterminated, with a control character,
// or longer than DigestValueLimit.
bool readValue(const char*& p, const char* end, std::string& out)
{
    out.clear();
    if (p < end && *p == '"') {
        ++p;
        while (p < end && *p != '"') {
            // A backslash is dropped and the character after it taken literally, so a\"b is stored
            // as a"b and that inner quote does not end the value.
            if (*p == '\\' && p + 1 < end)
                ++p;
            if (isControl(static_cast<unsigned char>(*p)) && *p != '\t')
                return false;
            // Tested before the append, so a value of exactly DigestValueLimit characters still
            // passes and one more is refused.
            if (out.size() >= DigestValueLimit)
                return false;
            out += *p++;
        }
        if (p == end)
            return false;
        ++p;
        return true;
    }
    // Some cameras leave base64 nonces unquoted: everything up to a comma or
    // a blank is the value.
    while (p < end && *p != ',' && !isBlank(*p, Blanks::spaceTab)) {
        if (isControl(static_cast<unsigned char>(*p)) || *p == '"' || out.size() >= DigestValueLimit)
            return false;
        out += *p++;
    }
    return true;
}

// Leaves out untouched when the name is unknown; the caller then has to give up the challenge, not
// go on with the default algorithm.
bool readAlgorithm(std::string_view word, DigestAlgorithm& out)
{
    static const struct {
        const char* name;
        DigestAlgorithm algorithm;
    } table[] = {
        {"MD5", DigestAlgorithm::Md5},
        {"MD5-sess", DigestAlgorithm::Md5Sess},
        {"SHA-256", DigestAlgorithm::Sha256},
        {"SHA-256-sess", DigestAlgorithm::Sha256Sess},
    };
    for (const auto& entry : table) {
        if (sameWord(word, entry.name)) {
            out = entry.algorithm;
            return true;
        }
    }
    return false;
}

// The qop list ("auth,auth-int"): plain auth is preferred, auth-int taken
// when it is all the camera offers. False when nothing offered is known.
bool readQop(const std::string& list, DigestQop& out)
{
    // Both offers are collected before choosing, so the order in the list does not matter:
    // "auth-int,auth" gives Auth just as "auth,auth-int" does.
    bool auth = false, authInt = false;
    const char* p = list.data();
    const char* end = p + list.size();
    while (p < end) {
        p = skipBlanks(p, end, Blanks::spaceTab);
        std::string_view word = readToken(p, end);
        if (sameWord(word, "auth"))
            auth = true;
        else if (sameWord(word, "auth-int"))
            authInt = true;
        // Skipping to the comma passes over anything the token reader stopped at, so the loop
        // advances even on an entry that is no token.
        while (p < end && *p != ',')
            ++p;
        if (p < end)
            ++p;
    }
    if (!auth && !authInt)
        return false;
    out = auth ? DigestQop::Auth : DigestQop::AuthInt;
    return true;
}

// Ranks algorithms for choosing between challenges and also selects the hash class in hashOf. A
// session variant ranks the same as its plain form.
int strength(DigestAlgorithm algorithm)
{
    return algorithm == DigestAlgorithm::Sha256 || algorithm == DigestAlgorithm::Sha256Sess ? 2 : 1;
}

bool isSession(DigestAlgorithm algorithm)
{
    return algorithm == DigestAlgorithm::Md5Sess || algorithm == DigestAlgorithm::Sha256Sess;
}

// Applies one parameter to the challenge; false when it makes the challenge
// one this side cannot answer.
bool applyParameter(DigestChallenge& c, std::string_view name, const std::string& value)
{
    // Names not listed here are ignored and leave the challenge usable. A repeated parameter
    // overwrites the earlier one.
    if (sameWord(name, "realm")) {
        c.realm = value;
    } else if (sameWord(name, "nonce")) {
        c.nonce = value;
    } else if (sameWord(name, "opaque")) {
        c.opaque = value;
        c.hasOpaque = true;
    } else if (sameWord(name, "algorithm")) {
        c.algorithmNamed = true;
        return readAlgorithm(value, c.algorithm);
    } else if (sameWord(name, "qop")) {
        return readQop(value, c.qop);
    } else if (sameWord(name, "stale")) {
        c.stale = sameWord(value, "true");
    } else if (sameWord(name, "userhash")) {
        c.userhash = sameWord(value, "true");
    }
    return true;
}

// The digits must be lower case: digestResponse feeds this text, not the raw digest bytes, into
// the next hash, so other letters would change the result.
std::string hexOf(const uint8_t* bytes, size_t length)
{
    std::string out(length * 2, '0');
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = lowerHex[bytes[i] >> 4];
        out[2 * i + 1] = lowerHex[bytes[i] & 0xF];
    }
    return out;
}

// Hash of the parts joined by ":", in hexadecimal.
template <size_t N> std::string hashOf(DigestAlgorithm algorithm, const std::string_view (&parts)[N])
{
    // Generic, so the same loop serves both hash classes. The parts "a" and "b" are hashed as
    // "a:b", and a single part gets no colon.
    auto feed = [&parts](auto& hash) {
        for (size_t i = 0; i < N; ++i) {
            if (i > 0)
                hash.update(":", 1);
            hash.update(parts[i].data(), parts[i].size());
        }
    };
    if (strength(algorithm) == 2) {
        Sha256 hash;
        feed(hash);
        uint8_t digest[Sha256::DigestSize];
        hash.finish(digest);
        return hexOf(digest, sizeof digest);
    }
    Md5 hash;
    feed(hash);
    uint8_t digest[Md5::DigestSize];
    hash.finish(digest);
    return hexOf(digest, sizeof digest);
}

// Fixed at eight digits, as the nc parameter requires: 1 becomes "00000001". The largest 32-bit
// count also takes eight, so nine characters hold it with its terminator.
std::string countText(uint32_t count)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(count));
    return text;
}

// A quoted-string of a value that holds no control character (checked when
// it was read, or plain ASCII built here).
void appendQuoted(std::string& out, std::string_view value)
{
    out += '"';
    for (char c : value) {
        // Only the quote and the backslash are escaped, the reverse of what readValue undoes.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Decides between the quoted user name and the extended one: a control character or a byte from
// 0x80 up rules out the quoted form.
bool isPlainText(std::string_view value)
{
    for (char c : value)
        if (isControl(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// A user name a quoted string cannot carry goes as an extended value:
// UTF-8, every byte outside the unreserved set percent-encoded.
void appendExtendedValue(std::string& out, std::string_view value)
{
    out += "UTF-8''";
    // Read as unsigned char so that c >> 4 stays within 0..15 as an index. The two UTF-8 bytes C3
    // BC come out as %C3%BC.
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr("!#$&+-.^_`|~", c))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += "0123456789ABCDEF"[c >> 4];
            out += "0123456789ABCDEF"[c & 0xF];
        }
    }
}

} // namespace

const char* digestAlgorithmName(DigestAlgorithm algorithm)
{
    switch (algorithm) {
    case DigestAlgorithm::Md5:
        return "MD5";
    case DigestAlgorithm::Md5Sess:
        return "MD5-sess";
    case DigestAlgorithm::Sha256:
        return "SHA-256";
    case DigestAlgorithm::Sha256Sess:
        return "SHA-256-sess";
    }
    // Reached only for a value outside the enumeration.
    return "MD5";
}

bool readDigestChallenges(const char* begin, const char* end, DigestChallenge& out, bool& found)
{
    // Tells whether out has been filled by this call; what out held before is not compared.
    bool have = false;
    const char* p = begin;
    while (p < end) {
        while (p < end && (isBlank(*p, Blanks::spaceTab) || *p == ','))
            ++p;
        std::string_view scheme = readToken(p, end);
        if (scheme.empty())
            break;
        const bool digest = sameWord(scheme, "Digest");
        // Only ever raised, never cleared, so it adds up over the several header lines that
        // findDigestChallenge passes in.
        found = found || digest;
        DigestChallenge challenge;
        bool usable = true;
        bool nextScheme = false;
        while (p < end && !nextScheme) {
            while (p < end && (isBlank(*p, Blanks::spaceTab) || *p == ','))
                ++p;
            // Remembered because a name and a new scheme look alike until the next character is
            // seen. In 'Digest nonce="x", Basic realm="y"' the word Basic has no "=" after it, so
            // p goes back to it and the outer loop reads it as a scheme.
            const char* start = p;
            std::string_view name = readToken(p, end);
            if (name.empty()) {
                // Neither a parameter nor a scheme: the rest cannot be read.
                return have;
            }
            const char* afterName = skipBlanks(p, end, Blanks::spaceTab);
            if (afterName == end || *afterName != '=') {
                // A token without "=" starts the next challenge.
                p = start;
                nextScheme = true;
                break;
            }
            p = skipBlanks(afterName + 1, end, Blanks::spaceTab);
            std::string value;
            // After a bad value the position of the next parameter is unknown. The challenge being
            // built is dropped, and one kept earlier still counts.
            if (!readValue(p, end, value))
                return have;
            // Parameters of other schemes are read too, only to get past them. An unusable Digest
            // challenge is also read on to its end, so that a later one can be reached.
            if (digest && !applyParameter(challenge, name, value))
                usable = false;
        }
        if (!digest || !usable || challenge.nonce.empty())
            continue;
        if (isSession(challenge.algorithm) && challenge.qop == DigestQop::None)
            continue; // a session key needs the client nonce that only qop carries
        // Strictly stronger, so among equals the camera's first challenge stays.
        if (!have || strength(challenge.algorithm) > strength(out.algorithm)) {
            out = challenge;
            have = true;
        }
    }
    return have;
}

// Starts over from begin on each call, so after NeedMore the caller passes the whole head again
// with more bytes added. out is meaningful only with Answerable, though it may already have been
// written when NeedMore is returned.
ChallengeSearch findDigestChallenge(const char* begin, const char* end, DigestChallenge& out)
{
    static const char field[] = "www-authenticate:";
    const size_t fieldLength = sizeof field - 1;
    bool found = false, have = false;
    const char* line = begin;
    // The status line first, then one header a line up to the empty one.
    bool first = true;
    while (line < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!lineEnd)
            return ChallengeSearch::NeedMore;
        // Lines may end in CR LF or in a bare LF; the CR is left out of the value, where it would
        // count as a control character.
        const char* valueEnd = lineEnd > line && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
        if (valueEnd == line && !first)
            return have ? ChallengeSearch::Answerable : found ? ChallengeSearch::Unanswerable : ChallengeSearch::None;
        if (!first && static_cast<size_t>(valueEnd - line) > fieldLength &&
            sameWord(std::string_view(line, fieldLength), field)) {
            // Read into a local first, so that a weaker challenge in a later header line cannot
            // overwrite a stronger one in out.
            DigestChallenge challenge;
            if (readDigestChallenges(line + fieldLength, valueEnd, challenge, found) &&
                (!have || strength(challenge.algorithm) > strength(out.algorithm))) {
                out = challenge;
                have = true;
            }
        }
        first = false;
        line = lineEnd + 1;
    }
    return ChallengeSearch::NeedMore;
}

// Hashes in stages: the credentials, then the request, then both with the nonce. Without qop the
// last stage leaves out cnonce and count, so they have no effect there unless the algorithm is a
// session one.
std::string digestResponse(const DigestChallenge& c, std::string_view user, std::string_view password,
                           std::string_view method, std::string_view uri, std::string_view cnonce, uint32_t count)
{
    const std::string_view secretParts[] = {user, c.realm, password};
    std::string ha1 = hashOf(c.algorithm, secretParts);
    if (isSession(c.algorithm)) {
        const std::string_view sessionParts[] = {ha1, c.nonce, cnonce};
        // The parts view ha1 itself; that is sound because hashOf returns a finished string before
        // ha1 is assigned.
        ha1 = hashOf(c.algorithm, sessionParts);
    }
    std::string ha2;
    if (c.qop == DigestQop::AuthInt) {
        const std::string_view emptyBody[] = {std::string_view()};
        // The body is hashed as empty, so an auth-int answer fits only a request sent without a
        // body.
        const std::string bodyHash = hashOf(c.algorithm, emptyBody);
        const std::string_view requestParts[] = {method, uri, bodyHash};
        ha2 = hashOf(c.algorithm, requestParts);
    } else {
        const std::string_view requestParts[] = {method, uri};
        ha2 = hashOf(c.algorithm, requestParts);
    }
    if (c.qop == DigestQop::None) {
        const std::string_view parts[] = {ha1, c.nonce, ha2};
        return hashOf(c.algorithm, parts);
    }
    const std::string nc = countText(count);
    const std::string_view qop = c.qop == DigestQop::Auth ? "auth" : "auth-int";
    const std::string_view parts[] = {ha1, c.nonce, nc, cnonce, qop, ha2};
    return hashOf(c.algorithm, parts);
}

// method, uri, cnonce and count must be those of the request being sent, since the camera repeats
// the hash from them.
std::string digestAuthorization(const DigestChallenge& c, std::string_view user, std::string_view password,
                                std::string_view method, std::string_view uri, std::string_view cnonce, uint32_t count)
{
    std::string out = "Digest ";
    // With userhash only the hash of user and realm is sent as the name; the response below is
    // still computed from the plain user name.
    if (c.userhash) {
        const std::string_view parts[] = {user, c.realm};
        out += "username=";
        appendQuoted(out, hashOf(c.algorithm, parts));
    } else if (isPlainText(user)) {
        out += "username=";
        appendQuoted(out, user);
    } else {
        out += "username*=";
        appendExtendedValue(out, user);
    }
    out += ", realm=";
    appendQuoted(out, c.realm);
    out += ", nonce=";
    appendQuoted(out, c.nonce);
    out += ", uri=";
    appendQuoted(out, uri);
    // Written without quotes, as are qop and nc below, while the values around them are quoted
    // strings.
    if (c.algorithmNamed) {
        out += ", algorithm=";
        out += digestAlgorithmName(c.algorithm);
    }
    out += ", response=";
    appendQuoted(out, digestResponse(c, user, password, method, uri, cnonce, count));
    if (c.qop != DigestQop::None) {
        out += c.qop == DigestQop::Auth ? ", qop=auth" : ", qop=auth-int";
        out += ", nc=";
        out += countText(count);
        out += ", cnonce=";
        appendQuoted(out, cnonce);
    }
    if (c.hasOpaque) {
        out += ", opaque=";
        appendQuoted(out, c.opaque);
    }
    if (c.userhash)
        out += ", userhash=true";
    return out;
}
