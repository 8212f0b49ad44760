// Bounded readers for the multipart streams: every search and every number
// stays inside the byte range it is given, numbers are capped as they are
// read, and offsets are checked before they are added.
#ifndef TAVPI_MEDIA_STREAMSCAN_H
#define TAVPI_MEDIA_STREAMSCAN_H

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr uint32_t NotFound = UINT32_MAX;

// Offset of the first occurrence of pattern in data[from, to), or NotFound.
uint32_t findBytes(const char* data, uint32_t from, uint32_t to, std::string_view pattern);

// A decimal integer as atoi reads it (blanks, optional sign, digits) from
// data[from, to); false when there is no digit. The value saturates at
// +-limit.
bool readDecimal(const char* data, uint32_t from, uint32_t to, int64_t limit, int64_t& value);
// A hexadecimal integer (blanks, optional "0x"); saturates at 0xFFFFFFFF.
bool readHex(const char* data, uint32_t from, uint32_t to, uint32_t& value);

// The first blank-delimited word after the blanks at data[from, to).
std::string_view readToken(const char* data, uint32_t from, uint32_t to);

// A calendar date and time (year, month, day, hour, minute, second, one
// separator between the date fields and between the time fields, blanks
// between date and time) taken as UTC; false when it is not a valid time of
// the years 1 to 9999.
bool readCalendarTime(const char* data, uint32_t from, uint32_t to, int64_t& seconds);

// Seconds since 1970 of a UTC calendar date and time; fields must be valid.
int64_t utcSeconds(int year, int month, int day, int hour, int minute, int second);

// Milliseconds since 1970 from an "X-Timestamp:" value; false when it is not
// a number, is negative, or is TimestampLimit or more.
bool readTimestamp(const char* data, uint32_t from, uint32_t to, int64_t& milliseconds);

// The span from the start of year 1 to the start of year 10000 in
// milliseconds, the range of the plug-in's millisecond times.
constexpr int64_t TimestampLimit = 315537897600000LL;

#endif
