/*
 * Checks the home page from its bare rules up to what a screen reader meets. Two plain tests call
 * free functions for the layout and the text marks. The tests on HomeTabTest build a whole page
 * through make(), drive it with clicks, toggles, scroll positions and reselect counts, and read
 * back its geometry and opacity. Motion stays reduced until a test calls enableAnimations();
 * timing tests add a fake clock, so values are compared at exact moments, while frameShows() pumps
 * the message loop for what arrives with the next frame. The last test puts a question section in
 * a window and works through its accessibility nodes.
 */
#include "app/screens/signed_in_shell/home_tab.h"

#include "app/screens/signed_in_shell/home_product_video.h"
#include "app/ui/curves.h"
#include "app/ui/tr.h"
#include "embedding/async/completer.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/reader_tree.h"
#include "tests/support/xvfb_window_fixture.h"
#include "app/ui/media_settings.h"

#include <cmath>
#include <deque>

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
        // The first threshold follows the hero alone, whatever the width: a hero of 720 gives
        // 417.6. The third adds a fixed distance to the hero, 1510 when narrow and 1080 when wide.
        EXPECT_FLOAT_EQ(layout.revealThresholds[0], 0.58f * c.hero);
        EXPECT_FLOAT_EQ(layout.revealThresholds[2], c.collaborationThreshold);
    }
}

// A run is its text, then bold, then italic. Two stars around a text make it bold and one star
// makes it italic, and the marks themselves never reach a run.
TEST(HomeFaqText, MarksBecomeBoldAndItalicRuns)
{
    using Runs = std::vector<HomeTextRun>;
    struct Case
    {
        const char* name;
        juce::String answer;
        Runs expected;
    };
    // The index counts from zero, so english(3) is the answer the case calls "answer 4". Taking
    // the shipped copy means that an edit to those answers must be repeated in the expected runs.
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
    // The last case pins an odd result on purpose: in "**x" no closing pair is found, so the two
    // stars count as an italic pair around nothing, which leaves an empty italic run before the
    // plain "x".
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(homeFaqTextSpans(c.answer), c.expected);
    }
}

// Holds one page at a time. Each make() replaces the page before it, so a reference taken from an
// earlier make() must not be used after the next one.
class HomeTabTest : public testing::KitTest
{
protected:
    void TearDown() override
    {
        // The page goes before the base fixture is torn down. The language is shared by the whole
        // process, so it is put back to English for whichever test runs next.
        home.reset();
        ui::Translation::setLanguage("en");
        KitTest::TearDown();
    }

    HomeTab& make(int width = 1200, int height = 800)
    {
        // Each submit adds a completer to replies and hands its task to the page. The send
        // therefore stays under way until a test completes it, and the size of replies tells how
        // many sends were made.
        home = std::make_unique<HomeTab>(0, [this](FeedbackCategory, std::string, bool) {
            replies.emplace_back("feedback", false);
            return replies.back().task();
        });
        home->setBounds(0, 0, width, height);
        return *home;
    }

    // Where every view of the page sits, depth first.
    static void collectBounds(const juce::Component& view, juce::Array<juce::Rectangle<int>>& out)
    {
        for (auto* child : view.getChildren())
        {
            // Bounds are relative to the parent, and those of the starting view are left out. A
            // page scrolled to 1500 and the same page at its top therefore give equal lists.
            out.add(child->getBounds());
            collectBounds(*child, out);
        }
    }

    // A component keeps its opacity in eight bits.
    static constexpr float alphaStep = 1.0f / 255.0f;

    // Animated views take their values at the next frame of the message loop.
    bool frameShows(const std::function<float()>& read, float expected, float tolerance = 1.0e-4f)
    {
        // Returns false when the value has not come within the tolerance by the time limit, so
        // callers wrap it in an EXPECT or ASSERT.
        return pumpUntil([&] { return std::abs(read() - expected) <= tolerance; }, 2000);
    }

