// A PTZ protocol encoder: builds the serial bytes of one request and nothing
// else. An empty string means the protocol has no message for the request.
#ifndef TAVPI_PTZ_CPROTOCOL_H
#define TAVPI_PTZ_CPROTOCOL_H

#include <cstdint>
#include <string>

class CProtocol {
public:
    virtual ~CProtocol() = default;
    virtual std::string encodeStop(uint8_t address, int pan, int tilt, int zoom, int focus, int iris) = 0;
    // Signs give directions (pan right, tilt up, zoom tele positive), magnitudes speeds.
    virtual std::string encodeMove(uint8_t address, int pan, int tilt, int zoom) = 0;
    // action 0 stores the preset, 1 goes to it, 2 clears it.
    virtual std::string encodePreset(uint8_t address, uint8_t preset, int action) = 0;
};

#endif
