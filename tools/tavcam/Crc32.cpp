/*
 * Computes a CRC-32 byte by byte from a 256-entry table that is built on the first call and kept.
 */
#include "Crc32.h"

#include <array>

namespace tavcam {
namespace {

std::array<uint32_t, 256> makeTable()
{
    std::array<uint32_t, 256> table {};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

} // namespace

uint32_t crc32(const void* data, size_t length, uint32_t crc)
{
    static const std::array<uint32_t, 256> table = makeTable();
    const auto* p = static_cast<const uint8_t*>(data);
    // Inverted here and again on return, so an earlier result passed as crc continues over the
    // next block.
    crc = ~crc;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace tavcam
