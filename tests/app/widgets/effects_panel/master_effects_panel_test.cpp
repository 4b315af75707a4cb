// The master effects panel: its chain list, the "Master effects" menu, the
// reload its host calls, the removal that checks the chain after the
// question, the long-press handle, and golden images in English, Korean and
// Japanese. Regenerate after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='Languages/MasterEffectsPanelSnapshot*'
#include "app/widgets/effects_panel/master_effects_panel.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/ui/app_haptics.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/effects_panel/effect_params_page.h"
#include "app/widgets/effects_panel/effects_inspection.h"
#include "app/widgets/effects_panel/generic_float_param_editor.h"
#include "app/widgets/effects_panel/master_effects_list.h"
#include "app/widgets/effects_panel/row_device_chain_view.h"
#include "app/widgets/multi_halo.h"
#include "embedding/async/completer.h"
#include "embedding/async/run_detached.h"
#include "tramelo_engine/reply_values.h"
#include "tests/app/widgets/effects_panel/held_slider_drag.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/fake_time.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/still_press.h"

#include <gtest/gtest.h>

#include <deque>

namespace tramelo::widgets
{
namespace
{
using Strings = std::vector<std::string>;

// The master chain as the engine reports it, and what the panel asked of it.
struct MasterChain
{
    // Parallel lists by chain position. While ids stays empty, loadEffectIds answers with names,
    // so a test that sets names alone gets ids equal to the names.
    Strings names, ids;
    // The engine's instances; none: the panel finds its effects by their keys.
    Strings instances;
    // May be shorter than names: a position past its end reads as not bypassed. With { false, true
    // }, position 2 fails the bounds check and answers false.
    std::vector<bool> bypassed;
    // The chain with its gaps: a slot carries the live position of its effect, or nullopt where
    // the engine has none for it. Left empty, the panel is told of no slots and shows the live
    // names alone.
    std::vector<ProjectEffectSlot> slots;
    bool mutable_ = true;
    bool copied = false;
    // The changes asked for, in the order they came. Tests compare the whole list, so an extra,
    // missing or misplaced call fails them; the loads are not written here.
    Strings calls;
    // Empty until a panel registers its reload, so a test makes the panel first and calls this
    // afterwards. A later panel's registration replaces the earlier one.
    std::function<void()> reload;
    // Held name reads: a load waits until the test answers it.
    bool holdNames = false;
    // One completer for a held read, oldest at the front. Adding to the end of a deque moves none
    // of the others, so a reference to an earlier completer stays good while further reads arrive.
    std::deque<async::Completer<Strings>> heldNames;

    // Most callbacks hold this object's address and look at its fields when they are called, so a
    // test can change names or bypassed after the panel is made and then reload. The object has to
    // stay in place and outlive the panel; assigning a fresh value to it keeps the address and is
    // fine between panels.
    MasterEffectsPanelInputs inputs()
    {
        MasterEffectsPanelInputs in;
        in.canMutateProject = [this] { return mutable_; };
        in.registerReload = [this](std::function<void()> f) { reload = std::move(f); };
        in.loadEffectNames = [this] {
            if (! holdNames)
                return async::Task<Strings>::completed(names);
            // The read stays pending after this returns: its task ends when the test completes the
            // matching entry of heldNames, with whatever list the test passes there.
            heldNames.emplace_back();
            return heldNames.back().task();
        };
        in.loadEffectIds = [this] { return async::Task<Strings>::completed(ids.empty() ? names : ids); };
        in.loadEffectInstanceIds = [this] { return async::Task<Strings>::completed(instances); };
        in.loadEffectBypass = [this](std::int64_t i) {
            return async::Task<bool>::completed(i < static_cast<std::int64_t>(bypassed.size()) && bypassed[static_cast<std::size_t>(i)]);
        };
        in.registerPlaybackRefetch = [](std::function<void()>) {};
        in.undoHistoryStepCount = [] { return std::uint64_t { 0 }; };
        in.loadCompressorMeter = [](std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
        in.loadEqWaveform = [](std::int64_t, std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
        in.loadStereoScope = [](std::int64_t, std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
        in.loadProjectEffectSlots = [this] { return async::Task<std::vector<ProjectEffectSlot>>::completed(slots); };
        // The new name goes to the end of names, so the next load already shows the inserted
        // effect, as it would after a real insertion.
        in.onInsertEffect = [this](const std::string& e) {
            calls.push_back("insert " + e);
            names.push_back(e);
            return async::Task<>::completed();
        };
        // Erases by position and only logs the name, so the position has to lie inside names. With
        // Reverb, Delay, Limiter, a call for 1 and Delay logs "remove 1 Delay" and leaves Reverb,
        // Limiter. The other lists stay as the test set them.
        in.onRemoveEffect = [this](std::int64_t i, const std::string& n, bool engineOnly) {
            calls.push_back("remove " + std::to_string(i) + " " + n + (engineOnly ? " engine-only" : ""));
            names.erase(names.begin() + i);
            return async::Task<>::completed();
        };
        // Logs the request and leaves bypassed alone, so a flag that changes on screen afterwards
        // comes from the panel and not from a new read of this chain.
        in.onBypassEffect = [this](std::int64_t i, bool b) {
            calls.push_back("bypass " + std::to_string(i) + (b ? " on" : " off"));
            return async::Task<>::completed();
        };
        // Logs the move and leaves names in the old order. A new order seen in the panel's state
        // after a drop is therefore the panel's own work.
        in.onReorderEffects = [this](std::int64_t from, std::int64_t to) {
            calls.push_back("reorder " + std::to_string(from) + " " + std::to_string(to));
            return async::Task<>::completed();
        };
        in.loadEffectParameters = [](std::int64_t) { return async::Task<std::vector<ParameterDescription>>::completed({}); };
        in.onEffectParamLive = [](std::int64_t, const std::string&, const EncodableValue&) { return async::Task<>::completed(); };
        in.onEffectParamCommitted = [](std::int64_t, const std::string&, const EncodableValue&, const EncodableValue&) {
            return async::Task<>::completed();
        };
        in.onCopyEffects = [this] {
            calls.push_back("copy");
            copied = true;
        };
        // Adds nothing to names: a test that expects pasted effects puts them there before it
        // presses Paste, and sees them once the panel reads the chain again.
        in.onPasteEffects = [this] {
            calls.push_back("paste");
            return async::Task<>::completed();
        };
        in.onClearEffects = [this] {
            calls.push_back("clear");
            names.clear();
            return async::Task<>::completed();
        };
        // A plain value taken now, unlike the callbacks, which look at the chain when called.
        // After a copy the panel learns of it through a second inputs() passed to update().
        in.hasCopiedEffects = copied;
        return in;
    }
};

// Without a live position the slot stands for an effect the chain remembers but the engine does
// not run, such as a missing plug-in; the name is then what there is to show for it.
ProjectEffectSlot masterSlot(const std::string& id, std::optional<std::int64_t> live, const std::string& name = {})
{
    return { EffectSnapshot::make(id, false, Json::object(), name), live };
}

class MasterEffectsPanelTest : public testing::KitTest
{
protected:
    // An opaque ground of one fixed colour behind the panel, so see-through parts of the panel
    // blend with the same pixels on each run of the golden images.
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    };

    void SetUp() override
    {
        KitTest::SetUp();
        // Index 0 is the back of the child order, so what home shows besides, such as a dialog, is
        // drawn over the backdrop and the panel in it.
        home.addAndMakeVisible(backdrop, 0);
    }

    // The routes close while the fixture's objects still stand, then the panel goes, and the kit's
    // own teardown comes last. A test that already dropped its panel needs nothing special:
    // resetting an empty pointer does nothing.
    void TearDown() override
    {
        closeAllRoutes();
        panel.reset();
        KitTest::TearDown();
    }

    // The new panel is built before the assignment destroys the previous one, so a loop may call
    // this again without clearing up first; references to the old panel are dead from then on.
    // Loads that answer at once are pumped through before the panel gets its size, so a test
    // normally starts with the chain already read.
    MasterEffectsPanel& make(MasterEffectsPanelInputs in, int width = 340, int height = 420)
    {
        panel = std::make_unique<MasterEffectsPanel>(std::move(in), &highlighter);
        backdrop.addAndMakeVisible(*panel);
        pumpPending();
        panel->setBounds(0, 0, width, height);
        backdrop.setBounds(0, 0, width, height);
        return *panel;
    }
    MasterEffectsPanel& make() { return make(chain.inputs()); }

    juce::Component* find(const juce::String& id) { return testing::findViewWithId(messenger, id); }

    // Takes the button itself or a view that contains one, and activates it by the space key, so
    // no mouse position matters. The assertions return from this helper alone: a view that is not
    // found is reported as a failure here, and the calling test goes on to its next line.
    static void press(juce::Component* c)
    {
        ASSERT_NE(c, nullptr);
        auto* button = dynamic_cast<EditorGlassButton*>(c);
        if (button == nullptr)
            button = testing::findView<EditorGlassButton>(*c);
        ASSERT_NE(button, nullptr) << c->getComponentID();
        button->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey));
    }

