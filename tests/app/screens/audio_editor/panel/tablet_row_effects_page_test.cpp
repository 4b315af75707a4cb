// The right panel's row effects page on the fake engine: which editor
// operation or engine read stands behind each input of its panel, what the
// page shows for the selected row and its focus, and the focus kept by row
// id through closes, removals and row moves.
#include "app/screens/audio_editor/panel/tablet_row_effects_page.h"

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/effects/editor_fx_panel_registrations.h"
#include "app/widgets/effects_panel/row_effects_panel.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tramelo
{
namespace
{

using Access = AudioEditorScreenState2TestAccess;
using embedding::EncodableList;

// Drives the right panel's row effects page on a fake engine, once through its bare input
// callbacks and otherwise through a real page component. SetUp builds the editor state on service
// doubles and scripts the engine's replies, which the asynchronous loads pick up whenever the
// fixture settles. A test then publishes rows with settleRows, moves the focus or the selection,
// and calls showPage to build the page from the state as it stands at that moment. Results are
// read from the engine's call log, from the registrations the page leaves in the state, and from
// the page's message or panel.
class TabletRowEffectsPageTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        auto services = testing::editorServiceDoubles();
        services.refreshAudioEditorView = [this] { ++rebuilds; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        // Wraps plain names into a successful reply that holds a list of encodable strings, the
        // one shape shared by the three chain reads below.
        const auto texts = [](std::initializer_list<const char*> items) {
            EncodableList list;
            for (const auto* item : items)
                list.emplace_back(std::string(item));
            return MethodReply::makeSuccess(EncodableValue(std::move(list)));
        };
        // The three lists are parallel: one position describes the same effect in each, so index 2
        // is Compressor by name and id, and i3 by instance. The tests address effects by that
        // index.
        answers["getTrackEffectsForRow"] = texts({ "Reverb", "Delay", "Compressor" });
        answers["getTrackEffectIdsForRow"] = texts({ "Reverb", "Delay", "Compressor" });
        answers["getTrackEffectInstanceIdsForRow"] = texts({ "i1", "i2", "i3" });
        answers["insertTrackEffect"] = MethodReply::makeSuccess(EncodableValue(true));
        answers["openTrackPluginEditor"] = MethodReply::makeSuccess(EncodableValue(true));
    }

    void TearDown() override
    {
        // The page was built on a reference to the state, so it goes first; the other order would
        // leave it pointing at a destroyed state during its own teardown. The base fixture was set
        // up first and goes last.
        page.reset();
        state.reset();
        FakeEngineTest::TearDown();
    }

    // Publishes the given number of test rows and runs the editor's task to its end. A failed
    // ASSERT leaves only this helper, not the calling test, which then goes on with unsettled
    // rows.
    void settleRows(std::int64_t count)
    {
        auto rows = testing::testRows(count);
        // Seeding reads the rows, so it has to come before the call that moves them away.
        Access::seedMissingTrackGroupsFromRows(*state, rows);
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, std::move(rows), false, true)).succeeded());
    }

    TabletRowEffectsPage& showPage()
    {
        // The old page is destroyed before the new one is constructed. Assigning straight over it
        // would build the new page first, and the old one's teardown would then run after the new
        // one had registered itself.
        page.reset();
        page = std::make_unique<TabletRowEffectsPage>(*state);
        page->setSize(320, 600);
        settle();
        return *page;
    }

    // Gives empty text both without a page and for a page without a panel, so a comparison fails
    // cleanly instead of following a null pointer.
    juce::String shownKey() const
    {
        return page != nullptr && page->effectsPanel() != nullptr ? page->effectsPanel()->getComponentID() : juce::String();
    }

    EditorRightPanel& area() { return state->rightPanel(); }
    EditorRightPanelFields& panelFields() { return state->fields().rightPanel; }
    EditorFxPanelRegistrations& registrations() { return *state->objects().fxPanelRegistrations; }

    int rebuilds = 0;
    std::unique_ptr<AudioEditorScreenState2> state;
    std::unique_ptr<TabletRowEffectsPage> page;
};

