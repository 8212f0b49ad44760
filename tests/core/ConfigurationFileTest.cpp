// The configuration file across a restart: what the plug-in saves it reads
// back, whatever cameras and the host made the devices hold; a file it cannot
// read is set aside, never overwritten, and kept once.
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <list>
#include <random>
#include <sstream>
#include <string>

#include <tinyxml.h>

#include "core/HostAttributes.h"
#include "core/HostXml.h"
#include "core/PluginInstance.h"
#include "device/TavDevice.h"
#include "manager/ConfigurationFile.h"
#include "manager/Manager.h"
#include "media/Schedule.h"
#include "support/HostCapture.h"
#include "support/TestEnvironment.h"

namespace {

// Opens the two elements that kTail closes, so whole Device elements can be put between them. A
// second document built this way leaves the devices of the one before in place, which lets a test
// send its devices in several documents.
const std::string kHead = "<Ostrel Delta=\"1\"><Devices ID=\"2490368\">";
const std::string kTail = "</Devices></Ostrel>";

// A file that cannot be opened gives an empty string, the same as an empty file. Where the
// difference matters the tests ask exists() instead.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed at the
// end of the statement and a manager opened next sees the whole text.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool exists(const std::string& path)
{
    struct stat status;
    // lstat() looks at the name itself, so a symbolic link counts as existing even when its target
    // does not.
    return ::lstat(path.c_str(), &status) == 0;
}

// An element of the given name whose children fill it up to the bound the
// plug-in keeps.
std::string elementAtTheBound(const std::string& name, const std::string& child)
{
    std::string children;
    // Adds one child at a time, parses the result anew and measures it with the plug-in's own
    // function, because the printed size and not the length of the text is what the bound applies
    // to. The child that goes past the bound is dropped, so the element returned is less than one
    // child short of it.
    for (;;) {
        std::string next = children + child;
        TiXmlDocument document;
        const std::string text = "<" + name + ">" + next + "</" + name + ">";
        document.Parse(text.c_str());
        // The bound depends on the element's name: the refusals tested further down are above
        // 49152 bytes for Schedule and above 16384 for OSD and DigPTZ.
        const size_t bound = storedElementBound(name.c_str());
        if (printedElementBytes(document.RootElement(), bound) > bound)
            break;
        children = next;
    }
    return "<" + name + ">" + children + "</" + name + ">";
}

// Each test gets a new fixture, while managers are locals of the test bodies. They are therefore
// destroyed before the clock, the capture and the texts they may still use.
class ConfigurationFile : public ::testing::Test {
protected:
    ~ConfigurationFile() override
    {
        // The plug-in instance is shared by all tests of the process, and a configuration can
        // change these values, as SecondsPerConnect="60" does below. Without the reset the next
        // test would start from what this one left.
        pluginInstance().secondsPerConnect = 300;
        pluginInstance().ntpAddress.clear();
    }
    void configure(ipManager& manager, const std::string& text)
    {
        // The message carries a bare pointer and a length, not a copy, so the text has to stay
        // alive and in place. A std::list never moves its elements when it grows; a vector could
        // move them and leave earlier messages pointing at freed memory.
        texts.push_back(text);
        manager.post(ConfigurationMessage,
                     new HostMessage {texts.back().data(), static_cast<uint32_t>(texts.back().size()), 0});
        // Handles the posted message on this thread, so its effects can be checked as soon as
        // configure() returns.
        manager.processMessages();
    }
    std::string lastReport()
    {
        // Gives the newest record of this type since the last host.clear(), or an empty string
        // when there is none.
        auto documents = host.documents(TAV_RECORD_CONFIG_XML);
        return documents.empty() ? std::string() : documents.back();
    }
    size_t logsContaining(const std::string& text)
    {
        // Counts lines, not occurrences: a line that holds the text twice adds one. Lines add up
        // until host.clear(), so a test that expects an exact number clears first or counts over
        // its whole run.
        size_t n = 0;
        for (const std::string& line : host.documents(TAV_RECORD_LOG_XML))
            n += line.find(text) != std::string::npos;
        return n;
    }

