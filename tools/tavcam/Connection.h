// One TCP connection to a camera. The camera reads one request head, answers
// it and closes (control pages; with keep-alive it answers request after
// request until the connection has been idle long enough), or keeps sending
// a stream; every byte it reads goes to the camera's request log.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Faults.h"
#include "Http.h"
#include "OutQueue.h"

namespace tavcam {

class Camera;
class Simulator;
class StreamSession;

class Connection {
public:
    Connection(Simulator& simulator, Camera& camera, int fd, uint64_t id);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();
    uint64_t id() const { return id_; }
    bool closed() const { return fd_ < 0; }

    OutQueue& out() { return out_; }
    // Writes what the socket takes now and waits for the rest.
    void flush();
    void closeWhenSent()
    {
        closeWhenSent_ = true;
        flush();
    }
    void close(const std::string& reason, bool reset = false);
    // The camera is cut off: nothing is read or written until it is back.
    void freeze();
    void thaw();

private:
    void onEvents(uint32_t events);
    void onReadable();
    void takeHead();
    void onRequest(const std::string& head);
    void nextRequest();
    void armIdle();
    void answer(int status, const std::string& body, const std::string& target);
    void startStream(const HttpRequest& request, Scope scope);
    void writeDribble();
    void finishParts();

    Simulator& simulator_;
    Camera& camera_;
    int fd_;
    uint64_t id_;
    std::shared_ptr<bool> alive_;
    std::string in_;
    bool headDone_ = false;
    bool closeWhenSent_ = false;
    bool keepOpen_ = false;   // the hold fault
    bool staleNonce_ = false; // the 401 says the Digest answer was right but its nonce stale
    bool waitingWritable_ = false;
    bool readClosed_ = false; // the peer sent its FIN; only our answer is left
    bool keepAlive_ = false;  // the answer under way leaves the connection open for the next request
    bool frozen_ = false;
    uint64_t idleTimer_ = 0;
    int64_t dribbleMicros_ = 0;
    long long dribbleLeft_ = -1; // bytes still to dribble; -1 every byte
    uint64_t dribbleTimer_ = 0;
    uint64_t bytesSent_ = 0;
    OutQueue out_;
    std::vector<PartMark> done_;
    std::unique_ptr<StreamSession> stream_;
};

} // namespace tavcam
