// The parameter page's Reset through the editor as the timeline hosts it: the
// row's effects panel over the editor's own timeline callbacks, a fake
// engine on the real channel and the editor's history.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"
#include "app/screens/audio_timeline_pro/timeline_row_effects_panels.h"
#include "app/widgets/effects_panel/effect_params_header.h"
#include "app/widgets/effects_panel/effect_parameter_helpers.h"
#include "app/widgets/effects_panel/effect_params_page.h"
#include "app/widgets/effects_panel/param_page_loader.h"
#include "app/widgets/effects_panel/row_effects_panel.h"
#include "embedding/async/run_detached.h"
#include "tests/app/helpers/effect_chains/fake_effect_chain_engine.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/support/find_view.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using testing::FakeEffect;
using Values = std::vector<std::pair<std::string, double>>;

// A real effects panel for row 4 is built over the editor's own callbacks, so an edit runs from
// the panel through the editor to the fake engine and into the undo history. Tests fill
// engine.rows first and then call openFirstEffect, which loads the page from them.
class EditorEffectPageResetTest : public testing::FakeEffectChainTest
{
protected:
    void SetUp() override
    {
        FakeEffectChainTest::SetUp();
        state = std::make_unique<AudioEditorScreenState2>(testing::editorServiceDoubles(), testing::unansweredDialogs());
        for (const auto id : { 4, 7 })
        {
            TimelineRow row;
            row.rowId = id;
            state->project().rows.push_back(row);
            state->project().rowStates.emplace_back();
        }
        state->rows().syncRowLocalStateToRowCount();
        ASSERT_TRUE(valueOf(TrameloEngine::initialise()));

        // The callbacks are copied here, so the wrapper set below changes this description only
        // and not what timelineCallbacks returns later.
        description.callbacks = state->timelineCallbacks();
        // The timeline's rows are the editor's, as its panels find their row by id in them.
        for (const auto& row : state->project().rows)
        {
            description.rows.emplace_back();
            description.rows.back().rowId = row.rowId;
        }
        // The engine lists names and values; the page's faders and defaults also need the ranges.
        description.callbacks.loadRowEffectParameters = [read = description.callbacks.loadRowEffectParameters](std::int64_t r, std::int64_t i) {
            // The earlier callback was captured as read before the assignment replaced it, so this
            // calls the editor's loader and not the wrapper itself.
            return read(r, i).then([](std::vector<Json> params) {
                for (auto& p : params)
                {
                    const auto name = p.value("name", "");
                    // Gains get a range of -24 to 24 with the default 0, and the rest 20 to 20000
                    // with the default 80. "Band 2 Gain" at 12 is thus off its default, while "HPF
                    // Frequency" at 80 is on it.
                    const bool gain = name.ends_with("Gain");
                    p["min"] = gain ? -24.0 : 20.0;
                    p["max"] = gain ? 24.0 : 20000.0;
                    p["defaultValue"] = gain ? 0.0 : 80.0;
                }
                return params;
            });
        };
        inputs.row = 0;
        inputs.rowId = 4;
        // The panel gets a pointer to the fixture's member, so the description has to live longer
        // than the panel.
        inputs.description = [this] { return &description; };
        inputs.canMutateProject = [] { return true; };
        // The refresh is kept so that a test can call it as the timeline would; the second
        // callback is not needed here.
        inputs.registerRefresh = [this](std::function<void()> refresh, std::function<void()>) { panelRefresh = std::move(refresh); };
        inputs.onHeightChanged = [](double) {};
        inputs.registerParameterRevealer = [](std::function<void(std::int64_t, const std::string&)>) {};
        inputs.onEffectSelected = [](std::int64_t) {};
    }

    void TearDown() override
    {
        // The panel goes first because its callbacks lead into the editor state, which must still
        // exist while the panel is being destroyed.
        made.reset();
        state.reset();
        FakeEffectChainTest::TearDown();
    }

    widgets::RowEffectsPanelState& openFirstEffect()
    {
        made = TimelineRowEffectsPanels().makeEffectsPanel(inputs);
        auto& panel = *testing::findView<widgets::RowEffectsPanel>(*made);
        async::runDetached(panel.state().paramPage().openPluginParams(0));
        // Opening runs detached, so the page is ready only when its index is set and the
        // parameters have finished loading. A test that went on earlier would find no values to
        // reset or drag.
        EXPECT_TRUE(runUntil([&] { return panel.state().openEffectIndex() == 0 && ! panel.state().paramsLoading(); }));
        return panel.state();
    }

    EditorUndoManager& undo() { return state->undoManager(); }

    std::unique_ptr<AudioEditorScreenState2> state;
    AudioCanvasTimeline description;
    TimelineRowEffectsPanelInputs inputs;
    std::unique_ptr<TimelineRowEffectsPanel> made;
    std::function<void()> panelRefresh;
};

