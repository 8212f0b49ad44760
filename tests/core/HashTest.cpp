// The hashes Digest answers are made of, against the published vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/Md5.h"
#include "core/Sha256.h"

namespace {

// Hashes text with a fresh Hash and returns lower-case hex. A piece of 0 feeds everything in one
// update; otherwise the text goes in slices, the last one shorter: 80 bytes in pieces of 63 become
// 63 and 17.
template <typename Hash> std::string hexDigest(const std::string& text, size_t piece = 0)
{
    Hash hash;
    if (piece == 0) {
        hash.update(text.data(), text.size());
    } else {
        // With an empty text this loop makes no update call at all, so finish must also work on a
        // hash that was never fed.
        for (size_t at = 0; at < text.size(); at += piece)
            hash.update(text.data() + at, std::min(piece, text.size() - at));
    }
    uint8_t digest[Hash::DigestSize];
    hash.finish(digest);
    std::string out;
    for (uint8_t b : digest) {
        // The high half comes first, so the byte 0xD4 becomes "d4".
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 0xF];
    }
    return out;
}

// The text is a std::string so that a vector can be built in place, such as the million letters
// below.
struct Vector {
    std::string text;
    const char* digest;
};

TEST(Md5, MatchesTheReferenceSuite)
{
    const Vector vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const Vector& v : vectors) {
        // The message shows the length and not the text, which may be a million characters long.
        EXPECT_EQ(hexDigest<Md5>(v.text), v.digest) << v.text.size();
        // Fed in pieces that straddle the 64-byte blocks, the hash is the same.
        for (size_t piece : {1u, 7u, 63u, 65u})
            EXPECT_EQ(hexDigest<Md5>(v.text, piece), v.digest) << v.text.size() << " in pieces of " << piece;
    }
}

TEST(Sha256, MatchesTheStandardsExamples)
{
    const Vector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(hexDigest<Sha256>(v.text), v.digest) << v.text.size();
        // Pieces of 63 leave a block one byte short, and pieces of 65 fill one and spill a byte
        // into the next, so the join between buffered and new bytes shifts with each update.
        for (size_t piece : {1u, 7u, 63u, 65u})
            EXPECT_EQ(hexDigest<Sha256>(v.text, piece), v.digest) << v.text.size() << " in pieces of " << piece;
    }
}

// Lengths around the padding boundary (55, 56, 63, 64 bytes) take one or two
// final blocks.
TEST(Sha256, PadsEveryLengthAroundTheBlockEnd)
{
    // Padding needs at least nine bytes: one marker byte and the eight-byte length. 55 + 9 = 64
    // still fits one block, while 56 and 63 spill into a second. At 64 the data fills its block
    // and the padding takes one of its own.
    const Vector vectors[] = {
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const Vector& v : vectors)
        EXPECT_EQ(hexDigest<Sha256>(v.text), v.digest) << v.text.size();
}

} // namespace