    ScratchDirectory scratch;
    SteppedClock clock;
    StderrCapture quiet;
    HostCapture host;
    // Holds every text given to configure() until the end of the test.
    std::list<std::string> texts;
};

// The printed child of a device's element in a report, found by a path of
// element names.
std::string partOf(const TiXmlDocument& report, int number, std::initializer_list<const char*> path)
{
    // The report must have parsed and must hold Ostrel with Devices inside; neither step is
    // checked for null.
    const TiXmlElement* devices = report.FirstChildElement("Ostrel")->FirstChildElement("Devices");
    for (const TiXmlElement* device = devices->FirstChildElement("Device"); device;
         device = device->NextSiblingElement("Device")) {
        // A device whose Number is absent or no integer is passed over, and the first one with the
        // wanted number is used.
        int n = 0;
        if (!readInt(device, "Number", n) || n != number)
            continue;
        // Goes down one name at a time, taking the first child of that name, so {"Video", "Input"}
        // is the first Input of the first Video. Once a step finds nothing the null is carried to
        // the end. The two marker strings tell a missing element from a missing device when a
        // comparison fails.
        const TiXmlElement* element = device;
        for (const char* name : path)
            element = element ? element->FirstChildElement(name) : nullptr;
        if (!element)
            return "<missing>";
        TiXmlPrinter printer;
        element->Accept(&printer);
        return printer.Str();
    }
    return "<no device>";
}

// Fills all 255 devices as far as the host and a camera can, saves, and checks two things: that
// the file stays below the size the plug-in will read, and that a second manager reading it
// reports the same host settings.
TEST_F(ConfigurationFile, EveryDeviceAtEveryBoundIsSavedAndReadBackTheSame)
{
    const std::string text(TavDevice::MaxCameraText * 4, 'T');
    const std::string hostText(kMaxHostText, 'h');
    const std::string schedule = elementAtTheBound("Schedule",
                                                   "<Entry FirstHour=\"100\" LastHour=\"167\" Record=\"1\"/>");
    // The ampersand is printed as an entity again, so it takes five bytes of the bound and not
    // one.
    const std::string osd = elementAtTheBound("OSD", "<Line Text=\"Entrance &amp; car park\" X=\"10\" Y=\"20\"/>");
    const std::string digitalPtz = elementAtTheBound("DigPTZ", "<Preset Number=\"1\" Zoom=\"200\" X=\"1\" Y=\"2\"/>");
    std::string presets;
    // Ten presets more than the bound are sent, so it is the plug-in that decides how many are
    // kept. Tour positions run round from 1 to 64: preset 1 gets 2, preset 63 gets 64 and preset
    // 64 gets 1.
    for (size_t n = 1; n <= TavDevice::MaxHostPresets + 10; ++n)
        presets += "<Preset Number=\"" + std::to_string(n) + "\" Name=\"" + std::string(TavDevice::MaxPresetName, 'p') +
                   "\"><Tour Position=\"" + std::to_string(n % 64 + 1) + "\"/></Preset>";
    auto deviceElement = [&](int number) {
        return "<Device Number=\"" + std::to_string(number) + "\" Enabled=\"0\" ipAddress=\"127.0.0.1\" username=\"" +
               hostText + "\" password=\"" + hostText + "\" OEM=\"" + hostText + "\"><Video Inputs=\"1\">" +
               "<Input Number=\"0\" Name=\"" + hostText + "\">" + osd + schedule + digitalPtz + "</Input></Video>" +
               "<Audio><Input Number=\"0\" Name=\"" + hostText + "\">" + schedule + "</Input></Audio>" +
               "<PTZ Enabled=\"1\"><Presets TourEnabled=\"1\" TourDwell=\"5\" TourIdle=\"5\">" + presets +
               "</Presets></PTZ><Trigger><Input Number=\"0\" Name=\"" + hostText +
               "\" NormallyClosed=\"0\"/><Output Number=\"0\" Name=\"" + hostText + "\" NormallyLow=\"1\"/></Trigger>" +
               "</Device>";
    };
    std::string resolutions, rates;
    // Makes lists far longer than a real camera would send: the sizes run from 1000x1000 to
    // 30999x30999, 342,000 bytes in all, and the rates from 0 to 29999. How much of them is held
    // is left to the two setters.
    for (int i = 0; i < 30000; ++i) {
        resolutions += std::to_string(1000 + i) + "x" + std::to_string(1000 + i) + ";";
        rates += std::to_string(i) + ";";
    }

    // Declared outside the block because the first manager has to be gone before the file is read
    // and a second manager opens it.
    std::string first;
    {
        ipManager manager;
        // Two documents: each stays within what the host may send at once.
        for (int half = 0; half < 2; ++half) {
            std::string document = kHead;
            // The first document holds devices 1 to 128, the second 129 to 255; without the
            // minimum it would run on to 256.
            for (int number = 1 + half * 128; number <= std::min(255, 128 + half * 128); ++number)
                document += deviceElement(number);
            configure(manager, document + kTail);
        }
        for (int number = 1; number <= 255; ++number) {
            auto* device = static_cast<TavDevice*>(manager.device(number));
            ASSERT_NE(device, nullptr) << number;
            // What a camera can make a device hold, at its bounds.
            device->camera.supportRs485 = true;
            device->camera.multiprofile = device->camera.supportMultiprofile = true;
            // Written straight into the device, as no camera is connected in this test to supply
            // them. The text is cut here, since a direct assignment passes by any limit applied to
            // a camera's answer.
            device->camera.name = device->camera.serial = device->camera.firmware = text.substr(
                0, TavDevice::MaxCameraText);
            device->setResolutions(resolutions.c_str());
            device->setRateSteps(rates.c_str());
        }
        // The devices were changed behind the manager's back after the last configuration, so only
        // a new report brings these values to the host and into tavpi.xml.
        manager.sendReport();
        first = lastReport();
    }
    const std::string saved = readFile("tavpi.xml");
    EXPECT_LT(saved.size(), kMaxConfigFileBytes) << "the largest file the plug-in writes is read back";
    RecordProperty("largestFileBytes", std::to_string(saved.size()));
    // What a device holds besides its kept elements, at every bound.
    auto inFile = [](const std::string& element) {
        TiXmlDocument document;
        document.Parse(element.c_str());
        // The largest size_t stands in for the bound because the full printed size is wanted here,
        // not a comparison with a limit.
        return printedElementBytes(document.RootElement(), static_cast<size_t>(-1));
    };
    // Schedule counts twice because each device has one under its video input and one under its
    // audio input.
    const size_t kept = 255 * (2 * inFile(schedule) + inFile(osd) + inFile(digitalPtz));
    // Keeps the subtraction below from wrapping round, as both sizes are unsigned.
    ASSERT_LT(kept, saved.size());
    // The remainder is shared out over 255 devices and may use only half of the allowance, so a
    // new attribute on a device uses up margin here before files become too large to read.
    EXPECT_LT((saved.size() - kept) / 255, kMaxDeviceBytesBesideKeptElements / 2);
    RecordProperty("deviceBytesBesideKeptElements", std::to_string((saved.size() - kept) / 255));
    RecordProperty("largestFileElements",
                   std::to_string(measureXml(saved.data(), saved.size(), kMaxXmlDepth).elements));

    // Drops the first manager's logs, so the count below speaks for the reopening alone.
    host.clear();
    {
        ipManager reopened;
        reopened.openPlugin();
        EXPECT_EQ(logsContaining("config file"), 0u) << "the file was read as it is";
        // Whether the head has an RS485 port is the camera's to say again.
        for (int number = 1; number <= 255; ++number)
            if (auto* device = static_cast<TavDevice*>(reopened.device(number)))
                device->camera.supportRs485 = true;
        reopened.sendReport();
        const std::string second = lastReport();
        // The reports are compared part by part and not as whole strings: name, serial and
        // firmware were put into the first devices by hand, and this comparison covers only what
        // came from the host.
        TiXmlDocument before, after;
        before.Parse(first.c_str());
        after.Parse(second.c_str());
        for (int number = 1; number <= 255; ++number) {
            ASSERT_NE(reopened.device(number), nullptr) << number;
            for (auto path : {std::initializer_list<const char*> {"Video", "Input"},
                              {"Audio", "Input"},
                              {"PTZ", "Presets"},
                              {"Trigger"}})
                ASSERT_EQ(partOf(after, number, path), partOf(before, number, path)) << "device " << number;
        }
    }
}

// The shapes that cost TinyXML the most, kept by the host at every bound:
// whatever the plug-in saves, it reads back, and the report after the
// restart is the one before it.
TEST_F(ConfigurationFile, TheWorstShapesTheHostCanMakeThePlugInKeepAreReadBack)
{
    std::string attributes;
    // Every name differs because XML allows an attribute name only once in an element; a repeated
    // one could have the document refused for the wrong reason.
    for (size_t i = 0; i < kMaxXmlAttributes; ++i)
        attributes += " a" + std::to_string(i) + "=\"\"";
    const struct {
        const char* what;
        std::string child;
        int devices;
    } shapes[] = {
        {"every kept element full of empty children, on 255 devices", "<x/>", 255},
        {"every kept element full of children of 256 attributes, on three devices", "<x" + attributes + "/>", 3},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        host.clear();
        const std::string video = "<Video Inputs=\"1\"><Input Number=\"0\">" + elementAtTheBound("OSD", shape.child) +
                                  elementAtTheBound("Schedule", shape.child) +
                                  elementAtTheBound("DigPTZ", shape.child) + "</Input></Video>";
        const std::string audio = "<Audio><Input Number=\"0\">" + elementAtTheBound("Schedule", shape.child) +
                                  "</Input></Audio>";
        std::string before;
        {
            ipManager manager;
            // In documents each within what the host may send at once.
            std::string document;
            for (int number = 1; number <= shape.devices; ++number) {
                document += "<Device Number=\"" + std::to_string(number) + "\" Enabled=\"0\" ipAddress=\"127.0.0.1\">" +
                            video + audio + "</Device>";
                // With 255 devices a document goes out after devices 64, 128 and 192, and a last
                // one with the remaining 63. With three devices the divisor is 1, so each goes
                // alone.
                if (number % (shape.devices == 255 ? 64 : 1) == 0 || number == shape.devices) {
                    configure(manager, kHead + document + kTail);
                    document.clear();
                }
            }
            // Had an element been refused, the file would be smaller than intended and the
            // comparison after the restart would prove nothing about the bound.
            ASSERT_EQ(logsContaining("refused"), 0u) << "every element was kept";
            manager.sendReport();
            before = lastReport();
        }
        const std::string saved = readFile("tavpi.xml");
        const XmlShape measured = measureXml(saved.data(), saved.size(), kMaxXmlDepth);
        // Each shape records its figure under its own key, so the second does not replace the
        // first.
        RecordProperty(shape.devices == 255 ? "emptyChildrenFileElements" : "attributeFilePairs",
                       std::to_string(shape.devices == 255 ? measured.elements : measured.attributePairs));
        host.clear();
        ipManager reopened;
        reopened.openPlugin();
        EXPECT_EQ(logsContaining("config file"), 0u) << "the file was read as it is";
        for (int number = 1; number <= shape.devices; ++number)
            ASSERT_NE(reopened.device(number), nullptr) << number;
        // No sendReport() is called here: openPlugin() itself has to send the report. Whole
        // strings can be compared because nothing was written into the devices by hand.
        EXPECT_EQ(lastReport(), before);
        ::unlink("tavpi.xml");
    }
}

// Read a camera at a time or whole, a file gives the same devices; where
// the outline cannot follow it, nothing is applied and it is read whole.
TEST_F(ConfigurationFile, AFileReadACameraAtATimeGivesWhatTheWholeDocumentGives)
{
    // Brings together what a reader of the raw text could stumble over: a declaration, comments, a
    // double quote inside single quotes, entities, a CDATA section with angle brackets, and a
    // second Devices element with another ID.
    std::string file = "<?xml ?>\n<!-- kept by hand -->\n<Ostrel Delta=\"0\">\n    <Devices ID=\"2490368\" "
                       "SecondsPerConnect=\"60\">\n";
    for (int number = 1; number <= 3; ++number)
        file += "        <Device Number=\"" + std::to_string(number) + "\" Enabled=\"0\" ipAddress=\"10.0.0." +
                std::to_string(number) +
                "\" username='a\"b' password=\"p&amp;w\">\n            <Video Inputs=\"1\"><Input "
                "Number=\"0\" Name=\"Gate &lt;1&gt;\"><OSD><Line Text=\"x\"/><![CDATA[raw <data>]]><!-- c --></OSD>"
                "</Input></Video>\n        </Device>\n";
    file += "    </Devices>\n    <Devices ID=\"1\"><Device Number=\"9\" ipAddress=\"10.0.0.9\"/></Devices>\n"
            "</Ostrel>\n";
    // The fixed seed, with plain remainders in place of a library distribution, gives the same
    // variants on every platform, so a variant number in a failure message can be reproduced.
    std::mt19937 random(7);
    size_t byDevice = 0;
    for (int variant = 0; variant < 1500; ++variant) {
        std::string text = file;
        // Variant 0 is the file unchanged. Each other variant gets one change at a random place:
        // cut off there, one to eight characters removed, or one piece of markup inserted, which
        // may fall inside a tag, a value or a comment.
        if (variant > 0) {
            const size_t at = random() % text.size();
            static const char* const pieces[] = {"<",         ">",         "/",        "\"", "'", "<!--",
                                                 "-->",       "</Device>", "<Device>", "=",  " ", "&",
                                                 "<![CDATA[", "]]>",       "<?",       "?>", "x"};
            switch (random() % 3) {
            case 0:
                text.resize(at);
                break;
            case 1:
                text.erase(at, 1 + random() % 8);
                break;
            default:
                text.insert(at, pieces[random() % (sizeof pieces / sizeof pieces[0])]);
            }
        }
        // secondsPerConnect belongs to the plug-in instance and not to a manager, so both readings
        // would write the same value. It is reset before each of them, and the first result is
        // copied before the second reading begins.
        pluginInstance().secondsPerConnect = 300;
        ipManager lean, whole;
        const bool read = lean.applyFileByDevice(text);
        lean.sendReport();
        const int leanSeconds = pluginInstance().secondsPerConnect;
        pluginInstance().secondsPerConnect = 300;
        TiXmlDocument document;
        parseXmlText(document, text.data(), text.size(), kConfigFileLimits);
        // A text that does not parse is not applied, so this manager then reports no devices from
        // it.
        if (!document.Error())
            whole.applyConfiguration(document, true);
        whole.sendReport();
        if (read) {
            ++byDevice;
            // Reading by device may succeed only where the whole document parses too; it must not
            // accept a damaged file that TinyXML refuses.
            ASSERT_FALSE(document.Error()) << "variant " << variant << ": " << text;
            ASSERT_EQ(lean.device(1) != nullptr, whole.device(1) != nullptr) << text;
            ASSERT_EQ(leanSeconds, pluginInstance().secondsPerConnect) << text;
            const auto reports = host.documents(TAV_RECORD_CONFIG_XML);
            // The lean manager reported first and the whole one after it, so the last two records
            // are the pair to compare. A further report sent between them would break this.
            ASSERT_EQ(reports[reports.size() - 2], reports.back()) << "variant " << variant << ": " << text;
        } else {
            // A reading that gives up halfway must not leave the cameras it had already passed, or
            // the whole reading that follows would start from a partly filled manager.
            for (int number = 1; number <= 255; ++number)
                ASSERT_EQ(lean.device(number), nullptr) << "nothing applied: " << text;
        }
        host.clear();
    }
    // The comparison runs only for texts read by device. Without this floor the test would still
    // pass if that reading gave up on nearly every variant.
    EXPECT_GT(byDevice, 300u) << "most small changes still read a camera at a time";
}

// A host element kept as sent would grow the file past what is read back.
TEST_F(ConfigurationFile, AnOversizedStoredElementIsRefusedAndTheOneBeforeKept)
{
    std::string manyEmpty;
    // Four bytes each, so the first 400,000 characters used below are exactly 100,000 whole
    // elements.
    for (int i = 0; i < 1000000; ++i)
        manyEmpty += "<x/>";
    std::string longSchedule;
    while (longSchedule.size() < 2400000)
        longSchedule += "<Entry FirstHour=\"0\" LastHour=\"167\" Record=\"1\"/>";
    const std::string tooLarge = "element above 16384 bytes refused";
    const std::string scheduleTooLarge = "element above 49152 bytes refused";
    // A million elements are refused with the whole document.
    const std::string tooMany = "config xml document error";
    const struct {
        const char* what;
        const char* under;
        std::string element;
        // A reference to one of the strings above, which therefore have to be declared before the
        // table and outlive it.
        const std::string& logged;
    } cases[] = {
        {"a 2.4 MB Schedule", "Video", "<Schedule>" + longSchedule + "</Schedule>", scheduleTooLarge},
        {"an OSD of a million empty children", "Video", "<OSD>" + manyEmpty + "</OSD>", tooMany},
        {"an OSD of 100,000 empty children", "Video", "<OSD>" + manyEmpty.substr(0, 400000) + "</OSD>", tooLarge},
        {"a DigPTZ of 100,000 empty children", "Video", "<DigPTZ>" + manyEmpty.substr(0, 400000) + "</DigPTZ>",
         tooLarge},
        {"a 2.4 MB audio Schedule", "Audio", "<Schedule>" + longSchedule + "</Schedule>", scheduleTooLarge},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        host.clear();
        {
            ipManager manager;
            // The device has to exist with a video input first, so that the second document
            // changes a known device and the report before it can serve as the reference.
            configure(manager, kHead +
                                   "<Device Number=\"1\" ipAddress=\"127.0.0.1\" Enabled=\"0\">"
                                   "<Video Inputs=\"1\"/></Device>" +
                                   kTail);
            const std::string before = lastReport();
            configure(manager, kHead + "<Device Number=\"1\"><" + entry.under + "><Input Number=\"0\">" +
                                   entry.element + "</Input></" + entry.under + "></Device>" + kTail);
            EXPECT_EQ(logsContaining(entry.logged), 1u);
            EXPECT_EQ(lastReport(), before) << "nothing changed, nothing new reported";
        }
        // The smallest element sent is 400,000 bytes long, so a file below 65,536 bytes cannot
        // hold any of them.
        EXPECT_LT(readFile("tavpi.xml").size(), 64u << 10);
        ipManager reopened;
        reopened.openPlugin();
        EXPECT_NE(reopened.device(1), nullptr);
        ::unlink("tavpi.xml");
    }
}

// Each case puts something unreadable at the file's name and opens the plug-in. The open has to
// return, log the reason once, move the entry aside as it is and save a report in its place.
TEST_F(ConfigurationFile, AFileThatIsNoRegularReadableFileIsSetAsideAndNeverBlocksOpen)
{
    const struct {
        const char* what;
        std::function<bool()> make; // false: cannot be made here
        const char* logged;
        // The superuser reads any file: the host then runs as another user.
        bool asAnotherUser = false;
    } cases[] = {
        {"a file that does not parse",
         [] {
             writeFile("tavpi.xml", "<Ostrel><Devices");
             return true;
         },
         "does not parse"},
        {"a file without read permission",
         [] {
             writeFile("tavpi.xml", "<Ostrel/>");
             return ::chmod("tavpi.xml", 0) == 0;
         },
         "Permission denied", true},
        {"a directory", [] { return ::mkdir("tavpi.xml", 0700) == 0; }, "not a regular file"},
        {"a FIFO with no writer", [] { return ::mkfifo("tavpi.xml", 0600) == 0; }, "not a regular file"},
        // Files no plug-in wrote, which cannot be read a camera at a time:
        // TinyXML's tree of them stays within a host document's bounds.
        {"a truncated file of more elements than a document may hold",
         [] {
             // The loop runs once more than the bound, so the count is exceeded even without the
             // three elements around it, and none of those three is closed.
             std::string text = "<Ostrel><Devices ID=\"2490368\"><Device Number=\"1\">";
             for (size_t i = 0; i <= kMaxXmlElements; ++i)
                 text += "<x/>";
             writeFile("tavpi.xml", text);
             return true;
         },
         "elements, more than the"},
        {"one camera past the largest the plug-in writes, of more elements than a document may hold",
         [] {
             // The same number of elements but properly closed, so it is the count and not the
             // syntax that has the file refused.
             std::string text = "<Ostrel><Devices ID=\"2490368\"><Device Number=\"1\">";
             for (size_t i = 0; i <= kMaxXmlElements; ++i)
                 text += "<x/>";
             writeFile("tavpi.xml", text + "</Device></Devices></Ostrel>");
             return true;
         },
         "elements, more than the"},
        {"a sparse file of 1 GB",
         [] {
             // ftruncate() sets the length without writing data, so the 1,073,741,824 bytes take
             // almost no disk space on a file system with sparse files.
             int fd = ::open("tavpi.xml", O_WRONLY | O_CREAT, 0600);
             bool made = fd >= 0 && ::ftruncate(fd, 1ll << 30) == 0;
             ::close(fd);
             return made;
         },
         "larger than"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        host.clear();
        // Where the entry cannot be made the case is skipped. Both removals are tried because it
        // may be a directory or a file, and each call fails without effect on the other kind.
        if (!entry.make()) {
            ::rmdir("tavpi.xml");
            ::unlink("tavpi.xml");
            continue;
        }
        struct stat before;
        ASSERT_EQ(::lstat("tavpi.xml", &before), 0);
        {
            // Root reads a file even with mode 0. Moving the file system user away from 0 makes
            // Linux drop that privilege for file access, and it is set back right after
            // openPlugin() so that the checks and the cleanup run as before.
            const bool switchUser = entry.asAnotherUser && ::geteuid() == 0;
            if (switchUser) {
                // File access of this thread alone, as a user who may write the directory.
                ::chmod(".", 0777);
                ::setfsuid(65534);
            }
            ipManager manager;
            manager.openPlugin();
            if (switchUser)
                ::setfsuid(0);
            EXPECT_EQ(logsContaining(entry.logged), 1u);
            EXPECT_EQ(logsContaining("kept as tavpi.xml.unreadable"), 1u);
        }
        struct stat aside;
        ASSERT_EQ(::lstat("tavpi.xml.unreadable", &aside), 0) << "set aside, not overwritten";
        // A rename keeps the inode while a copy gets a new one, so this shows that the entry
        // itself was moved. Nothing else would do for a FIFO or a file that cannot be read.
        EXPECT_EQ(aside.st_ino, before.st_ino);
        struct stat now;
        ASSERT_EQ(::lstat("tavpi.xml", &now), 0);
        EXPECT_TRUE(S_ISREG(now.st_mode)) << "the report saved in its place";
        ::unlink("tavpi.xml");
        ::rmdir("tavpi.xml.unreadable");
        ::unlink("tavpi.xml.unreadable");
    }
}

// A host restarted again and again with the same unreadable file: one copy
// is kept, whatever the number of restarts, and the reports are saved.
TEST_F(ConfigurationFile, AFileIdenticalToOneSetAsideIsNotKeptAgain)
{
    const std::string broken = "<Ostrel><Devices ID=\"2490368\"><Device Number=\"1\" password=\"secret\"";
    for (int restart = 0; restart < 1005; ++restart) {
        // Written anew on each round because the restart before has put its report at this name.
        // The mode is then opened to other users, so the 0600 checked at the end can only come
        // from setting the file aside.
        writeFile("tavpi.xml", broken);
        ::chmod("tavpi.xml", 0644);
        ipManager manager;
        manager.openPlugin();
        ASSERT_NE(readFile("tavpi.xml").find("<Devices ID=\"2490368\""), std::string::npos)
            << "restart " << restart << ": the report is saved";
    }
    EXPECT_EQ(readFile("tavpi.xml.unreadable"), broken);
    EXPECT_FALSE(exists("tavpi.xml.unreadable.1"));
    EXPECT_EQ(logsContaining("kept as tavpi.xml.unreadable"), 1u);
    // The first of the 1005 restarts keeps the file and the other 1004 find it already kept. The
    // logs are not cleared between rounds, so both counts cover the whole run.
    EXPECT_EQ(logsContaining("the same as tavpi.xml.unreadable kept before"), 1004u);
    struct stat aside;
    ASSERT_EQ(::stat("tavpi.xml.unreadable", &aside), 0);
    EXPECT_EQ(aside.st_mode & 0777, 0600u) << "it holds credentials";
}

// Different unreadable files fill the names set aside; once all are taken
// the last name holds the newest, and the first ones stay.
TEST_F(ConfigurationFile, AtMostEightFilesAreKeptAsideTheFirstOnesNeverReplaced)
{
    // Taking the eight names of the test's title, files 0 to 7 fill them: the plain name, then .1
    // to .7. Files 8 to 11 each replace .7, which ends with file 11.
    for (int n = 0; n < 12; ++n) {
        writeFile("tavpi.xml", "<broken " + std::to_string(n));
        ipManager manager;
        manager.openPlugin();
    }
    EXPECT_EQ(readFile("tavpi.xml.unreadable"), "<broken 0");
    for (int n = 1; n < kFilesKeptAside - 1; ++n)
        EXPECT_EQ(readFile("tavpi.xml.unreadable." + std::to_string(n)), "<broken " + std::to_string(n));
    EXPECT_EQ(readFile("tavpi.xml.unreadable." + std::to_string(kFilesKeptAside - 1)), "<broken 11");
    EXPECT_FALSE(exists("tavpi.xml.unreadable." + std::to_string(kFilesKeptAside)));
}

TEST_F(ConfigurationFile, AFileThatCannotBeSetAsideIsNeverOverwritten)
{
    writeFile("tavpi.xml", "<Ostrel><Devices ID=\"2490368\"><Device Number=\"1\"");
    // Every name it could be set aside as is a directory that is not empty.
    for (int n = 0; n < kFilesKeptAside; ++n) {
        // The first name has no number; the others carry .1 and upwards, the same names the
        // plug-in tries.
        const std::string name = "tavpi.xml.unreadable" + (n == 0 ? std::string() : "." + std::to_string(n));
        ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
        writeFile(name + "/taken", "taken");
    }
    ipManager manager;
    manager.openPlugin();
    // Makes the manager report a second time, to show that the file is still left alone after the
    // open and not just during it.
    configure(manager, kHead + "<Device Number=\"2\" ipAddress=\"127.0.0.1\" Enabled=\"0\"/>" + kTail);
    EXPECT_EQ(readFile("tavpi.xml"), "<Ostrel><Devices ID=\"2490368\"><Device Number=\"1\"");
    EXPECT_EQ(logsContaining("could not be kept aside"), 1u);
    // Two reports could not be saved, but the warning is given only once.
    EXPECT_EQ(logsContaining("reports are not saved"), 1u);
    EXPECT_EQ(host.documents(TAV_RECORD_CONFIG_XML).size(), 3u) << "module list and two reports still reach the host";
}

TEST_F(ConfigurationFile, ALinkToADeviceIsLeftAloneAndNeverRead)
{
    // /dev/zero never ends, so a plug-in that followed the link and read to the end of the file
    // would not return from openPlugin().
    ASSERT_EQ(::symlink("/dev/zero", "tavpi.xml"), 0);
    {
        ipManager manager;
        manager.openPlugin();
        EXPECT_EQ(logsContaining("config file tavpi.xml is a device, not read"), 1u);
    }
    EXPECT_FALSE(exists("tavpi.xml.unreadable"));
    struct stat now;
    // lstat() does not follow links, so a regular file here means the link itself is gone; had the
    // report been written through it, the name would still be a link.
    ASSERT_EQ(::lstat("tavpi.xml", &now), 0);
    EXPECT_TRUE(S_ISREG(now.st_mode)) << "the report replaced the link, not the device";
}

} // namespace
