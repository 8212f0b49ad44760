/*
 * Turns hex text into readable messages: hexToBytes() gives the bytes, decodePelcoD() cuts them up
 * and describePelco() prints one entry. Each input byte ends up in exactly one entry, in order, so
 * the entries' bytes joined together give the input back. A wrong checksum is reported in the
 * entry and does not change where the bytes are cut.
 */
#include "PelcoD.h"

#include <cstdio>

#include "Escape.h"

namespace tavcam {
namespace {

std::string hexText(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

struct PresetCommand {
    int command2;
    const char* name;
};

const PresetCommand presetCommands[] = {
    {0x03, "set-preset"},
    {0x05, "clear-preset"},
    {0x07, "goto-preset"},
};

// Opposite direction bits set together read as "both", and neither as "none"; the speed is then
// left out.
std::string axis(bool positive, bool negative, const char* plus, const char* minus, int speed, bool withSpeed)
{
    if (positive == negative)
        return positive ? "both" : "none";
    std::string out = positive ? plus : minus;
    if (withSpeed)
        out += ":" + std::to_string(speed);
    return out;
}

// The order of the tests matters: preset commands 0x03, 0x05 and 0x07 also have bit 0 set and
// would otherwise read as "extended". Command2 0x02 with data1 0x1f becomes "move pan=right:31
// tilt=none zoom=none".
std::string meaningOf(const PelcoMessage& m)
{
    if (m.command1 != 0)
        return "command1-set";
    for (const PresetCommand& p : presetCommands)
        if (m.command2 == p.command2)
            return std::string(p.name) + " " + std::to_string(m.data2);
    if (m.command2 & 0x01)
        return "extended";
    // With a nonzero data byte the message falls through and reads as a move with no direction.
    if (m.command2 == 0 && m.data1 == 0 && m.data2 == 0)
        return "stop";
    std::string out = "move pan=";
    out += axis(m.command2 & 0x02, m.command2 & 0x04, "right", "left", m.data1, true);
    out += " tilt=";
    out += axis(m.command2 & 0x08, m.command2 & 0x10, "up", "down", m.data2, true);
    out += " zoom=";
    out += axis(m.command2 & 0x20, m.command2 & 0x40, "tele", "wide", 0, false);
    if (m.command2 & 0x80)
        out += " extra-bit7";
    return out;
}

} // namespace

// On a bad digit, out keeps the bytes converted so far: "01zz" leaves the single byte 0x01.
bool hexToBytes(const std::string& text, std::vector<uint8_t>& out)
{
    out.clear();
    if (text.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = hexDigitValue(text[i]);
        int lo = hexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

std::vector<PelcoMessage> decodePelcoD(const std::vector<uint8_t>& bytes)
{
    std::vector<PelcoMessage> messages;
    size_t i = 0;
    while (i < bytes.size()) {
        PelcoMessage m;
        // A sync byte with fewer than six bytes after it cannot start a message and goes to the
        // other branch.
        if (bytes[i] == 0xFF && i + 7 <= bytes.size()) {
            m.bytes.assign(bytes.begin() + i, bytes.begin() + i + 7);
            m.complete = true;
            m.address = m.bytes[1];
            m.command1 = m.bytes[2];
            m.command2 = m.bytes[3];
            m.data1 = m.bytes[4];
            m.data2 = m.bytes[5];
            m.checksum = m.bytes[6];
            // The sync byte is left out of the sum: in hex, 01+00+02+1f+00 gives 22.
            int sum = (m.address + m.command1 + m.command2 + m.data1 + m.data2) & 0xFF;
            m.checksumValid = sum == m.checksum;
            m.meaning = meaningOf(m);
            i += 7;
        } else {
            // Bytes up to the next sync byte belong to no message.
            size_t j = i + 1;
            // Starting at i + 1 guarantees progress even when byte i is a 0xFF too near the end.
            while (j < bytes.size() && !(bytes[j] == 0xFF && j + 7 <= bytes.size()))
                ++j;
            m.bytes.assign(bytes.begin() + i, bytes.begin() + j);
            m.meaning = "not-a-message";
            i = j;
        }
        messages.push_back(std::move(m));
    }
    return messages;
}

std::string describePelco(const PelcoMessage& m)
{
    std::string out = hexText(m.bytes);
    if (!m.complete)
        return out + " " + m.meaning;
    char fields[128];
    std::snprintf(fields, sizeof fields, " addr=%d cmd1=%02x cmd2=%02x data1=%02x data2=%02x sum=%02x %s ", m.address,
                  m.command1, m.command2, m.data1, m.data2, m.checksum, m.checksumValid ? "valid" : "invalid");
    return out + fields + m.meaning;
}

} // namespace tavcam
