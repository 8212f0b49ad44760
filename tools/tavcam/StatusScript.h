// The events a camera reports in the status word of its stream parts:
// motion, video loss and the alarm input. A bit is on for the frames of a
// scripted range (frames counted from 1 on each stream connection) or from
// the moment it is switched on until it is switched off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavcam {

enum StatusBit : unsigned {
    kMotion = 1,
    kVideoLoss = 2,
    kAlarmInput = 4
};

bool parseStatusBit(const std::string& name, unsigned& bit);

class StatusScript {
public:
    void addRange(unsigned bit, uint64_t from, uint64_t to);
    void setLive(unsigned bit, bool on);
    void clear();
    unsigned bitsFor(uint64_t frame) const;

private:
    struct Range {
        unsigned bit;
        uint64_t from, to;
    };
    std::vector<Range> ranges_;
    unsigned live_ = 0;
};

// "X-Alarm:" of the single-profile streams (written in decimal): motion is
// bit 3, video loss bit 4, the alarm input bit 2.
uint32_t singleProfileStatusWord(unsigned bits);
// "X-Status:" of the profile streams (written in hexadecimal): motion is bit
// 16, video loss bit 8 (input 1 of bits 8..15), the alarm input bit 0.
uint32_t profileStatusWord(unsigned bits);

} // namespace tavcam