    // Judges by whether the control has a tap callback. A null pointer and a view of another type
    // both give false, since the cast then yields null.
    static bool tapEnabled(juce::Component* action)
    {
        auto* control = dynamic_cast<EditorEffectControl*>(action);
        return control != nullptr && static_cast<bool>(control->getOptions().onTap);
    }

    // Sends the release alone, without a press before it. Its position and its press position are
    // the same point, so the view sees a single click that did not move.
    static void tap(juce::Component& c)
    {
        const auto at = c.getLocalBounds().getCentre().toFloat();
        c.mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                   juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false));
    }

    // Gives an empty list while an effect's page is open, as there is no chain list then; the loop
    // tests that on each pass before it asks for the count. Keys number equal names in chain
    // order: Reverb, Delay, Reverb end in Reverb#1, Delay#1, Reverb#2.
    Strings shownKeys()
    {
        Strings keys;
        for (std::size_t i = 0; panel->list() != nullptr && i < panel->list()->entryCount(); ++i)
            keys.push_back(panel->list()->entryAt(static_cast<std::int64_t>(i))->getComponentID().toStdString());
        return keys;
    }

    // Members go in reverse order of declaration, and the panel holds a pointer to the highlighter
    // and callbacks into the chain. Declared last, it is destroyed before both of them and before
    // the backdrop it sits in.
    MasterChain chain;
    MixChangeHighlighter highlighter { async::Scheduler::current() };
    Backdrop backdrop;
    std::unique_ptr<MasterEffectsPanel> panel;
};

TEST_F(MasterEffectsPanelTest, AFreshPanelShowsOnlyTheAddTileUntilItsFirstLoadEndsAndTenEntriesHideIt)
{
    chain.names = { "Reverb", "Delay", "Reverb" };
    // Set before make(), whose pumping would otherwise finish the first load and leave no moment
    // in which to look at the empty list.
    chain.holdNames = true;
    auto& p = make();
    ASSERT_NE(p.list(), nullptr) << "no spinner: the chain area is there from the start";
    EXPECT_EQ(p.list()->entryCount(), 0u);
    EXPECT_NE(find("add_effect"), nullptr);
    ASSERT_EQ(chain.heldNames.size(), 1u);
    chain.heldNames.front().complete(chain.names);
    ASSERT_TRUE(pumpUntil([&] { return p.list()->entryCount() == 3; }));
    EXPECT_EQ(shownKeys(), (Strings { "master_effect_Reverb#1", "master_effect_Delay#1", "master_effect_Reverb#2" }));
    // Three tiles have two gaps between them, and then the add tile's own gap follows, which is
    // why tileGap counts twice and addTileGap once.
    EXPECT_EQ(find("add_effect")->getY(), 3 * MasterEffectsList::tileHeight + 2 * MasterEffectsList::tileGap + MasterEffectsList::addTileGap)
        << "4 px above the add tile when the chain has effects";

    // From here the name reads answer at once, so the reloads below need no completing by hand.
    chain.holdNames = false;
    const struct
    {
        Strings names;
        std::vector<ProjectEffectSlot> slots;
        bool addTile;
    } cases[] {
        { Strings(9, "Gain"), {}, true },
        { Strings(10, "Gain"), {}, false },
        { Strings(9, "Gain"),
          [] {
              std::vector<ProjectEffectSlot> s;
              for (int i = 0; i < 9; ++i)
                  s.push_back(masterSlot("Gain", i));
              // Put in after the first live slot, so the missing effect stands between live ones
              // while the live positions still run from 0 to 8. Nine live effects and this one
              // make ten entries, which hides the add tile although the engine runs only nine.
              s.insert(s.begin() + 1, masterSlot("vst3:Gone", std::nullopt, "Gone"));
              return s;
          }(),
          false },
    };
    for (const auto& c : cases)
    {
        chain.names = c.names;
        chain.slots = c.slots;
        chain.reload();
        // The expected count adds one for the missing slot where the case has slots: 9 names alone
        // give 9 entries, 9 names with the ten slots give 10.
        ASSERT_TRUE(pumpUntil([&] { return p.list()->entryCount() == c.names.size() + (c.slots.empty() ? 0 : 1); }));
        EXPECT_EQ(find("add_effect") != nullptr, c.addTile) << c.names.size() << " live, " << c.slots.size() << " slots";
    }
}

