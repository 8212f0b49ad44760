#include "core/PluginInstance.h"

#include <sstream>

#include "core/CameraFamily.h"
#include "core/Clock.h"
#include "core/NameResolver.h"

#ifndef TAV_DEFAULT_PASSWORD
#define TAV_DEFAULT_PASSWORD "Vespo"
#endif
#ifndef TAV_OEM_DEFAULT_PASSWORD
#define TAV_OEM_DEFAULT_PASSWORD "5273"
#endif

std::string TavInstance::getDefaultPassword() { return TAV_DEFAULT_PASSWORD; }

std::string TavInstance::getVersion()
{
    std::ostringstream text;
    text << 6 << '.' << 8 << '.' << 6 << '.' << 77374;
    return text.str();
}

std::string TavInstance::getOemMaker(unsigned index) { return index == 0 ? finerLadderMaker : ""; }

std::string TavInstance::getOemUsername(unsigned index) { return index == 0 ? "admin" : ""; }

std::string TavInstance::getOemPassword(unsigned index) { return index == 0 ? TAV_OEM_DEFAULT_PASSWORD : ""; }

int TavInstance::collectFds(Readiness& ready) { return nameResolver().collectFds(ready); }

bool TavInstance::processFds(const Readiness& ready)
{
    nameResolver().processFds(ready);
    return false;
}

void TavInstance::onUnload() { nameResolver().stop(); }

TavInstance& pluginInstance()
{
    // Built on the first call; the language makes that initialization safe when threads race to
    // it.
    static TavInstance instance;
    return instance;
}
