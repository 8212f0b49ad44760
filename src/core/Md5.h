// MD5 as camera Digest authorization uses it (RFC 1321). A small one of our
// own, so that the plug-in keeps needing nothing beyond libc.
#ifndef TAVPI_CORE_MD5_H
#define TAVPI_CORE_MD5_H

#include <cstddef>
#include <cstdint>

#include "core/HashBlocks.h"

class Md5 : public HashBlocks<Md5> {
public:
    static constexpr size_t DigestSize = 16;

    Md5();
    // Pads, writes the digest and leaves the object to be thrown away.
    void finish(uint8_t out[DigestSize]);

private:
    friend class HashBlocks<Md5>;
    void block(const uint8_t* data);

    uint32_t state[4];
};

#endif
