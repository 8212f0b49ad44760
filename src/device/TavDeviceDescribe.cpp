// The device's "Device" element in the host's configuration report, in the
// same vocabulary applyConfig reads, so a report sent back re-applies it.
#include "device/TavDevice.h"

#include <tinyxml.h>

#include "camera/FormatTables.h"
#include "core/PluginInstance.h"
#include "device/TavGio.h"
#include "media/TavInput.h"

namespace {

// InsertEndChild clones the temporary element and returns the clone, which the parent owns. The
// returned pointer can therefore be filled in afterwards and must not be deleted by the caller.
TiXmlElement* addChild(TiXmlNode* parent, const char* name)
{
    return parent->InsertEndChild(TiXmlElement(name))->ToElement();
}

// Written as decimal text because the integer overload of SetAttribute takes a signed int, which
// would show values above 2147483647 as negative.
void setUnsigned(TiXmlElement* element, const char* name, uint32_t value)
{
    element->SetAttribute(name, std::to_string(value));
}

// InsertEndChild adds a clone, so the stored element stays with its unique_ptr and can be reported
// again next time. An empty pointer adds nothing.
void appendCopy(TiXmlElement* parent, const std::unique_ptr<TiXmlElement>& element)
{
    if (element)
        parent->InsertEndChild(*element);
}

struct ResolutionEntry {
    int width;
    int height;
    const char* name;
};

// Resolutions of single-profile cameras by video system: 480-line names and
// heights first, 576-line second. The MPEG-4 half-height picture of the
// 480-line system is 224 lines high.
const ResolutionEntry vgaResolutions[] = {{320, 240, "320x240"}, {640, 480, "640x480"}};
// The JPEG tables are 360 pixels wide at the small size, where the MPEG-4 tables below use 352, so
// the two sets can't be merged.
const ResolutionEntry jpegResolutions480[] = {{360, 240, "360x240"}, {720, 240, "720x240"}, {720, 480, "720x480"}};
const ResolutionEntry jpegResolutions576[] = {{360, 288, "360x288"}, {720, 288, "720x288"}, {720, 576, "720x576"}};
const ResolutionEntry mpeg4Resolutions480[] = {{320, 240, "320x240"}, {352, 240, "352x240"}, {640, 240, "640x240"},
                                               {720, 224, "720x240"}, {640, 480, "640x480"}, {720, 480, "720x480"}};
const ResolutionEntry mpeg4Resolutions576[] = {{320, 240, "320x240"}, {352, 288, "352x288"}, {640, 240, "640x240"},
                                               {720, 288, "720x288"}, {640, 480, "640x480"}, {720, 576, "720x576"}};

// N is deduced from the array argument, so tables of two, three and six entries share one function
// and no separate count can get out of step with them.
template <size_t N>
void addResolutions(TiXmlElement* codec, const ResolutionEntry (&entries)[N])
{
    for (const ResolutionEntry& entry : entries) {
        TiXmlElement* resolution = addChild(codec, "Resolution");
        resolution->SetAttribute("Width", entry.width);
        resolution->SetAttribute("Height", entry.height);
        resolution->SetAttribute("Name", entry.name);
    }
}

} // namespace

