// The motion state an input keeps for each kind of camera detection: one
// window, a block grid of a single-profile camera, the fixed grid of a camera
// with profiles. Masks are rows of bytes, the first cell of a row in the most
// significant bit of its first byte.
#ifndef TAVPI_MEDIA_MOTIONAREA_H
#define TAVPI_MEDIA_MOTIONAREA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TavMotionSingleBlock {
public:
    virtual ~TavMotionSingleBlock();

    int sensitivity = 2;
};

class TavMotionMultipleBlocks {
public:
    // A grid dimension from the camera outside this range is ignored: the
    // mask is sized from it.
    static constexpr int MaxBlocks = 64;

    virtual ~TavMotionMultipleBlocks();

    // Store a camera-reported grid size; false (nothing changed) outside
    // 1..MaxBlocks. A row count that changes the mask size refills the mask.
    bool setXBlocks(int blocks);
    bool setYBlocks(int blocks);

    // The camera's block text: three lower-case hexadecimal digits per row
    // (cells 1 to 12), each digit holding four cells with the leftmost in its
    // least significant bit.
    std::string blockText() const;
    // Reads the camera's block text back into the first 12 cells of every
    // row; blanks between characters are skipped, rows without text keep
    // their cells, other bits of a row are not touched.
    void setFromBlockText(const char* text, size_t length);

    int xBlocks = 12;
    int yBlocks = 8;
    int sensitivity = 2;
    std::vector<uint8_t> mask = std::vector<uint8_t>(24, 0xFF);
    int pitch = 3;
    int textPitch = 4;

private:
    void resizeMask();
};

class TavMultiprofileMotionBlock {
public:
    static constexpr size_t MaskBytes = 128;
    // The camera's grid: 16 rows of 32 cells, bytes 0 to 63 of the mask.
    static constexpr int CameraRows = 16;
    static constexpr int RowBytes = 4;

    virtual ~TavMultiprofileMotionBlock();

    // Eight upper-case hexadecimal digits per camera row, 16 rows.
    std::string blockText() const;
    // Reads 16 groups of eight digits into the camera rows.
    void setFromBlockText(const char* text, size_t length);

    std::vector<uint8_t> mask = std::vector<uint8_t>(MaskBytes, 0xFF);
    int sensitivity = 0;
};

// The camera's single-profile motion level for a host sensitivity.
int motionLevel(int sensitivity);

#endif
