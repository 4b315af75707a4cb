/*
 * Opens the app's dialogs on the fixture's navigator, closes them by button, key, barrier or back,
 * and checks the answer each one completes with. ask() opens a confirm dialog and returns its
 * pending result; body() finds the dialog's body in the top route and press() runs a button's
 * action, so a test opens, acts, then reads the result. The answer completes before the route is
 * gone, so after a close the tests settle or pump before they count routes. Further tests cover
 * fading, blurring, card size and golden pictures.
 */
#include "app/widgets/app_popup.h"

#include "app/ui/tr.h"
#include "app/ui/vertical_scroll_view.h"
#include "app/widgets/app_dialog_body.h"
#include "app/widgets/confirm_on_enter.h"
#include "app/widgets/tramelo_shell_dialog.h"
#include "app/helpers/project_name_confirmation.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/offscreen_render.h"

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

class AppPopupTest : public tramelo::testing::KitTest
{
protected:
    ui::RouteResult<bool> ask(ConfirmDialogOptions options = {})
    {
        return showAppConfirmDialog("Delete", &home, "Delete the take?", "Delete take", options);
    }

    // Walks the whole component tree of the top route and returns the last AppDialogBody it meets.
    // Call it only while a dialog with such a body is on top, as the result is dereferenced, and
    // call it again for each new dialog.
    AppDialogBody& body()
    {
        auto* route = navigator.currentRoute();
        EXPECT_NE(route, nullptr);
        AppDialogBody* found = nullptr;
        std::function<void(juce::Component&)> search = [&](juce::Component& c)
        {
            if (auto* b = dynamic_cast<AppDialogBody*>(&c))
                found = b;
            for (auto* child : c.getChildren())
                search(*child);
        };
        search(*route);
        return *found;
    }

    // Runs the action directly, without a mouse event or a turn of the message loop. A component
    // of another type makes the reference cast throw std::bad_cast, which fails the test.
    static void press(juce::Component& c) { dynamic_cast<TrameloFeedbackAction&>(c).onPressed(); }
};

