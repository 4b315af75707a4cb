/*
 * Shows notices through showAppSnackBar, or through buildAppSnackBar and the messenger directly,
 * and checks where they sit, when they leave and what covers them. The messenger has one current
 * notice and a queue; current() reads the shown one afresh, since it changes with each
 * replacement. Without animations a new notice replaces the old at once. With useFakeClock() and
 * enableAnimations() the old one fades out first, and a test must advance the clock and then pump
 * before it sees the next.
 */
#include "app/widgets/app_snack_bar.h"

#include "app/ui/bottom_sheet_route.h"
#include "app/ui/kit_text.h"
#include "app/ui/preferred_height.h"
#include "app/widgets/app_popup.h"
#include "tests/app/widgets/kit_test_fixture.h"

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;
using Mode = ui::ScaffoldMessenger::KeyboardMode;

class AppSnackBarTest : public tramelo::testing::KitTest
{
protected:
    // The time counts for a notice without an action; one with an action persists however short ms
    // is.
    static SnackBarOptions lasting(int ms, std::optional<SnackBarAction> action = std::nullopt)
    {
        SnackBarOptions o;
        o.durationMs = ms;
        o.action = std::move(action);
        return o;
    }

    // Null with no notice up, and also for content of another type; tests that build their own
    // content ask the messenger instead.
    AppSnackBarContent* current() { return dynamic_cast<AppSnackBarContent*>(messenger.getCurrentContent()); }
};

TEST(AppSnackBarMargin, BottomMarginClearsShellPaddingClearanceAndKeyboard)
{
    struct Case
    {
        float clearance, keyboard;
        Mode mode;
        float expected;
    };
    // The margin starts as the larger of 44 and clearance + 12. When the page resizes, the
    // keyboard is taken off and the result held at 16 or more: 400 + 12 - 100 = 312. With
    // keepsSize the notice must clear the keyboard itself: 300 + 16 = 316. noScaffold gives the
    // same 16 as resizes here.
    const Case cases[] = {
        { 0, 0, Mode::resizes, 44 },     // 28 + 16
        { 100, 0, Mode::resizes, 112 },  // 100 + 12 beats 44
        { 0, 300, Mode::keepsSize, 316 }, // above the keyboard
        { 0, 300, Mode::resizes, 16 },   // the page already moved up: 44 - 300, raised to 16
        { 0, 300, Mode::noScaffold, 16 },
        { 0, 0, Mode::keepsSize, 44 },
        { 400, 100, Mode::resizes, 312 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.clearance << " / " << c.keyboard << " / " << int(c.mode));
        EXPECT_FLOAT_EQ(appSnackBarBottomMargin(c.clearance, c.keyboard, c.mode), c.expected);
    }
}

TEST(AppToastBodyLimits, MaxHeightIsHalfTheFreeScreenWithin64And320)
{
    // Half of what the two further arguments leave free: (600 - 300 - 40) / 2 = 130. 1000 / 2 =
    // 500 is cut to 320, and 100 / 2 = 50 is raised to 64.
    EXPECT_FLOAT_EQ(AppToastBody::toastMaxHeight(600, 0, 0), 300);
    EXPECT_FLOAT_EQ(AppToastBody::toastMaxHeight(1000, 0, 0), 320);
    EXPECT_FLOAT_EQ(AppToastBody::toastMaxHeight(600, 300, 40), 130);
    EXPECT_FLOAT_EQ(AppToastBody::toastMaxHeight(100, 0, 0), 64);
}

TEST_F(AppSnackBarTest, SecondNoticeReplacesTheFirst)
{
    showAppSnackBar(&home, "First");
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->getMessage(), "First");
    // No pump is needed between the two: with reduced motion the first goes within the call,
    // leaving nothing queued.
    showAppSnackBar(&home, "Second", { 0, 3000, AppPopupTone::error });
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->getMessage(), "Second");
    EXPECT_EQ(current()->getTone(), AppPopupTone::error);
    EXPECT_EQ(messenger.getNumQueued(), 0);
    EXPECT_EQ(messenger.getCurrentMargin(), ui::EdgeInsets::only(16, 0, 16, 44));
}

