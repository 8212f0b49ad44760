/*
 * Checks how the settings of a stream input become request text, camera codes and picture sizes,
 * without running a connection. A codec of 0 works on the JPEG record and 4 on the MPEG-4 record,
 * while a profile other than 0 leaves both records alone and changes the input's own values.
 * Setters that call for another stream clear the last attempt in the pacing, so tests first set it
 * to some other moment to make the clearing visible. The last two tests cover a new input's
 * defaults and the copying of elements from the host.
 */
#include <gtest/gtest.h>

#include <string>

#include <tinyxml.h>

#include "MediaTestSupport.h"
#include "media/Schedule.h"
#include "media/TavInput.h"

using namespace mediatest;

namespace {

std::string printed(const TiXmlElement* element)
{
    TiXmlPrinter printer;
    // Stream printing leaves out line breaks and indentation, which makes the text comparable with
    // compact().
    printer.SetStreamPrinting();
    element->Accept(&printer);
    return printer.Str();
}

// Resolution, quality and MPEG-4 rate are the camera's codes, not pixels, host quality or frames
// per second. The argument order differs from the order of the assignments below: mpeg4 comes
// first.
StreamSettings record(int mpeg4, int standard, int resolution, int quality, int rate, int maker = 0)
{
    StreamSettings s;
    s.standard = standard;
    s.mpeg4 = mpeg4;
    s.resolution = resolution;
    s.quality = quality;
    s.rate = rate;
    s.makerRates = maker;
    return s;
}

} // namespace

struct RequestCase {
    const char* name;
    unsigned profileId;
    int codec;
    bool audio;
    int jpegRate;
    const char* host;
    // Empty credentials leave out the Authorization line, as an empty host leaves out the Host
    // line.
    const char* authorization;
    const char* expected;
};

