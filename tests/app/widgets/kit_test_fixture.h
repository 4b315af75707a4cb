#pragma once

#include "app/ui/animation_clock.h"
#include "app/ui/app_haptics.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/ui/scaffold_messenger.h"
#include "app/ui/typeface_setup.h"
#include "tests/support/message_loop_fixture.h"

#include <vector>

namespace tramelo::testing
{

// A window-less application root for kit tests: a messenger around the
// root navigator around a home page, 800 x 600, reduced motion by default
// (so routes open and close at once), haptics recorded, the CJK typeface
// installed; animations can be put on a fake clock (useFakeClock).
class KitTest : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        MessageLoopTest::SetUp();
        ui::TypefaceSetup::install();
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
        previousSink = ui::AppHaptics::setSink([this](ui::HapticRequest r) { haptics.push_back(r); });
        navigator.setHome(&home);
        messenger.setPage(&navigator);
        messenger.setBounds(0, 0, 800, 600);
    }

    void TearDown() override
    {
        ui::AppHaptics::setSink(previousSink);
        if (fakeClock)
            ui::AnimationClock::setSource(previousClock);
        media.reset();
        MessageLoopTest::TearDown();
    }

    // Reduced motion off for the rest of the test.
    void enableAnimations() { ui::MediaSettings::current().disableAnimations = false; }

    // Animations read a fake clock from now on, which only advance() moves.
    void useFakeClock()
    {
        if (! std::exchange(fakeClock, true))
            previousClock = ui::AnimationClock::setSource([this] { return fakeNowMs; });
    }

    // Moves the fake clock on. Animations read their value from it at once;
    // what happens at a frame (an end, a repaint) needs a pumpUntil.
    void advance(double milliseconds)
    {
        fakeNowMs += milliseconds;
        pumpPending();
    }

    // Runs what routes post after closing (their removal).
    void settle() { pumpPending(); }

    // Closes every open route as Back would, and lets each go.
    void closeAllRoutes()
    {
        while (navigator.getNumRoutes() > 0 && navigator.back())
            settle();
        settle();
    }

    std::unique_ptr<ui::ScopedMediaSettings> media;
    bool fakeClock = false;
    double fakeNowMs = 1000.0;
    ui::AnimationClock::Source previousClock;
    std::vector<ui::HapticRequest> haptics;
    ui::AppHaptics::Sink previousSink;
    juce::Component home;
    ui::Navigator navigator;
    ui::ScaffoldMessenger messenger;
};

} // namespace tramelo::testing
