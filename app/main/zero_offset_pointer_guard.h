#pragma once

#include "app/ui/single_child_host.h"

#include <memory>

namespace tramelo
{

// Wraps the application's view and, once installed, cancels every press at
// exactly (0, 0) of the view: such stray events come from the platform after
// display changes, and no view beneath may start a gesture from them, so a
// tap there never completes. Other positions pass untouched: the guard
// itself takes no press, only its view does.
//
// JUCE hit-tests whole pixels, so the pixel at the origin also holds presses
// such as (0.4, 0.4) or (0, 0.5). A one-pixel catcher over the origin sees
// the press's exact position: it keeps a press at exactly (0, 0) and hands
// every other one (and wheel turns) on to the view beneath.
class ZeroOffsetPointerGuard final : public ui::SingleChildHost
{
public:
    ZeroOffsetPointerGuard();
    ~ZeroOffsetPointerGuard() override;

    // Switches the guard on for the process (idempotent).
    static void install() noexcept;
    static bool isInstalled() noexcept;

    void childrenChanged() override;

private:
    class OriginCatcher;
    std::unique_ptr<OriginCatcher> catcher;
};

} // namespace tramelo
