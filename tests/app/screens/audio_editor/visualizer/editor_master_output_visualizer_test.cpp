// The master visualizer in the editor's top bar: the view and its mode
// outlive the bar's builds, and its own mouse and accessibility wiring.
#include "app/screens/audio_editor/visualizer/editor_master_output_visualizer.h"

#include "app/screens/audio_editor/frame/editor_body.h"
#include "app/screens/audio_editor/frame/editor_top_bar.h"
#include "app/ui/app_haptics.h"
#include "app/ui/navigator.h"
#include "app/ui/retranslatable.h"
#include "app/widgets/tramelo_glass_dropdown.h"
#include "tests/app/screens/audio_editor/editor_screen_fixture.h"
#include "tests/support/dropdown_keys.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// Opens the whole editor screen, so the view is reached through the real top bar that builds and
// mounts it.
class EditorMasterOutputVisualizerTest : public testing::EditorScreenTest
{
protected:
    void SetUp() override
    {
        EditorScreenTest::SetUp();
        writeProject({ "Drums" });
    }

    // Asks the top bar at each call instead of keeping a pointer, so comparing addresses before
    // and after a build shows whether the bar kept its view.
    EditorMasterOutputVisualizer& visualizer()
    {
        auto* view = screen->body().topBar().masterVisualizer();
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // Searched for at each call, so the parent check after a build compares with the slot that is
    // in the tree by then.
    juce::Component* analyzerSlot() const { return testing::findViewWithId(*screen, "editor_top_analyzer_slot"); }
};

TEST_F(EditorMasterOutputVisualizerTest, TheViewAndItsModeOutliveTheTopBarsBuilds)
{
    auto& editor = open();
    auto* view = &visualizer();
    // Scope is not the mode a new view starts in (spectrum), so a view made afresh by the bar
    // would fail the mode checks below.
    view->state().chooseMode(TopBarVisualizerMode::scope);
    // Without proof that a build took place, the checks for the same view would pass even if the
    // bar had done nothing.
    const auto builds = editor.body().topBar().buildCount();

    // A narrower window is a new layout: the bar builds its views again.
    messenger.setBounds(0, 0, 1000, 900);
    ASSERT_GT(editor.body().topBar().buildCount(), builds);
    EXPECT_EQ(&visualizer(), view) << "the same view, mounted again";
    EXPECT_EQ(view->state().mode(), TopBarVisualizerMode::scope);
    EXPECT_EQ(view->getParentComponent(), analyzerSlot());
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(view->getBounds().isEmpty());

    // A language change rebuilds too; the texts follow, the mode stays.
    ui::Translation::setLanguage("ko");
    // The title check below needs this walk over the tree as well as the new language: it is the
    // step that has the components take up their texts again.
    ui::retranslateTree(editor);
    EXPECT_EQ(&visualizer(), view);
    EXPECT_EQ(view->state().mode(), TopBarVisualizerMode::scope);
    EXPECT_EQ(view->getTitle(), juce::String::fromUTF8("마스터 출력 분석기"));
}

// The view alone, in a navigator for its menu, on a stopped transport.
class EditorMasterOutputVisualizerViewTest : public testing::FakeEngineTest
{
protected:
    // The view becomes a child of the navigator, which is where its menu opens as a route. Its
    // texts come from a fixed English context, so the string checks do not hang on the language
    // set for the app.
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        navigator.setBounds(0, 0, 600, 400);
        view = std::make_unique<EditorMasterOutputVisualizer>(bus, false, lifecycle, L10nContext { Locale { "en", "" }, nullptr });
        navigator.addAndMakeVisible(*view);
        view->setBounds(100, 10, 220, 44);
        ASSERT_TRUE(settle());
    }

    // The view goes first, while the bus, the lifecycle and the base fixture's engine that it was
    // built on still exist.
    void TearDown() override
    {
        view.reset();
        FakeEngineTest::TearDown();
    }

    // Makes a single click without a drag at the view's centre, in the view's own coordinates. A
    // release built this way lies inside the view, so it can end a press as a tap.
    juce::MouseEvent event(juce::ModifierKeys mods) const
    {
        const auto at = view->getLocalBounds().toFloat().getCentre();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0, 0, 0, 0, view.get(), view.get(), now,
                                at, now, 1, false);
    }

    // Calls the view's handler directly, with no window or real mouse, then settles so that what
    // the handler set going has run before the test looks.
    void press(juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        view->mouseDown(event(mods));
        ASSERT_TRUE(settle());
    }

    void release(juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        view->mouseUp(event(mods));
        ASSERT_TRUE(settle());
    }

    TopBarVisualizerMode mode() const { return view->state().mode(); }

    // The bus, the lifecycle and the navigator are declared before the view, so they also outlive
    // it when the members are destroyed in reverse order.
    MeterBus bus { 0, [](const MeterBus&) { return false; } };
    ui::AppLifecycle lifecycle;
    ui::Navigator navigator;
    std::unique_ptr<EditorMasterOutputVisualizer> view;
};

