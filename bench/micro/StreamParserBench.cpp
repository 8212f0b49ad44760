// The stream parsers on recorded-like streams, fed in the chunks a socket
// hands over: a loopback segment, a 64 KiB read, and the 1 MiB read the loop
// makes when many parts wait. The figure is bytes of stream per second.
// streamParser goes through the input (its buffer, the delivery to a host
// callback that only counts the frames); streamParts calls the form's
// parser alone over a buffer kept by the same rules.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "StreamSamples.h"
#include "core/HostSend.h"
#include "host/HostRecords.h"
#include "media/ReceiveBuffer.h"
#include "media/StreamParts.h"
#include "media/TavInput.h"

using namespace benchstream;

namespace {

// The inputs are fed bytes and never connect.
const CameraEndpoint benchCamera {"127.0.0.1", 80, ""};

uint64_t framesSeen = 0;

int countFrames(const TavEventRecord* record, TavEventResult*)
{
    if (record && record->kind == TAV_RECORD_VIDEO_FRAME)
        ++framesSeen;
    return 0;
}

// The form the benchmark's first argument numbers in the forms' table, and
// its fixture (null when it has none).
const formfixture::FormFixture* fixtureAt(int64_t index, const StreamForm** form)
{
    unsigned count = 0;
    const StreamForm* forms = streamForms(count);
    if (index < 0 || static_cast<unsigned>(index) >= count)
        return nullptr;
    *form = &forms[index];
    return formfixture::fixtureOf(forms[index]);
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
    const StreamForm* form = nullptr;
    const formfixture::FormFixture* fixture = fixtureAt(state.range(0), &form);
    if (!fixture) {
        state.SkipWithError("no fixture for the form");
        return;
    }
    size_t payload = static_cast<size_t>(state.range(1));
    size_t chunk = static_cast<size_t>(state.range(2));
    Sample sample = makeSample(*fixture, payload, 60);
    state.SetLabel(form->name);

    setEventCallback(countFrames);
    std::unique_ptr<TavInput> input(new TavInput(benchCamera, 1, 0));
    fixture->configure(*input);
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

// The body in chunks of at most chunkBytes (0: one chunk a part), as an
// HTTP/1.1 server or proxy sends it.
std::string chunkCoded(const std::string& parts, size_t chunkBytes)
{
    std::string out;
    size_t at = 0;
    while (at < parts.size()) {
        size_t n = chunkBytes;
        if (n == 0) {
            const size_t next = parts.find("Content-Type", at + 1);
            n = (next == std::string::npos ? parts.size() : next) - at;
        }
        n = std::min(n, parts.size() - at);
        char size[24];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size + parts.substr(at, n) + "\r\n";
        at += n;
    }
    return out;
}

// The JPEG stream of streamParser in chunked transfer coding: range(0)
// bytes a chunk (0: a chunk a part, as servers that write each part at once
// send it), in reads of range(1). The figure counts the body's decoded
// bytes, so that it reads beside the plain stream's.
void chunkedStreamParser(benchmark::State& state)
{
    const formfixture::FormFixture& fixture = formfixture::fixtureNamed("mjpeg");
    const size_t chunkBytes = static_cast<size_t>(state.range(0));
    const size_t read = static_cast<size_t>(state.range(1));
    Sample sample = makeSample(fixture, 40 * 1024, 60);
    std::string head = sample.header;
    const size_t headEnd = head.find("\r\n\r\n") + 2;
    const std::string firstLine = head.substr(headEnd + 2);
    head = head.substr(0, headEnd) + "Transfer-Encoding: chunked\r\n\r\n" + chunkCoded(firstLine, 0);
    const std::string body = chunkCoded(sample.parts, chunkBytes);

    setEventCallback(countFrames);
    std::unique_ptr<TavInput> input(new TavInput(benchCamera, 1, 0));
    fixture.configure(*input);
    if (!feed(*input, head, read)) {
        state.SkipWithError("header refused");
        return;
    }
    framesSeen = 0;
    for (auto _ : state) {
        if (!feed(*input, body, read)) {
            state.SkipWithError("stream refused");
            break;
        }
    }
    if (framesSeen + 1 < static_cast<uint64_t>(state.iterations()) * sample.frames)
        state.SkipWithError("frames lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sample.parts.size()));
    state.counters["frames"] = benchmark::Counter(static_cast<double>(framesSeen), benchmark::Counter::kIsRate);
    setEventCallback(nullptr);
}

// The input's buffer rules (ReceiveBuffer) over a buffer of the input's
// size; each read goes to the input's own buffer and takes all the room
// there is, as the reads of recorded streams do (takeBytes).
struct PartsBuffer {
    char* data = allocateReceiveBuffer(TavInput::ReceiveBufferSize);
    uint32_t received = 0;
    ReceiveBuffer held {data, received, TavInput::ReceiveBufferSize};
    StreamState state;
    uint64_t frames = 0;

    PartsBuffer() { held.restart(); }
    ~PartsBuffer() { releaseReceiveBuffer(data, TavInput::ReceiveBufferSize); }

    // Takes what fits, as a read would; 0 when nothing does.
    size_t take(const StreamForm& form, const char* bytes, size_t length)
    {
        if (!data || !held.beginRead(false))
            return 0;
        const uint32_t asked = held.size() - 1 - received;
        length = std::min<size_t>(length, asked);
        std::memcpy(data + received, bytes, length);
        held.noteRead(static_cast<uint32_t>(length), asked, 0);
        held.appended(static_cast<uint32_t>(length));
        while (held.unparsedLength() > 0) {
            StreamPart part;
            StreamStep step = form.step(state, data + held.parseStart(), data + received, part);
            if (step.kind == StepKind::NeedMore || step.kind == StepKind::Refused)
                break;
            if (step.kind == StepKind::Video) {
                ++frames;
                held.notePartSize(step.consumed);
            }
            held.consume(step.consumed);
        }
        held.afterParse();
        held.endRead();
        return length;
    }
};

void streamParts(benchmark::State& state)
{
    const StreamForm* parser = nullptr;
    const formfixture::FormFixture* fixture = fixtureAt(state.range(0), &parser);
    if (!fixture) {
        state.SkipWithError("no fixture for the form");
        return;
    }
    size_t payload = static_cast<size_t>(state.range(1));
    size_t chunk = static_cast<size_t>(state.range(2));
    Sample sample = makeSample(*fixture, payload, 60);
    state.SetLabel(parser->name);
    PartsBuffer buffer;
    buffer.state.reset();
    buffer.take(*parser, sample.header.data(), sample.header.size());
    buffer.frames = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < sample.parts.size();) {
            size_t took = buffer.take(*parser, sample.parts.data() + at, std::min(chunk, sample.parts.size() - at));
            if (took == 0) {
                state.SkipWithError("stream refused");
                return;
            }
            at += took;
        }
    }
    uint64_t expected = static_cast<uint64_t>(state.iterations()) * sample.frames;
    if (buffer.frames + 1 < expected)
        state.SkipWithError("frames lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sample.parts.size()));
    state.counters["frames"] = benchmark::Counter(static_cast<double>(buffer.frames), benchmark::Counter::kIsRate);
}

void parserCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"form", "payload", "chunk"});
    const int64_t vga = 40 * 1024, hd = 270 * 1024;
    const int64_t chunks[] = {1448, 65536, 1 << 20};
    unsigned count = 0;
    streamForms(count);
    for (unsigned form = 0; form < count; ++form)
        for (int64_t chunk : chunks)
            b->Args({form, vga, chunk});
    // The first form, the single-profile JPEG stream, with 1080p pictures.
    for (int64_t chunk : chunks)
        b->Args({0, hd, chunk});
}

} // namespace

BENCHMARK(streamParser)->Apply(parserCases);
BENCHMARK(chunkedStreamParser)
    ->ArgNames({"chunk", "read"})
    ->Args({0, 1448})
    ->Args({0, 65536})
    ->Args({0, 1 << 20})
    ->Args({4096, 65536})
    ->Args({4096, 1 << 20});
BENCHMARK(streamParts)->Apply(parserCases);
