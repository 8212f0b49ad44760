// One host document handled by the loop, in the shapes that cost TinyXML the
// most, each up to the size limit: how long the loop is held before it gets
// back to its cameras.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "core/HostXml.h"
#include "manager/Manager.h"

namespace {

const std::string kHead =
    "<Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"1\" ipAddress=\"127.0.0.1\" Enabled=\"0\">";
const std::string kTail = "</Device></Devices></Ostrel>";

std::string attributes(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    return text;
}

std::string repeated(const std::string& item, size_t bytes)
{
    std::string text;
    text.reserve(bytes + item.size());
    while (text.size() + item.size() <= bytes)
        text += item;
    return text;
}

// The documents, built once.
std::string document(int shape)
{
    const size_t room = kMaxXmlBytes - kHead.size() - kTail.size() - 64;
    switch (shape) {
    case 0: // one element with 200,000 attributes, 3.2 MB
        return kHead + "<Video" + attributes(200000) + "/>" + kTail;
    case 1: { // the most attribute pairs allowed: elements of 256 attributes
        const std::string element = "<x" + attributes(kMaxXmlAttributes) + "/>";
        std::string text;
        for (uint64_t pairs = 0; pairs + 256 * 255 / 2 <= kMaxXmlAttributePairs; pairs += 256 * 255 / 2)
            text += element;
        return kHead + text + kTail;
    }
    case 7: // as many empty elements as allowed
        return kHead + repeated("<x/>", 4 * (kMaxXmlElements - 8)) + kTail;
    case 2: // a million empty children under an OSD
        return kHead + "<Video Inputs=\"1\"><Input Number=\"0\"><OSD>" + repeated("<x/>", 4000000) +
               "</OSD></Input></Video>" + kTail;
    case 3: // a 2.4 MB schedule
        return kHead + "<Video Inputs=\"1\"><Input Number=\"0\"><Schedule>" +
               repeated("<Entry FirstHour=\"0\" LastHour=\"167\" Record=\"1\"/>", 2400000) +
               "</Schedule></Input></Video>" + kTail;
    case 4: // empty elements up to the size limit
        return kHead + repeated("<x/>", room) + kTail;
    case 5: // one attribute value up to the size limit
        return kHead + "<Video Name=\"" + std::string(room - 20, 'n') + "\"/>" + kTail;
    case 6: // nested as deep as allowed, then text
        return kHead + repeated("<d>", 3 * (kMaxXmlDepth - 4)) + repeated("t", room / 2) +
               repeated("</d>", 4 * (kMaxXmlDepth - 4)) + kTail;
    }
    return std::string();
}

const char* const shapeNames[] = {
    "200,000 attributes on one element",
    "the most attribute pairs allowed",
    "a million empty OSD children",
    "a 2.4 MB schedule",
    "empty elements to 16 MiB",
    "one 16 MiB attribute value",
    "512 levels deep, then text to 8 MiB",
    "as many empty elements as allowed",
};

void handleHostDocument(benchmark::State& state)
{
    const int shape = static_cast<int>(state.range(0));
    const std::string text = document(shape);
    state.SetLabel(shapeNames[shape]);
    // The reports it sends are saved where they harm nothing.
    char directory[] = "/tmp/tavbench.XXXXXX";
    if (!::mkdtemp(directory) || ::chdir(directory) != 0) {
        state.SkipWithError("no scratch directory");
        return;
    }
    for (auto _ : state) {
        ipManager manager;
        manager.post(ConfigurationMessage, new HostMessage {text.data(), static_cast<uint32_t>(text.size()), 0});
        manager.processMessages();
        benchmark::DoNotOptimize(manager.device(1));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    ::unlink("tavpi.xml");
    ::chdir("/");
    ::rmdir(directory);
}

BENCHMARK(handleHostDocument)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
