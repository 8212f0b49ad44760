/*
 * Answers the camera's two configuration pages from two tables. The camera kind becomes a bit
 * through maskOf, and a table row counts only when its kinds hold that bit. systemInformationBody
 * walks iniRows and prints a line for each row that fits. answerVbItem takes the first fitting row
 * of vbRules, tests feature, profile number and value in that order, and changes params last, so a
 * refused item leaves the settings as they were. Nothing is remembered here between calls; all
 * state lives in the caller's CameraParams.
 */
#include "ControlPages.h"

#include <cstring>

#include "PelcoD.h"
#include "StreamFormats.h"

namespace tavcam {
namespace {

// ---------------------------------------------------------------- ini.htm

struct IniRow {
    // Bit set of camera kinds; the row is printed when it shares a bit with maskOf(params.kind()).
    // A property that the generations spell differently has a row for each spelling.
    unsigned kinds;
    const char* key;     // as the camera writes it
    // Null makes the value the fixed text "1", as in the supportmultiprofile row.
    const char* param;   // where the value comes from
    const char* feature; // row only present when this parameter is "1" (or non-zero)
    // Puts the value, not the key, between double quotes.
    bool quoted;
};

// The order of the rows is the order of the lines on the page. The key differs by generation while
// param is the shared internal name: the value of "imageformat" is printed as Format for kOlder
// and as format for kProfiles. Renaming a key changes what clients read; renaming a param changes
// which value is looked up.
const IniRow iniRows[] = {
    {kProfiles, "supportmultiprofile", nullptr, nullptr, false},
    {kAny, "OEMMaker", "oemmaker", nullptr, false},
    {kAny, "OEMModel", "oemmodel", nullptr, false},
    {kOlder, "SoftwareVersion", "softwareversion", nullptr, false},
    {kProfiles, "softwareversion", "softwareversion", nullptr, false},
    {kOlder, "NetMAC", "macaddress", nullptr, false},
    {kProfiles, "macaddress", "macaddress", nullptr, false},
    {kOlder, "SupportBrightness", "supportbrightness", nullptr, false},
    {kOlder, "SupportContrast", "supportcontrast", nullptr, false},
    {kOlder, "SupportSaturation", "supportsaturation", nullptr, false},
    {kOlder, "SupportHue", "supporthue", nullptr, false},
    {kOlder, "SupportSharpness", "supportsharpness", nullptr, false},
    {kOlder, "SupportMPEG4", "supportmpeg4", nullptr, false},
    {kOlder, "SupportAudio", "supportaudio", nullptr, false},
    {kProfiles, "supportbrightness", "supportbrightness", nullptr, false},
    {kProfiles, "supportcontrast", "supportcontrast", nullptr, false},
    {kProfiles, "supportsaturation", "supportsaturation", nullptr, false},
    {kProfiles, "supporthue", "supporthue", nullptr, false},
    {kProfiles, "supportsharpness", "supportsharpness", nullptr, false},
    {kProfiles, "supportmpeg4", "supportmpeg4", nullptr, false},
    {kProfiles, "supportaudio", "supportaudio", nullptr, false},
    {kAny, "VideoValid", "videovalid", nullptr, false},
    {kOlder, "SupportRS485", "supportrs485", nullptr, false},
    {kProfiles, "supportrs485", "supportrs485", nullptr, false},
    {kOlder, "MaxBrightness", "maxbrightness", "supportbrightness", false},
    {kOlder, "Brightness", "brightness", "supportbrightness", false},
    {kOlder, "MaxSaturation", "maxsaturation", "supportsaturation", false},
    {kOlder, "Saturation", "saturation", "supportsaturation", false},
    {kOlder, "MaxContrast", "maxcontrast", "supportcontrast", false},
    {kOlder, "Contrast", "contrast", "supportcontrast", false},
    {kOlder, "MaxHue", "maxhue", "supporthue", false},
    {kOlder, "Hue", "hue", "supporthue", false},
    {kOlder, "MaxSharpness", "maxsharpness", "supportsharpness", false},
    {kOlder, "Sharpness", "sharpness", "supportsharpness", false},
    {kProfiles, "maxbrightness", "maxbrightness", "supportbrightness", false},
    {kProfiles, "brightness", "brightness", "supportbrightness", false},
    {kProfiles, "maxsaturation", "maxsaturation", "supportsaturation", false},
    {kProfiles, "saturation", "saturation", "supportsaturation", false},
    {kProfiles, "maxcontrast", "maxcontrast", "supportcontrast", false},
    {kProfiles, "contrast", "contrast", "supportcontrast", false},
    {kProfiles, "maxhue", "maxhue", "supporthue", false},
    {kProfiles, "hue", "hue", "supporthue", false},
    {kProfiles, "maxsharpness", "maxsharpness", "supportsharpness", false},
    {kProfiles, "sharpness", "sharpness", "supportsharpness", false},
    {kOlder, "LiveQuality", "quality", nullptr, false},
    {kOlder, "LiveResolution", "resolution", nullptr, false},
    {kProfiles, "livequality", "quality", nullptr, false},
    {kProfiles, "liveresolution", "resolution", nullptr, false},
    {kAny, "MPEG4Quality", "mpeg4quality", "supportmpeg4", false},
    {kAny, "MPEG4Resolution", "mpeg4resolution", "supportmpeg4", false},
    {kAny, "MPEG4FrameRate", "mpeg4framerate", "supportmpeg4", false},
    {kOlder, "VideoMode", "videomode", nullptr, false},
    {kOlder, "Format", "imageformat", nullptr, false},
    {kProfiles, "videomode", "videomode", nullptr, false},
    {kProfiles, "format", "imageformat", nullptr, false},
    {kOlder, "SupportMotion", "supportmotion", nullptr, false},
    {kOlder, "MotionXBlock", "motionxblock", "supportmotion", false},
    {kOlder, "MotionYBlock", "motionyblock", "supportmotion", false},
    {kOlder, "MotionBlock", "motionblock", "supportmotion", true},
    {kOlder, "MotionSensitivity", "motionlevel", "supportmotion", false},
    {kProfiles, "supportmotion", "supportmotion", nullptr, false},
    {kProfiles, "motioncvalue", "motioncvalue", "supportmotion", false},
    {kProfiles, "motionpercentage", "motionpercentage", "supportmotion", false},
    {kProfiles, "motionblock", "motionblock", "supportmotion", false},
    {kOlder, "SupportMaskArea", "supportmaskarea", nullptr, false},
    {kOlder, "MaxMaskArea", "maxmaskarea", "supportmaskarea", false},
    {kOlder, "MaskArea00", "maskarea00", "supportmaskarea", true},
    {kProfiles, "supportmaskarea", "supportmaskarea", nullptr, false},
    {kProfiles, "maxmaskarea", "maxmaskarea", "supportmaskarea", false},
    {kProfiles, "maskarea", "maskarea", "supportmaskarea", false},
    // The older cameras really spell this key so.
    {kOlder, "AudoiBufferSize", "audiobuffersize", "supportaudio", false},
    {kOlder, "AudioEnable", "audioenable", "supportaudio", false},
    {kOlder, "SNTPFQDN", "sntpfqdn", nullptr, false},
    {kProfiles, "sntpip", "ntpfqdn", nullptr, false},
};

// Tells whether a row's feature is present. Both pages use it, so a feature switched off drops its
// lines from ini.htm and makes its words answer NS in vb.htm.
bool featureOn(const CameraParams& params, const char* feature)
{
    // A row without a feature does not depend on one and is always in force.
    if (!feature)
        return true;
    std::string v = params.get(feature);
    // The test is on the text, not on a number: "1" and "2" both count as on, an empty value and
    // exactly "0" as off.
    return !v.empty() && v != "0";
}

// ---------------------------------------------------------------- vb.htm

enum Access : unsigned {
    // Bits, so that one row can serve both forms of a word: with kRead | kWrite, "motionblock"
    // reads and "motionblock=..." sets. kTrigger marks a word sent without a value that is
    // answered with a bare OK and no "=value" part.
    kRead = 1,
    kWrite = 2,
    kTrigger = 4
};

// How checkValue judges a value before it is stored. The low, high and maxParam fields of a rule
// matter for Int alone.
enum class Check {
    // For rows that are not written; checkValue refuses whatever is tested under it.
    None,
    // Taken as sent, without a test of length or content.
    Text,
    Int,      // low..high, or 0..the value of maxParam
    Hex,      // hexadecimal digits only
    Codec,    // "JPEG", "MPEG4", "H.264"
    SizeName, // one of the names in the profile's resolution list
    Rs485,    // hex text of bytes for the serial port
};

// One word of vb.htm. A word may need two rows when reading and setting use different names, such
// as "getbrightness" and "brightness", which share the param "brightness".
struct VbRule {
    const char* key; // "#" stands for a profile number
    unsigned kinds;
    unsigned access;
    // Null is allowed for kTrigger rows alone, because answerVbItem returns for those before it
    // builds the parameter name.
    const char* param; // "#" replaced by the profile number
    Check check;
    int low;
    int high;
    // When set, it replaces high, so the limit follows the camera's own parameter; the 0 in the
    // high column of such rows is not used.
    const char* maxParam;
    // Same meaning as in IniRow: null for no condition, otherwise the parameter that must be on.
    const char* feature;
};

// Searched from the top, and the first row that fits kind, access and key wins. Access is part of
// the match: "brightness" without a value finds no row and is answered UW, as is
// "getbrightness=5". A row with kWrite needs a Check other than None, or every value sent to it
// would be refused.
const VbRule vbRules[] = {
    // Identity.
    {"getserialnumber", kAny, kRead, "serialnumber", Check::None, 0, 0, nullptr, nullptr},
    {"getbiosversion", kAny, kRead, "biosversion", Check::None, 0, 0, nullptr, nullptr},
    {"getsetupversion", kAny, kRead, "setupversion", Check::None, 0, 0, nullptr, nullptr},
    {"getsoftwareversion", kAny, kRead, "softwareversion", Check::None, 0, 0, nullptr, nullptr},
    {"getmac0", kAny, kRead, "macaddress", Check::None, 0, 0, nullptr, nullptr},
    {"getnetip", kAny, kRead, "netip", Check::None, 0, 0, nullptr, nullptr},
    {"getmaxchannel", kAny, kRead, "maxchannel", Check::None, 0, 0, nullptr, nullptr},
    {"OEMModel", kAny, kRead, "oemmodel", Check::None, 0, 0, nullptr, nullptr},
    {"gettitle", kAny, kRead, "cameratitle", Check::None, 0, 0, nullptr, nullptr},
    {"cameratitle", kAny, kWrite, "cameratitle", Check::Text, 0, 0, nullptr, nullptr},
    // Picture adjustments.
    {"supportbrightness", kAny, kRead, "supportbrightness", Check::None, 0, 0, nullptr, nullptr},
    {"supportcontrast", kAny, kRead, "supportcontrast", Check::None, 0, 0, nullptr, nullptr},
    {"supporthue", kAny, kRead, "supporthue", Check::None, 0, 0, nullptr, nullptr},
    {"supportsaturation", kAny, kRead, "supportsaturation", Check::None, 0, 0, nullptr, nullptr},
    {"supportsharpness", kAny, kRead, "supportsharpness", Check::None, 0, 0, nullptr, nullptr},
    {"brightness", kAny, kWrite, "brightness", Check::Int, 0, 0, "maxbrightness", "supportbrightness"},
    {"contrast", kAny, kWrite, "contrast", Check::Int, 0, 0, "maxcontrast", "supportcontrast"},
    {"hue", kAny, kWrite, "hue", Check::Int, 0, 0, "maxhue", "supporthue"},
    {"saturation", kAny, kWrite, "saturation", Check::Int, 0, 0, "maxsaturation", "supportsaturation"},
    {"sharpness", kAny, kWrite, "sharpness", Check::Int, 0, 0, "maxsharpness", "supportsharpness"},
    {"getbrightness", kAny, kRead, "brightness", Check::None, 0, 0, nullptr, "supportbrightness"},
    {"getcontrast", kAny, kRead, "contrast", Check::None, 0, 0, nullptr, "supportcontrast"},
    {"gethue", kAny, kRead, "hue", Check::None, 0, 0, nullptr, "supporthue"},
    {"getsaturation", kAny, kRead, "saturation", Check::None, 0, 0, nullptr, "supportsaturation"},
    {"getsharpness", kAny, kRead, "sharpness", Check::None, 0, 0, nullptr, "supportsharpness"},
    // Single-profile streams.
    {"imageformat", kOlder, kWrite, "imageformat", Check::Int, 0, 1, nullptr, nullptr},
    {"getformat", kOlder, kRead, "imageformat", Check::None, 0, 0, nullptr, nullptr},
    {"quality", kOlder, kWrite, "quality", Check::Int, 0, 4, nullptr, nullptr},
    {"getlivequality", kOlder, kRead, "quality", Check::None, 0, 0, nullptr, nullptr},
    {"resolution", kOlder, kWrite, "resolution", Check::Int, 0, 3, nullptr, nullptr},
    {"getliveresolution", kOlder, kRead, "resolution", Check::None, 0, 0, nullptr, nullptr},
    {"mpeg4quality", kOlder, kRead | kWrite, "mpeg4quality", Check::Int, 0, 4, nullptr, "supportmpeg4"},
    {"mpeg4resolution", kOlder, kRead | kWrite, "mpeg4resolution", Check::Int, 0, 5, nullptr, "supportmpeg4"},
    {"mpeg4framerate", kOlder, kRead | kWrite, "mpeg4framerate", Check::Int, 0, 7, nullptr, "supportmpeg4"},
    {"getxsize", kOlder, kRead, "xsize", Check::None, 0, 0, nullptr, nullptr},
    {"getysize", kOlder, kRead, "ysize", Check::None, 0, 0, nullptr, nullptr},
    // Motion detection.
    {"motionenable", kAny, kWrite, "motionenable", Check::Int, 0, 1, nullptr, "supportmotion"},
    {"getmotionenable", kAny, kRead, "motionenable", Check::None, 0, 0, nullptr, "supportmotion"},
    {"motionlevel", kOlder, kWrite, "motionlevel", Check::Int, 0, 4, nullptr, "supportmotion"},
    {"getmotionsensitivity", kOlder, kRead, "motionlevel", Check::None, 0, 0, nullptr, "supportmotion"},
    {"getmotionmax", kOlder, kRead, "motionmax", Check::None, 0, 0, nullptr, "supportmotion"},
    {"motionblock", kAny, kRead | kWrite, "motionblock", Check::Hex, 0, 0, nullptr, "supportmotion"},
    {"motioncvalue", kProfiles, kRead | kWrite, "motioncvalue", Check::Int, 0, 100, nullptr, "supportmotion"},
    {"motionpercentage", kProfiles, kRead | kWrite, "motionpercentage", Check::Int, 0, 100, nullptr, "supportmotion"},
    // Privacy mask.
    {"maskarea", kAny, kRead | kWrite, "maskarea", Check::Text, 0, 0, nullptr, "supportmaskarea"},
    // Audio.
    {"audioenable", kOlder, kWrite, "audioenable", Check::Int, 0, 1, nullptr, "supportaudio"},
    {"getaudioenable", kOlder, kRead, "audioenable", Check::None, 0, 0, nullptr, "supportaudio"},
    {"audioinenable", kProfiles, kRead | kWrite, "audioinenable", Check::Int, 0, 1, nullptr, "supportaudio"},
    {"audiotype", kProfiles, kRead, "audiotype", Check::None, 0, 0, nullptr, "supportaudio"},
    // Time server.
    {"sntpfqdn", kOlder, kWrite, "sntpfqdn", Check::Text, 0, 0, nullptr, nullptr},
    {"timezone", kOlder, kWrite, "timezone", Check::Int, 0, 99, nullptr, nullptr},
    {"ntpfqdn", kProfiles, kWrite, "ntpfqdn", Check::Text, 0, 0, nullptr, nullptr},
    {"wintimezone", kProfiles, kWrite, "wintimezone", Check::Int, 0, 99, nullptr, nullptr},
    {"setdaylight", kAny, kWrite, "setdaylight", Check::Int, 0, 1, nullptr, nullptr},
    {"timefrequency", kAny, kWrite, "timefrequency", Check::Int, -1, 8, nullptr, nullptr},
    // Alarm input and output.
    {"setgioinenable", kAny, kWrite, "setgioinenable", Check::Int, 0, 1, nullptr, nullptr},
    {"setgiooutenable", kAny, kWrite, "setgiooutenable", Check::Int, 0, 1, nullptr, nullptr},
    {"setgiointype", kAny, kWrite, "setgiointype", Check::Int, 0, 1, nullptr, nullptr},
    {"setgioouttype", kAny, kWrite, "setgioouttype", Check::Int, 0, 1, nullptr, nullptr},
    {"setgioout0data", kOlder, kWrite, "gioout0data", Check::Int, 0, 1, nullptr, nullptr},
    {"getgiooutdata", kOlder, kRead, "gioout0data", Check::None, 0, 0, nullptr, nullptr},
    {"giooutalwayson", kProfiles, kRead | kWrite, "giooutalwayson", Check::Int, 0, 1, nullptr, nullptr},
    // RS485 port.
    {"set485type", kAny, kWrite, "set485type", Check::Int, 0, 9, nullptr, "supportrs485"},
    {"set485speed", kAny, kWrite, "set485speed", Check::Int, 0, 9, nullptr, "supportrs485"},
    {"set485id", kAny, kWrite, "set485id", Check::Int, 0, 255, nullptr, "supportrs485"},
    {"rs485output", kAny, kWrite, "rs485output", Check::Rs485, 0, 0, nullptr, "supportrs485"},
    // Profiles.
    {"getnumprofile", kProfiles, kRead, "numprofile", Check::None, 0, 0, nullptr, nullptr},
    {"supportprofile#", kProfiles, kRead, "supportprofile#", Check::None, 0, 0, nullptr, nullptr},
    {"profile#ratename", kProfiles, kRead, "profile#ratename", Check::None, 0, 0, nullptr, nullptr},
    {"profile#resolutionname", kProfiles, kRead, "profile#resolutionname", Check::None, 0, 0, nullptr, nullptr},
    {"getprofile#format", kProfiles, kRead, "profile#format", Check::None, 0, 0, nullptr, nullptr},
    {"profile#format", kProfiles, kWrite, "profile#format", Check::Codec, 0, 0, nullptr, nullptr},
    {"profile#resolution", kProfiles, kRead | kWrite, "profile#resolution", Check::SizeName, 0, 0, nullptr, nullptr},
    {"profile#rate", kProfiles, kRead | kWrite, "profile#rate", Check::Int, 1, 60, nullptr, nullptr},
    {"profile#qmode", kProfiles, kRead | kWrite, "profile#qmode", Check::Int, 0, 1, nullptr, nullptr},
    {"getprofile#quality", kProfiles, kRead, "profile#quality", Check::None, 0, 0, nullptr, nullptr},
    {"profile#quality", kProfiles, kWrite, "profile#quality", Check::Int, 0, 5, nullptr, nullptr},
    {"getprofile#bps", kProfiles, kRead, "profile#bps", Check::None, 0, 0, nullptr, nullptr},
    {"profile#bps", kProfiles, kWrite, "profile#bps", Check::Text, 0, 0, nullptr, nullptr},
    {"getprofile#xsize", kProfiles, kRead, "profile#xsize", Check::None, 0, 0, nullptr, nullptr},
    {"getprofile#ysize", kProfiles, kRead, "profile#ysize", Check::None, 0, 0, nullptr, nullptr},
    {"videocodec", kProfiles, kTrigger, nullptr, Check::None, 0, 0, nullptr, nullptr},
};

// Compared letter for letter, so "jpeg" is refused where "JPEG" is taken.
const char* const codecNames[] = {"JPEG", "MPEG4", "H.264"};

// Matches key against a rule key; a "#" in the rule takes 1 to 3 digits,
// which become profile (0 when the rule has no "#").
bool matchKey(const char* ruleKey, const std::string& key, int& profile)
{
    // Reset on every call, so a rule that failed to match leaves no number behind for the next
    // one.
    profile = 0;
    const char* hash = std::strchr(ruleKey, '#');
    if (!hash)
        return key == ruleKey;
    size_t prefix = static_cast<size_t>(hash - ruleKey);
    const char* suffix = hash + 1;
    size_t suffixLength = std::strlen(suffix);
    // The length test leaves room for at least one digit and keeps prefix and suffix from
    // overlapping. It also makes the subtraction in the suffix comparison below unable to wrap
    // around.
    if (key.size() < prefix + 1 + suffixLength || key.compare(0, prefix, ruleKey, prefix) != 0)
        return false;
    if (key.compare(key.size() - suffixLength, suffixLength, suffix) != 0)
        return false;
    // What remains between prefix and suffix. For the rule "profile#rate" and the key
    // "profile12rate" the prefix is 7 long and the suffix 4, so 13 - 7 - 4 = 2 characters are
    // left: "12".
    std::string digits = key.substr(prefix, key.size() - prefix - suffixLength);
    // A leading zero is refused, so "profile0rate" and "profile01rate" do not match. Profile 0 can
    // therefore stand for "no number in this rule", and each profile has a single spelling.
    if (digits.empty() || digits.size() > 3 || digits[0] == '0')
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    // Cannot throw: the text is one to three decimal digits, at most 999.
    profile = std::stoi(digits);
    return true;
}

// Turns a rule's pattern into a real parameter name: "profile#rate" with 2 gives "profile2rate". A
// pattern without "#" comes back unchanged, whatever the number. The pattern must not be null.
std::string withProfile(const char* pattern, int profile)
{
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (*p == '#')
            out += std::to_string(profile);
        else
            out += *p;
    }
    return out;
}

// Reads a parameter for an answer. The two plain picture sizes are worked out here from resolution
// and video mode, so they follow a change of either setting at once; all other names are looked up
// directly.
std::string derivedValue(const CameraParams& params, const std::string& param)
{
    // The whole name is compared, so "profile1xsize" does not come this way and is read from
    // params.
    if (param == "xsize" || param == "ysize") {
        PictureSize size = jpegSizeOf(params.getInt("resolution", 0), params.getInt("videomode", 0));
        return std::to_string(param[0] == 'x' ? size.width : size.height);
    }
    return params.get(param);
}

// True for an empty text as well, so the caller has to test for that itself.
bool isHex(const std::string& text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// Looks for value as a whole entry of a list separated by semicolons. In "640x480;320x240" the
// second entry starts at 8 and is 7 long, so "320x240" matches but "320" does not.
bool inList(const std::string& list, const std::string& value)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        // An empty entry, as between two semicolons, is skipped, so an empty value is never found.
        if (end > start && list.compare(start, end - start, value) == 0)
            return true;
        // After the last entry end is list.size(), so start becomes one more than that and the
        // loop ends.
        start = end + 1;
    }
    return false;
}