TEST_F(MasterEffectsPanelTest, TheMenuOffersPasteOnlyWithACopyAndCopyAndClearOnAnEmptyChain)
{
    // The chain is left empty and nothing has been copied yet, so Copy and Clear are tested on no
    // effects at all and Paste starts without a source.
    auto& p = make();
    press(find("master_effects_menu"));
    ASSERT_TRUE(p.state().chain().isMenuOpen());
    ASSERT_NE(p.menu(), nullptr);
    EXPECT_TRUE(p.menu()->isOpen());
    EXPECT_EQ(p.menu()->getWidth(), MasterEffectsPanel::menuWidth);
    EXPECT_EQ(p.menu()->getRight(), p.getWidth());
    EXPECT_NE(find("master_effects_menu_panel"), nullptr);
    EXPECT_TRUE(tapEnabled(find("master_effects_menu_action_copy")));
    EXPECT_FALSE(tapEnabled(find("master_effects_menu_action_paste")));
    EXPECT_TRUE(tapEnabled(find("master_effects_menu_action_clear")));

    press(find("master_effects_menu_action_copy"));
    pumpPending();
    EXPECT_EQ(chain.calls, (Strings { "copy" }));
    EXPECT_FALSE(p.state().chain().isMenuOpen());

    // The panel was made with hasCopiedEffects false, and that value does not follow the chain.
    // Fresh inputs after the copy carry true, and Paste becomes available.
    p.update(chain.inputs());
    press(find("master_effects_menu"));
    EXPECT_TRUE(tapEnabled(find("master_effects_menu_action_paste")));
    // Changed before the press and without calling the reload: the single entry awaited below can
    // appear only if the panel reads the chain again by itself after the paste.
    chain.names = { "Limiter" };
    press(find("master_effects_menu_action_paste"));
    ASSERT_TRUE(pumpUntil([&] { return p.list()->entryCount() == 1; })) << "a paste reloads the chain";
    EXPECT_EQ(chain.calls, (Strings { "copy", "paste" }));

    press(find("master_effects_menu"));
    press(find("master_effects_menu_close"));
    EXPECT_FALSE(p.state().chain().isMenuOpen());
}

TEST_F(MasterEffectsPanelTest, ATappedTileOpensItsPageAndAReloadClosesItOnlyWhenTheChainGotTooShort)
{
    chain.names = { "Reverb", "Delay", "Compressor" };
    chain.bypassed = { false, true, false };
    auto& p = make();
    auto* compressor = find("master_effect_Compressor#1");
    ASSERT_NE(compressor, nullptr);
    // Index 2 is the last place in the chain on purpose of the steps below: a change at index 1
    // leaves it standing, and a chain of two no longer reaches it.
    tap(*compressor);
    ASSERT_TRUE(pumpUntil([&] { return p.paramsPage() != nullptr; }));
    EXPECT_EQ(p.state().chain().openEffectIndex(), 2);
    EXPECT_EQ(p.list(), nullptr);

    // Same length, another effect in the middle. The page at index 2 stays, while the new name at
    // index 1 shows that the reload did take place and was not skipped for the open page.
    chain.names = { "Reverb", "Chorus", "Compressor" };
    chain.reload();
    pumpPending();
    EXPECT_EQ(p.state().chain().openEffectIndex(), 2) << "its effect is still in the chain";
    EXPECT_EQ(p.state().chain().effectNames()[1], "Chorus");

    // Two effects leave positions 0 and 1, so the open index 2 points past the end. The panel
    // drops the index and the page and shows its list again.
    chain.names = { "Reverb", "Chorus" };
    chain.reload();
    ASSERT_TRUE(pumpUntil([&] { return p.list() != nullptr; }));
    EXPECT_FALSE(p.state().chain().openEffectIndex().has_value());
    EXPECT_EQ(p.paramsPage(), nullptr);
}

TEST_F(MasterEffectsPanelTest, TheHostsReloadReadsTheOpenPagesValuesAgain)
{
    // An undo of a page's edit moves the engine's value; the host then calls the reload.
    chain.names = { "Distortion" };
    // The parameter read captures this variable by reference and builds its answer anew on each
    // call, so changing it stands for the engine's value moving without the panel being told.
    double engineVolume = -2.5;
    auto in = chain.inputs();
    in.loadEffectParameters = [&](std::int64_t) {
        return async::Task<std::vector<ParameterDescription>>::completed({ testing::describeParameter(
            { { "name", "Volume" }, { "type", "float" }, { "unit", "dB" }, { "min", -20.0 }, { "max", 20.0 }, { "value", engineVolume } }) });
    };
    auto& p = make(std::move(in));
    tap(*find("master_effect_Distortion#1"));
    ASSERT_TRUE(pumpUntil([&] { return p.state().chain().openEffectParams().size() == 1; }));
    const auto shownVolume = [&] { return parameterNumber(p.state().chain().openEffectParams()[0], "value"); };
    ASSERT_EQ(shownVolume(), -2.5);

    engineVolume = 1.0;
    chain.reload();
    EXPECT_TRUE(pumpUntil([&] { return shownVolume() == 1.0; })) << "the page still shows the value from before the undo";
    EXPECT_EQ(p.state().chain().openEffectIndex(), 0);
}

