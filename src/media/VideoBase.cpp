/*
 * Plain storage for the picture and stream settings of an input, with parsing and delivery hooks
 * that do nothing, so that a subclass overrides just what its stream needs. The setters store a
 * value as given, without holding it to the matching maximum field. Reports to the host leave
 * through one call, tagged with the plug-in id and device number.
 */
#include "media/VideoBase.h"

#include "core/Log.h"

// The remaining members start from the header's defaults, such as -1 for the picture values.
VideoBase::VideoBase(uint32_t pluginId_, int deviceNumber_) : pluginId(pluginId_), deviceNumber(deviceNumber_) { }

VideoBase::~VideoBase() = default;

int VideoBase::getBrightness() { return brightness; }
void VideoBase::setBrightness(int value) { brightness = value; }
int VideoBase::getContrast() { return contrast; }
void VideoBase::setContrast(int value) { contrast = value; }
int VideoBase::getSaturation() { return saturation; }
void VideoBase::setSaturation(int value) { saturation = value; }
int VideoBase::getHue() { return hue; }
void VideoBase::setHue(int value) { hue = value; }
int VideoBase::getSharpness() { return sharpness; }
void VideoBase::setSharpness(int value) { sharpness = value; }
int VideoBase::getWidth() { return width; }
void VideoBase::setWidth(int value) { width = value; }
int VideoBase::getHeight() { return height; }
void VideoBase::setHeight(int value) { height = value; }
int VideoBase::getFrameRate() { return frameRate; }
void VideoBase::setFrameRate(int value) { frameRate = value; }
int VideoBase::getQuality() { return quality; }
void VideoBase::setQuality(int value) { quality = value; }

void VideoBase::parseBuffer(char*) { }
uint32_t VideoBase::parseMjpeg(char*) { return 0; }
uint32_t VideoBase::parseMpeg4(char*) { return 0; }
uint32_t VideoBase::parseThird(char*) { return 0; }
void VideoBase::deliverVideo(const char*, uint32_t, uint32_t, int64_t, int64_t, uint8_t) { }

void VideoBase::sendHostReport(TiXmlElement* element) { sendDeviceEvent(pluginId, deviceNumber, element); }
