// One alarm input ("Trigger Input") or alarm output ("Alarm Output") of a
// camera, with the host actions holding an output and their release times.
#ifndef TAVPI_DEVICE_TAVGIO_H
#define TAVPI_DEVICE_TAVGIO_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "core/TextReaders.h"

class TavDevice;

// Release times are milliseconds since the start of year 1 (UTC); a time
// from the start of year 10000 on is invalid and never releases.
const int64_t ReleaseTimeInvalid = MillisecondsOfYears1To9999;
const int64_t ReleaseTimeUnixEpoch = MillisecondsBefore1970;

inline bool releaseTimeValid(int64_t time) { return time >= 0 && time < ReleaseTimeInvalid; }
inline int64_t releaseTimeFromUnixMilliseconds(int64_t unixMilliseconds)
{
    return unixMilliseconds + ReleaseTimeUnixEpoch;
}

// Reports one change of an object to the host as a "Trigger" event.
typedef void (*GioChangeHandler)(TavDevice* owner, int oldState, int newState, int number);
void reportInputChange(TavDevice* owner, int oldState, int newState, int number);
void reportOutputChange(TavDevice* owner, int oldState, int newState, int number);

class TavGio {
public:
    TavGio(TavDevice* owner, const std::string& name, GioChangeHandler onChange);
    virtual ~TavGio() = default;

    std::string name;
    int number = 0;
    int normal = 0;
    int state = 0;
    GioChangeHandler onChange;
    // Action number to release time; at most MaxHolds at once.
    static constexpr size_t MaxHolds = 64;
    std::map<int, int64_t> holds;
    TavDevice* owner;
};

#endif
