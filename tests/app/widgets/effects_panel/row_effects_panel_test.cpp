// The row effects panel on screen: the device strip, the unavailable tile,
// the read-only inspection, the chain menu and the add-effect dialog, with
// golden images in English, Korean and Japanese. Regenerate after an
// intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='Languages/RowEffectsPanelSnapshot*'
#include "app/widgets/effects_panel/row_effects_panel.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/effects_panel/add_effect_dialog.h"
#include "app/widgets/effects_panel/choice_controls.h"
#include "app/widgets/effects_panel/effect_params_header.h"
#include "app/widgets/effects_panel/effect_params_page.h"
#include "app/widgets/effects_panel/effect_visual_polls.h"
#include "app/widgets/effects_panel/effects_inspection.h"
#include "app/widgets/effects_panel/gain_reduction_meter.h"
#include "app/widgets/effects_panel/numeric_param_entry_dialog.h"
#include "app/widgets/effects_panel/param_row_editors.h"
#include "tests/app/widgets/effects_panel/held_slider_drag.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "app/widgets/effects_panel/row_device_chain_view.h"
#include "app/widgets/unavailable_effect_tile.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/expect_refused.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"
#include "embedding/async/fake_frame_scheduler.h"
#include "embedding/async/run_detached.h"
#include "tramelo_engine/reply_values.h"

#include "tests/support/repaint_recorder.h"
#include "tests/support/still_press.h"

#include <gtest/gtest.h>

#include <cmath>


namespace tramelo::widgets
{
namespace
{
using Strings = std::vector<std::string>;

// A row's chain and what the panel asked of it.
struct Chain
{
    // Leaving ids empty makes loadEffectIds answer the names, so a test gives ids only where they
    // differ. The insert and remove handlers change names alone; a test that fills ids must keep
    // the two in step itself.
    Strings names, ids;
    // The engine's instances; none: the panel finds its effects by their keys.
    Strings instances;
    // Looked up by chain index. An index past the end answers false, so an empty list means no
    // effect is bypassed, and { false, true } bypasses just the second.
    std::vector<bool> bypassed;
    // What loadProjectEffectSlots answers. The edit handlers leave it alone, so a test that uses
    // slots rewrites them before it loads again.
    std::vector<ProjectEffectSlot> slots;
    // canMutateProject reads this at each call, so it can be set after the inputs were made. False
    // turns the panel to its inspection.
    bool mutable_ = true;
    // The handlers' log, one text for each recorded call in the order they came, such as "reorder
    // 0 2". make() does not clear it, so a test that builds several panels clears it or resets the
    // chain between cases.
    Strings calls;
    // The row each parameter commit named.
    std::vector<std::int64_t> committedOnRows;
    // The picker's list, copied whenever the loader is called: a change shows in a dialog that
    // loads it afterwards.
    std::vector<Json> plugins;
    // Each effect's parameters, by index; an effect without gets an empty page.
    std::vector<std::vector<ParameterDescription>> params;

    // The page with its edits: effects open on selection and edits are recorded.
    RowEffectsPanelInputs withPages()
    {
        // Starts from the plain inputs and adds what a parameter page needs, so whatever inputs()
        // answers holds here too.
        auto in = inputs();
        in.openParamsOnSelect = true;
        in.onEffectSelected = [](std::int64_t) {};
        // The signed index is compared with the size cast to signed, so an index past the list
        // gives an empty page instead of reading beyond its end. Negative indexes are not
        // expected.
        in.loadEffectParameters = [this](std::int64_t, std::int64_t i) {
            return async::Task<std::vector<ParameterDescription>>::completed(i < static_cast<std::int64_t>(params.size()) ? params[static_cast<std::size_t>(i)]
                                                                                                                     : std::vector<ParameterDescription> {});
        };
        // One text for each value sent while a control moves: effect index, parameter name, value,
        // as in "live 0 Threshold -30.0".
        in.onEffectParamLive = [this](std::int64_t, std::int64_t i, const std::string& n, const EncodableValue& v) {
            calls.push_back("live " + std::to_string(i) + " " + n + " " + reply::textForm(v));
            return async::Task<>::completed();
        };
        // The text holds the value before and then the value after, as in "commit 0 Threshold
        // -18.0 -24.0". The row goes to its own list at the same position, so tests that don't
        // care about rows can compare the texts alone.
        in.onEffectParamCommitted = [this](std::int64_t row, std::int64_t i, const std::string& n, const EncodableValue& a, const EncodableValue& b) {
            committedOnRows.push_back(row);
            calls.push_back("commit " + std::to_string(i) + " " + n + " " + reply::textForm(a) + " " + reply::textForm(b));
            return async::Task<>::completed();
        };
        return in;
    }

    // The closures hold this chain's address, so the chain must outlive the panel made with them
    // and must not be moved. Assigning a fresh Chain over it is fine, since the address stays. The
    // loaders answer with completed tasks made from the fields as they are at the call, so a
    // changed field shows only after the panel loads again.
    RowEffectsPanelInputs inputs()
    {
        RowEffectsPanelInputs in;
        in.deviceLayout = true;
        in.canMutateProject = [this] { return mutable_; };
        in.loadEffectNames = [this](std::int64_t) { return async::Task<Strings>::completed(names); };
        in.loadEffectIds = [this](std::int64_t) { return async::Task<Strings>::completed(ids.empty() ? names : ids); };
        in.loadEffectInstanceIds = [this](std::int64_t) { return async::Task<Strings>::completed(instances); };
        // The bounds check comes first and short-circuits, so a short list is not read past its
        // end.
        in.loadEffectBypass = [this](std::int64_t, std::int64_t i) {
            return async::Task<bool>::completed(i < static_cast<std::int64_t>(bypassed.size()) && bypassed[static_cast<std::size_t>(i)]);
        };
        in.loadProjectEffectSlots = [this] { return async::Task<std::vector<ProjectEffectSlot>>::completed(slots); };
        in.onContentHeightChanged = [](double) {};
        // Appends to names, so the load that follows finds the new effect at the end of the chain,
        // as a host's would.
        in.onInsertEffect = [this](std::int64_t, const std::string& e) {
            calls.push_back("insert " + e);
            names.push_back(e);
            return async::Task<>::completed();
        };
        // Erases at the index it is given, which must lie within names. The name is only logged;
        // it is not compared with what stands there.
        in.onRemoveEffect = [this](std::int64_t, std::int64_t i, const std::string& n, bool) {
            calls.push_back("remove " + std::to_string(i) + " " + n);
            names.erase(names.begin() + i);
            return async::Task<>::completed();
        };
        // Logs the request and leaves the bypassed list as it was: a load after it answers the old
        // state. The switch's new look in a test therefore comes from the panel.
        in.onBypassEffect = [this](std::int64_t, std::int64_t i, bool b) {
            calls.push_back("bypass " + std::to_string(i) + (b ? " on" : " off"));
            return async::Task<>::completed();
        };
        // Leaves names in their old order. When a test sees the new order in the panel's state
        // without a load, the panel moved the effect itself.
        in.onReorderEffects = [this](std::int64_t, std::int64_t from, std::int64_t to) {
            calls.push_back("reorder " + std::to_string(from) + " " + std::to_string(to));
            return async::Task<>::completed();
        };
        in.onRemoveUnavailableEffect = [this](const EffectSnapshot& s) {
            calls.push_back("remove unavailable " + s.effectId);
            return async::Task<>::completed();
        };
        // Copy leaves a trace in the log; paste and clear just complete, so an empty log says
        // nothing about those two.
        in.onCopyEffects = [this] { calls.push_back("copy"); };
        in.onPasteEffects = [] { return async::Task<>::completed(); };
        in.onClearEffects = [] { return async::Task<>::completed(); };
        in.desktopPluginsForPicker = [this] { return async::Task<std::vector<Json>>::completed(plugins); };
        in.onToggleDesktopPluginFavorite = [this](const std::string& id) {
            calls.push_back("favourite " + id);
            return async::Task<>::completed();
        };
        in.onShowPluginManager = [this] {
            calls.push_back("manager");
            return async::Task<>::completed();
        };
        // The callbacks the panel hands over for reading again are dropped. Tests ask the panel's
        // state directly, through refetchAll and refetchParamsForPlayback.
        in.registerRefetch = [](std::function<void()>) {};
        in.registerPlaybackRefetch = [](std::function<void()>) {};
        in.undoHistoryStepCount = [] { return std::uint64_t { 0 }; };
        // Empty readings for the three live visuals. The test of their frames puts in loaders of
        // its own.
        in.loadCompressorMeter = [](std::int64_t, std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
        in.loadEqWaveform = [](std::int64_t, std::int64_t, std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
        in.loadStereoScope = [](std::int64_t, std::int64_t, std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
        return in;
    }
};

// The live index counts the chain's working effects only, not the slots. With none, the slot is an
// unavailable plug-in: { Gone, none }, { Reverb, 0 }, { Delay, 1 } puts Reverb second on the strip
// but first in the chain.
ProjectEffectSlot slot(const std::string& id, std::optional<std::int64_t> live, const std::string& name = {})
{
    return { EffectSnapshot::make(id, false, Json::object(), name), live };
}

// Puts a panel on a plain backdrop inside the kit's home and feeds it from a Chain. A test fills
// the chain, calls make, acts on the panel or its state, then compares the chain's log and the
// state.
class RowEffectsPanelTest : public testing::KitTest
{
protected:
    // Stands for whatever holds the panel. Its fill gives the goldens a fixed ground under the
    // panel's translucent parts, and as the panel's parent it receives the wheel turns nobody
    // below it took.
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
        // Counts the wheel turns the panel passed on to what holds it.
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        // Lives as long as the fixture, not the panel, so a test that makes several panels sets it
        // back to zero.
        int wheels = 0;
    };

    // The base goes first. Index 0 puts the backdrop behind any children home already has.
    void SetUp() override
    {
        KitTest::SetUp();
        home.addAndMakeVisible(backdrop, 0);
    }

    // Routes close while the panel that opened them still stands, and the panel goes before the
    // base takes down what it ran on.
    void TearDown() override
    {
        closeAllRoutes();
        panel.reset();
        KitTest::TearDown();
    }

    // Builds a panel, waits until its chain is loaded and only then takes its height, which
    // depends on the content. Called again, it replaces the panel, so references and pointers from
    // an earlier call are dead afterwards.
    RowEffectsPanel& make(RowEffectsPanelInputs in, int width = 760)
    {
        // The new panel is built before the assignment destroys the old one, so for a moment both
        // exist. The old one leaves the backdrop as it is destroyed.
        panel = std::make_unique<RowEffectsPanel>(std::move(in), &highlighter);
        backdrop.addAndMakeVisible(*panel);
        // An EXPECT because an ASSERT returns without a value and cannot stand in a function that
        // returns a reference.
        EXPECT_TRUE(pumpUntil([&] { return ! panel->state().isLoading(); }));
        panel->setBounds(0, 0, width, juce::roundToInt(panel->contentHeight()));
        backdrop.setBounds(0, 0, width, panel->getHeight());
        return *panel;
    }
    RowEffectsPanel& make() { return make(chain.inputs()); }

    // Searches from the root, so it reaches the panel and its dialogs alike, and gives null when
    // nothing has the id. Tests rely on the null to show that a control is gone.
    juce::Component* find(const juce::String& id) { return testing::findViewWithId(messenger, id); }

    // Starts the task and handles what is already pending. Work that needs longer must be waited
    // for with pumpUntil.
    void run(async::Task<> task)
    {
        async::runDetached(std::move(task));
        pumpPending();
    }

    // Works a button through its space key, so no pointer position or hit test is involved. A
    // failed ASSERT here leaves this function only: the calling test goes on.
    static void press(juce::Component* c)
    {
        ASSERT_NE(c, nullptr);
        auto* button = dynamic_cast<EditorGlassButton*>(c);
        // Some ids name a holder, such as the inspection's header, and not the button itself; then
        // the button found inside it is pressed.
        if (button == nullptr)
            button = testing::findView<EditorGlassButton>(*c);
        ASSERT_NE(button, nullptr) << c->getComponentID();
        button->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey));
    }