// An undo puts another effect at the open page's place while a slider of
// the page is held: the host's reload reads the chain before the page, and
// the slider goes with the old controls, its release never coming. The page
// shown next still reads its values back during playback.
TEST_F(MasterEffectsPanelTest, AnUndoUnderADragLeavesTheNextPageReadingBack)
{
    chain.names = { "Compressor" };
    int reads = 0;
    std::function<void()> playback;
    auto in = chain.inputs();
    // Replaces the stub that ignores the registration, so the test can play the host and ask for a
    // read-back at the moment it wants one.
    in.registerPlaybackRefetch = [&playback](std::function<void()> f) { playback = std::move(f); };
    in.loadEffectParameters = [&reads](std::int64_t) {
        ++reads;
        return async::Task<std::vector<ParameterDescription>>::completed({ testing::describeParameter(
            { { "name", "Threshold" }, { "type", "float" }, { "value", -18.0 }, { "min", -60.0 }, { "max", 0.0 } }) });
    };
    auto& p = make(std::move(in));
    ASSERT_TRUE(playback != nullptr);
    tap(*find("master_effect_Compressor#1"));
    ASSERT_TRUE(pumpUntil([&] { return p.paramsPage() != nullptr && ! p.paramsPage()->controls().empty(); }));
    auto* threshold = dynamic_cast<GenericFloatParamEditor*>(p.paramsPage()->control("master_param_0_compressor_threshold"));
    ASSERT_NE(threshold, nullptr);
    // Starts the press and goes no further. The panel then remembers a drag start, and since no
    // release follows, only the reload below can clear it.
    threshold->getSlider().parameters().onChangeStart(threshold->getRange().positionOf(-18.0));
    ASSERT_TRUE(p.state().chain().sliderDragStart().has_value());

    // The new effect takes the same index 0. The control's key contains the effect's name, so its
    // disappearance tells that the page was made anew even though the open index has not changed.
    chain.names = { "Other FX" };
    chain.reload();
    ASSERT_TRUE(pumpUntil([&] { return p.paramsPage() != nullptr && p.paramsPage()->control("master_param_0_compressor_threshold") == nullptr; }));
    EXPECT_EQ(p.state().chain().openEffectIndex(), 0);
    EXPECT_FALSE(p.state().chain().sliderDragStart().has_value()) << "no drag holds off the read-backs";
    // Counted after the new page has shown, so its own first read is already in the number and the
    // one further read must come from the playback call.
    const auto shown = reads;
    playback();
    EXPECT_TRUE(pumpUntil([&] { return reads == shown + 1; })) << "the new effect's page reads nothing back during playback";
}

// An undo puts an equal effect back before the open one while its slider is
// held: the host's reload finds the dragged one by its instance. Its step
// goes with it, and the rest of the press edits nothing at its old place.
TEST_F(MasterEffectsPanelTest, AnEqualEffectPutBackBeforeTheOpenOneUnderADragTakesTheDragsStepAlong)
{
    chain.names = { "Compressor" };
    // With an instance id the effect can be followed when its position changes. Names alone could
    // not tell the two Compressors apart that the chain holds after the reload.
    chain.instances = { "7" };
    auto in = chain.inputs();
    in.loadEffectParameters = [](std::int64_t) {
        return async::Task<std::vector<ParameterDescription>>::completed({ testing::describeParameter(
            { { "name", "Threshold" }, { "type", "float" }, { "value", -18.0 }, { "min", -60.0 }, { "max", 0.0 } }) });
    };
    in.onEffectParamLive = [this](std::int64_t i, const std::string& n, const EncodableValue& v) {
        chain.calls.push_back("live " + std::to_string(i) + " " + n + " " + reply::textForm(v));
        return async::Task<>::completed();
    };
    in.onEffectParamCommitted = [this](std::int64_t i, const std::string& n, const EncodableValue& a, const EncodableValue& b) {
        chain.calls.push_back("commit " + std::to_string(i) + " " + n + " " + reply::textForm(a) + " " + reply::textForm(b));
        return async::Task<>::completed();
    };
    auto& p = make(std::move(in));
    tap(*find("master_effect_Compressor#1"));
    ASSERT_TRUE(pumpUntil([&] { return p.paramsPage() != nullptr && ! p.paramsPage()->controls().empty(); }));
    // A guarded pointer, as the reload may replace the page's controls. It turns null if the
    // editor is destroyed, and the rest of the press is then left out instead of reaching a dead
    // object.
    const juce::Component::SafePointer threshold(
        dynamic_cast<GenericFloatParamEditor*>(p.paramsPage()->control("master_param_0_compressor_threshold")));
    ASSERT_NE(threshold, nullptr);
    testing::beginSliderDrag(*threshold, -18.0, -24.0);
    pumpPending();
    // Drops what the first half of the press sent while the effect was still at position 0; the
    // comparison at the end then covers the reload and what follows it.
    chain.calls.clear();

    chain.names = { "Compressor", "Compressor" };
    // Instance 7, the dragged one, moves from position 0 to 1, and 9 takes its old place. The
    // pending step is therefore written for position 1 with the values -18 and -24 reached before
    // the reload. The later move to -30 must add neither a live call nor a commit.
    chain.instances = { "9", "7" };
    chain.reload();
    pumpPending();
    testing::finishSliderDrag(threshold, -30.0);
    pumpPending();
    EXPECT_EQ(chain.calls, (Strings { "commit 1 Threshold -18.0 -24.0" }));
    EXPECT_FALSE(p.state().chain().sliderDragStart().has_value()) << "no drag holds off the read-backs";
}

TEST_F(MasterEffectsPanelTest, ATileOpensItsPageOnAStillPrimaryPressHoweverLongItWasHeldAndOnNoOtherButton)
{
    chain.names = { "Compressor" };
    // A fresh panel for each kind of press: a page opened by one of them would otherwise hide the
    // tile that the next one needs.
    for (const auto& still : testing::stillPresses)
    {
        SCOPED_TRACE(still.what);
        auto& p = make();
        auto* tile = find("master_effect_Compressor#1");
        ASSERT_NE(tile, nullptr);
        testing::pressStill(*tile, tile->getLocalBounds().getCentre().toFloat(), still);
        pumpPending();
        EXPECT_EQ(p.paramsPage() != nullptr, still.isTap);
    }
}