// Returns false when the camera refuses the value; value may be normalised.
bool checkValue(const CameraParams& params, const VbRule& rule, int profile, std::string& value)
{
    switch (rule.check) {
    case Check::None:
        return false;
    case Check::Text:
        return true;
    case Check::Int: {
        long long v = 0;
        if (!parseWholeInt(value, v))
            return false;
        // Read at the time of the setting, so a changed maximum holds from the next item on. If
        // maxbrightness is 100, then 100 is taken and 101 refused.
        long long high = rule.maxParam ? params.getInt(rule.maxParam, 0) : rule.high;
        if (v < rule.low || v > high)
            return false;
        // Stores the number in plain decimal form, so later reads give one spelling however the
        // client wrote it.
        value = std::to_string(v);
        return true;
    }
    case Check::Hex:
        // isHex accepts an empty text, hence the separate test.
        return !value.empty() && isHex(value);
    case Check::Codec:
        for (const char* name : codecNames)
            if (value == name)
                return true;
        return false;
    case Check::SizeName:
        // The allowed names come from the same profile the setting is for, so a size may be valid
        // for profile 1 and refused for profile 2.
        return inList(params.get(withProfile("profile#resolutionname", profile)), value);
    case Check::Rs485: {
        // The decoded bytes serve only as proof that the text converts; the text itself is what is
        // stored and handed on.
        std::vector<uint8_t> bytes;
        return !value.empty() && hexToBytes(value, bytes);
    }
    }
    return false;
}

} // namespace

