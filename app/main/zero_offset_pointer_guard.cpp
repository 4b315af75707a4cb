#include "app/main/zero_offset_pointer_guard.h"

#include <atomic>

namespace tramelo
{
namespace
{
std::atomic<bool> guardInstalled { false };
} // namespace

void ZeroOffsetPointerGuard::install() noexcept
{
    guardInstalled.store(true);
}

bool ZeroOffsetPointerGuard::isInstalled() noexcept
{
    return guardInstalled.load();
}

bool ZeroOffsetPointerGuard::hitTest(int x, int y)
{
    // Refusing the hit leaves no component of the application under the press.
    if (isInstalled() && x == 0 && y == 0)
        return false;
    return juce::Component::hitTest(x, y);
}

} // namespace tramelo