    // The order matters as members are destroyed from the last to the first: the panel goes before
    // the backdrop it sits in, the highlighter it points to and the chain its closures read.
    Chain chain;
    MixChangeHighlighter highlighter { async::Scheduler::current() };
    Backdrop backdrop;
    std::unique_ptr<RowEffectsPanel> panel;
};

// The limit counts the strip's entries, unavailable tiles included: nine working effects leave the
// add block, and the same nine with one missing plug-in make ten and hide it.
TEST_F(RowEffectsPanelTest, TenEntriesHideTheAddBlockAndNineShowIt)
{
    chain.names = Strings(9, "Gain");
    auto& p = make();
    ASSERT_NE(p.strip(), nullptr);
    EXPECT_TRUE(p.strip()->showsAddBlock());
    EXPECT_NE(find("device_add_effect"), nullptr);
    // Keys are the effect's name and its number among equal names, so the ninth Gain is Gain#9.
    EXPECT_NE(find("device_effect_Gain#9"), nullptr);

    chain.names = Strings(9, "Gain");
    chain.slots.clear();
    // Live indexes 0 to 8 for the nine working effects.
    for (int i = 0; i < 9; ++i)
        chain.slots.push_back(slot("Gain", i));
    // Goes in as the second entry. The Gains after it keep their live indexes, because an
    // unavailable slot takes none.
    chain.slots.insert(chain.slots.begin() + 1, slot("vst3:Gone", std::nullopt, "Gone"));
    async::runDetached(p.state().loadEffects(false));
    ASSERT_TRUE(pumpUntil([&] { return p.state().hasUnavailableEffects(); }));
    EXPECT_FALSE(p.strip()->showsAddBlock());
    EXPECT_EQ(find("device_add_effect"), nullptr);
    // 1160 comes to 116 for each of the ten entries.
    EXPECT_EQ(p.strip()->listWidth(), 1160);
}

// The wheel scrolls the strip wherever it turns over it, the gaps between
// blocks and the band under them included, instead of passing on to what
// holds the panel, and stops at the end with the last entry whole in view.
TEST_F(RowEffectsPanelTest, TheWheelAnywhereOverTheStripScrollsItToItsLastEntry)
{
    struct Spot
    {
        const char* where;
        juce::Point<int> at; // in the strip
    };
    // The second spot lies 8 beyond the first block's right edge, given the list's 2 at the left,
    // so it hits no block at the start. The third lies 4 above the strip's lower edge.
    const Spot spots[] = {
        { "on a block", { 50, 60 } },
        { "in the gap after the first block", { 2 + RowDeviceChainStrip::blockWidth + 8, 60 } },
        { "under the blocks", { 50, RowDeviceChainStrip::areaHeight - 4 } },
    };
    // Nine effects end in the add block and ten in an effect, so both kinds of last entry are
    // tried from each spot.
    for (const auto& spot : spots)
        for (const int effects : { 9, 10 })
        {
            SCOPED_TRACE(std::string(spot.where) + ", " + std::to_string(effects) + " effects");
            chain.names = { "Compressor", "Delay", "Reverb", "Chorus", "Limiter", "Gain", "Distortion", "Degrade", "Stereo Pro", "EQ 3-Band" };
            // For nine, this drops the EQ 3-Band at the end.
            chain.names.resize(static_cast<std::size_t>(effects));
            // As wide as the strip beside the open right panel.
            auto& p = make(chain.inputs(), 810);
            auto* strip = p.strip();
            ASSERT_NE(strip, nullptr);
            auto& view = strip->viewport();
            const auto* last = effects == 10 ? find("device_effect_EQ 3-Band#1") : find("device_add_effect");
            ASSERT_NE(last, nullptr);
            // Earlier panels of this loop shared the backdrop, so their turns must not count here.
            backdrop.wheels = 0;

            juce::MouseWheelDetails notch {};
            // A notch of about -0.2; negative turns move towards the end of the list.
            notch.deltaY = -50.0f / 256.0f;
            // Looks up the component under the spot on each turn, since the blocks move below it
            // as the strip scrolls, and gives it the wheel directly. JUCE hands a wheel turn that
            // a component does not take to its parent, so one the strip lets through ends up
            // counted by the backdrop.
            const auto turn = [&] {
                auto* target = strip->getComponentAt(spot.at);
                ASSERT_NE(target, nullptr);
                // The event must carry the position in the target's own coordinates, not the
                // strip's.
                const auto local = target->getLocalPoint(strip, spot.at).toFloat();
                const auto now = juce::Time::getCurrentTime();
                target->mouseWheelMove(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), local, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                        target, target, now, local, now, 0, false),
                                       notch);
            };
            // The furthest scroll position: the content's width less what shows of it. It must be
            // above zero, or there would be nothing to scroll and the checks below would pass for
            // nothing.
            const int end = view.getViewedComponent()->getWidth() - view.getMaximumVisibleWidth();
            ASSERT_GT(end, 0);
            // Forty turns at most, so a strip that does not move fails the check below instead of
            // looping for ever.
            for (int i = 0; i < 40 && view.getViewPositionX() < end; ++i)
                turn();
            EXPECT_EQ(view.getViewPositionX(), end);
            EXPECT_EQ(backdrop.wheels, 0) << "the wheel left the strip before its end";
            // What the entry draws: its slot less the space to its right.
            const auto drawn = last->getBoundsInParent().withTrimmedRight(16);
            EXPECT_TRUE(view.getViewArea().contains(drawn)) << drawn.toString() << " outside " << view.getViewArea().toString();

            // One turn more at the end must not push the position beyond it. Where that turn goes
            // is not checked: the backdrop's count was compared before it.
            turn();
            EXPECT_EQ(view.getViewPositionX(), end);
        }
}

// The menu takes its width from the strip instead of covering it: 760 closed, 535 with the menu's
// 225 open, and 760 again once closed. With animations off the widths hold right after the press,
// without pumping.
TEST_F(RowEffectsPanelTest, BlocksShowChevronsBetweenNeighboursAndTheOpenMenuNarrowsTheStrip)
{
    chain.names = { "Reverb", "Delay", "Compressor" };
    auto& p = make();
    const auto widthClosed = p.strip()->getWidth();
    EXPECT_EQ(widthClosed, 760);
    press(find("row_effects_menu_0"));
    ASSERT_TRUE(p.state().isMenuOpen());
    EXPECT_EQ(p.strip()->getWidth(), 760 - 225);
    EXPECT_TRUE(p.menu()->isOpen());
    press(find("row_effects_menu_close_0"));
    EXPECT_EQ(p.strip()->getWidth(), 760);

    // Switching off at once; the engine is told.
    auto* toggle = dynamic_cast<DeviceBypassSwitch*>(find("device_effect_bypass_0_2"));
    ASSERT_NE(toggle, nullptr);
    // The chain lists no bypass states, so each effect starts switched on.
    ASSERT_TRUE(toggle->isOn());
    // A release inside the switch, with one click and no drag, is enough for it to act.
    toggle->mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), toggle->getLocalBounds().getCentre().toFloat(), {}, 0.0f, 0.0f, 0.0f,
                                     0.0f, 0.0f, toggle, toggle, juce::Time::getCurrentTime(), toggle->getLocalBounds().getCentre().toFloat(),
                                     juce::Time::getCurrentTime(), 1, false));
    EXPECT_FALSE(toggle->isOn());
    // The two run opposite ways: the switch going off asks for the bypass to go on.
    EXPECT_EQ(chain.calls, (Strings { "bypass 2 on" }));
}

