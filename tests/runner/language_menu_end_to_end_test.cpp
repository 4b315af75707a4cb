#include "tests/runner/end_to_end_fixtures.h"

#include "app/widgets/tramelo_locale_selector.h"

namespace tramelo
{
namespace
{

// A suite of its own: the shared fixture is a different class in every file.
class LanguageMenuEndToEndTest : public TrameloWindowFlowTest
{
};

// The sign-in page's language button opens the menu of the three languages;
// a press on one turns the page into it, and English comes back the same way.
TEST_F(LanguageMenuEndToEndTest, ALanguageChosenFromTheSignInPagesMenuTurnsThePageIntoIt)
{
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(awaitShown(fieldLabelled("Email or Username")).has_value());

    using Selector = widgets::TrameloLocaleSelector;
    const struct
    {
        const char* language;
        int row;              // in the menu: English, Korean, Japanese
        const char* button;   // the language button's title before the choice
        const char* field;    // the first field's label after it
    } choices[] = { { "ja", 2, "Language", "メールアドレスまたはユーザー名" },
                    { "ko", 1, "言語", "이메일 또는 사용자 이름" },
                    { "en", 0, "언어", "Email or Username" } };
    for (const auto& c : choices)
    {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(pressUntil(withTitle(c.button), "the language button", shows(ofType("LocaleMenu"))));
        // The menu's entries are painted, not components of their own.
        const auto entry = [&c](juce::Rectangle<int> menu) {
            return juce::Point<int>(menu.getCentreX(),
                                    menu.getY() + static_cast<int>(Selector::menuMargin + Selector::entryHeight * (static_cast<float>(c.row) + 0.5f)));
        };
        ASSERT_TRUE(pressUntil(ofType("LocaleMenu"), "the language's entry", shows(fieldLabelled(c.field)), entry))
            << "the page does not read the chosen language";
        EXPECT_TRUE(pumpUntil(hides(ofType("LocaleMenu")), stepLimitMs)) << "the menu stayed open";
    }
    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
