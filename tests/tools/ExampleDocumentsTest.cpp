// The example documents as a recorder's own XML parser reads them: strict
// XML 1.0, which TinyXML, the plug-in's reader, is not (it takes "--" inside
// a comment, say).
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/XmlCheck.h"

namespace {

TEST(ExampleDocuments, EveryOneIsWellFormedXml)
{
    const std::string folder = std::string(TAV_SOURCE_DIR) + "/examples";
    DIR* listing = ::opendir(folder.c_str());
    ASSERT_NE(listing, nullptr) << folder;
    int documents = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0)
            continue;
        std::ifstream file(folder + "/" + name, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        EXPECT_EQ(xmlProblem(text.str()), "") << name;
        ++documents;
    }
    ::closedir(listing);
    EXPECT_GE(documents, 9);
}

} // namespace
