// The right panel's views in the editor's frame, offscreen on an engine
// behind the real channel: the header's layout rule, opening from the top
// bar, resizing and collapsing by the edge handle, the cards kept across
// meter updates and slider moves, and the goldens of the "Track" and "Mix"
// bodies and of the master rack.
#include "app/screens/audio_editor/panel/right_daw_panel.h"
#include "app/helpers/mix_change_highlighter.h"

#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/effect_undo_actions.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/editor_fx_panel_registrations.h"
#include "app/screens/audio_editor/export/editor_export.h"
#include "app/screens/audio_editor/frame/editor_body.h"
#include "app/screens/audio_editor/frame/editor_top_bar.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/panel/tablet_row_effects_page.h"
#include "app/screens/audio_editor/tempo/editor_tempo.h"
#include "app/widgets/effects_panel/effect_params_header.h"
#include "app/widgets/effects_panel/effect_params_page.h"
#include "app/widgets/effects_panel/generic_float_param_editor.h"
#include "app/widgets/effects_panel/master_effects_panel.h"
#include "app/widgets/effects_panel/row_effects_panel.h"
#include "app/ui/kit_text.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "app/widgets/halo.h"
#include "app/widgets/effects_panel/row_device_chain_view.h"
#include "app/widgets/meters/level_meters.h"
#include "app/widgets/pretty_sliders.h"
#include "tests/app/screens/audio_editor/editor_screen_fixture.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/still_press.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo
{
namespace
{
using testing::findViewWithId;

class RightDawPanelTest : public testing::EditorScreenTest
{
protected:
    EditorRightPanel& area() { return screen->getState().rightPanel(); }
    RightDawPanel& panel() { return screen->rightPanel(); }

    // The editor closed and a fresh engine, before a case opens it again.
    void restartEngine()
    {
        closeEditor();
        engine = testing::ProjectLoadEngineDouble {};
        engine.install(engineChannel());
    }

    // The mixer's card at that place, expanded to show its faders.
    juce::Component* expandedMixerCard(std::int64_t place)
    {
        area().selectTabletRightPanelTab("mixer");
        area().toggleRowPanel(place, false);
        return findViewWithId(*panel().body(), "tablet_right_panel_row_card_" + juce::String(place));
    }

    widgets::EditorToolbarPanelTabs* selectorIn(juce::Component& root)
    {
        return dynamic_cast<widgets::EditorToolbarPanelTabs*>(findViewWithId(root, "tablet_right_panel_selector"));
    }

    // Every row at one level: peak, RMS, no clip.
    void publishRows(std::size_t rows, double peakDb)
    {
        const double amp = std::pow(10.0, peakDb / 20.0);
        std::vector<double> packed { 0.0, 0.0, 0.0, 0.0, 0.0 };
        for (std::size_t i = 0; i < rows; ++i)
            packed.insert(packed.end(), { amp, amp, amp * 0.5, amp * 0.5, 0.0 });
        screen->getState().meters().meters().updateFromPacked(packed);
    }
};

TEST(RightPanelHeaderLayoutTest, TheSelectorNeedsRoomFor82BesideTheExportButton)
{
    struct Case
    {
        double panelWidth, available;
        bool compact, showsSelector;
        double selectorWidth;
    };
    const Case cases[] = {
        { 326.0, 306.0, false, true, 248.0 },
        { 240.0, 140.0, false, true, 82.0 },   // 82 + 10 + 48
        { 240.0, 139.0, false, false, 81.0 },  // only the export button
        { 200.0, 136.0, true, true, 82.0 },    // compact: a 6 px gap
        { 200.0, 30.0, true, false, 0.0 },     // the export button shrinks to the width
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.available);
        const auto layout = rightPanelHeaderLayout(c.panelWidth, c.available);
        EXPECT_EQ(layout.compact, c.compact);
        EXPECT_EQ(layout.showsSelector, c.showsSelector);
        EXPECT_DOUBLE_EQ(layout.selectorWidth, c.selectorWidth);
        EXPECT_DOUBLE_EQ(layout.exportSize, std::min(48.0, c.available));
    }
}

TEST_F(RightDawPanelTest, MixInTheTopBarOpensThePanelTheHandleResizesAndATapCollapsesIt)
{
    writeProjectRows({ { "Drums" }, { "Bass" }, { "Keys" } });
    auto& editor = open();
    EXPECT_FALSE(panel().isShowing() && panel().body() != nullptr) << "a collapsed panel builds nothing";
    auto* topSelector = selectorIn(editor.body().topBar());
    ASSERT_NE(topSelector, nullptr) << "the top bar carries the selector while the panel is collapsed";
    EXPECT_FALSE(topSelector->getSegment(2).getOptions().active);

    topSelector->getSegment(2).getOptions().onTap();
    EXPECT_EQ(editor.layout().reservedRightPanelWidth, 326.0);
    EXPECT_EQ(selectorIn(editor.body().topBar()), nullptr);
    ASSERT_NE(panel().header(), nullptr);
    auto* headerSelector = selectorIn(*panel().header());
    ASSERT_NE(headerSelector, nullptr);
    EXPECT_TRUE(headerSelector->getSegment(2).getOptions().active);
    EXPECT_EQ(panel().bodyKey(), "mixer_idle");
    ASSERT_NE(panel().body(), nullptr);
    EXPECT_EQ(panel().body()->getComponentID(), "tablet_right_panel_mixer");
    EXPECT_NE(findViewWithId(*panel().body(), "tablet_right_panel_row_card_2"), nullptr);
    // The handle at the gutter's left, centred; the surface exactly W wide from x = 32.
    auto* handle = panel().handle();
    EXPECT_EQ(handle->getBounds(), juce::Rectangle<int>(0, 405, 46, 90));
    EXPECT_EQ(panel().getWidth(), 326 + 32);

    // A drag 100 px to the left widens the panel and keeps the handle.
    area().handlePointerDown({ 1100, 450 });
    EXPECT_TRUE(handle->dragging());
    EXPECT_EQ(handle->tabBounds().getWidth(), 35.0f);
    area().handlePointerMove({ 1000, 450 }, 1440);
    area().handlePointerUp();
    EXPECT_EQ(editor.layout().reservedRightPanelWidth, 426.0);
    EXPECT_EQ(panel().handle(), handle);
    EXPECT_FALSE(handle->dragging());

    // A tap collapses it.
    area().handlePointerDown({ 1000, 450 });
    area().handlePointerUp();
    EXPECT_EQ(editor.layout().reservedRightPanelWidth, 0.0);
    EXPECT_EQ(panel().body(), nullptr);
    EXPECT_NE(selectorIn(editor.body().topBar()), nullptr);
}

// The tour's "tutorial:export" is the Export button where it shows: in the
// top bar while the panel is collapsed, in the panel's header once it is
// open; it lights when triggered.
TEST_F(RightDawPanelTest, TheExportButtonIsTheToursExportTargetInTheTopBarAndInThePanelsHeader)
{
    writeProjectRows({ { "Drums" } });
    auto& editor = open();
    auto& highlighter = screen->getState().mixHighlighter();
    const widgets::HaloKey key("tutorial:export");
    const auto targets = [&] {
        std::vector<juce::Component*> found;
        for (const auto& [owner, anchor] : highlighter.getAnchors())
            if (std::find(anchor.keys.begin(), anchor.keys.end(), key) != anchor.keys.end())
                found.push_back(anchor.context.getComponent());
        return found;
    };
    const auto expectTheOnlyTarget = [&](juce::Component& surface) {
        auto* button = findViewWithId(surface, "audio_editor_export_button");
        ASSERT_NE(button, nullptr);
        const auto found = targets();
        ASSERT_EQ(found.size(), 1u);
        ASSERT_NE(found.front(), nullptr);
        EXPECT_TRUE(found.front()->isParentOf(button));
        EXPECT_EQ(found.front()->getLocalBounds(), button->getLocalBounds()) << "the halo is the button's size";
    };

    SCOPED_TRACE("collapsed: the top bar's");
    expectTheOnlyTarget(editor.body().topBar());

    auto* topSelector = selectorIn(editor.body().topBar());
    ASSERT_NE(topSelector, nullptr);
    topSelector->getSegment(2).getOptions().onTap();
    ASSERT_NE(panel().header(), nullptr);
    SCOPED_TRACE("open: the header's");
    expectTheOnlyTarget(*panel().header());

    auto* halo = findViewWithId(*panel().header(), "audio_editor_export_button")->findParentComponentOfClass<widgets::Halo>();
    ASSERT_NE(halo, nullptr);
    highlighter.trigger({ key });
    ASSERT_TRUE(pumpUntil([&] { return halo->getFrame().getIntensity() > 0.0f; }));
}

TEST_F(RightDawPanelTest, MeterUpdatesAndSliderMovesKeepTheCards)
{
    std::vector<RowSpec> rows;
    for (int i = 1; i <= 7; ++i)
        rows.push_back({ "Row " + std::to_string(i) });
    writeProjectRows(rows);
    open();
    area().selectTabletRightPanelTab("mixer");
    ASSERT_NE(panel().body(), nullptr);
    EXPECT_NE(findViewWithId(*panel().body(), "tablet_right_panel_row_card_5"), nullptr);
    EXPECT_EQ(findViewWithId(*panel().body(), "tablet_right_panel_row_card_6"), nullptr) << "seven rows, six cards";

    const auto builds = panel().bodyBuilds();
    auto* body = panel().body();
    publishRows(7, -6.0);
    publishRows(7, -12.0);
    EXPECT_EQ(panel().bodyBuilds(), builds) << "a meter update rebuilds nothing";
    EXPECT_EQ(panel().body(), body);

    // An eighth row brings a new meter bus: the same six cards listen to it.
    auto* footer = panel().footer();
    ASSERT_TRUE(finish(screen->getState().rowCommands().addRow()).succeeded());
    EXPECT_EQ(panel().bodyBuilds(), builds + 1);
    EXPECT_NE(panel().footer(), footer) << "the master tile follows the new bus too";

    area().toggleRowPanel(0, false);
    EXPECT_EQ(panel().bodyBuilds(), builds + 2) << "expanding a card builds its sliders";
    auto* card = findViewWithId(*panel().body(), "tablet_right_panel_row_card_0");
    ASSERT_NE(card, nullptr);
    widgets::PrettyGainSlider* gain = nullptr;
    for (auto* child : card->getChildren())
        for (auto* inner : { child, child->getNumChildComponents() > 0 ? child->getChildComponent(0) : nullptr })
            if (auto* found = dynamic_cast<widgets::PrettyGainSlider*>(inner))
                gain = found;
    ASSERT_NE(gain, nullptr);
    gain->getOptions().onChangeStart(2.0);
    gain->getOptions().onChanged(2.4);
    EXPECT_EQ(panel().bodyBuilds(), builds + 2) << "a live move keeps the slider it comes from";
    EXPECT_DOUBLE_EQ(gain->getOptions().value, 2.4);
    const auto steps = screen->getState().undoManager().undoDepth();
    gain->getOptions().onChangeEnd(2.4);
    EXPECT_TRUE(runUntil([&] { return screen->getState().undoManager().undoDepth() == steps + 1; }));
    EXPECT_EQ(screen->getState().undoManager().lastAction()->description(), "Change track gain");
}

// A body rebuilt while one of its faders is held (a row came or went, the
// panel collapsed) takes the slider with it, and no release comes: the live
// value the fader played is committed then, on the row it was moving.
TEST_F(RightDawPanelTest, AFaderWhoseBodyIsRebuiltMidDragCommitsWhatItPlayed)
{
    writeProjectRows({ { "Kick" }, { "Snare" }, { "Hats" } });
    auto& editor = open();
    auto& undo = editor.getState().undoManager();
    area().selectTabletRightPanelTab("mixer");
    area().toggleRowPanel(1, false);
    auto* card = findViewWithId(*panel().body(), "tablet_right_panel_row_card_1");
    ASSERT_NE(card, nullptr);
    auto* gain = testing::findView<widgets::PrettyGainSlider>(*card);
    ASSERT_NE(gain, nullptr);
    gain->getOptions().onChangeStart(2.0);
    gain->getOptions().onChanged(2.4);
    const auto before = undo.undoDepth();
    // The row above goes: the deletion first ends the drag on the row it
    // moved, then the cards are built again, "Snare" is now row 0.
    ASSERT_TRUE(finish(editor.getState().rowCommands().deleteRows({ 0 })).succeeded());
    EXPECT_TRUE(runUntil([&] { return undo.undoDepth() == before + 2; }));
    auto& rows = editor.getState().project().rowStates;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].gain, 2.4);
    EXPECT_DOUBLE_EQ(rows[1].gain, 2.0) << "the row now at the fader's old index is not touched";
    ASSERT_NE(undo.lastAction(), nullptr);
    EXPECT_EQ(undo.lastAction()->description(), "Delete row") << "the drag's step lies below the deletion's";
    EXPECT_TRUE(editor.getState().fields().rightPanel.tabletRowGainDragStart.empty());
    ASSERT_TRUE(finish(undo.undo()).succeeded());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_DOUBLE_EQ(rows[1].gain, 2.4) << "the deletion's undo keeps the committed drag";
    ASSERT_TRUE(finish(undo.undo()).succeeded());
    EXPECT_DOUBLE_EQ(rows[1].gain, 2.0) << "the step takes the fader's value back";
    EXPECT_EQ(undo.undoDepth(), before);

    // The master rack goes with the panel's collapse.
    area().showMasterInRightPanel();
    auto* masterPan = testing::findView<widgets::PrettyStereoSlider>(*panel().body());
    ASSERT_NE(masterPan, nullptr);
    masterPan->getOptions().onChangeStart(0.5);
    masterPan->getOptions().onChanged(0.8);
    const auto beforeMaster = undo.undoDepth();
    area().collapseRightPanel();
    EXPECT_TRUE(runUntil([&] { return undo.undoDepth() == beforeMaster + 1; }));
    EXPECT_EQ(undo.lastAction()->description(), "Change master pan");
    EXPECT_FALSE(editor.getState().fields().rightPanel.masterPanDragStart.has_value());
}

