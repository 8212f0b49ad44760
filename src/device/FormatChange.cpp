#include "camera/FormatTables.h"
#include "device/ReplyHandlers.h"
#include "media/TavInput.h"

void adoptFormat(TavInput& input, int codec)
{
    input.codec = codec;
    if (input.profileId == 0) {
        int quality;
        if (codec == codecMpeg4) {
            input.setFrameRate(frameRateFromSettings(input.mpeg4Settings, input.mpeg4Settings.makerRates == 1));
            quality = input.mpeg4Settings.quality;
        } else {
            int fps = frameRateFromSettings(input.jpegSettings, false);
            // Audio travels in the JPEG stream only from 5 frames per second.
            if (input.isAudioEnabled() && fps <= 4)
                fps = 5;
            input.setFrameRate(fps);
            quality = input.jpegSettings.quality;
        }
        // Quality 0 first, so that the stored quality is seen as a change
        // even when the new stream happens to have the same host quality.
        input.setQuality(0);
        input.setQuality(qualityFromCamera(quality));
    }
}

void changeFormat(TavInput& input, int codec)
{
    adoptFormat(input, codec);
    // Another format is another stream: it starts at once.
    input.restartStream();
}