// The master reveal lights the master page's controls, and a row's keys do not.
TEST_F(MasterEffectsPanelTest, ThePagesControlsCarryTheMasterKeysAndHalos)
{
    chain.names = { "Compressor" };
    auto in = chain.inputs();
    in.loadEffectParameters = [](std::int64_t) {
        return async::Task<std::vector<ParameterDescription>>::completed({ testing::describeParameter(
            { { "name", "Threshold" }, { "type", "float" }, { "value", -18.0 }, { "min", -60.0 }, { "max", 0.0 } }) });
    };
    auto& p = make(std::move(in));
    tap(*find("master_effect_Compressor#1"));
    ASSERT_TRUE(pumpUntil([&] { return p.paramsPage() != nullptr && ! p.paramsPage()->controls().empty(); }));
    auto* threshold = find("master_param_0_compressor_threshold");
    ASSERT_NE(threshold, nullptr) << p.paramsPage()->controls().front()->getComponentID();
    auto* halo = testing::findView<MultiHalo>(*threshold);
    ASSERT_NE(halo, nullptr);
    ASSERT_NE(halo->getFrame(), nullptr);

    // Same effect index and parameter as the master key further down, with only the owner
    // different, so a match made on the tail of the key alone would light the halo here.
    highlighter.trigger({ HaloKey("row:0:fx_index:0:param:Threshold") }, std::chrono::milliseconds(800));
    pumpPending();
    EXPECT_FALSE(halo->getFrame()->getConfig().active) << "row 0's keys are not the master's";
    highlighter.trigger({ HaloKey("master:fx_index:0:param:Threshold") }, std::chrono::milliseconds(800));
    EXPECT_TRUE(pumpUntil([&] { return halo->getFrame()->getConfig().active; }));
}

TEST_F(MasterEffectsPanelTest, TheSwitchFlipsAtOnceAndAFailedCallPutsItBack)
{
    chain.names = { "Reverb", "Delay" };
    chain.bypassed = { false, true };
    bool fail = false;
    auto in = chain.inputs();
    // Logs before it decides, so a failed call appears in the list too. The flag is read at the
    // moment of the call: the first tap succeeds, and the second fails because the test sets it in
    // between.
    in.onBypassEffect = [&](std::int64_t i, bool b) {
        chain.calls.push_back("bypass " + std::to_string(i) + (b ? " on" : " off"));
        return fail ? async::Task<>::failed(std::make_exception_ptr(std::runtime_error("engine"))) : async::Task<>::completed();
    };
    make(std::move(in));
    auto* delay = dynamic_cast<DeviceBypassSwitch*>(find("master_effect_bypass_1"));
    ASSERT_NE(delay, nullptr);
    // The switch shows the opposite of bypassed: Delay starts bypassed and so off. The first tap
    // turns it on, which asks for bypass off; the second asks for bypass on, and its failure
    // brings the switch back to on.
    EXPECT_FALSE(delay->isOn());
    tap(*delay);
    EXPECT_TRUE(delay->isOn()) << "at once, before the engine answers";
    pumpPending();
    fail = true;
    tap(*delay);
    ASSERT_TRUE(pumpUntil([&] { return delay->isOn(); })) << "the failed call restored the flag";
    EXPECT_EQ(chain.calls, (Strings { "bypass 1 off", "bypass 1 on" }));
}

