// Checks on the pictures the camera simulator sends: that a JPEG decodes
// with a real decoder (libturbojpeg, loaded at run time so that the test
// binary needs no link change), and what the simulator's stamp segment says.
// Every JPEG tavcam sends carries a comment segment
//   tavcam-sent-us=<microseconds> cam=<n> frame=<n> len=<n> crc32=<hex>
// where len and crc32 describe the picture without that segment, so a test
// can tell a picture delivered byte for byte from a damaged one.
#ifndef TAVPI_TESTS_SUPPORT_TAVCAMPICTURE_H
#define TAVPI_TESTS_SUPPORT_TAVCAMPICTURE_H

#include <cstdint>
#include <string>

struct TavcamStamp {
    bool found = false;  // the payload has the stamp segment
    bool intact = false; // len and crc32 match the rest of the payload
    int64_t sentMicros = 0;
    int camera = 0;
    uint64_t frame = 0;
};

TavcamStamp readTavcamStamp(const std::string& jpeg);

// True when the bytes decode as a JPEG picture; its size goes to width and
// height. error says why not (also when the decoder cannot be loaded).
bool decodesAsJpeg(const std::string& jpeg, int& width, int& height, std::string& error);

uint32_t tavcamCrc32(const void* data, size_t length, uint32_t crc = 0);

#endif
