// Every document the plug-in writes is well-formed XML 1.0 in UTF-8, whatever
// a camera or the host put in it; host documents read as UTF-8 whatever they
// declare; documents shaped to make TinyXML slow are refused.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <list>
#include <sstream>
#include <string>

#include "camera/RequestBuilder.h"
#include "core/HostXml.h"
#include "core/Log.h"
#include "core/PluginInstance.h"
#include "device/TavDevice.h"
#include "manager/Manager.h"
#include "media/TavInput.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"
#include "support/XmlCheck.h"

namespace {

// The head leaves Devices open, so one or more Device elements can follow before the tail closes
// both levels.
const std::string kHead = "<Ostrel Delta=\"1\"><Devices ID=\"2490368\">";
const std::string kTail = "</Devices></Ostrel>";

// Read in binary so that the bytes are checked as they were written; a file that cannot be opened
// gives an empty text.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

class WellFormedDocuments : public ::testing::Test {
protected:
    // The plug-in instance outlives each test, so its setting is put back for the next one.
    ~WellFormedDocuments() override { pluginInstance().secondsPerConnect = 300; }
    void configure(ipManager& manager, const std::string& text)
    {
        // The message carries a bare pointer into this text. A list never moves its elements, so
        // earlier pointers stay valid as texts are added; in a growing vector, short strings would
        // move.
        texts.push_back(text);
        manager.post(ConfigurationMessage,
                     new HostMessage {texts.back().data(), static_cast<uint32_t>(texts.back().size()), 0});
        // Handles the message on this thread, so the document has been dealt with when configure
        // returns.
        manager.processMessages();
    }
    // Returns null when the document was not applied, which the callers check before using the
    // camera.
    TavDevice* camera(ipManager& manager, const std::string& attributes = "")
    {
        configure(manager, kHead + "<Device Number=\"1\" Enabled=\"0\" ipAddress=\"127.0.0.1\" " + attributes +
                               "><Video Inputs=\"1\"/></Device>" + kTail);
        return static_cast<TavDevice*>(manager.device(1));
    }
    // Every document sent so far, and the file, checked once more here so
    // that a failure names the case.
    void expectAllWellFormed()
    {
        for (uint32_t kind : {TAV_RECORD_CONFIG_XML, TAV_RECORD_LOG_XML, TAV_RECORD_EVENT_XML})
            for (const std::string& document : host.documents(kind))
                EXPECT_EQ(xmlProblem(document), "") << document.substr(0, 300);
        EXPECT_EQ(xmlProblem(readFile("tavpi.xml")), "");
    }