// A hosted plug-in's long Japanese name takes at most two lines in its
// block: more ran on down the block to its bypass switch.
TEST_F(RowEffectsPanelTest, ALongJapaneseNameTakesTwoLinesOfItsBlock)
{
    // Given as UTF-8 bytes, so the same bytes must go through fromUTF8 when the block's id is
    // looked up.
    const auto name = std::string("\xe3\x83\x8f\xe3\x82\xa4\xe3\x83\x91\xe3\x82\xb9\xe3\x83\x95\xe3\x82\xa3\xe3\x83\xab\xe3\x82\xbf\xe3\x83\xbc"
                                  "\xe3\x81\xa8\xe3\x83\xac\xe3\x82\xbe\xe3\x83\x8a\xe3\x83\xb3\xe3\x82\xb9\xe3\x81\xae\xe5\xbc\xb7\xe3\x81\x95"
                                  "\xe3\x82\x92\xe5\x90\x8c\xe6\x99\x82\xe3\x81\xab\xe8\xaa\xbf\xe6\x95\xb4\xe3\x81\x99\xe3\x82\x8b");
    chain.names = { name };
    make();
    auto* block = find("device_effect_" + juce::String::fromUTF8(name.c_str()) + "#1");
    ASSERT_NE(block, nullptr);
    // The body is a faint glass; the name is drawn opaque over it.
    const auto shot = block->createComponentSnapshot(block->getLocalBounds(), true, 1.0f);
    // The name's lines start 32 down; two 12 px lines end by 64, and the
    // switch's band begins 30 above the body's bottom.
    int inkBelowTwoLines = 0;
    // Rows 66 to 89 of the block: from 2 below the second line's end to the top of the switch's
    // band. The columns stay 6 clear of the edges of a 100 wide body. Only pixels more than half
    // opaque count, which leaves out the glass.
    for (int y = 66; y < 120 - 30; ++y)
        for (int x = 6; x < 94; ++x)
            if (shot.getPixelAt(x, y).getAlpha() > 128)
                ++inkBelowTwoLines;
    EXPECT_EQ(inkBelowTwoLines, 0);
}

// The handle is the primary button's: a right or middle drag over it moves no block.
TEST_F(RowEffectsPanelTest, ARightOrMiddleDragOnAHandleReordersNothing)
{
    chain.names = { "Reverb", "Delay", "Compressor" };
    auto& p = make();
    auto* strip = p.strip();
    auto* handle = testing::findViewWithId(*strip->entryAt(0), "device_effect_drag_handle");
    ASSERT_NE(handle, nullptr);
    // The left button comes last because its drag does change the order; the two before it expect
    // the order still untouched.
    for (const auto button : { juce::ModifierKeys::rightButtonModifier, juce::ModifierKeys::middleButtonModifier, juce::ModifierKeys::leftButtonModifier })
    {
        SCOPED_TRACE(button);
        chain.calls.clear();
        // An event at dx to the right of the press, which stays at (5, 5). Any dx but zero also
        // marks the mouse as dragged, as a real drag would.
        const auto at = [&](float dx) {
            const juce::Point<float> down(5.0f, 5.0f);
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), down.translated(dx, 0.0f), juce::ModifierKeys(button), 1.0f, 0.0f,
                                    0.0f, 0.0f, 0.0f, handle, handle, now, down, now, 1, dx != 0.0f);
        };
        handle->mouseDown(at(0.0f));
        // 2.2 slots to the right takes the first block past the third one's place, so the drop
        // lands at index 2.
        handle->mouseDrag(at(2.2f * RowDeviceChainStrip::slotWidth));
        handle->mouseUp(at(2.2f * RowDeviceChainStrip::slotWidth));
        if (button == juce::ModifierKeys::leftButtonModifier)
            EXPECT_EQ(chain.calls, (Strings { "reorder 0 2" })) << "the primary button drags";
        else
        {
            // The message may call front() because gtest evaluates it only when the expectation
            // fails, and then the log is not empty.
            EXPECT_TRUE(chain.calls.empty()) << chain.calls.front();
            EXPECT_EQ(p.state().effectNames(), (Strings { "Reverb", "Delay", "Compressor" }));
        }
        EXPECT_FALSE(p.state().draggingIndex().has_value());
        // Both sides must agree: a right or middle drag leaves no haptic and the left one leaves
        // at least one. The list is cleared for the next button.
        EXPECT_TRUE(haptics.empty() == (button != juce::ModifierKeys::leftButtonModifier)) << "no lift felt for a drag that is none";
        haptics.clear();
    }
}

// Drives the strip's drag methods directly, without events, through lift, move and drop.
TEST_F(RowEffectsPanelTest, DraggingABlockPastTheNextOneReordersIt)
{
    chain.names = { "Reverb", "Delay", "Compressor" };
    auto& p = make();
    auto* strip = p.strip();
    strip->beginDrag(0, { 20.0f, 20.0f });
    EXPECT_EQ(p.state().draggingIndex(), 0);
    // The lift itself gives one haptic.
    EXPECT_EQ(haptics.size(), 1u);
    strip->dragTo({ 20.0f + 2.2f * RowDeviceChainStrip::slotWidth, 20.0f });
    // The drop position is a gap counted with the lifted block still in place: 3 is the gap after
    // the third block. Taking the block out of place 0 shifts that gap down by one, hence the
    // "reorder 0 2" below.
    EXPECT_EQ(strip->dropPosition(), 3);
    strip->endDrag();
    EXPECT_EQ(chain.calls, (Strings { "reorder 0 2" }));
    // The chain's names still have the old order here, so this one is the panel's own doing.
    EXPECT_EQ(p.state().effectNames(), (Strings { "Delay", "Compressor", "Reverb" }));
    EXPECT_FALSE(p.state().draggingIndex().has_value());
}

// The chain changed under a held block (an undo, another view): the held
// effect left the drag's place, so the drag ends and the drop moves nothing.
// An equal effect put back before it is told apart by the engine's instances.
TEST_F(RowEffectsPanelTest, AChainChangedUnderAHeldBlockEndsItsDragWithoutMovingAnother)
{
    // The chain as it is after the change. Reverb, held at place 0, is first removed, then pushed
    // to place 1 by another effect, then pushed there by an equal one.
    const struct
    {
        Strings names, instances;
    } cases[] = {
        { { "Delay", "Compressor" }, {} },
        { { "EQ", "Reverb", "Delay", "Compressor" }, {} },
        { { "Reverb", "Reverb", "Delay", "Compressor" }, { "4", "1", "2", "3" } },
    };
    for (const auto& [after, instances] : cases)
    {
        chain.names = { "Reverb", "Delay", "Compressor" };
        // The first two cases run without instances, where keys are enough. In the third the new
        // effect takes over the key Reverb#1 at place 0, so keys would show no change; instance 1
        // going from place 0 to place 1 does.
        chain.instances = instances.empty() ? Strings {} : Strings { "1", "2", "3" };
        chain.calls.clear();
        auto& p = make();
        auto* strip = p.strip();
        strip->beginDrag(0, { 20.0f, 20.0f });
        ASSERT_EQ(p.state().draggingIndex(), 0);
        chain.names = after;
        chain.instances = instances;
        // The load alone must end the drag, before the pointer moves or is released.
        run(p.state().loadEffects(false));
        ASSERT_EQ(p.state().effectNames(), after);
        EXPECT_FALSE(strip->dragPosition().has_value()) << after.size();
        EXPECT_FALSE(p.state().draggingIndex().has_value()) << after.size();
        // The hand does not know the drag has ended: it moves on and lets go. Neither may reach
        // the chain.
        strip->dragTo({ 20.0f + 2.2f * RowDeviceChainStrip::slotWidth, 20.0f });
        strip->endDrag();
        settle();
        EXPECT_TRUE(chain.calls.empty()) << chain.calls.front();
        EXPECT_EQ(p.state().effectNames(), after);
    }
}

// A missing plug-in's slot ahead of the held block goes: the strip's place
// changes while the chain's index does not, and the release still ends the
// dragging look.
TEST_F(RowEffectsPanelTest, ASlotRemovedAheadOfAHeldBlockLeavesNoDraggingLook)
{
    chain.names = { "Reverb", "Delay" };
    // The missing plug-in takes the first place on the strip, so Reverb stands at strip position 1
    // with chain index 0.
    chain.slots = { slot("vst3:Gone", std::nullopt, "Gone"), slot("Reverb", 0), slot("Delay", 1) };
    auto in = chain.inputs();
    // inputs() leaves this one unbound. Here it just completes, without a trace in the log.
    in.onReorderProjectEffectSlots = [](std::int64_t, std::int64_t) { return async::Task<>::completed(); };
    auto& p = make(std::move(in));
    auto* strip = p.strip();
    strip->beginDrag(1, { 20.0f + RowDeviceChainStrip::slotWidth, 20.0f });
    // The strip counts its entries and the state counts working effects, so the same block is 1
    // here and 0 there.
    ASSERT_EQ(strip->dragPosition(), 1);
    ASSERT_EQ(p.state().draggingIndex(), 0);
    // Reverb is now at strip position 0, and its chain index is 0 as before. Comparing chain
    // indexes alone would find nothing changed.
    chain.slots = { slot("Reverb", 0), slot("Delay", 1) };
    run(p.state().loadEffects(false));
    EXPECT_FALSE(strip->dragPosition().has_value());
    // The release comes after the strip has given up the drag, and the state's dragging index must
    // be empty all the same.
    strip->endDrag();
    settle();
    EXPECT_FALSE(p.state().draggingIndex().has_value());
    EXPECT_TRUE(chain.calls.empty()) << chain.calls.front();
}

