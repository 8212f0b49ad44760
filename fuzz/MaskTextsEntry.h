// The mask and block texts: the host's six-bit mask text, the camera's motion
// block texts of both generations, the privacy mask and the profile lists of
// the system information and profile replies. The first byte picks the
// reader, the next two its grid or profile; the rest is the text. Where a
// text form has a reader and a writer, the writer's text read back must
// write the same text again.
#ifndef TAVPI_FUZZ_MASKTEXTSENTRY_H
#define TAVPI_FUZZ_MASKTEXTSENTRY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "FuzzHost.h"
#include "device/TavDevice.h"
#include "media/MaskText.h"
#include "media/MotionArea.h"
#include "media/TavInput.h"

namespace fuzzing {

// The first input byte modulo MaskTextReaderCount picks one of these: byte 10 gives 10 % 8 = 2,
// ProfileBlockText. A new reader goes in front of the count; adding or moving one changes which
// reader a stored input reaches.
enum MaskTextReader {
    HostMaskText,
    CameraBlockText,
    ProfileBlockText,
    InputMaskTexts,
    ProfileLists,
    OlderSystemInformation,
    NewerSystemInformation,
    NowProfileSettings,
    MaskTextReaderCount
};

struct MaskTextsOutcome {
    // The MaskTextReader value that ran, so that a caller can tell which text form the outcome
    // belongs to.
    int reader = 0;
    // False when a text written by the plug-in did not read back the same.
    bool roundTrip = true;
};

namespace detail {

// Decodes the text into at most capacity bytes, encodes what came out and decodes that again into
// a buffer of exactly the first count. The two masks are compared, not the two texts.
inline bool hostMaskText(const std::string& text, size_t capacity)
{
    std::vector<uint8_t> mask(capacity);
    size_t count = decodeMaskText(text.data(), text.size(), mask.data(), mask.size());
    mask.resize(count);
    std::string encoded = encodeMaskText(mask.data(), mask.size());
    std::vector<uint8_t> again(count);
    size_t recount = decodeMaskText(encoded.data(), encoded.size(), again.data(), again.size());
    return recount == count && again == mask;
}

// The first text the block writes is the reference, not the fuzzed one, which may be malformed.
// Reading it back into the same block must also replace whatever the first read left there.
template <typename Block> bool blockText(Block& block, const std::string& text)
{
    block.setFromBlockText(text.data(), text.size());
    std::string written = block.blockText();
    block.setFromBlockText(written.data(), written.size());
    return block.blockText() == written;
}

// Queues the command before handing over its reply, so that the device has a request the reply can
// belong to. When nothing was queued, the reply is not delivered.
inline void answer(TavDevice& device, CameraCommand command, const std::string& reply)
{
    device.queueCommand(command, 0, "");
    if (device.control.sendQueue.empty())
        return;
    // handleReply gets a pointer and no length, so the copy is given a closing zero byte.
    std::vector<char> buffer(reply.begin(), reply.end());
    buffer.push_back('\0');
    device.handleReply(buffer.data());
}

// The caller's holder owns the new device; the returned pointer only borrows it. The queue is
// cleared last so that no request left by the set-up stands in front of the one answer adds.
inline TavDevice* replyDevice(std::unique_ptr<TavDevice>& holder, bool multiprofile, int profile)
{
    holder.reset(new TavDevice(1));
    holder->settings.ipAddress = "127.0.0.1";
    holder->camera.multiprofile = multiprofile;
    holder->camera.profile = profile;
    holder->setInputCount(1);
    holder->control.sendQueue.clear();
    return holder.get();
}

} // namespace detail

inline MaskTextsOutcome maskTexts(const uint8_t* data, size_t size)
{
    FuzzHost host;
    FuzzBytes bytes(data, size);
    MaskTextsOutcome outcome;
    outcome.reader = bytes.take() % MaskTextReaderCount;
    const uint8_t first = bytes.take();
    const uint8_t second = bytes.take();
    const std::string text(bytes.rest(), bytes.remaining());
    std::unique_ptr<TavDevice> device;

    switch (outcome.reader) {
    case HostMaskText:
        // first is the capacity here, 0 to 255 bytes, so a mask with no room at all is tried as
        // well.
        outcome.roundTrip = detail::hostMaskText(text, first);
        break;
    case CameraBlockText: {
        TavMotionMultipleBlocks block;
        block.setXBlocks(first);
        block.setYBlocks(second);
        outcome.roundTrip = detail::blockText(block, text);
        break;
    }
    case ProfileBlockText: {
        TavMultiprofileMotionBlock block;
        outcome.roundTrip = detail::blockText(block, text);
        break;
    }
    case InputMaskTexts: {
        const CameraEndpoint camera {"127.0.0.1", 80, ""};
        TavInput input(camera, 1, 0);
        input.profileId = first & 0x03;
        // One byte gives both sides of the grid, each 0 to 63, from overlapping bits: 0x41 makes 1
        // by 16.
        input.multipleBlocks.setXBlocks(second & 0x3F);
        input.multipleBlocks.setYBlocks(second >> 2);
        std::string cameraText = input.applyMask(text);
        std::string hostText = input.maskText();
        // Arbitrary text is read as a camera mask first, then the text applyMask gave, so the
        // comparison below runs on an input whose mask has already been replaced.
        input.setMaskFromCamera(text);
        input.setMaskFromCamera(cameraText);
        // What the host is told must read back to the same mask.
        std::string again = input.applyMask(hostText);
        outcome.roundTrip = input.maskText() == hostText && again == cameraText;
        input.maskWidth();
        input.maskHeight();
        break;
    }
    case ProfileLists:
        detail::replyDevice(device, true, 1);
        // Nothing is written back for the lists, so roundTrip stays true and only a crash shows a
        // fault.
        device->setRateSteps(text.c_str());
        device->setResolutions(text.c_str());
        break;
    case OlderSystemInformation:
        detail::replyDevice(device, false, 0);
        // The same text serves as motion block and as mask area; first and second are the grid the
        // reply announces.
        detail::answer(
            *device, CameraCommand::SystemInformation,
            "HTTP/1.1 200 OK\r\n\r\nsupportmultiprofile=0\r\nSupportMotion=2\r\nMotionXBlock=" + std::to_string(first) +
                "\r\nMotionYBlock=" + std::to_string(second) + "\r\nMotionBlock=" + text +
                "\r\nSupportMaskArea=1\r\nMaxMaskArea=1\r\nMaskArea00=" + text + "\r\n");
        break;
    case NewerSystemInformation:
        detail::replyDevice(device, true, 1);
        detail::answer(*device, CameraCommand::SystemInformation,
                       "HTTP/1.1 200 OK\r\n\r\nsupportmultiprofile=1\r\nsupportmotion=1\r\nmotionblock=" + text +
                           "\r\nsupportmaskarea=1\r\nmaxmaskarea=" + std::to_string(first) + "\r\nmaskarea=" + text +
                           "\r\n");
        break;
    case NowProfileSettings: {
        // The device and the reply's keys share this number, 1 to 4: first = 6 gives 1 + 2 = 3, so
        // a device on profile 3 is sent profile3resolution.
        const std::string profile = std::to_string(1 + first % 4);
        detail::replyDevice(device, true, 1 + first % 4);
        detail::answer(*device, CameraCommand::GetNowProfileSettings,
                       "OK profile" + profile + "resolution=" + text + "\r\nOK profile" + profile + "ratename=" + text +
                           "\r\nOK profile" + profile + "resolutionname=" + text + "\r\nOK motionblock=" + text +
                           "\r\n");
        break;
    }
    }
    return outcome;
}

} // namespace fuzzing

#endif
