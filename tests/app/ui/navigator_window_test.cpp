#include "app/screens/audio_editor/undo/undo_history_sheet.h"
#include "app/ui/animation_clock.h"
#include "app/ui/bottom_sheet_route.h"
#include "app/ui/drop_keyboard_focus.h"
#include "app/ui/find_descendant.h"
#include "app/ui/focus_home_traverser.h"
#include "app/ui/navigator.h"
#include "app/ui/next_turn.h"
#include "app/ui/preferred_height.h"
#include "app/ui/primary_presses_only.h"
#include "app/ui/scaffold_messenger.h"
#include "app/widgets/app_popup.h"
#include "tests/support/peer_click.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo::testing
{
namespace
{

// A column of controls that take the keys, named "<name> 0", "<name> 1" and on.
struct Controls : juce::Component, ui::PreferredHeight
{
    explicit Controls(int count, const juce::String& name = "control")
    {
        for (int i = 0; i < count; ++i)
        {
            auto& c = *buttons.emplace_back(std::make_unique<juce::Component>(name + " " + juce::String(i)));
            c.setWantsKeyboardFocus(true);
            addAndMakeVisible(c);
            c.setBounds(10, 10 + 40 * i, 100, 30);
        }
    }
    float getPreferredHeight(float) const override { return 120.0f; }
    std::vector<std::unique_ptr<juce::Component>> buttons;
};

// Keyboard focus needs a window: a navigator shown on a private X server.
class NavigatorWindowTest : public XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (auto* c : { &page, &field, &other })
            c->setWantsKeyboardFocus(true);
        page.addAndMakeVisible(field);
        page.addAndMakeVisible(other);
        field.setBounds(10, 10, 100, 30);
        other.setBounds(10, 50, 100, 30);
        navigator = std::make_unique<ui::Navigator>();
        navigator->setHome(&page);
        navigator->setBounds(0, 0, 400, 300);
        ASSERT_TRUE(showWindow(*navigator));
    }

    void TearDown() override
    {
        navigator.reset();
        XvfbWindowTest::TearDown();
    }

    // A route whose content holds one focusable child; it takes the keys when shown.
    juce::Component* push()
    {
        auto content = std::make_unique<juce::Component>();
        auto* inner = new juce::Component();
        inner->setWantsKeyboardFocus(true);
        content->addAndMakeVisible(inner);
        inner->setBounds(0, 0, 50, 20);
        ui::Route::Options options;
        options.enterMs = options.exitMs = 0;
        auto* shown = content.get();
        navigator->push<bool>(std::make_unique<ui::Route>(std::move(content), options));
        EXPECT_TRUE(navigator->currentRoute()->hasKeyboardFocus(true)) << "the route did not take the keys";
        owned.emplace_back(inner);
        return shown->getChildComponent(0);
    }

    ::testing::AssertionResult closeTop(int routesLeft)
    {
        navigator->currentRoute()->pop(false);
        if (pumpUntil([&] { return navigator->getNumRoutes() == routesLeft; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the route never went";
    }

    // Tab, or Shift-Tab, pressed on the window with the keys on `from`; where they went.
    juce::String pressTab(juce::Component& from, bool forwards)
    {
        from.grabKeyboardFocus();
        from.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::tabKey, forwards ? juce::ModifierKeys() : juce::ModifierKeys::shiftModifier, 0));
        return focusedName();
    }

    static juce::String focusedName()
    {
        auto* c = juce::Component::getCurrentlyFocusedComponent();
        if (c == nullptr)
            return "nothing";
        return c->getName().isNotEmpty() ? c->getName() : juce::String(typeid(*c).name());
    }

    juce::Component page { "page" }, field { "field" }, other { "other" };
    std::unique_ptr<ui::Navigator> navigator;
    std::vector<std::unique_ptr<juce::Component>> owned;
};

TEST_F(NavigatorWindowTest, ContentThatTakesTheKeysAsItShowsKeepsThem)
{
    // Like a dialog that wants every key from its first frame.
    struct Eager : juce::Component
    {
        Eager() { setWantsKeyboardFocus(true); }
        void parentHierarchyChanged() override
        {
            if (isShowing())
                grabKeyboardFocus();
        }
    };
    auto content = std::make_unique<Eager>();
    auto* eager = content.get();
    ui::Route::Options options;
    options.enterMs = options.exitMs = 0;
    navigator->push<bool>(std::make_unique<ui::Route>(std::move(content), options));
    EXPECT_TRUE(eager->hasKeyboardFocus(false)) << "the keys are on " << focusedName();
}

TEST_F(NavigatorWindowTest, AClosedRouteGivesTheKeysBackToWhatHadThemWhenItOpened)
{
    field.grabKeyboardFocus();
    push();
    // Escape through the window, as the keyboard sends it.
    navigator->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([&] { return navigator->getNumRoutes() == 0; }));
    EXPECT_TRUE(field.hasKeyboardFocus(false)) << "the keys are on " << focusedName();

    // Two routes: each gives back what it took.
    other.grabKeyboardFocus();
    auto* lower = push();
    lower->grabKeyboardFocus();
    push();
    ASSERT_TRUE(closeTop(1));
    EXPECT_TRUE(lower->hasKeyboardFocus(false)) << "the keys are on " << focusedName();
    ASSERT_TRUE(closeTop(0));
    EXPECT_TRUE(other.hasKeyboardFocus(false)) << "the keys are on " << focusedName();
}

