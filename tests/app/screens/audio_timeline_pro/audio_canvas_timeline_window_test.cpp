#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"

#include "app/ui/app_haptics.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/ui/tr.h"
#include "tests/support/find_view.h"
#include "tests/support/peer_click.h"
#include "tests/support/reader_tree.h"
#include "tests/support/scoped_kit_language.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>

namespace tramelo
{
namespace
{

// The timeline in a window of its own, so that only what is invalidated paints.
class AudioCanvasTimelineWindowTest : public testing::XvfbWindowTest
{
protected:
    // An opaque window, so that the screen can be compared with what it
    // paints. It counts the paints that reach the header column's strip: the
    // window system's own exposures, which no tick can cause.
    struct Window : juce::Component
    {
        Window() { setOpaque(true); }
        void paint(juce::Graphics& g) override
        {
            g.fillAll(juce::Colours::black);
            if (g.getClipBounds().getX() < headerStrip)
                ++paintsOverTheHeaders;
        }
        static constexpr int headerStrip = 272;
        int paintsOverTheHeaders = 0;
    };

    void TearDown() override
    {
        window.removeFromDesktop();
        timeline.reset();
        XvfbWindowTest::TearDown();
    }

    // Two rows with clips of 2 s at the given rows and starts.
    AudioCanvasTimeline twoRowsWithClips(std::initializer_list<std::pair<int, double>> rowsAndSeconds)
    {
        AudioCanvasTimeline description;
        for (int i = 0; i < 2; ++i)
            description.rows.push_back(TimelineRow { .rowId = i + 1, .name = "Row" });
        for (const auto& [row, seconds] : rowsAndSeconds)
        {
            AudioTrack clip;
            clip.rowIndex = row;
            clip.offset = seconds;
            description.clips.emplace_back(std::move(clip));
        }
        description.playhead = &playhead;
        description.callbacks.clipStartMs = [](const EditorClip& clip) { return clip->offset * 1000.0; };
        description.callbacks.clipTimelineDurationMs = [](const EditorClip&) { return 2000.0; };
        return description;
    }

    // The mouse at a point of the window, as the window system hands it over.
    void sendMouse(juce::Point<float> p, juce::ModifierKeys mods)
    {
        testing::sendThroughPeer(window, p, mods, ++mouseTime);
    }

