// A network namespace a test creates for a camera of its own: a veth pair
// from this process's namespace into it, an address on each end, and a
// link that the test takes down and up again to cut the camera off the
// network the way a broken link does (the host's end keeps its route and
// its neighbour entry, so a SYN goes out and is lost, and no error comes
// back). Needs root with CAP_NET_ADMIN and the ip program; removed with
// everything in it when destroyed.
#ifndef TAVPI_TESTS_SUPPORT_NETWORKNAMESPACE_H
#define TAVPI_TESTS_SUPPORT_NETWORKNAMESPACE_H

#include <string>
#include <vector>

class NetworkNamespace {
public:
    NetworkNamespace();
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }
    // The camera's address inside, and this side's.
    const std::string& cameraAddress() const { return cameraAddress_; }
    const std::string& hostAddress() const { return hostAddress_; }
    // Runs a program inside: "ip netns exec NAME".
    std::vector<std::string> launcher() const { return {"ip", "netns", "exec", name_}; }

    // The camera's end of the link goes down (its packets are lost), or up.
    bool cut();
    bool heal();

private:
    bool ip(const std::vector<std::string>& arguments);

    bool ready_ = false;
    bool created_ = false;
    std::string error_;
    std::string name_, hostLink_, cameraLink_;
    std::string cameraAddress_, hostAddress_;
};

#endif
