// What makes this plug-in this plug-in: identifier, names, the words declared
// to the host, the device factory, defaults, and the two settings the host may
// change at run time.
#ifndef TAVPI_CORE_PLUGININSTANCE_H
#define TAVPI_CORE_PLUGININSTANCE_H

#include <cstdint>
#include <string>

#include "core/Readiness.h"

class ipDevice;

class ipPluginInstance {
public:
    virtual uint32_t getId() = 0;
    virtual std::string getName() = 0;
    virtual std::string getMaker() = 0;
    virtual std::string getConfigFileName() = 0;
    virtual uint32_t getFormatWord1() = 0;
    virtual uint32_t getFormatWord2() = 0;
    virtual uint32_t getFormatWord3() = 0;
    virtual ipDevice* createDevice(int number) = 0;
    virtual uint16_t getDefaultPort() = 0;
    virtual std::string getDefaultUsername() = 0;
    virtual std::string getDefaultPassword() = 0;
    virtual std::string getVersion() = 0;
    virtual bool hasAnalytics() { return false; }
    virtual unsigned getOemCount() { return 0; }
    virtual std::string getOemMaker(unsigned) { return std::string(); }
    virtual std::string getOemUsername(unsigned) { return std::string(); }
    virtual std::string getOemPassword(unsigned) { return std::string(); }
    virtual bool usesSecondsPerConnect() { return false; }
    virtual int collectFds(Readiness&) { return -1; }
    virtual bool processFds(const Readiness&) { return false; }
    virtual void onUnload() { }

protected:
    ~ipPluginInstance() = default;
};

class TavInstance final : public ipPluginInstance {
public:
    uint32_t getId() override { return 0x260000; }
    std::string getName() override { return "TavPI"; }
    std::string getMaker() override { return "TAV"; }
    std::string getConfigFileName() override { return "tavpi.xml"; }
    uint32_t getFormatWord1() override { return 0x1000028; }
    uint32_t getFormatWord2() override { return 0; }
    uint32_t getFormatWord3() override { return 0x2000010; }
    ipDevice* createDevice(int number) override;
    uint16_t getDefaultPort() override { return 80; }
    std::string getDefaultUsername() override { return "root"; }
    std::string getDefaultPassword() override;
    std::string getVersion() override;
    unsigned getOemCount() override { return 1; }
    std::string getOemMaker(unsigned index) override;
    std::string getOemUsername(unsigned index) override;
    std::string getOemPassword(unsigned index) override;
    bool usesSecondsPerConnect() override { return true; }
    // The loop's turn for the name resolver, and its end at Unload.
    int collectFds(Readiness& ready) override;
    bool processFds(const Readiness& ready) override;
    void onUnload() override;

    // Time server for the cameras, from the host's "IPCameraNTPAddress".
    std::string ntpAddress;
    // Seconds between connection attempts ("SecondsPerConnect").
    int secondsPerConnect = 300;
};

// The one identity object, created on first use.
TavInstance& pluginInstance();

#endif
