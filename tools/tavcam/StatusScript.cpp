/*
 * Keeps the scripted and switched-on events of a camera and turns them into the two status words,
 * with one table giving each event its name, its internal bit and its place in both words.
 */
#include "StatusScript.h"

namespace tavcam {
namespace {

struct BitName {
    const char* name;
    unsigned bit;
    uint32_t singleProfile;
    uint32_t profile;
};

const BitName bitNames[] = {
    {"motion", kMotion, 1u << 3, 1u << 16},
    {"loss", kVideoLoss, 1u << 4, 1u << 8},
    {"alarm", kAlarmInput, 1u << 2, 1u << 0},
};

} // namespace

// Leaves bit untouched when the name is unknown.
bool parseStatusBit(const std::string& name, unsigned& bit)
{
    for (const BitName& b : bitNames)
        if (name == b.name) {
            bit = b.bit;
            return true;
        }
    return false;
}

void StatusScript::addRange(unsigned bit, uint64_t from, uint64_t to) { ranges_.push_back({bit, from, to}); }

// Switching a bit off here does not end a scripted range, as bitsFor() joins both sources.
void StatusScript::setLive(unsigned bit, bool on) { live_ = on ? (live_ | bit) : (live_ & ~bit); }

void StatusScript::clear()
{
    ranges_.clear();
    live_ = 0;
}

unsigned StatusScript::bitsFor(uint64_t frame) const
{
    unsigned bits = live_;
    // Both ends count: a range from 5 to 7 covers three frames.
    for (const Range& r : ranges_)
        if (frame >= r.from && frame <= r.to)
            bits |= r.bit;
    return bits;
}

// Motion with the alarm input gives 8 + 4 = 12.
uint32_t singleProfileStatusWord(unsigned bits)
{
    uint32_t word = 0;
    for (const BitName& b : bitNames)
        if (bits & b.bit)
            word |= b.singleProfile;
    return word;
}

// The same two events give 0x10000 + 1 = 0x10001.
uint32_t profileStatusWord(unsigned bits)
{
    uint32_t word = 0;
    for (const BitName& b : bitNames)
        if (bits & b.bit)
            word |= b.profile;
    return word;
}

} // namespace tavcam
