// The host's six-bit text form of a motion mask: every three mask bytes
// become four characters, each 32 plus six bits, most significant first.
#ifndef TAVPI_MEDIA_MASKTEXT_H
#define TAVPI_MEDIA_MASKTEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

// A last group of one or two bytes is padded with zero bits and still gives
// four characters.
std::string encodeMaskText(const uint8_t* bytes, size_t count);

// Decodes four characters at a time into dest until fewer than four remain
// or dest is full; returns the bytes written. Characters are not validated:
// each stands for its code minus 32, taken modulo 256.
size_t decodeMaskText(const char* text, size_t length, uint8_t* dest, size_t capacity);

#endif
