// One simulated camera: its port, its settings, its fault switches and
// scripted events, its log, and the connections it is serving.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CameraLog.h"
#include "CameraParams.h"
#include "DigestCheck.h"
#include "Faults.h"
#include "Http.h"
#include "StatusScript.h"
#include "WireForm.h"

namespace tavcam {

class Connection;
class Simulator;

struct CameraStats {
    uint64_t frames = 0;  // video parts written whole
    uint64_t audio = 0;   // audio parts written whole
    uint64_t bytes = 0;   // stream bytes written
    uint64_t dropped = 0; // frames skipped because the receiver lagged
    uint64_t connections = 0;
    uint64_t requests = 0;
    uint64_t streams = 0;
};

struct ScriptedReply {
    std::string prefix; // matched against the start of the request target
    int status = 200;
    std::string body;
};

class Camera {
public:
    Camera(Simulator& simulator, int number);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    int number() const { return number_; }
    int port() const { return port_; }
    bool listen(int port, std::string& error);
    void stopListening();
    bool resumeListening(std::string& error);
    bool listening() const { return listenFd_ >= 0; }

    // Closes every connection at once (the camera drops off the network).
    void dropConnections();
    // The camera is cut off the network: no connection is taken (a SYN goes
    // unanswered) and the open ones go silent; reconnect undoes it.
    void cutOff();
    void reconnect();
    // Forgets a closed connection, after the current event has been handled.
    void release(uint64_t id);

    // Basic, or Digest when the camera asks for it; stale is set when a
    // Digest answer was right but its nonce is no longer taken.
    bool authorized(const HttpRequest& request, Scope scope, uint64_t connection, bool& stale);
    // The WWW-Authenticate line of a 401.
    std::string challengeLine(bool stale);
    const ScriptedReply* scriptedReply(const std::string& target) const;

    CameraParams params;
    std::string user, password; // both empty: no authorization is checked
    DigestCheck digest;
    FaultList faults;
    StatusScript status;
    WireForm wire;
    std::vector<ScriptedReply> replies;
    CameraStats stats;
    CameraLog log;

private:
    void onAccept();

    Simulator& simulator_;
    int number_;
    int port_ = 0;
    int listenFd_ = -1;
    bool cutOff_ = false;
    int plugFd_ = -1;  // our own connection that keeps the accept queue full
    int plugPort_ = 0; // its local port
    std::map<uint64_t, std::unique_ptr<Connection>> connections_;
};

// The Digest side of Camera::authorized (CameraDigest.cpp).
bool digestAuthorized(Camera& camera, const HttpRequest& request, Scope scope, uint64_t connection, bool& stale);

} // namespace tavcam