    ScratchDirectory scratch;
    SteppedClock clock;
    StderrCapture quiet;
    HostCapture host;
    std::list<std::string> texts;
};

TEST_F(WellFormedDocuments, CharactersXmlForbidsNeverReachADocument)
{
    // Both are valid UTF-8, for U+FFFE and U+FFFF, but XML 1.0 allows nothing between U+FFFD and
    // U+10000. A check of the encoding alone would let them through.
    const std::string noncharacter = "\xEF\xBF\xBE", last = "\xEF\xBF\xBF";
    // Each case brings its characters in by another way: a camera's reply, a list of resolutions,
    // a host document or the log.
    const struct {
        const char* what;
        std::function<void(ipManager&, TavDevice&)> feed;
    } cases[] = {
        {"a camera name holding U+FFFE",
         [&](ipManager&, TavDevice& device) {
             device.queueCommand(CameraCommand::SystemInformation, 0, "");
             std::string reply = "HTTP/1.1 200 OK\r\n\r\nOEMModel=Gate" + noncharacter + "\r\nNetMAC=00:0A" + last +
                                 "\r\n";
             // The reply is passed as a writable buffer, which a string's own characters provide,
             // with the NUL at the end.
             device.handleReply(&reply[0]);
         }},
        {"a resolution name holding U+FFFF",
         [&](ipManager&, TavDevice& device) {
             device.camera.multiprofile = device.camera.supportMultiprofile = true;
             device.setResolutions(("640x480" + last + ";1280x720").c_str());
         }},
        {"a host text with &#x1;",
         [&](ipManager& manager, TavDevice&) {
             configure(manager, kHead + "<Device Number=\"1\" username=\"a&#x1;b&#xFFFE;c\"/>" + kTail);
         }},
        {"a host text with a raw control byte",
         [&](ipManager& manager, TavDevice&) {
             // The literal is split because a hex escape takes all the hex digits that follow:
             // "\x02b" would be the one character 0x2b, a plus sign.
             configure(manager, kHead +
                                    "<Device Number=\"1\" password=\"a\x02"
                                    "b\x1b"
                                    "c\"/>" +
                                    kTail);
         }},
        {"a log line of 600 \xC3\xA9",
         [&](ipManager&, TavDevice&) {
             std::string text;
             for (int i = 0; i < 600; ++i)
                 text += "\xC3\xA9";
             logMessage(LogWarning, "%s", text.c_str());
         }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        host.clear();
        // Each case gets its own manager, and the saved file is removed at its end, so no case
        // starts with the settings of the one before.
        ipManager manager;
        TavDevice* device = camera(manager);
        ASSERT_NE(device, nullptr);
        entry.feed(manager, *device);
        // Sent after the feed, so that what the case brought in can reach the documents checked
        // next.
        manager.sendReport();
        expectAllWellFormed();
        ::unlink("tavpi.xml");
    }
}

TEST_F(WellFormedDocuments, ALogLineLongerThanTheLimitIsCutAtACharacter)
{
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += "\xC3\xA9";
    logMessage(LogWarning, "%s", text.c_str()); // the limit, 1021 bytes, falls inside a character
    const auto logs = host.documents(TAV_RECORD_LOG_XML);
    ASSERT_EQ(logs.size(), 1u);
    // Looks for the '>' only from the start of the log_msg tag, so the tags before it do not
    // matter and the tag may have attributes.
    const std::string line = logs[0].substr(logs[0].find('>', logs[0].find("<log_msg")) + 1);
    const std::string body = line.substr(0, line.find("</log_msg>"));
    // Each character takes two bytes, so 510 of them fill 1020; byte 1021 would be the first half
    // of the next.
    EXPECT_EQ(body.size(), 1020u) << "the half character is left out";
    EXPECT_EQ(body.substr(body.size() - 2), "\xC3\xA9");
}

// Without a declaration TinyXML would keep the low byte of each reference.
TEST_F(WellFormedDocuments, CharacterReferencesBecomeUtf8WhateverTheDeclarationSaysAndSurviveARestart)
{
    // The references name U+00E9 and U+4E2D, which take two and three bytes in UTF-8. Keeping only
    // the low byte of 0x4E2D would leave 0x2D, a hyphen. The declared ISO-8859-1 must not change
    // the result, and the last case shows that raw UTF-8 passes unchanged.
    const struct {
        const char* declaration;
        const char* reference;
        const char* utf8;
    } cases[] = {
        {"", "&#233;", "\xC3\xA9"},
        {"", "&#x4E2D;", "\xE4\xB8\xAD"},
        {"<?xml version=\"1.0\"?>", "&#x4E2D;", "\xE4\xB8\xAD"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "&#233;", "\xC3\xA9"},
        {"", "\xC3\xA9", "\xC3\xA9"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.declaration) + entry.reference);
        std::string password = std::string("pw") + entry.utf8;
        {
            // The inner block ends the first manager before the second one opens, as a restart
            // would.
            ipManager manager;
            configure(manager, std::string(entry.declaration) + kHead +
                                   "<Device Number=\"1\" Enabled=\"0\" "
                                   "ipAddress=\"127.0.0.1\" username=\"" +
                                   entry.reference + "\" password=\"pw" + entry.reference +
                                   "\"><Video Inputs=\"1\"><Input Number=\"0\" Name=\"" + entry.reference +
                                   "\"/></Video></Device>" + kTail);
            auto* device = static_cast<TavDevice*>(manager.device(1));
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(device->settings.username, entry.utf8);
            EXPECT_EQ(device->getInput(0)->inputName, entry.utf8);
            EXPECT_EQ(device->settings.authToken, base64Encode(std::string(entry.utf8) + ":" + password))
                << "the camera gets the credentials in UTF-8";
        }
        ipManager reopened;
        // No document is configured on this manager, so the values below can only come from what
        // the first one saved.
        reopened.openPlugin();
        auto* device = static_cast<TavDevice*>(reopened.device(1));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->settings.username, entry.utf8) << "the same after a restart";
        EXPECT_EQ(device->settings.password, password);
        ::unlink("tavpi.xml");
    }
}

// TinyXML compares each attribute with every earlier one of its element, and
// spends about a second on four million elements.
TEST_F(WellFormedDocuments, ADocumentShapedToHoldTheLoopIsRefusedBeforeItIsParsed)
{
    // The names are numbered because an attribute given twice would be an XML error by itself and
    // hide the reason for the refusal.
    auto attributes = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string(i) + "=\"\"";
        return text;
    };
    std::string manyElements, emptyElements;
    // Together these hold 200,000 attributes, as many as the first case, but only 100 an element,
    // so a limit on the single element would not refuse them.
    for (int i = 0; i < 2000; ++i)
        manyElements += "<x" + attributes(100) + "/>";
    // Counts up to and including the limit, so these elements alone are one too many.
    for (size_t i = 0; i <= kMaxXmlElements; ++i)
        emptyElements += "<x/>";
    // The allowed case has 255 generated attributes and Number, 256 in all. In the refused ones
    // device 1 stands at the front, so its absence shows that nothing was applied before the limit
    // was reached.
    const struct {
        const char* what;
        std::string document;
        bool refused;
    } cases[] = {
        {"one element with 200,000 attributes", kHead + "<Device Number=\"1\"" + attributes(200000) + "/>" + kTail,
         true},
        {"2,000 elements with 100 attributes each", kHead + "<Device Number=\"1\"/>" + manyElements + kTail, true},
        {"more empty elements than allowed", kHead + "<Device Number=\"1\"/>" + emptyElements + kTail, true},
        {"an element with as many as allowed", kHead + "<Device Number=\"1\"" + attributes(255) + "/>" + kTail, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        host.clear();
        ipManager manager;
        configure(manager, entry.document);
        EXPECT_EQ(manager.device(1) == nullptr, entry.refused);
        // The host gets its buffer back exactly once, whether the document was applied or refused.
        EXPECT_EQ(host.ofKind(TAV_RECORD_BUFFER_RELEASE).size(), 1u);
        configure(manager, kHead + "<Device Number=\"2\" Enabled=\"0\"/>" + kTail);
        EXPECT_NE(manager.device(2), nullptr) << "the next document applies";
    }
}

} // namespace