// Rows that look alike trade places under a held fader (the move began
// before the press, so it ended no gesture, and its rows land during the
// drag): the cards show the same, so the body keeps the slider. The rest of
// the drag and its release go to the row the press began on, wherever it is
// now. A change of the row count builds the cards anew, which ends the drag.
TEST_F(RightDawPanelTest, AHeldFadersMovesAndReleaseStayOnTheRowItWasPressedOn)
{
    enum class Step
    {
        undo,
        moveFirstDown,
    };
    struct Case
    {
        const char* name;
        bool pan;
        // Made first (no gesture held), then the change begun before the press.
        std::vector<Step> before;
        Step change;
        std::int64_t pressedRowId;
    };
    // Row ids are 1..8; the card pressed is card 2 in every case.
    const Case cases[] = {
        { "gain, the row moves", false, {}, Step::moveFirstDown, 3 },
        { "pan, the row moves", true, {}, Step::moveFirstDown, 3 },
        { "gain, an undo moves the row back", false, { Step::moveFirstDown }, Step::undo, 4 },
        { "pan, an undo moves the row back", true, { Step::moveFirstDown }, Step::undo, 4 },
    };
    // Begun; the function returned finishes it.
    const auto begin = [this](Step step) -> std::function<bool()> {
        auto& state = screen->getState();
        const auto held = [this](auto task) {
            auto shared = std::make_shared<decltype(task)>(std::move(task));
            return [this, shared] { return finish(std::move(*shared)).succeeded(); };
        };
        if (step == Step::undo)
            return held(state.undoManager().undo());
        return held(state.rowCommands().moveRow(0, 3));
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        closeEditor();
        engine = testing::ProjectLoadEngineDouble {};
        engine.install(engineChannel());
        writeProjectRows(std::vector<RowSpec>(8, RowSpec { "Audio" }));
        auto& editor = open();
        auto& state = editor.getState();
        auto& undoManager = state.undoManager();
        for (const auto step : c.before)
            ASSERT_TRUE(begin(step)());
        area().selectTabletRightPanelTab("mixer");
        area().toggleRowPanel(2, false);
        auto* card = findViewWithId(*panel().body(), "tablet_right_panel_row_card_2");
        ASSERT_NE(card, nullptr);
        auto& rows = state.project().rows;
        ASSERT_EQ(rows.at(2).rowId, c.pressedRowId);
        const auto builds = panel().bodyBuilds();
        auto& mixes = state.project().rowStates;
        const auto value = [&](std::size_t r) { return c.pan ? mixes.at(r).pan : mixes.at(r).gain; };
        const double start = value(2), moved = c.pan ? 0.8 : 2.6;
        const auto changing = begin(c.change);
        std::size_t depth = 0;
        const auto drag = [&](auto* slider, double first) {
            ASSERT_NE(slider, nullptr);
            slider->getOptions().onChangeStart(start);
            slider->getOptions().onChanged(first);
            ASSERT_TRUE(changing());
            ASSERT_EQ(panel().bodyBuilds(), builds) << "the cards look the same: the slider stays";
            depth = undoManager.undoDepth();
            slider->getOptions().onChanged(moved);
            slider->getOptions().onChangeEnd(moved);
        };
        if (c.pan)
            drag(testing::findView<widgets::PrettyStereoSlider>(*card), 0.7);
        else
            drag(testing::findView<widgets::PrettyGainSlider>(*card), 2.4);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(settle());
        const auto pressed = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.rowId == c.pressedRowId; });
        ASSERT_NE(pressed, rows.end());
        const auto at = static_cast<std::size_t>(pressed - rows.begin());
        ASSERT_NE(at, 2u) << "the row has moved";
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (r != at)
                EXPECT_DOUBLE_EQ(value(r), start) << "row " << rows[r].rowId << " was not pressed";
        EXPECT_DOUBLE_EQ(value(at), moved);
        EXPECT_EQ(undoManager.undoDepth(), depth + 1) << "the drag's step";
        ASSERT_TRUE(finish(undoManager.undo()).succeeded());
        for (std::size_t r = 0; r < rows.size(); ++r)
            EXPECT_DOUBLE_EQ(value(r), start) << "the drag's step takes back row " << rows[r].rowId;
    }
}

