/*
 * Defaults for an input without audio handling: parseAudioPart answers 0, "still incomplete", and
 * deliverAudio discards its block.
 */
#include "media/AudioBase.h"

AudioBase::AudioBase() = default;

AudioBase::~AudioBase() = default;

bool AudioBase::isAudioEnabled() { return audioEnabled; }
void AudioBase::setAudioEnabled(bool on) { audioEnabled = on; }
uint32_t AudioBase::parseAudioPart(const char*) { return 0; }
void AudioBase::deliverAudio(const char*, uint32_t, int64_t, int64_t, uint32_t) { }