// Builds the body alone, without HTTP headers. Values are read from params on each call, so
// settings made through vb.htm show in the next page when both use the same parameter.
std::string systemInformationBody(const CameraParams& params)
{
    unsigned mask = maskOf(params.kind());
    std::string body;
    for (const IniRow& row : iniRows) {
        // Both conditions drop the whole line; a client sees a missing key, not an empty value.
        if (!(row.kinds & mask) || !featureOn(params, row.feature))
            continue;
        std::string value = row.param ? params.get(row.param) : std::string("1");
        body += row.key;
        body += '=';
        if (row.quoted)
            body += '"';
        body += value;
        if (row.quoted)
            body += '"';
        body += "\r\n";
    }
    return body;
}

// Each item is answered on its own, so a refused one does not undo or stop the others of a query.
// The returned text has no line end; the caller has to add it.
std::string answerVbItem(CameraParams& params, const QueryItem& item, std::vector<std::string>& rs485)
{
    unsigned mask = maskOf(params.kind());
    const VbRule* found = nullptr;
    int profile = 0;
    for (const VbRule& rule : vbRules) {
        if (!(rule.kinds & mask))
            continue;
        // The form of the item decides what is looked for: with a value only settings, without one
        // reads and triggers.
        unsigned wanted = item.hasValue ? kWrite : (kRead | kTrigger);
        if (!(rule.access & wanted))
            continue;
        // A match also sets profile. The loop stops at once, because another call to matchKey
        // would overwrite it.
        if (matchKey(rule.key, item.key, profile)) {
            found = &rule;
            break;
        }
    }
    // A word that exists only for the other camera generation ends here too, since its rows were
    // skipped: it is UW, not NS.
    if (!found)
        return "UW " + item.key;
    if (!featureOn(params, found->feature))
        return "NS " + item.key;
    // Profiles count from 1. With three profiles, "profile3rate" goes on and "profile4rate" is
    // answered NS, before a parameter of that profile is read or set.
    if (profile != 0 && profile > params.profileCount())
        return "NS " + item.key;
    // Has to come before withProfile, since a trigger row has a null param.
    if (found->access & kTrigger)
        return "OK " + item.key;
    std::string param = withProfile(found->param, profile);
    if (!item.hasValue)
        return "OK " + item.key + "=" + derivedValue(params, param);
    // A copy, because checkValue may rewrite the value while item is const.
    std::string value = item.value;
    if (!checkValue(params, *found, profile, value))
        return "NG " + item.key;
    // Collected for the caller, which gets the texts in the order of the items. Nothing is sent
    // from here, and the value is stored as a parameter like any other setting.
    if (found->check == Check::Rs485)
        rs485.push_back(value);
    params.set(param, value);
    return "OK " + item.key;
}

} // namespace tavcam
