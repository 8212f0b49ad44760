#include "core/PluginInstance.h"

#include <sstream>

#include "camera/FormatTables.h"
#include "core/Clock.h"
#include "device/TavDevice.h"

#ifndef TAV_DEFAULT_PASSWORD
#define TAV_DEFAULT_PASSWORD "Vespo"
#endif
#ifndef TAV_OEM_DEFAULT_PASSWORD
#define TAV_OEM_DEFAULT_PASSWORD "5273"
#endif

int ipPluginInstance::selectFds(int count, fd_set* read, fd_set* write, fd_set* except)
{
    sleepMilliseconds(10);
    struct timeval limit;
    limit.tv_sec = 1;
    limit.tv_usec = 0;
    return ::select(count, read, write, except, &limit);
}

ipDevice* TavInstance::createDevice(int number) { return new TavDevice(number); }

std::string TavInstance::getDefaultPassword() { return TAV_DEFAULT_PASSWORD; }

std::string TavInstance::getVersion()
{
    std::ostringstream text;
    text << 6 << '.' << 8 << '.' << 6 << '.' << 77374;
    return text.str();
}

std::string TavInstance::getOemMaker(unsigned index) { return index == 0 ? finerLadderMaker : ""; }

std::string TavInstance::getOemUsername(unsigned index) { return index == 0 ? "admin" : ""; }

std::string TavInstance::getOemPassword(unsigned index)
{
    return index == 0 ? TAV_OEM_DEFAULT_PASSWORD : "";
}

TavInstance& pluginInstance()
{
    static TavInstance instance;
    return instance;
}