TEST_F(EditorMasterOutputVisualizerViewTest, APressCyclesTheModeAndAHoldOrARightClickOpensTheMenu)
{
    press();
    release();
    EXPECT_EQ(mode(), TopBarVisualizerMode::bars) << "a tap switches to the next mode";
    EXPECT_EQ(navigator.getNumRoutes(), 0);

    std::vector<ui::HapticRequest> haptics;
    // The sink writes to a local vector, so the previous sink must be back before this test ends.
    // It is restored right after the hold, which also keeps later clicks out of the list.
    const auto previousSink = ui::AppHaptics::setSink([&](ui::HapticRequest r) { haptics.push_back(r); });
    press();
    // The hold is timed by the fixture's scheduler, so advancing by exactly its length fires it
    // without any real waiting.
    scheduler.advance(TopBarMasterVisualizerState::holdToOpenMenu);
    ASSERT_TRUE(settle());
    ui::AppHaptics::setSink(previousSink);
    EXPECT_EQ(navigator.getNumRoutes(), 1) << "a hold opens the menu";
    EXPECT_EQ(haptics, (std::vector<ui::HapticRequest> { ui::HapticRequest::selectionClick })) << "with a selection click";
    release();
    EXPECT_EQ(mode(), TopBarVisualizerMode::bars) << "the hold's release does not switch";
    ASSERT_TRUE(navigator.back());
    ASSERT_TRUE(settle());

    // The dismissed menu may still be closing, on the real clock, and leave
    // at any moment: only an open route counts.
    ASSERT_EQ(navigator.currentRoute(), nullptr);
    const auto right = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
    press(right);
    EXPECT_NE(navigator.currentRoute(), nullptr) << "a right click opens the menu";
    release(right);
    EXPECT_EQ(mode(), TopBarVisualizerMode::bars);
}

// The editor goes while the mode menu is open (the session ended under it):
// the menu goes with the view, not left over the next screen.
TEST_F(EditorMasterOutputVisualizerViewTest, TheMenuClosesWhenTheViewGoes)
{
    const auto right = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
    press(right);
    release(right);
    ASSERT_NE(navigator.currentRoute(), nullptr);
    // Destroys the view while its menu is still the current route. Settling afterwards gives the
    // menu's removal time to run before the navigator is asked again.
    view.reset();
    ASSERT_TRUE(settle());
    EXPECT_EQ(navigator.currentRoute(), nullptr);
}

// A hold whose release lands outside the view (on the menu it opened) ends
// with no tap to clear its mark: a key or a screen reader's press still switches.
TEST_F(EditorMasterOutputVisualizerViewTest, AHoldReleasedElsewhereLeavesTheKeysSwitching)
{
    using namespace testing::dropdown_keys;
    // The key and the screen reader enter the view through different calls, so each must get past
    // the mark that the hold left behind.
    const struct
    {
        const char* way;
        std::function<void()> press;
    } ways[] = {
        { "Space", [this] { EXPECT_TRUE(view->keyPressed(K(K::spaceKey))); } },
        { "screen reader", [this] {
             auto handler = view->createAccessibilityHandler();
             ASSERT_NE(handler, nullptr);
             EXPECT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::press));
         } },
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.way);
        press();
        scheduler.advance(TopBarMasterVisualizerState::holdToOpenMenu);
        ASSERT_TRUE(settle());
        ASSERT_NE(navigator.currentRoute(), nullptr);
        // The view is 220 by 44, so this point is (240, 64) in its own coordinates: beyond both
        // edges, and the release cannot count as a tap.
        const auto outside = view->getLocalBounds().toFloat().getBottomRight() + juce::Point<float>(20.0f, 20.0f);
        const auto now = juce::Time::getCurrentTime();
        view->mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), outside, juce::ModifierKeys::leftButtonModifier,
                                       1.0f, 0, 0, 0, 0, view.get(), view.get(), now, outside, now, 1, false));
        ASSERT_TRUE(navigator.back());
        ASSERT_TRUE(settle());
        // The mode carries over from one round to the next: Space goes from spectrum to bars, then
        // the screen reader's press from bars to meter. Hence the check is against the mode just
        // before, not a fixed one.
        const auto before = mode();
        way.press();
        EXPECT_EQ(mode(), nextTopBarVisualizerMode(before));
    }
}

