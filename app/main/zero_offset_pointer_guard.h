#pragma once

#include "app/ui/single_child_host.h"

namespace tramelo
{

// Wraps the application's view and, once installed, cancels every press at
// exactly (0, 0) of the view: such stray events come from the platform after
// display changes, and no view beneath may start a gesture from them, so a
// tap there never completes. Other positions pass untouched: the guard
// itself takes none, only its view does. JUCE hit-tests whole pixels, so
// "exactly" means the pixel at the origin.
class ZeroOffsetPointerGuard final : public ui::SingleChildHost
{
public:
    // Switches the guard on for the process (idempotent).
    static void install() noexcept;
    static bool isInstalled() noexcept;

    bool hitTest(int x, int y) override;
};

} // namespace tramelo
