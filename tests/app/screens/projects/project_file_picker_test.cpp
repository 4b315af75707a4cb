/*
 * Opens the picker over a real navigator in a window and follows its tasks to their outcomes. A
 * pick puts one chooser route on the navigator and stays pending until that route is cancelled or
 * dismissed. A second pick in the meantime fails at once without adding a route.
 */
#include "app/screens/projects/project_file_picker.h"

#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/widgets/kit_file_chooser.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo
{
namespace
{
using widgets::KitFileChooserPanel;

// The projects screen's picker: one chooser at a time, on the screen's
// navigator, none when cancelled, and free again after.
class KitProjectFilePickerTest : public testing::XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        // In place before the navigator is built, and released after it in TearDown.
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
        navigator = std::make_unique<ui::Navigator>();
        navigator->setHome(&page);
        navigator->setBounds(0, 0, 800, 600);
        navigator->addToDesktop(0);
        navigator->setVisible(true);
    }

    void TearDown() override
    {
        // Its routes go while JUCE is still up.
        navigator.reset();
        media.reset();
        XvfbWindowTest::TearDown();
    }

    // Needs a route on the navigator, since currentRoute() is dereferenced; gives null when the
    // route shows something else.
    KitFileChooserPanel* shownPanel() { return dynamic_cast<KitFileChooserPanel*>(&navigator->currentRoute()->getContent()); }

    std::unique_ptr<ui::ScopedMediaSettings> media;
    juce::Component page;
    std::unique_ptr<ui::Navigator> navigator;
};

TEST_F(KitProjectFilePickerTest, OneAtATimeAndCancelGivesNone)
{
    const auto picker = makeKitProjectFilePicker(page);
    auto first = picker->pickProjectBundle();
    pumpPending();
    ASSERT_EQ(navigator->getNumRoutes(), 1);
    ASSERT_NE(shownPanel(), nullptr);
    // The extension is matched without regard to case.
    EXPECT_EQ(shownPanel()->getBrowser().isFileSuitable(juce::File("/a/b.TRAMELO")), true);
    EXPECT_EQ(shownPanel()->getBrowser().isFileSuitable(juce::File("/a/b.wav")), false);

    auto second = picker->pickProjectBundle();
    ASSERT_TRUE(second.isDone());
    // The refusal travels inside the finished task and is thrown when its value is read, not by
    // pickProjectBundle itself.
    EXPECT_THROW(second.outcome().value(), FilePickerAlreadyOpen);
    EXPECT_EQ(navigator->getNumRoutes(), 1);

    shownPanel()->getCancelButton().triggerPress();
    ASSERT_TRUE(pumpUntil([&] { return first.isDone(); }));
    EXPECT_FALSE(first.outcome().value().has_value());

    auto again = picker->pickProjectBundle();
    pumpPending();
    EXPECT_EQ(navigator->getNumRoutes(), 1) << "free again after the cancel";
    // Leaving by the barrier ends the task as Cancel does: with an empty value, not an error.
    navigator->currentRoute()->dismissByBarrier();
    ASSERT_TRUE(pumpUntil([&] { return again.isDone(); }));
    EXPECT_FALSE(again.outcome().value().has_value());
}

} // namespace
} // namespace tramelo
