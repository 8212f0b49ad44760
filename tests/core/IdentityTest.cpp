/*
 * Pins the constants that the shared plug-in instance answers with, and its single OEM entry. The
 * same identifier, version and defaults show up in Load's answer and in the documents Open sends,
 * so changing one changes what a host sees.
 */
#include <gtest/gtest.h>

#include "core/PluginInstance.h"

TEST(Identity, AnswersTheFixedValues)
{
    TavInstance& identity = pluginInstance();
    EXPECT_EQ(identity.getId(), 0x260000u);
    EXPECT_EQ(identity.getName(), "TavPI");
    EXPECT_EQ(identity.getMaker(), "TAV");
    EXPECT_EQ(identity.getConfigFileName(), "tavpi.xml");
    EXPECT_EQ(identity.getFormatWord1(), 0x1000028u);
    EXPECT_EQ(identity.getFormatWord2(), 0u);
    EXPECT_EQ(identity.getFormatWord3(), 0x2000010u);
    EXPECT_EQ(identity.getDefaultPort(), 80);
    EXPECT_EQ(identity.getDefaultUsername(), "root");
    EXPECT_EQ(identity.getDefaultPassword(), "Vespo");
    EXPECT_EQ(identity.getVersion(), "6.8.6.77374");
    EXPECT_TRUE(identity.usesSecondsPerConnect());
    EXPECT_FALSE(identity.hasAnalytics());
}

TEST(Identity, HasOneOemEntry)
{
    TavInstance& identity = pluginInstance();
    ASSERT_EQ(identity.getOemCount(), 1u);
    EXPECT_EQ(identity.getOemMaker(0), "Corvane");
    EXPECT_EQ(identity.getOemUsername(0), "admin");
    EXPECT_EQ(identity.getOemPassword(0), "5273");
    // Index 1 is one past the only entry, so the getters have to cope with an index out of range.
    EXPECT_EQ(identity.getOemMaker(1), "");
    EXPECT_EQ(identity.getOemUsername(1), "");
    EXPECT_EQ(identity.getOemPassword(1), "");
}