TEST_F(AppPopupTest, ConfirmDialogAnswersTrueOnlyOnConfirm)
{
    struct Case
    {
        const char* name;
        std::function<void()> act;
        bool expected;
    };
    // Button 0 cancels and button 1 confirms. Each act looks up its target when it runs, since
    // every case opens a new dialog.
    const Case cases[] = {
        { "confirm button", [this] { press(body().getButton(1)); }, true },
        { "cancel button", [this] { press(body().getButton(0)); }, false },
        { "barrier tap", [this] { navigator.currentRoute()->dismissByBarrier(); }, false },
        { "back action", [this] { navigator.back(); }, false },
        { "escape", [this] { navigator.currentRoute()->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto answer = ask();
        ASSERT_EQ(navigator.getNumRoutes(), 1);
        EXPECT_FALSE(answer.isComplete());
        c.act();
        // Checked before settle(): the answer must be there as soon as the act returns, not when
        // the route has been removed.
        ASSERT_TRUE(answer.isComplete());
        EXPECT_EQ(answer.get(), c.expected);
        settle();
        EXPECT_EQ(navigator.getNumRoutes(), 0) << "the dialog is gone at once with reduced motion";
    }
}

TEST_F(AppPopupTest, EnterConfirmsOnlyWhileTheDialogIsTheTopRoute)
{
    ConfirmDialogOptions options;
    options.confirmOnEnter = true;
    auto answer = ask(options);
    auto* wrapper = dynamic_cast<ConfirmOnEnter*>(&navigator.currentRoute()->getContent());
    ASSERT_NE(wrapper, nullptr);

    // Another dialog on top: Enter in the first one does nothing.
    auto second = ask();
    // The key counts as handled even here, though the dialog gives no answer.
    EXPECT_TRUE(wrapper->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_FALSE(answer.isComplete());

    navigator.back();
    EXPECT_EQ(second.get(), false);
    // The first route stayed open under the second, so wrapper is still valid and its dialog is
    // now on top.
    EXPECT_TRUE(wrapper->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(answer.get(), true);
}

TEST_F(AppPopupTest, EnterDoesNothingWithoutConfirmOnEnter)
{
    auto answer = ask();
    navigator.currentRoute()->getContent().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_FALSE(answer.isComplete());
}

TEST_F(AppPopupTest, ButtonLabelsAreAlwaysTranslatedTitleOnlyWhenAsked)
{
    // The language is set through a static call and outlasts the test, so English is put back at
    // the end.
    ui::Translation::setLanguage("ko");
    ConfirmDialogOptions options;
    options.localizeText = false;
    showAppConfirmDialog("OK", &home, "Close", "Close", options);
    // With localizeText off the title and message stay as given, although "Close" has a Korean
    // text, as the second dialog shows; the button labels are translated all the same.
    EXPECT_EQ(body().getTitle().getText(), "Close");
    EXPECT_EQ(body().getMessage().getText(), "Close");
    EXPECT_EQ(body().getButton(0).getTitle(), juce::String::fromUTF8("아니요"));
    EXPECT_EQ(body().getButton(1).getTitle(), juce::String::fromUTF8("확인"));
    navigator.back();

    showAppConfirmDialog("OK", &home, "Close", "Close");
    EXPECT_EQ(body().getTitle().getText(), juce::String::fromUTF8("닫기"));
    ui::Translation::setLanguage("en");
}

TEST_F(AppPopupTest, OutsideANavigatorConfirmAnswersFalseAndNothingShows)
{
    juce::Component loose;
    // get() is read straight away: with no navigator to be found the result arrives complete.
    EXPECT_EQ(showAppConfirmDialog("Yes", &loose, "m", "t").get(), false);
    EXPECT_EQ(showAppConfirmDialog("Yes", nullptr, "m", "t").get(), false);
    EXPECT_EQ(navigator.getNumRoutes(), 0);
}

TEST_F(AppPopupTest, MessageDialogCompletesWhenClosedByButtonOrBarrier)
{
    auto closed = showAppMessageDialog(&home, ui::KitIcon::infoOutline, "Saved", "Your project is saved.", "OK");
    EXPECT_FALSE(closed.isComplete());
    EXPECT_EQ(body().getNumButtons(), 1);
    press(body().getButton(0));
    EXPECT_TRUE(closed.isComplete());

    auto again = showAppMessageDialog(&home, ui::KitIcon::infoOutline, "Saved", "Again", "OK");
    navigator.currentRoute()->dismissByBarrier();
    EXPECT_TRUE(again.isComplete());
}

TEST_F(AppPopupTest, FeedbackDialogCompletesWithTheValueItIsClosedWith)
{
    juce::Component* content = nullptr;
    auto result = showTrameloFeedbackDialog<int>([&]
                                                 {
                                                     auto c = std::make_unique<juce::Component>();
                                                     // Ownership goes to the dialog; the raw pointer
                                                     // stays behind so that popFrom can find the route
                                                     // from its content.
                                                     content = c.get();
                                                     return c;
                                                 },
                                                 &home);
    ui::Route::popFrom(*content, 42);
    EXPECT_EQ(result.get(), 42);

    auto wrongType = showTrameloFeedbackDialog<int>([&] { auto c = std::make_unique<juce::Component>(); content = c.get(); return c; }, &home);
    // A String cannot fill a result of int: the dialog still completes, but with no value, so a
    // waiting caller is not left hanging.
    ui::Route::popFrom(*content, juce::String("text"));
    EXPECT_TRUE(wrongType.isComplete());
    EXPECT_FALSE(wrongType.get().has_value());
}

TEST_F(AppPopupTest, NonDismissibleBarrierKeepsTheDialog)
{
    FeedbackDialogOptions options;
    options.barrierDismissible = false;
    auto result = showTrameloFeedbackDialog<bool>([] { return std::make_unique<juce::Component>(); }, &home, options);
    // The option holds off back() as well as the barrier.
    navigator.currentRoute()->dismissByBarrier();
    navigator.back();
    EXPECT_FALSE(result.isComplete());
    EXPECT_EQ(navigator.getNumRoutes(), 1);
}

TEST_F(AppPopupTest, WithAnimationsTheDialogFadesInAndOutWithoutReducedMotionAtOnce)
{
    // The fixture starts with reduced motion, so the route is fully shown at once.
    auto instant = ask();
    EXPECT_FLOAT_EQ(navigator.currentRoute()->getAnimationValue(), 1.0f);
    EXPECT_FALSE(navigator.currentRoute()->isAnimating());
    navigator.back();
    settle();
    EXPECT_EQ(navigator.getNumRoutes(), 0);

    enableAnimations();
    auto animated = ask();
    auto* route = navigator.currentRoute();
    EXPECT_TRUE(route->isAnimating());
    EXPECT_LT(route->getAnimationValue(), 1.0f);
    EXPECT_TRUE(pumpUntil([route] { return ! route->isAnimating(); }));
    EXPECT_FLOAT_EQ(route->getAnimationValue(), 1.0f);
    navigator.back();
    EXPECT_EQ(animated.get(), false) << "answers at once, before the exit animation";
    // The route may be destroyed once its exit ends, so the wait asks the navigator and not route.
    EXPECT_TRUE(pumpUntil([this] { return navigator.getNumRoutes() == 0; }));
}

TEST_F(AppPopupTest, DialogCardKeepsItsMaximumWidthAndScrollsTallContent)
{
    auto tall = std::make_unique<juce::Component>();
    tall->setSize(10, 2000);
    TrameloShellDialog dialog(std::move(tall));
    dialog.setBounds(0, 0, 1200, 500);
    // Content 2000 high does not fit: the card stops at 420 wide and at the dialog's height of
    // 500, and the rest scrolls.
    EXPECT_EQ(dialog.getCardBounds().getWidth(), 420);
    EXPECT_EQ(dialog.getCardBounds().getHeight(), 500);
    EXPECT_TRUE(dialog.getScrollView().canScroll());

    dialog.setBounds(0, 0, 300, 500);
    // Too narrow for 420: 18 is left free at each side, so the card is 300 - 2 * 18 = 264 wide.
    EXPECT_EQ(dialog.getCardBounds().getX(), 18) << "inset from the screen edges";
    EXPECT_EQ(dialog.getCardBounds().getWidth(), 300 - 36);
}

TEST_F(AppPopupTest, DialogMaterialisesOutOfABlurAndBackIntoIt)
{
    // Reduced motion: never blurred, never a picture in its place.
    auto still = ask();
    EXPECT_FLOAT_EQ(navigator.currentRoute()->getCurrentBlur(), 0.0f);
    EXPECT_FALSE(navigator.currentRoute()->isShowingTransitionSnapshot());
    navigator.back();
    settle();

    // Set before the dialog opens, so that the opening starts on the fake clock and moves with
    // advance().
    useFakeClock();
    enableAnimations();
    auto animated = ask();
    auto* route = navigator.currentRoute();
    ASSERT_NE(route, nullptr);
    EXPECT_FLOAT_EQ(route->getCurrentBlur(), 8.0f);
    EXPECT_TRUE(route->isShowingTransitionSnapshot());
    EXPECT_EQ(route->getContent().getAlpha(), 0.0f) << "the blurred picture stands in for the live content";

    // 120 ms in, the blur lies between its start of 8 and 0. The pump gives the route a turn of
    // the message loop to take up the new time.
    advance(120);
    EXPECT_TRUE(pumpUntil([&] { return route->getCurrentBlur() > 0.0f && route->getCurrentBlur() < 8.0f; }));

    // 370 ms in all ends the opening; the live content is then back, opaque and without a
    // transform.
    advance(250);
    ASSERT_TRUE(pumpUntil([&] { return ! route->isAnimating(); }));
    EXPECT_FLOAT_EQ(route->getCurrentBlur(), 0.0f);
    EXPECT_FALSE(route->isShowingTransitionSnapshot());
    EXPECT_EQ(route->getContent().getAlpha(), 1.0f);
    EXPECT_TRUE(route->getContent().getTransform().isIdentity());

    navigator.back();
    advance(200);
    EXPECT_TRUE(pumpUntil([&] { return route->getCurrentBlur() > 1.0f; })) << "closing blurs it again";
    advance(250);
    EXPECT_TRUE(pumpUntil([this] { return navigator.getNumRoutes() == 0; }));
}

// The program's questions over the shell's page colour, in each language,
// compared with tests/golden/questions/<question>_<language>.png: the name
// conflict as its own function asks it, and the timeline's row deletion with
// its caller's texts and options.
TEST_F(AppPopupTest, TheProgramsQuestionsLookLikeTheirGoldensInEveryLanguage)
{
    struct Page final : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF090909)); }
    } page;
    // page is a local, so home is put back as the navigator's home before page goes out of scope.
    navigator.setHome(&page);
    // compareWithGolden returns an empty text for a match and otherwise the problem. The routes
    // are closed afterwards so that each question is drawn alone.
    const auto check = [&](const char* name, const char* language) {
        settle();
        const auto problem = tramelo::testing::compareWithGolden(tramelo::testing::renderOffscreen(messenger, 520, 320),
                                                                 juce::String("questions/") + name + "_" + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
        closeAllRoutes();
    };
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        // Set before the questions are built, as ui::tr is called on their texts there and then.
        ui::Translation::setLanguage(language);
        const auto conflict = confirmProjectNameConflict(appConfirmDialogPresenter(&page), ui::Translation::currentContext(), "Morning Sketch");
        check("name_conflict", language);

        ConfirmDialogOptions options;
        options.cancelLabel = "Cancel";
        options.confirmOnEnter = true;
        options.icon = ui::KitIcon::deleteOutline;
        options.localizeText = false;
        const auto deletion = showAppConfirmDialog("Delete", &page, ui::tr("Delete this row and all its clips?"), ui::tr("Delete Row"), options);
        check("delete_row", language);
    }
    ui::Translation::setLanguage("en");
    navigator.setHome(&home);
}

} // namespace