// The question stays open while the chain changes under it (an undo, another view).
TEST_F(MasterEffectsPanelTest, ARemovalRemovesTheConfirmedEffectOnlyAndReloadsWhenTheChainChangedMeanwhile)
{
    // In each row, during is the chain the engine holds when the question is answered. Delay was
    // asked about at position 1. If Limiter stands there by then, or the chain ends before it,
    // nothing may be removed, and after is simply the chain as it was found.
    const struct
    {
        const char* what;
        Strings during;
        const char* answer;
        Strings calls;
        Strings after;
    } cases[] {
        { "unchanged", { "Reverb", "Delay", "Limiter" }, "effect_delete_confirm", { "remove 1 Delay" }, { "Reverb", "Limiter" } },
        { "grown at the end", { "Reverb", "Delay", "Limiter", "Gain" }, "effect_delete_confirm", { "remove 1 Delay" }, { "Reverb", "Limiter", "Gain" } },
        { "undone under it", { "Reverb", "Limiter" }, "effect_delete_confirm", {}, { "Reverb", "Limiter" } },
        { "shortened past it", { "Reverb" }, "effect_delete_confirm", {}, { "Reverb" } },
        { "cancelled", { "Reverb", "Delay", "Limiter" }, "effect_delete_cancel", {}, { "Reverb", "Delay", "Limiter" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Assigned in place, so the address the callbacks hold stays the same. The previous round
        // has already dropped its panel, and no old one can read the half-prepared chain.
        chain = {};
        chain.names = { "Reverb", "Delay", "Limiter" };
        auto& p = make();
        auto* delay = find("master_effect_Delay#1");
        ASSERT_NE(delay, nullptr);
        press(testing::findViewWithId(*delay, "master_effect_remove"));
        ASSERT_TRUE(pumpUntil([&] { return find("effect_delete_dialog") != nullptr; }));
        // No reload is called, so the panel still believes in the old three effects when the
        // answer comes. It has to look at the chain itself to notice the change.
        chain.names = c.during;
        press(find(c.answer));
        ASSERT_TRUE(pumpUntil([&] { return p.state().chain().effectNames() == c.after; }));
        EXPECT_EQ(chain.calls, c.calls);
        closeAllRoutes();
        panel.reset();
    }
}

// "Delete Effect?" is the navigator's and outlives the panel (rebuilt by a
// resize or a permission change while it is open): a Delete then removes nothing.
TEST_F(MasterEffectsPanelTest, ADeletionConfirmedAfterThePanelWentRemovesNothing)
{
    const struct
    {
        const char* what;
        const char* tile;
        const char* button;
    } cases[] = {
        { "a live effect", "master_effect_Delay#1", "master_effect_remove" },
        { "a missing plug-in's slot", "unavailable_effect_tile", "unavailable_effect_delete" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        chain = {};
        chain.names = { "Reverb", "Delay" };
        // The live positions match names, 0 for Reverb and 1 for Delay, with the missing plug-in
        // between them. One chain thus offers both kinds of tile that the cases delete from.
        chain.slots = { masterSlot("Reverb", 0), masterSlot("vst3:Gone", std::nullopt, "Gone"), masterSlot("Delay", 1) };
        auto in = chain.inputs();
        in.onRemoveUnavailableEffect = [this](const EffectSnapshot& s) {
            chain.calls.push_back("remove unavailable " + s.effectId);
            return async::Task<>::completed();
        };
        make(std::move(in));
        auto* tile = find(c.tile);
        ASSERT_NE(tile, nullptr);
        press(testing::findViewWithId(*tile, c.button));
        ASSERT_TRUE(pumpUntil([&] { return find("effect_delete_dialog") != nullptr; }));
        // The dialog is not a child of the panel and remains in the view tree, so its confirm
        // button can still be found and pressed after this line.
        panel.reset();
        press(find("effect_delete_confirm"));
        pumpPending();
        EXPECT_EQ(chain.calls, Strings {});
        closeAllRoutes();
    }
}

// "Load Preset?" outlives the panel too (a refresh replaced the rack): the
// confirmed load still runs, blocking the editor with its progress until its batch ends.
TEST_F(MasterEffectsPanelTest, APresetLoadConfirmedAfterThePanelWentRunsWithItsProgressOverTheEditor)
{
    chain.names = { "Reverb" };
    std::deque<async::Completer<>> held;
    auto in = chain.inputs();
    in.beginGraphMutationBatch = [this] {
        chain.calls.push_back("begin");
        return async::Task<>::completed();
    };
    // The end of the batch is logged at once but left pending, which gives the test time to see
    // the progress view while the work is not yet finished.
    in.endGraphMutationBatch = [this, &held] {
        chain.calls.push_back("end");
        held.emplace_back();
        return held.back().task();
    };
    in.captureSavedEffects = [] { return async::Task<MasterEffectsSnapshot>::completed({}); };
    in.restoreSavedEffects = [](MasterEffectsSnapshot) { return async::Task<>::completed(); };
    in.onInsertPresetEffect = [this](const std::string& e) {
        chain.calls.push_back("insert " + e);
        chain.names.push_back(e);
        return async::Task<>::completed();
    };
    in.onPresetLoaded = [this](const MasterEffectsSnapshot&, const MasterEffectsSnapshot&) {
        chain.calls.push_back("step");
        return async::Task<>::completed();
    };
    make(std::move(in));
    press(find("master_effect_preset_echoes"));
    ASSERT_TRUE(pumpUntil([&] { return find("effect_preset_dialog") != nullptr; }));
    panel.reset();
    press(find("effect_preset_confirm"));
    ASSERT_TRUE(pumpUntil([&] { return ! held.empty(); }));
    EXPECT_NE(find("effect_preset_progress"), nullptr);
    held.front().complete();
    EXPECT_TRUE(pumpUntil([&] { return find("effect_preset_progress") == nullptr; }));
    // The old chain is emptied with engine-only removals and the preset's two effects go in, all
    // between begin and end. The step follows the end: it is recorded once the held batch has
    // completed, and one load gives one step.
    EXPECT_EQ(chain.calls, (Strings { "begin", "remove 0 Reverb engine-only", "insert Reverb", "insert Delay", "end", "step" }));
}

TEST_F(MasterEffectsPanelTest, AViewerSeesTheReadOnlyListAndTheHostsReloadOutlivesThePanelHarmlessly)
{
    chain.names = { "Reverb" };
    chain.mutable_ = false;
    auto& p = make();
    ASSERT_NE(p.inspection(), nullptr);
    EXPECT_EQ(p.list(), nullptr);
    EXPECT_EQ(find("master_effects_menu"), nullptr);
    // Kept apart from the panel and called after its destruction, as a host might do. The test
    // passes by getting through this call and the pumping after it without touching the panel that
    // is gone.
    auto reload = chain.reload;
    panel.reset();
    reload();
    pumpPending();
    SUCCEED() << "a reload after the panel has gone does nothing";
}

// The rack gives the master panel a fixed height: a long read-only list scrolls in it.
TEST_F(MasterEffectsPanelTest, AViewersLongListScrollsInsideThePanel)
{
    for (int i = 0; i < 20; ++i)
        chain.names.push_back("Effect " + std::to_string(i));
    chain.mutable_ = false;
    auto& p = make(chain.inputs(), 340, 300);
    ASSERT_NE(p.inspection(), nullptr);
    auto& scroller = p.inspection()->scroller();
    ASSERT_NE(scroller.getViewedComponent(), nullptr);
    EXPECT_EQ(scroller.getHeight(), 300);
    EXPECT_GT(scroller.getViewedComponent()->getHeight(), 1000) << "every row is laid out";
    EXPECT_TRUE(scroller.canScrollVertically());
    // Within reach for certain: content taller than 1000 in a view of 300 can scroll by more than
    // 700, so 600 is not cut back to a smaller position.
    scroller.setViewPosition(0, 600);
    EXPECT_EQ(scroller.getViewPositionY(), 600);
    const auto handler = p.inspection()->createAccessibilityHandler();
    ASSERT_NE(handler->getValueInterface(), nullptr);
    EXPECT_TRUE(handler->getValueInterface()->isReadOnly()) << "assistive tools are told nothing here can change";
}

// The rack gives the master panel a fixed height: a long page scrolls in it.
TEST_F(MasterEffectsPanelTest, ALongPageScrollsInsideThePanelToItsLastControl)
{
    chain.names = { "Dynamic Softener" };
    auto in = chain.inputs();
    // One choice, eight floats, one switch and two more floats make the twelve controls awaited
    // below. High Range comes last in the list and is the one looked for at the bottom of the
    // page.
    in.loadEffectParameters = [](std::int64_t) {
        std::vector<ParameterDescription> params;
        params.push_back(testing::describeParameter(
            { { "name", "Mode" }, { "type", "choice" }, { "value", "Gentle" }, { "choice_0", "Gentle" }, { "choice_1", "Firm" } }));
        for (const auto* name : { "Depth", "Focus", "Attack", "Release", "Cut Limit", "Process Trim", "Mix", "Output" })
            params.push_back(testing::describeParameter({ { "name", name }, { "type", "float" }, { "value", 50.0 }, { "min", 0.0 }, { "max", 100.0 } }));
        params.push_back(testing::describeParameter({ { "name", "Delta" }, { "type", "bool" }, { "value", false } }));
        for (const auto* name : { "Low Range", "High Range" })
            params.push_back(testing::describeParameter({ { "name", name }, { "type", "float" }, { "value", 500.0 }, { "min", 20.0 }, { "max", 20000.0 } }));
        return async::Task<std::vector<ParameterDescription>>::completed(std::move(params));
    };
    auto& p = make(std::move(in), 340, 300);
    tap(*find("master_effect_Dynamic Softener#1"));
    ASSERT_TRUE(pumpUntil([&] { return p.paramsPage() != nullptr && p.paramsPage()->controls().size() == 12; }));
    auto* last = find("master_param_0_dynamic_softener_high_range");
    ASSERT_NE(last, nullptr);
    // Climbs from the last control to the nearest viewport and stops at the panel, so a viewport
    // further out, around the panel, does not count as the page's own.
    juce::Viewport* scroller = nullptr;
    for (auto* c = last->getParentComponent(); c != nullptr && c != &p && scroller == nullptr; c = c->getParentComponent())
        scroller = dynamic_cast<juce::Viewport*>(c);
    ASSERT_NE(scroller, nullptr) << "the page has no scroll view";
    EXPECT_EQ(scroller->getBounds(), p.getLocalBounds());
    ASSERT_TRUE(scroller->canScrollVertically());
    EXPECT_FALSE(p.getLocalBounds().contains(p.getLocalArea(last, last->getLocalBounds()))) << "below the panel at first";
    // The content's full height is more than the view can scroll by, and the viewport limits it to
    // its last position, so no exact offset has to be worked out here.
    scroller->setViewPosition(0, scroller->getViewedComponent()->getHeight());
    EXPECT_TRUE(p.getLocalBounds().contains(p.getLocalArea(last, last->getLocalBounds()))) << "in view at the end of the scroll";
}

// ---- The long-press handle, on the test's time

class MasterEffectsListHandleTest : public testing::FakeTimeTest
{
protected:
    // The press position is fixed at (12, 20) and does not follow p, so presses have to begin
    // there. An event at (12, 120) then reads as 100 pixels below its start, which is the distance
    // a drag is judged by.
    static juce::MouseEvent at(juce::Component& c, juce::Point<float> p)
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                juce::Time::getCurrentTime(), { 12.0f, 20.0f }, juce::Time::getCurrentTime(), 1, false);
    }

    // The first tile's handle once the panel shows its chain of count tiles.
    juce::Component* firstHandle(MasterEffectsPanel& panel, std::size_t count)
    {
        panel.setBounds(0, 0, 320, 400);
        if (! runUntil([&] { return panel.list() != nullptr && panel.list()->entryCount() == count; }))
            return nullptr;
        return testing::findViewWithId(*panel.list()->entryAt(0), "master_effect_drag_handle");
    }
};

TEST_F(MasterEffectsListHandleTest, ATileLiftsOnlyAfterALongPressWithoutHapticsAndItsDropReorders)
{
    std::vector<ui::HapticRequest> haptics;
    // setSink hands back the sink that was in place, and the end of the test restores it: this one
    // writes into a local vector by reference and must not stay behind once the test is over.
    const auto previous = ui::AppHaptics::setSink([&](ui::HapticRequest r) { haptics.push_back(r); });
    MasterChain chain;
    chain.names = { "Reverb", "Delay", "Limiter" };
    MixChangeHighlighter highlighter { async::Scheduler::current() };
    MasterEffectsPanel panel(chain.inputs(), &highlighter);
    auto* handle = firstHandle(panel, 3);
    ASSERT_NE(handle, nullptr);

    handle->mouseDown(at(*handle, { 12.0f, 20.0f }));
    handle->mouseDrag(at(*handle, { 12.0f, 120.0f }));
    // The full long-press time passes with the button still down but after the move, so it is the
    // movement and not a short press that keeps the tile from lifting.
    scheduler.advance(EditorGlassButton::longPressTime);
    EXPECT_FALSE(panel.list()->dragPosition().has_value()) << "a move before the long press is a scroll, not a drag";
    handle->mouseUp(at(*handle, { 12.0f, 120.0f }));

    handle->mouseDown(at(*handle, { 12.0f, 20.0f }));
    scheduler.advance(EditorGlassButton::longPressTime);
    ASSERT_EQ(panel.list()->dragPosition(), 0);
    const float pitch = MasterEffectsList::tileHeight + MasterEffectsList::tileGap;
    // The drop position counts the gaps of the list with the lifted tile still in it. At 1.6 tiles
    // down it is 2, the gap after Delay. Taking Reverb out moves that gap up by one, so the
    // reorder goes from 0 to 1 and the order becomes Delay, Reverb, Limiter.
    handle->mouseDrag(at(*handle, { 12.0f, 20.0f + 1.6f * pitch }));
    EXPECT_EQ(panel.list()->dropPosition(), 2);
    handle->mouseUp(at(*handle, { 12.0f, 20.0f + 1.6f * pitch }));
    settle();
    EXPECT_EQ(chain.calls, (Strings { "reorder 0 1" }));
    EXPECT_EQ(panel.state().chain().effectNames(), (Strings { "Delay", "Reverb", "Limiter" }));
    EXPECT_TRUE(haptics.empty());
    ui::AppHaptics::setSink(previous);
}

// A right or middle press held on the handle lifts nothing, and its drag reorders nothing.
TEST_F(MasterEffectsListHandleTest, ARightOrMiddlePressHeldOnTheHandleLiftsNothing)
{
    MasterChain chain;
    chain.names = { "Reverb", "Delay", "Limiter" };
    MixChangeHighlighter highlighter { async::Scheduler::current() };
    MasterEffectsPanel panel(chain.inputs(), &highlighter);
    auto* handle = firstHandle(panel, 3);
    ASSERT_NE(handle, nullptr);
    const float pitch = MasterEffectsList::tileHeight + MasterEffectsList::tileGap;
    for (const auto button : { juce::ModifierKeys::rightButtonModifier, juce::ModifierKeys::middleButtonModifier })
    {
        SCOPED_TRACE(button);
        // The same event as at() builds, with the held button added to the press, the move and the
        // release alike. The path is the one that does reorder with a primary press, so the button
        // is what makes the difference.
        const auto with = [&](float y) {
            return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { 12.0f, y }, juce::ModifierKeys(button), 0.0f, 0.0f, 0.0f, 0.0f,
                                    0.0f, handle, handle, juce::Time::getCurrentTime(), { 12.0f, 20.0f }, juce::Time::getCurrentTime(), 1, false);
        };
        handle->mouseDown(with(20.0f));
        scheduler.advance(EditorGlassButton::longPressTime);
        EXPECT_FALSE(panel.list()->dragPosition().has_value());
        handle->mouseDrag(with(20.0f + 1.6f * pitch));
        handle->mouseUp(with(20.0f + 1.6f * pitch));
        settle();
        // The message is evaluated only when the expectation fails, so front() is not reached
        // while the list is empty.
        EXPECT_TRUE(chain.calls.empty()) << chain.calls.front();
        EXPECT_EQ(panel.state().chain().effectNames(), (Strings { "Reverb", "Delay", "Limiter" }));
    }
}