// A row move whose engine work has begun (the engine's rows stand in the new
// order, the list here still in the old) when a fader or an effect slider is
// pressed: what the gesture plays, and its end, reach the engine row of the
// row pressed, never the row that stands at its old index in the engine.
TEST_F(RightDawPanelTest, WhatAGesturePlaysDuringARowMovesEngineWorkReachesOnlyThePressedRow)
{
    enum class Control
    {
        gain,
        pan,
        effectParameter,
    };
    struct Case
    {
        const char* name;
        Control control;
        bool releasedDuringTheMove;
    };
    const Case cases[] = {
        { "gain, released during the move", Control::gain, true },
        { "gain, released after it", Control::gain, false },
        { "pan, released during the move", Control::pan, true },
        { "pan, released after it", Control::pan, false },
        { "effect parameter, released during the move", Control::effectParameter, true },
        { "effect parameter, released after it", Control::effectParameter, false },
    };
    constexpr std::int64_t pressedRowId = 2;   // card 1 before the move
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        restartEngine();
        // The engine moves its rows at once and keeps its answer.
        std::vector<std::unique_ptr<embedding::MethodResult>> heldMoves;
        bool holdMoves = false;
        // Each row send with the engine row it reached.
        std::vector<std::pair<std::string, std::int64_t>> reached;
        engine.otherCalls = [&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult>& result) {
            const auto& method = call.method();
            if (! call.arguments().is<embedding::EncodableMap>())
                return false;
            const auto& arguments = call.arguments().as<embedding::EncodableMap>();
            if (method == "setRowGain" || method == "setRowPan" || method == "setTrackEffect")
            {
                const auto at = reply::integerOr(reply::entry(arguments, "row"), -1);
                const bool inside = at >= 0 && static_cast<std::size_t>(at) < engine.rows.size();
                reached.emplace_back(method, inside ? engine.rows[static_cast<std::size_t>(at)].id : -1);
                return false;
            }
            if (method != "moveRowOrder" || ! holdMoves)
                return false;
            const auto from = static_cast<std::size_t>(reply::integerOr(reply::entry(arguments, "from"), -1));
            const auto to = static_cast<std::size_t>(reply::integerOr(reply::entry(arguments, "to"), -1));
            const auto moved = engine.rows.at(from);
            engine.rows.erase(engine.rows.begin() + static_cast<std::ptrdiff_t>(from));
            engine.rows.insert(engine.rows.begin() + static_cast<std::ptrdiff_t>(to), moved);
            heldMoves.push_back(std::move(result));
            return true;
        };
        writeProjectRows(std::vector<RowSpec>(8, RowSpec { "Audio" }));
        auto& editor = open();
        auto& state = editor.getState();
        auto& rows = state.project().rows;
        ASSERT_EQ(rows.at(1).rowId, pressedRowId);
        auto* card = expandedMixerCard(1);
        ASSERT_NE(card, nullptr);
        struct Fader
        {
            std::function<void(double)> onChangeStart, onChanged, onChangeEnd;
        };
        std::optional<Fader> fader;
        const auto take = [&fader](auto* found) {
            ASSERT_NE(found, nullptr);
            const auto& o = found->getOptions();
            fader = Fader { o.onChangeStart, o.onChanged, o.onChangeEnd };
        };
        if (c.control == Control::gain)
            take(testing::findView<widgets::PrettyGainSlider>(*card));
        else if (c.control == Control::pan)
            take(testing::findView<widgets::PrettyStereoSlider>(*card));
        ASSERT_FALSE(HasFatalFailure());
        auto* slider = fader.has_value() ? &*fader : nullptr;
        auto& edits = *state.objects().effectChainEdits;
        const embedding::EncodableValue startValue(0.25), movedValue(0.75);
        const double start = c.control == Control::pan ? 0.5 : 2.0, moved = c.control == Control::pan ? 0.8 : 2.6;
        const auto press = [&] {
            if (slider == nullptr)
                return;
            slider->onChangeStart(start);
            slider->onChanged((start + moved) / 2.0);
            slider->onChanged(moved);
        };
        std::vector<async::Task<>> effectSends;
        const auto play = [&] {
            if (slider == nullptr)
                effectSends.push_back(edits.rowEffectParamLive(1, 0, "mix", movedValue));
            else
                press();
        };
        const auto release = [&] {
            // Where the row stands in the list then, as its panel finds it.
            const auto at = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.rowId == pressedRowId; }) - rows.begin();
            if (slider == nullptr)
                effectSends.push_back(edits.rowEffectParamCommitted(at, 0, "mix", startValue, movedValue));
            else
                slider->onChangeEnd(moved);
        };

        reached.clear();
        holdMoves = true;
        auto moving = state.rowCommands().moveRow(0, 3);
        ASSERT_TRUE(runUntil([&] { return ! heldMoves.empty(); }));
        ASSERT_EQ(engine.rows.at(1).id, 1) << "the engine has another row at the pressed row's index";
        play();
        if (c.releasedDuringTheMove)
            release();
        EXPECT_TRUE(settle());
        holdMoves = false;
        for (auto& held : std::exchange(heldMoves, {}))
            held->reply(embedding::MethodReply::makeSuccess(embedding::EncodableValue(true)));
        ASSERT_TRUE(finish(moving).succeeded());
        if (! c.releasedDuringTheMove)
            release();
        EXPECT_TRUE(settle());
        for (auto& sending : effectSends)
            finish(sending);

        ASSERT_FALSE(reached.empty()) << "the gesture reached the engine";
        for (const auto& [method, rowId] : reached)
            EXPECT_EQ(rowId, pressedRowId) << method << " reached row " << rowId;
        if (slider == nullptr)
            continue;
        const auto& mixes = state.project().rowStates;
        for (std::size_t r = 0; r < rows.size(); ++r)
        {
            const auto value = c.control == Control::pan ? mixes.at(r).pan : mixes.at(r).gain;
            EXPECT_DOUBLE_EQ(value, rows[r].rowId == pressedRowId ? moved : start) << "row " << rows[r].rowId;
        }
    }
}

