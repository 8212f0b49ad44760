// The control connection of a camera: its camera requests one at a time in
// FIFO order, one short-lived TCP connection per request, Digest answers on
// the way out and the reply read whole: to the end its framing gives, or to
// the camera's close, whichever comes first; the plug-in then closes the
// connection itself, so that a keep-alive server answers each request in
// its round trip. A finished reply is handed back to the device, which
// handles it.
#ifndef TAVPI_DEVICE_CONTROLCONNECTION_H
#define TAVPI_DEVICE_CONTROLCONNECTION_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "camera/CameraAuthorization.h"
#include "camera/CameraEndpoint.h"
#include "camera/ReplyFraming.h"
#include "media/SocketBase.h"

class ControlConnection : public SocketBase {
public:
    static constexpr uint32_t ReceiveBufferSize = 65536;
    // Times in a row the camera may close on one request without a byte
    // before the request is given up.
    static constexpr int SilentClosesLimit = 5;

    // The address, port and token are read from camera, the Digest state of
    // the camera is cameraAuth; both belong to the device and outlive the
    // connection.
    ControlConnection(const std::string& logName, const CameraEndpoint& camera, CameraAuthorization& cameraAuth);

    // Opens the connection for the front request once the reconnect pacing
    // allows and the address is usable, and watches it. The device calls it
    // only while it is enabled.
    int collectFds(Readiness& ready);
    // True when a reply was finished in this pass: takeReply() hands it over.
    bool processFds(const Readiness& ready);
    void connect();
    void close() override;
    int send() override;
    int receive() override;

    // The whole reply to the front request, terminated (its status line,
    // its headers and its body as sent, a chunked one decoded), once it has
    // ended; null otherwise. The request stays at the front until
    // the device's reply handling removes it. Taking the reply forgets it.
    char* takeReply();

    // The address is checked before it goes into the resolver and into the
    // "Host:" line; an unusable one is logged once per address. For the
    // stream input's requests too, which carry the same address.
    bool addressUsable();
    // A new address: an unusable one, and a reply that cannot be framed,
    // are logged again.
    void addressChanged()
    {
        badAddressLogged = false;
        framingLogged = false;
    }

    // The plug-in's address on the connection, learnt once (the camera's
    // route back to the plug-in, for its time server).
    std::string localAddress;
    // Whether the camera answered the last request it was asked (a
    // connection that closes without a reply, or none made, counts as not
    // answering); waiting head motions are replaced only while it does not.
    bool cameraAnswering = true;

private:
    void learnLocalAddress();
    // Before the first byte of the front request goes out: a camera that
    // asked for Digest gets the request with the next answer.
    void authorizeFront();
    // A 401 with a Digest challenge to answer at once: the request stays at
    // the front and the connection is opened again in the next pass.
    bool resendAfterChallenge();
    // The reply has ended: answered at once when it brings a challenge,
    // otherwise kept for takeReply and the connection closed. 1 when the
    // reply is kept.
    int finishReply();
    // The camera closed without a byte: counted against the front request,
    // which is dropped once the camera has done so SilentClosesLimit times.
    void dropAfterSilentCloses();

    const CameraEndpoint& camera;
    CameraAuthorization& cameraAuth;
    // The reply must be complete within the reply time-out of the connect
    // (openedAt), however it trickles in.
    bool replyAwaited = false;
    bool replyFinished = false;
    // Whether the unusable address was already logged, so it is logged once.
    bool badAddressLogged = false;
    // The request the camera last closed on without a reply, and how many
    // times in a row.
    uint64_t silentOrder = 0;
    int silentCloses = 0;
    // The front request was answered for this connection.
    bool frontAuthorized = false;
    // Where the reply in the buffer ends.
    ReplyFraming framing;
    bool framingLogged = false;
};

#endif