// A closing route still shows while it fades out, but a key pressed again
// must not reach it: the keys go back as it begins to go, also to a page an
// opaque route hid until then.
TEST_F(NavigatorWindowTest, AClosingRouteGivesTheKeysBackAsItBeginsToGo)
{
    struct Opaque : juce::Component
    {
        Opaque() { setOpaque(true); }
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    };
    for (const bool opaque : { false, true })
    {
        SCOPED_TRACE(opaque ? "an opaque page" : "a dialog");
        field.grabKeyboardFocus();
        std::unique_ptr<juce::Component> content = opaque ? std::make_unique<Opaque>() : std::make_unique<juce::Component>();
        auto& inner = *owned.emplace_back(std::make_unique<juce::Component>("inner"));
        inner.setWantsKeyboardFocus(true);
        inner.setBounds(0, 0, 50, 20);
        content->addAndMakeVisible(inner);
        ui::Route::Options options;
        options.enterMs = 0; // fully in at once; it still fades out
        navigator->push<bool>(std::make_unique<ui::Route>(std::move(content), options));
        ASSERT_EQ(page.isVisible(), ! opaque);
        inner.grabKeyboardFocus();
        ASSERT_TRUE(inner.hasKeyboardFocus(false));

        navigator->currentRoute()->pop(false);
        ASSERT_EQ(navigator->getNumRoutes(), 1) << "still fading out";
        EXPECT_TRUE(field.hasKeyboardFocus(false)) << "the keys are on " << focusedName();
        ASSERT_TRUE(pumpUntil([&] { return navigator->getNumRoutes() == 0; }));
        EXPECT_TRUE(field.hasKeyboardFocus(false)) << "once it went, the keys are on " << focusedName();
    }
}

// A route that closes under another one (a loading dialog under the page it
// opened) leaves the keys it found to the route above: closing that one later
// gives them back to the page, not to the navigator.
TEST_F(NavigatorWindowTest, ARouteClosedUnderAnotherLeavesItWhatHadTheKeys)
{
    for (const bool waitForTheLowerToGo : { true, false })
    {
        SCOPED_TRACE(waitForTheLowerToGo ? "the lower one gone first" : "the upper one closed at once");
        field.grabKeyboardFocus();
        push();
        auto* lower = navigator->currentRoute();
        auto* upperField = push();
        upperField->grabKeyboardFocus();
        lower->pop(false);
        EXPECT_TRUE(upperField->hasKeyboardFocus(false)) << "the keys are on " << focusedName();
        if (waitForTheLowerToGo)
            ASSERT_TRUE(pumpUntil([&] { return navigator->getNumRoutes() == 1; }));
        ASSERT_TRUE(closeTop(0));
        EXPECT_TRUE(field.hasKeyboardFocus(false)) << "the keys are on " << focusedName();
    }
}

