#include "app/screens/signed_in_shell/home_tab.h"

#include "app/ui/tr.h"
#include "tests/app/widgets/kit_test_fixture.h"

namespace tramelo
{
namespace
{

TEST(HomeLayoutRules, TheWindowDecidesMarginsHeroAndReveals)
{
    struct Case
    {
        float width, height;
        bool wide;
        float margin, hero, collaborationThreshold;
    };
    const Case cases[] = {
        { 759.0f, 800.0f, false, 22.0f, 720.0f, 1510.0f + 720.0f },
        { 760.0f, 800.0f, true, 48.0f, 720.0f, 1080.0f + 720.0f },
        { 1280.0f, 500.0f, true, 48.0f, 600.0f, 1080.0f + 600.0f },
        { 1280.0f, 1200.0f, true, 48.0f, 880.0f, 1080.0f + 880.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        const auto layout = HomeLayout::forSize(c.width, c.height);
        EXPECT_EQ(layout.wide, c.wide);
        EXPECT_FLOAT_EQ(layout.sideMargin, c.margin);
        EXPECT_FLOAT_EQ(layout.heroHeight, c.hero);
        EXPECT_FLOAT_EQ(layout.revealThresholds[0], 0.58f * c.hero);
        EXPECT_FLOAT_EQ(layout.revealThresholds[2], c.collaborationThreshold);
    }
}

TEST(HomeFaqText, MarksBecomeBoldAndItalicRuns)
{
    using Runs = std::vector<HomeTextRun>;
    struct Case
    {
        const char* name;
        juce::String answer;
        Runs expected;
    };
    const auto english = [](int i) { return juce::String::fromUTF8(homeFaqs()[static_cast<size_t>(i)].answer.english); };
    const Case cases[] = {
        { "answer 4", english(3),
          { { "Yes.", true, false },
            { " You don't need music theory or technical production knowledge. If you can describe a mood, a feeling, or the kind of sound you want, that's enough.", false, false } } },
        { "answer 6", english(5),
          { { "No.", true, false }, { " Tramelo responds to ", false, false }, { "your intent", false, true },
            { ". The outcome depends on your decisions, your taste, and your direction. Same tool, completely different results.", false, false } } },
        { "no marks", "Plain.", { { "Plain.", false, false } } },
        { "never across a line break", "a *b\nc* d", { { "a *b\nc* d", false, false } } },
        { "unclosed bold falls back to italic", "**x", { { "", false, true }, { "x", false, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(homeFaqTextSpans(c.answer), c.expected);
    }
}

class HomeTabTest : public testing::KitTest
{
protected:
    void TearDown() override
    {
        home.reset();
        ui::Translation::setLanguage("en");
        KitTest::TearDown();
    }

    HomeTab& make(int width = 1200, int height = 800)
    {
        home = std::make_unique<HomeTab>(0, [](FeedbackCategory, std::string, bool) { return async::Task<>::completed(); });
        home->setBounds(0, 0, width, height);
        return *home;
    }

    std::unique_ptr<HomeTab> home;
};

TEST_F(HomeTabTest, KoreanGetsTheKoreanCopyAndEveryOtherLanguageTheEnglish)
{
    struct Case
    {
        const char* language;
        const char* headline;
    };
    const Case cases[] = {
        { "en", "Made anywhere. Heard everywhere." },
        { "ko", "나의 음악을 세상과 연결하다" },
        { "ja", "Made anywhere. Heard everywhere." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        ui::Translation::setLanguage(c.language);
        const auto texts = make().getTexts();
        EXPECT_TRUE(texts.contains(juce::String::fromUTF8(c.headline)));
        EXPECT_TRUE(texts.contains("FAQ")) << "the same in every language";
    }
}

TEST_F(HomeTabTest, OneQuestionOpensAtATime)
{
    auto& faq = make().getFaq();
    ASSERT_EQ(faq.getNumRows(), 9);
    const auto closedHeight = faq.getPreferredHeight(800.0f);
    faq.getRowHeader(0).triggerClick();
    settle();
    EXPECT_EQ(faq.getOpenIndex(), 0);
    EXPECT_GT(faq.getPreferredHeight(800.0f), closedHeight);
    faq.getRowHeader(2).triggerClick();
    settle();
    EXPECT_EQ(faq.getOpenIndex(), 2);
    EXPECT_FALSE(faq.getRowHeader(0).getToggleState());
    faq.getRowHeader(2).triggerClick();
    settle();
    EXPECT_EQ(faq.getOpenIndex(), std::nullopt);
    EXPECT_FLOAT_EQ(faq.getPreferredHeight(800.0f), closedHeight);
}

TEST_F(HomeTabTest, ReselectingScrollsBackToTheTop)
{
    auto& tab = make();
    tab.getViewport().setViewPosition(0, 1500);
    ASSERT_GT(tab.getViewport().getViewPositionY(), 0);
    tab.setTabReselectCount(0); // unchanged count: nothing
    EXPECT_GT(tab.getViewport().getViewPositionY(), 0);
    tab.setTabReselectCount(1);
    EXPECT_EQ(tab.getViewport().getViewPositionY(), 0);
}

TEST_F(HomeTabTest, SectionsRevealAsThePageScrollsUnlessMotionIsReduced)
{
    auto& still = make(1200, 800);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(still.getSection(i).getAlpha(), 1.0f) << "reduced motion shows every section at once";
    EXPECT_GE(still.getSection(0).getHeight(), 720) << "the hero is 0.9 of the height";

    enableAnimations();
    auto& moving = make(1200, 800);
    auto& intro = moving.getSection(1);
    EXPECT_EQ(intro.getAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(intro.getTransform().getTranslationY(), 30.0f);
    moving.getViewport().setViewPosition(0, juce::roundToInt(moving.getLayout().revealThresholds[0]));
    EXPECT_EQ(intro.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(intro.getTransform().getTranslationY(), 0.0f);
    EXPECT_EQ(moving.getSection(5).getAlpha(), 0.0f) << "the product section waits for its own threshold";
}

TEST_F(HomeTabTest, TheProductSectionShowsItsStillPicture)
{
    auto& tab = make();
    EXPECT_NE(tab.getSection(5).findChildWithID("home-product-still"), nullptr);
}

} // namespace
} // namespace tramelo