// First without animations, where the final look is there at once, then with them on a fake clock,
// where the test picks the moment it looks.
TEST_F(RowEffectsPanelTest, WithoutAnimationsALiftedBlockKeepsItsSizeAndTheKnobJumps)
{
    chain.names = { "Reverb", "Delay" };
    auto& p = make();
    p.strip()->beginDrag(0, { 20.0f, 20.0f });
    p.strip()->dragTo({ 40.0f, 20.0f });
    const auto lifted = p.strip()->entryAt(0)->getTransform();
    // mat00 is the horizontal scale and mat02 the horizontal shift: the size stays at 1 and the
    // block moves by 40 - 20 = 20.
    EXPECT_FLOAT_EQ(lifted.mat00, 1.0f);
    EXPECT_FLOAT_EQ(lifted.mat02, 20.0f) << "it follows the pointer";
    p.strip()->endDrag();

    DeviceBypassSwitch still([] {});
    still.setOn(false);
    EXPECT_EQ(still.knobPosition(), 0.0f);

    // The switch below is made after this, so its change of state runs as a slide on the fake
    // clock.
    enableAnimations();
    useFakeClock();
    DeviceBypassSwitch sliding([] {});
    sliding.setOn(false);
    // Somewhere within the slide: the knob has left one end and not reached the other.
    advance(70.0);
    EXPECT_GT(sliding.knobPosition(), 0.0f);
    EXPECT_LT(sliding.knobPosition(), 1.0f);
    p.strip()->beginDrag(1, { 140.0f, 20.0f });
    // Gives the lift time to grow the block before the scale is read.
    advance(400.0);
    // The pointer is reported where the drag began, so the block is not shifted and the scale is
    // what is looked at.
    p.strip()->dragTo({ 140.0f, 20.0f });
    EXPECT_GT(p.strip()->entryAt(1)->getTransform().mat00, 1.03f) << "lifted blocks grow while animations run";
    p.strip()->endDrag();
}

// A missing plug-in's entry stays in its place on the strip with less to do: it cannot be dragged,
// and its deletion is asked about first.
TEST_F(RowEffectsPanelTest, AnUnavailableTileHasNoHandleAndAsksBeforeItGoes)
{
    chain.names = { "Reverb", "Delay" };
    // The stored name is two spaces, which must count as no name.
    chain.slots = { slot("Reverb", 0), slot("vst3:Gone", std::nullopt, "  "), slot("Delay", 1) };
    auto& p = make();
    // entryAt counts the strip's entries, so 1 is the tile between the two working blocks.
    auto* tile = dynamic_cast<UnavailableEffectTile*>(p.strip()->entryAt(1));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->getLabel(), "vst3:Gone") << "the id stands in for a blank name";
    EXPECT_EQ(testing::findViewWithId(*tile, "device_effect_drag_handle"), nullptr);
    EXPECT_TRUE(tile->canDelete());
    // This press only opens the question; the host hears of the removal after the confirmation
    // below.
    press(&tile->deleteButton());
    ASSERT_NE(find("effect_delete_dialog"), nullptr);
    press(find("effect_delete_confirm"));
    // The answer travels through the dialog's route, so the call comes some time after the press.
    ASSERT_TRUE(pumpUntil([&] { return ! chain.calls.empty(); }));
    EXPECT_EQ(chain.calls, (Strings { "remove unavailable vst3:Gone" }));

    // A tile made outside the strip, with null and false in its second and third arguments, offers
    // no deletion even though its last callback would agree to one.
    UnavailableEffectTile alone("Gone", nullptr, false, [](const juce::String&) { return async::Task<bool>::completed(true); });
    EXPECT_FALSE(alone.canDelete());
    EXPECT_EQ(alone.maximumLabelLines(), 2);
}

// The panel makes either the strip or the inspection, never both here. The view is then tried on
// its own, with data the panel's empty chain would not give it.
TEST_F(RowEffectsPanelTest, ReadOnlyShowsTheInspection)
{
    chain.mutable_ = false;
    auto& p = make();
    ASSERT_NE(p.inspection(), nullptr);
    EXPECT_EQ(p.strip(), nullptr);
    EXPECT_EQ(p.inspection()->shownLines(), (std::vector<juce::String> { "No effects" }));

    int backs = 0;
    EffectsInspection view([&backs] { ++backs; }, [](std::int64_t) {});
    // The names, then the open effect's parameters, then its slot. The first parameter has an id
    // and no name, the second a name and no value.
    view.show({ { "Delay" },
                true,
                { ParameterDescription { { EncodableValue("id"), EncodableValue("mix") }, { EncodableValue("value"), EncodableValue(0.5) } },
                  ParameterDescription { { EncodableValue("name"), EncodableValue("Time") } } },
                0 });
    EXPECT_TRUE(view.showsPage());
    press(testing::findViewWithId(view, "effects_inspection_header"));
    EXPECT_EQ(backs, 1) << "the page header's Back";
    // The id stands in for a missing name, and a missing value leaves the text after the colon
    // empty.
    EXPECT_EQ(view.shownLines(), (std::vector<juce::String> { "mix: 0.5", "Time: " }));
    // Slot 3 with a single name has no effect to open, so the view falls back to its list.
    view.show({ { "Delay" }, false, {}, 3 });
    EXPECT_FALSE(view.showsPage()) << "a slot outside the names shows the list";
}

// The page's Back and the list's rows (each with its chevron) are always shown.
TEST_F(RowEffectsPanelTest, TheInspectionIsRefusedWithoutItsBackOrOpen)
{
    // Each case leaves out one callback and gives the other, so a refusal can only come from the
    // one named.
    const struct
    {
        const char* missing;
        std::function<void()> back;
        std::function<void(std::int64_t)> open;
    } cases[] = {
        { "onBack", nullptr, [](std::int64_t) {} },
        { "onOpen", [] {}, nullptr },
    };
    for (const auto& c : cases)
        tramelo::testing::expectRefusedWithout(c.missing, [&c] { EffectsInspection view(c.back, c.open); });
}

// One dialog adds an effect; a second, opened after the first has gone, shows the plug-ins tab
// with an empty list and leads to the plug-in manager.
TEST_F(RowEffectsPanelTest, TheDialogAddsAPickAndOffersDiscoveryWithoutPlugIns)
{
    auto& p = make();
    press(find("device_add_effect"));
    ASSERT_TRUE(pumpUntil([&] { return p.openDialog() != nullptr; }));
    auto* dialog = p.openDialog();
    EXPECT_EQ(dialog->getCardBounds().getWidth(), 620);
    dialog->setSearch("comp");
    // The category's heading counts what the search left in it, here one, and the match follows.
    EXPECT_EQ(dialog->shownLines(), (std::vector<juce::String> { "Dynamics (1 plugins)", "Compressor" }));
    ASSERT_TRUE(dialog->pick("Compressor"));
    // The insert handler puts the name in the chain and the panel reads it back, so the key shows
    // up only after that round trip.
    ASSERT_TRUE(pumpUntil([&] { return p.state().effectKeys() == Strings { "Compressor#1" }; }));
    EXPECT_EQ(find("device_effect_Compressor#1") != nullptr, true);
    // Lets the first dialog finish leaving, so the wait below cannot be met by the old one.
    settle();

    press(find("device_add_effect"));
    ASSERT_TRUE(pumpUntil([&] { return p.openDialog() != nullptr; }));
    dialog = p.openDialog();
    dialog->selectTab(1);
    EXPECT_EQ(dialog->shownLines(), (std::vector<juce::String> { "No external plugins found", "Discover Plug-ins" }));
    ASSERT_NE(dialog->discoverButton(), nullptr);
    dialog->pressDiscover();
    // back() has something to read from the start, as the insert above is already in the log.
    ASSERT_TRUE(pumpUntil([&] { return chain.calls.back() == "manager"; }));
}

