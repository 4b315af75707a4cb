#include "app/widgets/tramelo_circular_glass_button.h"

#include "app/ui/retranslatable.h"
#include "app/ui/tr.h"
#include "tests/support/message_loop_fixture.h"

namespace tramelo::widgets
{
namespace
{
class TrameloAuthBackCircleButtonTest : public testing::MessageLoopTest
{
protected:
    void TearDown() override
    {
        ui::Translation::setLanguage("en");
        MessageLoopTest::TearDown();
    }
};

// A screen reader announces the sign-in pages' back button in the user's
// language, and again in a language chosen while the page shows.
TEST_F(TrameloAuthBackCircleButtonTest, IsAnnouncedInTheUsersLanguageAndFollowsALanguageChange)
{
    const std::pair<const char*, const char*> cases[] = { { "en", "Back" }, { "ko", "뒤로" }, { "ja", "戻る" } };
    for (const auto& [language, title] : cases)
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        TrameloAuthBackCircleButton button([] {});
        EXPECT_EQ(button.getTitle(), juce::String::fromUTF8(title));

        ui::Translation::setLanguage(juce::String(language) == "en" ? "ja" : "en");
        ui::retranslateTree(button);
        EXPECT_EQ(button.getTitle(), juce::String::fromUTF8(juce::String(language) == "en" ? "戻る" : "Back"));
    }
}

} // namespace
} // namespace tramelo::widgets