TEST(StreamRequest, TextFollowsCodecProfileAudioAndCredentials)
{
    // A profile other than 0 decides the path whatever the codec: codecs 5 and 0 both ask for
    // stream.cgi. That path spells out audiostream=0, while the other two drop the parameter when
    // audio is off. A JPEG rate of 99 is sent as 30.
    const RequestCase cases[] = {
        {"jpeg", 0, 0, false, 15, "127.0.0.1", "dXNlcjpwdw==",
         "GET /ipcam/sjpeg.cgi?setfps=15 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic dXNlcjpwdw==\r\n\r\n"},
        {"jpeg audio", 0, 0, true, 15, "127.0.0.1", "",
         "GET /ipcam/sjpeg.cgi?audiostream=1&setfps=15 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"jpeg rate clamped", 0, 0, false, 99, "", "", "GET /ipcam/sjpeg.cgi?setfps=30 HTTP/1.1\r\n\r\n"},
        {"mpeg4", 0, 4, false, 0, "", "token", "GET /ipcam/mpeg4.cgi HTTP/1.1\r\nAuthorization: Basic token\r\n\r\n"},
        {"mpeg4 audio", 0, 4, true, 0, "", "", "GET /ipcam/mpeg4.cgi?audiostream=1 HTTP/1.1\r\n\r\n"},
        {"profile", 2, 5, true, 0, "camera.invalid", "",
         "GET /ipcam/stream.cgi?nowprofileid=2&audiostream=1 HTTP/1.1\r\nHost: camera.invalid\r\n\r\n"},
        {"profile no audio", 7, 0, false, 0, "", "",
         "GET /ipcam/stream.cgi?nowprofileid=7&audiostream=0 HTTP/1.1\r\n\r\n"},
    };
    for (const RequestCase& c : cases) {
        const CameraEndpoint camera {c.host, 80, c.authorization};
        TavInput input(camera, 1, 0);
        input.codec = c.codec;
        input.profileId = c.profileId;
        input.audioEnabled = c.audio;
        input.jpegSettings.rate = c.jpegRate;
        EXPECT_EQ(input.streamRequest(), c.expected) << c.name;
    }
}

TEST(InputSettings, EnablingAudioOnASlowJpegStreamRaisesTheRateAndRestarts)
{
    FakeClock clock;
    ClockGuard guard(clock);
    HostCapture host;
    TavInput input(loopbackCamera, 1, 0);
    input.jpegSettings.rate = 2;
    // Any moment other than 0 would do; it lets the 0 below show that the setter asked for an
    // immediate restart.
    input.pacing.attempted(123 * 1000);
    input.setAudioEnabled(true);
    EXPECT_TRUE(input.isAudioEnabled());
    EXPECT_EQ(input.jpegSettings.rate, 5);
    EXPECT_EQ(input.getFrameRate(), 5);
    EXPECT_EQ(input.pacing.lastAttempt(), 0);
    EXPECT_EQ(input.streamRequest().substr(0, 45), "GET /ipcam/sjpeg.cgi?audiostream=1&setfps=5 H");

    // Switching it off keeps the rate the stream has.
    input.setAudioEnabled(false);
    EXPECT_EQ(input.jpegSettings.rate, 5);
}

TEST(InputSettings, FrameRateGoesToTheRecordOfTheStreamCodec)
{
    FakeClock clock;
    ClockGuard guard(clock);
    HostCapture host;
    TavInput input(loopbackCamera, 1, 0);
    input.setFrameRate(0);
    EXPECT_EQ(input.jpegSettings.rate, 1);
    input.setFrameRate(45);
    EXPECT_EQ(input.jpegSettings.rate, 30);
    // The record holds the rate limited to 1 to 30, but the input's own rate keeps the 45 that was
    // asked for.
    EXPECT_EQ(input.getFrameRate(), 45);

    input.codec = 4;
    // The last argument selects the finer set of rates, where code 3 reads back as 12 frames a
    // second.
    input.storeSettings(record(1, 1, 1, 2, 0, 1));
    input.setFrameRate(12);
    EXPECT_EQ(input.mpeg4Settings.rate, 3); // the finer ladder: 11 or 12 fps
    EXPECT_EQ(input.getStreamFrameRate(), 12);
    // Now the other set applies: 24 frames a second is stored as code 1.
    input.mpeg4Settings.makerRates = 0;
    input.setFrameRate(24);
    EXPECT_EQ(input.mpeg4Settings.rate, 1);
    EXPECT_EQ(input.getStreamFrameRate(), 24);

    // With a profile only the input's own rate changes.
    input.profileId = 3;
    input.setFrameRate(7);
    // Still the code for 24 from before, although the stream's rate now reads 7.
    EXPECT_EQ(input.mpeg4Settings.rate, 1);
    EXPECT_EQ(input.getStreamFrameRate(), 7);
}

TEST(InputSettings, QualityIsStoredAsTheCameraCode)
{
    FakeClock clock;
    ClockGuard guard(clock);
    HostCapture host;
    TavInput input(loopbackCamera, 1, 0);
    EXPECT_EQ(input.getQuality(), 1); // never read from the camera
    input.setQuality(9);
    EXPECT_EQ(input.jpegSettings.quality, 1);
    EXPECT_EQ(input.getQuality(), 9);
    // Several host qualities share one camera code, so reading back need not give the value set: 5
    // is stored as code 2, which reads as 6.
    input.setQuality(5);
    EXPECT_EQ(input.jpegSettings.quality, 2);
    EXPECT_EQ(input.getQuality(), 6);

    input.codec = 4;
    input.storeSettings(record(1, 0, 1, 3, 0));
    input.pacing.attempted(55 * 1000);
    input.setQuality(4); // camera code 3 is host quality 4 already
    EXPECT_EQ(input.mpeg4Settings.quality, 3);
    // Host quality 1 maps to code 4, a real change from 3, and so the stream is restarted.
    input.setQuality(1);
    EXPECT_EQ(input.mpeg4Settings.quality, 4);
    EXPECT_EQ(input.pacing.lastAttempt(), 0); // another stream: at once, pictures or none
}

TEST(InputSettings, SizesComeFromTheResolutionTables)
{
    FakeClock clock;
    ClockGuard guard(clock);
    HostCapture host;
    TavInput input(loopbackCamera, 1, 0);
    EXPECT_EQ(input.getWidth(), 360);
    EXPECT_EQ(input.getHeight(), 240);
    EXPECT_EQ(input.setResolution(720, 240, 0), 2);
    EXPECT_EQ(input.jpegSettings.resolution, 2);
    EXPECT_EQ(input.getWidth(), 720);
    EXPECT_EQ(input.getHeight(), 240);
    // A result of 0 is not the index of a match here; the matching sizes in this test give 2 and
    // 5.
    EXPECT_EQ(input.setResolution(640, 480, 0), 0); // no entry matches

    input.codec = 4;
    // The same resolution code 2 that gave JPEG a height of 240 gives 224 here: the codecs have
    // separate tables.
    input.storeSettings(record(1, 0, 2, 2, 0));
    EXPECT_EQ(input.getHeight(), 224);
    EXPECT_EQ(input.setResolution(320, 240, 1), 5);
    EXPECT_EQ(input.mpeg4Settings.resolution, 5);

    input.codec = 5;
    // Codec 5 without a profile has no record to change, and the answer is -1.
    EXPECT_EQ(input.setResolution(320, 240, 0), -1);

    input.profileId = 1;
    input.pacing.attempted(9 * 1000);
    // -1 again, as no table entry is involved, yet the size is taken over as given and the stream
    // restarts.
    EXPECT_EQ(input.setResolution(1280, 720, 0), -1);
    EXPECT_EQ(input.getWidth(), 1280);
    EXPECT_EQ(input.getHeight(), 720);
    EXPECT_EQ(input.pacing.lastAttempt(), 0);
}

TEST(InputSettings, NewInputHasItsIdentityAndDefaultElements)
{
    TavInput input(loopbackCamera, 3, 0);
    EXPECT_EQ(input.audioChannelId, 0x260310u);
    EXPECT_EQ(input.inputName, "Camera");
    EXPECT_EQ(input.logName, "Camera");
    EXPECT_EQ(input.bufferSize, 1048576u);
    // -1 marks a record not yet filled from the camera; getQuality() gives 1 for it.
    EXPECT_EQ(input.jpegSettings.quality, -1);
    EXPECT_EQ(input.mpeg4Settings.rate, -1);
    ASSERT_TRUE(input.videoSchedule && input.audioSchedule && input.digitalPtz);
    // Hours 0 to 167 are the 7 * 24 = 168 hours of a week. Video records throughout by default,
    // audio doesn't.
    EXPECT_EQ(input.videoSchedule.printed().compact(),
              "<Schedule><Entry FirstHour=\"0\" LastHour=\"167\" Record=\"1\" /></Schedule>");
    EXPECT_EQ(input.audioSchedule.printed().compact(),
              "<Schedule><Entry FirstHour=\"0\" LastHour=\"167\" Record=\"0\" /></Schedule>");
    EXPECT_EQ(input.digitalPtz.printed().compact(), "<DigPTZ><Presets MaxPresets=\"10\" /></DigPTZ>");
    EXPECT_FALSE(input.osd);

    input.setName("Front door");
    EXPECT_EQ(input.inputName, "Front door");
    EXPECT_EQ(input.logName, "Front door");
}

TEST(InputSettings, AHostElementReplacesTheStoredOneWhole)
{
    TavInput input(loopbackCamera, 3, 0);
    TiXmlDocument doc;
    // A reversed hour range, an unusual Record value, a nested element and an unknown attribute:
    // the copy has to keep them as they are, without checking or tidying.
    doc.Parse("<Schedule><Entry FirstHour=\"5\" LastHour=\"1\" Record=\"7\"><Note>x</Note></Entry>"
              "<Entry/><Entry Odd=\"yes\"/></Schedule>");
    storeElementCopy(input.videoSchedule, doc.RootElement());
    EXPECT_EQ(input.videoSchedule.printed().compact(), printed(doc.RootElement()));
    // A null element leaves the stored copy in place; it doesn't clear it.
    storeElementCopy(input.videoSchedule, nullptr);
    EXPECT_EQ(input.videoSchedule.printed().compact(), printed(doc.RootElement()));
}
