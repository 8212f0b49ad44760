// The 64-byte block framing MD5 and SHA-256 share: whole blocks go to the
// hash's own block function, the rest waits for more bytes, and the end is
// padded alike (0x80, zeros, the message length in bits in eight bytes, in
// the hash's byte order).
#ifndef TAVPI_CORE_HASHBLOCKS_H
#define TAVPI_CORE_HASHBLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

template <class Hash> class HashBlocks {
public:
    void update(const void* data, size_t length)
    {
        // An empty view may come with no storage at all.
        if (length == 0)
            return;
        const uint8_t* in = static_cast<const uint8_t*>(data);
        totalBytes += length;
        if (pendingBytes > 0) {
            size_t take = sizeof pending - pendingBytes < length ? sizeof pending - pendingBytes : length;
            std::memcpy(pending + pendingBytes, in, take);
            pendingBytes += take;
            in += take;
            length -= take;
            if (pendingBytes < sizeof pending)
                return;
            static_cast<Hash*>(this)->block(pending);
            pendingBytes = 0;
        }
        for (; length >= 64; in += 64, length -= 64)
            static_cast<Hash*>(this)->block(in);
        std::memcpy(pending, in, length);
        pendingBytes = length;
    }

protected:
    void pad(bool bigEndianLength)
    {
        const uint64_t bits = totalBytes * 8;
        static const uint8_t one = 0x80;
        static const uint8_t zeros[64] = {};
        update(&one, 1);
        update(zeros, pendingBytes <= 56 ? 56 - pendingBytes : 120 - pendingBytes);
        uint8_t length[8];
        for (int i = 0; i < 8; ++i)
            length[i] = static_cast<uint8_t>(bits >> (bigEndianLength ? 56 - 8 * i : 8 * i));
        update(length, sizeof length);
    }

private:
    uint64_t totalBytes = 0;
    uint8_t pending[64];
    size_t pendingBytes = 0;
};

#endif