// A card pressed once a change has installed its rows holds the row it
// shows. A move (groups unchanged, nothing to send) draws its rows in the turn
// that installs them; a regroup waiting for the engine's groups draws them at
// once too, before the change ends: either way the card at place 1 is then
// row 3's, the row the list has there.
TEST_F(RightDawPanelTest, ACardPressedOnceAChangeHasInstalledItsRowsEditsTheRowItShows)
{
    enum class Change
    {
        move,
        regroup
    };
    struct Case
    {
        Change change;
        bool pan;
    };
    // Of the card at place 1 once the rows are installed.
    constexpr std::int64_t shownRowId = 3;
    for (const auto& c : { Case { Change::move, false }, Case { Change::move, true }, Case { Change::regroup, false },
                           Case { Change::regroup, true } })
    {
        SCOPED_TRACE(std::string(c.change == Change::move ? "move, " : "regroup, ") + (c.pan ? "pan" : "gain"));
        restartEngine();
        writeProjectRows(std::vector<RowSpec>(4, RowSpec { "Audio" }));
        auto& editor = open();
        auto& state = editor.getState();
        auto& rows = state.project().rows;
        ASSERT_NE(expandedMixerCard(1), nullptr);
        ASSERT_EQ(rows.at(1).rowId, 2);
        auto& mixes = state.project().rowStates;
        const auto value = [&](std::size_t r) { return c.pan ? mixes.at(r).pan : mixes.at(r).gain; };
        const double before = value(1), moved = c.pan ? 0.8 : 2.6;

        async::Task<> changing;
        if (c.change == Change::move)
        {
            engine.held.insert("moveRowOrder");
            changing = state.rowCommands().moveRow(0, 3);
            ASSERT_TRUE(runUntil([&] { return ! engine.callsOf("moveRowOrder").empty(); }));
            engine.held.clear();
            engine.releaseHeld(embedding::MethodReply::makeSuccess(embedding::EncodableValue(true)));
            // Up to the turn that installs the rows (and draws them).
            drainMessageLoop();
            while (rows.at(1).rowId == 2 && scheduler.runOneTurn())
                drainMessageLoop();
        }
        else
        {
            engine.held.insert("configureTrackGroups");
            changing = state.rowsArea().createRowGroup({ 0, 2 }, std::nullopt, std::nullopt);
            ASSERT_TRUE(runUntil([&] { return ! engine.callsOf("configureTrackGroups").empty(); }));
        }
        ASSERT_EQ(rows.at(1).rowId, 3) << "the list has another row at the card's place";

        // The card the user sees at place 1 now.
        auto* card = findViewWithId(*panel().body(), "tablet_right_panel_row_card_1");
        ASSERT_NE(card, nullptr);
        auto* gain = testing::findView<widgets::PrettyGainSlider>(*card);
        auto* stereo = testing::findView<widgets::PrettyStereoSlider>(*card);
        ASSERT_TRUE(gain != nullptr && stereo != nullptr);
        const auto start = c.pan ? stereo->getOptions().onChangeStart : gain->getOptions().onChangeStart;
        const auto changed = c.pan ? stereo->getOptions().onChanged : gain->getOptions().onChanged;
        const auto end = c.pan ? stereo->getOptions().onChangeEnd : gain->getOptions().onChangeEnd;
        start(before);
        changed(moved);
        end(moved);
        engine.held.clear();
        engine.releaseHeld();
        ASSERT_TRUE(finish(changing).succeeded());
        EXPECT_TRUE(settle());
        for (std::size_t r = 0; r < rows.size(); ++r)
            EXPECT_DOUBLE_EQ(value(r), rows[r].rowId == shownRowId ? moved : before) << "row " << rows[r].rowId;
    }
}

// The lead row's card of a group of three pressed while the lead's deletion
// is in the engine: the row goes with the gesture, which records nothing,
// and the bus of the group left with the other two gets its gain back.
TEST_F(RightDawPanelTest, AGroupFaderWhoseLeadRowGoesMidGesturePutsTheBusBack)
{
    // Held on, the fader goes with the cards built anew for two rows.
    for (const bool releasedDuringTheDeletion : { true, false })
    {
        SCOPED_TRACE(releasedDuringTheDeletion ? "released during the deletion" : "still held when it ends");
        restartEngine();
        // The engine takes the row away at once and keeps its answer.
        std::vector<std::unique_ptr<embedding::MethodResult>> heldRemovals;
        engine.otherCalls = [&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult>& result) {
            if (call.method() != "removeRow")
                return false;
            const auto id = reply::integerOr(reply::entry(call.arguments().as<embedding::EncodableMap>(), "rowId"), -1);
            std::erase_if(engine.rows, [id](const auto& row) { return row.id == id; });
            heldRemovals.push_back(std::move(result));
            return true;
        };
        writeProjectRows({ { "Kick", "audio", 0, "g" }, { "Snare", "audio", 0, "g" }, { "Hats", "audio", 0, "g" } });
        auto& editor = open();
        auto& state = editor.getState();
        auto& groups = state.project().trackGroups;
        ASSERT_EQ(groups.size(), 1u);
        const auto before = groups[0].gain;
        auto* card = expandedMixerCard(0);
        ASSERT_NE(card, nullptr);
        auto* gain = testing::findView<widgets::PrettyGainSlider>(*card);
        ASSERT_NE(gain, nullptr);
        const auto fader = gain->getOptions();
        auto& undoManager = state.undoManager();
        const auto depth = undoManager.undoDepth();

        auto deleting = state.rowsArea().deleteRow(0);
        ASSERT_TRUE(runUntil([&] { return ! heldRemovals.empty(); }));
        fader.onChangeStart(before);
        fader.onChanged(2.6);
        if (releasedDuringTheDeletion)
            fader.onChangeEnd(2.6);
        for (auto& held : std::exchange(heldRemovals, {}))
            held->reply(embedding::MethodReply::makeSuccess(embedding::EncodableValue(true)));
        ASSERT_TRUE(finish(deleting).succeeded());
        EXPECT_TRUE(settle());
        ASSERT_EQ(state.project().rows.size(), 2u);
        ASSERT_EQ(findViewWithId(*panel().body(), "tablet_right_panel_row_card_2"), nullptr) << "the cards were built anew";
        ASSERT_EQ(groups.size(), 1u) << "the other two keep the group";
        EXPECT_DOUBLE_EQ(groups[0].gain, before);
        const auto sent = engine.callsOf("setTrackGroupMixState");
        ASSERT_FALSE(sent.empty());
        EXPECT_DOUBLE_EQ(reply::realOr(testing::ProjectLoadEngineDouble::argument(sent.back(), "gain"), -1.0), before)
            << "the engine's bus is back too";
        EXPECT_EQ(undoManager.undoDepth(), depth + 1) << "the deletion's step only";
    }
}

// A group's fader turned on its card: the editor refreshes the cards in
// answer, giving the fader new options while its report still runs, and the
// report goes on with the group it names.
TEST_F(RightDawPanelTest, AGroupsFaderTurnedOnItsCardMovesTheGroup)
{
    writeProjectRows({ { "Kick", "audio", 0, "g" }, { "Snare", "audio", 0, "g" }, { "Hats" } });
    auto& editor = open();
    area().selectTabletRightPanelTab("mixer");
    area().toggleRowPanel(0, false);
    auto* card = findViewWithId(*panel().body(), "tablet_right_panel_row_card_0");
    ASSERT_NE(card, nullptr);
    auto* gain = testing::findView<widgets::PrettyGainSlider>(*card);
    ASSERT_NE(gain, nullptr);
    auto& groups = editor.getState().project().trackGroups;
    ASSERT_EQ(groups.size(), 1u);
    const auto before = groups[0].gain;
    juce::MouseWheelDetails notchDown {};
    notchDown.deltaY = -50.0f / 256.0f;
    gain->getSlider().mouseWheelMove(mouseAt(gain->getSlider(), { 10.0f, 5.0f }), notchDown);
    EXPECT_LT(groups[0].gain, before);
    EXPECT_DOUBLE_EQ(editor.getState().project().rowStates[2].gain, 2.0) << "the row outside the group stays";
}

