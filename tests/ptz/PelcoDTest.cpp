/*
 * Compares the encoder's messages for moves, presets and stops with fixed bytes, turned into hex
 * text so that a mismatch can be read. In every expected message the last byte is the sum of bytes
 * two to six, modulo 256: 01 + 00 + 02 + 1F + 00 gives 22.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ptz/CPelcoD.h"

namespace {

std::string hex(const std::string& bytes)
{
    std::string out;
    char digits[4];
    for (unsigned char b : bytes) {
        // The blank goes before every byte but the first; digits has room for it, two hex digits
        // and the closing zero.
        std::snprintf(digits, sizeof digits, out.empty() ? "%02X" : " %02X", b);
        out += digits;
    }
    return out;
}

struct MoveCase {
    int address, pan, tilt, zoom;
    const char* bytes;
};

TEST(PelcoD, MoveMessagesMatchTheByteTable)
{
    // A nonzero speed is sent as its size less one: 32 gives 1F, and -2147483648 gives 7FFFFFFF,
    // of which the low FF is kept. Directions add up in the fourth byte: right 02, up 08 and tele
    // 20 make 2A.
    const MoveCase cases[] = {
        {1, 0, 0, 0, "FF 01 00 00 00 00 01"},    // the stop message
        {1, 32, 0, 0, "FF 01 00 02 1F 00 22"},   // pan right, speed byte 31
        {1, -64, 10, 0, "FF 01 00 0C 3F 09 55"}, // left and up
        {1, 64, 64, 1, "FF 01 00 2A 3F 3F A9"},  // right, up, tele
        {1, 0, 0, 5, "FF 01 00 20 00 00 21"},    // zoom speed is not encoded
        {1, 0, 0, -5, "FF 01 00 40 00 00 41"},
        {1, 300, 0, 0, "FF 01 00 02 2B 00 2E"},             // low 8 bits of 299
        {255, 64, 64, -1, "FF FF 00 4A 3F 3F C7"},          // checksum wraps
        {1, 0, -1, 0, "FF 01 00 10 00 00 11"},              // speed 1 is data byte 0
        {1, -2147483647 - 1, 0, 0, "FF 01 00 04 FF 00 04"}, // the most negative speed
    };
    CPelcoD encoder;
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pan << "," << c.tilt << "," << c.zoom);
        EXPECT_EQ(hex(encoder.encodeMove(static_cast<uint8_t>(c.address), c.pan, c.tilt, c.zoom)), c.bytes);
    }
}

TEST(PelcoD, PresetMessagesMatchTheByteTable)
{
    // An unknown action leaves the command byte 0, yet the preset number is still sent.
    const struct {
        int preset, action;
        const char* bytes;
    } cases[] = {
        {5, 0, "FF 01 00 03 00 05 09"}, // store
        {5, 1, "FF 01 00 07 00 05 0D"}, // go to
        {5, 2, "FF 01 00 05 00 05 0B"}, // clear
        {5, 9, "FF 01 00 00 00 05 06"}, // unknown action
        {5, -1, "FF 01 00 00 00 05 06"}, {255, 1, "FF 01 00 07 00 FF 07"},
    };
    CPelcoD encoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preset << "/" << c.action);
        EXPECT_EQ(hex(encoder.encodePreset(1, static_cast<uint8_t>(c.preset), c.action)), c.bytes);
    }
}

TEST(PelcoD, HasNoStopMessageOfItsOwn)
{
    // Stopping is done by a move with all speeds 0, the first row of the move table.
    CPelcoD encoder;
    EXPECT_TRUE(encoder.encodeStop(1, 1, 1, 0, 0, 0).empty());
    EXPECT_TRUE(encoder.encodeStop(1, 0, 0, 1, 0, 0).empty());
}

} // namespace
