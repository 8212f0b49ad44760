/*
 * Checks that chunked HTTP bodies decode to the same bytes and status however the coded text is
 * cut into reads. One driver appends each read behind the body decoded so far and decodes in
 * place; the other asks the decoder for a plan first and scatters the read over the body buffer
 * and a side buffer. A table of codings with their expected results feeds both, and the first
 * driver's single-read result is the yardstick for the second. Each run makes its own decoder and
 * buffer, so nothing carries over from one coding to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "camera/ChunkedBody.h"

namespace {

// What one run ends with. For an empty coded text the reading loop is never entered, so status
// keeps its initial NeedMore.
struct Decoded {
    ChunkedBody::Status status = ChunkedBody::Status::NeedMore;
    std::string body;
    // Coded bytes left behind the body's end.
    std::string after;
};

// Feeds the coded text in reads of the given sizes (the last size repeats),
// each appended behind the body decoded so far, as a receive buffer does.
Decoded decodeInReads(const std::string& coded, const std::vector<size_t>& reads)
{
    ChunkedBody decoder;
    // A read always fits: while decodedEnd stays at or below codedEnd, the body is no longer than
    // the bytes taken so far.
    std::vector<char> buffer(coded.size() + 1);
    uint32_t decoded = 0;
    size_t taken = 0, next = 0;
    Decoded result;
    while (taken < coded.size()) {
        // The list must hold at least one size, and the last must not be zero, or taken would stop
        // growing and the loop would not end.
        size_t n = reads[next < reads.size() ? next : reads.size() - 1];
        ++next;
        n = std::min(n, coded.size() - taken);
        std::copy(coded.begin() + static_cast<long>(taken), coded.begin() + static_cast<long>(taken + n),
                  buffer.begin() + decoded);
        const uint32_t end = decoded + static_cast<uint32_t>(n);
        taken += n;
        // The new bytes lie from decoded up to end. After NeedMore the next read is copied to
        // decodedEnd, over whatever framing stood there, so the decoder has to remember a
        // half-read size line or line end itself.
        const ChunkedBody::Result r = decoder.decode(buffer.data(), decoded, end);
        EXPECT_LE(r.decodedEnd, r.codedEnd);
        decoded = r.decodedEnd;
        result.status = r.status;
        if (r.status != ChunkedBody::Status::NeedMore) {
            // Joins the rest of this read with the text not yet read, which makes the result
            // independent of where the reads were cut.
            result.after.assign(buffer.data() + r.codedEnd, buffer.data() + end);
            result.after += coded.substr(taken);
            break;
        }
    }
    result.body.assign(buffer.data(), decoded);
    return result;
}

struct Case {
    const char* name;
    // A std::string rather than a char pointer, because one coding carries a NUL byte and needs
    // its length given.
    std::string coded;
    ChunkedBody::Status status;
    std::string body;
};

// For Broken rows the body is what was decoded before the break: "3\r\nabcd" keeps "abc" and fails
// at the d, where a line end is due. Digit count alone must not decide: the long run of leading
// zeros is a valid 3, while 1000000000000000, which is 2 to the 60th and fits 64 bits, has to be
// refused.
const Case cases[] = {
    {"one chunk", "5\r\nhello\r\n0\r\n\r\n", ChunkedBody::Status::Done, "hello"},
    {"several chunks, sizes in either case", "3\r\nabc\r\nA\r\n0123456789\r\na\r\nABCDEFGHIJ\r\n0\r\n\r\n",
     ChunkedBody::Status::Done, "abc0123456789ABCDEFGHIJ"},
    {"extensions and blanks", "4;name=value;x=\"a;b\"\r\nwxyz\r\n2 ; ext\r\n!!\r\n0;last\r\n\r\n",
     ChunkedBody::Status::Done, "wxyz!!"},
    {"leading zeros", "0000000000000000000003\r\nabc\r\n000\r\n\r\n", ChunkedBody::Status::Done, "abc"},
    {"bare line feeds", "3\nabc\n0\n\n", ChunkedBody::Status::Done, "abc"},
    {"trailers", "2\r\nhi\r\n0\r\nExpires: never\r\nX-Other: 1\r\n\r\n", ChunkedBody::Status::Done, "hi"},
    {"data holding line ends and zeros", "6\r\n" + std::string("\r\n0\r\n\0", 6) + "\r\n0\r\n\r\n",
     ChunkedBody::Status::Done, std::string("\r\n0\r\n\0", 6)},
    {"no last chunk yet", "3\r\nabc\r\n4\r\nde", ChunkedBody::Status::NeedMore, "abcde"},
    {"size not hexadecimal", "3\r\nabc\r\nxyz\r\n", ChunkedBody::Status::Broken, "abc"},
    {"empty size line", "\r\nabc\r\n", ChunkedBody::Status::Broken, ""},
    {"signed size", "+3\r\nabc\r\n0\r\n\r\n", ChunkedBody::Status::Broken, ""},
    {"size past any body", "1000000000000000\r\n", ChunkedBody::Status::Broken, ""},
    {"data longer than its size", "3\r\nabcd\r\n0\r\n\r\n", ChunkedBody::Status::Broken, "abc"},
    {"extension line without end", "1;" + std::string(ChunkedBody::LineLimit + 10, 'e'), ChunkedBody::Status::Broken,
     ""},
};

TEST(ChunkedBody, DecodesTheSameWhereverTheReadsEnd)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded whole = decodeInReads(c.coded, {c.coded.size()});
        EXPECT_EQ(whole.status, c.status);
        EXPECT_EQ(whole.body, c.body);
        // Starts at 1 and stops one short of the length so that both reads hold something. The
        // second size is the full length, which the driver cuts down to the rest.
        for (size_t split = 1; split < c.coded.size(); ++split) {
            const Decoded two = decodeInReads(c.coded, {split, c.coded.size()});
            ASSERT_EQ(two.status, c.status) << "split at " << split;
            ASSERT_EQ(two.body, c.body) << "split at " << split;
        }
        const Decoded bytes = decodeInReads(c.coded, {1});
        EXPECT_EQ(bytes.status, c.status);
        EXPECT_EQ(bytes.body, c.body);
    }
}

TEST(ChunkedBody, LeavesWhatFollowsTheBodyWhereItWas)
{
    // The first read ends right after the "ok" chunk, so the second is copied to offset 2. The
    // last chunk's 5 bytes then end at offset 7, and the 17 bytes from there on must come back
    // untouched.
    const Decoded d = decodeInReads("2\r\nok\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n", {7, 100});
    EXPECT_EQ(d.status, ChunkedBody::Status::Done);
    EXPECT_EQ(d.body, "ok");
    EXPECT_EQ(d.after, "HTTP/1.1 200 OK\r\n");
}

TEST(ChunkedBody, ReadsNothingAfterItBroke)
{
    ChunkedBody decoder;
    char first[] = "zz\r\n";
    EXPECT_EQ(decoder.decode(first, 0, 4).status, ChunkedBody::Status::Broken);
    char second[] = "3\r\nabc\r\n";
    // Valid on its own, so only the remembered failure can make it Broken. Its bytes must also
    // survive this call, since they are decoded again after reset().
    const ChunkedBody::Result r = decoder.decode(second, 0, 8);
    EXPECT_EQ(r.status, ChunkedBody::Status::Broken);
    EXPECT_EQ(r.decodedEnd, 0u);
    decoder.reset();
    EXPECT_EQ(decoder.decode(second, 0, 8).decodedEnd, 3u);
}

// Reads as a stream input makes them: each one planned for room bytes
// (ChunkedBody::spread), then filled, one slice after the other as readv
// fills them, with the next fills[i] bytes of the coded text (the last size
// repeats).
struct SpreadDecoded {
    ChunkedBody::Status status = ChunkedBody::Status::NeedMore;
    std::string body;
    // Body bytes the decoder had to shift, summed over the whole run.
    uint64_t moved = 0;
};

SpreadDecoded decodeInSpreadReads(const std::string& coded, uint32_t room, const std::vector<size_t>& fills)
{
    ChunkedBody decoder;
    // Has room bytes to spare because the slices are laid out for a full read, even when less
    // coded text is left to fill them.
    std::vector<char> buffer(coded.size() + room + 1);
    char side[ChunkedBody::Spread::MostFramings * ChunkedBody::Spread::FramingLongest];
    uint32_t decoded = 0;
    size_t taken = 0, next = 0;
    SpreadDecoded result;
    while (taken < coded.size()) {
        size_t n = fills[next < fills.size() ? next : fills.size() - 1];
        ++next;
        // Capped at room as well, since the plan is made for no more than that.
        n = std::min({n, coded.size() - taken, static_cast<size_t>(room)});
        ChunkedBody::Spread plan;
        // Planned afresh before each read: what the decoder can foretell changes with what it has
        // just decoded.
        decoder.spread(room, plan);
        size_t filled = 0;
        uint32_t place = decoded, aside = 0;
        // Copies no more than the read still has, so a short read ends in the middle of a slice
        // and the later slices get nothing.
        auto fill = [&](char* to, size_t length) {
            const size_t k = std::min(length, n - filled);
            std::copy_n(coded.begin() + static_cast<long>(taken + filled), k, to);
            filled += k;
        };
        // Data and framing slices alternate, with one data slice more than framings. With no
        // framings, data[0] alone takes the read, in one piece behind the body.
        for (int k = 0; k <= plan.framings; ++k) {
            fill(buffer.data() + place, plan.data[k]);
            place += plan.data[k];
            if (k < plan.framings) {
                fill(side + aside, plan.framing[k]);
                aside += plan.framing[k];
            }
        }
        EXPECT_EQ(filled, n) << "the slices hold the read";
        const uint32_t count = static_cast<uint32_t>(n);
        taken += n;
        // decodeSpread takes the number of bytes read, whereas decode takes the offset where they
        // end.
        const ChunkedBody::Result r = plan.framings > 0
                                          ? decoder.decodeSpread(buffer.data(), decoded, count, plan, side)
                                          : decoder.decode(buffer.data(), decoded, decoded + count);
        decoded = r.decodedEnd;
        result.status = r.status;
        if (r.status != ChunkedBody::Status::NeedMore)
            break;
    }
    result.body.assign(buffer.data(), decoded);
    result.moved = decoder.bytesMoved();
    return result;
}

// count chunks of size bytes each (the data cycling through the letters),
// then the last chunk.
std::string equalChunks(int count, size_t size)
{
    std::string coded;
    char line[24];
    for (int i = 0; i < count; ++i) {
        // A size of 12 gives "c\r\n", 12 letters and "\r\n", 17 bytes in all. Callers cut with
        // substr at multiples of such lengths to drop the last chunk.
        std::snprintf(line, sizeof line, "%zx\r\n", size);
        coded += line + std::string(size, static_cast<char>('a' + i % 26)) + "\r\n";
    }
    return coded + "0\r\n\r\n";
}

TEST(ChunkedBody, ReadsSpreadOverTheBufferAndTheSideDecodeAsReadsInOnePiece)
{
    std::vector<std::pair<std::string, std::string>> codings;
    for (const Case& c : cases)
        codings.emplace_back(c.name, c.coded);
    codings.emplace_back("equal chunks", equalChunks(20, 10));
    codings.emplace_back("equal chunks, then one with an extension",
                         equalChunks(6, 12).substr(0, 6 * 17) + "c;x=1\r\nABCDEFGHIJKL\r\n" + equalChunks(4, 12));
    // 0xff takes two digits, so a chunk is 2 + 2 + 255 + 2 = 261 bytes; 0x100 needs a third, which
    // makes the framing longer than that of the chunks before.
    codings.emplace_back("sizes that grow a digit", equalChunks(3, 0xff).substr(0, 3 * 261) + equalChunks(3, 0x100));
    codings.emplace_back("a chunk a part", "5\r\nhello\r\n3\r\nabc\r\n9\r\n123456789\r\n5\r\nworld\r\n0\r\n\r\n");
    codings.emplace_back("bare line feeds between equal chunks", "4\nabcd\n4\nefgh\n4\nijkl\n4\nmnop\n0\n\n");
    codings.emplace_back("the last chunk where a size was foretold",
                         "3\r\nabc\r\n3\r\ndef\r\n3\r\nghi\r\n0\r\n\r\nXYZ");
    codings.emplace_back("trailers behind equal chunks", equalChunks(5, 8).substr(0, 5 * 13) + "0\r\nA: b\r\n\r\n");
    codings.emplace_back("broken behind equal chunks", equalChunks(5, 8).substr(0, 5 * 13) + "8\r\nabcdefgh??");
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.first);
        const Decoded whole = decodeInReads(coding.second, {coding.second.size()});
        // From less than one ten-byte chunk with its framing to more than all twenty of them, 305
        // bytes with the last chunk. The fills below leave plans full, half full or one byte
        // short.
        for (uint32_t room : {7u, 16u, 40u, 64u, 1000u}) {
            const std::vector<std::vector<size_t>> fillings = {{1}, {3, 5}, {room}, {room / 2 + 1}, {room - 1}};
            for (const std::vector<size_t>& fills : fillings) {
                const SpreadDecoded spread = decodeInSpreadReads(coding.second, room, fills);
                ASSERT_EQ(spread.status, whole.status) << "room " << room << ", first fill " << fills[0];
                ASSERT_EQ(spread.body, whole.body) << "room " << room << ", first fill " << fills[0];
            }
        }
    }
}

// A server that cuts the body into equal chunks: once two chunks are in,
// every read puts the data where the body goes and the framing aside, so
// no data byte is moved, however many chunks a read holds; read in one
// piece each, nearly every byte is.
TEST(ChunkedBody, EqualChunksMoveNoDataOnceTheirFramingIsForetold)
{
    const std::string coded = equalChunks(400, 100);
    const SpreadDecoded spread = decodeInSpreadReads(coded, 1000, {1000});
    EXPECT_EQ(spread.body.size(), 400u * 100);
    // The bound is the size of two full reads. The text is 400 * 106 + 5 = 42405 bytes, so 43
    // reads are made and the last holds 405.
    EXPECT_LT(spread.moved, 2000u) << "only in the first read, before any framing was known, and the last, "
                                      "whose last chunk no framing foretold";
    ChunkedBody plain;
    std::string buffer = coded;
    const ChunkedBody::Result r = plain.decode(&buffer[0], 0, static_cast<uint32_t>(buffer.size()));
    EXPECT_EQ(r.status, ChunkedBody::Status::Done);
    // In one piece, the data of chunk k, counted from 0, starts at 106 * k + 4 but belongs at 100
    // * k, so even the first chunk has to slide.
    EXPECT_GT(plain.bytesMoved(), 399u * 100);
}

} // namespace