// A card's header toggles it and its meter expands it while collapsed.
TEST_F(RightDawPanelTest, ACardTakesAStillPrimaryPressHoweverLongItWasHeldAndNoOtherButton)
{
    writeProjectRows({ { "Drums" } });
    auto& editor = open();
    selectorIn(editor.body().topBar())->getSegment(2).getOptions().onTap();
    const auto card = [&] { return findViewWithId(*panel().body(), "tablet_right_panel_row_card_0"); };
    for (const bool onMeter : { false, true })
        for (const auto& still : testing::stillPresses)
        {
            SCOPED_TRACE(std::string(onMeter ? "the meter, " : "the header, ") + still.what);
            if (area().rowPanelExpanded(0))
                area().toggleRowPanel(0, true);
            ASSERT_NE(card(), nullptr);
            auto* meter = testing::findView<MiniStereoMeterHorizontal>(*card());
            ASSERT_NE(meter, nullptr);
            if (onMeter)
                testing::pressStill(*meter, meter->getLocalBounds().getCentre().toFloat(), still, card());
            else
                testing::pressStill(*card(), { 40.0f, 24.0f }, still);
            EXPECT_EQ(area().rowPanelExpanded(0), still.isTap);
        }
}

TEST_F(RightDawPanelTest, AViewersMasterControlsAreInertAtHalfOpacity)
{
    writeProjectRows({ { "Drums" } });
    auto& editor = open();
    editor.getState().setCanMutateProject(false);
    area().showMasterInRightPanel();
    ASSERT_NE(panel().body(), nullptr);
    EXPECT_EQ(panel().bodyKey(), "master");
    int guarded = 0;
    std::function<void(juce::Component&)> visit = [&](juce::Component& c) {
        if (dynamic_cast<widgets::PrettySliderBase*>(&c) != nullptr)
        {
            auto* guard = c.getParentComponent();
            ASSERT_NE(guard, nullptr);
            EXPECT_NEAR(guard->getAlpha(), 0.5f, 0.01f);
            bool self = true, children = true;
            guard->getInterceptsMouseClicks(self, children);
            EXPECT_FALSE(self || children) << "out of the pointer's reach";
            ++guarded;
            return;
        }
        for (auto* child : c.getChildren())
            visit(*child);
    };
    visit(*panel().body());
    EXPECT_EQ(guarded, 2) << "master gain and master pan";
}

// A long press on a master slider would make the master's automation clip,
// which the editor cannot make yet: the sliders offer none, rather than one
// that only flashes their halos.
// Once the exit closes edits for its save, a move of a card's or the master's
// faders or the FX Bypass would be refused: they are built inert, as a
// viewer's are, and live again when a failed save hands the editor back.
TEST_F(RightDawPanelTest, TheMixControlsAreInertWhileTheExitKeepsEditsOut)
{
    writeProjectRows({ { "Drums" } });
    auto& editor = open();
    auto& state = editor.getState();
    const auto inert = [](juce::Component& c) {
        for (auto* at = c.getParentComponent(); at != nullptr; at = at->getParentComponent())
            if (at->getAlpha() < 0.75f)
                return true;
        return false;
    };
    struct Case
    {
        const char* what;
        std::function<void()> show;
        const char* bypass;
    };
    const Case cases[] = {
        { "a row's card",
          [&] {
              area().selectTabletRightPanelTab("mixer");
              if (! area().rowPanelExpanded(0))
                  area().toggleRowPanel(0, false);
          },
          nullptr },
        { "the master rack", [&] { area().showMasterInRightPanel(); }, "desktop_master_fx_bypass_switch" },
    };
    for (const auto& c : cases)
        for (const bool closed : { false, true, false })
        {
            SCOPED_TRACE(std::string(c.what) + (closed ? ", edits closed" : ", edits open"));
            state.fields().cloud.editsClosedForExit = closed;
            c.show();
            state.refreshAudioEditorView();
            ASSERT_TRUE(settle());
            ASSERT_NE(panel().body(), nullptr);
            int sliders = 0;
            std::function<void(juce::Component&)> visit = [&](juce::Component& v) {
                if (dynamic_cast<widgets::PrettySliderBase*>(&v) != nullptr)
                {
                    ++sliders;
                    EXPECT_EQ(inert(v), closed) << v.getTitle();
                    return;
                }
                for (auto* child : v.getChildren())
                    visit(*child);
            };
            visit(*panel().body());
            EXPECT_EQ(sliders, 2) << "gain and pan";
            if (c.bypass != nullptr)
            {
                auto* bypass = findViewWithId(*panel().body(), c.bypass);
                ASSERT_NE(bypass, nullptr);
                EXPECT_EQ(inert(*bypass), closed);
            }
        }
}

TEST_F(RightDawPanelTest, TheMasterSlidersOfferNoLongPressTheEditorCannotCarryOut)
{
    writeProjectRows({ { "Drums" } });
    open();
    area().showMasterInRightPanel();
    ASSERT_NE(panel().body(), nullptr);
    int sliders = 0;
    std::function<void(juce::Component&)> visit = [&](juce::Component& c) {
        if (auto* gain = dynamic_cast<widgets::PrettyGainSlider*>(&c))
        {
            EXPECT_FALSE(gain->getOptions().onLongPress) << "master gain";
            ++sliders;
        }
        else if (auto* pan = dynamic_cast<widgets::PrettyStereoSlider*>(&c))
        {
            EXPECT_FALSE(pan->getOptions().onLongPress) << "master pan";
            ++sliders;
        }
        for (auto* child : c.getChildren())
            visit(*child);
    };
    visit(*panel().body());
    EXPECT_EQ(sliders, 2);
}

TEST_F(RightDawPanelTest, TheMasterRackHoldsTheMasterChainAndItsFxBypassSwitchesTheGlobalBypass)
{
    writeProjectRows({ { "Drums" } });
    auto& editor = open();
    area().showMasterInRightPanel();
    ASSERT_NE(panel().body(), nullptr);
    auto* chainPanel = findViewWithId(*panel().body(), "master_effects_panel");
    ASSERT_NE(chainPanel, nullptr);
    EXPECT_TRUE(runUntil([&] { return findViewWithId(*chainPanel, "add_effect") != nullptr; }));
    EXPECT_GT(chainPanel->getHeight(), 100) << "the chain fills what the rack leaves";

    auto& edits = *editor.getState().objects().effectChainEdits;
    const auto tapSwitch = [&] {
        auto* toggle = dynamic_cast<widgets::DeviceBypassSwitch*>(findViewWithId(*panel().body(), "desktop_master_fx_bypass_switch"));
        ASSERT_NE(toggle, nullptr);
        const auto at = toggle->getLocalBounds().getCentre().toFloat();
        toggle->mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, toggle, toggle,
                                         juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false));
    };
    tapSwitch();
    EXPECT_TRUE(runUntil([&] { return edits.globalFxBypassed(); }));
    tapSwitch();
    EXPECT_TRUE(runUntil([&] { return ! edits.globalFxBypassed(); }));

    // Once the exit has closed edits for its save, a tap changes nothing, and
    // the switch does not show a bypass that was refused.
    editor.getState().fields().cloud.editsClosedForExit = true;
    tapSwitch();
    settle();
    EXPECT_FALSE(edits.globalFxBypassed());
    auto* shown = dynamic_cast<widgets::DeviceBypassSwitch*>(findViewWithId(*panel().body(), "desktop_master_fx_bypass_switch"));
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->isOn());
    editor.getState().fields().cloud.editsClosedForExit = false;

    editor.getState().setCanMutateProject(false);
    tapSwitch();
    settle();
    EXPECT_FALSE(edits.globalFxBypassed()) << "a viewer's tap changes nothing";
}

