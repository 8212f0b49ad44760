// CRC-32 (the polynomial of zip and PNG), used to let a reader check that a
// picture arrived byte for byte as it was sent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavcam {

uint32_t crc32(const void* data, size_t length, uint32_t crc = 0);

} // namespace tavcam
