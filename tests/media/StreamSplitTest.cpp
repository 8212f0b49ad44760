// The same recorded stream, split into reads in every way, must reach the
// host as the same records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "host/HostRecords.h"
#include "media/TavInput.h"

using namespace mediatest;

namespace {

// One input of the comparison. codec and profileId are set on the TavInput before the first byte
// goes in; name labels a failure.
struct RecordedStream {
    const char* name;
    int codec;
    unsigned profileId;
    std::string bytes;
};

// The length 4 is needed because the start code begins with zero bytes: taken as a C string it
// would be empty.
std::string nal(int type, const std::string& body) { return std::string("\x00\x00\x00\x01", 4) + char(type) + body; }

std::vector<RecordedStream> recordedStreams()
{
    const std::string time = "X-Time: 2011-03-04 05:06:07\r\n";
    // The lengths are given here for the same reason, the zero bytes. This prefix goes in front of
    // both key1 and key2.
    const std::string config = std::string("\x00\x00\x01\x01\x00\x00\x01\x20", 8) + "vol" +
                               std::string("\x00\x00\x01\xB6", 4);
    std::vector<RecordedStream> streams;
    // The explicit length keeps the zero byte inside the first picture, where a C string would
    // end.
    streams.push_back({"jpeg", 0, 0,
                       mjpegHttpHeader() +
                           singlePart("image/jpeg", std::string("\xFF\xD8one\0\xFF\xD9", 9), "X-Tag: 10\r\n" + time) +
                           singlePart("audio/wav", "pcm", "X-Tag: 11\r\n" + time) +
                           singlePart("image/jpeg", "two", "X-Tag: 12\r\nX-Alarm: 8\r\n" + time) +
                           singlePart("image/jpeg", "three", "X-Tag: 50\r\nX-Alarm: 16\r\n" + time) +
                           singlePart("image/jpeg", "four", "X-Tag: 51\r\nX-Time: 2011-03-04 05:06:08\r\n")});
    // The stream opens with a part that lacks the configuration bytes, and only its first two
    // parts carry a time.
    streams.push_back({"mpeg4", 4, 0,
                       "HTTP/1.0 200 OK\r\n\r\n" + singlePart("image/mpeg4", "lost", time) +
                           singlePart("image/mpeg4", config + "key1", "X-Tag: 1\r\n" + time) +
                           singlePart("audio/wav", "pcm1", "X-Tag: 1\r\n") +
                           singlePart("image/mpeg4", "d1", "X-Alarm: 8\r\n") +
                           singlePart("audio/wav", "pcm2", "X-Tag: 2\r\n") +
                           singlePart("image/mpeg4", config + "key2", "X-Tag: 3\r\n")});
    const std::string ts = "X-Timestamp: 1300000000990\r\n";
    // A slice (0x41) comes before the first parameter set (0x67), and audio parts sit between
    // video parts, so the splits also fall around those changes.
    streams.push_back({"h264", 5, 1,
                       profileHttpHeader() + profilePart("video/x-h264", nal(0x41, "before"), ts) +
                           profilePart("video/x-h264", nal(0x67, "sps"), ts + "X-Status: 00010000\r\n") +
                           profilePart("audio/x-adpcm", "\x12\x34\x56", ts) +
                           profilePart("video/x-h264", nal(0x65, "idr"), ts) + profilePart("audio/x-mulaw", "mu", ts) +
                           profilePart("video/x-h264", nal(0x41, "p"), "X-Status: 00000100\r\n")});
    streams.push_back({"profile-jpeg", 0, 2,
                       profileHttpHeader() + profilePart("image/jpeg", "j1", ts) +
                           profilePart("image/jpeg", "j2", "X-Status: 00010001\r\n" + ts) +
                           profilePart("application/x", "skip", ts) + profilePart("image/jpeg", "j3", "")});
    return streams;
}

// Plays one stream into a new input and a new host, so nothing carries over from one split to the
// next. cuts must be ascending offsets within the stream; with none, the whole stream goes in as
// one read.
std::vector<HostRecord> deliveries(const RecordedStream& stream, const std::vector<size_t>& cuts)
{
    HostCapture host;
    TavInput input(loopbackCamera, 3, 0);
    input.codec = stream.codec;
    input.profileId = stream.profileId;
    if (stream.codec == 4) {
        StreamSettings mpeg4;
        mpeg4.standard = 1;
        mpeg4.mpeg4 = 1;
        mpeg4.rate = 2;
        mpeg4.makerRates = 0;
        input.storeSettings(mpeg4);
    }
    size_t at = 0;
    // With cuts 2 and 4 in a stream of 5 bytes, the loop passes bytes 0-1 and 2-3, and the call
    // after it passes byte 4.
    for (size_t cut : cuts) {
        input.takeBytes(stream.bytes.data() + at, static_cast<uint32_t>(cut - at));
        at = cut;
    }
    input.takeBytes(stream.bytes.data() + at, static_cast<uint32_t>(stream.bytes.size() - at));
    std::vector<HostRecord> out;
    // Log records are left out of the comparison; records of every other kind must match in
    // content and order.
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
    for (const RecordedStream& stream : recordedStreams()) {
        SCOPED_TRACE(stream.name);
        const size_t length = stream.bytes.size();
        std::vector<HostRecord> whole = deliveries(stream, {});
        size_t frames = 0;
        for (const HostRecord& r : whole)
            frames += r.kind == TAV_RECORD_VIDEO_FRAME || r.kind == TAV_RECORD_AUDIO_FRAME;
        // Without this floor, a stream that delivered nothing would compare equal to itself at
        // every split and the test would still pass.
        ASSERT_GE(frames, 3u);

        // Size 1 passes every byte alone. The last chunk may be shorter than the others, and size
        // == length is skipped because it is the whole read again.
        for (size_t size = 1; size < length; ++size) {
            std::vector<size_t> cuts;
            for (size_t cut = size; cut < length; cut += size)
                cuts.push_back(cut);
            ASSERT_EQ(deliveries(stream, cuts), whole) << "chunk size " << size;
        }
        // Two reads per run. Cuts in the first half are new here, since a small chunk size makes
        // more than one cut; neither read is ever empty.
        for (size_t cut = 1; cut < length; ++cut)
            ASSERT_EQ(deliveries(stream, {cut}), whole) << "split at " << cut;
    }
}
