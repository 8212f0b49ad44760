/*
 * Checks what an input makes of camera status words, host action commands, motion masks and
 * sensitivity. Status words go in through statusUpdate and come out twice, as event documents and
 * as flags on the next delivered frame; action marks wait inside the input until a frame's time
 * reaches them. The mask and sensitivity cases need no frames: they switch profileId or motionType
 * and look at which block area was changed.
 */
#include <gtest/gtest.h>

#include <string>

#include <tinyxml.h>

#include "MediaTestSupport.h"
#include "host/HostRecords.h"
#include "media/TavInput.h"

using namespace mediatest;

// Member order matters: the guard needs the clock before it, and destruction runs backwards, so
// the input goes first while the capture and the clock still exist.
class MotionEvents : public ::testing::Test {
protected:
    FakeClock clock;
    ClockGuard guard {clock};
    HostCapture host;
    TavInput input {loopbackCamera, 4, 0};

    void frame(int64_t seconds, int64_t milliseconds) { input.deliverVideo("f", 1, 8, seconds, milliseconds, 1); }
    // Needs at least one delivered frame, since back() on an empty vector is undefined.
    uint8_t lastFlags() const { return host.frames().back().frameFlags; }
};

TEST_F(MotionEvents, EachChangeIsReportedOnceAndMarksTheNextFrame)
{
    // Bit 0x08 is motion and 0x10 is loss for this input. The repeated 0x08 adds no event, 0x18
    // adds motion while loss stays on, and the final 0 ends both, which makes six events from six
    // words.
    const uint32_t words[] = {0x08, 0x08, 0x00, 0x10, 0x18, 0x00};
    for (uint32_t word : words) {
        input.statusUpdate(word, 1300000000, 250);
        frame(1300000000, 250);
        // The mark follows the word and not the change: the second 0x08 reports nothing, yet its
        // first frame is flagged again. That frame uses the mark up, so the one 10 ms later has
        // none.
        EXPECT_EQ(lastFlags(), (word & 0x08) ? 0x80 : 0) << word;
        frame(1300000000, 260);
        EXPECT_EQ(lastFlags(), 0) << word;
    }
    std::vector<std::string> events;
    for (const std::string& e : host.events())
        if (e.find("<Video>") != std::string::npos)
            events.push_back(e);
    const char* expected[] = {
        "<Input Number=\"0\" Motion=\"1\" Time=\"1300000000\" Milliseconds=\"250\" Context=\"0\" />",
        "<Input Number=\"0\" Motion=\"0\" Time=\"1300000000\" Milliseconds=\"250\" Context=\"0\" />",
        "<Input Number=\"0\" Loss=\"1\" Time=\"1300000000\" Milliseconds=\"250\" Context=\"0\" />",
        "<Input Number=\"0\" Motion=\"1\" Time=\"1300000000\" Milliseconds=\"250\" Context=\"0\" />",
        "<Input Number=\"0\" Motion=\"0\" Time=\"1300000000\" Milliseconds=\"250\" Context=\"0\" />",
        "<Input Number=\"0\" Loss=\"0\" Time=\"1300000000\" Milliseconds=\"250\" Context=\"0\" />",
    };
    ASSERT_EQ(events.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NE(events[i].find(expected[i]), std::string::npos) << events[i];
        // 2490368 is 0x260000; the device number 4 is the one given to the input's constructor.
        EXPECT_NE(events[i].find("<Devices ID=\"2490368\"><Device Number=\"4\"><Video>"), std::string::npos);
    }
}

TEST_F(MotionEvents, StatusBitsDependOnTheCameraKind)
{
    struct Case {
        unsigned profileId;
        uint32_t word;
        bool motion, loss, alarm;
    } cases[] = {
        {0, 0x04, false, false, true},     {0, 0x08, true, false, false},    {0, 0x10, false, true, false},
        {0, 0x10000, false, false, false}, {1, 0x10000, true, false, false}, {1, 0x8000, false, true, false},
        {1, 0x0100, false, true, false},   {1, 0x80, false, false, true},    {1, 0x08, false, false, true},
    };
    // One input serves all rows, so each update must set the three states afresh; a bit left over
    // from the row before would fail the next. The same word may change its meaning with the
    // profile: 0x08 is motion without one and alarm with one.
    for (const Case& c : cases) {
        input.profileId = c.profileId;
        input.statusUpdate(c.word, 1, 0);
        EXPECT_EQ(input.motionPending, c.motion) << std::hex << c.word;
        EXPECT_EQ(input.lossState, c.loss) << std::hex << c.word;
        EXPECT_EQ(input.alarmInput, c.alarm) << std::hex << c.word;
    }
}