    // The expected values come from the shared curve itself. The clamp matters when a test's time
    // runs past an animation's length: the result then stays at the curve's end.
    static float easeOutCubic(float t) { return ui::Curves::easeOutCubic.transform(juce::jlimit(0.0f, 1.0f, t)); }

    // A deque keeps references to its elements valid when more are added at the back, which a
    // vector would not.
    std::deque<async::Completer<void>> replies;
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
        // The language is set before the page is made, so this covers the copy a new page starts
        // with. Japanese stands for the languages without home copy of their own.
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
    // Both heights are asked for at the same fixed width, so a difference can come only from the
    // open answer and not from the layout.
    const auto closedHeight = faq.getPreferredHeight(800.0f);
    faq.getRowHeader(0).triggerClick();
    settle();
    EXPECT_EQ(faq.getOpenIndex(), 0);
    EXPECT_GT(faq.getPreferredHeight(800.0f), closedHeight);
    // The turn is counted in whole turns: 0.125 is 45 degrees, which makes a plus into a cross.
    EXPECT_FLOAT_EQ(faq.getIconTurn(0), 0.125f) << "the plus is a cross at once with reduced motion";
    faq.getRowHeader(2).triggerClick();
    settle();
    EXPECT_EQ(faq.getOpenIndex(), 2);
    EXPECT_FALSE(faq.getRowHeader(0).getToggleState());
    // Assistive tools hear each question as a button that is open or closed:
    // a button reports its checked state only when it is toggleable.
    EXPECT_TRUE(faq.getRowHeader(2).isToggleable() && faq.getRowHeader(2).getToggleState());
    EXPECT_TRUE(faq.getRowHeader(0).isToggleable());
    faq.getRowHeader(2).triggerClick();
    settle();
    EXPECT_EQ(faq.getOpenIndex(), std::nullopt);
    EXPECT_FLOAT_EQ(faq.getPreferredHeight(800.0f), closedHeight);
}