TEST_F(EditorEffectPageResetTest, AResetOfThreeBandsIsOneUndoStepThatAnotherRowsEditDoesNotDisturb)
{
    FakeEffect eq { "EQ Parametric", "EQ Parametric", "fx1" };
    // Bands 2, 3 and 4 are off their default of 0, while the HPF and band 1 already have theirs.
    // The Reset therefore has three values to change.
    eq.parameters = { { "HPF Frequency", 80.0 }, { "Band 1 Gain", 0.0 }, { "Band 2 Gain", 12.0 }, { "Band 3 Gain", -4.0 }, { "Band 4 Gain", 2.0 } };
    engine.rows[0] = { eq };
    FakeEffect compressor { "Compressor", "Compressor", "fx2" };
    compressor.parameters = { { "Threshold", 0.0 } };
    engine.rows[1] = { compressor };
    // This is a copy, taken before the Reset, to compare with the engine after the undo.
    const auto before = engine.rows[0][0].parameters;
    openFirstEffect();
    auto* page = testing::findView<widgets::EffectParamsPage>(*made);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->header(), nullptr);
    auto* reset = page->header()->getReset();
    ASSERT_NE(reset, nullptr) << "the EQ Parametric page offers Reset";

    reset->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // Another row's edit while the Reset's step is on its way is not refused.
    auto other = state->timelineCallbacks().onRowEffectParamCommitted(1, 0, "Threshold", embedding::EncodableValue(0.0),
                                                                      embedding::EncodableValue(-6.0));
    // Both edits run at the same time, so the wait ends only when the other row's commit is done
    // and two steps are in the history, one for each edit.
    ASSERT_TRUE(runUntil([&] { return other.isDone() && undo().undoDepth() == 2; }));
    EXPECT_TRUE(other.outcome().succeeded());
    EXPECT_TRUE(asyncErrors.empty());
    EXPECT_EQ(engine.rows[0][0].parameters, (Values { { "HPF Frequency", 80.0 }, { "Band 1 Gain", 0.0 }, { "Band 2 Gain", 0.0 },
                                                     { "Band 3 Gain", 0.0 }, { "Band 4 Gain", 0.0 } }));
    const auto history = undo().undoHistoryNewestFirst();
    // The Reset was started first but is the newest step, because it is recorded after the other
    // row's edit.
    EXPECT_EQ(history.at(0).description, "Reset");
    EXPECT_EQ(history.at(1).description, "Set track effect parameter");

    auto undone = undo().undo();
    ASSERT_TRUE(runUntil([&] { return undone.isDone(); }));
    EXPECT_EQ(engine.rows[0][0].parameters, before) << "one undo puts all three bands back";
    // The undo takes back the Reset alone. Row 1 keeps its -6, and its step is the one left in the
    // history.
    EXPECT_EQ(engine.rows[1][0].parameters, (Values { { "Threshold", -6.0 } }));
    EXPECT_EQ(undo().undoDepth(), 1);
}

// A drag undone at once: the panel shows the engine's value after the hold,
// although the value it sent is younger than the 2 s a pending value outlasts stale reads.
TEST_F(EditorEffectPageResetTest, AnUndoneDragShowsTheValueTheUndoPutBack)
{
    FakeEffect compressor { "Compressor", "Compressor", "fx1" };
    compressor.parameters = { { "Threshold", 0.0 } };
    engine.rows[0] = { compressor };
    // The timeline's mapping of the editor's row refresh onto the row's panel.
    state->timelineCallbacks().registerRowFxRefresh([this](std::int64_t row) {
        // The callback is registered before the panel exists, so panelRefresh can still be empty
        // here. Only row 0 has a panel in this fixture.
        if (row == 0 && panelRefresh)
            panelRefresh();
    });
    auto& panel = openFirstEffect();
    const auto shownThreshold = [&] {
        for (const auto& p : panel.openEffectParams())
            if (widgets::parameterName(p) == "Threshold")
                return widgets::parameterEntry(p, "value");
        // An empty value stands for a parameter the panel does not list, so it cannot pass for the
        // expected 0.0.
        return embedding::EncodableValue();
    };

    auto dragging = panel.paramValues().setTrackEffectParam(panel.effectKeys(), 0, 0, "Threshold", -20.0);
    // The short limits matter. The three waits of 100 ms add up to about 300 ms at most, so the
    // undo is done while the hold of 900 ms is still running.
    ASSERT_TRUE(runUntil([&] { return dragging.isDone(); }, std::chrono::milliseconds(100)));
    // A drag has three parts: the value sent to the engine, the value the page shows, and the
    // commit with the old and new values (0 and -20), which adds the undo step.
    panel.paramPage().writeLocalValue(0, "Threshold", -20.0);
    panel.paramValues().commitTrackEffectParam(0, 0, "Threshold", 0.0, -20.0);
    ASSERT_TRUE(runUntil([&] { return undo().undoDepth() == 1; }, std::chrono::milliseconds(100)));
    EXPECT_EQ(engine.rows[0][0].parameters, (Values { { "Threshold", -20.0 } }));

    auto undone = undo().undo();
    ASSERT_TRUE(runUntil([&] { return undone.isDone(); }, std::chrono::milliseconds(100)));
    // The engine is back at 0 already, while the panel may still show the dragged -20 until its
    // hold is over.
    EXPECT_EQ(engine.rows[0][0].parameters, (Values { { "Threshold", 0.0 } }));
    // The read-back runs when the hold ends (900 ms after the drag), well inside the 2 s.
    EXPECT_TRUE(runUntil([&] { return shownThreshold() == embedding::EncodableValue(0.0); }, std::chrono::milliseconds(1500)))
        << "the panel still shows " << reply::textForm(shownThreshold());
}

} // namespace
} // namespace tramelo
