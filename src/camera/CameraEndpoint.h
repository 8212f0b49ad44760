// Where a camera is reached and the Basic token it is asked with. The device
// owns the one copy; its control connection and its stream input read it
// through a reference, so a new address, port or credentials reach both at
// once and no second copy can lag behind.
#ifndef TAVPI_CAMERA_CAMERAENDPOINT_H
#define TAVPI_CAMERA_CAMERAENDPOINT_H

#include <cstdint>
#include <string>

struct CameraEndpoint {
    std::string ipAddress;
    uint16_t cameraPort = 0;
    // Base64 of "username:password", the value of a Basic authorization.
    std::string authToken;
};

#endif
