// The privacy-mask rectangle of an input, in the order the camera's
// "maskarea" setting carries it.
#ifndef TAVPI_CAMERA_PRIVACYMASK_H
#define TAVPI_CAMERA_PRIVACYMASK_H

struct PrivacyMask {
    int enabled = 0;
    int extra1 = 0;
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    int extra2 = 0;
};

#endif
