#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo
{

// Wraps the application's view and, once installed, cancels every press at
// exactly (0, 0) of the view: such stray events come from the platform after
// display changes, and no view beneath may start a gesture from them, so a
// tap there never completes. Other positions pass untouched. JUCE hit-tests
// whole pixels, so "exactly" means the pixel at the origin.
class ZeroOffsetPointerGuard final : public juce::Component
{
public:
    ZeroOffsetPointerGuard();

    // Switches the guard on for the process (idempotent).
    static void install() noexcept;
    static bool isInstalled() noexcept;

    // The guarded view; it fills the guard.
    void setContent(juce::Component* content);

    bool hitTest(int x, int y) override;
    void resized() override;

private:
    juce::Component* content = nullptr;
};

} // namespace tramelo
