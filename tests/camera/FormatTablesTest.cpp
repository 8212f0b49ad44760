/*
 * Checks the conversions between camera codes and host values: picture sizes, codec and bit rate
 * names, quality and frame rates. Most tests run a table through one function, with codes outside
 * the valid range included to fix the fallback. Where a conversion has an inverse, some tests also
 * go there and back.
 */
#include <gtest/gtest.h>

#include "camera/FormatTables.h"
#include "camera/RequestBuilder.h"
#include "camera/StreamSettings.h"

namespace {

// Unknown codes are handled differently by the two functions: jpegSize uses the size of code 0, so
// 7 gives 360x240, while mpeg4Size returns false. Standard 1 gives the taller pictures, and 2 acts
// like 0.
TEST(FormatTables, SizesOfResolutionCodes)
{
    struct Case {
        bool mpeg4;
        int code;
        int standard;
        int width;
        int height;
    };
    const Case cases[] = {
        {false, 0, 0, 360, 240}, {false, 1, 0, 720, 480}, {false, 2, 0, 720, 240},  {false, 3, 1, 720, 576},
        {false, 2, 1, 720, 288}, {false, 7, 0, 360, 240}, {false, -1, 1, 360, 288}, {false, 1, 2, 720, 480},
        {true, 0, 0, 720, 480},  {true, 1, 1, 640, 480},  {true, 2, 0, 720, 224},   {true, 2, 1, 720, 288},
        {true, 4, 1, 352, 288},  {true, 5, 0, 320, 240},
    };
    for (const Case& c : cases) {
        // No valid size is -1, so an output that was not written shows up.
        int width = -1;
        int height = -1;
        if (c.mpeg4) {
            EXPECT_TRUE(mpeg4Size(c.code, c.standard, width, height));
        } else {
            jpegSize(c.code, c.standard, width, height);
        }
        EXPECT_EQ(c.width, width) << c.mpeg4 << " " << c.code << " " << c.standard;
        EXPECT_EQ(c.height, height) << c.mpeg4 << " " << c.code << " " << c.standard;
    }
    for (int code : {-1, 6, 1000}) {
        // Arbitrary values that must survive, since a refused code may not touch the outputs.
        int width = 11;
        int height = 22;
        EXPECT_FALSE(mpeg4Size(code, 0, width, height));
        EXPECT_EQ(11, width);
        EXPECT_EQ(22, height);
    }
}

// A size without a match gives 0, and the standard counts: 720x576 is code 1 under standard 1 but
// 0 under standard 0. This is no exact inverse, as jpegSize also gives 720x576 for code 3.
TEST(FormatTables, CodesOfSizes)
{
    EXPECT_EQ(0, jpegSizeToCode(360, 240, 0));
    EXPECT_EQ(2, jpegSizeToCode(720, 240, 0));
    EXPECT_EQ(0, jpegSizeToCode(640, 480, 0));
    EXPECT_EQ(1, jpegSizeToCode(720, 480, 0));
    EXPECT_EQ(1, jpegSizeToCode(720, 576, 1));
    EXPECT_EQ(0, jpegSizeToCode(720, 576, 0));
    EXPECT_EQ(5, mpeg4SizeToCode(320, 240, 1));
    EXPECT_EQ(2, mpeg4SizeToCode(720, 224, 0));
    EXPECT_EQ(0, mpeg4SizeToCode(720, 480, 0));
    // The smallest int, written as a subtraction because 2147483648 does not fit in an int. Such
    // extreme sizes must also end at 0.
    EXPECT_EQ(0, mpeg4SizeToCode(-2147483647 - 1, -2147483647 - 1, 0));
}

// Unknown codes give an empty string, not null. Names must match exactly, including case, and
// yield -1 otherwise. For bit rates 10 means no match, one past the 9 of 64K.
TEST(FormatTables, CodecAndBitRateNames)
{
    EXPECT_STREQ("JPEG", codecName(0));
    EXPECT_STREQ("", codecName(2));
    EXPECT_STREQ("MPEG4", codecName(4));
    EXPECT_STREQ("H.264", codecName(5));
    EXPECT_STREQ("", codecName(6));
    EXPECT_STREQ("", codecName(-1));
    EXPECT_EQ(0, codecCode("JPEG"));
    EXPECT_EQ(4, codecCode("MPEG4"));
    EXPECT_EQ(5, codecCode("H.264"));
    EXPECT_EQ(-1, codecCode("JPEG2000"));
    EXPECT_EQ(-1, codecCode("h.264"));
    EXPECT_EQ(0, bitRateIndex("4M"));
    EXPECT_EQ(4, bitRateIndex("512K"));
    EXPECT_EQ(9, bitRateIndex("64K"));
    EXPECT_EQ(10, bitRateIndex("8M"));
    EXPECT_EQ(10, bitRateIndex(""));
}

TEST(FormatTables, QualityFromCameraGivesTheStatedResults)
{
    struct Case {
        int code;
        int quality;
    };
    // Negative codes and those above 4 are treated like 4, the lowest quality.
    const Case cases[] = {{-2147483647 - 1, 1}, {-1, 1}, {0, 10}, {1, 9}, {2, 6}, {3, 4}, {4, 1}, {5, 1}, {100, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(c.quality, qualityFromCamera(c.code)) << c.code;
    // For codes 1..4 the host quality maps back onto the same camera code.
    for (int code = 1; code <= 4; ++code)
        EXPECT_EQ(code, qualityToCamera(qualityFromCamera(code)));
}

TEST(FormatTables, FrameRatesOfStreamRecords)
{
    struct Case {
        int mpeg4;
        int rate;
        int standard;
        bool maker;
        int fps;
    };
    // With mpeg4 at 1 the rate is an index, and one outside the table gives the top rate: 25 for
    // standard 1, otherwise 30. In the other rows it is frames per second, held between 1 and that
    // top rate, so 40 becomes 30 or 25.
    const Case cases[] = {
        {1, 0, 1, false, 25},  {1, 0, 0, false, 30},   {1, 0, 2, false, 30}, {1, 3, 0, true, 12},
        {1, 3, 0, false, 10},  {1, 1, 0, false, 24},   {1, 4, 0, false, 5},  {1, 5, 1, false, 25},
        {1, 7, 0, true, 3},    {1, 1, 0, true, 20},    {1, 8, 1, true, 25},  {1, -1, 0, true, 30},
        {0, 40, 0, false, 30}, {0, 40, 1, false, 25},  {0, 0, 0, false, 1},  {0, -1, 0, false, 1},
        {0, 12, 1, false, 12}, {-1, -1, -1, false, 1},
    };
    for (const Case& c : cases) {
        StreamSettings s;
        s.mpeg4 = c.mpeg4;
        s.rate = c.rate;
        s.standard = c.standard;
        EXPECT_EQ(c.fps, frameRateFromSettings(s, c.maker)) << c.mpeg4 << " " << c.rate << " " << c.maker;
    }
    // Every index maps back onto itself through frameRateToIndex.
    for (int index = 0; index <= 7; ++index)
        EXPECT_EQ(index, frameRateToIndex(frameRateFromRecord(1, index, 0, true), true));
    // Without the maker's table there are five indexes. Under standard 1 index 0 means 25 frames,
    // which must map back to 0 and not to the neighbouring 24 at index 1, though frameRateToIndex
    // is not told the standard.
    for (int index = 0; index <= 4; ++index)
        EXPECT_EQ(index, frameRateToIndex(frameRateFromRecord(1, index, 1, false), false));
}

// The last step normally follows the standard, 25 for 1 and 30 otherwise. The JPEG list with a
// true first argument ends at 30 even for standard 1.
TEST(FormatTables, RateStepListsAndQuirkModel)
{
    EXPECT_STREQ("5,10,15,24,30", mpeg4RateSteps(false, 0));
    EXPECT_STREQ("5,10,15,24,25", mpeg4RateSteps(false, 1));
    EXPECT_STREQ("3,5,7,10,12,15,20,30", mpeg4RateSteps(true, 2));
    EXPECT_STREQ("3,5,7,10,12,15,20,25", mpeg4RateSteps(true, 1));
    EXPECT_STREQ("5,10,15,20,25,30", jpegRateSteps(true, 1));
    EXPECT_STREQ("1,5,10,15,20,25,30", jpegRateSteps(false, 0));
    EXPECT_STREQ("1,5,10,15,20,25", jpegRateSteps(false, 1));
    EXPECT_TRUE(isQuirkModel("ZT-9150"));
    // The model name must match exactly; one trailing space is enough to miss.
    EXPECT_FALSE(isQuirkModel("ZT-9150 "));
    EXPECT_FALSE(isQuirkModel(""));
}

} // namespace
