// The camera's two configuration pages: "ini.htm", its system information
// (one "key=value" line per property, spelled as the camera generation spells
// them), and "vb.htm", which answers every query item with one line:
//   "OK key=value" for a read, "OK key" for a setting taken,
//   "NG key" for a value the camera refuses, "NS key" for a feature the
//   camera does not have, "UW key" for a word it does not know.
#pragma once

#include <string>
#include <vector>

#include "CameraParams.h"
#include "Http.h"

namespace tavcam {

std::string systemInformationBody(const CameraParams& params);

// Answers one query item of "vb.htm", applying settings to params. The hex
// text of every accepted "rs485output" setting is appended to rs485.
std::string answerVbItem(CameraParams& params, const QueryItem& item, std::vector<std::string>& rs485);

} // namespace tavcam
