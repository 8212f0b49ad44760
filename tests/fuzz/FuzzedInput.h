// A fuzz input written as a string literal, embedded NUL bytes included.
#ifndef TAVPI_TESTS_FUZZ_FUZZEDINPUT_H
#define TAVPI_TESTS_FUZZ_FUZZEDINPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

template <size_t N> std::vector<uint8_t> fuzzedInput(const char (&literal)[N])
{
    return std::vector<uint8_t>(literal, literal + N - 1);
}

#endif
