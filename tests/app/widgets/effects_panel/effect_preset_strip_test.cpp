// The preset strip on screen: its chips, the confirmation and the progress
// dialog of a load, and golden images of the strip with its fade in English,
// Korean and Japanese. Regenerate after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='Languages/EffectPresetStripSnapshot*'
#include "app/widgets/effects_panel/effect_preset_strip.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/ui/kit_text.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/effects_panel/row_effects_panel.h"
#include "embedding/async/completer.h"
#include "embedding/async/run_detached.h"
#include "tests/app/widgets/effects_panel/minimal_panel_inputs.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <deque>

namespace tramelo::widgets
{
namespace
{
using Strings = std::vector<std::string>;

// Drives the preset strip through a complete row effects panel whose editor side is played by the
// fixture. The callbacks that change the chain note themselves in `calls` and edit `chain`, so a
// test can compare the exact order of a load with what the panel shows afterwards. A test calls
// make(), presses buttons it finds by id, and pumps until the dialog it waits for appears or goes.
// The end of a mutation batch hands out an unfinished task from `held`, so the test itself decides
// when a load is over. The snapshot class at the end repeats its tests once per language.
class EffectPresetStripTest : public testing::KitTest
{
protected:
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    };

    void SetUp() override
    {
        KitTest::SetUp();
        // Index 0 puts the backdrop behind the other children of `home`.
        home.addAndMakeVisible(backdrop, 0);
    }
    void TearDown() override
    {
        // Dialogs and panel go while everything KitTest set up still stands. Left to the fixture's
        // destructor, the panel would outlive KitTest::TearDown.
        closeAllRoutes();
        panel.reset();
        KitTest::TearDown();
    }

    RowEffectsPanelInputs inputs()
    {
        // The lambda returns the chain as it is at the moment of the call, so a read after a load
        // finds the effects that the callbacks below have left.
        auto in = testing::minimalPanelInputs([this] { return chain; });
        in.deviceLayout = true;
        in.onRemoveEffect = [this](std::int64_t, std::int64_t i, const std::string& name, bool) {
            calls.push_back("remove " + name);
            // The index counts in the chain as it stands now. A removal moves the later effects
            // down by one, so a caller that removes several must allow for that, and an index past
            // the end is not caught here.
            chain.erase(chain.begin() + i);
            return async::Task<>::completed();
        };
        in.onCopyEffects = [] {};
        in.onEffectParamLive = [this](std::int64_t, std::int64_t, const std::string& name, const EncodableValue&) {
            calls.push_back("set " + name);
            return async::Task<>::completed();
        };
        in.beginGraphMutationBatch = [this] {
            calls.push_back("begin");
            return async::Task<>::completed();
        };
        in.endGraphMutationBatch = [this] {
            calls.push_back("end");
            // Held: the progress dialog stays up until the test lets the batch end.
            held.emplace_back();
            return held.back().task();
        };
        // The snapshots stay empty because the tests look only at when the step is recorded, not
        // at what it holds.
        in.captureSavedEffects = [](std::int64_t) { return async::Task<RowEffectsSnapshot>::completed({}); };
        in.restoreSavedEffects = [](RowEffectsSnapshot) { return async::Task<>::completed(); };
        in.onInsertPresetEffect = [this](std::int64_t, const std::string& effect) {
            calls.push_back("insert " + effect);
            chain.push_back(effect);
            return async::Task<>::completed();
        };
        in.onPresetLoaded = [this](const RowEffectsSnapshot&, const RowEffectsSnapshot&) {
            calls.push_back("step");
            return async::Task<>::completed();
        };
        return in;
    }

    // Waits until the panel has read its chain before sizing it, since the height comes from the
    // content. The wait is checked with EXPECT because an ASSERT returns nothing and cannot stand
    // in a function that returns a reference.
    RowEffectsPanel& make(int width = 640)
    {
        panel = std::make_unique<RowEffectsPanel>(inputs(), &highlighter);
        backdrop.addAndMakeVisible(*panel);
        EXPECT_TRUE(pumpUntil([&] { return ! panel->state().isLoading(); }));
        panel->setBounds(0, 0, width, juce::roundToInt(panel->contentHeight()));
        backdrop.setBounds(0, 0, width, panel->getHeight());
        return *panel;
    }

    // Searches from `messenger`, which lies above the panel, so it finds the dialogs too, even
    // after the panel is gone. A null result is how the tests see that a dialog has closed.
    juce::Component* find(const juce::String& id) { return testing::findViewWithId(messenger, id); }

