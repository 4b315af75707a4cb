/*
 * Checks the card that covers the window when audio could not start: its layout, its two actions,
 * the retrying state, its accessibility and its looks. Each test builds a card from the fixture's
 * inputs, whose callbacks count presses in the fixture, and finds the parts by component ID. Size
 * is the main input to the layout, so the tests set it and then measure bounds or rendered pixels.
 * A later update() changes a live card, and the tests keep using the buttons they found before it.
 * The golden test also switches the application's language and puts it back at the end.
 */
#include "app/widgets/audio_startup_recovery_card.h"

#include "app/ui/kit_text.h"
#include "app/ui/tr.h"
#include "app/ui/typeface_setup.h"
#include "tests/app/widgets/golden_image.h"

#include "tests/support/message_loop_fixture.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/find_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace tramelo
{
namespace
{
class AudioStartupRecoveryCardTest : public testing::MessageLoopTest
{
protected:
    // The values are given by position, so they must follow the field order of Inputs. The
    // callbacks hold this fixture's address, so a card made from them must not outlive the test.
    AudioStartupRecoveryCard::Inputs inputs(bool retrying = false)
    {
        return { "Audio couldn't start.",
                 "Audio is unavailable, so this project has not loaded. Your saved project remains unchanged.",
                 "Retry",
                 "Back",
                 [this] { ++retries; },
                 [this] { ++backs; },
                 retrying };
    }

    juce::Component& part(AudioStartupRecoveryCard& card, const char* id)
    {
        auto* found = testing::findViewWithId(card, id);
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }

    // Bounds of a component relative to the card.
    static juce::Rectangle<int> boundsIn(AudioStartupRecoveryCard& card, juce::Component& component)
    {
        return card.getLocalArea(&component, component.getLocalBounds());
    }

    // The card's width for a given width of its button area.
    static int cardWidthFor(int buttonWidth) { return buttonWidth + 2 * 24 + 2 * 16; }

    int retries = 0;
    int backs = 0;
};

TEST_F(AudioStartupRecoveryCardTest, ButtonsStackBelowThreeHundredPixelsAndSitSideBySideFromIt)
{
    AudioStartupRecoveryCard card(inputs());
    auto& retry = part(card, AudioStartupRecoveryCard::retryId);
    auto& back = part(card, AudioStartupRecoveryCard::backId);

    // The button area is the card's width less 24 on each side inside and 16 on each side outside:
    // 379 - 48 - 32 = 299, one pixel short of the switch.
    card.setSize(cardWidthFor(299), 800);
    ASSERT_EQ(card.buttonArea().getWidth(), 299);
    auto retryBounds = boundsIn(card, retry);
    auto backBounds = boundsIn(card, back);
    EXPECT_EQ(retryBounds.getWidth(), 299);
    EXPECT_EQ(backBounds.getWidth(), 299);
    // Stacked, Retry is on top and Back lies 10 px under it.
    EXPECT_EQ(backBounds.getY() - retryBounds.getBottom(), 10);

    card.setSize(cardWidthFor(300), 800);
    ASSERT_EQ(card.buttonArea().getWidth(), 300);
    retryBounds = boundsIn(card, retry);
    backBounds = boundsIn(card, back);
    EXPECT_EQ(retryBounds.getY(), backBounds.getY());
    // Side by side, the order turns round: Back is on the left and Retry on the right, 12 px apart
    // and equally wide.
    EXPECT_LT(backBounds.getX(), retryBounds.getX());
    EXPECT_EQ(retryBounds.getX() - backBounds.getRight(), 12);
    EXPECT_EQ(retryBounds.getWidth(), backBounds.getWidth());
    EXPECT_GE(retryBounds.getHeight(), AudioStartupRecoveryCard::minimumButtonHeight);
}

// Both buttons are always shown, so a card without either action is refused.
TEST_F(AudioStartupRecoveryCardTest, ACardWithoutRetryOrBackIsRefused)
{
    const std::pair<const char*, std::function<void(AudioStartupRecoveryCard::Inputs&)>> cases[] = {
        { "onRetry", [](auto& in) { in.onRetry = nullptr; } },
        { "onBack", [](auto& in) { in.onBack = nullptr; } },
    };
    for (const auto& [name, remove] : cases)
    {
        // Fresh inputs each time, so exactly one callback is missing and the message can be
        // checked for that name.
        auto in = inputs();
        remove(in);
        try
        {
            AudioStartupRecoveryCard card(in);
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << name << " was not required";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
        // Built from complete inputs, so the exception below can only come from update() checking
        // for itself.
        AudioStartupRecoveryCard card(inputs());
        EXPECT_THROW(card.update(in), std::invalid_argument) << name;
    }
}

TEST_F(AudioStartupRecoveryCardTest, CardIsCentredAndAtMostFourHundredFortyWide)
{
    AudioStartupRecoveryCard card(inputs());
    card.setSize(1200, 800);
    EXPECT_EQ(card.getComponentID(), AudioStartupRecoveryCard::overlayId);
    // The window would allow far more, so the 440 limit decides: 440 - 48 = 392.
    EXPECT_EQ(card.buttonArea().getWidth(), 440 - 2 * 24);

    const auto image = testing::renderOffscreen(card, 1200, 800);
    // The barrier dims with black at 72 %.
    EXPECT_EQ(image.getPixelAt(2, 2).getAlpha(), AudioStartupRecoveryCard::barrierAlpha);
    EXPECT_EQ(image.getPixelAt(2, 2).getRed(), 0);
    // The corner pixel is plain barrier, so taking it as the background leaves just the card as
    // ink. Its centre should then be that of the 1200 x 800 window, 600 and 400, with 2 px allowed
    // for soft edges.
    const auto ink = testing::findInkBounds(image, image.getPixelAt(2, 2), 8);
    EXPECT_NEAR(ink.getCentreX(), 600, 2);
    EXPECT_NEAR(ink.getCentreY(), 400, 2);
    EXPECT_LE(ink.getWidth(), 440);
}

TEST_F(AudioStartupRecoveryCardTest, RetryingDisablesBothAndShowsTheSpinnerInRetry)
{
    AudioStartupRecoveryCard card(inputs(true));
    card.setSize(800, 600);
    // A cast to a reference throws if the part is not a button, which fails the test at once.
    auto& retry = dynamic_cast<juce::Button&>(part(card, AudioStartupRecoveryCard::retryId));
    auto& back = dynamic_cast<juce::Button&>(part(card, AudioStartupRecoveryCard::backId));

    EXPECT_FALSE(retry.isEnabled());
    EXPECT_FALSE(back.isEnabled());
    // The spinner takes the place of Retry's own label, while Back keeps its label and is merely
    // disabled.
    EXPECT_TRUE(testing::findViewWithId(retry, AudioStartupRecoveryCard::progressId)->isVisible());
    EXPECT_FALSE(testing::findViewWithId(retry, AudioStartupRecoveryCard::labelId)->isVisible());
    EXPECT_TRUE(testing::findViewWithId(back, AudioStartupRecoveryCard::labelId)->isVisible());

    // The spinner fades in over the switch.
    auto* spinner = testing::findViewWithId(retry, AudioStartupRecoveryCard::progressId);
    EXPECT_TRUE(pumpUntil([spinner] { return spinner->getAlpha() == 1.0f; }));
    retry.triggerClick();
    back.triggerClick();
    // triggerClick() only posts a message, so the counts mean nothing until the queue has been
    // pumped.
    pumpPending();
    EXPECT_EQ(retries, 0);
    EXPECT_EQ(backs, 0);

    // The same card leaves the retrying state, and retry and back still refer to its buttons:
    // update() has to change them in place, not build new ones.
    card.update(inputs(false));
    EXPECT_TRUE(retry.isEnabled());
    EXPECT_TRUE(testing::findViewWithId(retry, AudioStartupRecoveryCard::labelId)->isVisible());
    EXPECT_FALSE(testing::findViewWithId(retry, AudioStartupRecoveryCard::progressId)->isVisible());
    retry.triggerClick();
    back.triggerClick();
    pumpPending();
    // Exactly one each also shows that the clicks made while disabled were dropped, not kept for
    // later.
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(backs, 1);
}

TEST_F(AudioStartupRecoveryCardTest, ShortWindowsScrollTheCard)
{
    AudioStartupRecoveryCard card(inputs());
    card.setSize(800, 200);
    auto* viewport = card.getChildComponent(0); // the card's only direct child
    ASSERT_NE(viewport, nullptr);
    auto& scroller = dynamic_cast<juce::Viewport&>(*viewport);
    // The viewport stays within the 200 px window while its content is taller, and that difference
    // is what there is to scroll.
    EXPECT_LE(scroller.getHeight(), 200);
    EXPECT_GT(scroller.getViewedComponent()->getHeight(), scroller.getHeight());
    EXPECT_TRUE(scroller.canScrollVertically());
}

TEST_F(AudioStartupRecoveryCardTest, ScreenReadersHearTitleAndMessageAsOne)
{
    AudioStartupRecoveryCard card(inputs());
    EXPECT_EQ(card.getTitle(),
              "Audio couldn't start. Audio is unavailable, so this project has not loaded. Your saved project remains unchanged.");
    // The texts stay silent, but the two actions must still be found and named.
    for (const char* id : { AudioStartupRecoveryCard::retryId, AudioStartupRecoveryCard::backId })
    {
        SCOPED_TRACE(id);
        EXPECT_TRUE(part(card, id).isAccessible());
    }
    // Counts the texts found, because the check inside the walk would pass unnoticed if the walk
    // met none.
    int texts = 0;
    // Held in a std::function so that the lambda can call itself by name for the children.
    std::function<void(juce::Component&)> visit = [&](juce::Component& component) {
        if (dynamic_cast<ui::KitText*>(&component) != nullptr)
        {
            ++texts;
            EXPECT_FALSE(component.isAccessible()) << component.getComponentID();
        }
        for (auto* child : component.getChildren())
            visit(*child);
    };
    visit(card);
    EXPECT_GE(texts, 2) << "the title and the message";
}

// Over the shell's page colour in each language, the texts as the editor
// gives them, compared with tests/golden/audio_startup/card_<width>_<language>.png:
// side by side at a window's width, stacked on a narrow one.
TEST_F(AudioStartupRecoveryCardTest, LooksLikeItsGoldensInEveryLanguage)
{
    ui::TypefaceSetup::install();
    // The barrier is translucent, so the picture depends on what lies behind it. An opaque page
    // colour fixes that, and resized() passes the rendered size on to the card.
    struct Backdrop final : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF090909)); }
        void resized() override
        {
            for (auto* child : getChildren())
                child->setBounds(getLocalBounds());
        }
    };
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        // Must come before the tr() calls, which look the texts up in the current language.
        ui::Translation::setLanguage(language);
        auto translated = inputs();
        // Pointers to the fields let each English text be replaced in place by its translation.
        for (auto* text : { &translated.title, &translated.message, &translated.retryLabel, &translated.backLabel })
            *text = ui::tr(text->c_str()).toStdString();
        // At 290 the button area is 290 - 80 = 210, under 300, so the buttons stack. At 640 the
        // card stops at 440 and its 392 px area puts them side by side.
        for (const auto& [width, height, name] : { std::tuple { 640, 420, "wide" }, std::tuple { 290, 520, "narrow" } })
        {
            SCOPED_TRACE(name);
            Backdrop backdrop;
            AudioStartupRecoveryCard card(translated);
            backdrop.addAndMakeVisible(card);
            // An empty result means a match; otherwise the text says what differed.
            const auto problem = testing::compareWithGolden(testing::renderOffscreen(backdrop, width, height),
                                                            juce::String("audio_startup/card_") + name + "_" + language);
            EXPECT_TRUE(problem.isEmpty()) << problem;
        }
    }
    // The language is shared by the whole process, so leaving it at "ja" would change the tests
    // that run after this one.
    ui::Translation::setLanguage("en");
}

} // namespace
} // namespace tramelo
