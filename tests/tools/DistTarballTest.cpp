// The tarball as an integrator meets it: made by the script `./tav dist`
// runs, unpacked, the example recorder built with the command the shipped
// README gives, and run against the simulator. The sanitizer tree's library
// needs its runtime loaded first, so no plain program can load it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ShellCommand.h"
#include "support/TavcamProcess.h"

#if !defined(__SANITIZE_ADDRESS__)
namespace {

#if defined(__i386__)
const char arch[] = "i386";
#else
const char arch[] = "x86_64";
#endif

// With its errors, which say why a build or the packing failed.
ShellOutcome run(const std::string& command) { return runShell(command + " 2>&1"); }

std::string slurp(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string lastLine(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

// The README's build command for the example, as the integrator copies it;
// the x86-64 library is built for without -m32, as the README says.
std::string readmeBuildCommand(const std::string& readme)
{
    std::istringstream lines(readme);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("    cc ", 0) != 0 || line.find("examples/recorder.c") == std::string::npos)
            continue;
        line = line.substr(4);
        if (std::string(arch) != "i386") {
            size_t at = line.find(" -m32");
            if (at != std::string::npos)
                line.erase(at, 5);
        }
        return line;
    }
    return std::string();
}

// Packs the tarball of this tree into a folder of the build tree and
// unpacks it there, once for the tests below.
class DistTarball : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string pattern = std::string(TAV_BINARY_DIR) + "/dist-test-XXXXXX";
        if (!::mkdtemp(&pattern[0]))
            return;
        folder = pattern;
        packing = run("bash '" + std::string(TAV_SOURCE_DIR) + "/tools/dist.sh' '" + TAV_BINARY_DIR + "' " + arch +
                      " '" + folder + "'");
        tarball = lastLine(packing.out);
        if (packing.status != 0)
            return;
        std::string file = tarball.substr(tarball.rfind('/') + 1);
        unpacked = folder + "/" + file.substr(0, file.size() - std::string(".tar.gz").size());
        run("tar -xzf '" + tarball + "' -C '" + folder + "'");
    }

    static void TearDownTestSuite()
    {
        if (!folder.empty())
            run("rm -rf '" + folder + "'");
    }

    static std::string folder, tarball, unpacked;
    static ShellOutcome packing;
};

std::string DistTarball::folder, DistTarball::tarball, DistTarball::unpacked;
ShellOutcome DistTarball::packing;

TEST_F(DistTarball, IsNamedForTheReleaseItsLibraryCarries)
{
    ASSERT_EQ(packing.status, 0) << packing.out;
    std::string release = slurp(std::string(TAV_BINARY_DIR) + "/dist/release");
    while (!release.empty() && release.back() == '\n')
        release.pop_back();
    ASSERT_FALSE(release.empty());

    const std::string name = unpacked.substr(unpacked.rfind('/') + 1);
    const std::string prefix = "tavpi-" + release + "-", suffix = std::string("-") + arch;
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    ASSERT_GT(name.size(), prefix.size() + suffix.size()) << name; // a commit between the two
    EXPECT_EQ(name.compare(name.size() - suffix.size(), suffix.size(), suffix), 0) << name;
    EXPECT_EQ(slurp(unpacked + "/VERSION").rfind("TavPI " + release + ", commit ", 0), 0u);
    EXPECT_NE(slurp(unpacked + "/libtavpi.so").find("TavPI release " + release), std::string::npos);
}

TEST_F(DistTarball, TheExampleBuiltWithTheReadmesCommandRecordsACamera)
{
    ASSERT_EQ(packing.status, 0) << packing.out;
    const std::string command = readmeBuildCommand(slurp(unpacked + "/README.md"));
    ASSERT_FALSE(command.empty()) << "no build command for examples/recorder.c in the README";
    ShellOutcome built = run("cd '" + unpacked + "' && " + command);
    ASSERT_EQ(built.status, 0) << command << "\n" << built.out;

    TavcamProcess tavcam({"--cameras", "1"});
    ASSERT_TRUE(tavcam.ready()) << tavcam.error();
    ShellOutcome recorder = run("cd '" + unpacked + "' && timeout 60 ./recorder ./libtavpi.so 127.0.0.1 " +
                                std::to_string(tavcam.port(1)) + " 2");
    EXPECT_EQ(recorder.status, 0) << recorder.out;
    EXPECT_NE(recorder.out.find("configuration-returned 1"), std::string::npos) << recorder.out;
    EXPECT_TRUE(tavcam.stop());
}

} // namespace
#endif
