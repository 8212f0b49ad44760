// Memory of a connection's receive buffer. Its pages are mapped on demand:
// a page the stream never needed is never touched, and the pages behind
// what is held can be given back after an unusually large part.
#ifndef TAVPI_MEDIA_RECEIVEBUFFER_H
#define TAVPI_MEDIA_RECEIVEBUFFER_H

#include <cstdint>

// Null when the memory cannot be had.
char* allocateReceiveBuffer(uint32_t size);
void releaseReceiveBuffer(char* buffer, uint32_t size);
// Gives back the whole pages inside buffer[from, to); they read as zero
// when touched again. Answers the offset from which pages were given back
// (to when none were).
uint32_t returnReceivePages(char* buffer, uint32_t from, uint32_t to);

// One buffer of the process for the reads of every stream input that start
// between two parts: its pages are the same from read to read, in the cache
// when the system copies into it and when the parts are delivered from it.
// Null when it is in use (another loop's read) or cannot be had; a claim is
// given back before the read's work ends.
char* claimSharedReadBuffer(uint32_t size);
void releaseSharedReadBuffer();

#endif
