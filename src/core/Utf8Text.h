// Keeping text in host documents well-formed UTF-8. The documents carry no
// encoding of their own, so TinyXML reads them as UTF-8 and steps over a
// character by the length its first byte announces: a stray byte of 0x80 or
// more would swallow the quote or the "&" behind it, so that a document read
// back differs from the one written, or no longer parses at all.
#ifndef TAVPI_CORE_UTF8TEXT_H
#define TAVPI_CORE_UTF8TEXT_H

#include <string>

// Leaves every well-formed UTF-8 sequence as it is and takes every other byte
// as ISO-8859-1 (the HTTP default for text without a character set), written
// in UTF-8; ASCII never changes.
void makeValidUtf8(std::string& text);

#endif