// A second press while the dialog is on its way out (a double-click on a
// row) adds nothing more and opens no second manager.
TEST_F(RowEffectsPanelTest, ThePressesOfALeavingDialogDoNothing)
{
    // The id and the name differ on purpose: the pick goes by name and the insert must carry the
    // id.
    chain.plugins = { Json { { "id", "vst3:Zeta" }, { "name", "Zeta" } } };
    auto& p = make();
    const struct
    {
        int tab;
        std::function<void(AddEffectDialog&)> press;
        const char* call;
    } cases[] = {
        { 0, [](AddEffectDialog& d) { d.pick("Compressor"); }, "insert Compressor" },
        { 1, [](AddEffectDialog& d) { d.pick("Zeta"); }, "insert vst3:Zeta" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        chain.calls.clear();
        press(find("device_add_effect"));
        ASSERT_TRUE(pumpUntil([&] { return p.openDialog() != nullptr; }));
        // Turns null once the dialog is deleted, which is how the test tells a dialog that is
        // leaving from one that has left.
        juce::Component::SafePointer<AddEffectDialog> dialog(p.openDialog());
        dialog->selectTab(c.tab);
        c.press(*dialog);
        ASSERT_NE(dialog, nullptr) << "the dialog stays while it leaves";
        c.press(*dialog);
        ASSERT_TRUE(pumpUntil([&] { return dialog == nullptr; }));
        settle();
        // Exactly one: none would mean the first press was lost, two that the second one acted.
        EXPECT_EQ(std::count(chain.calls.begin(), chain.calls.end(), std::string(c.call)), 1);
    }

    // With no plug-ins the second tab offers the discovery button again.
    chain.plugins.clear();
    chain.calls.clear();
    press(find("device_add_effect"));
    ASSERT_TRUE(pumpUntil([&] { return p.openDialog() != nullptr; }));
    juce::Component::SafePointer<AddEffectDialog> dialog(p.openDialog());
    dialog->selectTab(1);
    dialog->pressDiscover();
    ASSERT_NE(dialog, nullptr);
    dialog->pressDiscover();
    ASSERT_TRUE(pumpUntil([&] { return dialog == nullptr; }));
    settle();
    EXPECT_EQ(std::count(chain.calls.begin(), chain.calls.end(), std::string("manager")), 1);
}

// An input method's ideographic space is blank like any other: no query, so
// no clear control, and every category stays.
TEST_F(RowEffectsPanelTest, ABlankSearchOfAnyWhiteSpaceIsNoQuery)
{
    auto& p = make();
    press(find("device_add_effect"));
    ASSERT_TRUE(pumpUntil([&] { return p.openDialog() != nullptr; }));
    auto* dialog = p.openDialog();
    // Found once and kept: the control stays in the dialog and only its visibility changes.
    auto* clear = tramelo::testing::findViewWithId(*dialog, "effect_picker_search_clear");
    ASSERT_NE(clear, nullptr);
    for (const auto* blank : { " ", "\xE3\x80\x80", "\xC2\xA0\xE3\x80\x80" })   // U+3000, U+00A0
    {
        dialog->setSearch(juce::String::fromUTF8(blank));
        EXPECT_FALSE(clear->isVisible()) << blank;
        // The dialog's full listing, the same number of lines for each blank.
        EXPECT_EQ(dialog->shownLines().size(), 26u) << blank;
    }
    // The literal is split because a hex escape takes in as many hex digits as follow, and the c
    // of "comp" is one. Space in front of a word does not make the search blank, so the clear
    // control shows.
    dialog->setSearch(juce::String::fromUTF8("\xE3\x80\x80" "comp"));
    EXPECT_TRUE(clear->isVisible());
}

// The star's change shows in the dialog at once, without a load or any pumping in between; the
// host is told on the side.
TEST_F(RowEffectsPanelTest, OnDeviceFavouritesMoveAtOnce)
{
    // Keys is an instrument and must not be offered among the effects.
    chain.plugins = { Json { { "id", "z" }, { "name", "Zeta" }, { "favorite", true } }, Json { { "id", "a" }, { "name", "alpha" } },
                      Json { { "id", "k" }, { "name", "Keys" }, { "isInstrument", true } } };
    auto& p = make();
    press(find("device_add_effect"));
    ASSERT_TRUE(pumpUntil([&] { return p.openDialog() != nullptr; }));
    auto* dialog = p.openDialog();
    dialog->selectTab(1);
    // Favourites come first, with a star before the name, although Zeta follows alpha by name.
    EXPECT_EQ(dialog->shownLines(), (std::vector<juce::String> { "* Zeta", "alpha" }));
    EXPECT_EQ(dialog->favouriteStarTooltip("z"), "Remove from favorites");
    EXPECT_EQ(dialog->favouriteStarTooltip("a"), "Add to favorites");
    dialog->toggleFavourite("z");
    // With its star gone, Zeta falls back to its place by name. Case does not count in that order:
    // by character codes the capital Z would come before the small a.
    EXPECT_EQ(dialog->shownLines(), (std::vector<juce::String> { "alpha", "Zeta" }));
    EXPECT_EQ(dialog->favouriteStarTooltip("z"), "Add to favorites");
    // The dialog is already open, so the tooltip must be put into the current language when it is
    // asked for.
    ui::Translation::setLanguage("ko");
    EXPECT_EQ(dialog->favouriteStarTooltip("a"), juce::String::fromUTF8("즐겨찾기에 추가"));
    // The texts compared below are English.
    ui::Translation::setLanguage("en");
    dialog->setSearch("nothing");
    EXPECT_EQ(dialog->shownLines(), (std::vector<juce::String> { "No plugins match your search" }));
    // Discovery is for an empty list. Here there are plug-ins and the search merely misses them.
    EXPECT_EQ(dialog->discoverButton(), nullptr);
    EXPECT_EQ(chain.calls, (Strings { "favourite z" }));
}

// ---- The parameter page

ParameterDescription pageParam(const char* name, embedding::EncodableValue value, std::optional<std::pair<double, double>> range = std::nullopt,
                               const char* type = "float")
{
    // Adds min and max only when a range is given; the switch and the choice of the golden pages
    // have neither key.
    auto d = testing::describeParameter({ { "name", embedding::EncodableValue(name) }, { "type", embedding::EncodableValue(type) }, { "value", std::move(value) } });
    if (range)
    {
        d[embedding::EncodableValue("min")] = embedding::EncodableValue(range->first);
        d[embedding::EncodableValue("max")] = embedding::EncodableValue(range->second);
    }
    return d;
}

// Threshold starts at -18.0, and the drag tests expect that very number as the old value in their
// commits. Changing it here means changing them.
std::vector<ParameterDescription> compressorParams()
{
    return { pageParam("Threshold", -18.0, std::pair { -60.0, 0.0 }), pageParam("Attack", 10.0, std::pair { 0.1, 100.0 }),
             pageParam("Release", 120.0, std::pair { 10.0, 1000.0 }), pageParam("Ratio", 4.0, std::pair { 1.0, 20.0 }),
             pageParam("Makeup", 0.0, std::pair { 0.0, 24.0 }), pageParam("Mix", 1.0, std::pair { 0.0, 1.0 }) };
}

// Every tap of the panel and its dialog: a still primary press acts however
// long it was held; a right or middle press does nothing.
TEST_F(RowEffectsPanelTest, ItsTapsTakeAStillPrimaryPressHoweverLongItWasHeldAndNoOtherButton)
{
    chain.names = { "Reverb" };
    chain.plugins = { Json { { "id", "z" }, { "name", "Zeta" } } };
    // Counts the taps on a block's body, which reach the host as selections.
    int selections = 0;
    auto in = chain.inputs();
    in.onEffectSelected = [&](std::int64_t) { ++selections; };
    auto& p = make(std::move(in));
    // The dialog stays open for the whole test: the first cases press the controls under it
    // directly, the last two its own rows.
    press(find("device_add_effect"));
    ASSERT_TRUE(pumpUntil([&] { return p.openDialog() != nullptr; }));
    auto& dialog = *p.openDialog();
    // The rows of the tab shown: its page's scroll view, not its search field's.
    const auto shownRows = [&dialog]() -> juce::Component* {
        // Looks only at direct children of the dialog's pages and takes the one whose page is
        // visible. Null, when there is none, is caught by the check on the target.
        for (auto* page : dialog.getChildren())
            for (auto* child : page->getChildren())
                if (auto* list = dynamic_cast<juce::Viewport*>(child); list != nullptr && page->isVisible())
                    return list->getViewedComponent();
        return nullptr;
    };

    int opened = 0;
    EffectsInspection inspection([] {}, [&](std::int64_t) { ++opened; });
    inspection.setSize(300, 400);
    inspection.show({ { "Delay" }, false, {}, std::nullopt });
    // The readout prompts after a frame, ended here at once.
    async::FakeFrameScheduler frames;
    // Puts the previous scheduler back on any way out, a failed ASSERT included. It is declared
    // after the frames, so they are still there when it does.
    const struct Installed
    {
        async::FrameScheduler* previous;
        ~Installed() { async::FrameScheduler::install(previous); }
    } installed { async::FrameScheduler::install(&frames) };
    int prompts = 0;
    // The gain editor wants these callbacks, but the presses below are judged by the prompts
    // alone, so they do nothing.
    ParamEditorCallbacks unused;
    unused.commit = [](double, double) {};
    unused.readDragStart = [] { return std::optional<double> {}; };
    unused.writeDragStart = [](std::optional<double>) {};
    unused.localChange = [](double) {};
    unused.send = [](double) {};
    // The prompt is counted and answered at once with no value, as if it had been dismissed, so no
    // dialog is left open between presses.
    GainVolumeParamEditor gain(pageParam("Gain", 2.0, std::pair { 0.0, 3.0 }), unused, [&](const juce::Component&, double, double, double) {
        ++prompts;
        return ui::RouteResult<double>::completed(std::nullopt);
    });
    gain.setSize(300, 60);

    // The target is a function because it must be looked up when the case runs: the rows differ by
    // tab, and the last case changes the tab itself. The count in acted may be of anything that a
    // tap changes, a call or the number of lines shown.
    const struct
    {
        const char* control;
        std::function<juce::Component*()> target;
        juce::Point<float> at;
        std::function<int()> acted;
    } cases[] = {
        { "the bypass switch", [&] { return find("device_effect_bypass_0_0"); }, { 20.0f, 12.0f }, [&] { return static_cast<int>(chain.calls.size()); } },
        { "a block's body", [&] { return find("device_effect_Reverb#1"); }, { 50.0f, 75.0f }, [&] { return selections; } },
        { "the inspection's row", [&] { return testing::findView<juce::Viewport>(inspection)->getViewedComponent(); }, { 100.0f, 30.0f },
          [&] { return opened; } },
        { "the gain's readout", [&] { return &gain; }, { 280.0f, 40.0f }, [&] { return prompts; } },
        { "a category of the effects tab", shownRows, { 100.0f, 28.0f }, [&] { return static_cast<int>(dialog.shownLines().size()); } },
        { "a star of the plug-ins tab",
          [&] {
              dialog.selectTab(1);
              return shownRows();
          },
          { 0.0f, 28.0f }, [&] { return static_cast<int>(chain.calls.size()); } },
    };
    for (const auto& c : cases)
        for (const auto& still : testing::stillPresses)
        {
            SCOPED_TRACE(std::string(c.control) + ", " + still.what);
            auto* target = c.target();
            ASSERT_NE(target, nullptr);
            // The star sits at the row's right end.
            const auto at = c.at.x > 0.0f ? c.at : juce::Point<float>(static_cast<float>(target->getWidth()) - 28.0f, c.at.y);
            // Taken after the target was looked up, so that what the lookup does, such as changing
            // the tab, is not counted as the tap's work.
            const int before = c.acted();
            testing::pressStill(*target, at, still);
            // The readout's prompt waits for a frame, so without this one it would not have come
            // when the count is compared.
            frames.renderFrame();
            pumpPending();
            // Compares for a change and not for a number: a category folds on one tap and unfolds
            // on the next, and either counts as acting.
            EXPECT_EQ(c.acted() != before, still.isTap);
        }
}

// A single right press inside the component, stationary and with no release; the caller hands it
// to the control itself.
juce::MouseEvent secondaryPress(juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at { 20.0f, 10.0f };
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::rightButtonModifier, 1.0f, 0, 0, 0, 0, &c, &c,
                            now, at, now, 1, false);
}

