#pragma once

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
// installed.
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
        media.reset();
        MessageLoopTest::TearDown();
    }

    // Reduced motion off for the rest of the test.
    void enableAnimations() { ui::MediaSettings::current().disableAnimations = false; }

    // Runs what routes post after closing (their removal).
    void settle() { pumpPending(); }

    std::unique_ptr<ui::ScopedMediaSettings> media;
    std::vector<ui::HapticRequest> haptics;
    ui::AppHaptics::Sink previousSink;
    juce::Component home;
    ui::Navigator navigator;
    ui::ScaffoldMessenger messenger;
};

} // namespace tramelo::testing
