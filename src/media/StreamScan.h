// Bounded readers for the multipart streams: every search and every number
// stays inside the byte range it is given, numbers are capped as they are
// read, and offsets are checked before they are added. The numbers are read
// with core/TextReaders; what is here is the stream's own: its searches and
// the ranges of its header values.
#ifndef TAVPI_MEDIA_STREAMSCAN_H
#define TAVPI_MEDIA_STREAMSCAN_H

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr uint32_t NotFound = UINT32_MAX;

// Offset of the first occurrence of pattern in data[from, to), or NotFound.
uint32_t findBytes(const char* data, uint32_t from, uint32_t to, std::string_view pattern);

// A status word: hexadecimal after blanks as atoi counts them and an
// optional "0x", saturated at 0xFFFFFFFF; false when there is no digit.
bool readStatusWord(const char* data, uint32_t from, uint32_t to, uint32_t& value);

// Milliseconds since 1970 from an "X-Timestamp:" value; false when it is not
// a number, is negative, or is not before the end of year 9999.
bool readTimestamp(const char* data, uint32_t from, uint32_t to, int64_t& milliseconds);

#endif