TEST_F(NavigatorWindowTest, WhatHadTheKeysGoneOrHiddenLeavesThemWithTheTopRoute)
{
    // Hidden meanwhile: the route below takes them, as before.
    auto* lower = push();
    lower->grabKeyboardFocus();
    push();
    lower->setVisible(false);
    ASSERT_TRUE(closeTop(1));
    EXPECT_TRUE(navigator->currentRoute()->hasKeyboardFocus(false)) << "the keys are on " << focusedName();

    // Deleted meanwhile: nothing to give them back to, and nothing breaks.
    ASSERT_TRUE(closeTop(0));
    auto gone = std::make_unique<juce::Component>("gone");
    gone->setWantsKeyboardFocus(true);
    page.addAndMakeVisible(*gone);
    gone->setBounds(10, 90, 100, 30);
    gone->grabKeyboardFocus();
    push();
    gone.reset();
    ASSERT_TRUE(closeTop(0));
    EXPECT_TRUE(navigator->hasKeyboardFocus(false)) << "the keys are on " << focusedName();
}

// A replacement takes the keys only when it is on top: a dialog opened over
// the replaced route keeps them.
TEST_F(NavigatorWindowTest, AReplacementTakesTheKeysOnlyAsTheTopRoute)
{
    // With a dialog over the replaced route, its field typed in keeps the keys.
    const auto replaceCurrentUnder = [this](bool dialogOver) {
        auto* old = navigator->currentRoute();
        juce::Component* field = dialogOver ? push() : nullptr;
        if (field != nullptr)
            field->grabKeyboardFocus();
        ui::Route::Options options;
        options.enterMs = options.exitMs = 0;
        auto replacement = std::make_unique<ui::Route>(std::make_unique<juce::Component>(), options);
        auto* shown = replacement.get();
        auto replacing = navigator->replace(*old, std::move(replacement));
        if (field != nullptr)
            EXPECT_TRUE(field->hasKeyboardFocus(false)) << "the keys are on " << focusedName();
        EXPECT_TRUE(pumpUntil([&] { return replacing.isDone(); }));
        if (field != nullptr)
            EXPECT_TRUE(field->hasKeyboardFocus(false)) << "once the old route went, the keys are on " << focusedName();
        return shown;
    };

    push();
    auto* under = replaceCurrentUnder(true);
    EXPECT_NE(navigator->currentRoute(), under);

    ASSERT_TRUE(closeTop(1));
    auto* alone = replaceCurrentUnder(false);
    EXPECT_TRUE(alone->hasKeyboardFocus(true)) << "the keys are on " << focusedName();
}

// A tab switch drops the keys of the control that had them: the navigator
// around it takes them, as a focus scope would, so Tab goes on from there.
// Dropped to nothing, Tab reached no control until a click.
TEST_F(NavigatorWindowTest, DroppedKeysStayWithTheNavigatorSoTabGoesOn)
{
    // Inside a window, as the application's navigators are.
    juce::Component window;
    navigator->removeFromDesktop();
    window.addAndMakeVisible(*navigator);
    window.setBounds(navigator->getBounds());
    ASSERT_TRUE(showWindow(window));
    field.grabKeyboardFocus();
    ui::dropKeyboardFocus();
    EXPECT_FALSE(field.hasKeyboardFocus(false));
    EXPECT_TRUE(navigator->hasKeyboardFocus(false)) << "the keys are on " << focusedName();

    navigator->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::tabKey));
    EXPECT_TRUE(page.hasKeyboardFocus(true)) << "Tab went to " << focusedName();

    ui::dropKeyboardFocus(); // with nothing but the navigator focused, it keeps them
    EXPECT_TRUE(navigator->hasKeyboardFocus(false)) << "the keys are on " << focusedName();
    window.removeChildComponent(navigator.get());
}