    // Takes either the button itself or a component that contains one, and presses it with the
    // space key, so no mouse position is needed. A failed ASSERT leaves only this function, and
    // the calling test runs on.
    static void press(juce::Component* c)
    {
        ASSERT_NE(c, nullptr);
        auto* button = dynamic_cast<EditorGlassButton*>(c);
        if (button == nullptr)
            button = testing::findView<EditorGlassButton>(*c);
        ASSERT_NE(button, nullptr) << c->getComponentID();
        button->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey));
    }

    Strings chain { "Compressor" };
    Strings calls;
    // A deque keeps its elements in place when it grows at the back, so a completer handed out for
    // one batch stays valid when another batch ends.
    std::deque<async::Completer<>> held;
    MixChangeHighlighter highlighter { async::Scheduler::current() };
    Backdrop backdrop;
    // Declared last and so destroyed first: the panel points to `highlighter`, is a child of
    // `backdrop`, and its callbacks use the fields above.
    std::unique_ptr<RowEffectsPanel> panel;
};

TEST(EffectPresetStripFade, OpaqueUpTo93PercentThenFadingOutAtTheRightEdge)
{
    // The fade runs over the last 7 percent of the width. 0.965 lies halfway between 0.93 and 1,
    // so its opacity is (1 - 0.965) / 0.07 = 0.5.
    const std::pair<float, float> cases[] { { 0.0f, 1.0f }, { 0.5f, 1.0f }, { 0.82f, 1.0f }, { 0.93f, 1.0f }, { 0.965f, 0.5f }, { 1.0f, 0.0f } };
    for (const auto& [at, opacity] : cases)
        EXPECT_NEAR(EffectPresetStrip::fadeOpacityAt(at), opacity, 0.02f) << at;
}

TEST_F(EffectPresetStripTest, TheChipsStandInPresetOrderBeforeTheMenuButtonAndNoneIsSelected)
{
    // Set before the panel is built, so that the chips get their labels in Korean from the start.
    ui::Translation::setLanguage("ko");
    auto& p = make();
    auto* strip = p.presetStrip();
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->chips().size(), 3u);
    const char* const keys[] { "effect_preset_0_concert_hall", "effect_preset_0_echoes", "effect_preset_0_lofi_effect" };
    const char* const labels[] { "콘서트 홀", "에코", "로파이 효과" };
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto& chip = *strip->chips()[i];
        EXPECT_EQ(chip.getComponentID(), keys[i]);
        // The expected labels are UTF-8 bytes, and juce::String's plain constructor from char* is
        // meant for ASCII, so they are converted explicitly.
        EXPECT_EQ(chip.getOptions().label, juce::String::fromUTF8(labels[i]));
        EXPECT_TRUE(chip.getOptions().showTooltip);
        EXPECT_FALSE(chip.getOptions().selected);
        EXPECT_FALSE(chip.getOptions().primary);
        if (i > 0)
            EXPECT_GT(chip.getX(), strip->chips()[i - 1]->getRight());
    }
    // The scrolled row leaves room after the last chip to scroll it clear of the fade.
    EXPECT_EQ(strip->scroller().getViewedComponent()->getWidth(), strip->chips().back()->getRight() + EffectPresetStrip::trailingSpace);
    auto* menu = find("row_effects_menu_0");
    ASSERT_NE(menu, nullptr);
    EXPECT_GE(menu->getX(), strip->getRight());
    // The language is a static setting shared by the whole test program, so the tests that follow
    // need English back.
    ui::Translation::setLanguage("en");
}

// Goes through the dialog three times: closed by its Cancel button, closed by Back, and confirmed.
// The first two rounds must leave `calls` empty, which is checked before the third begins.
TEST_F(EffectPresetStripTest, ACancelledOrDismissedConfirmationCallsNothingAndLoadPresetBlocksUntilTheLoadEnds)
{
    make();
    press(find("effect_preset_0_echoes"));
    ASSERT_TRUE(pumpUntil([&] { return find("effect_preset_dialog") != nullptr; }));
    press(find("effect_preset_cancel"));
    ASSERT_TRUE(pumpUntil([&] { return find("effect_preset_dialog") == nullptr; }));

    press(find("effect_preset_0_echoes"));
    ASSERT_TRUE(pumpUntil([&] { return find("effect_preset_dialog") != nullptr; }));
    ASSERT_TRUE(navigator.back());
    ASSERT_TRUE(pumpUntil([&] { return find("effect_preset_dialog") == nullptr; }));
    EXPECT_TRUE(calls.empty());

    press(find("effect_preset_0_echoes"));
    ASSERT_TRUE(pumpUntil([&] { return find("effect_preset_dialog") != nullptr; }));
    press(find("effect_preset_confirm"));
    // A held completer means that the load has reached the end of its batch: the effects are in
    // the chain, but the load cannot finish until the test completes it.
    ASSERT_TRUE(pumpUntil([&] { return ! held.empty(); }));
    ASSERT_NE(find("effect_preset_progress"), nullptr);
    // Neither a barrier tap nor Back closes it.
    navigator.back();
    // Gives a Back that was wrongly accepted the time to take effect. Without it the dialog could
    // still be found just because its closing had not run yet.
    settle();
    EXPECT_NE(find("effect_preset_progress"), nullptr);
    held.front().complete();
    ASSERT_TRUE(pumpUntil([&] { return find("effect_preset_progress") == nullptr; }));
    // The old chain goes before the new effects come, each effect gets its parameters right after
    // its own insertion, and the undo step is recorded only once the batch has ended.
    EXPECT_EQ(calls, (Strings { "begin", "remove Compressor", "insert Reverb", "set Room Size", "set Mix", "insert Delay", "set Delay Time",
                                "set Feedback", "set Mix", "end", "step" }));
    ASSERT_TRUE(pumpUntil([&] { return find("device_effect_Delay#1") != nullptr; }));
    EXPECT_NE(find("device_effect_Reverb#1"), nullptr);
    for (const auto& chip : panel->presetStrip()->chips())
        EXPECT_FALSE(chip->getOptions().selected);
}

