/*
 * Sorts audio blocks into files by folder, channel and coding, opening a file when its first block
 * arrives and keeping it open for the next ones. The path is the map key, so a change of coding
 * leads to another file. A WAV file starts with a header for zero bytes; closing goes back and
 * writes the header again with the real count, without which it would announce no audio.
 */
#include "AudioFiles.h"

#include <cstring>

#include "host/HostRecords.h"

namespace {

struct Kind {
    uint32_t coding;
    const char* suffix; // file name after "chN-"
    uint16_t wavFormat; // 0: not a WAV file
    uint16_t bitsPerSample;
};

const Kind kinds[] = {
    {TAV_AUDIO_PCM16, "pcm.wav", 1, 16},
    {TAV_AUDIO_MULAW, "mulaw.wav", 7, 8},
    {TAV_AUDIO_G726, "g726le.raw", 0, 4},
};

void put16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

// A 44-byte header for 8000 samples a second, one channel.
void wavHeader(unsigned char* h, uint16_t format, uint16_t bits, uint64_t dataBytes)
{
    const uint32_t rate = 8000, blockAlign = bits / 8;
    // The RIFF size is 36 plus the data, so the data size is capped at 0xFFFFFFF0 - 36 to keep
    // that sum within 32 bits.
    uint32_t size = dataBytes > 0xFFFFFFF0u - 36 ? 0xFFFFFFF0u - 36 : static_cast<uint32_t>(dataBytes);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + size);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, format);
    put16(h + 22, 1);
    put32(h + 24, rate);
    put32(h + 28, rate * blockAlign);
    put16(h + 32, blockAlign);
    put16(h + 34, bits);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, size);
}

} // namespace

void AudioFiles::write(const std::string& folder, unsigned channel, uint32_t coding, const void* data, uint32_t length)
{
    const Kind* kind = nullptr;
    for (const Kind& k : kinds)
        if (k.coding == coding)
            kind = &k;
    char name[64];
    if (kind)
        std::snprintf(name, sizeof name, "/ch%u-%s", channel, kind->suffix);
    else
        std::snprintf(name, sizeof name, "/ch%u-audio-%02x.raw", channel, coding);
    File& f = files_[folder + name];
    // When opening fails the entry stays with a null file, and the next block for this path tries
    // again.
    if (!f.file) {
        f.file = std::fopen((folder + name).c_str(), "wb");
        if (!f.file)
            return;
        if (kind && kind->wavFormat != 0) {
            f.wavFormat = kind->wavFormat;
            f.bitsPerSample = kind->bitsPerSample;
            unsigned char header[44];
            wavHeader(header, f.wavFormat, f.bitsPerSample, 0);
            std::fwrite(header, 1, sizeof header, f.file);
        }
    }
    std::fwrite(data, 1, length, f.file);
    f.dataBytes += length;
}

void AudioFiles::closeAll()
{
    for (auto& entry : files_) {
        File& f = entry.second;
        if (!f.file)
            continue;
        if (f.wavFormat != 0 && std::fseek(f.file, 0, SEEK_SET) == 0) {
            unsigned char header[44];
            wavHeader(header, f.wavFormat, f.bitsPerSample, f.dataBytes);
            std::fwrite(header, 1, sizeof header, f.file);
        }
        std::fclose(f.file);
        // The null makes a second pass, such as the destructor's after an explicit call, skip this
        // file.
        f.file = nullptr;
    }
}
