/*
 * Checks three small helpers: haptic requests, the desktop's shell measures and the translation of
 * texts. The haptic sink and the translator are shared by the whole process, so the tests that
 * replace them put them back at the end.
 */
#include "app/ui/app_haptics.h"
#include "app/ui/shell_metrics.h"
#include "app/ui/tr.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace tramelo::ui;

TEST(AppHapticsTest, ImpactAsksOnceAndCompletesAfterTheRequest)
{
    std::vector<HapticRequest> seen;
    const auto previous = AppHaptics::setSink([&](HapticRequest r) { seen.push_back(r); });
    bool done = false;
    // done turns true only if the sink had already received the request when the callback ran.
    AppHaptics::impact(AppHapticImpact::medium, [&] { done = ! seen.empty(); });
    AppHaptics::impact(AppHapticImpact::light);
    EXPECT_TRUE(done);
    EXPECT_EQ(seen, (std::vector<HapticRequest> { HapticRequest::mediumImpact, HapticRequest::lightImpact }));
    AppHaptics::setSink(previous);
}

TEST(ShellMetricsTest, DesktopAnswers)
{
    // Settled at compile time: a different answer stops the build.
    static_assert(! trameloUsesTabletLandscapeShell());
    EXPECT_EQ(trameloShellBottomPadding(), 28.0f);
    EXPECT_EQ(trameloShellDockBottomInset(), 0.0f);
}

TEST(KitTextsTest, KitTextsAreTranslatedAndUnknownTextsPassUnchanged)
{
    Translation::setLanguage("ja");
    EXPECT_EQ(tr("No"), juce::String::fromUTF8("いいえ"));
    EXPECT_EQ(tr("Creating project…"), juce::String::fromUTF8("プロジェクトを作成中…"));
    EXPECT_EQ(tr("Not in the table"), "Not in the table");
    Translation::setLanguage("en");
    EXPECT_EQ(tr("No"), "No");

    // An installed translator decides the text; null takes it out again.
    Translation::setTranslator([](const juce::String& s) { return "<" + s + ">"; });
    EXPECT_EQ(tr("No"), "<No>");
    Translation::setTranslator(nullptr);
}

} // namespace
