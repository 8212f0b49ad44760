// The camera's own MD5 and SHA-256, for checking Digest answers. Written for
// the camera's side, apart from the plug-in's, so that the two check each
// other.
#pragma once

#include <string>
#include <string_view>

namespace tavcam {

// Lower-case hexadecimal digests.
std::string md5Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

} // namespace tavcam
