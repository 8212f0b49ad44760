// --save for audio: one file per source and kind of block, so that the PCM a
// camera sends before it switches to G.726 does not end up in front of the
// G.726. PCM and mu-law become WAV files; G.726 is kept as it arrives (the
// first sample of each byte in its low four bits, ffmpeg's g726le).
#ifndef TAVHOST_AUDIOFILES_H
#define TAVHOST_AUDIOFILES_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

class AudioFiles {
public:
    ~AudioFiles() { closeAll(); }
    // folder is DIR/cameraN; channel the source's channel number.
    void write(const std::string& folder, unsigned channel, uint32_t coding, const void* data, uint32_t length);
    // Completes the WAV headers and closes every file.
    void closeAll();

private:
    struct File {
        FILE* file = nullptr;
        uint16_t wavFormat = 0; // 0: not a WAV file
        uint16_t bitsPerSample = 0;
        uint64_t dataBytes = 0;
    };
    std::map<std::string, File> files_;
};

#endif
