// The log of one camera: one line per thing that happened, written whole
// with a single write so that a reader never sees half a line:
//   <seconds since start> <what> <connection> <text>
// Lines of the request log:
//   connect C 127.0.0.1:PORT      a connection was accepted
//   request C <bytes>             the request head, byte for byte (Escape.h)
//   extra C <bytes>               bytes received after the head
//   incomplete C <bytes>          a head that never ended (peer closed, or
//                                 longer than the camera reads)
//   reply C <status> <target>     how the request was answered
//   rs485 C <decoded message>     one Pelco D message it was asked to send
//                                 (PelcoD.h)
//   stream C <script> <settings>  a stream started
//   part C <frame> <type> <length> <crc32>   a part was written whole (only
//                                 when parts are logged)
//   fault C <rule>                a fault switch acted
//   auth C digest ok|stale|refused <why>   a Digest answer checked
//   close C <reason> frames=N bytes=B
#pragma once

#include <cstdint>
#include <string>

namespace tavcam {

class CameraLog {
public:
    CameraLog() = default;
    ~CameraLog();
    CameraLog(const CameraLog&) = delete;
    CameraLog& operator=(const CameraLog&) = delete;

    // path empty: no file. toStderr: also copy every line to stderr.
    bool open(const std::string& path, int camera, bool toStderr, std::string& error);
    bool active() const { return fd_ >= 0 || toStderr_; }
    void line(const char* what, uint64_t connection, const std::string& text);

private:
    int fd_ = -1;
    int camera_ = 0;
    bool toStderr_ = false;
};

void setLogEpoch(int64_t monotonicMicros);

} // namespace tavcam
