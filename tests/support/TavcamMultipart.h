// Cuts the parts out of a stream recorded from the camera simulator, in the
// two forms it writes: the single-profile form (an 18-byte separator
// CR LF CR LF "--myboundary" CR LF after the response head and after every
// payload) and the profile form (every part opened by CR LF "--myboundary"
// CR LF and ended by its Content-Length). Only whole parts come out; a part
// whose headers or payload are cut off ends the list.
#ifndef TAVPI_TESTS_SUPPORT_TAVCAMMULTIPART_H
#define TAVPI_TESTS_SUPPORT_TAVCAMMULTIPART_H

#include <string>
#include <utility>
#include <vector>

struct TavcamPart {
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent
    std::string payload;

    bool has(const std::string& name) const;
    std::string header(const std::string& name) const; // "" when absent
};

struct TavcamCut {
    std::string responseHead; // through its blank line
    std::vector<TavcamPart> parts;
    size_t consumed = 0; // bytes of the stream the parts cover
    std::string error;   // why cutting stopped early, if it was not the end of the bytes
};

TavcamCut cutSingleProfileStream(const std::string& stream);
TavcamCut cutProfileStream(const std::string& stream);

#endif