TEST_F(TabletRowEffectsPageTest, EveryInputOfThePageReachesItsEditOrEngineRead)
{
    settleRows(3);
    // Stands in for the lifetime of a page, since the inputs are built here without one;
    // cancelling it at the end plays the part of the page going away.
    async::CancellationSource pageLife;
    // Has to be set before the inputs are built: without the capability there is no open-editor
    // callback, and the table below calls it unconditionally.
    state->objects().platformCapabilities.nativePluginEditor = true;
    auto in = tabletRowFxPanelInputs(*state, 1, 2, pageLife.token());

    using Run = std::function<void()>;
    // Pairs one input with the engine method whose call proves that the input reached its edit or
    // read.
    struct Case
    {
        const char* input;
        Run run;
        const char* engineMethod;
    };
    // Takes the task by value, so it stays alive until the fixture has settled; a task dropped at
    // once might not get as far as its engine call.
    const auto start = [this](auto task) { settle(), (void) task; };
    const Case cases[] = {
        { "loadEffectNames", [&] { start(in.loadEffectNames(1)); }, "getTrackEffectsForRow" },
        { "loadEffectIds", [&] { start(in.loadEffectIds(1)); }, "getTrackEffectIdsForRow" },
        { "loadEffectInstanceIds", [&] { start(in.loadEffectInstanceIds(1)); }, "getTrackEffectInstanceIdsForRow" },
        { "loadEffectBypass", [&] { start(in.loadEffectBypass(1, 2)); }, "getRowEffectBypassState" },
        { "loadEffectParameters", [&] { start(in.loadEffectParameters(1, 2)); }, "getTrackPluginParameters" },
        { "loadCompressorMeter", [&] { start(in.loadCompressorMeter(1, 2)); }, "getRowCompressorMeter" },
        { "loadEqWaveform", [&] { start(in.loadEqWaveform(1, 2, 64)); }, "getRowEqWaveform" },
        { "loadStereoScope", [&] { start(in.loadStereoScope(1, 2, 64)); }, "getRowStereoScope" },
        { "onBypassEffect", [&] { start(in.onBypassEffect(1, 2, true)); }, "bypassRowEffect" },
        { "onReorderEffects", [&] { start(in.onReorderEffects(1, 0, 2)); }, "reorderTrackEffects" },
        { "onRemoveEffect", [&] { start(in.onRemoveEffect(1, 2, "Compressor", false)); }, "removeTrackEffect" },
        { "onInsertEffect", [&] { start(in.onInsertEffect(1, "Chorus")); }, "insertTrackEffect" },
        { "onEffectParamLive", [&] { start(in.onEffectParamLive(1, 1, "Mix", EncodableValue(0.3))); }, "setTrackEffect" },
        { "onEffectParamCommitted", [&] { start(in.onEffectParamCommitted(1, 1, "Mix", EncodableValue(0.2), EncodableValue(0.3))); },
          "setTrackEffect" },
        { "onOpenEffectEditor", [&] { start(in.onOpenEffectEditor(1, 2)); }, "openTrackPluginEditor" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        // The log is emptied for each case because methods repeat: setTrackEffect stands behind
        // both the live and the committed change, and the second would otherwise pass on the first
        // one's call.
        calls.clear();
        c.run();
        EXPECT_FALSE(callsOf(c.engineMethod).empty()) << c.engineMethod;
    }

    // The edits are the editor's undo steps (one for the commit, none for the live move).
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Set track effect parameter");

    // The fixed inputs of the page.
    EXPECT_EQ(in.rowIndex, 1);
    EXPECT_EQ(in.minHeight, 220.0);
    EXPECT_TRUE(in.paramsOnly);
    EXPECT_FALSE(in.deviceLayout);
    EXPECT_TRUE(in.openParamsOnSelect);
    EXPECT_EQ(in.focusedEffectIndex, std::optional<std::int64_t>(2));
    EXPECT_FALSE(in.hasCopiedEffects);
    EXPECT_FALSE(in.onCopyEffects || in.onPasteEffects || in.onClearEffects || in.onEffectSelected || in.onOnboardingEffectAdded)
        << "the page offers no chain menu and no selection";
    EXPECT_DOUBLE_EQ(in.tempoBpm, state->project().tempo);

    // The saved chain's slots: none without missing plug-ins, and no engine read for them.
    calls.clear();
    EXPECT_TRUE(finish(in.loadProjectEffectSlots()).value().empty());
    EXPECT_TRUE(calls.empty());

    // The pickers' catalogue and favourite, and the manager, are the editor's plug-in area's.
    EXPECT_TRUE(finish(in.desktopPluginsForPicker()).succeeded());
    EXPECT_TRUE(in.onToggleDesktopPluginFavorite && in.onShowPluginManager);

    // Registrations carry the page's lifetime and go with it.
    int refetches = 0;
    // An empty callback is enough here, as only the slot being taken is checked; the refetch below
    // counts, because it gets called.
    in.registerPlaybackRefetch([] {});
    in.registerParameterReveal([](std::int64_t, std::string) { return async::Task<>::completed(); });
    in.registerRefetch([&] { ++refetches; });
    EXPECT_TRUE(registrations().tabletRowFxPlaybackRefresh.isSet());
    EXPECT_TRUE(registrations().tabletRowFxRevealParameter.isSet());
    // An undone step of another row leaves the page alone; one of its own row refetches it.
    state->undo().effectRefresh().handleRowEffectUndo(0);
    EXPECT_EQ(refetches, 0);
    state->undo().effectRefresh().handleRowEffectUndo(1);
    EXPECT_EQ(refetches, 1);
    // One cancel empties all three slots, so a page that goes away need not clear them one by one.
    pageLife.cancel();
    EXPECT_FALSE(registrations().tabletRowFxPlaybackRefresh.isSet());
    EXPECT_FALSE(registrations().tabletRowFxRevealParameter.isSet());
    EXPECT_FALSE(registrations().tabletRowFxRefresh.isSet());
}

TEST_F(TabletRowEffectsPageTest, WithoutANativeEditorThePageGetsNoOpenEditorCallback)
{
    settleRows(1);
    async::CancellationSource pageLife;
    state->objects().platformCapabilities.nativePluginEditor = false;
    EXPECT_FALSE(tabletRowFxPanelInputs(*state, 0, 0, pageLife.token()).onOpenEffectEditor);

    // A viewer's open is refused without asking the engine.
    state->objects().platformCapabilities.nativePluginEditor = true;
    state->setCanMutateProject(false);
    // A viewer still gets the callback. The refusal is a task that completes with the value false,
    // not a failed one, so a caller has to look at the value.
    const auto open = tabletRowFxPanelInputs(*state, 0, 0, pageLife.token()).onOpenEffectEditor;
    ASSERT_TRUE(open);
    EXPECT_FALSE(finish(open(0, 0)).value());
    EXPECT_TRUE(callsOf("openTrackPluginEditor").empty());
}

TEST_F(TabletRowEffectsPageTest, ThePageShowsTheFocusedEffectOfTheSelectedRowOnly)
{
    showPage();
    EXPECT_EQ(page->effectsPanel(), nullptr);
    EXPECT_TRUE(page->message().isEmpty()) << "no rows: an empty page";

    settleRows(4);
    state->fields().selection.selectedRowIndex = 1;
    showPage();
    EXPECT_EQ(page->message(), "No Plugin Selected") << "a selected row without focus";

    // An effect opened from the timeline: the "fx" tab with its page, the
    // master rack no longer over it.
    area().showMasterInRightPanel();
    area().openRowEffect(2, 1);
    EXPECT_EQ(area().tab(), "fx");
    EXPECT_FALSE(area().collapsed());
    EXPECT_FALSE(area().masterShown());
    EXPECT_EQ(area().body(), RightPanelBody::rowEffects);
    // Opening an effect moves the selection along with the focus, here from row 1 to row 2. The
    // page needs both to name the same row before it shows a panel.
    EXPECT_EQ(state->fields().selection.selectedRowIndex, 2);
    showPage();
    // The component id ends in the row index and the effect index, so row 2 with effect 1 gives
    // 2_1.
    EXPECT_EQ(shownKey(), "tablet_right_row_fx_params_2_1");
    EXPECT_TRUE(page->message().isEmpty());
    // The panel needs a drawn frame and then its asynchronous loads before it opens the effect,
    // hence one frame followed by polling.
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return page->effectsPanel()->state().openEffectIndex() == std::optional<std::int64_t>(1); }))
        << "the page opens the focused effect";
    EXPECT_TRUE(registrations().tabletRowFxPlaybackRefresh.isSet());

    // Another row selected: its page has no focus.
    state->fields().selection.selectedRowIndex = 3;
    // Only the selection moved, the focus still names row 2. The page for row 3 therefore shows
    // the message instead of the other row's effect.
    showPage();
    EXPECT_EQ(page->message(), "No Plugin Selected");
    EXPECT_FALSE(registrations().tabletRowFxPlaybackRefresh.isSet()) << "the old page's registration went with it";
}