TEST_F(AppSnackBarTest, NoticeUsesTheKeyboardModeOfItsMessenger)
{
    messenger.keyboardMode = Mode::keepsSize;
    ui::MediaSettings::current().keyboardBottomInset = 300;
    showAppSnackBar(&home, "Typed");
    // 300 + 16: a page that keeps its size leaves the notice to clear the keyboard.
    EXPECT_EQ(messenger.getCurrentMargin()->bottom, 316);
}

TEST_F(AppSnackBarTest, CloseButtonHidesTheNotice)
{
    showAppSnackBar(&home, "Closable");
    // triggerClick only posts the click, so the notice goes when the message loop runs.
    dynamic_cast<juce::Button&>(current()->getCloseButton()).triggerClick();
    EXPECT_TRUE(pumpUntil([this] { return messenger.getCurrentContent() == nullptr; }));
}

TEST_F(AppSnackBarTest, NoticeOutsideAMessengerIsNotShown)
{
    juce::Component loose;
    showAppSnackBar(&loose, "Lost");
    showAppSnackBar(nullptr, "Lost");
    // The fixture's messenger must not be picked as a fallback for an asker that has none above
    // it.
    EXPECT_EQ(messenger.getCurrentContent(), nullptr);
}

TEST_F(AppSnackBarTest, NoticeWithoutActionTimesOutWithActionPersists)
{
    messenger.showSnackBar(buildAppSnackBar(AppToastBody::makeMessageText("Timed"), &home, lasting(10)));
    EXPECT_NE(messenger.getCurrentContent(), nullptr);
    EXPECT_TRUE(pumpUntil([this] { return messenger.getCurrentContent() == nullptr; }));

    messenger.showSnackBar(buildAppSnackBar(AppToastBody::makeMessageText("Kept"), &home, lasting(10, SnackBarAction { "Undo", [] {} })));
    // Six times the notice's 10 ms, enough for a timeout to fire if the action did not hold it
    // off.
    pumpFor(60);
    EXPECT_NE(messenger.getCurrentContent(), nullptr) << "an action makes the notice persist";
}

// A notice's action acts once and closes the notice; a notice the action
// brings takes its place instead of being closed with it.
TEST_F(AppSnackBarTest, ANoticesActionRunsOnceAndClosesTheNotice)
{
    useFakeClock();
    enableAnimations(); // the notice is still there, fading out, when the second press comes
    for (const bool showsAnother : { false, true })
    {
        SCOPED_TRACE(showsAnother ? "the action shows a notice" : "the action only acts");
        int runs = 0;
        // runs belongs to one round and act holds a reference to it, so the messenger is cleared
        // before the round ends.
        const auto act = [this, &runs, showsAnother] {
            ++runs;
            if (showsAnother)
                showAppSnackBar(&home, "Copy saved.");
        };
        messenger.showSnackBar(buildAppSnackBar(AppToastBody::makeMessageText("Save failed."), &home, lasting(10, SnackBarAction { "Retry", act })));
        // Ends the entry, so that the presses meet a fully shown notice. The 10 ms do not end it,
        // because it has an action.
        advance(ui::ScaffoldMessenger::transitionMs);
        auto* notice = dynamic_cast<AppToastBody*>(messenger.getCurrentContent());
        ASSERT_NE(notice, nullptr);
        auto* action = dynamic_cast<juce::Button*>(notice->getActionButton());
        ASSERT_NE(action, nullptr);
        // Both clicks are posted and arrive in settle(). The fake clock stands still meanwhile, so
        // the fading notice is there for the second one, which must not run the action again.
        action->triggerClick();
        action->triggerClick(); // a double press
        settle();
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(messenger.isCurrentLeaving()) << "the action closes its notice";

        // One transition for the notice to leave and one for a next to enter.
        advance(2 * ui::ScaffoldMessenger::transitionMs);
        // notice may be destroyed by now; only its address is compared.
        ASSERT_TRUE(pumpUntil([&] { return messenger.getCurrentContent() != notice; }));
        if (showsAnother)
        {
            ASSERT_NE(current(), nullptr);
            EXPECT_EQ(current()->getMessage(), "Copy saved.");
            EXPECT_FALSE(messenger.isCurrentLeaving());
        }
        else
            EXPECT_EQ(messenger.getCurrentContent(), nullptr);
        messenger.clearSnackBars();
        advance(2 * ui::ScaffoldMessenger::transitionMs);
        ASSERT_TRUE(pumpUntil([this] { return messenger.getCurrentContent() == nullptr; }));
    }
}

