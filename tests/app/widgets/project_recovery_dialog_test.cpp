#include "app/widgets/project_recovery_dialog.h"

#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/reader_tree.h"
#include "tests/support/xvfb_window_fixture.h"

namespace
{
using namespace tramelo::widgets;
using ProjectRecoveryDialogTest = tramelo::testing::KitTest;

float heightWithBody(const juce::String& body, float width)
{
    ProjectRecoveryDialog dialog({ "Project Recovery", { { "Row 1 FX: Tramelo Test Gain", body, ProjectRecoveryDialog::CardMark::warning, true } },
                                   {}, std::nullopt, {}, [] {} });
    return dialog.getPreferredHeight(width);
}

// Japanese has no spaces to wrap at: a message longer than the card goes on
// further lines, as an English one does, instead of running past the card's edge.
TEST_F(ProjectRecoveryDialogTest, ALongMessageWithoutSpacesWrapsOntoMoreLines)
{
    constexpr float width = ProjectRecoveryDialog::width - 40.0f;
    const auto oneLine = heightWithBody(juce::String::fromUTF8("短い説明。"), width);
    for (const juce::String& body : { juce::String::fromUTF8("このデバイスではこのプラグインを利用できません。設定は保持され、オーディオはこのプラグインを通らずに流れます。"),
                                     juce::String("This plugin is unavailable on this device. Its settings are kept; audio passes through "
                                                  "without it. Retry once it is installed again.") })
        EXPECT_GE(heightWithBody(body, width), oneLine + 12.0f) << body;
}

} // namespace

namespace
{
using namespace tramelo::widgets;

// The dialog in a window of its own: JUCE gives readers only what is in one.
class ProjectRecoveryDialogReaderTest : public tramelo::testing::XvfbWindowTest
{
};

// The cards are painted in one pass, so a reader met none of them: it now
// meets the heading, the close button, each card with its title and message
// (or the rest line), and the retry button, in the order they are shown.
TEST_F(ProjectRecoveryDialogReaderTest, AReaderMeetsTheHeadingEachCardWithItsMessageAndTheButtons)
{
    using Mark = ProjectRecoveryDialog::CardMark;
    struct Case
    {
        const char* what;
        std::vector<ProjectRecoveryDialog::Card> cards;
        bool retry;
        juce::StringArray met;
    };
    const Case cases[] = {
        { "a restoring plug-in and a missing one",
          { { "Restoring Tramelo Test Gain", "Loading its saved state.", Mark::loading, false },
            { "Row 1 FX Missing Plugin", "Tramelo Test Gain is not installed.\nIts settings are kept.", Mark::warning, true } },
          true,
          { "text: Project Recovery", "button: Close", "text: Restoring Tramelo Test Gain | Loading its saved state.",
            "text: Row 1 FX Missing Plugin | Tramelo Test Gain is not installed.\nIts settings are kept.", "button: Retry Desktop Plugin Restore" } },
        { "nothing to tell", {}, false,
          { "text: Project Recovery", "button: Close", "text: No recovery or missing-asset notices for this session." } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProjectRecoveryDialog::Options options { "Project Recovery", c.cards, "No recovery or missing-asset notices for this session.",
                                                 std::nullopt, {}, [] {}, "Close" };
        if (c.retry)
        {
            options.retryLabel = juce::String("Retry Desktop Plugin Restore");
            options.onRetry = [] {};
        }
        ProjectRecoveryDialog dialog(std::move(options));
        dialog.setBounds(20, 20, static_cast<int>(ProjectRecoveryDialog::width), 480);
        ASSERT_TRUE(showWindow(dialog));
        EXPECT_EQ(tramelo::testing::readerControlsWithin(dialog).joinIntoString("\n"), c.met.joinIntoString("\n"));
        dialog.removeFromDesktop();
    }
}

} // namespace
