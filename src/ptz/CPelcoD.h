// Pelco D: seven-byte messages, 0xFF, address, two command bytes, two data
// bytes and a checksum of bytes 1 to 5.
#ifndef TAVPI_PTZ_CPELCOD_H
#define TAVPI_PTZ_CPELCOD_H

#include "ptz/CProtocol.h"

class CPelcoD : public CProtocol {
public:
    std::string encodeStop(uint8_t address, int pan, int tilt, int zoom, int focus, int iris) override;
    std::string encodeMove(uint8_t address, int pan, int tilt, int zoom) override;
    std::string encodePreset(uint8_t address, uint8_t preset, int action) override;
};

#endif
