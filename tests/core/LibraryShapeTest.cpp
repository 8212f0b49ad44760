// The shipping library as a recorder's loader sees it: eight entry points
// and nothing else, and no library beyond the C library and the loader. The
// stripped copy that is shipped must keep both.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Returns what the command wrote to its standard output. A pipe that can't be opened gives an
// empty string and the exit status is dropped, so a test must also look for something that has to
// be there.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, n);
    ::pclose(pipe);
    return out;
}

const char* const libraries[] = {TAV_PLUGIN_PATH, TAV_DIST_PLUGIN_PATH};

TEST(LibraryShape, ExportsExactlyTheEightEntryPoints)
{
    for (const char* library : libraries) {
        // -D reads the dynamic symbols, which stripping keeps. Leaving out undefined symbols also
        // drops the lines without an address, so each line is three words, as the loop below
        // expects.
        std::istringstream lines(run(std::string("nm -D --defined-only '") + library + "'"));
        std::set<std::string> exported;
        std::string address, type, name;
        while (lines >> address >> type >> name)
            exported.insert(name);
        EXPECT_EQ(exported,
                  (std::set<std::string> {"Close", "IOCTL", "Load", "Open", "Read", "Seek", "Unload", "Write"}))
            << library;
    }
}

TEST(LibraryShape, TheShippedCopyCarriesNoDebugInformationButALinkToIt)
{
    std::string sections = run(std::string("readelf -S -W '") + TAV_DIST_PLUGIN_PATH + "'");
    EXPECT_EQ(sections.find(".debug_info"), std::string::npos);
    EXPECT_EQ(sections.find(".symtab"), std::string::npos);
    EXPECT_NE(sections.find(".gnu_debuglink"), std::string::npos);
    std::string debug = run(std::string("readelf -S -W '") + TAV_DIST_PLUGIN_PATH + ".debug'");
    EXPECT_NE(debug.find(".debug_info"), std::string::npos);
}

// The static libraries linked in (TinyXML, the name resolver) are code the
// loader can map as it is: no relocation writes into the library's text.
TEST(LibraryShape, HasNoTextRelocations)
{
    for (const char* library : libraries) {
        const std::string dynamic = run(std::string("readelf -d '") + library + "'");
        ASSERT_NE(dynamic.find("NEEDED"), std::string::npos) << library;
        EXPECT_EQ(dynamic.find("TEXTREL"), std::string::npos) << library;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(LibraryShape, NeedsNothingButTheCLibrary)
{
    for (const char* path : libraries) {
        std::istringstream lines(run(std::string("readelf -d '") + path + "' | grep NEEDED"));
        std::set<std::string> needed;
        std::string line;
        while (std::getline(lines, line)) {
            size_t open = line.find('['), close = line.find(']');
            if (open != std::string::npos && close != std::string::npos)
                needed.insert(line.substr(open + 1, close - open - 1));
        }
        for (const std::string& library : needed)
            EXPECT_TRUE(library == "libc.so.6" || library == "libm.so.6" || library.rfind("ld-linux", 0) == 0)
                << library << " needed by " << path;
        EXPECT_EQ(needed.count("libc.so.6"), 1u) << path;
    }
}
#endif

} // namespace
