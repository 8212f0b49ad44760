// SHA-256 (FIPS 180-4) for camera Digest authorization; our own for the same
// reason as the MD5 beside it.
#ifndef TAVPI_CORE_SHA256_H
#define TAVPI_CORE_SHA256_H

#include <cstddef>
#include <cstdint>

class Sha256 {
public:
    static constexpr size_t DigestSize = 32;

    Sha256();
    void update(const void* data, size_t length);
    // Pads, writes the digest and leaves the object to be thrown away.
    void finish(uint8_t out[DigestSize]);

private:
    void block(const uint8_t* data);

    uint32_t state[8];
    uint64_t totalBytes = 0;
    uint8_t pending[64];
    size_t pendingBytes = 0;
};

#endif
