#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/ChunkedBody.h"

namespace {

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
    std::vector<char> buffer(coded.size() + 1);
    uint32_t decoded = 0;
    size_t taken = 0, next = 0;
    Decoded result;
    while (taken < coded.size()) {
        size_t n = reads[next < reads.size() ? next : reads.size() - 1];
        ++next;
        n = std::min(n, coded.size() - taken);
        std::copy(coded.begin() + static_cast<long>(taken), coded.begin() + static_cast<long>(taken + n),
                  buffer.begin() + decoded);
        const uint32_t end = decoded + static_cast<uint32_t>(n);
        taken += n;
        const ChunkedBody::Result r = decoder.decode(buffer.data(), decoded, end);
        EXPECT_LE(r.decodedEnd, r.codedEnd);
        decoded = r.decodedEnd;
        result.status = r.status;
        if (r.status != ChunkedBody::Status::NeedMore) {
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
    std::string coded;
    ChunkedBody::Status status;
    std::string body;
};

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
    const ChunkedBody::Result r = decoder.decode(second, 0, 8);
    EXPECT_EQ(r.status, ChunkedBody::Status::Broken);
    EXPECT_EQ(r.decodedEnd, 0u);
    decoder.reset();
    EXPECT_EQ(decoder.decode(second, 0, 8).decodedEnd, 3u);
}

} // namespace
