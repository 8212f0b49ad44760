// Camera streams made up for the micro-benchmarks: the HTTP response header
// and a run of parts of each stream form, with payloads of a chosen size
// whose bytes look like coded pictures (no text a header search could
// mistake for a header).
#ifndef TAVPI_BENCH_STREAMSAMPLES_H
#define TAVPI_BENCH_STREAMSAMPLES_H

#include <cstddef>
#include <string>

namespace benchstream {

enum Form {
    Mjpeg = 0,
    Mpeg4 = 1,
    ProfileJpeg = 2,
    ProfileH264 = 3
};

const char* formName(int form);

struct Sample {
    std::string header; // the HTTP response, sent once per connection
    std::string parts;  // whole parts, repeated for as long as the stream runs
    size_t frames = 0;  // video parts in parts
};

// frames parts of about payloadBytes each; for the coded forms every
// thirtieth part is a key frame and the others a fifth of its size.
Sample makeSample(int form, size_t payloadBytes, size_t frames);

} // namespace benchstream

#endif
