/*
 * Converts motion masks between the host's bit order and the camera's hexadecimal text. Both
 * directions mirror each nibble, and mirroring twice restores it, so text from blockText reads
 * back to the same cells. The multiple-block mask is sized by its row count and pitch and uses
 * three digits a row; the profile mask uses two digits for each byte. Set the block counts before
 * loading a mask, because a change of size discards its cells.
 */
#include "media/MotionArea.h"

#include <cstdio>

#include "core/HexDigit.h"
#include "core/TextReaders.h"

namespace {

// Bit order reversed inside a nibble: the camera puts the leftmost of four
// cells in the least significant bit, the host's mask in the most.
constexpr uint8_t mirrorNibble[16] = {0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF};

// Cells of one nibble of a mask byte (high or low half) as a camera digit.
char cameraDigit(uint8_t byte, bool high, const char* digits)
{
    // For byte 0x1C the high half 1 mirrors to 8 and the low half C to 3.
    return digits[mirrorNibble[high ? byte >> 4 : byte & 0x0F]];
}

const char lowerDigits[] = "0123456789abcdef";
const char upperDigits[] = "0123456789ABCDEF";

} // namespace

TavMotionSingleBlock::~TavMotionSingleBlock() = default;

TavMotionMultipleBlocks::~TavMotionMultipleBlocks() = default;

// A mask of unchanged size keeps its cells; any other size starts again with every cell on.
// xBlocks plays no part in the size.
void TavMotionMultipleBlocks::resizeMask()
{
    size_t wanted = static_cast<size_t>(yBlocks) * static_cast<size_t>(pitch);
    if (wanted != mask.size())
        mask.assign(wanted, 0xFF);
}

// A count outside 1..MaxBlocks is refused and leaves both the count and the mask as they were.
bool TavMotionMultipleBlocks::setXBlocks(int blocks)
{
    if (blocks < 1 || blocks > MaxBlocks)
        return false;
    xBlocks = blocks;
    resizeMask();
    return true;
}

bool TavMotionMultipleBlocks::setYBlocks(int blocks)
{
    if (blocks < 1 || blocks > MaxBlocks)
        return false;
    yBlocks = blocks;
    resizeMask();
    return true;
}

std::string TavMotionMultipleBlocks::blockText() const
{
    std::string text;
    // Each row reads its first two bytes, so a smaller pitch would run into the next row or past
    // the mask.
    if (pitch < 2)
        return text;
    size_t rowBytes = static_cast<size_t>(pitch);
    for (size_t row = 0; row + rowBytes <= mask.size(); row += rowBytes) {
        // Three digits cover twelve cells: a row starting F0 80 gives "f01". The low half of the
        // second byte is not sent.
        text.push_back(cameraDigit(mask[row], true, lowerDigits));
        text.push_back(cameraDigit(mask[row], false, lowerDigits));
        text.push_back(cameraDigit(mask[row + 1], true, lowerDigits));
    }
    return text;
}

void TavMotionMultipleBlocks::setFromBlockText(const char* text, size_t length)
{
    if (!text || pitch < 2)
        return;
    size_t rowBytes = static_cast<size_t>(pitch);
    size_t at = 0;
    for (size_t row = 0; row + 1 < mask.size(); row += rowBytes) {
        int digit[3];
        int got = 0;
        // Line breaks are skipped wherever they fall; any other character takes up a digit's
        // place.
        while (got < 3 && at < length) {
            char c = text[at++];
            if (!isBlank(c, Blanks::lineBreaks))
                digit[got++] = mirrorNibble[hexDigitOrZero(c)];
        }
        // Text that ends inside a row leaves that row and those after it unchanged.
        if (got < 3)
            return;
        mask[row] = static_cast<uint8_t>(digit[0] << 4 | digit[1]);
        // The low half has no digit in the camera's text, so its old bits are kept.
        mask[row + 1] = static_cast<uint8_t>(digit[2] << 4 | (mask[row + 1] & 0x0F));
    }
}

TavMultiprofileMotionBlock::~TavMultiprofileMotionBlock() = default;

std::string TavMultiprofileMotionBlock::blockText() const
{
    std::string text;
    text.reserve(CameraRows * RowBytes * 2);
    for (size_t i = 0; i < static_cast<size_t>(CameraRows * RowBytes) && i < mask.size(); ++i) {
        text.push_back(cameraDigit(mask[i], true, upperDigits));
        text.push_back(cameraDigit(mask[i], false, upperDigits));
    }
    return text;
}

void TavMultiprofileMotionBlock::setFromBlockText(const char* text, size_t length)
{
    if (!text)
        return;
    for (size_t g = 0; g < static_cast<size_t>(CameraRows); ++g) {
        // Rows sit at fixed offsets of two digits a byte, so line breaks are not skipped here as
        // they are for multiple blocks. An incomplete row ends the update, and rows already read
        // stay.
        size_t start = g * RowBytes * 2;
        if (start + RowBytes * 2 > length)
            return;
        for (size_t b = 0; b < static_cast<size_t>(RowBytes); ++b) {
            size_t at = g * RowBytes + b;
            if (at >= mask.size())
                return;
            int high = mirrorNibble[hexDigitOrZero(text[start + 2 * b])];
            int low = mirrorNibble[hexDigitOrZero(text[start + 2 * b + 1])];
            mask[at] = static_cast<uint8_t>(high << 4 | low);
        }
    }
}

// Folds a sensitivity into levels 0 to 4: 1 gives 0, 4 gives 1, 5 alone gives 2, 9 gives 3, and 10
// or more gives 4. Zero and negative values also give 0.
int motionLevel(int sensitivity)
{
    if (sensitivity < 2)
        return 0;
    if (sensitivity <= 4)
        return 1;
    if (sensitivity == 5)
        return 2;
    if (sensitivity <= 9)
        return 3;
    return 4;
}