// "Load Preset?" is the navigator's and outlives the panel (a resize that
// scrolls the row away): the confirmed load still runs, blocking the editor
// with its progress until its batch ends.
TEST_F(EffectPresetStripTest, ALoadConfirmedAfterThePanelWentRunsWithItsProgressOverTheEditor)
{
    make();
    press(find("effect_preset_0_echoes"));
    ASSERT_TRUE(pumpUntil([&] { return find("effect_preset_dialog") != nullptr; }));
    // Only the panel goes here, and the open dialog stays. Whatever the confirm button starts can
    // therefore not rely on the panel being alive.
    panel.reset();
    press(find("effect_preset_confirm"));
    ASSERT_TRUE(pumpUntil([&] { return ! held.empty(); }));
    EXPECT_NE(find("effect_preset_progress"), nullptr);
    held.front().complete();
    EXPECT_TRUE(pumpUntil([&] { return find("effect_preset_progress") == nullptr; }));
    // The same eleven calls as with a living panel, the undo step included.
    EXPECT_EQ(calls, (Strings { "begin", "remove Compressor", "insert Reverb", "set Room Size", "set Mix", "insert Delay", "set Delay Time",
                                "set Feedback", "set Mix", "end", "step" }));
}

class EffectPresetStripSnapshot : public EffectPresetStripTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        EffectPresetStripTest::SetUp();
        // No panel exists yet at this point, so the one a test makes is built in this language.
        ui::Translation::setLanguage(GetParam());
    }
    void TearDown() override
    {
        // The panel is destroyed first, so the change back to English meets no strip that is still
        // on screen.
        EffectPresetStripTest::TearDown();
        ui::Translation::setLanguage("en");
    }
};

TEST_P(EffectPresetStripSnapshot, TheStripFadesOutUnderItsRightEdge)
{
    // Narrow, so the fade falls across the last chip.
    make(200);
    // The whole view shrinks to the panel, so the image shows nothing beside it. Only the header's
    // height is rendered, as that is where the strip lies.
    messenger.setBounds(0, 0, 200, panel->getHeight());
    pumpPending();
    const auto image = testing::renderOffscreen(messenger, 200, RowEffectsPanel::headerHeight);
    // Each language has its own golden, for example effects_panel/preset_strip_ko.
    const auto problem = testing::compareWithGolden(image, juce::String("effects_panel/preset_strip_") + GetParam());
    EXPECT_TRUE(problem.isEmpty()) << problem;
}

// The label keeps clear of the chip's rounded ends in every language, the
// wider Korean and Japanese glyphs too.
TEST_P(EffectPresetStripSnapshot, EveryChipKeepsRoomAroundItsLabel)
{
    make();
    for (const auto& chip : panel->presetStrip()->chips())
    {
        SCOPED_TRACE(chip->getOptions().label);
        const auto* text = testing::findView<ui::KitText>(*chip);
        ASSERT_NE(text, nullptr);
        EXPECT_GE(text->getX(), EffectPresetStrip::chipPadding);
        EXPECT_GE(chip->getWidth() - text->getRight(), EffectPresetStrip::chipPadding);
        // Measures with the size and weight expected of the chip's label. A text view narrower
        // than this would have to shorten or squeeze the label.
        const juce::Font font(EditorPanelAction::textStyle().size, juce::Font::bold);
        EXPECT_GE(static_cast<float>(text->getWidth()), font.getStringWidthFloat(text->getText())) << "the whole label";
    }
}

// Gives six tests, the two above in three languages. A further language here needs a golden of its
// own.
INSTANTIATE_TEST_SUITE_P(Languages, EffectPresetStripSnapshot, ::testing::Values("en", "ko", "ja"));

} // namespace
} // namespace tramelo::widgets
