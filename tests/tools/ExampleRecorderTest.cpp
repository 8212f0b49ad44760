// The example recorder, built from examples/recorder.c as an integrator
// builds it, against the simulator: it loads the library, configures one
// camera, counts frames and closes.
#include <gtest/gtest.h>

#include <string>

#include "support/ShellCommand.h"
#include "support/TavcamProcess.h"

namespace {

unsigned long count(const std::string& out, const std::string& key)
{
    // Reads the number after the first "key ", so "pictures 12" gives 12. An absent key counts as
    // 0, which fails both checks that use it.
    size_t at = out.find(key + " ");
    return at == std::string::npos ? 0 : std::stoul(out.substr(at + key.size() + 1));
}

TEST(ExampleRecorder, ConfiguresOneCameraAndCountsItsFrames)
{
    TavcamProcess tavcam({"--cameras", "1"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();

    ShellOutcome recorder = runShell(std::string("timeout 60 '") + TAV_RECORDER_EXAMPLE_PATH + "' '" + TAV_PLUGIN_PATH +
                                     "' 127.0.0.1 " + std::to_string(tavcam.port(1)) + " 2 2>/dev/null");
    EXPECT_EQ(recorder.status, 0) << recorder.out;
    EXPECT_GT(count(recorder.out, "pictures"), 0u) << recorder.out;
    EXPECT_EQ(count(recorder.out, "configuration-returned"), 1u) << recorder.out;

    // The rate the document asks for reached the camera.
    bool asked = false;
    for (const TavcamRequest& request : tavcam.requests(1))
        asked = asked || request.bytes.find("setfps=10") != std::string::npos;
    EXPECT_TRUE(asked);
    EXPECT_TRUE(tavcam.stop());
}

TEST(ExampleRecorder, SaysHowToCallItAndFailsWithoutALibrary)
{
    ShellOutcome bare = runShell(std::string("'") + TAV_RECORDER_EXAMPLE_PATH + "' 2>&1");
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.out.find("usage: recorder"), std::string::npos) << bare.out;

    ShellOutcome missing = runShell(std::string("'") + TAV_RECORDER_EXAMPLE_PATH +
                                    "' /nonexistent/libtavpi.so 127.0.0.1 1 1 2>&1");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("/nonexistent/libtavpi.so"), std::string::npos) << missing.out;
}

} // namespace