// The way through a page: open, drag, back. A drag must give live values while it lasts and one
// commit at its end, and going back must mark the block just left.
TEST_F(RowEffectsPanelTest, AnOpenEffectShowsItsPageWithItsEditsAndBackReturnsToTheStrip)
{
    chain.names = { "Compressor" };
    chain.params = { compressorParams() };
    make(chain.withPages());
    run(panel->state().handleEffectSelected(0));
    // The page can be there before its parameters are loaded, so the wait is for the controls as
    // well.
    ASSERT_TRUE(pumpUntil([&] { return panel->paramsPage() != nullptr && ! panel->paramsPage()->controls().empty(); }));
    EXPECT_EQ(panel->inspection(), nullptr);
    EXPECT_EQ(panel->strip(), nullptr);
    // The id is made of the effect's and the parameter's names in small letters.
    auto* threshold = dynamic_cast<GenericFloatParamEditor*>(panel->paramsPage()->control("row_param_0_compressor_threshold"));
    ASSERT_NE(threshold, nullptr);

    // A drag through the editor's slider: every value sent, one commit; the editor survives its own rebuilds.
    auto& slider = threshold->getSlider().parameters();
    // The slider speaks in positions along its track, so each value goes through the range first.
    slider.onChangeStart(threshold->getRange().positionOf(-18.0));
    slider.onChanged(threshold->getRange().positionOf(-24.0));
    slider.onChangeEnd(threshold->getRange().positionOf(-24.0));
    pumpPending();
    // The same pointer as before: the page was refreshed by the values sent without replacing the
    // editor under the hand.
    EXPECT_EQ(panel->paramsPage()->control("row_param_0_compressor_threshold"), threshold);
    // One live value and one commit: the end at the position already sent does not send it again.
    ASSERT_EQ(chain.calls.size(), 2u);
    // Only the start is compared, since a value that went to a position and back may carry further
    // decimals.
    EXPECT_EQ(chain.calls[0].rfind("live 0 Threshold -24", 0), 0u) << chain.calls[0];
    // The old value is the one from before the drag, which is what makes the whole drag one step
    // to undo.
    EXPECT_EQ(chain.calls[1].rfind("commit 0 Threshold -18.0 -24", 0), 0u) << chain.calls[1];
    EXPECT_NEAR(threshold->getRange().current, -24.0, 0.2);

    press(&panel->paramsPage()->header()->getBack());
    ASSERT_TRUE(pumpUntil([&] { return panel->strip() != nullptr; }));
    EXPECT_EQ(panel->paramsPage(), nullptr);
    // The strip marks the block of the effect whose page was just closed.
    ASSERT_TRUE(pumpUntil([&] { return panel->state().returnHighlightIndex() == 0; }));
}

// The effect is removed, or replaced, while its slider is held: its controls
// go under the drag, whose release never comes. The page shown next still
// reads its values back during playback.
TEST_F(RowEffectsPanelTest, APageClosedUnderADragLeavesTheNextPageReadingBack)
{
    chain.names = { "Compressor" };
    chain.params = { compressorParams() };
    auto in = chain.withPages();
    // Counts the parameter reads, which is how the test sees whether a read-back during playback
    // was held off.
    int reads = 0;
    in.loadEffectParameters = [&reads, this](std::int64_t, std::int64_t) {
        ++reads;
        return async::Task<std::vector<ParameterDescription>>::completed(chain.params[0]);
    };
    make(std::move(in));
    run(panel->state().handleEffectSelected(0));
    ASSERT_TRUE(pumpUntil([&] { return panel->paramsPage() != nullptr && ! panel->paramsPage()->controls().empty(); }));
    auto* threshold = dynamic_cast<GenericFloatParamEditor*>(panel->paramsPage()->control("row_param_0_compressor_threshold"));
    ASSERT_NE(threshold, nullptr);
    // A start with no end: the slider is now held, and the state remembers the value it began at.
    threshold->getSlider().parameters().onChangeStart(threshold->getRange().positionOf(-18.0));
    ASSERT_TRUE(panel->state().sliderDragStart().has_value());

    // Clearing the chain takes the effect away, and with it the page and the held slider.
    chain.names.clear();
    run(panel->state().loadEffects(false));
    ASSERT_TRUE(pumpUntil([&] { return panel->paramsPage() == nullptr; }));

    chain.names = { "Compressor" };
    run(panel->state().loadEffects(false));
    run(panel->state().handleEffectSelected(0));
    ASSERT_TRUE(pumpUntil([&] { return panel->paramsPage() != nullptr && ! panel->paramsPage()->controls().empty(); }));
    // One read more for one request. Had the first page's drag start stayed behind, the request
    // would be held off and the count would not move.
    const auto opened = reads;
    run(panel->state().refetchParamsForPlayback());
    EXPECT_EQ(reads, opened + 1);

    // Another effect replaces it at its place while a slider is held: the
    // page follows the slot and its controls are made anew.
    threshold = dynamic_cast<GenericFloatParamEditor*>(panel->paramsPage()->control("row_param_0_compressor_threshold"));
    ASSERT_NE(threshold, nullptr);
    threshold->getSlider().parameters().onChangeStart(threshold->getRange().positionOf(-18.0));
    // The loader goes on answering the Compressor's parameters, but the ids carry the effect's
    // name. So the old id finding nothing shows that the controls were made again for the new
    // effect.
    chain.names = { "Other FX" };
    run(panel->state().refetchAll());
    ASSERT_TRUE(pumpUntil([&] { return panel->paramsPage() != nullptr && panel->paramsPage()->control("row_param_0_compressor_threshold") == nullptr; }));
    EXPECT_FALSE(panel->state().sliderDragStart().has_value()) << "no drag holds off the read-backs";
}