// An undo or another view changing the chain under a held tile: the held
// effect is no longer at the drag's place, and a drop there would move
// whatever took it. The drag ends with nothing moved and no tile left raised.
TEST_F(MasterEffectsListHandleTest, AChainChangedUnderAHeldTileEndsItsDragWithoutMovingAnother)
{
    const float pitch = MasterEffectsList::tileHeight + MasterEffectsList::tileGap;
    struct Case
    {
        const char* what;
        Strings after, instancesAfter;
    };
    for (const auto& c : std::vector<Case> { { "the held effect removed", { "Delay", "Limiter" }, {} },
                                             { "another inserted before it", { "EQ", "Reverb", "Delay", "Limiter" }, {} },
                                             { "an equal one put back before it", { "Reverb", "Reverb", "Delay", "Limiter" }, { "4", "1", "2", "3" } } })
    {
        SCOPED_TRACE(c.what);
        MasterChain chain;
        chain.names = { "Reverb", "Delay", "Limiter" };
        // The start gets instance ids only where the changed chain has them too. The first two
        // cases thus run on names alone, and the third on ids: instance 1, the held Reverb, is
        // found at position 1, while a different Reverb stands at the place where the drag began.
        chain.instances = c.instancesAfter.empty() ? Strings {} : Strings { "1", "2", "3" };
        MixChangeHighlighter highlighter { async::Scheduler::current() };
        MasterEffectsPanel panel(chain.inputs(), &highlighter);
        auto* handle = firstHandle(panel, 3);
        ASSERT_NE(handle, nullptr);
        const juce::Component::SafePointer<juce::Component> held(handle);
        handle->mouseDown(at(*handle, { 12.0f, 20.0f }));
        scheduler.advance(EditorGlassButton::longPressTime);
        ASSERT_EQ(panel.list()->dragPosition(), 0);

        chain.names = c.after;
        chain.instances = c.instancesAfter;
        chain.reload();
        // The chain starts with three tiles and the cases end with two, four and four, so the
        // awaited count cannot be met by the list from before the reload.
        ASSERT_TRUE(runUntil([&] { return panel.list()->entryCount() == c.after.size(); }));
        EXPECT_FALSE(panel.list()->dragPosition().has_value());
        // The press goes on, on the held tile's handle while it stands.
        if (held != nullptr)
        {
            held->mouseDrag(at(*held, { 12.0f, 20.0f + 1.6f * pitch }));
            held->mouseUp(at(*held, { 12.0f, 20.0f + 1.6f * pitch }));
        }
        settle();
        EXPECT_TRUE(chain.calls.empty()) << chain.calls.front();
        EXPECT_EQ(panel.state().chain().effectNames(), c.after);
    }
}