// Each question row is titled by its question, in the language shown, so
// the component map and assistive tools tell the rows apart; a language
// chosen while the page is open retitles the rows it already has.
TEST_F(HomeTabTest, EachQuestionRowIsTitledByItsQuestion)
{
    auto& tab = make();
    auto& faq = tab.getFaq();
    ASSERT_EQ(faq.getNumRows(), static_cast<int>(homeFaqs().size()));
    // English comes twice so that the way back from Korean is checked too, on the same rows.
    for (const char* language : { "en", "ko", "en" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        ui::retranslateTree(tab);
        for (int i = 0; i < faq.getNumRows(); ++i)
        {
            const auto& question = homeFaqs()[static_cast<size_t>(i)].question;
            EXPECT_EQ(faq.getRowHeader(i).getTitle(), juce::String::fromUTF8(juce::String(language) == "ko" ? question.korean : question.english)) << i;
        }
    }
}

TEST_F(HomeTabTest, ReselectingScrollsBackToTheTop)
{
    auto& tab = make();
    tab.getViewport().setViewPosition(0, 1500);
    // Without this check a page too short to scroll would pass the last expectation without having
    // moved.
    ASSERT_GT(tab.getViewport().getViewPositionY(), 0);
    tab.setTabReselectCount(0); // unchanged count: nothing
    EXPECT_GT(tab.getViewport().getViewPositionY(), 0);
    // The page was made with count 0, and it is the change of the count that asks for the move.
    // With reduced motion the page is at the top when the call returns, so nothing is pumped here.
    tab.setTabReselectCount(1);
    EXPECT_EQ(tab.getViewport().getViewPositionY(), 0);
}

TEST_F(HomeTabTest, TheHeroEntersOnceWithMotionAndAtItsEndWithout)
{
    // Takes the eased progress of the mark and of the texts, from 0 to 1. At 0.5 the mark has
    // scale 0.96 and each line sits 9 pixels low; at 1 they have scale 1 and no offset.
    const auto expectEntrance = [this](HomeTab& tab, float brand, float text) {
        auto& hero = tab.getSection(0);
        auto* mark = hero.findChildWithID("home-hero-brand");
        ASSERT_NE(mark, nullptr);
        // Waiting for the opacity also waits for the frame, so the transform read straight after
        // it belongs to the same moment.
        EXPECT_TRUE(frameShows([mark] { return mark->getAlpha(); }, brand, alphaStep));
        EXPECT_NEAR(mark->getTransform().mat00, 0.92f + 0.08f * brand, 1.0e-4f);
        const auto centre = mark->getBounds().toFloat().getCentre();
        EXPECT_TRUE(centre.transformedBy(mark->getTransform()).getDistanceFrom(centre) < 1.0e-3f) << "it grows about its centre";
        for (const auto* id : { "home-hero-headline", "home-hero-subline" })
        {
            SCOPED_TRACE(id);
            auto* line = hero.findChildWithID(id);
            ASSERT_NE(line, nullptr);
            EXPECT_TRUE(frameShows([line] { return line->getAlpha(); }, text, alphaStep));
            EXPECT_NEAR(line->getTransform().getTranslationY(), 18.0f * (1.0f - text), 1.0e-3f);
        }
    };

    expectEntrance(make(), 1.0f, 1.0f); // reduced motion: the end at once

    // Motion and the fake clock are set before the page is made, because the entrance starts with
    // the page: time 0 below is its first moment.
    enableAnimations();
    useFakeClock();
    auto& tab = make();
    double elapsed = 0.0;
    for (const double at : { 0.0, 350.0, 425.0, 700.0, 850.0 })
    {
        SCOPED_TRACE(at);
        // advance() takes a step and not a time, so the loop passes the differences: 0, 350, 75,
        // 275 and 150. After the last one both entrances must be over, as the check after the
        // resize moves the clock no further.
        advance(at - elapsed);
        elapsed = at;
        expectEntrance(tab, easeOutCubic(static_cast<float>(at / HomeTab::brandEntranceMs)),
                       easeOutCubic(static_cast<float>(at / HomeTab::textEntranceMs)));
    }
    tab.setSize(1000, 900); // a new layout keeps the finished entrance
    expectEntrance(tab, 1.0f, 1.0f);
}

TEST_F(HomeTabTest, AnswersGrowAndShrinkAndTurnBackWhenTappedMidway)
{
    // The heights with every question closed and with the first or third open.
    float closed = 0.0f, firstOpen = 0.0f, thirdOpen = 0.0f;
    {
        // A section of its own, used while motion is still reduced, so each toggle gives the full
        // height at once. These heights are the ends between which the animated ones are worked
        // out below.
        HomeFaqSection measure([] {});
        closed = measure.getPreferredHeight(880.0f);
        measure.toggle(0);
        firstOpen = measure.getPreferredHeight(880.0f);
        measure.toggle(2);
        thirdOpen = measure.getPreferredHeight(880.0f);
    }

    enableAnimations();
    useFakeClock();
    auto& tab = make();
    auto& faq = tab.getFaq();
    const auto height = [&faq] { return faq.getPreferredHeight(880.0f); };
    const auto laidOut = [&faq] { return static_cast<float>(faq.getHeight()); };

    faq.toggle(0);
    EXPECT_FLOAT_EQ(height(), closed) << "nothing at the first frame";
    EXPECT_EQ(faq.getIconTurn(0), 0.0f);
    advance(HomeFaqSection::turnMs / 2);
    // An eighth of a turn is the whole way, so the eased progress is divided by 8.
    EXPECT_NEAR(faq.getIconTurn(0), easeOutCubic(0.5f) / 8.0f, 1.0e-4f);
    // Adds only what is missing, so that the two steps together make half of sizeMs.
    advance(HomeFaqSection::sizeMs / 2 - HomeFaqSection::turnMs / 2);
    // With made-up heights of 600 closed and 700 open, an eased progress of 0.8 would give 680.
    const auto midway = closed + easeOutCubic(0.5f) * (firstOpen - closed);
    EXPECT_NEAR(height(), midway, 0.01f);
    EXPECT_TRUE(frameShows(laidOut, midway, 1.0f)) << "the page lays the section out as it grows";

    // Tapped again half open: it closes from where it is, without a jump.
    faq.toggle(0);
    EXPECT_EQ(faq.getOpenIndex(), std::nullopt);
    EXPECT_NEAR(height(), midway, 0.01f);
    // Long enough to shrink a little and shorter than the whole close, so the height has to lie
    // strictly between the two.
    advance(40);
    EXPECT_LT(height(), midway);
    EXPECT_GT(height(), closed);
    advance(HomeFaqSection::sizeMs);
    EXPECT_TRUE(frameShows(laidOut, closed, 1.0f));
    EXPECT_FLOAT_EQ(height(), closed);
    EXPECT_EQ(faq.getIconTurn(0), 0.0f);

    // Opening another while one is open: one shrinks as the other grows.
    faq.toggle(0);
    advance(HomeFaqSection::sizeMs);
    faq.toggle(2);
    advance(HomeFaqSection::sizeMs / 2);
    const auto c = easeOutCubic(0.5f);
    // Each answer's share is added to the closed height. With c at 0.8 and made-up heights of 600
    // closed, 700 and 650 open, that is 600 + 20 + 40 = 660. Both icons use one length and one
    // curve, so their turns always add up to 0.125.
    EXPECT_NEAR(height(), closed + (1.0f - c) * (firstOpen - closed) + c * (thirdOpen - closed), 0.01f);
    EXPECT_NEAR(faq.getIconTurn(0) + faq.getIconTurn(2), 0.125f, 1.0e-4f);
    advance(HomeFaqSection::sizeMs);
    EXPECT_FLOAT_EQ(height(), thirdOpen);
    EXPECT_TRUE(frameShows(laidOut, thirdOpen, 1.0f));
}

TEST_F(HomeTabTest, TheMoveToTheTopTakesItsTimeAndStartsAgainOnAReselect)
{
    enableAnimations();
    useFakeClock();
    auto& tab = make();
    auto& view = tab.getViewport();
    const auto position = [&view] { return static_cast<float>(view.getViewPositionY()); };
    view.setViewPosition(0, 1500);
    ASSERT_EQ(view.getViewPositionY(), 1500);

    tab.setTabReselectCount(1);
    EXPECT_TRUE(tab.isScrollingToTop());
    EXPECT_EQ(view.getViewPositionY(), 1500) << "nothing at the first frame";
    advance(HomeTab::scrollToTopMs / 2);
    // The view position is in whole pixels, so the expected value is rounded as well.
    EXPECT_TRUE(frameShows(position, std::round(1500.0f * (1.0f - easeOutCubic(0.5f)))));

    // A second press while moving: a new move from here, over the whole time again.
    const auto from = position();
    tab.setTabReselectCount(2);
    // The first move would be over by now. Half of a new one leaves the page partway from the
    // place of the second press, which proves that the time started again.
    advance(HomeTab::scrollToTopMs / 2);
    EXPECT_TRUE(frameShows(position, std::round(from * (1.0f - easeOutCubic(0.5f)))));
    advance(HomeTab::scrollToTopMs / 2);
    EXPECT_TRUE(frameShows(position, 0.0f));
    EXPECT_TRUE(pumpUntil([&] { return ! tab.isScrollingToTop(); }));

    // The user scrolling during the move takes the page over.
    view.setViewPosition(0, 1500);
    tab.setTabReselectCount(3);
    advance(HomeTab::scrollToTopMs / 4);
    ASSERT_TRUE(frameShows(position, std::round(1500.0f * (1.0f - easeOutCubic(0.25f)))));
    // A position set from outside stands for the user's scroll. The page has to tell it from the
    // steps of its own move and drop the move at once.
    view.setViewPosition(0, 900);
    EXPECT_FALSE(tab.isScrollingToTop());
    advance(HomeTab::scrollToTopMs);
    // Real frames are given to a move that might still be running; without them a late jump to the
    // top would go unnoticed.
    pumpFor(50);
    EXPECT_EQ(view.getViewPositionY(), 900);
}

TEST_F(HomeTabTest, SectionsRevealAsThePageScrollsUnlessMotionIsReduced)
{
    auto& still = make(1200, 800);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(still.getSection(i).getAlpha(), 1.0f) << "reduced motion shows every section at once";
    EXPECT_GE(still.getSection(0).getHeight(), 720) << "the hero is 0.9 of the height";

    enableAnimations();
    // This replaces the page behind "still", which must not be used from here on.
    auto& moving = make(1200, 800);
    auto& intro = moving.getSection(1);
    EXPECT_EQ(intro.getAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(intro.getTransform().getTranslationY(), 30.0f);
    // The first threshold is 0.58 of the 720 hero, 417.6, and rounds to 418, just past it. The
    // section is fully shown without any waiting, so the reveal follows the scroll position and
    // not time.
    moving.getViewport().setViewPosition(0, juce::roundToInt(moving.getLayout().revealThresholds[0]));
    EXPECT_EQ(intro.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(intro.getTransform().getTranslationY(), 0.0f);
    EXPECT_EQ(moving.getSection(5).getAlpha(), 0.0f) << "the product section waits for its own threshold";

    // The desktop's setting turned on with a section half revealed shows it at once, without a scroll.
    auto& devices = moving.getSection(2);
    // Ninety pixels short of its threshold the section is only partly revealed, which the ASSERT
    // makes sure of before the setting changes.
    moving.getViewport().setViewPosition(0, juce::roundToInt(moving.getLayout().revealThresholds[1] - 90.0f));
    ASSERT_LT(devices.getAlpha(), 1.0f);
    // Changing the flag alone tells nobody; the notification is what makes a page already open
    // look at it again.
    ui::MediaSettings::current().disableAnimations = true;
    ui::MediaSettings::changes().notifyListeners();
    EXPECT_EQ(devices.getAlpha(), 1.0f);
    EXPECT_TRUE(devices.getTransform().isIdentity());
}

TEST_F(HomeTabTest, TheProductSectionShowsItsStillPictureWithReducedMotion)
{
    auto& tab = make();
    auto* still = dynamic_cast<HomeProductVideo*>(tab.getSection(5).findChildWithID("home-product-video"));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->getLayer(), HomeProductVideo::Layer::still);
    // The picture covers its 16:9 frame, cropped rather than letterboxed.
    const auto image = testing::renderOffscreen(*still, 960, 540);
    // The points lie near the middle of each edge, where bars of a letterboxed picture would show.
    // The corners are left out.
    for (const auto& at : { juce::Point<int>(2, 270), juce::Point<int>(957, 270), juce::Point<int>(480, 2), juce::Point<int>(480, 537) })
        EXPECT_EQ(image.getPixelAt(at.x, at.y).getAlpha(), 255) << at.toString();
}

TEST_F(HomeTabTest, TheFeedbackSectionOpensWithABlueLine)
{
    auto* line = make().getSection(7).findChildWithID("home-feedback-line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->getHeight(), 48);
    const auto image = testing::renderOffscreen(*line, 2, 48);
    // One pixel in from each end of the 48 pixel line, rows 1 and 46.
    const auto top = image.getPixelAt(1, 1), bottom = image.getPixelAt(1, 46);
    EXPECT_LT(top.getAlpha(), 32) << "it fades in from the top";
    EXPECT_GT(bottom.getAlpha(), 200);
    EXPECT_GT(bottom.getBlue(), bottom.getRed());
}

TEST_F(HomeTabTest, TheHeroPictureTakesSixSeventhsOfTheFreeHeight)
{
    struct Case
    {
        int width, height;
        float hero;
    };
    const Case cases[] = { { 1200, 800, 720.0f }, { 1200, 500, 600.0f }, { 1200, 1200, 880.0f }, { 759, 800, 720.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        auto& hero = make(c.width, c.height).getSection(0);
        auto* picture = hero.findChildWithID("home-hero-picture");
        auto* subline = hero.findChildWithID("home-hero-subline");
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(subline, nullptr);
        EXPECT_EQ(hero.getHeight(), juce::roundToInt(c.hero));
        // The width stops at 1040, reached at 1200. At 759 the picture takes the width of the
        // page's content instead.
        EXPECT_EQ(picture->getWidth(), juce::jmin(1040, home->getViewport().getViewedComponent()->getWidth()));
        // The seventh left empty below the texts, against the picture's six.
        const auto emptyBelow = c.hero - static_cast<float>(subline->getBottom());
        EXPECT_GT(emptyBelow, 0.0f);
        // The free height is shared six to one: 420 free gives 360 to the picture and 60 below the
        // texts. One pixel of rounding below counts six times here, hence the tolerance of 8.
        EXPECT_NEAR(static_cast<float>(picture->getHeight()), 6.0f * emptyBelow, 8.0f);
    }
}

TEST_F(HomeTabTest, ALayoutChangeKeepsWhatTheUserWasDoing)
{
    struct Case
    {
        const char* name;
        int fromWidth, fromHeight, toWidth, toHeight;
    };
    // The first two cases cross the width limit alone, the third changes only the hero, from 630
    // to 810. The last does both, with the hero going from 880 to about 600.
    const Case cases[] = {
        { "wide to narrow", 1200, 800, 759, 800 },
        { "narrow to wide", 759, 800, 760, 800 },
        { "a taller hero", 1200, 700, 1200, 900 },
        { "both at once", 1200, 1000, 700, 667 },
    };
    const juce::String typed = "The export hangs";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Drops the reply of the case before, so that the count of one below is this case's own
        // send.
        replies.clear();
        auto& tab = make(c.fromWidth, c.fromHeight);
        const auto before = tab.getLayout();
        auto& composer = tab.getComposer();
        composer.getMessageEditor().setText(typed);
        composer.handleSubmit();
        settle();
        ASSERT_EQ(replies.size(), 1u);
        composer.getMessageEditor().setCaretPosition(4);
        tab.getFaq().toggle(2);
        settle();
        tab.getViewport().setViewPosition(0, 1500);

        tab.setSize(c.toWidth, c.toHeight);
        settle();
        // A resize that changed neither would make all the checks below pass without proving
        // anything.
        ASSERT_TRUE(tab.getLayout().wide != before.wide || tab.getLayout().heroHeight != before.heroHeight) << "the layout changed";
        // The composer is asked for again, so the checks look at the one the page has after the
        // resize.
        auto& after = tab.getComposer();
        EXPECT_EQ(after.getMessageEditor().getText(), typed);
        EXPECT_EQ(after.getMessageEditor().getCaretPosition(), 4);
        EXPECT_TRUE(after.isSubmitting());
        EXPECT_EQ(after.getSubmitLabel(), "Sending...");
        EXPECT_EQ(tab.getFaq().getOpenIndex(), 2);
        EXPECT_EQ(tab.getViewport().getViewPositionY(), 1500);

        // Laid out as a page made at the new size would be.
        juce::Array<juce::Rectangle<int>> resizedBounds, freshBounds;
        collectBounds(*tab.getViewport().getViewedComponent(), resizedBounds);
        // The comparison page gets the same text, caret and open question, as these can change
        // heights. Its sends would not go into replies, so the last reply is still the one of the
        // resized page.
        HomeTab fresh(0, [](FeedbackCategory, std::string, bool) { return async::Task<>::completed(); });
        fresh.getComposer().getMessageEditor().setText(typed);
        fresh.getComposer().getMessageEditor().setCaretPosition(4);
        fresh.getFaq().toggle(2);
        fresh.setBounds(0, 0, c.toWidth, c.toHeight);
        settle();
        collectBounds(*fresh.getViewport().getViewedComponent(), freshBounds);
        EXPECT_TRUE(resizedBounds == freshBounds);

        // The send that was running ends on the composer the user sees.
        replies.back().complete();
        // Gives the message loop its turn, so that the end of the send reaches the composer before
        // its label is read.
        settle();
        EXPECT_EQ(after.getSubmitLabel(), "Thank you for the feedback!");
    }
}

// A reader opens a question with a press and meets its answer as text right
// after it, while it shows; a closed question has no answer to meet.
class HomeFaqReaderTest : public testing::XvfbWindowTest
{
};

TEST_F(HomeFaqReaderTest, AnOpenQuestionsAnswerIsReadAfterItAndAClosedOnesIsNot)
{
    const ui::ScopedMediaSettings media(ui::MediaSettings::withReducedMotion(true));
    // Laid out again as its rows change height, as the page does.
    HomeFaqSection* shown = nullptr;
    // The callback may run before the section is fully built, so it goes through a pointer that is
    // null until the line after the constructor.
    HomeFaqSection faq([&shown] {
        if (shown != nullptr)
            shown->resized();
    });
    shown = &faq;
    faq.setBounds(20, 20, 900, 1400);
    ASSERT_TRUE(showWindow(faq));
    // Builds the line a reader would meet: the runs joined without their marks, behind the prefix
    // that the reader tree gives to plain text.
    const auto answerOf = [](int i) {
        juce::String plain;
        for (const auto& run : homeFaqTextSpans(homeFaqs()[static_cast<size_t>(i)].answer.text()))
            plain += run.text;
        return "text: " + plain;
    };
    // What a reader meets after the question's row and before the next question's.
    const auto afterRow = [&](int i) {
        const auto met = testing::readerControlsWithin(faq);
        const auto at = met.indexOf(testing::readerNodeText(*testing::readerNodeOf(faq.getRowHeader(i))));
        // After the last row the slice runs to the end of the list. For the list q0, q1, a1, q2,
        // row 1 is at 1 and the next at 3, which leaves a1. A row that is not found gives -1 and
        // so an empty slice.
        const auto next = i + 1 < faq.getNumRows() ? met.indexOf(testing::readerNodeText(*testing::readerNodeOf(faq.getRowHeader(i + 1)))) : met.size();
        juce::StringArray between;
        for (int k = at + 1; at >= 0 && k < next; ++k)
            between.add(met[k]);
        return between;
    };
    // Goes through the row's accessibility action, as a reader does, and not through a click. A
    // failed ASSERT leaves only this lambda; the test itself goes on to its next check.
    const auto press = [&](int i) {
        auto* node = testing::readerNodeOf(faq.getRowHeader(i));
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(node->getActions().invoke(juce::AccessibilityActionType::press));
    };
    // Counts every match and not just the open questions, so a result of 1 also means that no
    // answer is read twice.
    const auto answersMet = [&] {
        int n = 0;
        for (const auto& text : testing::readerControlsWithin(faq))
            for (int i = 0; i < faq.getNumRows(); ++i)
                n += text == answerOf(i) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(answersMet(), 0) << "closed questions show no answer";
    // Nor their question a second time: the row's own node carries it.
    for (int i = 0; i < faq.getNumRows(); ++i)
        EXPECT_TRUE(afterRow(i).isEmpty()) << i << ": " << afterRow(i).joinIntoString("\n");

    press(1);
    ASSERT_TRUE(pumpUntil([&] { return afterRow(1).contains(answerOf(1)); })) << afterRow(1).joinIntoString("\n");
    EXPECT_EQ(answersMet(), 1);
    press(3);
    ASSERT_TRUE(pumpUntil([&] { return afterRow(3).contains(answerOf(3)); })) << afterRow(3).joinIntoString("\n");
    EXPECT_TRUE(pumpUntil([&] { return answersMet() == 1; })) << "the question closed took its answer away";
    press(3);
    EXPECT_TRUE(pumpUntil([&] { return answersMet() == 0; }));
    faq.removeFromDesktop();
}

} // namespace
} // namespace tramelo
