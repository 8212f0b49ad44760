/*
 * Checks pictures from the camera simulator in two independent ways. The stamp reader finds a
 * comment segment in the JPEG and compares its length and CRC-32 with the rest of the file, which
 * shows whether any byte changed on the way. The decoder check runs the whole picture through
 * libturbojpeg, loaded at run time, so a machine without the library gets an error text instead of
 * a failed link.
 */
#include "TavcamPicture.h"

#include <array>
#include <cstdlib>
#include <dlfcn.h>
#include <vector>

namespace {

// The few entry points of libturbojpeg this needs, with its C types.
using InitFn = void* (*)();
using HeaderFn = int (*)(void*, const unsigned char*, unsigned long, int*, int*, int*, int*);
using DecompressFn = int (*)(void*, const unsigned char*, unsigned long, unsigned char*, int, int, int, int, int);
using DestroyFn = int (*)(void*);
using ErrorFn = char* (*)(void*);

struct TurboJpeg {
    InitFn init = nullptr;
    HeaderFn header = nullptr;
    DecompressFn decompress = nullptr;
    DestroyFn destroy = nullptr;
    ErrorFn errorText = nullptr;
    bool ok = false;

    TurboJpeg()
    {
        void* library = ::dlopen("libturbojpeg.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        init = reinterpret_cast<InitFn>(::dlsym(library, "tjInitDecompress"));
        header = reinterpret_cast<HeaderFn>(::dlsym(library, "tjDecompressHeader3"));
        decompress = reinterpret_cast<DecompressFn>(::dlsym(library, "tjDecompress2"));
        destroy = reinterpret_cast<DestroyFn>(::dlsym(library, "tjDestroy"));
        errorText = reinterpret_cast<ErrorFn>(::dlsym(library, "tjGetErrorStr2"));
        // One missing symbol makes the whole table unusable, so callers need to test only this
        // flag. The library handle is not closed, which keeps the pointers valid.
        ok = init && header && decompress && destroy && errorText;
    }
};

const TurboJpeg& turboJpeg()
{
    // Loaded on first use and once per process; a failed load is remembered too.
    static const TurboJpeg library;
    return library;
}

// Gives -1 when the key is absent. Parsing stops at the first character that is no digit in the
// base, so the fields need no terminator of their own.
long long numberAfter(const std::string& text, const std::string& key, int base)
{
    size_t at = text.find(key);
    if (at == std::string::npos)
        return -1;
    return std::strtoll(text.c_str() + at + key.size(), nullptr, base);
}

} // namespace

uint32_t tavcamCrc32(const void* data, size_t length, uint32_t crc)
{
    // Each entry is the result of shifting one byte value through eight steps of the reflected
    // polynomial, so the loop below handles a byte per lookup.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t {};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    const auto* p = static_cast<const uint8_t*>(data);
    // Inverted here and again on return, so an earlier result passed as crc continues the sum over
    // split data. Starting from 0, "123456789" gives 0xCBF43926.
    crc = ~crc;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

TavcamStamp readTavcamStamp(const std::string& jpeg)
{
    TavcamStamp stamp;
    // Walk the marker segments after SOI up to the start of scan.
    if (jpeg.size() < 4 || static_cast<uint8_t>(jpeg[0]) != 0xFF || static_cast<uint8_t>(jpeg[1]) != 0xD8)
        return stamp;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
        uint8_t marker = static_cast<uint8_t>(jpeg[at + 1]);
        // Big-endian, and it counts its own two bytes but not the marker's two. Bytes 00 10 mean
        // 16: a body of 14, and the next segment 18 bytes on.
        size_t length = static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]);
        // After start of scan (0xDA) come compressed data, not segments with lengths. A length
        // below 2 or past the end stops the walk as well, leaving found as it was.
        if (marker == 0xDA || length < 2 || at + 2 + length > jpeg.size())
            break;
        std::string body = jpeg.substr(at + 4, length - 2);
        static const std::string prefix = "tavcam-sent-us=";
        if (marker == 0xFE && body.compare(0, prefix.size(), prefix) == 0) {
            stamp.found = true;
            stamp.sentMicros = numberAfter(body, prefix, 10);
            stamp.camera = static_cast<int>(numberAfter(body, " cam=", 10));
            stamp.frame = static_cast<uint64_t>(numberAfter(body, " frame=", 10));
            long long len = numberAfter(body, " len=", 10);
            long long crc = numberAfter(body, " crc32=", 16);
            // The comment cannot cover itself, so its len and crc32 describe the picture with this
            // whole segment, marker included, taken out.
            std::string rest = jpeg.substr(0, at) + jpeg.substr(at + 2 + length);
            // A missing len or crc32 reads as -1 and matches neither side, so such a stamp is
            // found but not intact.
            stamp.intact = len == static_cast<long long>(rest.size()) &&
                           crc == static_cast<long long>(tavcamCrc32(rest.data(), rest.size()));
            return stamp;
        }
        at += 2 + length;
    }
    return stamp;
}

bool decodesAsJpeg(const std::string& jpeg, int& width, int& height, std::string& error)
{
    const TurboJpeg& tj = turboJpeg();
    if (!tj.ok) {
        error = "libturbojpeg.so.0 cannot be loaded";
        return false;
    }
    void* handle = tj.init();
    if (!handle) {
        error = "no decompressor";
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    int subsampling = 0, colours = 0;
    bool ok = tj.header(handle, data, jpeg.size(), &width, &height, &subsampling, &colours) == 0;
    // The size comes from the data under test, so it is bounded before the buffer is allocated: at
    // most 8192 x 8192 x 3, about 201 million bytes.
    if (ok && width > 0 && height > 0 && width <= 8192 && height <= 8192) {
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
        // Pixel format 0 is RGB; flags 0.
        ok = tj.decompress(handle, data, jpeg.size(), pixels.data(), width, 0, height, 0, 0) == 0;
    } else {
        ok = false;
    }
    // The text is fetched before destroy, as it belongs to the handle.
    if (!ok)
        error = tj.errorText(handle);
    tj.destroy(handle);
    return ok;
}
