// Camera streams made up for the micro-benchmarks, one per row of the forms'
// table, built from the form's fixture: the HTTP response head and a run of
// parts, with payloads of a chosen size whose bytes look like coded pictures
// (no text a header search could mistake for a header).
#ifndef TAVPI_BENCH_MICRO_STREAMSAMPLES_H
#define TAVPI_BENCH_MICRO_STREAMSAMPLES_H

#include <cstddef>
#include <string>

#include "support/StreamFormFixtures.h"

namespace benchstream {

struct Sample {
    std::string header; // the HTTP response, sent once per connection
    std::string parts;  // whole parts, repeated for as long as the stream runs
    size_t frames = 0;  // video parts in parts
};

// frames parts of about payloadBytes each; for the coded forms every
// thirtieth part is a key frame and the others a fifth of its size.
Sample makeSample(const formfixture::FormFixture& form, size_t payloadBytes, size_t frames);

} // namespace benchstream

#endif
