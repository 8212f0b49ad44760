// Unpredictable bytes from the kernel, for values a camera must not be able to
// guess (the client nonce of a Digest answer).
#ifndef TAVPI_CORE_RANDOMBYTES_H
#define TAVPI_CORE_RANDOMBYTES_H

#include <cstddef>

// Fills out with length bytes from getrandom, or from /dev/urandom where the
// kernel lacks it. Never blocks; false (and out unusable) when neither source
// gave them all.
bool randomBytes(void* out, size_t length);

#endif
