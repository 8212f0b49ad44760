// The settings of one simulated camera, held under the names the camera's own
// pages use ("brightness", "quality", "profile2format"...). Control requests
// change them and the streams follow them.
#pragma once

#include <map>
#include <string>

namespace tavcam {

enum class Kind {
    Jpeg,
    Mpeg4,
    Multiprofile
};

bool parseKind(const std::string& text, Kind& kind);
const char* kindName(Kind kind);

// Bit masks over the kinds, used by the tables.
enum KindMask : unsigned {
    kJpeg = 1,
    kMpeg4 = 2,
    kProfiles = 4,
    kOlder = kJpeg | kMpeg4,
    kAny = kJpeg | kMpeg4 | kProfiles,
};

unsigned maskOf(Kind kind);

class CameraParams {
public:
    void reset(Kind kind, int cameraNumber);
    Kind kind() const { return kind_; }
    bool multiprofile() const { return kind_ == Kind::Multiprofile; }

    // Stored value, or a value derived from stored ones ("profile2xsize",
    // "maskarea00"); empty when unknown.
    std::string get(const std::string& name) const;
    int getInt(const std::string& name, int fallback) const;
    bool isOn(const std::string& name) const { return get(name) == "1"; }
    bool has(const std::string& name) const;
    void set(const std::string& name, const std::string& value);

    // Changes every time a value changes, so streams can notice cheaply.
    unsigned version() const { return version_; }
    const std::map<std::string, std::string>& values() const { return values_; }
    int profileCount() const;

private:
    Kind kind_ = Kind::Jpeg;
    std::map<std::string, std::string> values_;
    unsigned version_ = 0;
};

// Reads a whole decimal integer (optional sign); false on anything else.
bool parseWholeInt(const std::string& text, long long& value);
// "640x480" to its numbers; false unless both are positive.
bool parseSize(const std::string& text, int& width, int& height);

} // namespace tavcam
