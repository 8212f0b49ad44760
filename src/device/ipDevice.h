// The device interface the manager drives, one object per camera.
#ifndef TAVPI_DEVICE_IPDEVICE_H
#define TAVPI_DEVICE_IPDEVICE_H

#include <cstdint>

#include "core/Readiness.h"

class TiXmlElement;

class ipDevice {
public:
    virtual ~ipDevice() = default;
    // Watches the device's sockets; the highest descriptor or -1.
    virtual int collectFds(Readiness& ready) = 0;
    // Handles ready sockets; true when the description changed.
    virtual bool processFds(const Readiness& ready) = 0;
    virtual void tick(uint32_t seconds, uint16_t milliseconds) = 0;
    virtual void describe(TiXmlElement* parent) = 0;
    virtual bool applyConfig(const TiXmlElement* device, bool created) = 0;
    virtual void hostCommand(const TiXmlElement* device) = 0;
    virtual void webServicesCommand(const TiXmlElement*) { }
    virtual void describeAnalytics(TiXmlElement*) { }
    virtual void hostData(const void* data, uint32_t length, uint8_t channel) = 0;
    virtual void updateNtpServer() = 0;
};

#endif
