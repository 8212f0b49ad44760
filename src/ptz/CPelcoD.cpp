#include "ptz/CPelcoD.h"

namespace {

enum : uint8_t {
    PanRight = 0x02,
    PanLeft = 0x04,
    TiltUp = 0x08,
    TiltDown = 0x10,
    ZoomTele = 0x20,
    ZoomWide = 0x40,
};

// The speed byte is the magnitude less one, low 8 bits; computed unsigned so
// that no magnitude, however large, overflows.
uint8_t speedByte(int value)
{
    if (value == 0)
        return 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    return static_cast<uint8_t>((magnitude - 1u) & 0xFFu);
}

std::string message(uint8_t address, uint8_t command2, uint8_t data1, uint8_t data2)
{
    const uint8_t sum = static_cast<uint8_t>(address + command2 + data1 + data2);
    const char bytes[7] = {static_cast<char>(0xFF),     static_cast<char>(address), 0,
                           static_cast<char>(command2), static_cast<char>(data1),   static_cast<char>(data2),
                           static_cast<char>(sum)};
    return std::string(bytes, sizeof bytes);
}

} // namespace

std::string CPelcoD::encodeStop(uint8_t, int, int, int, int, int)
{
    // Pelco D stops with a move at speed 0; the caller builds that itself.
    return std::string();
}

std::string CPelcoD::encodeMove(uint8_t address, int pan, int tilt, int zoom)
{
    uint8_t command2 = 0;
    if (pan != 0)
        command2 |= pan < 0 ? PanLeft : PanRight;
    if (tilt != 0)
        command2 |= tilt < 0 ? TiltDown : TiltUp;
    if (zoom != 0)
        command2 |= zoom < 0 ? ZoomWide : ZoomTele;
    return message(address, command2, speedByte(pan), speedByte(tilt));
}

std::string CPelcoD::encodePreset(uint8_t address, uint8_t preset, int action)
{
    static const uint8_t commandOfAction[] = {0x03, 0x07, 0x05}; // store, go to, clear
    const uint8_t command2 = action >= 0 && action < 3 ? commandOfAction[action] : 0;
    return message(address, command2, 0, preset);
}
