// An input's motion areas: the mask and sensitivity in use, their host and
// camera forms, and the status words of the stream.
#include <tinyxml.h>

#include "core/Clock.h"
#include "media/MaskText.h"
#include "media/TavInput.h"

namespace {

// The host sees the first 96 bytes (128 characters) of a profile mask.
constexpr size_t profileTextBytes = 96;

// Masks for the stream's status word; a state is on when any bit of its mask is set.
struct StatusBits {
    uint32_t motion;
    uint32_t loss;
    uint32_t alarm;
};
// The two layouts overlap, so the right one must be chosen first: 0x10 is an alarm in a profile
// stream and a loss in a single one.
constexpr StatusBits profileStatus = {0x10000, 0xFF00, 0xFF};
constexpr StatusBits singleStatus = {0x08, 0x10, 0x04};

} // namespace

// Takes the host's text into the mask in use and returns that mask in the camera's form. Text
// shorter than the mask replaces only the leading bytes; the rest keep their cells.
std::string TavInput::applyMask(const std::string& text)
{
    if (profileId != 0) {
        decodeMaskText(text.data(), text.size(), profileBlock.mask.data(), profileBlock.mask.size());
        return profileBlock.blockText();
    }
    decodeMaskText(text.data(), text.size(), multipleBlocks.mask.data(), multipleBlocks.mask.size());
    return multipleBlocks.blockText();
}

void TavInput::applySensitivity(int sensitivity) { setMotionSensitivity(sensitivity); }

// profileId decides before motionType, and setMotionSensitivity chooses in the same order, so a
// value is read from the block it was written to. Other motion types read 0 and ignore a set.
int TavInput::motionSensitivity()
{
    if (profileId != 0)
        return profileBlock.sensitivity;
    if (motionType == 1)
        return singleBlock.sensitivity;
    if (motionType == 2)
        return multipleBlocks.sensitivity;
    return 0;
}

void TavInput::setMotionSensitivity(int sensitivity)
{
    if (profileId != 0)
        profileBlock.sensitivity = sensitivity;
    else if (motionType == 1)
        singleBlock.sensitivity = sensitivity;
    else if (motionType == 2)
        multipleBlocks.sensitivity = sensitivity;
}

void TavInput::setMaskFromCamera(const std::string& text)
{
    if (profileId != 0)
        profileBlock.setFromBlockText(text.data(), text.size());
    else
        multipleBlocks.setFromBlockText(text.data(), text.size());
}

std::string TavInput::maskText()
{
    if (profileId != 0)
        return encodeMaskText(profileBlock.mask.data(), std::min(profileTextBytes, profileBlock.mask.size()));
    return encodeMaskText(multipleBlocks.mask.data(), multipleBlocks.mask.size());
}

int TavInput::maskWidth()
{
    // A thirty-second of the width, rounded to the nearest pixel: 720 gives 22.5 and so 23.
    if (profileId != 0)
        return static_cast<int>(getWidth() * 0.03125 + 0.5);
    // Whole pixels, rounded down; the test for zero blocks prevents a division by zero.
    return multipleBlocks.xBlocks != 0 ? getWidth() / multipleBlocks.xBlocks : 0;
}

int TavInput::maskHeight()
{
    // A sixteenth of the height, rounded likewise: 1080 gives 67.5 and so 68.
    if (profileId != 0)
        return static_cast<int>(getHeight() * 0.0625 + 0.5);
    return multipleBlocks.yBlocks != 0 ? getHeight() / multipleBlocks.yBlocks : 0;
}

int TavInput::maskPitch() { return profileId != 0 ? TavMultiprofileMotionBlock::RowBytes : multipleBlocks.pitch; }

// Every status refreshes the current states, but the host gets a report only for motion or loss
// that differs from what was last reported.
void TavInput::statusUpdate(uint32_t status, int64_t seconds, int64_t milliseconds)
{
    const StatusBits& bits = profileId != 0 ? profileStatus : singleStatus;
    // Reduced to 0 or 1 so that states compare by meaning: profile loss bits 0x0100 and then
    // 0x0200 are one continuing loss and give no second report.
    uint8_t motion = (status & bits.motion) ? 1 : 0;
    uint8_t loss = (status & bits.loss) ? 1 : 0;
    // Picked up by deliverVideo, which flags the next frame and clears it; reportedMotion is kept
    // apart so that this clearing does not look like a change.
    motionPending = motion;
    lossState = loss;
    alarmInput = (status & bits.alarm) != 0;

    // Floors like hostTime: -1 ms becomes 999 ms of the second before.
    int64_t carry = milliseconds / 1000;
    int64_t rest = milliseconds % 1000;
    if (rest < 0) {
        rest += 1000;
        --carry;
    }
    int time = static_cast<int>(static_cast<uint32_t>(seconds + carry));

    struct Change {
        const char* attribute;
        uint8_t value;
        // A reference to the input's member, so the loop's assignment is remembered for the next
        // status.
        uint8_t& reported;
    };
    // Motion and loss changing together give two reports, motion first.
    Change changes[] = {{"Motion", motion, reportedMotion}, {"Loss", loss, reportedLoss}};
    for (Change& change : changes) {
        if (change.value == change.reported)
            continue;
        change.reported = change.value;
        TiXmlElement video("Video");
        TiXmlElement* input = new TiXmlElement("Input");
        input->SetAttribute("Number", index);
        input->SetAttribute(change.attribute, change.value);
        input->SetAttribute("Time", time);
        input->SetAttribute("Milliseconds", static_cast<int>(rest));
        input->SetAttribute("Context", 0);
        video.LinkEndChild(input);
        sendHostReport(&video);
    }
}
