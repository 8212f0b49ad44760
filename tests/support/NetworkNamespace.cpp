#include "support/NetworkNamespace.h"

#include <unistd.h>

#include <sstream>

#include "support/ChildProgram.h"

namespace {

constexpr int kIpMs = 10000;

} // namespace

NetworkNamespace::NetworkNamespace()
{
    if (::geteuid() != 0) {
        error_ = "not root";
        return;
    }
    if (!programInstalled("ip")) {
        error_ = "no ip program (iproute2)";
        return;
    }
    // Names and a /30 of 10.211.0.0/16 of this process's own, so that tests
    // running side by side do not meet.
    const unsigned id = static_cast<unsigned>(::getpid()) % 16384;
    name_ = "tavpi-" + std::to_string(::getpid());
    hostLink_ = "tvh" + std::to_string(::getpid());
    cameraLink_ = "tvc" + std::to_string(::getpid());
    const std::string prefix = "10.211." + std::to_string(id / 64) + ".";
    hostAddress_ = prefix + std::to_string((id % 64) * 4 + 1);
    cameraAddress_ = prefix + std::to_string((id % 64) * 4 + 2);
    if (!ip({"netns", "add", name_})) {
        error_ = "cannot create a network namespace (CAP_NET_ADMIN?): " + error_;
        return;
    }
    created_ = true;
    std::string out;
    if (!ip({"link", "add", hostLink_, "type", "veth", "peer", "name", cameraLink_, "netns", name_}) ||
        !ip({"addr", "add", hostAddress_ + "/30", "dev", hostLink_}) || !ip({"link", "set", hostLink_, "up"}) ||
        !ip({"-n", name_, "addr", "add", cameraAddress_ + "/30", "dev", cameraLink_}) ||
        !ip({"-n", name_, "link", "set", cameraLink_, "up"}) || !ip({"-n", name_, "link", "set", "lo", "up"}))
        return;
    // A neighbour entry that does not expire: with the link down the SYNs
    // still go out and vanish, rather than fail on an address that no
    // longer resolves.
    if (runProgram({"ip", "-n", name_, "-o", "link", "show", cameraLink_}, kIpMs, &out) != 0) {
        error_ = out;
        return;
    }
    std::istringstream words(out);
    std::string word, mac;
    while (words >> word)
        if (word == "link/ether" && words >> mac)
            break;
    if (mac.empty() || !ip({"neigh", "replace", cameraAddress_, "lladdr", mac, "dev", hostLink_, "nud", "permanent"})) {
        error_ = "no neighbour entry for the camera: " + error_;
        return;
    }
    ready_ = true;
}

NetworkNamespace::~NetworkNamespace()
{
    if (!created_)
        return;
    // The host's end of the pair goes with its peer.
    runProgram({"ip", "link", "del", hostLink_}, kIpMs);
    runProgram({"ip", "netns", "del", name_}, kIpMs);
}

bool NetworkNamespace::ip(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string out;
    if (runProgram(argv, kIpMs, &out) == 0)
        return true;
    error_ = "ip";
    for (const std::string& a : arguments)
        error_ += " " + a;
    error_ += ": " + out;
    return false;
}

bool NetworkNamespace::cut() { return ip({"-n", name_, "link", "set", cameraLink_, "down"}); }

bool NetworkNamespace::heal() { return ip({"-n", name_, "link", "set", cameraLink_, "up"}); }
