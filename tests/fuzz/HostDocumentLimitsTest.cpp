// Host documents far larger than any real one: refused before TinyXML builds
// them in memory, with the host's buffer returned and the loop unharmed.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "core/HostXml.h"
#include "core/PluginInstance.h"
#include "manager/Manager.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"

namespace {

// Head and tail are kept apart so that a test can put elements or padding between them and still
// have a well-formed document.
const std::string devicesHead = "<Ostrel Delta=\"1\"><Devices ID=\"2490368\">";
const std::string devicesTail = "</Devices></Ostrel>";

std::string deviceElement(int number)
{
    return "<Device Number=\"" + std::to_string(number) + "\" ipAddress=\"127.0.0.1\"/>";
}

class HostDocumentLimits : public ::testing::Test {
protected:
    // Both values live in the shared plugin instance and would carry over into later tests.
    void TearDown() override
    {
        pluginInstance().secondsPerConnect = 300;
        pluginInstance().ntpAddress.clear();
    }
    void configure(std::string text)
    {
        // The message points into this text. A list does not move its elements when it grows, so
        // earlier messages stay valid too.
        texts.push_back(std::move(text));
        manager.post(ConfigurationMessage,
                     new HostMessage {texts.back().data(), static_cast<uint32_t>(texts.back().size()), 0});
        manager.processMessages();
    }

    ScratchDirectory scratch;
    SteppedClock clock;
    StderrCapture quiet;
    HostCapture host;
    // Declared before the manager and so destroyed after it.
    std::list<std::string> texts;
    ipManager manager;
};

TEST_F(HostDocumentLimits, AFiftyMegabyteDocumentIsRefusedAndTheNextOneStillApplies)
{
    // Fifty megabytes of empty elements would take two gigabytes as a tree.
    std::string huge = devicesHead + deviceElement(1);
    const std::string empty = "<x/>";
    // Reserved at once, so that appending about 13 million small elements does not copy the text
    // again and again.
    huge.reserve(50u << 20);
    while (huge.size() < (50u << 20))
        huge += empty;
    configure(huge + devicesTail);
    // Device 1 stands at the very front, so its absence shows that no part of the document was
    // applied.
    EXPECT_EQ(manager.device(1), nullptr);
    // A refused document gives its buffer back exactly once, as an applied one does.
    EXPECT_EQ(host.ofKind(TAV_RECORD_BUFFER_RELEASE).size(), 1u);

    configure(devicesHead + deviceElement(2) + devicesTail);
    EXPECT_NE(manager.device(2), nullptr);
    EXPECT_EQ(host.ofKind(TAV_RECORD_BUFFER_RELEASE).size(), 2u);
}

TEST_F(HostDocumentLimits, ADocumentJustBelowTheLimitIsApplied)
{
    std::string large = devicesHead + deviceElement(3);
    // Pads with spaces up to exactly kMaxXmlBytes, tail included, so a document of the limit
    // itself is still accepted.
    large.append(kMaxXmlBytes - large.size() - devicesTail.size(), ' ');
    large += devicesTail;
    ASSERT_EQ(large.size(), kMaxXmlBytes);
    configure(large);
    EXPECT_NE(manager.device(3), nullptr);
    EXPECT_EQ(host.ofKind(TAV_RECORD_BUFFER_RELEASE).size(), 1u);
}

} // namespace