TEST_F(TabletRowEffectsPageTest, ClosingThePageClearsTheFocusAndItsRegistrations)
{
    settleRows(3);
    area().openRowEffect(1, 0);
    showPage();
    ASSERT_NE(page->effectsPanel(), nullptr);
    ASSERT_TRUE(registrations().tabletRowFxRevealParameter.isSet());

    // A close after the focus moved on leaves the new focus.
    area().openRowEffect(1, 2);
    // This page was built for effect 0 while the focus already names effect 2, so its close does
    // not match and is ignored.
    page->effectsPanel()->state().inputs().onEffectParamsClosed();
    EXPECT_EQ(area().focusedRowEffect(), (EditorRightPanel::RowEffectFocus { 1, 2 }));

    // With the focus back on the effect this page was built for, the same callback now matches and
    // clears it.
    area().openRowEffect(1, 0);
    page->effectsPanel()->state().inputs().onEffectParamsClosed();
    EXPECT_EQ(area().focusedRowEffect(), std::nullopt);
    // Checked before showPage replaces the page: the close itself takes the registrations away,
    // not the page's destruction.
    EXPECT_FALSE(registrations().tabletRowFxPlaybackRefresh.isSet());
    EXPECT_FALSE(registrations().tabletRowFxRevealParameter.isSet());
    showPage();
    EXPECT_EQ(page->message(), "No Plugin Selected");
}