    Window window;
    std::unique_ptr<AudioCanvasTimelineView> timeline;
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    juce::int64 mouseTime = juce::Time::currentTimeMillis();
};

TEST_F(AudioCanvasTimelineWindowTest, PlayheadTicksWhilePlayingRepaintNeitherTheCanvasNorTheHeaderColumn)
{
    timeline = std::make_unique<AudioCanvasTimelineView>();
    AudioCanvasTimeline description;
    for (int i = 0; i < 12; ++i)
        description.rows.push_back(TimelineRow { .rowId = i + 1, .name = "Row" });
    description.playhead = &playhead;
    description.isPlaying = true;
    window.setBounds(20, 20, 1200, 700);
    window.addAndMakeVisible(*timeline);
    timeline->setBounds(window.getLocalBounds());
    timeline->show(description);
    // Shown once the screen holds what it paints.
    ASSERT_FALSE(showAndCaptureWindow(window).isNull());
    auto& body = timeline->body();
    // The window's first exposures are over once a first tick has shown. It
    // moves the playhead far enough to paint: a move within one pixel
    // repaints nothing, and waiting for one would wait for an exposure.
    const auto firstPaints = body.playbackLayers().paintCount();
    playhead.setValue(std::chrono::milliseconds(500));
    ASSERT_TRUE(pumpUntil([&] { return body.playbackLayers().paintCount() > firstPaints; }));
    ASSERT_TRUE(pumpPending());
    const auto canvas = body.canvas().paintCount();
    const auto header = body.headerColumn().paintCount();
    const auto exposures = window.paintsOverTheHeaders;
    const auto builds = timeline->buildCount();

    for (int tick = 1; tick <= 600; ++tick)
    {
        const auto playbackPaints = body.playbackLayers().paintCount();
        playhead.setValue(std::chrono::microseconds(tick * 16'667));
        if (tick % 60 == 0)
            ASSERT_TRUE(pumpUntil([&] { return body.playbackLayers().paintCount() > playbackPaints; })) << "tick " << tick;
    }
    ASSERT_TRUE(pumpPending());
    EXPECT_EQ(body.canvas().paintCount(), canvas);
    EXPECT_EQ(body.headerColumn().paintCount() - header, window.paintsOverTheHeaders - exposures)
        << "the header column paints only when the window system exposes it";
    EXPECT_EQ(timeline->buildCount(), builds) << "a tick rebuilds nothing";
}

// Four clips on two rows, chosen and opened with the mouse as the window
// system delivers it.
TEST_F(AudioCanvasTimelineWindowTest, AMouseRubberBandSelectsTheClipsItCoversAndADoubleClickOpensAClip)
{
    timeline = std::make_unique<AudioCanvasTimelineView>();
    auto description = twoRowsWithClips({ { 0, 1.0 }, { 0, 5.0 }, { 1, 1.0 }, { 1, 5.0 } });
    auto& c = description.callbacks;
    std::vector<std::int64_t> reported;
    c.onSelectionChanged = [&](const std::vector<std::int64_t>& clips, std::int64_t, TimelineSelectionChangeOrigin origin) {
        if (origin == TimelineSelectionChangeOrigin::interaction)
            reported = clips;
    };
    std::vector<std::int64_t> opened;
    c.onOpenClipOptions = [&](std::int64_t clip) { opened.push_back(clip); };
    window.setBounds(20, 20, 1200, 700);
    window.addAndMakeVisible(*timeline);
    timeline->setBounds(window.getLocalBounds());
    timeline->show(description);
    ASSERT_FALSE(showAndCaptureWindow(window).isNull());

    ASSERT_NE(window.getPeer(), nullptr);
    auto& state = timeline->state();
    const auto canvasOrigin = timeline->body().canvas().getScreenPosition() - window.getScreenPosition();
    // A point of the canvas at a time on a row, in the window's coordinates.
    const auto at = [&](double ms, int row, double intoLane) {
        return juce::Point<float>(static_cast<float>(canvasOrigin.x + state.viewport().xForTime(ms)),
                                  static_cast<float>(canvasOrigin.y + state.rowGeometry().rowTopForIndex(row) + intoLane));
    };
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    const auto send = [&](juce::Point<float> p, juce::ModifierKeys mods) { sendMouse(p, mods); };

    send(at(4000.0, 0, 20.0), {});
    send(at(4000.0, 0, 20.0), left);
    for (const double ms : { 4100.0, 6000.0, 8000.0 })
        send(at(ms, 1, 30.0), left);
    send(at(8000.0, 1, 30.0), {});
    EXPECT_EQ(reported, (std::vector<std::int64_t> { 1, 3 })) << "the two clips the band covers";
    EXPECT_FALSE(state.clipGestures().selectionBoxActive);

    for (int click = 0; click < 2; ++click)
    {
        send(at(2000.0, 0, 30.0), {});
        send(at(2000.0, 0, 30.0), left);
        send(at(2000.0, 0, 30.0), {});
    }
    EXPECT_EQ(opened, (std::vector<std::int64_t> { 0 }));
}

// Clips at 1 s and 5 s on the first row, the view scrolled to 4 s: the first
// lies under the header column, out of view. A delete stroke or a cut that
// the mouse drags off the canvas touches nothing the canvas does not show.
TEST_F(AudioCanvasTimelineWindowTest, DeleteStrokesAndCutsDraggedOffTheCanvasLeaveTheClipsOutOfViewAlone)
{
    timeline = std::make_unique<AudioCanvasTimelineView>();
    auto description = twoRowsWithClips({ { 0, 1.0 }, { 0, 5.0 } });
    auto& c = description.callbacks;
    std::vector<std::int64_t> deleted;
    c.onDeleteClip = [&](std::int64_t clip) {
        deleted.push_back(clip);
        return async::Task<>::completed();
    };
    std::vector<std::pair<std::int64_t, double>> cuts;
    c.onCutClipAt = [&](std::int64_t clip, double ms) { cuts.emplace_back(clip, ms); };
    window.setBounds(20, 20, 1200, 700);
    window.addAndMakeVisible(*timeline);
    timeline->setBounds(window.getLocalBounds());
    timeline->show(description);
    auto& state = timeline->state();
    state.viewport().setScrollOffsetMs(4000.0, state.viewportInputs());
    timeline->show(description);
    ASSERT_FALSE(showAndCaptureWindow(window).isNull());

    ASSERT_NE(window.getPeer(), nullptr);
    const auto canvasOrigin = timeline->body().canvas().getScreenPosition() - window.getScreenPosition();
    const auto at = [&](double ms) {
        return juce::Point<float>(static_cast<float>(canvasOrigin.x + state.viewport().xForTime(ms)),
                                  static_cast<float>(canvasOrigin.y + state.rowGeometry().rowTopForIndex(0) + 30.0));
    };
    ASSERT_LT(at(2000.0).x, canvasOrigin.x) << "the first clip lies left of the canvas";
    ASSERT_GT(at(2000.0).x, 0.0f);
    const auto send = [&](juce::Point<float> p, juce::ModifierKeys mods) { sendMouse(p, mods); };
    // From empty space right of the first clip's end, across the second clip
    // and back left over the header column.
    const auto stroke = [&](juce::ModifierKeys button) {
        send(at(4500.0), {});
        send(at(4500.0), button);
        for (const double ms : { 5500.0, 4200.0, 3000.0, 2000.0, 1500.0 })
            send(at(ms), button);
        send(at(1500.0), {});
    };
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);

    struct Case
    {
        const char* what;
        TimelineTool tool;
        juce::ModifierKeys button;
    };
    for (const auto& [what, tool, button] : { Case { "a secondary-button stroke", TimelineTool::pencil, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier) },
                                              Case { "a Delete tool stroke", TimelineTool::erase, left } })
    {
        SCOPED_TRACE(what);
        deleted.clear();
        state.tools().tool = tool;
        stroke(button);
        EXPECT_EQ(deleted, (std::vector<std::int64_t> { 1 })) << "only the clip it crossed on the canvas";
    }

    state.tools().tool = TimelineTool::cut;
    stroke(left);
    EXPECT_TRUE(cuts.empty()) << "released over the headers, on a clip out of view";
    auto& gestures = state.clipGestures();
    send(at(5500.0), {});
    ASSERT_EQ(gestures.cutPreviewClipIndex, std::optional<std::int64_t>(1));
    send(at(2000.0), {});
    EXPECT_FALSE(gestures.cutPreviewClipIndex.has_value()) << "the cut line stays on the clip the pointer left";
}

// The instrument button's press is the button's alone, and the header's next
// press is a press again.
TEST_F(AudioCanvasTimelineWindowTest, APressOnTheInstrumentButtonOpensItsUiAndTheNextPressOnAHeaderSelectsItsRow)
{
    timeline = std::make_unique<AudioCanvasTimelineView>();
    AudioCanvasTimeline description;
    description.rows.push_back(TimelineRow { .rowId = 1, .name = "Drums" });
    description.rows.push_back(TimelineRow { .rowId = 2, .name = "Keys", .kind = TimelineRowKind::instrument });
    description.playhead = &playhead;
    std::vector<std::int64_t> opened;
    description.callbacks.canOpenInstrumentUiForRow = [](std::int64_t r) { return r == 1; };
    description.callbacks.onOpenInstrumentUiForRow = [&](std::int64_t r) { opened.push_back(r); };
    std::vector<ui::HapticRequest> haptics;
    const auto previousSink = ui::AppHaptics::setSink([&](ui::HapticRequest r) { haptics.push_back(r); });
    window.setBounds(20, 20, 1200, 700);
    window.addAndMakeVisible(*timeline);
    timeline->setBounds(window.getLocalBounds());
    timeline->show(description);
    auto& state = timeline->state();
    state.selectSingleRow(1);
    timeline->show(description);
    ASSERT_FALSE(showAndCaptureWindow(window).isNull());

    ASSERT_NE(window.getPeer(), nullptr);
    auto time = juce::Time::currentTimeMillis();
    const auto click = [&](juce::Component& on, juce::Point<int> within) {
        testing::clickThroughPeer(window, on, time, juce::ModifierKeys::leftButtonModifier, within);
    };
    auto* button = testing::findViewWithId(*timeline, "timeline_row_instrument_ui_1");
    ASSERT_NE(button, nullptr);
    // Its upper half: the gain readout lies over the lower one.
    click(*button, { button->getWidth() / 2, 5 });
    EXPECT_EQ(opened, (std::vector<std::int64_t> { 1 }));
    EXPECT_EQ(haptics, (std::vector<ui::HapticRequest> { ui::HapticRequest::lightImpact }));
    EXPECT_EQ(state.rowUi().focusedRow, 1) << "the button's press selects nothing";

    auto* drums = timeline->headers().headerFor(0);
    ASSERT_NE(drums, nullptr);
    click(*drums, { 60, 20 });
    ASSERT_TRUE(pumpUntil([&] { return state.rowUi().focusedRow == 0; })) << "the header's next press is its own";
    ui::AppHaptics::setSink(previousSink);
}

// JUCE gives a press on a part that takes no keys (an expanded row's panel,
// an effect card) the focus of the first button inside it, and a removed
// focused button's focus to the first button of what holds it: Enter then
// pressed that button (the card's remove asked to delete the effect) and the
// timeline's keys stopped. Inside the timeline both go to the timeline.
TEST_F(AudioCanvasTimelineWindowTest, APressOnAPartThatTakesNoKeysAndARemovedFocusedButtonLeaveTheKeysWithTheTimeline)
{
    timeline = std::make_unique<AudioCanvasTimelineView>();
    AudioCanvasTimeline description;
    description.rows.push_back(TimelineRow { .rowId = 1, .name = "Drums" });
    description.playhead = &playhead;
    window.setBounds(20, 20, 1200, 700);
    window.addAndMakeVisible(*timeline);
    timeline->setBounds(window.getLocalBounds());
    timeline->show(description);
    // A card with a button in its corner, over the canvas.
    juce::Component card;
    juce::TextButton remove("x"), other("y");
    card.addAndMakeVisible(remove);
    card.addAndMakeVisible(other);
    remove.setBounds(4, 4, 20, 20);
    other.setBounds(30, 4, 20, 20);
    timeline->addAndMakeVisible(card);
    card.setBounds(400, 200, 120, 120);
    ASSERT_FALSE(showAndCaptureWindow(window).isNull());
    ASSERT_TRUE(pumpUntil([&] { return timeline->hasKeyboardFocus(false); })) << "the timeline takes the keys as it shows";

    auto time = juce::Time::currentTimeMillis();
    ASSERT_TRUE(testing::clickThroughPeer(window, card, time, juce::ModifierKeys::leftButtonModifier, juce::Point<int>(60, 80)));
    EXPECT_FALSE(remove.hasKeyboardFocus(false)) << "the press on the card gave its button the keys";
    EXPECT_TRUE(timeline->hasKeyboardFocus(false));

    other.grabKeyboardFocus();
    ASSERT_TRUE(other.hasKeyboardFocus(false));
    card.removeChildComponent(&other);
    EXPECT_FALSE(remove.hasKeyboardFocus(false)) << "the removed button's focus went to the one beside it";
    EXPECT_TRUE(timeline->hasKeyboardFocus(false));
    timeline->removeChildComponent(&card);
}


// A reader walking a group lead's header meets every control by the name it
// shows or the row menu's words for it, and presses each: the fold button
// folds and unfolds the group, which a pointer does only on its release after
// a press on the button, and takes the timeline's keys as a pointer's press
// does; it offers the fold as showMenu too, the action that carries expand and
// collapse to readers. The gain readout opens the gain entry; in the grouping
// mode, where it does nothing, it is text without a press.
TEST_F(AudioCanvasTimelineWindowTest, AReaderNamesAndPressesEachControlOfAGroupLeadsHeader)
{
    const ui::ScopedMediaSettings media(ui::MediaSettings::withReducedMotion(true));
    struct Case
    {
        const char* what;
        const char* language;
        bool collapsed;
        bool grouping;
        // The nodes a reader meets in the lead's header that carry a name or an action.
        juce::StringArray met;
    };
    const Case cases[] = {
        { "an open group", "en", false, false,
          { "button: Rhythm group row", "button: M", "button: S", "button: Collapse Group", "button: 0.0dB", "slider: Gain" } },
        { "a folded group", "en", true, false,
          { "button: Rhythm group row", "button: M", "button: S", "button: Expand Group", "button: 0.0dB", "slider: Gain" } },
        { "an open group in the grouping mode", "en", false, true,
          { "button: Rhythm group row", "button: M", "button: S", "button: Collapse Group", "text: 0.0dB", "slider: Gain" } },
        { "a folded group in Korean", "ko", true, false,
          { juce::String::fromUTF8("button: Rhythm 그룹 행"), "button: M", "button: S", juce::String::fromUTF8("button: 그룹 펼치기"),
            "button: 0.0dB", juce::String::fromUTF8("slider: 게인") } },
    };
    testing::ScopedKitLanguage language("en");
    timeline = std::make_unique<AudioCanvasTimelineView>();
    ui::Navigator navigator;
    navigator.setHome(timeline.get());
    window.setBounds(20, 20, 1200, 700);
    window.addAndMakeVisible(navigator);
    navigator.setBounds(window.getLocalBounds());
    // Something else that holds the keys before the reader's press.
    juce::TextButton elsewhere("elsewhere");
    window.addAndMakeVisible(elsewhere);
    elsewhere.setBounds(1100, 650, 60, 30);
    elsewhere.setAlwaysOnTop(true);
    std::vector<std::string> folded;
    const auto describe = [&](bool collapsed, bool grouping) {
        AudioCanvasTimeline description;
        description.rows.push_back(TimelineRow { .rowId = 1, .name = "Drums", .groupId = "g" });
        description.rows.push_back(TimelineRow { .rowId = 2, .name = "Bass", .groupId = "g" });
        description.rows.push_back(TimelineRow { .rowId = 3, .name = "Keys" });
        description.rowGains = { 2.0, 2.0, 2.0 };
        TrackGroup group;
        group.id = "g";
        group.name = "Rhythm";
        group.rowIds = { 1, 2 };
        group.collapsed = collapsed;
        description.trackGroups = { group };
        description.rowGroupingSelectionActive = grouping;
        description.playhead = &playhead;
        description.callbacks.onToggleRowGroupCollapsed = [&folded](const std::string& id) { folded.push_back(id); };
        return description;
    };
    timeline->show(describe(false, false));
    ASSERT_FALSE(showAndCaptureWindow(window).isNull());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        language.set(c.language);
        timeline->show(describe(c.collapsed, c.grouping));
        ASSERT_TRUE(pumpPending());
        auto* lead = timeline->headers().headerFor(0);
        ASSERT_NE(lead, nullptr);
        EXPECT_EQ(testing::readerControlsWithin(*lead).joinIntoString("\n"), c.met.joinIntoString("\n"));

        auto* fold = testing::readerNodeOf(*testing::findViewWithId(*lead, "timeline_group_fold_button"));
        ASSERT_NE(fold, nullptr);
        const auto state = fold->getCurrentState();
        EXPECT_TRUE(state.isExpandable());
        EXPECT_EQ(state.isCollapsed(), c.collapsed);
        EXPECT_EQ(state.isExpanded(), ! c.collapsed);
        for (const auto action : { juce::AccessibilityActionType::press, juce::AccessibilityActionType::showMenu })
        {
            SCOPED_TRACE(action == juce::AccessibilityActionType::press ? "press" : "showMenu");
            elsewhere.grabKeyboardFocus();
            ASSERT_TRUE(elsewhere.hasKeyboardFocus(false));
            folded.clear();
            ASSERT_TRUE(fold->getActions().invoke(action));
            EXPECT_EQ(folded, (std::vector<std::string> { "g" }));
            EXPECT_TRUE(pumpUntil([&] { return timeline->hasKeyboardFocus(true); })) << "the fold left the keys where they were";
        }

        auto* readout = testing::readerNodeOf(*testing::findViewWithId(*lead, "timeline_tablet_row_gain_value_0"));
        ASSERT_NE(readout, nullptr);
        if (c.grouping)
        {
            EXPECT_FALSE(readout->getActions().contains(juce::AccessibilityActionType::press)) << "a press that does nothing";
            continue;
        }
        ASSERT_TRUE(readout->getActions().invoke(juce::AccessibilityActionType::press));
        ASSERT_TRUE(pumpUntil([&] { return testing::findViewWithId(navigator, "tablet_header_gain_db_field") != nullptr; }));
        navigator.back();
        ASSERT_TRUE(pumpUntil([&] { return testing::findViewWithId(navigator, "tablet_header_gain_db_field") == nullptr; }));
    }
    window.removeChildComponent(&elsewhere);
    window.removeChildComponent(&navigator);
}

// A press of M or S or of the fold button builds its header anew. A reader's
// focus on a control of the header stays on that control of the new one, and
// on the header itself when the header was focused: it went nowhere, and the
// reader lost its place. On an unnamed view inside a control, such as the face
// of M, it comes back on the control. A new row list that puts the row at
// another index takes the focus along to the row's header there, also from
// an index the new list no longer reaches.
TEST_F(AudioCanvasTimelineWindowTest, AReadersFocusStaysOnItsControlOfAHeaderBuiltAnew)
{
    const ui::ScopedMediaSettings media(ui::MediaSettings::withReducedMotion(true));
    const auto describe = [this] {
        AudioCanvasTimeline description;
        description.rows.push_back(TimelineRow { .rowId = 1, .name = "Drums", .groupId = "g" });
        description.rows.push_back(TimelineRow { .rowId = 2, .name = "Bass", .groupId = "g" });
        description.rows.push_back(TimelineRow { .rowId = 3, .name = "Keys" });
        description.rowGains = { 2.0, 2.0, 2.0 };
        description.rowMuted = { false, false, false };
        description.rowSoloed = { false, false, false };
        TrackGroup group;
        group.id = "g";
        group.name = "Rhythm";
        group.rowIds = { 1, 2 };
        description.trackGroups = { group };
        description.playhead = &playhead;
        return description;
    };
    struct Case
    {
        const char* what;
        int row;
        juce::String control;
        std::function<void(AudioCanvasTimeline&)> change;
        bool onItsFace = false;
        // Where the row and the control are after the change, when elsewhere.
        std::optional<int> rowAfter = std::nullopt;
        juce::String controlAfter = {};
    };
    // Keys to the top: Drums and Bass each go one index down with it.
    const auto keysToTheTop = [](AudioCanvasTimeline& d) { std::rotate(d.rows.begin(), d.rows.begin() + 2, d.rows.end()); };
    // Drums deleted: Keys goes from the last index, which no header holds any more, to the one above.
    const auto drumsDeleted = [](AudioCanvasTimeline& d) {
        d.rows.erase(d.rows.begin());
        d.rows[0].groupId.clear();
        d.trackGroups.clear();
        d.rowGains.pop_back();
        d.rowMuted.pop_back();
        d.rowSoloed.pop_back();
    };
    const Case cases[] = {
        { "M, the row muted", 2, "M", [](AudioCanvasTimeline& d) { d.rowMuted[2] = true; } },
        { "S, the group soloed", 0, "S", [](AudioCanvasTimeline& d) { d.rowSoloed[0] = d.rowSoloed[1] = true; } },
        { "the fold button, the group folded", 0, "timeline_group_fold_button", [](AudioCanvasTimeline& d) { d.trackGroups[0].collapsed = true; } },
        { "the header, its row renamed", 2, "timeline_tablet_row_header_2", [](AudioCanvasTimeline& d) { d.rows[2].name = "Piano"; } },
        { .what = "the face of M, the row muted", .row = 2, .control = "M", .change = [](AudioCanvasTimeline& d) { d.rowMuted[2] = true; }, .onItsFace = true },
        { .what = "Keys' header, Keys moved to the top", .row = 2, .control = "timeline_tablet_row_header_2", .change = keysToTheTop,
          .rowAfter = 0, .controlAfter = "timeline_tablet_row_header_0" },
        { .what = "Keys' M, Keys moved to the top", .row = 2, .control = "M", .change = keysToTheTop, .rowAfter = 0 },
        { .what = "Bass' gain readout, Keys moved to the top", .row = 1, .control = "timeline_tablet_row_gain_value_1", .change = keysToTheTop,
          .rowAfter = 2, .controlAfter = "timeline_tablet_row_gain_value_2" },
        { .what = "Keys' header, Drums deleted", .row = 2, .control = "timeline_tablet_row_header_2", .change = drumsDeleted,
          .rowAfter = 1, .controlAfter = "timeline_tablet_row_header_1" },
        { .what = "Keys' M, Drums deleted", .row = 2, .control = "M", .change = drumsDeleted, .rowAfter = 1 },
    };
    timeline = std::make_unique<AudioCanvasTimelineView>();
    window.setBounds(20, 20, 1200, 700);
    window.addAndMakeVisible(*timeline);
    timeline->setBounds(window.getLocalBounds());
    timeline->show(describe());
    ASSERT_FALSE(showAndCaptureWindow(window).isNull());
    const auto controlOf = [](TimelineRowHeader& header, const juce::String& id) -> juce::Component* {
        return header.getComponentID() == id ? &header : testing::findViewWithId(header, id);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        timeline->show(describe());
        ASSERT_TRUE(pumpPending());
        juce::Component::SafePointer<juce::Component> before(timeline->headers().headerFor(c.row));
        ASSERT_NE(before, nullptr);
        auto* control = controlOf(*timeline->headers().headerFor(c.row), c.control);
        ASSERT_NE(control, nullptr);
        if (c.onItsFace)
        {
            ASSERT_EQ(control->getNumChildComponents(), 1);
            control = control->getChildComponent(0);
            ASSERT_TRUE(control->getComponentID().isEmpty());
        }
        auto* node = testing::readerNodeOf(*control);
        ASSERT_NE(node, nullptr);
        node->grabFocus();
        ASSERT_TRUE(node->hasFocus(false));

        auto next = describe();
        c.change(next);
        timeline->show(std::move(next));
        ASSERT_TRUE(pumpPending());
        ASSERT_EQ(before, nullptr) << "the header was kept, not built anew";
        auto* rebuilt = timeline->headers().headerFor(c.rowAfter.value_or(c.row));
        ASSERT_NE(rebuilt, nullptr);
        auto* again = controlOf(*rebuilt, c.controlAfter.isNotEmpty() ? c.controlAfter : c.control);
        ASSERT_NE(again, nullptr);
        auto* focused = testing::readerNodeOf(*again);
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(focused->hasFocus(false)) << "the reader's focus left the control";
    }
}

// A reader hears a row's gain as its readout shows it and sets it on the
// gain scale: each set is one commit of that row from the gain before it,
// clamped to the scale; nothing is set while the project may not change.
TEST_F(AudioCanvasTimelineWindowTest, AReaderReadsAndSetsARowsGainOneCommitPerSet)
{
    timeline = std::make_unique<AudioCanvasTimelineView>();
    AudioCanvasTimeline description;
    description.rows.push_back(TimelineRow { .rowId = 1, .name = "Drums" });
    description.rows.push_back(TimelineRow { .rowId = 2, .name = "Bass" });
    description.rowGains = { 2.0, 2.0 };
    description.playhead = &playhead;
    bool allowed = true;
    description.callbacks.canMutateProject = [&] { return allowed; };
    std::vector<std::tuple<std::int64_t, double, double>> commits;
    description.callbacks.onRowGainCommitted = [&](std::int64_t r, double before, double after) { commits.emplace_back(r, before, after); };
    window.setBounds(20, 20, 1200, 700);
    window.addAndMakeVisible(*timeline);
    timeline->setBounds(window.getLocalBounds());
    timeline->show(description);
    ASSERT_FALSE(showAndCaptureWindow(window).isNull());
    const auto gainNode = [&]() -> juce::AccessibilityHandler* {
        auto* slider = testing::findViewWithId(*timeline, "timeline_tablet_row_gain_0");
        return slider == nullptr ? nullptr : testing::readerNodeOf(*slider);
    };
    auto* node = gainNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(testing::readerNodeText(*node), "slider: Gain");
    ASSERT_NE(node->getValueInterface(), nullptr);
    EXPECT_EQ(node->getValueInterface()->getCurrentValueAsString(), "0.0dB");
    const auto range = node->getValueInterface()->getRange();
    EXPECT_EQ(range.getMinimumValue(), 0.0);
    EXPECT_EQ(range.getMaximumValue(), 3.0);
    EXPECT_GT(range.getInterval(), 0.0) << "a reader's increment and decrement move it";

    struct Set
    {
        const char* what;
        std::function<void(juce::AccessibilityValueInterface&)> set;
        double gain;
        const char* heard;
    };
    const Set sets[] = {
        { "a value on the scale", [](juce::AccessibilityValueInterface& v) { v.setValue(1.0); }, 1.0, "-30.0dB" },
        { "a value above the scale", [](juce::AccessibilityValueInterface& v) { v.setValue(7.5); }, 3.0, "6.0dB" },
        { "a value below the scale", [](juce::AccessibilityValueInterface& v) { v.setValue(-2.0); }, 0.0, "-60.0dB" },
        { "typed decibels", [](juce::AccessibilityValueInterface& v) { v.setValueAsString("-6"); }, 1.8, "-6.0dB" },
        { "an increment", [](juce::AccessibilityValueInterface& v) { v.setValue(v.getCurrentValue() + v.getRange().getInterval()); }, 1.83, "-5.1dB" },
    };
    double before = 2.0;
    for (const auto& s : sets)
    {
        SCOPED_TRACE(s.what);
        commits.clear();
        node = gainNode();
        ASSERT_NE(node, nullptr);
        s.set(*node->getValueInterface());
        ASSERT_EQ(commits.size(), 1u) << "one undo step";
        EXPECT_EQ(std::get<0>(commits[0]), 0);
        EXPECT_NEAR(std::get<1>(commits[0]), before, 1e-9);
        EXPECT_NEAR(std::get<2>(commits[0]), s.gain, 1e-9);
        EXPECT_NEAR(timeline->state().shownRowGain(1), 2.0, 1e-9) << "the other row keeps its gain";
        ASSERT_TRUE(pumpUntil([&] {
            auto* now = gainNode();
            return now != nullptr && now->getValueInterface()->getCurrentValueAsString() == juce::String(s.heard);
        }));
        before = s.gain;
    }
    commits.clear();
    gainNode()->getValueInterface()->setValueAsString("loud");
    EXPECT_TRUE(commits.empty()) << "a text that is no number sets nothing";

    allowed = false;
    timeline->show(description);
    ASSERT_TRUE(pumpPending());
    commits.clear();
    // A disabled view is left out of the walk; its own node still answers.
    auto* slider = testing::findViewWithId(*timeline, "timeline_tablet_row_gain_0");
    ASSERT_NE(slider, nullptr);
    node = slider->getAccessibilityHandler();
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->getValueInterface()->isReadOnly());
    node->getValueInterface()->setValue(1.0);
    EXPECT_TRUE(commits.empty()) << "read-only: nothing is set";
}

} // namespace
} // namespace tramelo
