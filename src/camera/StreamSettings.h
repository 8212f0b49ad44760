// The camera's settings of one of its single-profile streams, as last read
// from the camera.
#ifndef TAVPI_CAMERA_STREAMSETTINGS_H
#define TAVPI_CAMERA_STREAMSETTINGS_H

struct StreamSettings {
    // Video system: 1 the 576-line system (25 fps), 2 the VGA-only mode, 0
    // (and anything else) the 480-line system (30 fps).
    int standard = -1;
    // 0 for the JPEG stream's record, 1 for the MPEG-4 stream's.
    int mpeg4 = -1;
    // The camera's resolution code.
    int resolution = -1;
    // The camera's quality code.
    int quality = -1;
    // JPEG: frames per second; MPEG-4: the camera's frame-rate index.
    int rate = -1;
    // 1 when the device's family runs on the finer MPEG-4 ladder.
    // -1 (never read) counts as the ordinary ladder.
    int makerRates = -1;
};

#endif