// A Tab stop: Return or Space switches as a tap does, Shift+F10 opens the
// menu as a right click does, and the menu's rows are chosen with the arrows.
TEST_F(EditorMasterOutputVisualizerViewTest, TheKeysSwitchTheModeAndChooseFromTheMenu)
{
    using namespace testing::dropdown_keys;
    EXPECT_TRUE(view->getWantsKeyboardFocus());
    // A new view starts in spectrum, so Return brings bars and the Space after it brings meter.
    EXPECT_TRUE(view->keyPressed(K(K::returnKey)));
    EXPECT_EQ(mode(), TopBarVisualizerMode::bars);
    EXPECT_TRUE(view->keyPressed(K(K::spaceKey)));
    EXPECT_EQ(mode(), TopBarVisualizerMode::meter);
    EXPECT_FALSE(view->keyPressed(K(K::returnKey, juce::ModifierKeys::ctrlModifier, 0))) << "a shortcut is not a press";
    EXPECT_EQ(mode(), TopBarVisualizerMode::meter);
    EXPECT_EQ(navigator.getNumRoutes(), 0);
    EXPECT_TRUE(view->keyPressed(K(K::F10Key, juce::ModifierKeys::shiftModifier, 0)));
    ASSERT_TRUE(settle());
    EXPECT_NE(navigator.currentRoute(), nullptr) << "Shift+F10 opened no menu";
    ASSERT_TRUE(navigator.back());
    ASSERT_TRUE(settle());

    // The menu as the view opens it; the view takes a choice only while it shows on screen.
    const struct
    {
        // The mode is meter by now. Counted in the order the taps follow, from spectrum to
        // waveform, the first Down lands on the first row and the first Up on the last, so the
        // arrows do not start from the current mode.
        const char* name;
        std::vector<K> keys;
        std::optional<TopBarVisualizerMode> chosen;
    } cases[] = {
        { "Down Down Return", { down, down, enter }, TopBarVisualizerMode::bars },
        { "Up Space", { up, space }, TopBarVisualizerMode::waveform },
        { "Escape", { down, escape }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(navigator.currentRoute(), nullptr);
        // The outer optional tells whether the menu has answered at all, the inner one whether a
        // row was chosen. Escape must give an answer that holds nothing, which a single optional
        // could not tell from a menu still open.
        std::optional<std::optional<TopBarVisualizerMode>> answer;
        // The test opens the menu itself to receive the answer. The choice goes only to the
        // callback and the view's mode stays at meter, so every case starts from the same menu.
        widgets::showTrameloGlassDropdown<TopBarVisualizerMode>(
            *view, EditorMasterOutputVisualizer::buildModeMenu(L10nContext { Locale { "en", "" }, nullptr }, mode()))
            .then([&](std::optional<TopBarVisualizerMode> chosen) { answer = chosen; });
        ASSERT_TRUE(settle());
        auto* route = navigator.currentRoute();
        ASSERT_NE(route, nullptr);
        // Settles after each key, so that a key meets the menu as the one before it left it.
        EXPECT_TRUE(testing::pressEachKey(*route, c.keys, [this] { ASSERT_TRUE(settle()); }));
        ASSERT_TRUE(answer.has_value()) << "the menu stayed open";
        EXPECT_EQ(*answer, c.chosen);
    }
}

TEST_F(EditorMasterOutputVisualizerViewTest, IsAnnouncedAsTheAnalyzerButtonWithItsModeAndActions)
{
    auto handler = view->createAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ(handler->getTitle(), "Master output analyzer");
    ASSERT_NE(handler->getValueInterface(), nullptr);
    // The value names the current mode, while the help names the one a press would bring.
    EXPECT_EQ(handler->getValueInterface()->getCurrentValueAsString(), "EQ analyzer");
    EXPECT_EQ(handler->getHelp(), "Switch to Spectrum bars. Hold to choose analyzer.");
    EXPECT_EQ(view->getTooltip(), juce::String::fromUTF8("EQ analyzer \u2022 Switch to Spectrum bars"));

    // The same handler is kept across the press: its value and help must be read from the view at
    // each question, not stored when the handler was made.
    ASSERT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::press));
    EXPECT_EQ(mode(), TopBarVisualizerMode::bars);
    EXPECT_EQ(handler->getValueInterface()->getCurrentValueAsString(), "Spectrum bars");
    EXPECT_EQ(handler->getHelp(), "Switch to dB meter. Hold to choose analyzer.");

    ASSERT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::showMenu));
    ASSERT_TRUE(settle());
    EXPECT_EQ(navigator.getNumRoutes(), 1);
    // Opening the menu through the accessibility action must not count as a press as well.
    EXPECT_EQ(mode(), TopBarVisualizerMode::bars);
}

} // namespace
} // namespace tramelo