// A route closed while it fades out acts on nothing more. A press held on one
// of its rows as it begins to go, released there, jumped the history to that
// row after the sheet was dismissed; Tab from the page took the keys into it,
// and so did its content grabbing them a turn later, and a Return there
// pressed the control of a page that had already answered.
TEST_F(NavigatorWindowTest, ARouteThatIsGoingTakesNoTapAndNoKeys)
{
    ui::Route::Options options;
    options.enterMs = 0;
    options.exitMs = 1000; // on a clock of the test's own: fading out until it moves
    double now = 1000.0;
    struct ClockBack
    {
        ui::AnimationClock::Source previous;
        ~ClockBack() { ui::AnimationClock::setSource(std::move(previous)); }
    } clockBack { ui::AnimationClock::setSource([&now] { return now; }) };
    const auto letItGo = [&] {
        now += 2000.0;
        return pumpUntil([&] { return navigator->getNumRoutes() == 0; });
    };
    juce::int64 clock = juce::Time::currentTimeMillis();
    // What a press on the route's content does: a history row, a button.
    struct Pressed
    {
        std::unique_ptr<juce::Component> content;
        juce::Component* target;
    };
    int acted = 0;
    const std::function<Pressed()> contents[] = {
        [&acted] {
            auto sheet = std::make_unique<UndoHistorySheet>("History", std::vector<UndoHistorySheet::Row> { { "Move", "now" }, { "Cut", "then" } },
                                                            [&acted](std::size_t at) { acted += at == 1 ? 1 : 100; });
            auto* row = sheet->rowView(1);
            return Pressed { std::move(sheet), row };
        },
        [&acted] {
            struct Holder : juce::Component
            {
                ui::PrimaryPressesOnly<juce::TextButton> button { "Retry" };
            };
            auto holder = std::make_unique<Holder>();
            holder->button.onClick = [&acted] { ++acted; };
            holder->addAndMakeVisible(holder->button);
            holder->button.setBounds(20, 20, 80, 30);
            auto* target = &holder->button;
            return Pressed { std::move(holder), target };
        },
    };
    for (const auto& make : contents)
        for (const bool closesDuringThePress : { false, true })
        {
            SCOPED_TRACE(closesDuringThePress ? "dismissed during the press" : "left open");
            acted = 0;
            auto pressed = make();
            navigator->push<bool>(std::make_unique<ui::Route>(std::move(pressed.content), options));
            SCOPED_TRACE(typeid(*pressed.target).name());
            const auto at = navigator->getLocalPoint(pressed.target, pressed.target->getLocalBounds().getCentre()).toFloat();
            sendThroughPeer(*navigator, at, {}, ++clock);
            sendThroughPeer(*navigator, at, juce::ModifierKeys::leftButtonModifier, ++clock);
            if (closesDuringThePress)
            {
                navigator->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
                ASSERT_EQ(navigator->currentRoute(), nullptr) << "Escape began to close it";
                ASSERT_EQ(navigator->getNumRoutes(), 1) << "still fading out";
            }
            sendThroughPeer(*navigator, at, {}, ++clock);
            EXPECT_EQ(acted, closesDuringThePress ? 0 : 1);
            navigator->back();
            ASSERT_TRUE(letItGo());
        }

    // The keys, by Tab from the page and by the content a turn later.
    for (const bool byTab : { true, false })
    {
        SCOPED_TRACE(byTab ? "Tab" : "a grab a turn later");
        field.grabKeyboardFocus();
        auto content = std::make_unique<juce::Component>();
        auto& inner = *owned.emplace_back(std::make_unique<juce::Component>("inner"));
        inner.setWantsKeyboardFocus(true);
        inner.setBounds(0, 0, 50, 20);
        content->addAndMakeVisible(inner);
        content->setBounds(0, 0, 100, 100);
        navigator->push<bool>(std::make_unique<ui::Route>(std::move(content), options));
        auto& route = *navigator->currentRoute();
        inner.grabKeyboardFocus();
        route.pop(false);
        ASSERT_TRUE(field.hasKeyboardFocus(false));
        if (byTab)
            for (int i = 0; i < 3; ++i) // round the page and past its last control
            {
                navigator->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::tabKey));
                EXPECT_FALSE(route.hasKeyboardFocus(true)) << "Tab " << i + 1 << " went to " << focusedName();
            }
        else
        {
            bool ran = false;
            ui::onNextTurnWhileAlive(inner, [&] { inner.grabKeyboardFocus(); ran = true; });
            ASSERT_TRUE(pumpUntil([&] { return ran; }));
        }
        EXPECT_FALSE(inner.hasKeyboardFocus(false)) << "the keys are on " << focusedName();
        EXPECT_TRUE(page.hasKeyboardFocus(true)) << "the keys are on " << focusedName();
        ASSERT_TRUE(letItGo());
    }
}

