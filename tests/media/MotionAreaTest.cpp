/*
 * Checks the two text forms of a motion mask and the rules for its grid. The host form packs three
 * bytes into four printable characters; the camera form writes four cells as one hexadecimal
 * digit. The block types hold the mask as bytes with the first cell in the top bit, and the cases
 * convert in both directions, looking closely at the bytes that a text does not cover.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/MaskText.h"
#include "media/MotionArea.h"

TEST(MaskText, ThreeBytesBecomeFourCharactersAndBack)
{
    // A character is a six-bit value plus 32, the code of a space. The first group holds 0, 15, 62
    // and 0, which gives space, slash, caret, space.
    const uint8_t bytes[] = {0x00, 0xFF, 0x80, 0x01, 0x02};
    std::string text = encodeMaskText(bytes, sizeof bytes);
    // A last group of two bytes is padded and still gives four characters.
    ASSERT_EQ(text.size(), 8u);
    // 00 FF 80 is 000000 001111 111110 000000.
    EXPECT_EQ(text.substr(0, 4), std::string(" /^ "));
    // Decoding knows nothing of the padding: five encoded bytes come back as six, the last one
    // zero.
    uint8_t back[6] = {};
    EXPECT_EQ(decodeMaskText(text.data(), text.size(), back, sizeof back), 6u);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 5), std::vector<uint8_t>(bytes, bytes + 5));
    EXPECT_EQ(back[5], 0);
}

TEST(MaskText, EveryCharacterCarriesSixBitsFromSpace)
{
    const uint8_t ones[] = {0xFF, 0xFF, 0xFF};
    EXPECT_EQ(encodeMaskText(ones, 3), "____");
    // Nonzero at first, so the zeros below must have been written by the decoder.
    uint8_t dest[3] = {1, 2, 3};
    EXPECT_EQ(decodeMaskText("    ", 4, dest, 3), 3u);
    EXPECT_EQ(dest[0], 0);
    EXPECT_EQ(dest[1], 0);
    EXPECT_EQ(dest[2], 0);
}

TEST(MaskText, DecodingStopsAtTheDestinationAndAtAShortTail)
{
    uint8_t dest[4] = {9, 9, 9, 9};
    // Eight characters would give six bytes; only four fit.
    EXPECT_EQ(decodeMaskText("________", 8, dest, 4), 4u);
    EXPECT_EQ(dest[3], 0xFF);
    uint8_t more[6] = {7, 7, 7, 7, 7, 7};
    // Three trailing characters are not a group.
    EXPECT_EQ(decodeMaskText("____abc", 7, more, 6), 3u);
    EXPECT_EQ(more[3], 7);
}

struct BlockRowCase {
    std::vector<uint8_t> row;
    const char* text;
};

// In a digit the first of its four cells is the lowest bit, while in the mask byte it is the
// highest, so every group of four is reversed. 0x80 0x10 has the nibbles 8, 0, 1, which turn into
// 1, 0, 8.
TEST(MotionBlocks, SingleProfileRowsBecomeThreeMirroredDigits)
{
    const BlockRowCase cases[] = {
        {{0x80, 0x10, 0x00}, "108"}, // cells 1 and 12
        {{0xFF, 0xF0, 0x00}, "fff"},
        {{0x00, 0x0F, 0xFF}, "000"}, // cells beyond 12 are not sent
        {{0x40, 0x20, 0x00}, "204"},
    };
    for (const BlockRowCase& c : cases) {
        TavMotionMultipleBlocks blocks;
        blocks.mask.assign(24, 0);
        std::copy(c.row.begin(), c.row.end(), blocks.mask.begin());
        EXPECT_EQ(blocks.blockText().substr(0, 3), c.text);
        // Eight rows of three digits.
        EXPECT_EQ(blocks.blockText().size(), 24u);
    }
}

TEST(MotionBlocks, ReadingARowKeepsTheBitsBeyondTwelveCells)
{
    TavMotionMultipleBlocks blocks;
    blocks.mask.assign(24, 0);
    blocks.mask[1] = 0x0A;
    blocks.mask[2] = 0x55;
    // The third digit, 8, becomes the upper half of the second byte, 1; the lower half keeps its
    // A, so 0x0A turns into 0x1A.
    blocks.setFromBlockText("1 08", 4); // blanks between digits are skipped
    EXPECT_EQ(blocks.mask[0], 0x80);
    EXPECT_EQ(blocks.mask[1], 0x1A);
    EXPECT_EQ(blocks.mask[2], 0x55);
    // Rows without text keep their cells.
    EXPECT_EQ(blocks.mask[3], 0);
}

TEST(MotionBlocks, UnknownDigitsReadAsZero)
{
    TavMotionMultipleBlocks blocks;
    blocks.setFromBlockText("zF?", 3);
    EXPECT_EQ(blocks.mask[0], 0x0F);
    // The lower half is masked out because it holds cells beyond the twelve that the text covers.
    EXPECT_EQ(blocks.mask[1] & 0xF0, 0x00);
}

TEST(MotionBlocks, ProfileRowsBecomeEightUpperCaseDigits)
{
    TavMultiprofileMotionBlock block;
    block.mask.assign(128, 0);
    // The last nibble, 1, is mirrored to 8, while F and 0 read the same either way. The text has
    // 16 rows of eight digits, which covers the first 64 of the 128 mask bytes.
    const uint8_t row[] = {0xF0, 0x00, 0x00, 0x01};
    std::copy(row, row + 4, block.mask.begin());
    block.mask[64] = 0xFF; // past the camera's 16 rows
    std::string text = block.blockText();
    ASSERT_EQ(text.size(), 128u);
    EXPECT_EQ(text.substr(0, 8), "F0000008");
    EXPECT_EQ(text.substr(8), std::string(120, '0'));

    TavMultiprofileMotionBlock back;
    // The filler shows how far reading goes: byte 63 is overwritten with zero and byte 64 keeps
    // 0x33.
    back.mask.assign(128, 0x33);
    back.setFromBlockText(text.data(), text.size());
    EXPECT_TRUE(std::equal(row, row + 4, back.mask.begin()));
    EXPECT_EQ(back.mask[63], 0);
    EXPECT_EQ(back.mask[64], 0x33);
}

TEST(MotionBlocks, GridSizesOutsideTheBoundAreIgnored)
{
    TavMotionMultipleBlocks blocks;
    // Differs from the 0xFF of a refill, so a refused size that still touched the mask would show.
    blocks.mask[0] = 0;
    for (int bad : {0, -1, 65, 1000000, -2147483647 - 1}) {
        EXPECT_FALSE(blocks.setYBlocks(bad));
        EXPECT_FALSE(blocks.setXBlocks(bad));
    }
    EXPECT_EQ(blocks.yBlocks, 8);
    EXPECT_EQ(blocks.xBlocks, 12);
    EXPECT_EQ(blocks.mask.size(), 24u);
    EXPECT_EQ(blocks.mask[0], 0);

    // The same row count keeps the mask; a new one refills it.
    EXPECT_TRUE(blocks.setYBlocks(8));
    EXPECT_EQ(blocks.mask[0], 0);
    // 16 rows of three bytes make 48, all set to 0xFF again, so cells chosen earlier are lost when
    // the row count changes.
    EXPECT_TRUE(blocks.setYBlocks(16));
    EXPECT_EQ(blocks.mask.size(), 48u);
    EXPECT_EQ(blocks.mask[0], 0xFF);
    EXPECT_EQ(blocks.blockText().size(), 48u);
}

TEST(MotionBlocks, SensitivityToCameraLevel)
{
    // The pairs sit at the edges of the steps: 2 and 4 give 1, 5 alone gives 2, 6 and 9 give 3.
    // Values outside 1 to 10 get the level of the nearer end.
    const int expected[][2] = {{-5, 0}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {6, 3}, {9, 3}, {10, 4}, {100, 4}};
    for (const auto& c : expected)
        EXPECT_EQ(motionLevel(c[0]), c[1]) << c[0];
}
