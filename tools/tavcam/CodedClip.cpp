/*
 * Cuts a raw elementary stream at its 00 00 01 start codes into the frames of a clip.
 * findStartCodes lists the codes, cutMpeg4 or cutH264 turns the spans between them into units and
 * groups these into frames, and chooseFirstFrame then picks where a new connection joins. Both
 * cutters empty clip.frames first; when they return false, error is set and clip may hold some
 * frames already cut.
 */
#include "CodedClip.h"

#include <cstdint>

namespace tavcam {
namespace {

struct StartCode {
    size_t at;    // offset of the 00 00 01
    uint8_t code; // the byte after it
};

std::vector<StartCode> findStartCodes(const std::string& s)
{
    std::vector<StartCode> codes;
    // Needs a byte after the 00 00 01, so a start code at the very end of the stream is not
    // listed.
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            codes.push_back({i, static_cast<uint8_t>(s[i + 3])});
            i += 2;
        }
    }
    return codes;
}

void chooseFirstFrame(CodedClip& clip)
{
    // The last frame before the second key frame, when it is not a key frame.
    size_t keys = 0;
    // With key frames at 0 and 12 this picks 11. If the second key frame directly follows another
    // key frame, the count runs past 2 and the fallback below decides.
    for (size_t i = 0; i < clip.frames.size(); ++i) {
        if (clip.frames[i].key && ++keys == 2 && i > 0 && !clip.frames[i - 1].key) {
            clip.firstFrame = i - 1;
            return;
        }
    }
    clip.firstFrame = clip.frames.size() > 1 && !clip.frames[1].key ? 1 : 0;
}

} // namespace

bool cutMpeg4(const std::string& s, CodedClip& clip, std::string& error)
{
    clip.frames.clear();
    std::vector<StartCode> codes = findStartCodes(s);
    std::string vol;
    std::string group; // GOV header waiting for its picture
    for (size_t i = 0; i < codes.size(); ++i) {
        size_t begin = codes[i].at;
        size_t end = i + 1 < codes.size() ? codes[i + 1].at : s.size();
        uint8_t code = codes[i].code;
        if (code >= 0x20 && code <= 0x2F) {
            vol = s.substr(begin, end - begin);
        } else if (code == 0xB3) {
            group = s.substr(begin, end - begin);
        } else if (code == 0xB6) {
            // Four bytes of start code plus one of picture header are needed to read the type
            // below; a shorter picture is skipped together with its group header.
            if (end - begin < 5) {
                group.clear();
                continue;
            }
            // The top two bits of the picture header are the coding type, 0 for intra: 0x10 gives
            // 0, a key frame, and 0x56 gives 1.
            bool key = (static_cast<uint8_t>(s[begin + 4]) >> 6) == 0;
            CodedFrame frame;
            frame.key = key;
            std::string bytes;
            if (key) {
                if (vol.empty()) {
                    error = "MPEG-4 key frame before any video object layer header";
                    return false;
                }
                // The length is given because the literal starts with zero bytes.
                bytes.append("\x00\x00\x01\x01", 4);
                bytes += vol;
                bytes += group;
            }
            bytes.append(s, begin, end - begin);
            frame.units.push_back(std::make_shared<const std::string>(std::move(bytes)));
            clip.frames.push_back(std::move(frame));
            group.clear();
        }
        // Visual object sequence, visual object and user data stay out.
    }
    if (clip.frames.empty() || !clip.frames[0].key) {
        error = "MPEG-4 stream without a leading key frame";
        return false;
    }
    chooseFirstFrame(clip);
    return true;
}

bool cutH264(const std::string& s, CodedClip& clip, std::string& error)
{
    clip.frames.clear();
    std::vector<StartCode> codes = findStartCodes(s);
    CodedFrame frame;
    for (size_t i = 0; i < codes.size(); ++i) {
        size_t begin = codes[i].at + 3;
        size_t end = i + 1 < codes.size() ? codes[i + 1].at : s.size();
        // Zero bytes in front of the next start code belong to it.
        while (end > begin && s[end - 1] == 0)
            --end;
        if (end <= begin)
            continue;
        int type = static_cast<uint8_t>(s[begin]) & 0x1F;
        std::string unit("\x00\x00\x00\x01", 4);
        unit.append(s, begin, end - begin);
        // Parameter sets and other units pile up in frame until a slice ends it, so they travel
        // ahead of their picture.
        frame.units.push_back(std::make_shared<const std::string>(std::move(unit)));
        if (type == 5)
            frame.key = true;
        if (type == 1 || type == 5) {
            clip.frames.push_back(std::move(frame));
            frame = CodedFrame();
        }
    }
    if (clip.frames.empty() || !clip.frames[0].key) {
        error = "H.264 stream without a leading key frame";
        return false;
    }
    chooseFirstFrame(clip);
    return true;
}

} // namespace tavcam
