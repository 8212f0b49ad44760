/*
 * Packs mask bytes into printable six-bit text and back, stopping at the destination's capacity
 * when decoding.
 */
#include "media/MaskText.h"

std::string encodeMaskText(const uint8_t* bytes, size_t count)
{
    std::string text;
    if (!bytes)
        return text;
    text.reserve((count + 2) / 3 * 4);
    for (size_t i = 0; i < count; i += 3) {
        // Bytes FF 00 00 make the group 0xFF0000, whose six-bit parts 63, 48, 0, 0 become the
        // codes 95, 80, 32, 32.
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < count)
            group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < count)
            group |= bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text.push_back(static_cast<char>(32 + ((group >> shift) & 0x3F)));
    }
    return text;
}

size_t decodeMaskText(const char* text, size_t length, uint8_t* dest, size_t capacity)
{
    if (!text || !dest)
        return 0;
    size_t written = 0;
    for (size_t i = 0; i + 4 <= length && written < capacity; i += 4) {
        unsigned c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = (static_cast<unsigned>(static_cast<unsigned char>(text[i + k])) - 32u) & 0xFFu;
        const uint8_t group[3] = {static_cast<uint8_t>(c[0] << 2 | c[1] >> 4),
                                  static_cast<uint8_t>(c[1] << 4 | c[2] >> 2), static_cast<uint8_t>(c[2] << 6 | c[3])};
        // Capacity is checked for each byte, so a mask whose size is no multiple of three fills
        // exactly and the padding of its last group is left out.
        for (int k = 0; k < 3 && written < capacity; ++k)
            dest[written++] = group[k];
    }
    return written;
}
