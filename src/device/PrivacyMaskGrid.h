// The privacy mask between the host's rectangle and the camera's: a
// single-profile camera keeps the host's numbers as they are, a
// multi-profile camera keeps its masks on a 640 x 480 grid while the host
// counts in pixels of the camera's largest picture.
#ifndef TAVPI_DEVICE_PRIVACYMASKGRID_H
#define TAVPI_DEVICE_PRIVACYMASKGRID_H

#include "camera/PrivacyMask.h"

// The rectangle of the host's "Mask" element.
struct HostMaskRect {
    int left = 0;
    int width = 0;
    int top = 0;
    int height = 0;
};

// How a camera holds its mask; a multi-profile camera whose largest
// picture is not known yet (0) keeps no rectangle.
struct MaskGrid {
    bool multiprofile = false;
    int largestWidth = 0;
    int largestHeight = 0;
};

// The camera's mask for the host's rectangle. False when the rectangle does
// not fit the camera's grid; the mask then covers nothing.
bool maskFromHost(const HostMaskRect& rect, const MaskGrid& grid, PrivacyMask& mask);
// The host's rectangle for the camera's mask.
HostMaskRect maskToHost(const PrivacyMask& mask, const MaskGrid& grid);

#endif