// ---- Goldens

class MasterEffectsPanelSnapshot : public MasterEffectsPanelTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // The language is set before the test body makes its panel, so the texts are in that language
    // from the first layout on.
    void SetUp() override
    {
        MasterEffectsPanelTest::SetUp();
        ui::Translation::setLanguage(GetParam());
    }
    // The panel goes first, in the base teardown, and then the language returns to English,
    // because the setting is shared and later tests would otherwise run in this one's language.
    void TearDown() override
    {
        MasterEffectsPanelTest::TearDown();
        ui::Translation::setLanguage("en");
    }
};

TEST_P(MasterEffectsPanelSnapshot, ThreeTilesOneBypassedOneJustReturnedTo)
{
    chain.names = { "Compressor", "EQ 3-Band", "Limiter" };
    chain.bypassed = { false, true, false };
    auto& p = make(chain.inputs(), 320, 300);
    // Marks the Limiter at index 2 as the effect whose page was just left. Together with EQ 3-Band
    // bypassed at index 1, the image shows a plain, a bypassed and a highlighted tile at once.
    p.state().chain().setReturnHighlight(2);
    pumpPending();
    // Root view, panel and image share the size 320 by 300, so the picture holds the whole panel
    // with no margin around it.
    messenger.setBounds(0, 0, 320, 300);
    const auto image = testing::renderOffscreen(messenger, 320, 300);
    // An empty text means that the image matches; otherwise it says what differs and becomes the
    // failure's message.
    const auto problem = testing::compareWithGolden(image, juce::String("effects_panel/master_list_") + GetParam());
    EXPECT_TRUE(problem.isEmpty()) << problem;
}

// The value is both the language to set and the end of the golden's name: ko is compared with
// effects_panel/master_list_ko. A language added here needs an image of its own under that
// pattern.
INSTANTIATE_TEST_SUITE_P(Languages, MasterEffectsPanelSnapshot, ::testing::Values("en", "ko", "ja"));

} // namespace
} // namespace tramelo::widgets