// The master Delay's divisions follow the tempo while the rack stays open.
TEST_F(RightDawPanelTest, TheMasterRackHandsItsChainANewTempo)
{
    writeProjectRows({ { "Drums" } });
    auto& editor = open();
    area().showMasterInRightPanel();
    ASSERT_NE(panel().body(), nullptr);
    auto* chainPanel = dynamic_cast<widgets::MasterEffectsPanel*>(findViewWithId(*panel().body(), "master_effects_panel"));
    ASSERT_NE(chainPanel, nullptr);
    ASSERT_TRUE(finish(editor.getState().tempo().applyProjectTempoChange(100.0)).succeeded());
    EXPECT_TRUE(runUntil([&] { return chainPanel->state().inputs().tempoBpm == 100.0; })) << chainPanel->state().inputs().tempoBpm;
    EXPECT_EQ(chainPanel->state().chain().inputs().tempoBpm, 100.0);
    EXPECT_EQ(findViewWithId(*panel().body(), "master_effects_panel"), chainPanel) << "the same panel";
}

// A copy refreshes the rack in place, not by a rebuild: Paste follows it there.
TEST_F(RightDawPanelTest, AnEffectsCopyEnablesTheMasterRacksPasteInPlace)
{
    using embedding::EncodableList;
    using embedding::EncodableValue;
    const struct
    {
        const char* what;
        std::function<async::Task<>(EditorEffectChainEdits&)> copy;
    } cases[] = {
        { "the master's", [](EditorEffectChainEdits& edits) { return edits.copyMasterEffects(); } },
        { "a row's", [](EditorEffectChainEdits& edits) { return edits.copyRowEffects(0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeProjectRows({ { "Drums" } });
        const auto reverb = MethodReply::makeSuccess(EncodableValue(EncodableList { EncodableValue("Reverb") }));
        for (const auto* method : { "getMasterEffects", "getMasterEffectIds", "getTrackEffectsForRow", "getTrackEffectIdsForRow" })
            engine.fixedReplies[method] = reverb;
        auto& editor = open();
        area().showMasterInRightPanel();
        ASSERT_NE(panel().body(), nullptr);
        auto* chainPanel = dynamic_cast<widgets::MasterEffectsPanel*>(findViewWithId(*panel().body(), "master_effects_panel"));
        ASSERT_NE(chainPanel, nullptr);
        auto& chain = chainPanel->state().chain();
        ASSERT_TRUE(runUntil([&] { return chain.effectNames() == std::vector<std::string> { "Reverb" }; }));
        ASSERT_TRUE(chain.offersMenuAction(widgets::RowEffectsMenuAction::paste));
        EXPECT_FALSE(chain.menuActionEnabled(widgets::RowEffectsMenuAction::paste)) << "nothing copied yet";

        ASSERT_TRUE(finish(c.copy(*editor.getState().objects().effectChainEdits)).succeeded());
        ASSERT_TRUE(settle());
        ASSERT_EQ(findViewWithId(*panel().body(), "master_effects_panel"), chainPanel) << "the same panel";
        EXPECT_TRUE(chain.menuActionEnabled(widgets::RowEffectsMenuAction::paste));
        auto* paste = dynamic_cast<widgets::EditorEffectControl*>(findViewWithId(*chainPanel, "master_effects_menu_action_paste"));
        ASSERT_NE(paste, nullptr);
        EXPECT_TRUE(static_cast<bool>(paste->getOptions().onTap)) << "the menu's Paste takes taps";
        closeEditor();
        engine = testing::ProjectLoadEngineDouble {};
        engine.install(engineChannel());
    }
}

// The rack's title and the "FX Bypass" group share a row from 260 px; narrower, the group goes below, at the right.
TEST_F(RightDawPanelTest, TheMasterRackHeaderPutsItsBypassBesideTheTitleFrom260Wide)
{
    writeProjectRows({ { "Drums" } });
    open();
    area().showMasterInRightPanel();
    ASSERT_NE(panel().body(), nullptr);
    auto* header = findViewWithId(*panel().body(), "tablet_master_rack_header");
    auto* toggle = findViewWithId(*panel().body(), "desktop_master_fx_bypass_switch");
    ASSERT_TRUE(header != nullptr && toggle != nullptr);
    const auto toggleIn = [&] { return header->getLocalArea(toggle, toggle->getLocalBounds()); };

    header->setSize(260, 34);
    EXPECT_LT(toggleIn().getBottom(), 34) << "one row at 260";
    EXPECT_EQ(toggleIn().getRight(), 260);

    header->setSize(259, 68);
    EXPECT_GE(toggleIn().getY(), 34) << "below the title at 259";
    EXPECT_EQ(toggleIn().getRight(), 259) << "at the right";
}

// Offscreen at 1440 x 900 in each language, compared with
// tests/golden/editor/panel_track_<language>.png, panel_mix_<language>.png
// and master_rack_<language>.png. Regenerate after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='RightDawPanelTest.Looks*'
TEST_F(RightDawPanelTest, ATrackTabWhoseShownClipIsGoneShowsTheSelectedRowUntilTheClipIsResolved)
{
    writeProjectRows({ { "Drums" }, { "Keys" } });
    open();
    screen->getState().fields().selection.selectedRowIndex = 1;
    screen->getState().fields().rightPanel.openClipInspectorClipId = "gone";
    area().selectTabletRightPanelTab("inspector");
    ASSERT_NE(panel().body(), nullptr);
    auto* showRow = findViewWithId(*panel().body(), "tablet_right_panel_showrow");
    ASSERT_NE(showRow, nullptr) << "an empty body instead of the row";
    EXPECT_EQ(showRow->getTitle(), "Show Row");
    EXPECT_NE(findViewWithId(*panel().body(), "tablet_right_panel_collapse"), nullptr);
}

// End-to-end tests press the row's pills by id in whatever language the
// editor runs: the id stays the same while the label is translated.
TEST_F(RightDawPanelTest, TheRowPillsKeepTheirIdsInEveryLanguage)
{
    struct Case
    {
        const char* language;
        const char* showRow;
        const char* collapse;
    };
    for (const auto& c : { Case { "en", "Show Row", "Collapse" }, Case { "ko", "행 보기", "접기" }, Case { "ja", "行を表示", "折りたたむ" } })
    {
        SCOPED_TRACE(c.language);
        ui::Translation::setLanguage(c.language);
        writeProjectRows({ { "Drums" }, { "Keys" } });
        open();
        screen->getState().fields().selection.selectedRowIndex = 1;
        area().selectTabletRightPanelTab("inspector");
        ASSERT_NE(panel().body(), nullptr);
        for (const auto& [id, label] : { std::pair { "tablet_right_panel_showrow", c.showRow }, std::pair { "tablet_right_panel_collapse", c.collapse } })
        {
            auto* pill = findViewWithId(*panel().body(), id);
            ASSERT_NE(pill, nullptr) << id;
            EXPECT_EQ(pill->getTitle(), juce::String::fromUTF8(label)) << id;
        }
        closeEditor();
        engine = testing::ProjectLoadEngineDouble {};
        engine.install(engineChannel());
    }
}

TEST_F(RightDawPanelTest, AnExportThatEndsWhileTheMasterRackIsOpenGivesWayToTheRack)
{
    writeProjectRows({ { "Drums" } });
    open();
    auto& chrome = screen->getState().chrome().chromeFields();
    screen->getState().refreshAudioEditorView([&] { chrome.containedExportStage = ContainedExportStage::exporting; });
    area().showMasterInRightPanel();
    ASSERT_TRUE(settle());
    ASSERT_NE(panel().body(), nullptr);
    EXPECT_NE(findViewWithId(*panel().body(), "export_progress_panel"), nullptr) << "a running export comes first";

    screen->getState().refreshAudioEditorView([&] { chrome.containedExportStage = ContainedExportStage::idle; });
    ASSERT_TRUE(settle());
    ASSERT_NE(panel().body(), nullptr);
    EXPECT_EQ(findViewWithId(*panel().body(), "export_progress_panel"), nullptr) << "the ended export's progress stayed";
    EXPECT_NE(findViewWithId(*panel().body(), "tablet_master_rack_header"), nullptr);
}

// A settings control's change refreshes the editor at once; the form under it
// is rebuilt only after the control's own event has returned.
TEST_F(RightDawPanelTest, AnExportSettingsControlOutlivesTheChangeItMakes)
{
    writeProjectRows({ { "Drums" } });
    open();
    auto& own = screen->getState().fields().exportPanel;
    own.exportAdvancedOptionsOpen = true;
    own.audioExportSettings.normalize = true;
    own.audioExportSettings.normalizeTargetDb = -1.0;
    screen->getState().objects().editorExport->openTabletExportPanel();
    ASSERT_TRUE(settle());
    const struct
    {
        const char* control;
        std::function<void(juce::Component&)> act;
        std::function<bool()> changed;
    } cases[] = {
        { "export_ceiling_slider",
          [](juce::Component& c) {
              juce::MouseWheelDetails notchUp {};
              notchUp.deltaY = 50.0f / 256.0f;
              c.mouseWheelMove(mouseAt(c, { 10.0f, 5.0f }), notchUp);
          },
          [&] { return own.audioExportSettings.normalizeTargetDb > -1.0; } },
        { "export_format_mp3",
          [](juce::Component& c) {
              const auto centre = c.getLocalBounds().toFloat().getCentre();
              c.mouseDown(mouseAt(c, centre));
              c.mouseUp(mouseAt(c, centre));
          },
          [&] { return own.audioExportSettings.format == ExportAudioFormat::mp3; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.control);
        ASSERT_NE(panel().body(), nullptr);
        juce::Component::SafePointer<juce::Component> held(findViewWithId(*panel().body(), c.control));
        ASSERT_NE(held, nullptr);
        c.act(*held);
        EXPECT_NE(held, nullptr) << "destroyed inside its own event";
        EXPECT_TRUE(c.changed());
        ASSERT_TRUE(settle());
        EXPECT_EQ(held, nullptr) << "the form was not rebuilt after the event";
        EXPECT_NE(findViewWithId(*panel().body(), c.control), nullptr);
    }
}

// The editor in a window of its own on a private X server, on a desktop that
// animates: a new body fades in from where the panel lays it out, and stays there.
class RightDawPanelWindowTest : public testing::XvfbFixtureTest<RightDawPanelTest>
{
protected:
    void SetUp() override
    {
        XvfbFixtureTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // In place of the fixture's scope, not inside it: a scope made while
        // that one lives would save its reduced motion and leave it to the
        // tests after this one.
        media.reset();
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(false));
    }

    void TearDown() override
    {
        messenger.removeFromDesktop();
        RightDawPanelTest::TearDown();
    }

    // The body once its fade has ended, in the panel's coordinates.
    std::optional<juce::Rectangle<int>> restingBody()
    {
        auto* body = panel().body();
        if (body == nullptr || ! pumpUntil([&] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(body); }))
            return std::nullopt;
        return body->getBounds();
    }
};

TEST_F(RightDawPanelWindowTest, ABodyThatFadesInKeepsThePlaceThePanelGaveIt)
{
    writeProjectRows({ { "Drums" }, { "Bass" }, { "Keys" } });
    open();
    messenger.addToDesktop(0);
    messenger.setVisible(true);
    ASSERT_TRUE(pumpUntil([&] { return messenger.isShowing(); })) << "the window never showed";

    // Opening the panel and switching its tab each bring a new body.
    for (const auto* tab : { "mixer", "inspector" })
    {
        SCOPED_TRACE(tab);
        area().selectTabletRightPanelTab(tab);
        ASSERT_TRUE(settle());
        ASSERT_NE(panel().body(), nullptr);
        const auto laidOut = panel().body()->getBounds();
        ASSERT_GT(laidOut.getHeight(), 500) << "the panel laid the body out " << laidOut.toString();
        const auto resting = restingBody();
        ASSERT_TRUE(resting.has_value()) << "the fade never ended";
        EXPECT_EQ(*resting, laidOut) << "the body faded in to " << resting->toString();
        EXPECT_EQ(panel().body()->getAlpha(), 1.0f);
    }
}

// A row's name on its mixer card: a long one is cut at the size a short one
// is drawn at, where shrinking it to the card's width left it unreadable.
TEST_F(RightDawPanelTest, ALongRowNameOnItsMixerCardKeepsTheSizeOfAShortOne)
{
    // How many pixel rows of the card's name carry ink.
    const auto inkHeight = [this](std::int64_t place, const juce::String& name) {
        auto* card = findViewWithId(*panel().body(), "tablet_right_panel_row_card_" + juce::String(place));
        ui::KitText* text = nullptr;
        for (auto* child : card != nullptr ? card->getChildren() : juce::Array<juce::Component*> {})
            if (auto* found = dynamic_cast<ui::KitText*>(child); found != nullptr && found->getText() == name)
                text = found;
        if (text == nullptr || text->getWidth() <= 0)
            return -1;
        const auto shot = text->createComponentSnapshot(text->getLocalBounds()).convertedToFormat(juce::Image::ARGB);
        int rows = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
        {
            bool inked = false;
            for (int x = 0; x < shot.getWidth() && ! inked; ++x)
                inked = shot.getPixelAt(x, y).getAlpha() > 100;
            rows += inked ? 1 : 0;
        }
        return rows;
    };
    for (const std::string word : { "Bass", "베이스" })
    {
        SCOPED_TRACE(word);
        std::string longName = word;
        for (int i = 0; i < 30; ++i)
            longName += " " + word;
        writeProjectRows({ { word }, { longName } });
        open();
        area().selectTabletRightPanelTab("mixer");
        const auto shortInk = inkHeight(0, juce::String::fromUTF8(word.c_str()));
        ASSERT_GT(shortInk, 4);
        EXPECT_EQ(inkHeight(1, juce::String::fromUTF8(longName.c_str())), shortInk);
        restartEngine();
    }
}

TEST_F(RightDawPanelTest, LooksLikeItsGoldensInEveryLanguage)
{
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        writeProjectRows({ { "Drums", "audio", 0x00E0457B }, { "Keys", "instrument" }, { "" } });
        auto& editor = open();
        publishRows(3, -9.0);
        const auto check = [&](const char* name) {
            const auto problem = testing::compareWithGolden(testing::renderOffscreen(editor, 1440, 900),
                                                            juce::String("editor/") + name + "_" + language);
            EXPECT_TRUE(problem.isEmpty()) << problem;
        };
        editor.getState().fields().selection.selectedRowIndex = 1;
        area().selectTabletRightPanelTab("inspector");
        check("panel_track");
        area().selectTabletRightPanelTab("mixer");
        area().toggleRowPanel(0, false);
        check("panel_mix");
        // What assistive readers say of the cards is in the language too.
        auto* card = findViewWithId(*panel().body(), "tablet_right_panel_row_card_1");
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->getTitle(), ui::tr("Expand {name} mixer").replace("{name}", "Keys"));
        EXPECT_EQ(std::string(language) == "en", card->getTitle() == "Expand Keys mixer");
        area().showMasterInRightPanel();
        check("master_rack");
        closeEditor();
        engine = testing::ProjectLoadEngineDouble {};
        engine.install(engineChannel());
    }
}

