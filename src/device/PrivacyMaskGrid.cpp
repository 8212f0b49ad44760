/*
 * Converts a mask between the host's corner and size and the camera's four edges, in both
 * directions and without keeping state. The arithmetic is unsigned, so an overflow wraps instead
 * of being undefined, and range checks look at the result after it is cast back to int. Scaling
 * divides downwards both ways, so a mask sent to the camera and read back can differ slightly from
 * the original.
 */
#include "device/PrivacyMaskGrid.h"

#include <cstdint>

namespace {

// Wrapping 32-bit arithmetic, as the camera's own firmware does it.
int wrapped(uint32_t value) { return static_cast<int>(value); }

// Must hold before any scaling, because both dimensions serve as divisors in maskFromHost.
bool knownPicture(const MaskGrid& grid) { return grid.largestWidth != 0 && grid.largestHeight != 0; }

} // namespace

bool maskFromHost(const HostMaskRect& rect, const MaskGrid& grid, PrivacyMask& mask)
{
    mask = PrivacyMask();
    // Only four zeros give 0: a rectangle of zeros with height 480 still counts as enabled.
    mask.enabled = (rect.left == 0 && rect.width == 0 && rect.top == 0) ? (rect.height != 0 ? 1 : 0) : 1;
    const uint32_t l = static_cast<uint32_t>(rect.left), w = static_cast<uint32_t>(rect.width);
    const uint32_t t = static_cast<uint32_t>(rect.top), h = static_cast<uint32_t>(rect.height);
    if (!grid.multiprofile) {
        mask.left = wrapped(l);
        mask.right = wrapped(l + w);
        mask.top = wrapped(t);
        mask.bottom = wrapped(t + h);
    } else if (knownPicture(grid)) {
        const uint32_t W = static_cast<uint32_t>(grid.largestWidth);
        const uint32_t H = static_cast<uint32_t>(grid.largestHeight);
        // Edges are scaled, not sizes: with W 1280, left 320 and width 640 become 160 and 480.
        mask.left = wrapped(l * 640u / W);
        mask.right = wrapped((l + w) * 640u / W);
        mask.top = wrapped(t * 480u / H);
        mask.bottom = wrapped((t + h) * 480u / H);
        if (mask.right > 640 || mask.bottom > 480 || mask.left < 0 || mask.right < 0 || mask.top < 0 ||
            mask.bottom < 0 || mask.right <= mask.left || mask.bottom <= mask.top) {
            mask.left = mask.right = mask.top = mask.bottom = 0;
            return false;
        }
    }
    return true;
}

HostMaskRect maskToHost(const PrivacyMask& mask, const MaskGrid& grid)
{
    uint32_t left = 0, width = 0, top = 0, height = 0;
    if (!grid.multiprofile) {
        if (mask.enabled) {
            left = static_cast<uint32_t>(mask.left);
            width = static_cast<uint32_t>(mask.right) - static_cast<uint32_t>(mask.left);
            top = static_cast<uint32_t>(mask.top);
            height = static_cast<uint32_t>(mask.bottom) - static_cast<uint32_t>(mask.top);
        }
    } else if (knownPicture(grid)) {
        const uint32_t W = static_cast<uint32_t>(grid.largestWidth);
        const uint32_t H = static_cast<uint32_t>(grid.largestHeight);
        left = static_cast<uint32_t>(mask.left) * W / 640u;
        // The width is the difference of two scaled edges: 480 gives 960, less 320 leaves 640.
        width = static_cast<uint32_t>(mask.right) * W / 640u - left;
        top = static_cast<uint32_t>(mask.top) * H / 480u;
        height = static_cast<uint32_t>(mask.bottom) * H / 480u - top;
    }
    HostMaskRect rect;
    rect.left = static_cast<int>(left);
    rect.width = static_cast<int>(width);
    rect.top = static_cast<int>(top);
    rect.height = static_cast<int>(height);
    return rect;
}
