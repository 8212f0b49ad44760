#include <gtest/gtest.h>

#include "device/PrivacyMaskGrid.h"

namespace {

// A rectangle the host sends comes back unchanged in the next report, on
// every grid the camera may keep it on.
TEST(PrivacyMaskGrid, HostRectangleSurvivesTheCameraGridAndBack)
{
    const struct {
        MaskGrid grid;
        HostMaskRect rect;
    } cases[] = {
        {{false, 0, 0}, {10, 20, 30, 40}},         {{false, 1280, 720}, {0, 0, 0, 5}},
        {{true, 640, 480}, {13, 101, 7, 333}},     {{true, 1280, 720}, {128, 256, 72, 144}},
        {{true, 1920, 1080}, {300, 600, 90, 180}}, {{true, 1280, 960}, {0, 1280, 0, 960}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.grid.multiprofile << " " << c.grid.largestWidth << "x"
                                        << c.grid.largestHeight << " " << c.rect.left << "," << c.rect.width << ","
                                        << c.rect.top << "," << c.rect.height);
        PrivacyMask mask;
        ASSERT_TRUE(maskFromHost(c.rect, c.grid, mask));
        EXPECT_EQ(mask.enabled, 1);
        const HostMaskRect back = maskToHost(mask, c.grid);
        EXPECT_EQ(back.left, c.rect.left);
        EXPECT_EQ(back.width, c.rect.width);
        EXPECT_EQ(back.top, c.rect.top);
        EXPECT_EQ(back.height, c.rect.height);
    }
}

// What the camera cannot hold is reported as nothing, not as a rectangle
// the host never sent.
TEST(PrivacyMaskGrid, RectangleTheCameraCannotHoldComesBackEmpty)
{
    const struct {
        MaskGrid grid;
        HostMaskRect rect;
        bool fits;
    } cases[] = {
        {{false, 0, 0}, {0, 0, 0, 0}, true},              // no mask at all
        {{true, 0, 0}, {10, 20, 30, 40}, true},           // largest picture not known yet
        {{true, 1280, 720}, {1000, 1000, 0, 100}, false}, // beyond the picture
        {{true, 1280, 720}, {-10, 20, 0, 100}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.width << "," << c.rect.top << ","
                                        << c.rect.height);
        PrivacyMask mask;
        EXPECT_EQ(maskFromHost(c.rect, c.grid, mask), c.fits);
        const HostMaskRect back = maskToHost(mask, c.grid);
        EXPECT_EQ(back.left, 0);
        EXPECT_EQ(back.width, 0);
        EXPECT_EQ(back.top, 0);
        EXPECT_EQ(back.height, 0);
    }
}

} // namespace
