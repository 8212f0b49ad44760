// The host's audio switch, sent with the document that creates a camera,
// reaches the camera in the words of the camera's generation: an older
// camera knows only audioenable, a newer one only audioinenable, and each
// answers the other's with an error. Until the camera has said which it is,
// neither is sent.
#include <gtest/gtest.h>

#include <string>

#include "camera/ReplyTestSupport.h"
#include "device/DeviceTestSupport.h"
#include "media/TavInput.h"
#include "support/TestEnvironment.h"

namespace {

using devicetest::HostElement;

const char older[] = "HTTP/1.1 200 OK\r\n\r\nsupportmultiprofile=0\r\nOEMModel=TC-110\r\nSupportAudio=1\r\n"
                     "VideoValid=1\r\nFormat=0\r\nAudioEnable=0\r\n";
const char newer[] = "HTTP/1.1 200 OK\r\n\r\nsupportmultiprofile=1\r\nOEMModel=NX-200\r\nsupportaudio=1\r\n"
                     "VideoValid=1\r\nformat=0\r\n";

// The audio requests waiting, as request lines.
std::vector<std::string> audioRequests(const TavDevice& device)
{
    std::vector<std::string> lines;
    for (const QueuedRequest& request : device.control.sendQueue)
        if (request.command == CameraCommand::SetAudioEnable ||
            request.command == CameraCommand::SetMultiprofileAudioInEnable)
            lines.push_back(request.text.substr(0, request.text.find(" HTTP/")));
    return lines;
}

TEST(AudioSwitch, AskedBeforeTheCameraIsIdentifiedReachesItInItsGenerationsWords)
{
    const struct {
        const char* generation;
        const char* information;
        const char* request;
    } cases[] = {
        {"older", older, "GET /vb.htm?audioenable=1"},
        {"newer", newer, "GET /vb.htm?audioinenable=1&videocodec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generation);
        SteppedClock clock;
        TavDevice camera(3);
        HostElement document("<Device Number=\"3\" Enabled=\"1\" ipAddress=\"127.0.0.1\" Port=\"80\" "
                             "username=\"root\" password=\"pw\"><Video Inputs=\"1\"/><Codec><Encoder Number=\"0\">"
                             "<AudioChannel Number=\"0\" Enabled=\"1\"/></Encoder></Codec></Device>");
        camera.applyConfig(document.get(), true);
        ASSERT_FALSE(camera.control.sendQueue.empty());
        EXPECT_EQ(camera.control.sendQueue.front().command, CameraCommand::SystemInformation);
        EXPECT_TRUE(audioRequests(camera).empty());
        ASSERT_NE(camera.getInput(0), nullptr);
        EXPECT_TRUE(camera.getInput(0)->isAudioEnabled());

        answer(camera, c.information);
        EXPECT_EQ(audioRequests(camera), std::vector<std::string> {c.request});
        EXPECT_TRUE(camera.getInput(0)->isAudioEnabled());

        // Once identified, a switch goes out at once; the one held before
        // was sent once, and a later identification sends nothing again.
        HostElement off("<Device Number=\"3\"><Codec><Encoder Number=\"0\"><AudioChannel Number=\"0\" "
                        "Enabled=\"0\"/></Encoder></Codec></Device>");
        camera.control.sendQueue.clear();
        camera.applyConfig(off.get(), false);
        EXPECT_EQ(audioRequests(camera).size(), 1u);
        camera.control.sendQueue.clear();
        exchange(camera, CameraCommand::SystemInformation, c.information);
        EXPECT_TRUE(audioRequests(camera).empty());
    }
}

} // namespace
