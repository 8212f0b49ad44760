// The host's "Device" element: the camera's address, port and credentials,
// with each child element applied and described in a file of its own
// (TavDeviceVideo, TavDeviceAudio, TavDeviceCodec, TavDevicePtz,
// TavDeviceTrigger), in the same vocabulary, so a report sent back
// re-applies it. Every attribute and child is optional, a malformed value is
// skipped and the rest still applies. Settings that live in the camera are
// changed by queueing camera commands.
#include "device/TavDevice.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstring>

#include "camera/RequestBuilder.h"
#include "core/HostAttributes.h"
#include "core/Log.h"
#include "core/PluginInstance.h"
#include "device/ElementXml.h"
#include "media/TavInput.h"

bool TavDevice::applyConfig(const TiXmlElement* device, bool created)
{
    if (!device)
        return false;
    bool changed = false;

    int enabled = 0;
    if (readInt(device, "Enabled", enabled)) {
        setEnabled(enabled != 0);
        camera.askAgain();
        changed = true;
    }

    applyIdentity(device);

    std::string text;
    if (readText(device, "OEM", text))
        camera.seedOem(text);

    if (applyPort(device))
        changed = true;

    if (const TiXmlElement* video = device->FirstChildElement("Video"))
        changed = applyVideo(video, created) || changed;
    if (const TiXmlElement* audio = device->FirstChildElement("Audio"))
        changed = applyAudio(audio) || changed;
    if (const TiXmlElement* codec = device->FirstChildElement("Codec"))
        changed = applyCodec(codec) || changed;
    if (const TiXmlElement* ptz = device->FirstChildElement("PTZ"))
        changed = applyPtz(ptz) || changed;
    if (const TiXmlElement* triggers = device->FirstChildElement("Trigger"))
        changed = applyTrigger(triggers, created) || changed;

    if (!isEnabled()) {
        // A disabled device forgets the camera's identity and sends nothing.
        camera.forgetIdentity();
        control.sendQueue.clear();
    }
    return changed;
}

void TavDevice::applyIdentity(const TiXmlElement* device)
{
    const char* address = boundedText(device, "ipAddress");
    const char* user = boundedText(device, "username");
    const char* secret = boundedText(device, "password");
    if (!address && !user && !secret)
        return;
    const bool differs = (address && settings.ipAddress != address) || (user && settings.username != user) ||
                         (secret && settings.password != secret);
    const bool moved = address && settings.ipAddress != address;
    if (moved)
        control.addressChanged();
    if (address)
        settings.ipAddress = address;
    if (user)
        settings.username = user;
    if (secret)
        settings.password = secret;

    char credentials[2048];
    std::snprintf(credentials, sizeof credentials, "%s:%s", settings.username.c_str(), settings.password.c_str());
    settings.authToken = base64Encode(std::string_view(credentials));
    // Another camera may answer at a new address: it is asked with Basic first.
    if (moved)
        cameraAuth.forget();
    cameraAuth.setCredentials(settings.username, settings.password);
    control.pacing.retryNow();
    control.close();
    queueCommand(CameraCommand::SystemInformation, 0, std::string());
    if (differs && input) {
        // The stream must not go on pulling from the old camera.
        input->restartStream();
    }
}

bool TavDevice::applyPort(const TiXmlElement* device)
{
    uint16_t port = 0;
    if (!parsePort(device->Attribute("Port"), port))
        return false;
    const bool differs = port != settings.cameraPort;
    settings.cameraPort = port;
    if (differs)
        cameraAuth.forget();
    control.close();
    if (differs && input)
        input->restartStream();
    return true;
}

void TavDevice::updateNtpServer()
{
    std::string server = pluginInstance().ntpAddress;
    ntpPending = false;
    if (!server.empty()) {
        // The camera is told the server's IPv4 address in its dotted form;
        // a name that does not resolve, and an IPv6 address, as they are.
        sockaddr_storage address;
        socklen_t length = 0;
        const struct sockaddr_in* resolved = nullptr;
        if (numericAddress(server, 0, address, length)) {
            if (address.ss_family == AF_INET)
                resolved = reinterpret_cast<const struct sockaddr_in*>(&address);
        } else if (!nameResolver().settled(ntpName, server)) {
            // Asked again each cycle until the lookup has ended.
            ntpPending = true;
            return;
        } else if (ntpName.state == ResolvedName::State::Resolved && ntpName.address.ss_family == AF_INET) {
            resolved = reinterpret_cast<const struct sockaddr_in*>(&ntpName.address);
        } else {
            // Looked up afresh the next time.
            ntpName.forget();
        }
        if (resolved)
            server = ::inet_ntoa(resolved->sin_addr);
    }
    if (server.empty())
        server = control.localAddress;
    settings.ntpServer = server;
    if (cameraNtpServer.find(settings.ntpServer) == std::string::npos) {
        cameraNtpServer = settings.ntpServer;
        queueCommand(CameraCommand::SetNTPServer, 0, std::string());
    }
}

void TavDevice::describe(TiXmlElement* parent)
{
    if (!parent)
        return;
    TiXmlElement* device = addChild(parent, "Device");
    device->SetAttribute("Number", number);
    device->SetAttribute("Enabled", isEnabled() ? 1 : 0);
    device->SetAttribute("ipAddress", settings.ipAddress);
    device->SetAttribute("username", settings.username);
    device->SetAttribute("password", settings.password);
    device->SetAttribute("OEM", camera.oem);
    device->SetAttribute("Name", camera.name);
    device->SetAttribute("Serial", camera.serial);
    device->SetAttribute("Firmware", camera.firmware);
    device->SetAttribute("Port", settings.cameraPort);

    describeVideo(device);
    describeAudio(device);
    describeCodec(device);
    describePtz(device);
    describeTrigger(device);
}
