// Picture settings of a video input and its identity towards the host; the
// stream input overrides the parsing and delivery operations.
#ifndef TAVPI_MEDIA_VIDEOBASE_H
#define TAVPI_MEDIA_VIDEOBASE_H

#include <cstddef>
#include <cstdint>
#include <string>

class TiXmlElement;

class VideoBase {
public:
    VideoBase(uint32_t pluginId, int deviceNumber);
    virtual ~VideoBase();

    virtual int getBrightness();
    virtual void setBrightness(int value);
    virtual int getContrast();
    virtual void setContrast(int value);
    virtual int getSaturation();
    virtual void setSaturation(int value);
    virtual int getHue();
    virtual void setHue(int value);
    virtual int getSharpness();
    virtual void setSharpness(int value);
    virtual int getWidth();
    virtual void setWidth(int value);
    virtual int getHeight();
    virtual void setHeight(int value);
    virtual int getFrameRate();
    virtual void setFrameRate(int value);
    virtual int getQuality();
    virtual void setQuality(int value);
    virtual void parseBuffer(char* buffer);
    virtual uint32_t parseMjpeg(char* buffer);
    virtual uint32_t parseMpeg4(char* buffer);
    virtual uint32_t parseThird(char* buffer);
    virtual void deliverVideo(const char* payload, uint32_t length, uint32_t codecCode, int64_t seconds,
                              int64_t milliseconds, uint8_t frameType);
    // Wraps element in the "Ostrel"/"Devices"/"Device" envelope of this
    // input's device and sends it as an event document.
    virtual void sendHostReport(TiXmlElement* element);

    uint8_t synced = 0;
    uint8_t haveKeyFrame = 0;
    int brightness = -1;
    int brightnessMax = 100;
    int contrast = -1;
    int contrastMax = 100;
    int saturation = -1;
    int saturationMax = 100;
    int sharpness = -1;
    int sharpnessMax = 100;
    int hue = -1;
    int hueMax = 100;
    // The camera settings (device/CameraSettings) that have no fields of
    // their own above, by row: whether the camera has the setting, its
    // value as the host sees it and the camera's maximum.
    struct SettingSlot {
        bool supported = false;
        int value = -1;
        int maximum = 0;
    };
    static constexpr size_t SettingSlots = 8;
    SettingSlot settingSlots[SettingSlots];
    int width = 360;
    int height = 240;
    int frameRate = 30;
    int quality = 1;
    int preMotion = 1000;
    int postMotion = 1000;
    uint32_t pluginId;
    int deviceNumber;
    std::string inputName;
    uint8_t motionPending = 0;
    uint8_t lossState = 0;
};

#endif
