#include "app/screens/audio_editor/project_load_issue.h"
#include "app/widgets/project_recovery_launcher_card.h"

#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/expect_refused.h"
#include "tests/support/xvfb_window_fixture.h"


namespace
{
using namespace tramelo;
using namespace tramelo::widgets;
using ProjectRecoveryLauncherCardTest = tramelo::testing::KitTest;

juce::MouseEvent releaseAt(juce::Component& c, float x, float y)
{
    const juce::Point<float> p(x, y);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0, 0, 0, 0, &c, &c,
                            juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

TEST_F(ProjectRecoveryLauncherCardTest, TheBadgeCountsNoticesAndATapOpensTheDialog)
{
    int taps = 0;
    ProjectRecoveryLauncherCard card({ "Recovery & Missing Assets", "Review recovered backups and missing media/plugin notices.",
                                       "Clear", [&taps] { ++taps; } });
    card.setBounds(0, 0, 360, 72);
    EXPECT_EQ(card.getBadgeText(), "Clear");
    // Two load issues and two restore entries still running.
    card.setNoticeCount(4);
    EXPECT_EQ(card.getBadgeText(), "4");
    EXPECT_EQ(card.getBadgeText().toStdString(), projectRecoveryBadgeText(4));

    card.mouseUp(releaseAt(card, 20.0f, 20.0f));
    card.mouseUp(releaseAt(card, 500.0f, 20.0f));   // released outside: no tap
    EXPECT_EQ(taps, 1);

    juce::Image image(juce::Image::ARGB, 360, 72, true);
    juce::Graphics g(image);
    card.paintEntireComponent(g, false);
    EXPECT_GT(image.getPixelAt(340, 36).getAlpha(), 0) << "the badge is drawn at the right";
}

// Assistive tools, which reach only what a window shows, meet the card as a
// button named by its title, the badge as its description, and press it as
// a tap would.
class ProjectRecoveryLauncherCardReaderTest : public tramelo::testing::XvfbWindowTest
{
};

TEST_F(ProjectRecoveryLauncherCardReaderTest, ReadersPressTheCardAndHearItsBadge)
{
    int taps = 0;
    ProjectRecoveryLauncherCard card({ "Recovery & Missing Assets", "Review recovered backups and missing media/plugin notices.",
                                       "Clear", [&taps] { ++taps; } });
    card.setBounds(0, 0, 360, 72);
    ASSERT_TRUE(showWindow(card));
    auto* handler = card.getAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ(handler->getTitle(), "Recovery & Missing Assets");
    EXPECT_EQ(handler->getDescription(), "Clear");
    card.setNoticeCount(4);
    EXPECT_EQ(handler->getDescription(), "4");
    EXPECT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::press));
    EXPECT_EQ(taps, 1);
}

// The whole card is a tap target: without what a tap does it would be a dead one.
TEST_F(ProjectRecoveryLauncherCardTest, IsRefusedWithoutItsTap)
{
    tramelo::testing::expectRefusedWithout("onTap", [] { ProjectRecoveryLauncherCard card({ "Recovery & Missing Assets", "", "Clear", nullptr }); });
}

} // namespace
