// Reads the bytes a camera was asked to send out of its RS485 port as the
// Pelco D messages a pan/tilt head would act on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavcam {

struct PelcoMessage {
    std::vector<uint8_t> bytes; // the 7 bytes, or what was left at the end
    bool complete = false;      // 7 bytes starting with the sync byte 0xFF
    int address = 0, command1 = 0, command2 = 0, data1 = 0, data2 = 0, checksum = 0;
    bool checksumValid = false;
    std::string meaning; // "stop", "move pan=right:31 tilt=none zoom=none", "goto-preset 5"...
};

// Hex text ("ff0100021f0022") to bytes; false on odd length or a non-hex digit.
bool hexToBytes(const std::string& text, std::vector<uint8_t>& out);

// Cuts the bytes into messages at sync bytes; anything that is not a
// well-formed message still comes out as one entry with complete == false.
std::vector<PelcoMessage> decodePelcoD(const std::vector<uint8_t>& bytes);

// One log line body: "ff0100021f0022 addr=1 cmd1=00 cmd2=02 data1=1f data2=00 sum=22 valid move ...".
std::string describePelco(const PelcoMessage& message);

} // namespace tavcam
