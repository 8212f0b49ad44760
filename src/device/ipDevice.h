// The device interface the manager drives, one object per camera.
#ifndef TAVPI_DEVICE_IPDEVICE_H
#define TAVPI_DEVICE_IPDEVICE_H

#include <sys/select.h>

#include <cstdint>

class TiXmlElement;

class ipDevice {
public:
    virtual ~ipDevice() = default;
    // Adds the device's sockets to the sets; the highest descriptor or -1.
    virtual int collectFds(fd_set* read, fd_set* write, fd_set* except) = 0;
    // Handles ready sockets; true when the description changed.
    virtual bool processFds(fd_set* read, fd_set* write, fd_set* except) = 0;
    virtual void tick(uint32_t seconds, uint16_t milliseconds) = 0;
    virtual void describe(TiXmlElement* parent) = 0;
    virtual bool applyConfig(const TiXmlElement* device, bool created) = 0;
    virtual void hostCommand(const TiXmlElement* device) = 0;
    virtual void webServicesCommand(const TiXmlElement*) {}
    virtual void describeAnalytics(TiXmlElement*) {}
    virtual void hostData(const void* data, uint32_t length, uint8_t channel) = 0;
    virtual void updateNtpServer() = 0;
};

#endif
