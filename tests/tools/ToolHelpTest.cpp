// --help anywhere on a command line prints the usage and does nothing else:
// no build, no test run, no simulator, no plug-in loaded.
#include <gtest/gtest.h>

#include <string>

#include "support/ShellCommand.h"

namespace {

// Exit status 124 from timeout marks a verb that ran past 20 seconds, so a hang fails the checks
// for 0 and 2 below. Error output is dropped unless withErrors merges it into the text, which
// keeps the usage checks to what went to standard output.
ShellOutcome run(const std::string& command, bool withErrors = false)
{
    // A verb that started its work instead would outlast the bound.
    return runShell("timeout 20 " + command + (withErrors ? " 2>&1" : " 2>/dev/null"));
}

TEST(ToolHelp, EveryVerbAndToolPrintsItsUsageAndStops)
{
    const std::string tav = std::string("'") + TAV_SOURCE_DIR + "/tav'";
    // Help has to win wherever it stands: after an argument of the verb (fuzz 5), after another
    // option (--quick), and even after a value that could not be used (--seconds nonsense).
    const struct {
        std::string command;
        std::string starts;
    } cases[] = {
        {tav + " --help", "usage: ./tav VERB"},
        {tav + " deps --help", "usage: ./tav deps"},
        {tav + " build --help", "usage: ./tav build"},
        {tav + " test --help", "usage: ./tav test"},
        {tav + " demo --help", "usage: ./tav demo"},
        {tav + " dist --help", "usage: ./tav dist"},
        {tav + " fuzz 5 --help", "usage: ./tav fuzz"},
        {tav + " format --help", "usage: ./tav format"},
        {tav + " layers --help", "usage: ./tav layers"},
        {tav + " bench --quick --help", "# ./tav bench"},
        {std::string("'") + TAV_TAVCAM_PATH + "' --cameras 2 --seconds nonsense --help", "usage: tavcam"},
        {std::string("'") + TAV_TAVHOST_PATH + "' --help", "usage: tavhost"},
    };
    for (const auto& c : cases) {
        ShellOutcome help = run(c.command);
        EXPECT_EQ(help.status, 0) << c.command;
        // Searching backwards from position 0 can match at the very start only, so this tests that
        // the output begins with the text.
        EXPECT_EQ(help.out.rfind(c.starts, 0), 0u) << c.command << "\n" << help.out;
    }
    // With no verb at all the command counts as misused and ends with 2, where asking for help
    // ends with 0.
    ShellOutcome usage = run(tav);
    EXPECT_EQ(usage.status, 2);
    ShellOutcome listed = run(tav + " --help");
    for (const char* option : {"--asan", "--quick", "dist"})
        EXPECT_NE(listed.out.find(option), std::string::npos) << option;
}

TEST(ToolHelp, AnUnknownOptionIsNamed)
{
    ShellOutcome tavcam = run(std::string("'") + TAV_TAVCAM_PATH + "' --bogus", true);
    EXPECT_EQ(tavcam.status, 2);
    EXPECT_NE(tavcam.out.find("unknown option --bogus"), std::string::npos) << tavcam.out;
    // --quick stands beside bench in the table above, yet test must still refuse it.
    ShellOutcome test = run(std::string("'") + TAV_SOURCE_DIR + "/tav' test --quick", true);
    EXPECT_EQ(test.status, 2);
    EXPECT_NE(test.out.find("unknown option --quick"), std::string::npos) << test.out;
}

} // namespace
