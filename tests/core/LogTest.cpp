/*
 * Checks what logging and the send functions hand to the host callback, and what they print on
 * standard error. A test sets up its captures first, makes the call, and then compares the
 * captured records or text. Log messages take both ways out, except level zero, which skips the
 * host. The frame and event tests look at single record fields or at the finished XML.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <tinyxml.h>

#include "core/HostSend.h"
#include "core/Log.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"

namespace {

// The limit counts the message text alone: 1500 characters come down to 1021, and the XML envelope
// or the newline is added after the cut.
TEST(LogMessage, CutsALongMessageAt1021CharactersEverywhere)
{
    HostCapture host;
    StderrCapture err;
    std::string longText(1500, 'x');
    logMessage(LogWarning, "%s", longText.c_str());

    auto logs = host.documents(TAV_RECORD_LOG_XML);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "<?xml ?><log_msg level=\"50\">" + std::string(1021, 'x') + "</log_msg>");
    EXPECT_EQ(err.text(), std::string(1021, 'x') + "\n");
}

TEST(LogMessage, LevelZeroGoesToStandardErrorOnly)
{
    HostCapture host;
    StderrCapture err;
    logMessage(LogTrace, "%s receive socket would block.\n", "Camera");
    EXPECT_TRUE(host.records().empty());
    // The format already ends in a newline and logging adds its own, hence two.
    EXPECT_EQ(err.text(), "Camera receive socket would block.\n\n");
}

// Escaping belongs to the XML envelope, so standard error still gets the text as it was written.
TEST(LogMessage, EscapesMarkupForTheHostOnly)
{
    HostCapture host;
    StderrCapture err;
    logMessage(LogFailure, "%s", "a<b & c");
    auto logs = host.documents(TAV_RECORD_LOG_XML);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "<?xml ?><log_msg level=\"75\">a&lt;b &amp; c</log_msg>");
    EXPECT_EQ(err.text(), "a<b & c\n");
    auto records = host.ofKind(TAV_RECORD_LOG_XML);
    EXPECT_EQ(records[0].record.format, 0x1000010u);
    EXPECT_EQ(records[0].record.source, 0x260000u);
}

// Either value alone is enough for a line: the callback's return value or the error it left in the
// result. Only when both are zero does the call stay silent.
TEST(SendEvent, ReportsAFailingCallbackOnStandardError)
{
    struct Case {
        int ret;
        int32_t error;
        const char* line;
    } cases[] = {
        {5, 0, "TavPI: event ret 5 error 0\n"},
        {0, 3, "TavPI: event ret 0 error 3\n"},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        HostCapture host;
        host.returnValue = c.ret;
        host.errorValue = c.error;
        StderrCapture err;
        // Which address is released does not matter here, as only the standard error text is
        // checked.
        sendRelease(&host);
        EXPECT_EQ(err.text(), c.line);
    }
}

TEST(SendFrame, CarriesAtMost128ExtraBytes)
{
    HostCapture host;
    uint8_t extra[200];
    // Each byte holds its own index, so a copy that starts at the wrong place would show.
    for (int i = 0; i < 200; ++i)
        extra[i] = static_cast<uint8_t>(i);
    const char payload[] = "frame";
    // The length 5 leaves out the terminator of "frame". The value 0x08 comes back in the format
    // word as 0x1000008, just as 0x80 gives 0x1000080 for audio.
    sendFrame(TAV_RECORD_VIDEO_FRAME, payload, 5, 0x260305, 0x08, 1700000000, 250, 1, 0x80, extra, sizeof extra);
    sendFrame(TAV_RECORD_VIDEO_FRAME, payload, 5, 0x260305, 0x08, 1700000000, 250, 2, 0, nullptr, 0);
    // Audio gets the same closing arguments as the first video frame, yet its frame type, flags
    // and extra length must all come out as 0.
    sendFrame(TAV_RECORD_AUDIO_FRAME, payload, 5, 0x260315, 0x80, 1700000000, 250, 1, 0x80, extra, sizeof extra);
    auto frames = host.records();
    ASSERT_EQ(frames.size(), 3u);
    const TavEventRecord& first = frames[0].record;
    EXPECT_EQ(first.size, sizeof(TavEventRecord)) << "184 on the host";
    EXPECT_EQ(first.format, 0x1000008u);
    EXPECT_EQ(first.mediaSize, 152u);
    EXPECT_EQ(first.mediaVersion, 1u);
    EXPECT_EQ(first.extraLength, 128u);
    EXPECT_EQ(std::memcmp(first.extra, extra, 128), 0);
    EXPECT_EQ(frames[1].record.extraLength, 0u);
    const TavEventRecord& audio = frames[2].record;
    EXPECT_EQ(audio.format, 0x1000080u);
    EXPECT_EQ(audio.frameType, 0);
    EXPECT_EQ(audio.frameFlags, 0);
    EXPECT_EQ(audio.extraLength, 0u);
}

TEST(SendDeviceEvent, WrapsTheElementInTheDeviceEnvelope)
{
    HostCapture host;
    TiXmlElement trigger("Trigger");
    TiXmlElement* input = new TiXmlElement("Input");
    input->SetAttribute("Number", 0);
    input->SetAttribute("Alarm", 1);
    input->SetAttribute("Time", 1700000000);
    input->SetAttribute("Milliseconds", 0);
    // LinkEndChild takes ownership, so the input has to come from new and is freed with trigger.
    // Trigger itself is on the stack and stays the test's own.
    trigger.LinkEndChild(input);
    sendDeviceEvent(0x260000, 4, &trigger);
    auto events = host.documents(TAV_RECORD_EVENT_XML);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "<?xml ?><Ostrel><Devices ID=\"2490368\"><Device Number=\"4\"><Trigger><Input Number=\"0\" "
                         "Alarm=\"1\" Time=\"1700000000\" Milliseconds=\"0\" /></Trigger></Device></Devices></Ostrel>");
}

} // namespace
