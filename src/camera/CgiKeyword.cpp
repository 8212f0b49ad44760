/*
 * Holds the words and signs that camera requests are spelled with, as one constant array of C
 * strings.
 */
#include "camera/CgiKeyword.h"

// The size comes from cgiKeywordCount, not from the list: one word too many does not compile, one
// too few leaves a null pointer at the end. A word and the count therefore change together.
const char* const cgiKeywords[cgiKeywordCount] = {
    "GET", "=", "&", "?", "/",
    "ipcam", "vb.htm", "ini.htm", "mpeg4.cgi", "mjpeg.cgi", "sjpeg.cgi", "multiprofile.cgi", "stream.cgi",
    "getserialnumber", "getbiosversion", "getsetupversion", "getsoftwareversion",
    "gettitle", "cameratitle", "OEMModel", "audiostream", "audioenable", "getaudioenable", "ifrmonly",
    "supportbrightness", "brightness", "getbrightness",
    "supportcontrast", "contrast", "getcontrast",
    "supporthue", "hue", "gethue",
    "supportsaturation", "saturation", "getsaturation",
    "supportsharpness", "sharpness", "getsharpness",
    "getlivequality", "quality", "mpeg4quality",
    "getliveresolution", "resolution", "mpeg4resolution", "mpeg4framerate",
    "getmaxchannel", "getformat", "imageformat", "setfps", "getmac0", "getnetip",
    "getmotionenable", "getmotionmax", "getmotionsensitivity", "motionlevel", "motionblock", "motionenable",
    "sntpfqdn", "timefrequency", "timezone", "setdaylight",
    "setgioinenable", "setgiooutenable", "setgiointype", "setgioouttype", "setgioout0data", "getgiooutdata",
    "maskarea", "rs485output", "set485type", "set485speed", "set485id",
    "getnumprofile", "supportprofile", "nowprofileid", "streamvalid", "getxsize", "getysize",
    "motioncvalue", "motionpercentage", "audioinenable", "audiotype", "ntpfqdn", "wintimezone",
    "giooutalwayson", "videocodec",
};

// Stops the build when the count changes, so that this number is changed knowingly along with the
// list above.
static_assert(cgiKeywordCount == 87, "the camera's request vocabulary has 87 words");