// The editor's notices close through whatever notice is current: without
// animations the action's own notice replaces the pressed one at once, and
// the close that follows the action must leave it up.
TEST_F(AppSnackBarTest, WithoutAnimationsTheNoticeAnActionShowsStaysUp)
{
    // Names no particular notice: it closes the one that is current when it is called.
    const auto hideCurrent = [this] { messenger.hideCurrentSnackBar(); };
    ui::ScaffoldMessenger::SnackBar bar;
    // hideCurrent is both the body's close callback and the action's first step. The action hides
    // its own notice and shows another, which is current by the time the action returns, so a
    // further unguarded hideCurrent would close the new one.
    bar.content = std::make_unique<AppToastBody>(AppToastBody::makeMessageText("Save failed."), AppPopupTone::info, hideCurrent,
                                                 SnackBarAction { "Retry", [this, hideCurrent] {
                                                                     hideCurrent();
                                                                     showAppSnackBar(&home, "Comments could not be saved.");
                                                                 } });
    bar.persist = true;
    messenger.showSnackBar(std::move(bar));
    auto* notice = dynamic_cast<AppToastBody*>(messenger.getCurrentContent());
    ASSERT_NE(notice, nullptr);
    auto* action = dynamic_cast<juce::Button*>(notice->getActionButton());
    ASSERT_NE(action, nullptr);
    action->triggerClick();
    settle();
    // notice and action may have gone with the replaced content; from here on only current() is
    // read.
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->getMessage(), "Comments could not be saved.");
    EXPECT_FALSE(messenger.isCurrentLeaving());
}

// The notice outlives the view that asked for it (a screen replaced while
// it shows): its buttons still close it.
TEST_F(AppSnackBarTest, ANoticesButtonsCloseItAfterTheViewThatAskedHasGone)
{
    for (const bool byAction : { false, true })
    {
        SCOPED_TRACE(byAction ? "its action" : "its close button");
        // Held by pointer so that it can be destroyed while its notice is up.
        auto asker = std::make_unique<juce::Component>();
        home.addAndMakeVisible(*asker);
        std::optional<SnackBarAction> action;
        if (byAction)
            action = SnackBarAction { "Retry", [] {} };
        // 86400 * 1000 ms is one day and fits an int, so in the close button's round no timeout
        // can pass for the press.
        messenger.showSnackBar(buildAppSnackBar(AppToastBody::makeMessageText("Could not open this link right now."), asker.get(),
                                                lasting(86400 * 1000, action)));
        // From here a button callback that still used the asker would touch a dead component.
        asker.reset();
        auto* notice = dynamic_cast<AppToastBody*>(messenger.getCurrentContent());
        ASSERT_NE(notice, nullptr);
        auto* pressed = dynamic_cast<juce::Button*>(byAction ? notice->getActionButton() : &notice->getCloseButton());
        ASSERT_NE(pressed, nullptr);
        pressed->triggerClick();
        EXPECT_TRUE(pumpUntil([this] { return messenger.getCurrentContent() == nullptr; }));
        // Leaves nothing behind for the second round, even when the check before it failed.
        messenger.clearSnackBars();
        ASSERT_TRUE(pumpUntil([this] { return messenger.getCurrentContent() == nullptr; }));
    }
}

