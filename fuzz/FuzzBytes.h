// Reading a fuzz input: a few leading bytes that choose the set-up, then the
// rest cut into pieces. Shared by the fuzz targets and the regression tests
// that replay what the fuzzers found.
#ifndef TAVPI_FUZZ_FUZZBYTES_H
#define TAVPI_FUZZ_FUZZBYTES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

class FuzzBytes {
public:
    FuzzBytes(const uint8_t* data, size_t size) : data(data), size(data ? size : 0) { }

    // The next byte, 0 once the input is used up.
    uint8_t take() { return at < size ? data[at++] : 0; }
    size_t remaining() const { return size - at; }
    const char* rest() const { return reinterpret_cast<const char*>(data) + at; }

    // The rest cut at every NUL byte, empty pieces kept, at most limit
    // pieces (the last one keeps whatever follows).
    std::vector<std::string> pieces(size_t limit) const
    {
        std::vector<std::string> out;
        const char* p = rest();
        const char* end = p + remaining();
        while (p < end && out.size() + 1 < limit) {
            const char* start = p;
            while (p < end && *p != '\0')
                ++p;
            out.emplace_back(start, p);
            if (p < end)
                ++p;
        }
        if (p < end)
            out.emplace_back(p, end);
        return out;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

} // namespace fuzzing

#endif