TEST_F(TabletRowEffectsPageTest, TheFocusFollowsItsRowAndTheRemovalsOfItsChain)
{
    settleRows(3);
    struct Case
    {
        const char* label;
        std::function<void()> change;
        std::optional<EditorRightPanel::RowEffectFocus> after;
    };
    // The focus starts at row 1, effect 2. Removing index 2 clears it, removing index 0 shifts it
    // to 1, and removing index 3 leaves it at 2. The last case swaps the rows directly, without
    // telling the panel, and the focus is still found at row 0 because it is kept by row id.
    const Case cases[] = {
        { "the focused effect removed", [&] { area().syncTabletRowFxSelectionAfterRemove(1, 2); }, std::nullopt },
        { "an effect before it removed", [&] { area().syncTabletRowFxSelectionAfterRemove(1, 0); }, EditorRightPanel::RowEffectFocus { 1, 1 } },
        { "an effect after it removed", [&] { area().syncTabletRowFxSelectionAfterRemove(1, 3); }, EditorRightPanel::RowEffectFocus { 1, 2 } },
        { "another row's effect removed", [&] { area().syncTabletRowFxSelectionAfterRemove(0, 0); }, EditorRightPanel::RowEffectFocus { 1, 2 } },
        { "the row's chain cleared", [&] { area().clearTabletRowFxSelectionForRow(1); }, std::nullopt },
        { "another row's chain cleared", [&] { area().clearTabletRowFxSelectionForRow(2); }, EditorRightPanel::RowEffectFocus { 1, 2 } },
        { "its row moved first", [&] { std::swap(state->project().rows[0], state->project().rows[1]); }, EditorRightPanel::RowEffectFocus { 0, 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Fresh rows for each case, since a case may reorder them, and no remembered row id from
        // the case before.
        settleRows(3);
        panelFields().tabletSelectedRowFxRowId.reset();
        area().openRowEffect(1, 2);
        ASSERT_EQ(area().focusedRowEffect(), (EditorRightPanel::RowEffectFocus { 1, 2 }));
        c.change();
        EXPECT_EQ(area().focusedRowEffect(), c.after);
    }
}

// A page taller than the panel scrolls: the panel is laid out beside the
// scroll bar, not under it, or the bar hides the right edge of every row (the
// reduction meter's reading, the steppers' plus buttons). The parameters
// arrive after the page is shown, so the bar appears only then.
TEST_F(TabletRowEffectsPageTest, AScrollingPageKeepsItsPanelClearOfTheScrollBar)
{
    using embedding::EncodableValue;
    const auto param = [](const char* name, double value, double min, double max) {
        return EncodableValue(testing::describeParameter(
            { { "name", EncodableValue(name) }, { "type", EncodableValue("float") }, { "value", EncodableValue(value) }, { "min", EncodableValue(min) },
              { "max", EncodableValue(max) } }));
    };
    // Has to be scripted before the page is shown, because opening the focused effect is what
    // loads its parameters.
    answers["getTrackPluginParameters"] = MethodReply::makeSuccess(EncodableValue(EncodableList {
        param("Threshold", -12.0, -60.0, 0.0), param("Attack", 10.0, 0.1, 100.0), param("Release", 80.0, 10.0, 1000.0),
        param("Ratio", 4.0, 1.0, 20.0), param("Makeup", 0.0, 0.0, 24.0), param("Mix", 1.0, 0.0, 1.0) }));
    settleRows(2);
    area().openRowEffect(1, 2);
    // The page is first laid out 600 high and then shrunk to 400, which the six parameters
    // overflow.
    showPage().setSize(320, 400);
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return page->effectsPanel() != nullptr && page->effectsPanel()->paramsPage() != nullptr; }));
    // The panel reports its height after the frame that draws it.
    frames.renderFrame();
    settle();

    // A juce::Viewport keeps its content inside an inner holder, so the viewport is the panel's
    // grandparent. If the nesting changes, the cast gives null and the next line reports it.
    auto* scroller = dynamic_cast<juce::Viewport*>(page->effectsPanel()->getParentComponent()->getParentComponent());
    ASSERT_NE(scroller, nullptr);
    // Without a visible bar the width check below would hold for a panel laid out across the full
    // page and prove nothing.
    ASSERT_TRUE(scroller->getVerticalScrollBar().isVisible()) << "six parameters overflow a 400-high page";
    EXPECT_EQ(page->effectsPanel()->getWidth(), scroller->getMaximumVisibleWidth());
}

} // namespace
} // namespace tramelo