// Every modal layer keeps Tab and Shift-Tab among its own controls: from its
// last control Tab wrapped to the page's first, and from its first Shift-Tab
// went through the route itself to the page's last, so Return and Space
// pressed controls hidden under the barrier.
TEST_F(NavigatorWindowTest, TabAndShiftTabStayInsideTheOpenRoute)
{
    const auto instant = []
    {
        ui::Route::Options o = ui::BottomSheetRoute::options(0.58f);
        o.enterMs = o.exitMs = 0;
        return o;
    };
    using Make = std::function<std::unique_ptr<ui::Route>(std::unique_ptr<juce::Component>)>;
    const std::vector<std::pair<const char*, Make>> kinds {
        { "page route", [&](auto c) { return std::make_unique<ui::Route>(std::move(c), instant()); } },
        { "bottom sheet", [&](auto c) { return std::make_unique<ui::BottomSheetRoute>(std::move(c), instant()); } },
        { "dialog", [](auto c) { return widgets::detail::makeFeedbackDialogRoute(std::move(c), {}); } },
    };
    for (const auto& [kind, make] : kinds)
    {
        SCOPED_TRACE(kind);
        auto content = std::make_unique<Controls>(2);
        auto& first = *content->buttons.front();
        auto& last = *content->buttons.back();
        navigator->push<bool>(make(std::move(content)));
        auto& route = *navigator->currentRoute();
        ASSERT_TRUE(pumpUntil([&] { return route.getAnimationValue() >= 1.0f; }));

        EXPECT_EQ(pressTab(last, true), "control 0");
        EXPECT_EQ(pressTab(first, false), "control 1");
        EXPECT_EQ(pressTab(first, true), "control 1");
        EXPECT_EQ(pressTab(route, true), "control 0") << "the route holds the keys as it opens";
        EXPECT_EQ(pressTab(route, false), "control 1");

        // A second layer over the first keeps them in its turn.
        navigator->push<bool>(make(std::make_unique<Controls>(1)));
        auto& over = *navigator->currentRoute();
        ASSERT_TRUE(pumpUntil([&] { return over.getAnimationValue() >= 1.0f; }));
        auto& only = *ui::findSelfOrDescendant<Controls>(over.getContent())->buttons.front();
        EXPECT_EQ(pressTab(only, true), "control 0");
        EXPECT_TRUE(over.isParentOf(juce::Component::getCurrentlyFocusedComponent()));
        EXPECT_EQ(pressTab(only, false), "control 0");
        EXPECT_TRUE(over.isParentOf(juce::Component::getCurrentlyFocusedComponent()));
        ASSERT_TRUE(closeTop(1));

        // Content with no controls leaves the keys with the route.
        navigator->push<bool>(make(std::make_unique<Controls>(0)));
        auto& bare = *navigator->currentRoute();
        pressTab(bare, true);
        EXPECT_TRUE(bare.hasKeyboardFocus(false)) << "Tab went to " << focusedName();
        pressTab(bare, false);
        EXPECT_TRUE(bare.hasKeyboardFocus(false)) << "Shift-Tab went to " << focusedName();
        ASSERT_TRUE(closeTop(1));
        ASSERT_TRUE(closeTop(0));
    }
}

