// --summary: the rate each camera was asked for, the rate the plug-in
// reports and the pictures a second that arrived, and a warning when what
// arrived is not what is reported.
#ifndef TAVHOST_RATESUMMARY_H
#define TAVHOST_RATESUMMARY_H

#include <cstdint>
#include <map>
#include <string>

// Pictures a second from each camera over the last seconds of its last
// stream connection, counted in whole seconds of the host's clock.
class RateMeter {
public:
    // A picture of the camera, at seconds of the host's clock.
    void picture(int device, double at);
    // A new stream connection: what came before is another stream.
    void connected(int device, double at);

    struct Measure {
        bool known = false;
        double perSecond = 0;
        int seconds = 0; // whole seconds counted
    };
    Measure measure(int device) const;

private:
    // The seconds counted; the ring holds more, so that a second is never
    // counted with one of an earlier turn.
    static constexpr int64_t Window = 5;
    static constexpr int64_t Ring = 16;
    struct Counts {
        int64_t connected = -1;
        int64_t last = -1;
        uint32_t perSecond[Ring] = {};
    };
    std::map<int, Counts> devices_;
};

struct RateFigures {
    int requested = -1; // from the documents sent; -1: none (1 fps)
    int reported = -1;  // the report's Channel Framerate; -1: none yet
    std::string steps;  // the rates the camera offers
    bool notOffered = false;
    RateMeter::Measure arrived;
};

// The summary's rate line of the camera, and the warning when the
// pictures that arrived differ from the rate reported by more than a
// tenth (and more than one a second).
void printRate(int device, const RateFigures& figures);

#endif
