// Test failures name a camera command by the camera's word, not by its byte.
#ifndef TAVPI_TESTS_SUPPORT_CAMERACOMMANDPRINT_H
#define TAVPI_TESTS_SUPPORT_CAMERACOMMANDPRINT_H

#include <ostream>

#include "camera/CameraCommand.h"

inline void PrintTo(CameraCommand command, std::ostream* out)
{
    *out << (command == CameraCommand::None ? "None" : cameraCommandName(command));
}

#endif