TEST_F(AppSnackBarTest, PlainContentIsFramedAsAnInfoNotice)
{
    // Only built, not shown, so the framing and the defaults can be read from the bar itself.
    auto bar = buildAppSnackBar(AppToastBody::makeMessageText("Plain"), &home);
    auto* body = dynamic_cast<AppToastBody*>(bar.content.get());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getTone(), AppPopupTone::info);
    EXPECT_EQ(bar.durationMs, 4000);
    EXPECT_FALSE(bar.persist);

    auto ready = std::make_unique<AppSnackBarContent>("Ready", [] {}, AppPopupTone::success);
    // std::move empties ready, so the address is kept to prove that the content was passed through
    // and not framed again.
    auto* raw = ready.get();
    EXPECT_EQ(buildAppSnackBar(std::move(ready), &home).content.get(), raw) << "used directly";
}

TEST_F(AppSnackBarTest, LongMessageNeverGrowsBeyondHalfTheFreeHeightAndScrolls)
{
    juce::String longText;
    for (int i = 0; i < 80; ++i)
        longText << "A very long message that keeps going. ";
    showAppSnackBar(&home, longText);
    auto* notice = current();
    ASSERT_NE(notice, nullptr);
    EXPECT_LE(notice->getHeight(), 300); // 600 / 2
    EXPECT_LE(notice->getCardBounds().getWidth(), 420);
    EXPECT_TRUE(notice->getScrollView().canScroll());

    // Half of 1200 is 600, so here the limit of 320 holds. The first notice is replaced, hence
    // current() and not notice.
    messenger.setBounds(0, 0, 800, 1200);
    showAppSnackBar(&home, longText);
    EXPECT_LE(current()->getHeight(), 320);
}

// Clearing takes the waiting notices too: none shows after the screen that queued them has gone.
TEST_F(AppSnackBarTest, ClearingDropsTheQueuedNoticesAndHidesTheCurrentOne)
{
    useFakeClock();
    enableAnimations();
    showAppSnackBar(&home, "First");
    // Shows the first notice fully; with the clock then still, it is leaving while the later ones
    // wait.
    advance(ui::ScaffoldMessenger::transitionMs);
    showAppSnackBar(&home, "Second");
    showAppSnackBar(&home, "Third");
    ASSERT_GE(messenger.getNumQueued(), 1);

    messenger.clearSnackBars();
    EXPECT_EQ(messenger.getNumQueued(), 0);
    EXPECT_TRUE(messenger.isCurrentLeaving());
    advance(2 * ui::ScaffoldMessenger::transitionMs);
    ASSERT_TRUE(pumpUntil([this] { return current() == nullptr; }));
    // Time for a queued notice to come up, had one been left.
    advance(2 * ui::ScaffoldMessenger::transitionMs);
    EXPECT_EQ(current(), nullptr) << "nothing queued comes after";
}

// Each call replaces the notice before it, also one still waiting for the
// one it replaced to fade out: of three in a row only the last comes next.
TEST_F(AppSnackBarTest, OfThreeNoticesInARowTheLastFollowsTheFirst)
{
    useFakeClock();
    enableAnimations();
    showAppSnackBar(&home, "First");
    advance(ui::ScaffoldMessenger::transitionMs);
    // No time passes between the two calls, so "Second" is still waiting when "Third" takes its
    // place.
    for (const auto* message : { "Second", "Third" })
        showAppSnackBar(&home, message);
    EXPECT_TRUE(messenger.isCurrentLeaving());
    EXPECT_EQ(messenger.getNumQueued(), 1);
    advance(ui::ScaffoldMessenger::transitionMs);
    // "First" is current too while it fades out, so the wait also asks for a notice that is not
    // leaving.
    ASSERT_TRUE(pumpUntil([this] { return current() != nullptr && ! messenger.isCurrentLeaving(); }));
    EXPECT_EQ(current()->getMessage(), "Third");
    EXPECT_EQ(messenger.getNumQueued(), 0);
}