// The "FX" tab offscreen at 1440 x 900 in each language, without focus and
// with Drums' Delay focused, compared with tests/golden/editor/panel_fx_empty_<language>.png
// and panel_fx_page_<language>.png. Regenerate after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='RightDawPanelTest.TheFxTab*'
TEST_F(RightDawPanelTest, TheFxTabLooksLikeItsGoldensInEveryLanguage)
{
    using embedding::EncodableList;
    using embedding::EncodableValue;
    const auto param = [](const char* name, double value, double min, double max) {
        return EncodableValue(testing::describeParameter(
            { { "name", EncodableValue(name) }, { "type", EncodableValue("float") }, { "value", EncodableValue(value) }, { "min", EncodableValue(min) },
              { "max", EncodableValue(max) } }));
    };
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        writeProjectRows({ { "Drums", "audio", 0x00E0457B }, { "Keys", "instrument" } });
        engine.fixedReplies["getTrackEffectsForRow"] = MethodReply::makeSuccess(EncodableValue(EncodableList { EncodableValue("Delay") }));
        engine.fixedReplies["getTrackEffectIdsForRow"] = MethodReply::makeSuccess(EncodableValue(EncodableList { EncodableValue("Delay") }));
        engine.fixedReplies["getRowEffectBypassState"] = MethodReply::makeSuccess(EncodableValue(false));
        engine.fixedReplies["getTrackPluginParameters"] = MethodReply::makeSuccess(EncodableValue(EncodableList {
            param("Delay Time", 500.0, 1.0, 2000.0), param("Feedback", 0.35, 0.0, 0.95), param("Mix", 0.3, 0.0, 1.0) }));
        auto& editor = open();
        const auto check = [&](const char* name) {
            const auto problem = testing::compareWithGolden(testing::renderOffscreen(editor, 1440, 900),
                                                            juce::String("editor/") + name + "_" + language);
            EXPECT_TRUE(problem.isEmpty()) << problem;
        };
        area().selectTabletRightPanelTab("fx");
        ASSERT_NE(dynamic_cast<TabletRowEffectsPage*>(panel().body()), nullptr);
        EXPECT_EQ(dynamic_cast<TabletRowEffectsPage*>(panel().body())->message(), ui::tr("No Plugin Selected"));
        frames.renderFrame();
        settle();
        check("panel_fx_empty");

        area().openRowEffect(0, 0);
        settle();
        auto* page = dynamic_cast<TabletRowEffectsPage*>(panel().body());
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->effectsPanel(), nullptr);
        EXPECT_EQ(page->effectsPanel()->getComponentID(), "tablet_right_row_fx_params_0_0");
        frames.renderFrame();
        ASSERT_TRUE(runUntil([&] {
            auto* shown = dynamic_cast<TabletRowEffectsPage*>(panel().body());
            return shown != nullptr && shown->effectsPanel() != nullptr && shown->effectsPanel()->paramsPage() != nullptr;
        })) << "the focused Delay's page";
        settle();
        check("panel_fx_page");
        closeEditor();
        engine = testing::ProjectLoadEngineDouble {};
        engine.install(engineChannel());
    }
}

