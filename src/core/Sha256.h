// SHA-256 (FIPS 180-4) for camera Digest authorization; our own for the same
// reason as the MD5 beside it.
#ifndef TAVPI_CORE_SHA256_H
#define TAVPI_CORE_SHA256_H

#include <cstddef>
#include <cstdint>

#include "core/HashBlocks.h"

class Sha256 : public HashBlocks<Sha256> {
public:
    static constexpr size_t DigestSize = 32;

    Sha256();
    // Pads, writes the digest and leaves the object to be thrown away.
    void finish(uint8_t out[DigestSize]);

private:
    friend class HashBlocks<Sha256>;
    void block(const uint8_t* data);

    uint32_t state[8];
};

#endif
