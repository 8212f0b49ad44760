// The audio channel that travels in a video input's stream, as the host
// sees it.
#ifndef TAVPI_MEDIA_AUDIOBASE_H
#define TAVPI_MEDIA_AUDIOBASE_H

#include <cstdint>
#include <string>

#include "host/HostRecords.h"

class AudioBase {
public:
    AudioBase();
    virtual ~AudioBase();

    virtual bool isAudioEnabled();
    virtual void setAudioEnabled(bool on);
    // Single-profile audio part starting at the part's headers: the end of
    // the part counted from the buffer start, or 0 while it is incomplete.
    virtual uint32_t parseAudioPart(const char* part);
    // coding says what the block holds (TAV_AUDIO_PCM16, _MULAW, _G726): a
    // camera that changes its stream type changes it from one block to the
    // next, and the host tells them apart by the report's audioFormat.
    virtual void deliverAudio(const char* payload, uint32_t length, int64_t seconds, int64_t milliseconds,
                              uint32_t coding);

    bool audioEnabled = false;
    std::string audioName = "Audio";
    uint32_t audioChannelId = 0;
    // What the audio blocks hold, as the report's AudioChannel "Standard"
    // tells the host: TAV_AUDIO_PCM16 (the single-profile streams),
    // TAV_AUDIO_MULAW or TAV_AUDIO_G726 (profile streams).
    int audioFormat = TAV_AUDIO_PCM16;
    int sampleRate = 8000;
    int bufSizeSamples = 0;
};

#endif