TEST_F(AppSnackBarTest, ReplacedNoticeFadesOutBeforeTheNextFadesIn)
{
    useFakeClock();
    enableAnimations();
    showAppSnackBar(&home, "First");
    advance(ui::ScaffoldMessenger::transitionMs);
    // Visibility follows the clock at once, while the component's alpha follows on a pumped frame;
    // so alpha is waited for and visibility read directly.
    ASSERT_TRUE(pumpUntil([this] { return current()->getAlpha() == 1.0f; }));

    showAppSnackBar(&home, "Second");
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->getMessage(), "First") << "the first notice is still leaving";
    EXPECT_TRUE(messenger.isCurrentLeaving());
    EXPECT_EQ(messenger.getNumQueued(), 1);

    advance(ui::ScaffoldMessenger::transitionMs / 2);
    EXPECT_GT(messenger.getCurrentVisibility(), 0.0f);
    EXPECT_LT(messenger.getCurrentVisibility(), 1.0f);
    EXPECT_TRUE(pumpUntil([this] { return std::abs(current()->getAlpha() - messenger.getCurrentVisibility()) < 0.01f; }));

    // The first half of this step ends the exit. The second notice starts its own fade only after
    // that, so it is current and still partly faded here.
    advance(ui::ScaffoldMessenger::transitionMs);
    ASSERT_TRUE(pumpUntil([this] { return current() != nullptr && current()->getMessage() == "Second"; }));
    EXPECT_EQ(current()->getMessage(), "Second");
    EXPECT_FALSE(messenger.isCurrentLeaving());
    EXPECT_LT(messenger.getCurrentVisibility(), 1.0f) << "the second notice is entering";
    advance(ui::ScaffoldMessenger::transitionMs);
    EXPECT_FLOAT_EQ(messenger.getCurrentVisibility(), 1.0f);
    EXPECT_TRUE(pumpUntil([this] { return current()->getAlpha() == 1.0f; }));
}

TEST_F(AppSnackBarTest, HidingANoticeThatIsStillEnteringEndsIt)
{
    useFakeClock();
    enableAnimations();
    showAppSnackBar(&home, "Brief");
    messenger.hideCurrentSnackBar(); // at once, before a single frame
    // The entry has not drawn a frame when the exit begins; the exit still has to end and clear
    // both the content and the leaving flag.
    advance(ui::ScaffoldMessenger::transitionMs);
    EXPECT_TRUE(pumpUntil([this] { return messenger.getCurrentContent() == nullptr; }));
    EXPECT_FALSE(messenger.isCurrentLeaving());
}

TEST_F(AppSnackBarTest, DialogsAndTheirBarriersCoverTheNotice)
{
    messenger.setVisible(true); // hit tests look only at visible components
    showAppSnackBar(&home, "Beneath");
    auto* notice = current();
    ASSERT_NE(notice, nullptr);
    // Hit tests run in the messenger's coordinates, so the notice's centre is converted first. The
    // component hit may also be a child of the notice.
    const auto centre = messenger.getLocalPoint(notice, notice->getLocalBounds().getCentre());
    EXPECT_TRUE(notice == messenger.getComponentAt(centre) || notice->isParentOf(messenger.getComponentAt(centre)));

    showAppMessageDialog(&home, ui::KitIcon::infoOutline, "Title", "Message", "OK");
    ASSERT_NE(navigator.currentRoute(), nullptr);
    auto* hit = messenger.getComponentAt(centre);
    EXPECT_TRUE(hit == navigator.currentRoute() || navigator.currentRoute()->isParentOf(hit)) << "the barrier takes the press";
    EXPECT_EQ(ui::ScaffoldMessenger::of(*notice), &messenger);

    navigator.back();
    settle();
    // A dialog that has come and gone must not leave later notices raised above the next one.
    showAppSnackBar(&home, "Still beneath later dialogs");
    showAppMessageDialog(&home, ui::KitIcon::infoOutline, "Title", "Message", "OK");
    hit = messenger.getComponentAt(messenger.getLocalPoint(current(), current()->getLocalBounds().getCentre()));
    EXPECT_TRUE(hit == navigator.currentRoute() || navigator.currentRoute()->isParentOf(hit));
}

