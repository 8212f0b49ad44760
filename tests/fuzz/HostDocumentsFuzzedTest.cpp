// Host documents the fuzzer found, replayed through the fuzz target's own
// entry on a manager with devices.
#include <gtest/gtest.h>

#include "../../fuzz/HostDocumentsEntry.h"
#include "fuzz/FuzzedInput.h"
#include "support/TestEnvironment.h"

namespace {

// A configuration document that ends inside an attribute value, on the first
// byte of a two-byte character. The parser used to step over the end of the
// text and read on behind it (seen by AddressSanitizer only when the bytes
// behind happened to hold another multi-byte character; valgrind sees it
// every time).
const char endsInsideACharacter[] =
    "\x00<?xml version=\"1.0\" ?><Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"1\" "
    "Enabled=\"1\" ipAddress=\"127.0.0.1\" Name=\"Lobby\"><Video Inputs=\"1\"><Input Number=\"0\" "
    "Brightness=\"60\" Hue=\"\xff\xff`\xd0";

TEST(HostDocumentsFuzzed, ADocumentEndingInsideACharacterIsRefusedWithoutReadingPastIt)
{
    ScratchDirectory directory;
    StderrCapture quiet;
    std::vector<uint8_t> input = fuzzedInput(endsInsideACharacter);
    fuzzing::HostDocumentsOutcome outcome = fuzzing::hostDocuments(input.data(), input.size());
    EXPECT_EQ(outcome.posted, 2u);
    EXPECT_TRUE(outcome.releasedOnce);
}

// A user name holding a byte that opens a two-byte character right before
// "&quot;": read as UTF-8, the byte took the "&" with it, so the entity
// became text, and every save and Open added another "amp;" to the name.
const char leadByteBeforeAnEntity[] =
    "\x80<?xml version=\"1.0\" ?><Ostrel Delta=\"1\"><Devices ID=\"2490368\"><Device Number=\"1\" "
    "username=\"a\xc3&quot;b\"/></Devices></Ostrel>";

TEST(HostDocumentsFuzzed, AStrayLeadByteNoLongerChangesTheUserNameAtEveryOpen)
{
    ScratchDirectory directory;
    StderrCapture quiet;
    std::vector<uint8_t> input = fuzzedInput(leadByteBeforeAnEntity);
    fuzzing::HostDocumentsOutcome outcome = fuzzing::hostDocuments(input.data(), input.size());
    EXPECT_TRUE(outcome.releasedOnce);
    EXPECT_TRUE(outcome.savedFileParses);
    EXPECT_NE(outcome.report.find("username='a\xc3\x83&quot;b'"), std::string::npos) << outcome.report;
    EXPECT_EQ(outcome.reopenedReport, outcome.report);
}

// Large structured documents from the target's recipes: every invariant of
// the target holds, every document and the saved file well-formed included.
TEST(HostDocumentsFuzzed, LargeStructuredDocumentsKeepEveryInvariant)
{
    const struct {
        const char* what;
        std::vector<uint8_t> input;
    } cases[] = {
        {"20,000 attributes on one element", fuzzedInput("\x00\x01\x07\x13\x88v")},
        {"an OSD of 4,000 lines with a forbidden reference", fuzzedInput("\x80\x01\x01\x03\xe8&#x1;a\xef\xbf\xbe")},
        {"a schedule of 2,052 entries", fuzzedInput("\x80\x01\x02\x02\x01\x31")},
        {"1,028 device elements, numbers past 255 among them", fuzzedInput("\x80\x01\x03\x01\x01"
                                                                           "127.0.0.1")},
        {"1,028 presets named with a reference", fuzzedInput("\x80\x01\x04\x01\x01&#233;")},
        {"4,000 PTZ commands", fuzzedInput("\x01\x01\x05\x03\xe8")},
        {"4,000 alarm holds", fuzzedInput("\x01\x01\x06\x03\xe8")},
    };
    ScratchDirectory directory;
    StderrCapture quiet;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        fuzzing::HostDocumentsOutcome outcome = fuzzing::hostDocuments(entry.input.data(), entry.input.size());
        EXPECT_EQ(outcome.posted, 2u);
        EXPECT_TRUE(outcome.releasedOnce);
        EXPECT_TRUE(outcome.savedFileParses);
        EXPECT_EQ(outcome.reopenedReport, outcome.report);
        EXPECT_EQ(outcome.malformed, "");
    }
}

} // namespace
