/*
 * Builds a banner from oversized titles and bodies in three scripts, sizes it to the height it
 * asks for at its maximum width, then checks that this height is capped and that its buttons and
 * other children fit inside.
 */
#include "app/widgets/app_notice_views.h"

#include "tests/app/widgets/kit_test_fixture.h"

namespace tramelo
{
namespace
{
class RemoteAnnouncementBannerTest : public testing::KitTest
{
};

// Decodes as UTF-8 because the Korean and Japanese cases are not ASCII. The 26-character English
// title repeated 40 times gives 1040 characters.
juce::String repeated(const char* utf8, int times)
{
    juce::String text;
    for (int i = 0; i < times; ++i)
        text << juce::String::fromUTF8(utf8);
    return text;
}

// The feed's texts come at any length and in any language: the banner keeps
// to a few lines, so it never covers the page and its buttons stay on screen.
TEST_F(RemoteAnnouncementBannerTest, LongFeedTextsKeepTheBannerLowAndItsButtonsInReach)
{
    const struct
    {
        const char* name;
        juce::String title, body;
    } cases[] = {
        { "English", repeated("A title that keeps going. ", 40), repeated("Forty new drum kits, and more. ", 400) },
        { "Korean", repeated("새로운 드럼 키트가 추가되었습니다. ", 40), repeated("마흔 개의 새로운 드럼 키트를 만나보세요. ", 400) },
        { "Japanese", repeated("新しいドラムキットが追加されました。", 40), repeated("四十の新しいドラムキットをお試しください。", 400) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RemoteAnnouncement announcement;
        announcement.version = "2026-05";
        announcement.presentationMode = "banner";
        announcement.title = c.title.toStdString();
        announcement.body = c.body.toStdString();
        announcement.primaryButtonLabel = "Open";
        widgets::RemoteAnnouncementBanner banner(announcement, [] {}, [] {});
        const auto height = banner.getPreferredHeight(widgets::RemoteAnnouncementBanner::maxWidth);
        EXPECT_LE(height, 200.0f) << "two title lines and three body lines at most";
        // The cast drops any fraction, so a preferred height of 180.6 is laid out as 180 and the
        // children must fit in that.
        banner.setBounds(0, 0, static_cast<int>(widgets::RemoteAnnouncementBanner::maxWidth), static_cast<int>(height));
        for (juce::Component* button : { static_cast<juce::Component*>(&banner.getDismissButton()),
                                         static_cast<juce::Component*>(banner.getPrimaryButton()) })
        {
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(banner.getLocalBounds().contains(button->getBounds()));
            // A button squeezed to zero height could still count as contained, so its height is
            // checked too.
            EXPECT_GT(button->getHeight(), 0);
        }
        // Covers each direct child, whatever its type.
        for (auto* text : banner.getChildren())
            EXPECT_LE(text->getBottom(), banner.getHeight());
    }
}

} // namespace
} // namespace tramelo
