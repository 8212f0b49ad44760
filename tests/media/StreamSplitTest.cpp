// The same recorded stream, split into reads in every way, must reach the
// host as the same records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "host/HostRecords.h"
#include "media/TavInput.h"
#include "support/StreamFormFixtures.h"

using namespace mediatest;

namespace {

using formfixture::FormFixture;

// A stream of the form as a camera sends it: a picture before the first key
// frame, key frames, audio, status words, a part of another type, a time
// stamp in some parts and not in others.
std::string recordedStream(const FormFixture& form)
{
    const std::string time = form.timeLine;
    return formfixture::head(form) +
           formfixture::picturePart(form, false, std::string("\xFF\xD8one\0\xFF\xD9", 9), 1, time) +
           formfixture::picturePart(form, true, "key", 2, time + form.motionLine) +
           formfixture::audioPart(form, "pcm", 3, time) + formfixture::picturePart(form, false, "two", 4) +
           formfixture::part(form, "audio/x-adpcm", "\x12\x34\x56", form.lines(false, true, 5)) +
           formfixture::part(form, "application/x", "skip", form.lines(false, false, 6) + time) +
           formfixture::picturePart(form, false, "three", 50, form.motionLine) +
           formfixture::picturePart(form, true, "four", 51, "");
}

std::vector<HostRecord> deliveries(const FormFixture& form, const std::string& stream, const std::vector<size_t>& cuts)
{
    HostCapture host;
    TavInput input(loopbackCamera, 3, 0);
    form.configure(input);
    size_t at = 0;
    for (size_t cut : cuts) {
        input.takeBytes(stream.data() + at, static_cast<uint32_t>(cut - at));
        at = cut;
    }
    input.takeBytes(stream.data() + at, static_cast<uint32_t>(stream.size() - at));
    std::vector<HostRecord> out;
    for (const HostRecord& r : host.records)
        if (r.kind != TAV_RECORD_LOG_XML)
            out.push_back(r);
    return out;
}

} // namespace

TEST(StreamSplit, EveryChunkSizeAndSplitPositionGivesTheSameDeliveries)
{
    FakeClock clock;
    ClockGuard guard(clock);
    unsigned count = 0;
    streamForms(count);
    ASSERT_EQ(formfixture::everyForm().size(), count);
    for (const FormFixture* form : formfixture::everyForm()) {
        SCOPED_TRACE(form->form);
        const std::string stream = recordedStream(*form);
        const size_t length = stream.size();
        std::vector<HostRecord> whole = deliveries(*form, stream, {});
        size_t frames = 0;
        for (const HostRecord& r : whole)
            frames += r.kind == TAV_RECORD_VIDEO_FRAME || r.kind == TAV_RECORD_AUDIO_FRAME;
        ASSERT_GE(frames, 3u);

        for (size_t size = 1; size < length; ++size) {
            std::vector<size_t> cuts;
            for (size_t cut = size; cut < length; cut += size)
                cuts.push_back(cut);
            ASSERT_EQ(deliveries(*form, stream, cuts), whole) << "chunk size " << size;
        }
        for (size_t cut = 1; cut < length; ++cut)
            ASSERT_EQ(deliveries(*form, stream, {cut}), whole) << "split at " << cut;
    }
}