// Builds the whole element in one pass, and two values gathered early are used again further down:
// running, collected over the video inputs, goes into the Encoder element, and first, the input at
// position 0, supplies the audio input and also decides the JPEG frame rates. Inputs, triggers and
// outputs whose lookup gives null are skipped, so a count attribute can be larger than the number
// of elements that follow it.
void TavDevice::describe(TiXmlElement* parent)
{
    if (!parent)
        return;
    TiXmlElement* device = addChild(parent, "Device");
    device->SetAttribute("Number", number);
    device->SetAttribute("Enabled", isEnabled() ? 1 : 0);
    device->SetAttribute("ipAddress", ipAddress);
    device->SetAttribute("username", username);
    device->SetAttribute("password", password);
    device->SetAttribute("OEM", oem);
    device->SetAttribute("Name", name);
    device->SetAttribute("Serial", serial);
    device->SetAttribute("Firmware", firmware);
    device->SetAttribute("Port", cameraPort);

    TiXmlElement* video = addChild(device, "Video");
    video->SetAttribute("Inputs", inputCount);
    // Turns true as soon as one input holds a descriptor other than -1. It is reported once for
    // the encoder as a whole, not per input.
    bool running = false;
    for (int i = 0; i < inputCount; ++i) {
        TavInput* stream = getInput(i);
        if (!stream)
            continue;
        running = running || stream->fd != -1;
        TiXmlElement* item = addChild(video, "Input");
        item->SetAttribute("Number", i);
        item->SetAttribute("Name", stream->inputName);
        // Pairs each support flag of the device with its attribute name and the getter to call. A
        // setting the camera lacks is left out of the report instead of being written as 0.
        const struct {
            bool supported;
            const char* attribute;
            int (VideoBase::*get)();
        } picture[] = {
            {supportBrightness, "Brightness", &VideoBase::getBrightness},
            {supportContrast, "Contrast", &VideoBase::getContrast},
            {supportSaturation, "Saturation", &VideoBase::getSaturation},
            {supportSharpness, "Sharpness", &VideoBase::getSharpness},
            {supportHue, "Hue", &VideoBase::getHue},
        };
        VideoBase& settings = *stream;
        for (const auto& setting : picture)
            if (setting.supported)
                item->SetAttribute(setting.attribute, (settings.*setting.get)());
        TiXmlElement* motion = addChild(item, "Motion");
        motion->SetAttribute("PreMotion", stream->preMotion);
        motion->SetAttribute("PostMotion", stream->postMotion);
        // An input with a maxMaskArea of 0 gets no Mask element. Otherwise the element is written
        // even when there is no area to show, and then carries four zeros.
        if (stream->maxMaskArea != 0) {
            const PrivacyMask& mask = stream->privacyMask;
            // These zeros are what gets reported when a single-profile mask is disabled, or when a
            // multiprofile input has no largest picture size yet.
            uint32_t left = 0, width = 0, top = 0, height = 0;
            if (!multiprofile) {
                if (mask.enabled) {
                    // Single-profile edges are reported unscaled, and only turned from left/right
                    // into left/width: edges 100 and 260 give Left 100 and Width 160.
                    left = static_cast<uint32_t>(mask.left);
                    width = static_cast<uint32_t>(mask.right) - static_cast<uint32_t>(mask.left);
                    top = static_cast<uint32_t>(mask.top);
                    height = static_cast<uint32_t>(mask.bottom) - static_cast<uint32_t>(mask.top);
                }
            } else if (stream->largestWidth != 0 && stream->largestHeight != 0) {
                // A multiprofile mask is held on a 640 by 480 grid and reported in pixels of the
                // largest picture. The size test above keeps an unset width or height from
                // producing a mask scaled to nothing.
                const uint32_t W = static_cast<uint32_t>(stream->largestWidth);
                const uint32_t H = static_cast<uint32_t>(stream->largestHeight);
                left = static_cast<uint32_t>(mask.left) * W / 640u;
                // Both edges are scaled and truncated before subtracting, so Left plus Width lands
                // exactly on the scaled right edge. With W at 800, edges 101 and 201 become 126
                // and 251, giving Width 125.
                width = static_cast<uint32_t>(mask.right) * W / 640u - left;
                top = static_cast<uint32_t>(mask.top) * H / 480u;
                height = static_cast<uint32_t>(mask.bottom) * H / 480u - top;
            }
            TiXmlElement* privacy = addChild(item, "Mask");
            privacy->SetAttribute("Left", static_cast<int>(left));
            privacy->SetAttribute("Width", static_cast<int>(width));
            privacy->SetAttribute("Top", static_cast<int>(top));
            privacy->SetAttribute("Height", static_cast<int>(height));
        }
        appendCopy(item, stream->videoSchedule);
        appendCopy(item, stream->digitalPtz);
        appendCopy(item, stream->osd);
    }

    TiXmlElement* audio = addChild(device, "Audio");
    audio->SetAttribute("Inputs", 1);
    // May be null, in which case Audio still says one input but has no Input child. The frame rate
    // choice below tests the pointer again for the same reason.
    TavInput* first = getInput(0);
    if (first) {
        TiXmlElement* item = addChild(audio, "Input");
        item->SetAttribute("Number", 0);
        item->SetAttribute("Name", first->audioName);
        appendCopy(item, first->audioSchedule);
    }

    TiXmlElement* codec = addChild(device, "Codec");
    // The multiprofile ability is tested first, so a camera that supports both reports 5. This
    // looks at what the camera can do, while the choices below go by the mode it is in.
    codec->SetAttribute("MaxStandard", supportMultiprofile ? 5 : (supportMpeg4 ? 4 : 0));
    codec->SetAttribute("MinStandard", 0);
    TiXmlElement* framerate = addChild(codec, "Framerate");
    // The camera's own list is used only in multiprofile mode and only once it is filled. Until
    // then the fixed tables chosen by stream format and video mode stand in, so Steps is set in
    // each case.
    if (multiprofile && !rateSteps.empty())
        framerate->SetAttribute("Steps", rateSteps);
    else if (streamFormat == codecMpeg4)
        framerate->SetAttribute("Steps", mpeg4RateSteps(oem == "Corvane", videoMode));
    else
        framerate->SetAttribute("Steps", jpegRateSteps(first && first->isAudioEnabled(), videoMode));

    // Same fallback as for the frame rates: an empty list in multiprofile mode drops through to
    // the fixed tables. Null entries in the list are passed over.
    if (multiprofile && !resolutions.empty()) {
        for (const Resolution* entry : resolutions) {
            if (!entry)
                continue;
            TiXmlElement* resolution = addChild(codec, "Resolution");
            resolution->SetAttribute("Width", entry->width);
            resolution->SetAttribute("Height", entry->height);
            resolution->SetAttribute("Name", entry->name);
        }
    } else if (videoMode == 2) {
        addResolutions(codec, vgaResolutions);
    } else if (streamFormat != codecMpeg4) {
        // Mode 0 selects the 480-line table. Mode 2 has been dealt with above, so whatever value
        // remains takes the 576-line one.
        if (videoMode == 0)
            addResolutions(codec, jpegResolutions480);
        else
            addResolutions(codec, jpegResolutions576);
    } else if (videoMode == 0) {
        addResolutions(codec, mpeg4Resolutions480);
    } else {
        addResolutions(codec, mpeg4Resolutions576);
    }

    // There is a single encoder, numbered 0, and each existing input becomes a Channel inside it.
    TiXmlElement* encoder = addChild(codec, "Encoder");
    encoder->SetAttribute("Number", 0);
    encoder->SetAttribute("Running", running ? 1 : 0);
    const uint32_t pluginId = pluginInstance().getId();
    for (int i = 0; i < inputCount; ++i) {
        TavInput* stream = getInput(i);
        if (!stream)
            continue;
        TiXmlElement* channel = addChild(encoder, "Channel");
        channel->SetAttribute("Number", i);
        channel->SetAttribute("Enabled", stream->isEnabled() ? 1 : 0);
        channel->SetAttribute("Standard", stream->codec);
        channel->SetAttribute("Width", stream->getWidth());
        channel->SetAttribute("Height", stream->getHeight());
        channel->SetAttribute("Framerate", stream->getFrameRate());
        channel->SetAttribute("Quality", stream->getQuality());
        // Packs the plugin into bits 16 to 27, the device number into bits 8 to 15 and the input
        // into bits 0 to 7. Plugin id 0x12345678, device 3 and input 1 give 0x02340301. The 0xFF
        // masks keep a large or negative number from spilling into the neighbouring fields.
        setUnsigned(channel, "ID",
                    (pluginId & 0x0FFF0000u) | ((static_cast<uint32_t>(number) & 0xFFu) << 8) |
                        (static_cast<uint32_t>(i) & 0xFFu));
        channel->SetAttribute("Mask", stream->maskText());
        channel->SetAttribute("MaskWidth", stream->maskWidth());
        channel->SetAttribute("MaskHeight", stream->maskHeight());
        channel->SetAttribute("MaskPitch", stream->maskPitch());
        channel->SetAttribute("Sensitivity", stream->motionSensitivity());
        // Audio belongs to input 0 alone. Its AudioChannel is added to the encoder, beside the
        // Channel elements and not inside one.
        if (i == 0) {
            TiXmlElement* audioChannel = addChild(encoder, "AudioChannel");
            audioChannel->SetAttribute("Number", stream->index);
            audioChannel->SetAttribute("Enabled", stream->isAudioEnabled() ? 1 : 0);
            audioChannel->SetAttribute("Standard", stream->audioFormat);
            audioChannel->SetAttribute("SampleRate", stream->sampleRate);
            // Only multiprofile streams carry their own buffer size. For the others it follows
            // from the video codec: 4096 samples for codec 0 and 2880 for the rest.
            audioChannel->SetAttribute("BufSizeSamples",
                                       multiprofile ? stream->bufSizeSamples : (stream->codec == 0 ? 4096 : 2880));
            setUnsigned(audioChannel, "ID", stream->audioChannelId);
        }
    }

    // Without RS-485 support the PTZ element is missing altogether, so Supported is never written
    // as 0.
    if (supportRs485) {
        TiXmlElement* ptz = addChild(device, "PTZ");
        ptz->SetAttribute("Supported", 1);
        ptz->SetAttribute("Enabled", ptzEnabled ? 1 : 0);
        TiXmlElement* list = addChild(ptz, "Presets");
        for (const auto& entry : presets) {
            TiXmlElement* preset = addChild(list, "Preset");
            preset->SetAttribute("Number", entry.first);
            preset->SetAttribute("Name", entry.second);
            // Number 0 marks an empty tour position, never a visit to preset 0.
            for (int position = 0; position < TourPositionCount && entry.first != 0; ++position) {
                // Array slots count from 0 and the report's positions from 1, so a match in slot 0
                // is written as Position 1. A preset used in several slots gets one Tour element
                // for each.
                if (tourPositions[position] == entry.first) {
                    TiXmlElement* tour = addChild(preset, "Tour");
                    tour->SetAttribute("Position", position + 1);
                }
            }
        }
        list->SetAttribute("TourEnabled", tourEnabled ? 1 : 0);
        list->SetAttribute("TourDwell", tourDwell);
        list->SetAttribute("TourIdle", tourIdle);
        list->SetAttribute("TourMax", TourMax);
        list->SetAttribute("MaxPresets", MaxPresets);
    }

    TiXmlElement* triggers = addChild(device, "Trigger");
    triggers->SetAttribute("Inputs", triggerCount);
    triggers->SetAttribute("Outputs", outputCount);
    for (int i = 0; i < triggerCount; ++i) {
        const TavGio* gio = getTrigger(i);
        if (!gio)
            continue;
        TiXmlElement* item = addChild(triggers, "Input");
        // The loop index only finds the object. The number reported is the one the object itself
        // carries.
        item->SetAttribute("Number", gio->number);
        item->SetAttribute("Name", gio->name);
        item->SetAttribute("NormallyClosed", gio->normal == 1 ? 1 : 0);
    }
    for (int i = 0; i < outputCount; ++i) {
        const TavGio* gio = getOutput(i);
        if (!gio)
            continue;
        TiXmlElement* item = addChild(triggers, "Output");
        item->SetAttribute("Number", gio->number);
        item->SetAttribute("Name", gio->name);
        // Outputs use the opposite sense to inputs: a normal level of 1 is reported as NormallyLow
        // 0, which mirrors how applyTrigger reads the attribute.
        item->SetAttribute("NormallyLow", gio->normal != 1 ? 1 : 0);
        item->SetAttribute("Relay", 0);
    }
}