// The page's own close rebuilds the right panel's body, and with it the page
// and its panel, inside the panel's call: whatever it did after that call
// read the freed panel (seen under the address sanitizer).
TEST_F(RightDawPanelTest, TheFxPageClosedByBackOrByItsEffectLeavingTheChainShowsNoPluginSelected)
{
    using embedding::EncodableList;
    using embedding::EncodableValue;
    const auto chainOf = [&](EncodableList names) {
        engine.fixedReplies["getTrackEffectsForRow"] = MethodReply::makeSuccess(EncodableValue(names));
        engine.fixedReplies["getTrackEffectIdsForRow"] = MethodReply::makeSuccess(EncodableValue(names));
    };
    const struct
    {
        const char* what;
        std::function<void(widgets::RowEffectsPanel&)> close;
    } cases[] = {
        { "Back", [](widgets::RowEffectsPanel& p) { p.paramsPage()->header()->getBack().keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)); } },
        { "its effect undone away",
          [&](widgets::RowEffectsPanel&) {
              chainOf({});
              screen->getState().objects().fxPanelRegistrations->tabletRowFxRefresh(0);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeProjectRows({ { "Drums" } });
        chainOf({ EncodableValue("Delay") });
        engine.fixedReplies["getRowEffectBypassState"] = MethodReply::makeSuccess(EncodableValue(false));
        engine.fixedReplies["getTrackPluginParameters"] = MethodReply::makeSuccess(EncodableValue(EncodableList { EncodableValue(
            testing::describeParameter({ { "name", EncodableValue("Mix") }, { "type", EncodableValue("float") }, { "value", EncodableValue(0.3) },
                                         { "min", EncodableValue(0.0) }, { "max", EncodableValue(1.0) } })) }));
        open();
        area().openRowEffect(0, 0);
        // The focused effect's page opens after the frame that follows the chain's load.
        ASSERT_TRUE(settle());
        frames.renderFrame();
        const auto shownPage = [&] { return dynamic_cast<TabletRowEffectsPage*>(panel().body()); };
        ASSERT_TRUE(runUntil([&] {
            return shownPage() != nullptr && shownPage()->effectsPanel() != nullptr && shownPage()->effectsPanel()->paramsPage() != nullptr;
        }));

        c.close(*shownPage()->effectsPanel());
        ASSERT_TRUE(settle());
        ASSERT_NE(shownPage(), nullptr);
        EXPECT_EQ(shownPage()->effectsPanel(), nullptr);
        EXPECT_EQ(shownPage()->message(), ui::tr("No Plugin Selected"));
        EXPECT_FALSE(area().focusedRowEffect().has_value());
        closeEditor();
        engine = testing::ProjectLoadEngineDouble {};
        engine.install(engineChannel());
    }
}

// A row's effect page held under a drag while its row moves or goes (the
// change began before the press, so it ended no gesture): the page is built
// again for the row's new place, and the drag, whose values reached that row,
// is committed on it, or on nothing once it went, never on the row that took
// its old index.
TEST_F(RightDawPanelTest, TheFxPagesDragHeldWhileItsRowMovesOrGoesIsCommittedOnlyOnThatRow)
{
    using embedding::EncodableList;
    using embedding::EncodableValue;
    const struct
    {
        const char* what;
        std::function<async::Task<>(EditorRowCommands&)> change;
        // Where Hats stands after the change, if it stays.
        std::optional<std::int64_t> hatsAt;
    } cases[] = {
        { "moved to the top", [](EditorRowCommands& rows) { return rows.moveRow(2, 0); }, 0 },
        { "deleted", [](EditorRowCommands& rows) { return rows.deleteRows({ 2 }); }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        closeEditor();
        engine = testing::ProjectLoadEngineDouble {};
        engine.install(engineChannel());
        writeProjectRows({ { "Kick" }, { "Snare" }, { "Hats" }, { "Toms" } });
        engine.fixedReplies["getTrackEffectsForRow"] = MethodReply::makeSuccess(EncodableValue(EncodableList { EncodableValue("Delay") }));
        engine.fixedReplies["getTrackEffectIdsForRow"] = MethodReply::makeSuccess(EncodableValue(EncodableList { EncodableValue("Delay") }));
        engine.fixedReplies["getRowEffectBypassState"] = MethodReply::makeSuccess(EncodableValue(false));
        engine.fixedReplies["getTrackPluginParameters"] = MethodReply::makeSuccess(EncodableValue(EncodableList { EncodableValue(
            testing::describeParameter({ { "name", EncodableValue("Mix") }, { "type", EncodableValue("float") }, { "value", EncodableValue(0.3) },
                                         { "min", EncodableValue(0.0) }, { "max", EncodableValue(1.0) } })) }));
        auto& editor = open();
        auto& state = editor.getState();
        area().openRowEffect(2, 0);
        ASSERT_TRUE(settle());
        frames.renderFrame();
        const auto mix = [&]() -> widgets::GenericFloatParamEditor* {
            auto* page = dynamic_cast<TabletRowEffectsPage*>(panel().body());
            if (page == nullptr || page->effectsPanel() == nullptr || page->effectsPanel()->paramsPage() == nullptr)
                return nullptr;
            return dynamic_cast<widgets::GenericFloatParamEditor*>(page->effectsPanel()->paramsPage()->control("row_param_2_delay_mix"));
        };
        ASSERT_TRUE(runUntil([&] { return mix() != nullptr; }));
        auto& undoManager = state.undoManager();
        const auto depth = undoManager.undoDepth();

        auto changing = c.change(state.rowCommands());
        auto& slider = mix()->getSlider().parameters();
        const auto range = mix()->getRange();
        slider.onChangeStart(range.positionOf(0.3));
        slider.onChanged(range.positionOf(0.6));
        ASSERT_TRUE(finish(std::move(changing)).succeeded());
        ASSERT_TRUE(settle());
        if (! c.hatsAt.has_value())
        {
            EXPECT_EQ(undoManager.undoDepth(), depth + 1) << "the deletion's step alone";
            continue;
        }
        ASSERT_EQ(state.project().rows.at(static_cast<std::size_t>(*c.hatsAt)).rowId, 3);
        ASSERT_EQ(undoManager.undoDepth(), depth + 2) << "the change's step, then the drag's";
        const auto* step = dynamic_cast<const SetEffectParamAction*>(undoManager.lastAction().get());
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->row(), *c.hatsAt) << "the drag's step is on Hats, where it stands now";
    }
}

} // namespace
} // namespace tramelo
