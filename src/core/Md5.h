// MD5 as camera Digest authorization uses it (RFC 1321). A small one of our
// own, so that the plug-in keeps needing nothing beyond libc.
#ifndef TAVPI_CORE_MD5_H
#define TAVPI_CORE_MD5_H

#include <cstddef>
#include <cstdint>

class Md5 {
public:
    static constexpr size_t DigestSize = 16;

    Md5();
    void update(const void* data, size_t length);
    // Pads, writes the digest and leaves the object to be thrown away.
    void finish(uint8_t out[DigestSize]);

private:
    void block(const uint8_t* data);

    uint32_t state[4];
    uint64_t totalBytes = 0;
    uint8_t pending[64];
    size_t pendingBytes = 0;
};

#endif