TEST_F(MotionEvents, ActionMarksHoldTheFlagUntilTheirEnd)
{
    // The element is gone when the lambda returns, so the input has to keep the values it needs
    // for later frames.
    auto command = [&](int action, int record, int time) {
        TiXmlElement e("Device");
        e.SetAttribute("Context", 0);
        e.SetAttribute("Time", time);
        e.SetAttribute("Milliseconds", 0);
        e.SetAttribute("Action", action);
        e.SetAttribute("Record", record);
        input.setActionMark(&e);
    };
    // t2 lies 50 seconds before t although its command is sent last, so marks may arrive out of
    // time order.
    const int t = 1300000100, t2 = 1300000050;
    // Time 0 is already past at the first frame, so the flag 0x40 is on from there. The action 4
    // command ends it at t.
    command(3, 1, 0);
    command(4, 0, t);
    frame(1300000000, 0);
    EXPECT_EQ(lastFlags(), 0x40);
    // A second action 3 with Record 0 does not switch the flag off; the end mark at t still
    // decides.
    command(3, 0, t2);
    frame(t2, 0);
    EXPECT_EQ(lastFlags(), 0x40);
    // The end is exact: one millisecond before t the flag is still set, and at t it is gone and no
    // mark is left.
    frame(t - 1, 999);
    EXPECT_EQ(lastFlags(), 0x40);
    frame(t, 0);
    EXPECT_EQ(lastFlags(), 0);
    EXPECT_TRUE(input.actionMarks.empty());
}

TEST_F(MotionEvents, AnIncompleteMarkCommandChangesNothing)
{
    const char* names[] = {"Context", "Time", "Milliseconds", "Action", "Record"};
    for (const char* missing : names) {
        TiXmlElement e("Device");
        // Comparing pointers is enough, since both names come from the same array.
        for (const char* name : names)
            if (name != missing)
                e.SetAttribute(name, 1);
        input.setActionMark(&e);
    }
    TiXmlElement notNumber("Device");
    for (const char* name : names)
        notNumber.SetAttribute(name, "1");
    // Replaces the value set in the loop. The other four are digits held as text, so Record is the
    // one value that is not a number.
    notNumber.SetAttribute("Record", "yes");
    input.setActionMark(&notNumber);
    EXPECT_TRUE(input.actionMarks.empty());
}

TEST_F(MotionEvents, MasksTravelBetweenHostTextAndCameraText)
{
    // Single-profile grid: 8 rows of 3 bytes.
    EXPECT_EQ(input.maskText(), std::string(32, '_'));
    // Bytes 0x80 0x10 0x00 (cells 1 and 12), then all zero.
    std::string text = "@!  " + std::string(28, ' ');
    // The characters @ and ! stand for 32 and 1, so the first group is 100000 000001 000000
    // 000000, the bytes 0x80 0x10 0x00. The 28 spaces supply the other 21 zero bytes of the grid.
    std::string blocks = input.applyMask(text);
    EXPECT_EQ(blocks, "108" + std::string(21, '0'));
    EXPECT_EQ(input.multipleBlocks.mask[0], 0x80);
    EXPECT_EQ(input.multipleBlocks.mask[1], 0x10);
    EXPECT_EQ(input.maskPitch(), 3);
    EXPECT_EQ(input.maskWidth(), 30);
    EXPECT_EQ(input.maskHeight(), 30);

    input.profileId = 1;
    EXPECT_EQ(input.maskText().size(), 128u);
    // Four characters decode to three bytes, so six digits become 0 and the fourth byte keeps its
    // initial 0xFF. A short text changes the front of the mask and leaves the rest.
    EXPECT_EQ(input.applyMask("    ").substr(0, 8), "000000FF");
    EXPECT_EQ(input.applyMask("    ").size(), 128u);
    EXPECT_EQ(input.maskPitch(), 4);
}

// The profile grid has 32 columns and 16 rows: 352 / 32 is 11 and 240 / 16 is 15, while 720 / 32
// is 22.5 and becomes 23. A size of 0 gives cells of 0.
TEST_F(MotionEvents, ProfileGridCellsRoundHalvesUp)
{
    input.profileId = 1;
    struct Case {
        int width, height, maskWidth, maskHeight;
    } cases[] = {{352, 240, 11, 15}, {720, 576, 23, 36}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        input.setWidth(c.width);
        input.setHeight(c.height);
        EXPECT_EQ(input.maskWidth(), c.maskWidth);
        EXPECT_EQ(input.maskHeight(), c.maskHeight);
    }
}

TEST_F(MotionEvents, SensitivityGoesToTheAreaInUse)
{
    // With no motion type chosen the value is dropped: both areas keep their initial 2, while
    // motionSensitivity answers 0.
    input.applySensitivity(7);
    EXPECT_EQ(input.motionSensitivity(), 0); // no motion detection, nothing kept
    EXPECT_EQ(input.singleBlock.sensitivity, 2);
    EXPECT_EQ(input.multipleBlocks.sensitivity, 2);
    input.motionType = 1;
    input.applySensitivity(7);
    EXPECT_EQ(input.singleBlock.sensitivity, 7);
    input.motionType = 2;
    input.applySensitivity(8);
    EXPECT_EQ(input.multipleBlocks.sensitivity, 8);
    EXPECT_EQ(input.motionSensitivity(), 8);
    // A profile takes precedence over motionType, which is still 2 here: the 3 goes to
    // profileBlock and multipleBlocks keeps its 8.
    input.profileId = 2;
    input.applySensitivity(3);
    EXPECT_EQ(input.profileBlock.sensitivity, 3);
    EXPECT_EQ(input.multipleBlocks.sensitivity, 8);
}
