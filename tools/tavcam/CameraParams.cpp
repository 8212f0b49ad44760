/*
 * Keeps a camera's settings as text under their names, filled from one table of defaults whose
 * rows are chosen by a bit mask of camera kinds. reset selects and expands the rows, set changes
 * single entries, and get looks in the map first and derives a few names from other entries when
 * nothing is stored. getInt and has build on get, so derived names work there too. The version
 * number goes up on reset and on changed values and is not set back by reset, so a reader can
 * compare numbers instead of settings.
 */
#include "CameraParams.h"

#include <cstdio>

#include "Escape.h"

namespace tavcam {
namespace {

// One row of the table; kinds is a KindMask combination naming the cameras that receive it. If two
// rows with the same name apply to one kind, the later row wins, because reset assigns them in
// order.
struct DefaultValue {
    unsigned kinds;
    const char* name;
    const char* value;
};

// A fresh camera of each kind. "%c" in a value is replaced by the camera
// number, "%m" by its hardware address.
const DefaultValue defaults[] = {
    // Identity.
    {kAny, "oemmaker", "Tavcam"},
    {kJpeg, "oemmodel", "TC-110"},
    {kMpeg4, "oemmodel", "TC-210"},
    {kProfiles, "oemmodel", "TC-320"},
    {kOlder, "softwareversion", "0x0105"},
    {kProfiles, "softwareversion", "0x0203"},
    {kAny, "macaddress", "%m"},
    {kAny, "serialnumber", "TC%c"},
    {kAny, "biosversion", "0x0100"},
    {kAny, "setupversion", "0x0100"},
    {kAny, "netip", "127.0.0.1"},
    {kAny, "maxchannel", "1"},
    {kAny, "videovalid", "1"},
    {kAny, "cameratitle", "Camera%c"},
    // Capabilities.
    {kAny, "supportbrightness", "1"},
    {kAny, "supportcontrast", "1"},
    {kAny, "supportsaturation", "1"},
    {kAny, "supporthue", "1"},
    {kAny, "supportsharpness", "1"},
    {kJpeg, "supportmpeg4", "0"},
    {kMpeg4, "supportmpeg4", "1"},
    {kProfiles, "supportmpeg4", "0"},
    {kAny, "supportaudio", "1"},
    {kAny, "supportrs485", "1"},
    {kAny, "supportmaskarea", "1"},
    {kOlder, "supportmotion", "2"},
    {kProfiles, "supportmotion", "1"},
    // Picture.
    {kOlder, "maxbrightness", "255"},
    {kOlder, "maxcontrast", "255"},
    {kOlder, "maxsaturation", "255"},
    {kOlder, "maxhue", "255"},
    {kOlder, "maxsharpness", "255"},
    {kOlder, "brightness", "128"},
    {kOlder, "contrast", "128"},
    {kOlder, "saturation", "128"},
    {kOlder, "hue", "128"},
    {kOlder, "sharpness", "128"},
    {kProfiles, "maxbrightness", "100"},
    {kProfiles, "maxcontrast", "100"},
    {kProfiles, "maxsaturation", "100"},
    {kProfiles, "maxhue", "100"},
    {kProfiles, "maxsharpness", "100"},
    {kProfiles, "brightness", "50"},
    {kProfiles, "contrast", "50"},
    {kProfiles, "saturation", "50"},
    {kProfiles, "hue", "50"},
    {kProfiles, "sharpness", "50"},
    // Single-profile streams: JPEG quality and resolution codes, MPEG-4
    // quality, resolution and frame-rate index, video system, stream format.
    {kAny, "quality", "2"},
    {kAny, "resolution", "1"},
    {kMpeg4, "mpeg4quality", "2"},
    {kMpeg4, "mpeg4resolution", "1"},
    {kMpeg4, "mpeg4framerate", "0"},
    {kAny, "videomode", "0"},
    {kJpeg, "imageformat", "0"},
    {kMpeg4, "imageformat", "1"},
    {kProfiles, "imageformat", "0"},
    // Motion.
    {kAny, "motionenable", "0"},
    {kOlder, "motionxblock", "12"},
    {kOlder, "motionyblock", "8"},
    {kOlder, "motionblock", "ffffffffffffffffffffffff"},
    {kOlder, "motionlevel", "2"},
    {kOlder, "motionmax", "4"},
    {kProfiles, "motioncvalue", "50"},
    {kProfiles, "motionpercentage", "1"},
    {kProfiles, "motionblock",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    // Privacy mask, in the form the maskarea setting writes it.
    {kAny, "maxmaskarea", "1"},
    {kAny, "maskarea", "000000000000000"},
    // Audio.
    {kOlder, "audioenable", "0"},
    {kOlder, "audiobuffersize", "4096"},
    {kProfiles, "audioinenable", "1"},
    {kProfiles, "audiotype", "G.726"},
    // Time server.
    {kOlder, "sntpfqdn", "127.0.0.1"},
    {kOlder, "timezone", "12"},
    {kProfiles, "ntpfqdn", "127.0.0.1"},
    {kProfiles, "wintimezone", "28"},
    {kAny, "setdaylight", "0"},
    {kAny, "timefrequency", "1"},
    // Alarm input and output, RS485 port.
    {kOlder, "gioout0data", "0"},
    {kProfiles, "giooutalwayson", "0"},
    {kAny, "setgioinenable", "0"},
    {kAny, "setgiooutenable", "0"},
    {kAny, "setgiointype", "0"},
    {kAny, "setgioouttype", "0"},
    {kAny, "set485type", "0"},
    {kAny, "set485speed", "2"},
    {kAny, "set485id", "1"},
    // Profiles: the first is not usable, the second streams H.264 and the
    // third JPEG.
    {kProfiles, "numprofile", "3"},
    {kProfiles, "supportprofile1", "0"},
    {kProfiles, "profile1format", "MPEG4"},
    {kProfiles, "profile1resolutionname", "720x480;640x480"},
    {kProfiles, "profile1resolution", "720x480"},
    {kProfiles, "profile1ratename", "30;15;5"},
    {kProfiles, "profile1rate", "30"},
    {kProfiles, "profile1qmode", "1"},
    {kProfiles, "profile1quality", "2"},
    {kProfiles, "profile1bps", "2M"},
    {kProfiles, "supportprofile2", "1"},
    {kProfiles, "profile2format", "H.264"},
    {kProfiles, "profile2resolutionname", "1280x720;640x480;320x240"},
    {kProfiles, "profile2resolution", "640x480"},
    {kProfiles, "profile2ratename", "30;25;15;10;5"},
    {kProfiles, "profile2rate", "30"},
    {kProfiles, "profile2qmode", "1"},
    {kProfiles, "profile2quality", "2"},
    {kProfiles, "profile2bps", "2M"},
    {kProfiles, "supportprofile3", "1"},
    {kProfiles, "profile3format", "JPEG"},
    {kProfiles, "profile3resolutionname", "640x480;320x240"},
    {kProfiles, "profile3resolution", "640x480"},
    {kProfiles, "profile3ratename", "30;15;10;5;1"},
    {kProfiles, "profile3rate", "15"},
    {kProfiles, "profile3qmode", "1"},
    {kProfiles, "profile3quality", "2"},
    {kProfiles, "profile3bps", "1M"},
};

struct KindName {
    Kind kind;
    const char* name;
};

// Used in both directions, by parseKind and kindName, so the two cannot disagree about a name.
const KindName kindNames[] = {
    {Kind::Jpeg, "jpeg"},
    {Kind::Mpeg4, "mpeg4"},
    {Kind::Multiprofile, "multiprofile"},
};

// rest receives the prefix length on a match and is left alone otherwise.
bool startsWith(const std::string& s, const char* prefix, size_t& rest)
{
    size_t n = std::char_traits<char>::length(prefix);
    if (s.compare(0, n, prefix) != 0)
        return false;
    rest = n;
    return true;
}

bool endsWith(const std::string& s, const std::string& suffix)
{
    // The size test comes first because the subtraction is unsigned and would wrap round for a
    // string shorter than the suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A character that is not a hex digit counts as 0, so a malformed mask still yields seven numbers.
int hexDigitOrZero(char c) { return hexDigitValue(c) < 0 ? 0 : hexDigitValue(c); }

// The older cameras report the privacy mask as decimal fields:
// enabled, extra, left, top, right, bottom, extra.
std::string maskAreaDecimal(const std::string& hex)
{
    // The last field covers digits 12 to 14, so anything shorter than 15 digits cannot be read and
    // is reported as all zeros.
    if (hex.size() < 15)
        return "0,0,0,0,0,0,0";
    // Reads n hex digits starting at position at, highest digit first: "0A0" gives 160.
    auto field = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = 0; i < n; ++i)
            v = v * 16 + hexDigitOrZero(hex[at + i]);
        return v;
    };
    char out[96];
    // The third digit is printed last, after the four coordinates. "1000100200A0078" becomes
    // "1,0,16,32,160,120,0".
    std::snprintf(out, sizeof out, "%d,%d,%d,%d,%d,%d,%d", field(0, 1), field(1, 1), field(3, 3), field(6, 3),
                  field(9, 3), field(12, 3), field(2, 1));
    return out;
}

} // namespace

// The match is exact, including case, and kind is left unchanged when the text is unknown.
bool parseKind(const std::string& text, Kind& kind)
{
    for (const KindName& k : kindNames)
        if (text == k.name) {
            kind = k.kind;
            return true;
        }
    return false;
}

const char* kindName(Kind kind)
{
    for (const KindName& k : kindNames)
        if (k.kind == kind)
            return k.name;
    return "?";
}

unsigned maskOf(Kind kind)
{
    switch (kind) {
    case Kind::Jpeg:
        return kJpeg;
    case Kind::Mpeg4:
        return kMpeg4;
    case Kind::Multiprofile:
        return kProfiles;
    }
    // Reached only by a value outside the enumerators; a mask of 0 selects no defaults in reset.
    return 0;
}

// Discards every stored value, including those changed through set, so settings of the previous
// kind do not linger.
void CameraParams::reset(Kind kind, int cameraNumber)
{
    kind_ = kind;
    values_.clear();
    char number[16], mac[32];
    std::snprintf(number, sizeof number, "%d", cameraNumber);
    // The last two bytes carry the low 16 bits of the camera number: camera 300 ends in 01:2C.
    // Numbers 65536 apart would share an address.
    std::snprintf(mac, sizeof mac, "00:0A:0B:0C:%02X:%02X", (cameraNumber >> 8) & 0xFF, cameraNumber & 0xFF);
    unsigned mask = maskOf(kind);
    for (const DefaultValue& d : defaults) {
        if (!(d.kinds & mask))
            continue;
        std::string value;
        // Expands the placeholders, so "Camera%c" becomes "Camera3" for camera 3. A percent sign
        // followed by anything else is copied as it stands, and looking at p[1] is within bounds
        // because the terminator follows the last character.
        for (const char* p = d.value; *p; ++p) {
            if (p[0] == '%' && p[1] == 'c') {
                value += number;
                ++p;
            } else if (p[0] == '%' && p[1] == 'm') {
                value += mac;
                ++p;
            } else {
                value += *p;
            }
        }
        values_[d.name] = value;
    }
    // Raised even if the new values equal the old ones, so a reset is always noticed.
    ++version_;
}

std::string CameraParams::get(const std::string& name) const
{
    auto it = values_.find(name);
    // A stored value takes precedence, so setting a derived name explicitly replaces the
    // derivation.
    if (it != values_.end())
        return it->second;
    size_t rest = 0;
    // Built from the current maskarea on each call, so the two forms stay in step. A missing
    // maskarea gives an empty string and therefore all zeros.
    if (name == "maskarea00")
        return maskAreaDecimal(get("maskarea"));
    if (startsWith(name, "profile", rest) && (endsWith(name, "xsize") || endsWith(name, "ysize"))) {
        // Both suffixes have five letters. "profile2xsize" leads to "profile2resolution", and with
        // "640x480" stored there the answer is "640"; the ysize name gives "480". An absent or
        // unreadable resolution gives an empty string.
        std::string profile = name.substr(0, name.size() - 5);
        int w = 0, h = 0;
        if (!parseSize(get(profile + "resolution"), w, h))
            return std::string();
        return std::to_string(name[name.size() - 5] == 'x' ? w : h);
    }
    return std::string();
}

int CameraParams::getInt(const std::string& name, int fallback) const
{
    long long v = 0;
    // The fallback covers missing, non-numeric and out-of-range values alike. The range is
    // symmetric, so -2147483648 also yields the fallback.
    if (!parseWholeInt(get(name), v) || v < -2147483647LL || v > 2147483647LL)
        return fallback;
    return static_cast<int>(v);
}

// A stored name counts even if its value is empty, while a derived one counts only when it yields
// text. "maskarea00" is therefore present for every kind.
bool CameraParams::has(const std::string& name) const { return values_.count(name) != 0 || !get(name).empty(); }

void CameraParams::set(const std::string& name, const std::string& value)
{
    // Creates the entry if it is missing. A new name given an empty value is stored without
    // raising the version, since the fresh slot already equals it.
    std::string& slot = values_[name];
    if (slot != value) {
        slot = value;
        ++version_;
    }
}

int CameraParams::profileCount() const
{
    int n = getInt("numprofile", 0);
    // Clamped to 0 to 99, so a count set by a request cannot be negative or make a loop over the
    // profiles run very long.
    return n < 0 ? 0 : (n > 99 ? 99 : n);
}

// value is written only on success, so a caller's initial value survives a failed parse.
bool parseWholeInt(const std::string& text, long long& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Refuses empty text and a sign with no digits.
    if (i >= text.size())
        return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        // Tested before the multiplication, so v stays at or below 1000000000009 and cannot
        // overflow. Callers needing a narrower range check it themselves, as getInt does.
        if (v > 100000000000LL)
            return false;
        v = v * 10 + (text[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

// Neither output is touched unless the whole text is accepted.
bool parseSize(const std::string& text, int& width, int& height)
{
    size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    long long w = 0, h = 0;
    // The split is at the first x, so "640x480x2" fails because "480x2" is not a whole number, and
    // "640x" fails on its empty second half.
    if (!parseWholeInt(text.substr(0, x), w) || !parseWholeInt(text.substr(x + 1), h))
        return false;
    // Each side may be 1 to 8192, which also makes the casts to int lossless.
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

} // namespace tavcam