// The notices shown over the top route go round with its controls, from
// either side; a dialog opened after them covers them with its barrier.
TEST_F(NavigatorWindowTest, TabGoesRoundTheTopRouteAndTheNoticesShownOverIt)
{
    ui::ScaffoldMessenger messenger;
    navigator->removeFromDesktop();
    messenger.setPage(navigator.get());
    messenger.setBounds(navigator->getBounds());
    ASSERT_TRUE(showWindow(messenger));
    ui::Route::Options instant;
    instant.enterMs = instant.exitMs = 0;
    auto sheet = std::make_unique<Controls>(2);
    auto& sheetControls = *sheet;
    navigator->push<bool>(std::make_unique<ui::BottomSheetRoute>(std::move(sheet), instant));
    ui::ScaffoldMessenger::SnackBar snackBar;
    snackBar.content = std::make_unique<Controls>(1, "notice");
    snackBar.persist = true;
    snackBar.origin = &sheetControls;
    auto& notice = *static_cast<Controls&>(*snackBar.content).buttons.front();
    messenger.showSnackBar(std::move(snackBar));
    ASSERT_TRUE(notice.isShowing());

    EXPECT_EQ(pressTab(*sheetControls.buttons.back(), true), "notice 0");
    EXPECT_EQ(pressTab(notice, true), "control 0");
    EXPECT_EQ(pressTab(*sheetControls.buttons.front(), false), "notice 0");
    EXPECT_EQ(pressTab(notice, false), "control 1");

    auto dialog = std::make_unique<Controls>(1, "dialog");
    auto& dialogControl = *dialog->buttons.front();
    navigator->push<bool>(widgets::detail::makeFeedbackDialogRoute(std::move(dialog), {}));
    EXPECT_EQ(pressTab(dialogControl, true), "dialog 0");
    EXPECT_EQ(pressTab(dialogControl, false), "dialog 0");
    messenger.clearSnackBars();
    messenger.setPage(nullptr);
}

} // namespace
} // namespace tramelo::testing

namespace tramelo::testing
{
namespace
{

// A panel that holds Tab among its own buttons as a focus container, with no
// traverser of its own (as the editor's start-up recovery card does).
struct HoldingPanel : Controls
{
    HoldingPanel() : Controls(2, "held") { setFocusContainerType(FocusContainerType::keyboardFocusContainer); }
};

// Content with a traverser of its own that only picks a default (as the editor's areas do).
struct OwnTraverserContent : Controls
{
    OwnTraverserContent() : Controls(2) {}
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return std::make_unique<ui::FocusHomeTraverser>(*this, *buttons.front());
    }
};

TEST_F(NavigatorWindowTest, NestedHoldersAndOwnTraversersInsideARouteKeepTheRound)
{
    ui::Route::Options instant;
    instant.enterMs = instant.exitMs = 0;
    {
        auto content = std::make_unique<Controls>(1);
        auto* panel = new HoldingPanel();
        owned.emplace_back(panel);
        content->addAndMakeVisible(*panel);
        panel->setBounds(10, 60, 200, 120);
        navigator->push<bool>(std::make_unique<ui::Route>(std::move(content), instant));
        EXPECT_EQ(pressTab(*panel->buttons.front(), true), "held 1") << "Tab left the panel that holds the keys";
        EXPECT_EQ(pressTab(*panel->buttons.back(), true), "held 0");
        ASSERT_TRUE(closeTop(0));
    }
    {
        ui::ScaffoldMessenger messenger;
        navigator->removeFromDesktop();
        messenger.setPage(navigator.get());
        messenger.setBounds(navigator->getBounds());
        ASSERT_TRUE(showWindow(messenger));
        auto content = std::make_unique<OwnTraverserContent>();
        auto& controls = *content;
        navigator->push<bool>(std::make_unique<ui::Route>(std::move(content), instant));
        ui::ScaffoldMessenger::SnackBar snackBar;
        snackBar.content = std::make_unique<Controls>(1, "notice");
        snackBar.persist = true;
        snackBar.origin = &controls;
        messenger.showSnackBar(std::move(snackBar));
        EXPECT_EQ(pressTab(*controls.buttons.back(), true), "notice 0") << "a notice over the route is out of Tab's reach";
        messenger.clearSnackBars();
        messenger.setPage(nullptr);
    }
}

} // namespace
} // namespace tramelo::testing
