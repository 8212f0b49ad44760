// Keeping text in host documents well-formed UTF-8. The documents carry no
// encoding of their own, so TinyXML reads them as UTF-8 and steps over a
// character by the length its first byte announces: a stray byte of 0x80 or
// more would swallow the quote or the "&" behind it, so that a document read
// back differs from the one written, or no longer parses at all.
#ifndef TAVPI_CORE_UTF8TEXT_H
#define TAVPI_CORE_UTF8TEXT_H

#include <cstddef>
#include <string>

// Leaves every well-formed UTF-8 sequence as it is and takes every other byte
// as ISO-8859-1 (the HTTP default for text without a character set), written
// in UTF-8; ASCII never changes.
void makeValidUtf8(std::string& text);

// Cuts well-formed UTF-8 to at most `limit` bytes, never inside a character.
void cutAtCharacter(std::string& text, size_t limit);
size_t characterBoundary(const char* text, size_t length, size_t limit);

// Makes printed XML well-formed XML 1.0: characters XML forbids (control
// characters other than tab, line feed and carriage return, U+FFFE and
// U+FFFF), raw or as character references, are left out, and an "&" that
// starts no well-formed reference is written as "&amp;". Stray bytes are
// first made UTF-8 as makeValidUtf8 does.
void makeWellFormedXml(std::string& text);

// Whether the text is an XML 1.0 Name, in UTF-8: TinyXML takes as a name
// any run of letters and bytes from 0x80 up, which XML does not.
bool isXmlName(const std::string& name);

#endif
