#include "app/main/zero_offset_pointer_guard.h"

#include <atomic>

namespace tramelo
{
namespace
{
std::atomic<bool> guardInstalled { false };
} // namespace

ZeroOffsetPointerGuard::ZeroOffsetPointerGuard()
{
    setInterceptsMouseClicks(false, true);
}

void ZeroOffsetPointerGuard::install() noexcept
{
    guardInstalled.store(true);
}

bool ZeroOffsetPointerGuard::isInstalled() noexcept
{
    return guardInstalled.load();
}

void ZeroOffsetPointerGuard::setContent(juce::Component* newContent)
{
    if (content != nullptr)
        removeChildComponent(content);
    content = newContent;
    if (content != nullptr)
    {
        addAndMakeVisible(content);
        content->setBounds(getLocalBounds());
    }
}

bool ZeroOffsetPointerGuard::hitTest(int x, int y)
{
    // Refusing the hit leaves no component of the application under the press.
    return ! (isInstalled() && x == 0 && y == 0);
}

void ZeroOffsetPointerGuard::resized()
{
    if (content != nullptr)
        content->setBounds(getLocalBounds());
}

} // namespace tramelo
