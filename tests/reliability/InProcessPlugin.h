// The plug-in's manager in this process, fed documents as Write and IOCTL
// would and driven pass by pass on a stepped clock, with everything it hands
// to the host recorded. The base of the fault-injection tests.
#ifndef TAVPI_TESTS_RELIABILITY_INPROCESSPLUGIN_H
#define TAVPI_TESTS_RELIABILITY_INPROCESSPLUGIN_H

#include <list>
#include <string>

#include "manager/Manager.h"
#include "reliability/HostRecorder.h"
#include "reliability/SteppedLoop.h"
#include "support/TestEnvironment.h"

class InProcessPlugin {
public:
    InProcessPlugin();
    ~InProcessPlugin();

    // Queues a host document with the given message id.
    void post(HostMessageId id, const std::string& text);
    // A configuration document for cameras on the simulator's ports.
    static std::string cameraElement(int number, int port, int fps);
    static std::string devicesDocument(const std::string& devices);
    // A configuration change that makes the device send one camera request.
    static std::string brightnessDocument(int number, int percent);

    // The device has identified its camera (no camera request waiting or
    // under way) and its stream delivers frames.
    bool settled(int number);

    ScratchDirectory scratch;
    SteppedClock clock;
    HostRecorder host;
    ipManager manager;
    SteppedLoop loop {manager, clock};

private:
    std::list<std::string> texts;
};

#endif