// A notice asked for on a sheet or a dialog shows over it, not under its
// barrier, and takes only its card: a press beside it reaches what lies
// beneath. What is opened after it covers it, the page's own notices stay
// under the route, and once the route has gone the notices sit over the page.
TEST_F(AppSnackBarTest, NoticesAskedForOnASheetOrADialogShowOverIt)
{
    struct Sheet : juce::Component, ui::PreferredHeight
    {
        float getPreferredHeight(float) const override { return 300.0f; }
    };
    messenger.setVisible(true); // hit tests look only at visible components
    // True if the topmost component at that point is c or lies within it. The point is in the
    // messenger's coordinates.
    const auto lies = [this](juce::Point<int> at, const juce::Component& c)
    {
        auto* hit = messenger.getComponentAt(at);
        return hit == &c || c.isParentOf(hit);
    };
    // The sheet and the dialog go through the same steps. Their results are dropped, as only the
    // stacking matters.
    const std::function<void()> openers[] = {
        [this] { (void) ui::showModalBottomSheet<bool>(home, std::make_unique<Sheet>(), 0.58f); },
        [this] { (void) showAppMessageDialog(&home, ui::KitIcon::infoOutline, "Title", "Message", "OK"); },
    };
    for (const auto& open : openers)
    {
        open();
        settle();
        auto* route = navigator.currentRoute();
        ASSERT_NE(route, nullptr);
        // Asking from the route's content is what puts the notice over that route; with home as
        // the asker it goes under.
        showAppSnackBar(&route->getContent(), "Verification code sent.");
        auto* notice = current();
        ASSERT_NE(notice, nullptr);
        // Taken once for the round: the later notices are tested at this first card's centre.
        const auto card = messenger.getLocalArea(notice, notice->getCardBounds());
        EXPECT_TRUE(lies(card.getCentre(), *notice)) << "the notice lies under the route that asked for it";
        // 20 to the left is beside the card but level with it, where a notice that took presses
        // across its whole width would catch them.
        EXPECT_TRUE(lies({ card.getX() - 20, card.getCentreY() }, *route)) << "beside its card the route takes the press";
        if (dynamic_cast<ui::BottomSheetRoute*>(route) != nullptr)
            EXPECT_TRUE(lies({ card.getX() - 20, card.getCentreY() }, route->getContent())) << "the sheet under the notice keeps its presses";

        showAppMessageDialog(&route->getContent(), ui::KitIcon::infoOutline, "Over", "Opened after the notice", "OK");
        EXPECT_TRUE(lies(card.getCentre(), *navigator.currentRoute())) << "a dialog opened later covers the notice";
        navigator.back();
        settle();
        // With the later dialog gone the notice is on top again, without being asked for anew.
        EXPECT_TRUE(lies(card.getCentre(), *notice));

        showAppSnackBar(&home, "From the page");
        // Waits for the text, as the stacking is to be tested with the new notice and not the one
        // it replaces.
        ASSERT_TRUE(pumpUntil([this] { return current() != nullptr && current()->getMessage() == "From the page"; }));
        EXPECT_TRUE(lies(card.getCentre(), *route)) << "the page's notice stays under the route";
        showAppSnackBar(&route->getContent(), "Asked again");
        ASSERT_TRUE(pumpUntil([this] { return current() != nullptr && current()->getMessage() == "Asked again"; }));
        EXPECT_TRUE(lies(card.getCentre(), *current()));

        // route is not used after this; the notice stays although the content that asked for it
        // has gone.
        closeAllRoutes();
        ASSERT_EQ(navigator.getNumRoutes(), 0);
        EXPECT_TRUE(lies(card.getCentre(), *current())) << "the notice outlives its route, over the page";
        showAppMessageDialog(&home, ui::KitIcon::infoOutline, "Title", "Message", "OK");
        EXPECT_TRUE(lies(card.getCentre(), *navigator.currentRoute())) << "and is back under later dialogs";
        closeAllRoutes();
        // The second opener needs a messenger with no notice up.
        messenger.clearSnackBars();
        ASSERT_TRUE(pumpUntil([this] { return current() == nullptr; }));
    }
}

} // namespace
