/*
 * Builds the text of the GET requests that read and change a camera's numbered stream profiles,
 * along with its motion and audio-in settings. Each builder starts from vbQuery and appends keys,
 * with values where something is set; the callers get a string and nothing is sent here. Profile
 * numbers go in as given, without a range check.
 */
#include "camera/ProfileRequests.h"

#include "camera/CgiKeyword.h"
#include "camera/RequestBuilder.h"

namespace {

// "GET /vb.htm?"
std::string vbQuery()
{
    std::string head(cgiWord(kwGet));
    head += " /";
    head += cgiWord(kwVbHtm);
    head += cgiWord(kwQuery);
    return head;
}

// "profile" P name, with "get" in front when asked.
std::string profileKey(unsigned profile, const char* name, bool withGet = false)
{
    std::string key = withGet ? "getprofile" : "profile";
    key += std::to_string(profile);
    key += name;
    return key;
}

// The profile setting requests end with the bare "videocodec", which makes
// the camera apply the new profile settings.
std::string profileSetting(unsigned profile, const char* name, const std::string& value)
{
    std::string head = vbQuery();
    head += profileKey(profile, name);
    head += cgiWord(kwEquals);
    head += value;
    head += cgiWord(kwAnd);
    head += cgiWord(kwVideoCodec);
    return head;
}

} // namespace

std::string buildProfileNumbersHead() { return vbQuery() + cgiWord(kwGetNumProfile); }

std::string buildProfileSupportHead(unsigned profile)
{
    return vbQuery() + cgiWord(kwSupportProfile) + std::to_string(profile);
}

std::string buildProfileRateNamesHead(unsigned profile) { return vbQuery() + profileKey(profile, "ratename"); }

std::string buildProfileResolutionNamesHead(unsigned profile)
{
    return vbQuery() + profileKey(profile, "resolutionname");
}

std::string buildNowProfileSettingsHead(unsigned profile)
{
    // withGet is kept per item because the keys in this one query differ in their prefix.
    struct Item {
        const char* name;
        bool withGet;
    };
    static const Item profileItems[] = {
        {"ratename", false}, {"resolutionname", false}, {"format", true}, {"resolution", false}, {"rate", false},
        {"qmode", false},    {"quality", true},         {"bps", true},    {"xsize", true},       {"ysize", true},
    };
    static const CgiKeyword plainItems[] = {kwMotionBlock, kwMotionCValue, kwMotionPercentage,
                                            kwMaskArea,    kwAudioType,    kwAudioInEnable};
    std::string head = vbQuery();
    // Keeps the separator off the front of the query. The second loop needs no such test, since
    // the profile items already stand before it.
    bool first = true;
    for (const Item& item : profileItems) {
        if (!first)
            head += cgiWord(kwAnd);
        first = false;
        head += profileKey(profile, item.name, item.withGet);
    }
    for (CgiKeyword key : plainItems) {
        head += cgiWord(kwAnd);
        head += cgiWord(key);
    }
    return head;
}

std::string buildProfileFormatHead(unsigned profile, std::string_view value)
{
    // Encoded because the value is free text, in which a character such as "&" would otherwise end
    // the parameter early.
    return profileSetting(profile, "format", percentEncode(value));
}

std::string buildProfileResolutionHead(unsigned profile, std::string_view value)
{
    return profileSetting(profile, "resolution", percentEncode(value));
}

// With a 32-bit unsigned, -1 is sent as 4294967295.
std::string buildProfileRateHead(unsigned profile, int rate)
{
    // The camera reads the rate unsigned; a negative host value wraps.
    return profileSetting(profile, "rate", std::to_string(static_cast<unsigned>(rate)));
}

// Sends qmode=1 and the quality together in one request, with the quality converted from the
// host's scale to the camera's code.
std::string buildProfileQualityHead(unsigned profile, int hostQuality)
{
    std::string head = vbQuery();
    head += profileKey(profile, "qmode");
    head += "=1";
    head += cgiWord(kwAnd);
    head += profileKey(profile, "quality");
    head += cgiWord(kwEquals);
    head += std::to_string(qualityToCamera(hostQuality));
    head += cgiWord(kwAnd);
    head += cgiWord(kwVideoCodec);
    return head;
}

// Negative input counts as 0, and 5 is sent as 50. The product is formed in long long because ten
// times a large int would overflow. The setting carries no profile number, and the request does
// not end with the video codec word.
std::string buildProfileMotionSensitivityHead(int sensitivity)
{
    // The camera's motion threshold runs ten times finer than the host's
    // sensitivity scale.
    long long value = sensitivity < 0 ? 0 : 10LL * sensitivity;
    std::string head = vbQuery();
    head += cgiWord(kwMotionCValue);
    head += cgiWord(kwEquals);
    head += std::to_string(value);
    head += cgiWord(kwAnd);
    head += cgiWord(kwMotionPercentage);
    head += "=1";
    return head;
}

// Not tied to a profile either, but it closes with the same bare word as the profile settings.
std::string buildProfileAudioInEnableHead(bool enabled)
{
    std::string head = vbQuery();
    head += cgiWord(kwAudioInEnable);
    head += cgiWord(kwEquals);
    head += enabled ? "1" : "0";
    head += cgiWord(kwAnd);
    head += cgiWord(kwVideoCodec);
    return head;
}
