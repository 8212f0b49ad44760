/*
 * Runs the plug-in's manager inside the test process and builds the XML documents that tell it
 * about cameras on 127.0.0.1. A posted document is only queued; it takes effect when the loop
 * makes a pass, which handles waiting messages before it polls.
 */
#include "reliability/InProcessPlugin.h"

#include "core/PluginInstance.h"
#include "device/TavDevice.h"
#include "media/TavInput.h"

InProcessPlugin::InProcessPlugin()
{
    host.install();
    pluginInstance().secondsPerConnect = SteppedLoop::kReconnectSeconds;
}

InProcessPlugin::~InProcessPlugin()
{
    // Devices close their sockets before the simulator goes away.
    for (auto& slot : manager.devices)
        slot.reset();
    // The interval is set on pluginInstance(), not on a member, so the shortened one would
    // otherwise outlast this object.
    pluginInstance().secondsPerConnect = 300;
}

void InProcessPlugin::post(HostMessageId id, const std::string& text)
{
    // The message carries a bare pointer and length, so the text has to stay put: list nodes do
    // not move when later texts are added.
    texts.push_back(text);
    manager.post(id, new HostMessage {texts.back().data(), static_cast<uint32_t>(texts.back().size()), 0});
}

std::string InProcessPlugin::cameraElement(int number, int port, int fps)
{
    return "<Device Number=\"" + std::to_string(number) + "\" Enabled=\"1\" ipAddress=\"127.0.0.1\" Port=\"" +
           std::to_string(port) +
           "\" username=\"root\" password=\"pw\"><Video Inputs=\"1\"/><Codec><Encoder Number=\"0\">"
           "<Channel Number=\"0\" Framerate=\"" +
           std::to_string(fps) + "\"/></Encoder></Codec></Device>";
}

std::string InProcessPlugin::devicesDocument(const std::string& devices)
{
    return "<Ostrel Delta=\"1\"><Devices ID=\"2490368\">" + devices + "</Devices></Ostrel>";
}

std::string InProcessPlugin::brightnessDocument(int number, int percent)
{
    return devicesDocument("<Device Number=\"" + std::to_string(number) +
                           "\"><Video><Input Number=\"0\" Brightness=\"" + std::to_string(percent) +
                           "\"/></Video></Device>");
}

bool InProcessPlugin::settled(int number)
{
    // Null when the device is absent or of another class; both count as not settled.
    auto* device = dynamic_cast<TavDevice*>(manager.device(number));
    if (!device)
        return false;
    TavInput* input = device->getInput(0);
    return device->control.sendQueue.empty() && device->control.fd == -1 && input && input->connected &&
           input->fd != -1 && host.frameCount(number) > 0;
}
