// The camera reply parser on the largest reply the plug-in reads (a
// camera's system information, status line and headers included), the
// value lookups that follow it, a hit and a miss that walks every key, and
// the readers the handlers apply to the values and the head.
#include <benchmark/benchmark.h>

#include <string>

#include "camera/ReplyParser.h"
#include "media/SocketBase.h"

namespace {

// Keys a camera answers in its system information; values as it writes them.
const char* const replyLines[] = {
    "OEMMaker=Vespo",
    "OEMModel=IC-3110",
    "SoftwareVersion=0x0105",
    "NetMAC=\"00:0a:2b:3c:4d:5e\"",
    "SupportBrightness=1",
    "SupportContrast=1",
    "SupportSaturation=1",
    "SupportHue=1",
    "SupportSharpness=1",
    "SupportMPEG4=1",
    "SupportAudio=1",
    "VideoValid=1",
    "SupportRS485=1",
    "MaxBrightness=255",
    "Brightness=128",
    "MaxSaturation=255",
    "Saturation=128",
    "MaxContrast=255",
    "Contrast=128",
    "MaxHue=255",
    "Hue=128",
    "MaxSharpness=255",
    "Sharpness=128",
    "LiveQuality=2",
    "LiveResolution=1",
    "MPEG4Quality=2",
    "MPEG4Resolution=1",
    "MPEG4FrameRate=0",
    "VideoMode=0",
    "Format=0",
    "SupportMotion=1",
    "MotionXBlock=8",
    "MotionYBlock=6",
    "MotionBlock=\"000000000000000000000000000000000000000000000000\"",
    "MotionSensitivity=50",
    "SupportPrivacyMask=1",
    "MaxMaskArea=4",
    "MaskArea0=0,0,0,0",
    "MaskArea1=0,0,0,0",
    "MaskArea2=0,0,0,0",
    "MaskArea3=0,0,0,0",
    "AudioInEnable=1",
    "AudioOutEnable=0",
    "NTPServer=127.0.0.1",
    "TimeZone=0",
    "DayLight=0",
    "AlarmInput=1",
    "AlarmOutput=1",
    "Rs485Baud=9600",
    "Rs485Mode=0",
    "HostName=\"Camera 1\"",
    "Location=\"Main Entrance\"",
};

std::string systemInformationReply()
{
    std::string text = "HTTP/1.1 200 OK\r\nServer: camera\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
    for (const char* line : replyLines)
        text += std::string("OK ") + line + "\r\n";
    text += "NS gettour\r\nUW getvoicealarm\r\n";
    return text;
}

void parseSystemInformation(benchmark::State& state)
{
    const std::string reply = systemInformationReply();
    QueuedRequest request;
    for (auto _ : state) {
        parseReply(request, reply.data(), reply.size());
        benchmark::DoNotOptimize(request.replyValues.size());
    }
    if (request.replyValues.size() < sizeof replyLines / sizeof replyLines[0])
        state.SkipWithError("pairs lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
    state.SetItemsProcessed(state.iterations());
}

void lookUpValue(benchmark::State& state)
{
    QueuedRequest request;
    const std::string reply = systemInformationReply();
    parseReply(request, reply.data(), reply.size());
    // A hit by substring (the stored key carries the "OK " prefix) or a key
    // the camera did not answer, which walks every key.
    const std::string key = state.range(0) ? "SupportMPEG4" : "SupportPTZ";
    state.SetLabel(state.range(0) ? "substring hit" : "miss");
    for (auto _ : state)
        benchmark::DoNotOptimize(findReplyValue(request.replyValues, key));
    state.SetItemsProcessed(state.iterations());
}

// Every value read as an integer, a switch and a word, the firmware form of
// the version, and the status code and a header of the head.
void readValues(benchmark::State& state)
{
    QueuedRequest request;
    const std::string reply = systemInformationReply();
    parseReply(request, reply.data(), reply.size());
    for (auto _ : state) {
        int integers = 0;
        size_t letters = 0;
        for (const auto& entry : request.replyValues) {
            int number = 0;
            bool flag = false;
            std::string word;
            integers += readInteger(&entry.second, number) ? number : 0;
            integers += readSwitch(&entry.second, flag) && flag ? 1 : 0;
            if (readWord(&entry.second, word))
                letters += word.size();
        }
        std::string firmware = "0x0105";
        firmwareForm(firmware);
        letters += firmware.size() + headerValue(reply, "Content-Type:").size();
        integers += replyStatusCode(reply);
        benchmark::DoNotOptimize(integers);
        benchmark::DoNotOptimize(letters);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(request.replyValues.size()));
}

} // namespace

BENCHMARK(parseSystemInformation);
BENCHMARK(lookUpValue)->Arg(1)->Arg(0);
BENCHMARK(readValues);