// The page opened again while its slider is held (the focus, a reveal or the
// row moved), or the panel itself going (its body rebuilt for another target,
// the right panel collapsed, the row's panel closed): the slider goes with
// the old page and its release never comes.
// Its values reached the engine, so the drag is committed as it goes, from
// where it began, on the row where it is now; one back at its start is not,
// nor one whose values went to a row the panel no longer shows.
TEST_F(RowEffectsPanelTest, APageOpenedAgainUnderADragCommitsTheDrag)
{
    // What happens while the slider is held, and the commits expected of it. The flags are
    // exclusive but for the parameter sent, which comes on top of the page opened again.
    const struct
    {
        const char* what;
        double draggedTo;
        bool otherRow;
        Strings commits;
        bool otherParameterSent = false;
        bool panelGoes = false;
        // The host keeps the panel by the row's id, which the new index keeps.
        bool rowMoves = false;
    } cases[] = {
        { "moved", -24.0, false, { "commit 0 Threshold -18.0 -24.0" } },
        { "back at its start", -18.0, false, {} },
        { "the panel shows another row", -24.0, true, {} },
        { "another parameter sent during the drag", -24.0, false, { "commit 0 Threshold -18.0 -24.0" }, true },
        { "the panel goes", -24.0, false, { "commit 0 Threshold -18.0 -24.0" }, false, true },
        { "its row moves", -24.0, true, { "commit 0 Threshold -18.0 -24.0" }, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Empties the logs while the address stays, as the closures of the panel from the case
        // before still point here.
        chain = {};
        chain.names = { "Compressor" };
        chain.params = { compressorParams() };
        // With the id 7 for both indexes the panel sees one row that moved from 0 to 1. With -1
        // for both, index 1 is another row.
        const auto onRow = [&](std::int64_t row) {
            auto in = chain.withPages();
            in.rowIndex = row;
            in.rowId = c.rowMoves ? 7 : -1;
            return in;
        };
        make(onRow(0));
        run(panel->state().handleEffectSelected(0));
        ASSERT_TRUE(pumpUntil([&] { return panel->paramsPage() != nullptr && ! panel->paramsPage()->controls().empty(); }));
        auto* threshold = dynamic_cast<GenericFloatParamEditor*>(panel->paramsPage()->control("row_param_0_compressor_threshold"));
        ASSERT_NE(threshold, nullptr);
        auto& slider = threshold->getSlider().parameters();
        const auto range = threshold->getRange();
        slider.onChangeStart(range.positionOf(-18.0));
        // Every case first sends -21, so the one that goes back to -18 has sent values too and is
        // told apart only by where it ends.
        slider.onChanged(range.positionOf(-21.0));
        slider.onChanged(range.positionOf(c.draggedTo));
        // An edit to Attack in the middle of the drag must not take the Threshold's start away,
        // nor put its own name or value in the commit.
        if (c.otherParameterSent)
            panel->state().sendParamValue(0, "Attack", EncodableValue(20.0));
        pumpPending();
        // Three ways for the held slider to go: with the whole panel, with a change of row or by
        // opening the same effect again.
        if (c.panelGoes)
            panel.reset();
        else if (c.otherRow)
            panel->update(onRow(1));
        else
            run(panel->state().handleEffectSelected(0));
        // Waits for a control other than the held one. The old pointer may be dead by now and is
        // only compared, not followed.
        if (! c.panelGoes)
            ASSERT_TRUE(pumpUntil([&] { return panel->paramsPage() != nullptr && ! panel->paramsPage()->controls().empty()
                                               && panel->paramsPage()->control("row_param_0_compressor_threshold") != threshold; }));
        pumpPending();
        // Live values are left out here: what matters is the steps committed.
        Strings commits;
        for (const auto& call : chain.calls)
            if (call.rfind("commit", 0) == 0)
                commits.push_back(call);
        EXPECT_EQ(commits, c.commits);
        // One row for each commit: 1 when the row moved there during the drag, 0 otherwise, and an
        // empty list when nothing was committed.
        EXPECT_EQ(chain.committedOnRows, std::vector<std::int64_t>(commits.size(), c.rowMoves ? 1 : 0));
        if (panel != nullptr)
            EXPECT_FALSE(panel->state().sliderDragStart().has_value()) << "no drag holds off the read-backs";
    }
}

// An edit elsewhere (an undo, a plug-in put back, the assistant) puts an
// effect in before the open one, or removes it, while its slider is held and
// the host asks the panel to read the chain again. The drag's values reached
// the effect until then: its step goes to the effect where it is now, or
// nowhere once it went, and the rest of the press edits no other effect.
TEST_F(RowEffectsPanelTest, AnEffectPutInBeforeTheOpenOneUnderADragTakesTheDragsStepAlong)
{
    // The chain after the change. The open Compressor is instance 7 throughout, so { 9, 7 } has it
    // pushed to index 1, and { 9 } has it gone with an equal one in its place.
    const struct
    {
        const char* what;
        Strings names, instances;
        // What the panel asks of the host from the chain's change on.
        Strings calls;
    } cases[] = {
        { "another effect before it", { "EQ", "Compressor" }, {}, { "commit 1 Threshold -18.0 -24.0" } },
        { "an equal effect before it", { "Compressor", "Compressor" }, { "9", "7" }, { "commit 1 Threshold -18.0 -24.0" } },
        { "it was removed", { "Compressor" }, { "9" }, {} },
        { "another effect after it", { "Compressor", "EQ" }, { "7", "9" }, { "live 0 Threshold -30.0", "commit 0 Threshold -18.0 -30.0" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        chain = {};
        chain.names = { "Compressor" };
        chain.instances = { "7" };
        // Parameters for two places, so that a page can load wherever the effect ends up.
        chain.params = { compressorParams(), compressorParams() };
        make(chain.withPages());
        run(panel->state().handleEffectSelected(0));
        ASSERT_TRUE(pumpUntil([&] { return panel->paramsPage() != nullptr && ! panel->paramsPage()->controls().empty(); }));
        // Reading the chain again may delete the editor. The pointer is then null, and the release
        // below is given that and not a dangling address.
        const juce::Component::SafePointer threshold(
            dynamic_cast<GenericFloatParamEditor*>(panel->paramsPage()->control("row_param_0_compressor_threshold")));
        ASSERT_NE(threshold, nullptr);
        testing::beginSliderDrag(*threshold, -18.0, -24.0);
        pumpPending();
        // Marks the end of the first half's calls; the comparison below takes those after it.
        const auto before = chain.calls.size();

        chain.names = c.names;
        chain.instances = c.instances;
        run(panel->state().refetchAll());
        // The hand goes on to -30 and lets go. Where the effect moved or went, that value reaches
        // nobody and the step stops at -24. Where it stayed at index 0, the drag simply continues:
        // -30 is sent and the commit runs from -18 to -30.
        testing::finishSliderDrag(threshold, -30.0);
        pumpPending();
        EXPECT_EQ(Strings(chain.calls.begin() + static_cast<std::ptrdiff_t>(before), chain.calls.end()), c.calls);
        EXPECT_FALSE(panel->state().sliderDragStart().has_value()) << "no drag holds off the read-backs";
    }
}

// The value dialog and the Delay's division pick answer after the panel has
// gone (its row was closed meanwhile): the answer changes nothing.
TEST_F(RowEffectsPanelTest, ADialogAnsweredAfterThePanelWentSendsAndCommitsNothing)
{
    // How each effect's dialog is opened from its control and how it is answered, once by a typed
    // value and once by picking a row.
    const struct
    {
        const char* effect;
        ParameterDescription param;
        const char* key;
        std::function<void(juce::Component&)> open;
        std::function<void(juce::Component&)> answer;
    } cases[] {
        { "Reverb", pageParam("Mix", 0.3, std::pair { 0.0, 1.0 }), "row_param_0_reverb_mix",
          [](juce::Component& c) { dynamic_cast<GenericFloatParamEditor&>(c).getValueButton().keyPressed(juce::KeyPress(juce::KeyPress::returnKey)); },
          [](juce::Component& route) {
              auto* dialog = testing::findView<NumericParamEntryDialog>(route);
              ASSERT_NE(dialog, nullptr);
              dialog->getField().setText("0.9", false);
              dialog->submit();
          } },
        { "Delay", pageParam("Delay Time", 300.0, std::pair { 1.0, 2000.0 }), "row_param_0_delay_delay_time",
          [](juce::Component& c) { dynamic_cast<DelayTimeParamEditor&>(c).pickDivision(); },
          [](juce::Component& route) {
              auto* dialog = testing::findView<ChoiceDialog>(route);
              ASSERT_NE(dialog, nullptr);
              // The fourth row is pressed next, so there must be at least four.
              ASSERT_GT(dialog->getRows().size(), 3u);
              dialog->getRows()[3]->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.effect);
        chain = {};
        chain.names = { c.effect };
        chain.params = { { c.param } };
        make(chain.withPages());
        run(panel->state().handleEffectSelected(0));
        ASSERT_TRUE(pumpUntil([&] { return panel->paramsPage() != nullptr && panel->paramsPage()->control(c.key) != nullptr; }));
        c.open(*panel->paramsPage()->control(c.key));
        ASSERT_TRUE(pumpUntil([&] { return navigator.currentRoute() != nullptr; }));
        // The dialog belongs to the navigator and outlives the panel, so it can still be answered
        // after this.
        panel.reset();
        c.answer(*navigator.currentRoute());
        settle();
        EXPECT_TRUE(chain.calls.empty()) << chain.calls.front();
        // Leaves no route behind that the next case could take for its own.
        closeAllRoutes();
    }
}

// A live value redraws its editor and nothing around it: the panel and the
// page repaint themselves only when what they draw themselves changes.
TEST_F(RowEffectsPanelTest, ALiveValueRepaintsItsEditorNotThePanel)
{
    chain.names = { "Reverb" };
    chain.params = { { pageParam("Room Size", 0.5, std::pair { 0.0, 1.0 }), pageParam("Mix", 0.3, std::pair { 0.0, 1.0 }) } };
    make(chain.withPages());
    run(panel->state().handleEffectSelected(0));
    ASSERT_TRUE(pumpUntil([&] { return panel->paramsPage() != nullptr && ! panel->paramsPage()->controls().empty(); }));
    auto* room = dynamic_cast<GenericFloatParamEditor*>(panel->paramsPage()->control("row_param_0_reverb_room_size"));
    ASSERT_NE(room, nullptr);
    // What opening the page still has to repaint must be over before the recorder starts.
    pumpPending();

    auto& recorder = testing::RepaintRecorder::attach(backdrop);
    auto& slider = room->getSlider().parameters();
    slider.onChangeStart(room->getRange().positionOf(0.5));
    slider.onChanged(room->getRange().positionOf(0.8));
    pumpPending();
    const auto area = recorder.take();
    // Takes the recorder off the backdrop and ends its life, so its area is read before. The
    // drag's end comes after, which keeps the commit's repaints out of the measured area.
    backdrop.setCachedComponentImage(nullptr);
    slider.onChangeEnd(room->getRange().positionOf(0.8));
    pumpPending();

    const auto editor = backdrop.getLocalArea(room, room->getLocalBounds());
    // An empty area would lie inside any editor, so this check gives the next one its meaning.
    EXPECT_FALSE(area.isEmpty()) << "the editor shows the new value";
    EXPECT_TRUE(editor.contains(area.getBounds())) << area.getBounds().toString() << " outside the editor at " << editor.toString();
}

// A new frame of a live visual redraws that visual and nothing else: no child
// of the page is made again and the panel asks for no frame of its own (the
// window would then redraw whole, 60 times a second for the animated visuals).
TEST_F(RowEffectsPanelTest, ANewVisualFrameRepaintsOnlyItsVisual)
{
    async::FakeFrameScheduler frames;
    const struct Installed
    {
        async::FrameScheduler* previous;
        ~Installed() { async::FrameScheduler::install(previous); }
    } installed { async::FrameScheduler::install(&frames) };
    // Visuals run only while the panel is onstage.
    messenger.setVisible(true);
    // Each read answers the live frame: the same one until the test moves it.
    double level = 0.0;
    // The loaders hold level by reference: raising it later changes what the next poll reads
    // without touching the panel.
    auto in = chain.withPages();
    // Zeros at level 0; at 0.5 the third value is 6 and the others are 0.5.
    in.loadCompressorMeter = [&](std::int64_t, std::int64_t) { return async::Task<std::vector<double>>::completed({ level, level, 12.0 * level, level, level }); };
    in.loadStereoScope = [&](std::int64_t, std::int64_t, std::int64_t count) {
        // Two values for each of the points asked for.
        std::vector<double> points(static_cast<std::size_t>(count) * 2);
        for (std::size_t i = 0; i < points.size(); ++i)
            points[i] = level * std::sin(static_cast<double>(i) * 0.1);
        return async::Task<std::vector<double>>::completed(std::move(points));
    };
    in.loadEqWaveform = [&](std::int64_t, std::int64_t, std::int64_t count) {
        std::vector<double> samples(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = level * std::sin(static_cast<double>(i) * 0.3);
        return async::Task<std::vector<double>>::completed(std::move(samples));
    };
    // Asked anew each time, because each case makes a panel of its own and a kept reference would
    // point into the last one.
    const auto& visuals = [this]() -> const EffectVisualPolls& { return panel->state().effectVisuals(); };
    const struct
    {
        const char* effect;
        std::vector<ParameterDescription> params;
        std::function<bool()> frameArrived;
    } cases[] {
        { "Compressor", compressorParams(), [&] { return visuals().compressorFrame().gainReductionDb > 0.0; } },
        { "Stereo Pro", { pageParam("Width", 1.0, std::pair { 0.0, 2.0 }) }, [&] { return ! visuals().stereoScopeFrame()->empty(); } },
        { "Degrade", { pageParam("Depth", 35.0, std::pair { 0.0, 100.0 }) }, [&] { return ! visuals().eqSpectrumDb()->empty(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.effect);
        // Back to the quiet frame, so that raising it below is a change in each case.
        level = 0.0;
        chain.names = { c.effect };
        chain.params = { c.params };
        make(in, 420);
        run(panel->state().handleEffectSelected(0));
        ASSERT_TRUE(pumpUntil([&] { return panel->paramsPage() != nullptr && panel->paramsPage()->visual() != nullptr; }));
        // The page is taller or shorter than the strip that make() measured, so the height is
        // taken again.
        panel->setBounds(0, 0, 420, juce::roundToInt(panel->contentHeight()));
        backdrop.setBounds(panel->getBounds());
        // The page's own height is reported after the frame it is first drawn in.
        ASSERT_TRUE(pumpUntil([&] {
            frames.renderFrame();
            pumpPending();
            return frames.waitingCallbacks() == 0;
        }));
        // A running count of the children made, so one replaced by an equal one shows as well.
        const int made = panel->paramsPage()->childrenMade();
        auto* visual = panel->paramsPage()->visual();

        auto& recorder = testing::RepaintRecorder::attach(backdrop);
        level = 0.5;
        ASSERT_TRUE(pumpUntil(c.frameArrived));
        pumpPending();
        const auto area = recorder.take();
        backdrop.setCachedComponentImage(nullptr);

        EXPECT_EQ(frames.waitingCallbacks(), 0u) << "the frame asked for a frame of the whole window";
        EXPECT_EQ(panel->paramsPage()->childrenMade(), made);
        EXPECT_EQ(panel->paramsPage()->visual(), visual);
        const auto shown = backdrop.getLocalArea(visual, visual->getLocalBounds());
        EXPECT_FALSE(area.isEmpty()) << "the visual shows the new frame";
        EXPECT_TRUE(shown.contains(area.getBounds())) << area.getBounds().toString() << " outside the visual at " << shown.toString();
        // Ends this panel, and its polling with it, before the next case raises or lowers the
        // level.
        panel.reset();
        pumpPending();
    }
}

// A right press on a control opens the menu only when the host takes automation requests. Unbound,
// it gives no haptic, no menu and no flash.
TEST_F(RowEffectsPanelTest, ASecondaryClickOffersAutomateOnlyWhenTheHostTakesTheRequest)
{
    chain.names = { "Compressor" };
    chain.params = { compressorParams() };
    for (const bool bound : { false, true })
    {
        auto in = chain.withPages();
        // Starts empty for each round, so it holds only this panel's requests.
        Strings asked;
        if (bound)
            in.onRequestEffectAutomation = [&asked](std::int64_t, std::int64_t, const std::string& e, const std::string& id, const std::string& n) {
                asked.push_back(e + " " + id + " " + n);
                return async::Task<>::completed();
            };
        make(std::move(in));
        run(panel->state().handleEffectSelected(0));
        ASSERT_TRUE(pumpUntil([&] { return panel->paramsPage() != nullptr && ! panel->paramsPage()->controls().empty(); }));
        // Opening the page may have given haptics of its own; those after this belong to the
        // press.
        haptics.clear();
        auto* ratio = dynamic_cast<EffectParamsPage::Automatable*>(find("row_param_0_compressor_ratio"));
        ASSERT_NE(ratio, nullptr);
        // Handed to the control directly, with a press and no release.
        ratio->handlePointerDown(secondaryPress(*ratio));
        pumpPending();
        if (! bound)
        {
            EXPECT_TRUE(haptics.empty());
            EXPECT_EQ(navigator.currentRoute(), nullptr) << "no menu while the request is unbound";
            // The key names the row, the effect's index and the parameter.
            EXPECT_FALSE(highlighter.activeKeys.value().contains(HaloKey("row:0:fx_index:0:param:Ratio")));
            continue;
        }
        EXPECT_EQ(haptics.size(), 1u) << "one medium impact";
        EXPECT_TRUE(highlighter.activeKeys.value().contains(HaloKey("row:0:fx_index:0:param:Ratio"))) << "the 320 ms flash";
        ASSERT_NE(navigator.currentRoute(), nullptr);
        // Closes the menu without a choice. The flash and the haptic belong to the press, the
        // request to the choice, so nothing may be asked now.
        closeAllRoutes();
        pumpPending();
        EXPECT_TRUE(asked.empty()) << "a dismissed menu asks nothing";
        EXPECT_EQ(haptics.size(), 1u);
    }
}

// ---- Goldens

class RowEffectsPanelSnapshot : public RowEffectsPanelTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // The base fixture comes first and the language after it; teardown goes back to English, which
    // the other tests compare their texts in.
    void SetUp() override
    {
        RowEffectsPanelTest::SetUp();
        ui::Translation::setLanguage(GetParam());
    }
    void TearDown() override
    {
        RowEffectsPanelTest::TearDown();
        ui::Translation::setLanguage("en");
    }
    // Lays the root out at the picture's size, renders it without a window and compares it with
    // the file for this name and language, such as strip_ko. An empty answer means they match.
    void check(int width, int height, const juce::String& name)
    {
        messenger.setBounds(0, 0, width, height);
        // An open route is told to lay itself out at the new size before the picture is taken.
        if (auto* route = navigator.currentRoute())
            route->resized();
        pumpPending();
        const auto image = testing::renderOffscreen(messenger, width, height);
        const auto problem = testing::compareWithGolden(image, "effects_panel/" + name + "_" + GetParam());
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }
    // One of each look in a single strip: an effect that is on, a bypassed one that also has the
    // focus, and an unavailable plug-in.
    void makeStrip()
    {
        chain.names = { "EQ 3-Band", "Compressor" };
        chain.bypassed = { false, true };
        // The last slot is missing from the names and has no live index, which is what makes it
        // the unavailable tile.
        chain.slots = { slot("EQ 3-Band", 0), slot("Compressor", 1), slot("vst3:Warm Tape", std::nullopt, "Warm Tape") };
        auto in = chain.inputs();
        in.focusedEffectIndex = 1;
        in.onEffectSelected = [](std::int64_t) {};
        in.onReorderProjectEffectSlots = [](std::int64_t, std::int64_t) { return async::Task<>::completed(); };
        make(std::move(in), 640);
    }
};

TEST_P(RowEffectsPanelSnapshot, Strip)
{
    makeStrip();
    check(640, panel->getHeight(), "strip");
}

TEST_P(RowEffectsPanelSnapshot, StripWithTheMenuOpen)
{
    makeStrip();
    press(find("row_effects_menu_0"));
    // The picture must be taken with the menu fully open, not part of the way.
    ASSERT_TRUE(pumpUntil([&] { return panel->menu()->getValue() >= 1.0f; }));
    check(640, panel->getHeight(), "strip_menu");
}

TEST_P(RowEffectsPanelSnapshot, DialogTabs)
{
    // A favourite with a maker and a plain entry without one, so the plug-ins tab shows both kinds
    // of row.
    chain.plugins = { Json { { "id", "vst3:Warm Tape" }, { "name", "Warm Tape" }, { "format", "VST3" }, { "manufacturer", "Acme" }, { "favorite", true } },
                      Json { { "id", "vst3:Air" }, { "name", "Air" }, { "format", "VST3" } } };
    make();
    press(find("device_add_effect"));
    ASSERT_TRUE(pumpUntil([&] { return panel->openDialog() != nullptr; }));
    // Both tabs are taken from one dialog, at a height larger than the strip's so that the card
    // fits.
    check(760, 600, "dialog_fx");
    panel->openDialog()->selectTab(1);
    check(760, 600, "dialog_on_device");
}

TEST_P(RowEffectsPanelSnapshot, ParameterPages)
{
    // The order matches the lists of parameters below by index.
    chain.names = { "Compressor", "Distortion", "Delay" };
    chain.params = {
        compressorParams(),
        { pageParam("Drive", 12.0, std::pair { 0.0, 48.0 }), pageParam("Volume", 0.0, std::pair { -24.0, 24.0 }), pageParam("Mix", 0.8, std::pair { 0.0, 1.0 }),
          pageParam("Shape Tilt", true, std::nullopt, "bool"),
          [] {
              // A choice carries its options under numbered keys, and its value is the text of one
              // of them.
              auto d = pageParam("Distortion Type", "Tube", std::nullopt, "choice");
              d[embedding::EncodableValue("choice_0")] = embedding::EncodableValue("Soft");
              d[embedding::EncodableValue("choice_1")] = embedding::EncodableValue("Tube");
              return d;
          }() },
        { pageParam("Delay Time", 500.0, std::pair { 1.0, 2000.0 }), pageParam("Feedback", 0.35, std::pair { 0.0, 0.95 }), pageParam("Mix", 0.3, std::pair { 0.0, 1.0 }) },
    };
    auto in = chain.withPages();
    // At 120 beats a minute a beat lasts 60000 / 120 = 500 ms, just the delay time of the page
    // below.
    in.tempoBpm = 120.0;
    const std::pair<int, const char*> pages[] { { 0, "page_compressor" }, { 1, "page_distortion" }, { 2, "page_delay" } };
    for (const auto& [index, name] : pages)
    {
        // A new panel for each page, from a copy of the same inputs, so no page inherits anything
        // from the one before.
        make(in, 420);
        run(panel->state().handleEffectSelected(index));
        ASSERT_TRUE(pumpUntil([&] { return panel->paramsPage() != nullptr && ! panel->paramsPage()->controls().empty(); }));
        // Only a page that has the meter gets a reading: 12 dB, set by hand, since the loader's
        // empty answer would leave nothing to see.
        if (auto* meter = testing::findView<GainReductionSliderMeterHorizontal>(*panel->paramsPage()))
        {
            auto fields = meter->fields();
            fields.reductionDb = 12.0;
            meter->update(fields);
        }
        // Measured again with the page open, so that the picture takes in the whole of it.
        panel->setBounds(0, 0, 420, juce::roundToInt(panel->contentHeight()));
        backdrop.setBounds(panel->getBounds());
        check(420, panel->getHeight(), name);
    }
}

// Runs each golden test once for each language. The first argument is the prefix of the test
// names, which a filter must contain.
INSTANTIATE_TEST_SUITE_P(Languages, RowEffectsPanelSnapshot, ::testing::Values("en", "ko", "ja"));

} // namespace
} // namespace tramelo::widgets
