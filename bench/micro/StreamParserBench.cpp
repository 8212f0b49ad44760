// The stream parsers on recorded-like streams, fed in the chunks a socket
// hands over: a loopback segment, a 64 KiB read, and the 1 MiB read the loop
// makes when many parts wait. The figure is bytes of stream per second, with
// the frames handed to a host callback that only counts them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "StreamSamples.h"
#include "core/HostSend.h"
#include "host/HostRecords.h"
#include "media/TavInput.h"

using namespace benchstream;

namespace {

uint64_t framesSeen = 0;

int countFrames(const TavEventRecord* record, TavEventResult*)
{
    if (record && record->kind == TAV_RECORD_VIDEO_FRAME)
        ++framesSeen;
    return 0;
}

std::unique_ptr<TavInput> inputFor(int form)
{
    std::unique_ptr<TavInput> input(new TavInput("127.0.0.1", 1, 0));
    switch (form) {
    case Mpeg4: {
        input->codec = 4;
        StreamSettings settings;
        settings.standard = 0;
        settings.mpeg4 = 1;
        settings.resolution = 1;
        settings.quality = 2;
        settings.rate = 0;
        settings.makerRates = 0;
        input->storeSettings(settings);
        break;
    }
    case ProfileJpeg:
        input->profileId = 1;
        break;
    case ProfileH264:
        input->profileId = 1;
        input->codec = 5;
        break;
    default:
        break;
    }
    return input;
}

// Hands bytes to the input as reads of at most chunk bytes; false when the
// input refused bytes (a full or closed buffer).
bool feed(TavInput& input, const std::string& bytes, size_t chunk)
{
    size_t at = 0;
    while (at < bytes.size()) {
        uint32_t want = static_cast<uint32_t>(std::min(chunk, bytes.size() - at));
        uint32_t took = input.takeBytes(bytes.data() + at, want);
        if (took == 0)
            return false;
        at += took;
    }
    return true;
}

void streamParser(benchmark::State& state)
{
    int form = static_cast<int>(state.range(0));
    size_t payload = static_cast<size_t>(state.range(1));
    size_t chunk = static_cast<size_t>(state.range(2));
    Sample sample = makeSample(form, payload, 60);
    state.SetLabel(formName(form));

    setEventCallback(countFrames);
    std::unique_ptr<TavInput> input = inputFor(form);
    if (!feed(*input, sample.header, chunk)) {
        state.SkipWithError("header refused");
        return;
    }
    framesSeen = 0;
    for (auto _ : state) {
        if (!feed(*input, sample.parts, chunk)) {
            state.SkipWithError("stream refused");
            break;
        }
    }
    uint64_t expected = static_cast<uint64_t>(state.iterations()) * sample.frames;
    // The last part of a pass waits for the next pass's bytes (its trailer
    // or the next boundary), so one frame may still be pending.
    if (framesSeen + 1 < expected)
        state.SkipWithError("frames lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sample.parts.size()));
    state.counters["frames"] = benchmark::Counter(static_cast<double>(framesSeen), benchmark::Counter::kIsRate);
    setEventCallback(nullptr);
}

void parserCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"form", "payload", "chunk"});
    const int64_t vga = 40 * 1024, hd = 270 * 1024;
    const int64_t chunks[] = {1448, 65536, 1 << 20};
    for (int form : {Mjpeg, Mpeg4, ProfileJpeg, ProfileH264})
        for (int64_t chunk : chunks)
            b->Args({form, vga, chunk});
    for (int64_t chunk : chunks)
        b->Args({Mjpeg, hd, chunk});
}

} // namespace

BENCHMARK(streamParser)->Apply(parserCases);
