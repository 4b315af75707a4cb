/*
 * Drives the canvas timeline's state through its life with no editor or window: a description
 * holds the inputs and callbacks, initState takes the first one, update compares each later one
 * with its predecessor, and dispose ends the work. A host counts builds, callbacks write down what
 * the state reports, and frames and time move only when a test moves them. The first reports wait
 * for a frame, so a test starts the state, changes the description and then looks at gestures,
 * tools, caches or controller. The state must be disposed before the notifiers, provider and
 * controller it was given go.
 */
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/screens/audio_timeline_pro/timeline_painter.h"

#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/ui/memory_pressure.h"
#include "embedding/async/completer.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

// An empty group id leaves the row on its own; rows of a group carry the id of its TrackGroup.
TimelineRow row(std::int64_t id, std::string name, std::string group = {})
{
    TimelineRow r;
    r.rowId = id;
    r.name = std::move(name);
    r.groupId = std::move(group);
    return r;
}

class AudioCanvasTimelineStateTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        current = std::make_unique<AudioCanvasTimeline>();
        auto& v = *current;
        v.rows = { row(1, "Drums"), row(2, "Bass"), row(3, "Keys") };
        v.rowGains = { 2.0, 1.5, 1.0 };
        v.rowPans = { 0.5, 0.2, 0.8 };
        // The selection names clips of the list: only those are adopted.
        v.clips = { EditorClip(), EditorClip(), EditorClip() };
        v.selectedClipIndices = { 0, 2 };
        v.primarySelectedClipIndex = 2;
        v.loopEnabled = true;
        v.loopStartMs = 1000;
        v.loopEndMs = 5000;
        v.controller = &controller;
        v.waveformDetailProvider = &provider;
        v.sampleDragNotifier = &sampleDrag;
        v.playhead = &playhead;
        v.callbacks.onSnapSettingsChanged = [this](bool snap, TimelineGridMode mode, std::int64_t divisions) {
            snapReports.push_back({ snap, mode, divisions });
        };
        v.callbacks.onSelectionChanged = [this](const std::vector<std::int64_t>& clips, std::int64_t primary, TimelineSelectionChangeOrigin origin) {
            selectionReports.push_back({ clips, primary, origin });
        };
        topNotices = controller.topControls().listen([this] { ++topControlsNotices; });
    }

    void TearDown() override
    {
        // The state goes before the base tears down the fake time, and before the notifiers and
        // the provider it listens to.
        state.reset();
        FakeTimeTest::TearDown();
    }

    // Starts the state and renders the frame after which it makes its first reports. With the
    // callbacks from SetUp, each report list then holds one entry.
    void start()
    {
        state->initState(*current);
        frame();
    }

    void frame()
    {
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }

    // The editor's next build: this build's description with the change.
    void rebuild(const std::function<void(AudioCanvasTimeline&)>& change = {})
    {
        auto next = std::make_unique<AudioCanvasTimeline>(*current);
        if (change)
            change(*next);
        // The old description stays alive in old until update() has compared the two; replacing
        // current in place would free what the state still refers to.
        const auto old = std::exchange(current, std::move(next));
        state->update(*old, *current);
    }

    // One cached waveform tile, so a clear of the cache shows.
    void cacheATile()
    {
        juce::Image canvas(juce::Image::ARGB, 64, 32, true);
        juce::Graphics g(canvas);
        auto& cache = state->waveformCache();
        cache.beginFrame(cache.generation(), 1.0);
        cache.beginFrame(cache.generation(), 1.0);
        WaveformDrawKey key;
        key.sourcePath = "/a.wav";
        cache.draw(g, 0, 10, key, [](juce::Graphics&, int, int, juce::Point<double>, juce::Image*) {}, 1.0, { 0, 0, 10, 20 });
        ASSERT_EQ(cache.tileCount(), 1u);
    }
    bool cacheCleared() const { return state->waveformCache().tileCount() == 0; }

    // Something only a publication of the state's record would replace.
    void markTopControls()
    {
        TimelineTopControlsState marker;
        marker.toolLabel = "marker";
        controller.setTopControlsState(marker);
        // Setting the marker itself counts as a notice, so the count starts again after it.
        topControlsNotices = 0;
    }
    bool topControlsPublished() const { return controller.topControlsState().toolLabel != "marker"; }

    struct SnapReport
    {
        bool snap;
        TimelineGridMode mode;
        std::int64_t divisions;
        bool operator==(const SnapReport&) const = default;
    };
    struct SelectionReport
    {
        std::vector<std::int64_t> clips;
        std::int64_t primary;
        TimelineSelectionChangeOrigin origin;
        bool operator==(const SelectionReport&) const = default;
    };

    AudioCanvasTimelineController controller;
    // Requests to this provider finish at once, and overview work never holds it up.
    WaveformDetailProvider provider { [](WaveformDetailTileRequest) { return async::Task<std::optional<WaveformDetailTile>>::completed(); },
                                      [] { return false; } };
    ui::ValueNotifier<bool> sampleDrag { false };
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    std::unique_ptr<AudioCanvasTimeline> current;
    // Counts what the state asks of its host. Calls of playbackLayersChanged go to ticks whatever
    // their argument, and the width is fixed at 1200.
    struct CountingHost : TimelineStateHost
    {
        void rebuildTimeline() override { ++rebuilds; }
        void playbackLayersChanged(bool) override { ++ticks; }
        double timelineWidgetWidth() const override { return 1200.0; }
        bool pointerOnKeepOpenRowChrome(juce::Point<float>) const override { return onChrome; }
        bool onChrome = false;
        int rebuilds = 0, ticks = 0;
    } host;
    std::unique_ptr<AudioCanvasTimelineState> state = std::make_unique<AudioCanvasTimelineState>(host);
    std::vector<SnapReport> snapReports;
    std::vector<SelectionReport> selectionReports;
    int topControlsNotices = 0;
    ui::ChangeNotifier::Subscription topNotices;
};

TEST_F(AudioCanvasTimelineStateTest, StartingBindsListensAndReportsSnapAndSelectionAfterTheFrame)
{
    // Binding, listening and adopting the loop and the selection are done when initState returns;
    // the two reports to the editor wait for the end of the frame.
    state->initState(*current);
    EXPECT_TRUE(state->isMounted());
    EXPECT_TRUE(controller.isBoundTo(state.get()));
    EXPECT_TRUE(sampleDrag.hasListeners());
    EXPECT_TRUE(playhead.hasListeners());
    EXPECT_EQ(state->loopStrip().enabled, true);
    EXPECT_EQ(state->loopStrip().endMs, 5000);
    EXPECT_EQ(state->clipGestures().selectedClipIndices, (std::vector<std::int64_t> { 0, 2 }));
    EXPECT_TRUE(snapReports.empty()) << "reported before the frame";

    frame();
    EXPECT_EQ(snapReports, (std::vector<SnapReport> { { true, TimelineGridMode::adaptive, 4 } }));
    EXPECT_EQ(selectionReports, (std::vector<SelectionReport> { { { 0, 2 }, 2, TimelineSelectionChangeOrigin::reconciliation } }));
}

TEST_F(AudioCanvasTimelineStateTest, AStateGoneBeforeTheFrameReportsNothing)
{
    state->initState(*current);
    // The reports are already put off to the frame when the state is disposed; they must come to
    // nothing, as must the publication to the controller.
    state->dispose();
    frame();
    EXPECT_TRUE(snapReports.empty());
    EXPECT_TRUE(selectionReports.empty());
    EXPECT_EQ(topControlsNotices, 0);
}

TEST_F(AudioCanvasTimelineStateTest, TheSameInputsAgainMoveNoListenerAndResetNothing)
{
    start();
    markTopControls();
    cacheATile();
    const auto reports = snapReports.size();

    // The copy is a new object with equal values, so this passes only when update() compares
    // contents rather than the descriptions' addresses.
    rebuild();
    EXPECT_EQ(frames.waitingCallbacks(), 0u) << "work was put off to the next frame";
    frame();
    EXPECT_TRUE(controller.isBoundTo(state.get()));
    EXPECT_FALSE(topControlsPublished());
    EXPECT_FALSE(cacheCleared());
    EXPECT_EQ(snapReports.size(), reports);
    EXPECT_EQ(state->clipGestures().selectedClipIndices, (std::vector<std::int64_t> { 0, 2 }));
    EXPECT_TRUE(sampleDrag.hasListeners());
    EXPECT_TRUE(playhead.hasListeners());
    // The provider's notices still reach the state, and the canvas is built again.
    const auto builds = host.ticks;
    provider.clear();
    EXPECT_TRUE(cacheCleared());
    EXPECT_EQ(host.ticks, builds + 1);
}

TEST_F(AudioCanvasTimelineStateTest, NewNotifiersAndProviderTakeTheListenersFromTheOldOnes)
{
    start();
    // Starts as true so that the false set later is a change and reaches the listener.
    ui::ValueNotifier<bool> otherDrag { true };
    ui::ValueNotifier<std::chrono::microseconds> otherPlayhead;
    WaveformDetailProvider otherProvider { [](WaveformDetailTileRequest) { return async::Task<std::optional<WaveformDetailTile>>::completed(); },
                                           [] { return false; } };
    cacheATile();
    rebuild([&](AudioCanvasTimeline& v) {
        v.sampleDragNotifier = &otherDrag;
        v.playhead = &otherPlayhead;
        v.waveformDetailProvider = &otherProvider;
    });
    EXPECT_FALSE(sampleDrag.hasListeners());
    EXPECT_FALSE(playhead.hasListeners());
    EXPECT_TRUE(otherDrag.hasListeners());
    EXPECT_TRUE(otherPlayhead.hasListeners());
    EXPECT_FALSE(provider.hasListeners());
    EXPECT_TRUE(otherProvider.hasListeners());
    EXPECT_TRUE(cacheCleared()) << "a new provider clears the drawing cache";
    // Filled again, because the switch has just emptied the cache and an empty one could not show
    // that the old provider's clear goes unheard.
    cacheATile();
    provider.clear();
    EXPECT_FALSE(cacheCleared()) << "the old provider is not heard";
    otherProvider.clear();
    EXPECT_TRUE(cacheCleared());

    // The drag ending clears a drop preview.
    state->sampleDrop().sampleDropRow = 1;
    otherDrag.setValue(false);
    EXPECT_FALSE(state->sampleDrop().targetShown());
    // Before the notifiers and the provider it listens to go.
    state->dispose();
}

// A fixed grid is published as a share of the bar, such as 1/4, and a new tempo leaves that label
// as it was; the adaptive grid is published again. Snap settings are reported in neither mode, as
// the mode and the divisions have not moved.
TEST_F(AudioCanvasTimelineStateTest, ATempoOnlyChangeRepublishesTheTopControlsOnlyInTheAdaptiveGrid)
{
    start();
    struct Case
    {
        TimelineGridMode mode;
        bool published;
    };
    for (const auto& c : { Case { TimelineGridMode::adaptive, true }, Case { TimelineGridMode::fixed, false } })
    {
        SCOPED_TRACE(c.mode == TimelineGridMode::adaptive ? "adaptive" : "fixed");
        state->tools().gridMode = c.mode;
        markTopControls();
        const auto reports = snapReports.size();
        rebuild([](AudioCanvasTimeline& v) { v.tempoBpm += 20.0; });
        frame();
        EXPECT_EQ(topControlsPublished(), c.published);
        EXPECT_EQ(snapReports.size(), reports) << "a tempo change announces no snap settings";
    }
}

TEST_F(AudioCanvasTimelineStateTest, AMetreChangeBringsTheQuantizeInLineWithTheMetre)
{
    start();
    snapReports.clear();
    // Adaptive: republished, nothing announced.
    markTopControls();
    // No frame follows before the check: outside a frame the publication goes out within update().
    rebuild([](AudioCanvasTimeline& v) { v.timeSignatureNumerator = 3; });
    EXPECT_TRUE(topControlsPublished());
    EXPECT_TRUE(snapReports.empty());

    // Fixed: the divisions follow the beats per bar, and are announced.
    state->tools().gridMode = TimelineGridMode::fixed;
    rebuild([](AudioCanvasTimeline& v) { v.timeSignatureNumerator = 7; });
    // A metre of 7 beats turns the divisions into 7 and the label into 1/7, so one step is one
    // beat.
    EXPECT_EQ(state->tools().quantizeDivisionsPerBar, 7);
    EXPECT_EQ(snapReports, (std::vector<SnapReport> { { true, TimelineGridMode::fixed, 7 } }));
    EXPECT_EQ(controller.topControlsState().divisionsPerBar, 7);
    EXPECT_EQ(controller.topControlsState().gridLabel, "1/7");

    // A denominator change with a tempo change is a metre change; a metre
    // of no beats takes one division; divisions that already fit stay quiet.
    rebuild([](AudioCanvasTimeline& v) {
        v.timeSignatureDenominator = 8;
        v.tempoBpm = 90.0;
    });
    // The count stays at the one report from the change to 7 beats: there are still 7, so the
    // divisions fit although the denominator and the tempo moved.
    EXPECT_EQ(snapReports.size(), 1u);
    // With no beats the divisions would fall to 0 and leave a bar without steps, so 1 is the
    // least.
    rebuild([](AudioCanvasTimeline& v) { v.timeSignatureNumerator = 0; });
    EXPECT_EQ(state->tools().quantizeDivisionsPerBar, 1);
}

// The fixed grid's step is a share of the bar, so a new tempo or note value
// moves its lines too: the paste target follows them.
TEST_F(AudioCanvasTimelineStateTest, TheFixedGridsPasteTargetFollowsANewTempoOrNoteValue)
{
    struct Case
    {
        const char* what;
        std::function<void(AudioCanvasTimeline&)> change;
        double startMs, endMs;
    };
    const Case cases[] = {
        { "80 bpm: a step of 750 ms", [](AudioCanvasTimeline& v) { v.tempoBpm = 80.0; }, 750.0, 1500.0 },
        { "4/2: a step of 1000 ms", [](AudioCanvasTimeline& v) { v.timeSignatureDenominator = 2; }, 1000.0, 2000.0 },
    };
    start();
    state->tools().gridMode = TimelineGridMode::fixed;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each pass goes back to 120 bpm in 4/4 first, since the change of the pass before is
        // still in the description.
        rebuild([](AudioCanvasTimeline& v) {
            v.tempoBpm = 120.0;
            v.timeSignatureNumerator = v.timeSignatureDenominator = 4;
        });
        auto& g = state->clipGestures();
        g.setPastePopupTarget(0, 1100.0); // 120 bpm, 4/4, four steps a bar: 1000 .. 1500
        ASSERT_EQ(g.pasteTargetEndMs, std::optional(1500.0));
        // The step is found again from the time, not from its number. At 80 bpm a bar is 3000 ms
        // and a step 750 ms, so both 1000 and the given 1100 lie in 750..1500; keeping step 2
        // would give 1500..2250. In 4/2 a beat is 1000 ms and a bar 4000 ms, so the step is
        // 1000..2000.
        rebuild(c.change);
        EXPECT_EQ(g.pastePopupMs, std::optional(c.startMs));
        EXPECT_EQ(g.pasteTargetStartMs, std::optional(c.startMs));
        EXPECT_EQ(g.pasteTargetEndMs, std::optional(c.endMs));
    }
}

TEST_F(AudioCanvasTimelineStateTest, MemoryPressureClearsTheWaveformCacheAndNothingElse)
{
    start();
    markTopControls();
    state->rowUi().automationTabRow = 1;
    state->rowUi().automationTabTargetId = "volume";
    cacheATile();
    const auto reports = snapReports.size();

    // The notice comes from a notifier shared by the whole program, so a state hears it without
    // being handed anything, and has to stop listening when disposed.
    ui::MemoryPressure::notices().notifyListeners();
    frame();
    EXPECT_TRUE(cacheCleared());
    EXPECT_EQ(state->clipGestures().selectedClipIndices, (std::vector<std::int64_t> { 0, 2 }));
    EXPECT_EQ(state->loopStrip().startMs, 1000);
    EXPECT_EQ(state->rowUi().automationTabRow, std::optional<std::int64_t>(1));
    EXPECT_EQ(state->viewport().pixelsPerMs(), 0.1);
    EXPECT_FALSE(topControlsPublished());
    EXPECT_EQ(snapReports.size(), reports);

    state->dispose();
    EXPECT_TRUE(state->waveformCache().isDisposed());
    // The state object still exists but its cache is disposed, so this last notice must not reach
    // it.
    ui::MemoryPressure::notices().notifyListeners();
}

TEST_F(AudioCanvasTimelineStateTest, DisposingUnbindsStopsListeningAndHidesTheScrollbar)
{
    start();
    // A visible scrollbar is set first: the default record is already the hidden one, and without
    // this the disposal would have nothing to change.
    TimelineHorizontalScrollbarState shown;
    shown.visible = true;
    shown.thumbWidth = 80.0;
    controller.setHorizontalScrollbarState(shown);

    state->dispose();
    const TimelineHorizontalScrollbarState hidden { false, 0, 0, 0, 0, 12, 22, 4, 0, 16, false, false, false };
    EXPECT_EQ(controller.horizontalScrollbar().value(), hidden);
    EXPECT_FALSE(controller.isBoundTo(state.get()));
    EXPECT_FALSE(controller.hasClosableExpandedRows());
    EXPECT_FALSE(sampleDrag.hasListeners());
    EXPECT_FALSE(playhead.hasListeners());
    EXPECT_FALSE(provider.hasListeners());
    EXPECT_FALSE(state->isMounted());
}

TEST_F(AudioCanvasTimelineStateTest, TheRestedViewGoesToTheDescriptionsViewportCallbackAndNotAfterDisposal)
{
    AudioTrack take;
    take.clipId = "take";
    take.file = "/media/take.wav";
    take.trimEndRequested = std::chrono::seconds(4);
    current->clips = { EditorClip(take) };
    auto& c = current->callbacks;
    c.clipStartMs = [](const EditorClip&) { return 0.0; };
    c.clipTimelineDurationMs = [](const EditorClip&) { return 4000.0; };
    c.clipTrimStartMs = [](const EditorClip&) { return 0.0; };
    c.clipTrimEndMs = [](const EditorClip&) { return 4000.0; };
    std::vector<WaveformDetailViewport> heard;
    c.onWaveformDetailViewport = [&](const WaveformDetailViewport& v) { heard.push_back(v); };
    start();

    state->scheduleWaveformDetailViewport({ 0 }, 800.0);
    // A scheduled view waits before it is reported, and 180 ms are enough to end the wait.
    scheduler.advance(std::chrono::milliseconds(180));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].clipIds, (std::vector<std::string> { "take" }));
    EXPECT_EQ(heard[0].pixelsPerMs, state->viewport().pixelsPerMs());
    // The 800 is a width in pixels: at 0.1 pixels per ms the view spans 8000 ms from the scroll
    // offset.
    EXPECT_EQ(heard[0].endMs, state->viewport().scrollOffsetMs() + 800.0 / state->viewport().pixelsPerMs());

    // The view is moved so that it differs from the one already reported; a repeat might be left
    // out for that reason alone and prove nothing about disposal.
    state->viewport().setScrollOffsetMs(500.0, state->viewportInputs());
    state->scheduleWaveformDetailViewport({ 0 }, 800.0);
    state->dispose();
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(heard.size(), 1u) << "the disposal cancelled the wait";
}

TEST_F(AudioCanvasTimelineStateTest, AnotherControllerIsBoundAndTheOldOneUnbound)
{
    start();
    AudioCanvasTimelineController other;
    rebuild([&](AudioCanvasTimeline& v) { v.controller = &other; });
    EXPECT_FALSE(controller.isBoundTo(state.get()));
    EXPECT_TRUE(other.isBoundTo(state.get()));
    // The marker is set after the rebuild, which has bound the new controller but left its first
    // publication to the frame. Replacing the marker shows that publication.
    TimelineTopControlsState marker;
    marker.toolLabel = "marker";
    other.setTopControlsState(marker);
    frame();
    EXPECT_EQ(other.topControlsState().toolLabel, "Select") << "the new controller got the top controls after the frame";
    // The other controller is a local and dies before the fixture's state, which stays bound to it
    // until disposed.
    state->dispose();
}

TEST_F(AudioCanvasTimelineStateTest, PublishingInsideAFrameWaitsForItsEndAndRunsOnce)
{
    start();
    markTopControls();
    state->setInsideFrame(true);
    state->publishTopControlsState();
    // The second call finds a publication already put off and adds none: one callback waits, and
    // one notice follows. Leaving the frame publishes nothing by itself.
    state->publishTopControlsState();
    state->setInsideFrame(false);
    EXPECT_FALSE(topControlsPublished());
    EXPECT_EQ(frames.waitingCallbacks(), 1u);
    frame();
    EXPECT_TRUE(topControlsPublished());
    EXPECT_EQ(topControlsNotices, 1);
}

TEST_F(AudioCanvasTimelineStateTest, ADescriptionCallbackThatThrowsIsLoggedAndLeavesTheStateAsItWas)
{
    // Has to be in place before start(), as the first report is what throws.
    current->callbacks.onSnapSettingsChanged = [](bool, TimelineGridMode, std::int64_t) { throw std::runtime_error("no editor"); };
    testing::DebugCapture log;
    markTopControls();
    ASSERT_NO_THROW(start());
    EXPECT_TRUE(topControlsPublished()) << "the steps after the failed one ran";
    EXPECT_EQ(selectionReports.size(), 1u);
    EXPECT_NE(log.text().find("onSnapSettingsChanged failed: no editor"), std::string::npos) << log.text();

    // A failing list of automation clips keeps the automation clip selection.
    state->rowUi().automationClipSelection = { { "1|fx|0|gain", "clip-a" } };
    // A list that could not be fetched says nothing about which clips exist, so the selection is
    // left alone instead of being emptied.
    rebuild([](AudioCanvasTimeline& v) {
        v.callbacks.automationClipsForTarget = [](std::int64_t, const std::string&) -> std::vector<Json> { throw std::runtime_error("gone"); };
    });
    EXPECT_EQ(state->rowUi().automationClipSelection.size(), 1u);
    EXPECT_NE(log.text().find("automationClipsForTarget failed: gone"), std::string::npos);
}

TEST_F(AudioCanvasTimelineStateTest, AutomationClipSelectionKeepsOnlyEntriesStillListedForAValidRowAndTarget)
{
    start();
    std::vector<std::pair<std::int64_t, std::string>> asked;
    // A key is a row index and then the target, which itself holds bars: 1|fx|0|gain is row 1 and
    // target fx|0|gain. The row must be one of 0..2 here, and the entry survives only if its clip
    // id is in the list for that row and target.
    state->rowUi().automationClipSelection = {
        { "1|fx|0|gain", "clip-a" },   // kept: listed
        { "1|fx|0|pan", "clip-z" },    // not listed any more
        { "7|fx|0|gain", "clip-a" },   // no such row
        { "x|fx|0|gain", "clip-a" },   // not a row index
        { "1|fx|gain", "clip-a" },     // too few parts
        { "-1|fx|0|gain", "clip-a" },  // a negative row
    };
    rebuild([&](AudioCanvasTimeline& v) {
        v.callbacks.automationClipsForTarget = [&](std::int64_t r, const std::string& target) {
            asked.emplace_back(r, target);
            return std::vector<Json> { Json { { "id", "clip-a" } } };
        };
    });
    EXPECT_EQ(state->rowUi().automationClipSelection, (std::map<std::string, std::string> { { "1|fx|0|gain", "clip-a" } }));
    // Entries with a bad row or target are dropped before the editor is asked, so just two of the
    // six lead to a call.
    EXPECT_EQ(asked, (std::vector<std::pair<std::int64_t, std::string>> { { 1, "fx|0|gain" }, { 1, "fx|0|pan" } }));
}

TEST_F(AudioCanvasTimelineStateTest, AnOpenAutomationEditorOnARowThatIsGoneCloses)
{
    start();
    // Row 2 is the last of three, so taking one row away leaves this index past the end. Row and
    // target are cleared together, as neither means anything alone.
    state->rowUi().automationTabRow = 2;
    state->rowUi().automationTabTargetId = "volume";
    rebuild([](AudioCanvasTimeline& v) { v.rows.pop_back(); });
    EXPECT_EQ(state->rowUi().automationTabRow, std::nullopt);
    EXPECT_EQ(state->rowUi().automationTabTargetId, std::nullopt);
}

TEST_F(AudioCanvasTimelineStateTest, LiveGainAndPanAreAnOverlayOverTheDescriptionsValues)
{
    start();
    state->mixGesture().liveGains[1] = 2.7;
    // A live 0.0 is a real value: were it read as missing, the description's 0.8 would show
    // instead.
    state->mixGesture().livePans[2] = 0.0;
    EXPECT_EQ(state->shownRowGain(1), 2.7);
    EXPECT_EQ(state->shownRowGain(0), 2.0);
    EXPECT_EQ(state->shownRowPan(2), 0.0);
    EXPECT_EQ(state->shownRowPan(1), 0.2);
    EXPECT_EQ(current->rowGains, (std::vector<double> { 2.0, 1.5, 1.0 })) << "the description is never written";
    // Rows outside the description show unity gain and the centre.
    EXPECT_EQ(state->shownRowGain(9), 2.0);
    EXPECT_EQ(state->shownRowPan(-1), 0.5);
}

TEST_F(AudioCanvasTimelineStateTest, RowVisibilityFollowsEachNewDescription)
{
    // Visibility is asked by row index, while the group lists row ids. The group's first row leads
    // it and stays visible when it is folded; the second, at index 1, is hidden.
    current->rows = { row(1, "Drums", "g"), row(2, "Kick", "g"), row(3, "Bass") };
    TrackGroup group;
    group.id = "g";
    group.rowIds = { 1, 2 };
    group.collapsed = true;
    current->trackGroups = { group };
    start();
    EXPECT_TRUE(state->rowVisibility().isSourceRowVisible(0));
    EXPECT_FALSE(state->rowVisibility().isSourceRowVisible(1));

    rebuild([](AudioCanvasTimeline& v) { v.trackGroups[0].collapsed = false; });
    EXPECT_TRUE(state->rowVisibility().isSourceRowVisible(1));
}

// Copy, duplicate and Delete act on the selection: a clip folded out of
// sight leaves it, so none of them reaches a clip the user cannot see.
TEST_F(AudioCanvasTimelineStateTest, FoldingAGroupDropsTheSelectedClipsOfTheRowsItHides)
{
    current->rows = { row(1, "Drums", "g"), row(2, "Kick", "g"), row(3, "Bass") };
    // Clip i lies on row i, so folding the group hides the row of clip 1 and no other.
    for (std::size_t i = 0; i < current->clips.size(); ++i)
        current->clips[i]->rowIndex = static_cast<std::int64_t>(i);
    current->selectedClipIndices = { 0, 1, 2 };
    current->primarySelectedClipIndex = 1;
    TrackGroup group;
    group.id = "g";
    group.rowIds = { 1, 2 };
    current->trackGroups = { group };
    start();
    selectionReports.clear();

    rebuild([](AudioCanvasTimeline& v) { v.rowGains[0] = 1.0; });
    EXPECT_TRUE(selectionReports.empty()) << "nothing is hidden, nothing is reported";

    rebuild([](AudioCanvasTimeline& v) { v.trackGroups[0].collapsed = true; });
    const std::vector<std::int64_t> kept { 0, 2 };
    EXPECT_EQ(state->clipGestures().activeSelectedClipIndices(), kept) << "the lead's clip and the ungrouped row's stay";
    // The primary clip was the one hidden, so the role passes to a clip still selected, here 2,
    // and the editor hears of both changes in one report.
    EXPECT_NE(state->clipGestures().primarySelectedClipIndex, 1);
    EXPECT_EQ(selectionReports, (std::vector<SelectionReport> { { kept, 2, TimelineSelectionChangeOrigin::reconciliation } }));

    // The editor hands the hidden clip back with the fold still on: it is not taken.
    selectionReports.clear();
    rebuild([](AudioCanvasTimeline& v) {
        v.selectedClipIndices = { 1 };
        v.primarySelectedClipIndex = 1;
    });
    EXPECT_TRUE(state->clipGestures().activeSelectedClipIndices().empty());
    // The refusal is reported, with -1 for no primary clip, so that the editor does not go on
    // naming a clip the timeline has dropped.
    EXPECT_EQ(selectionReports, (std::vector<SelectionReport> { { {}, -1, TimelineSelectionChangeOrigin::reconciliation } }));

    // Unfolded, the clip may be chosen again.
    rebuild([](AudioCanvasTimeline& v) {
        v.selectedClipIndices.clear();
        v.primarySelectedClipIndex = -1;
    });
    // The build before emptied the selection so that {1} is a change here; the editor's selection
    // is adopted when it differs from the one in the previous description.
    rebuild([](AudioCanvasTimeline& v) {
        v.trackGroups[0].collapsed = false;
        v.selectedClipIndices = { 1 };
        v.primarySelectedClipIndex = 1;
    });
    EXPECT_EQ(state->clipGestures().activeSelectedClipIndices(), (std::vector<std::int64_t> { 1 }));
}

TEST_F(AudioCanvasTimelineStateTest, FollowInputsResetTheFollowAndTheLoopIsTakenAgain)
{
    start();
    // Turning follow on while playing forgets an earlier scroll by the user. The new loop end of
    // 9000 is not taken, since looping goes off in the same build.
    rebuild([](AudioCanvasTimeline& v) {
        v.isPlaying = true;
        v.followPlayhead = true;
        v.loopEnabled = false;
        v.loopEndMs = 9000;
    });
    EXPECT_FALSE(state->viewport().followUserScrolled());
    EXPECT_EQ(frames.waitingCallbacks(), 1u) << "page follow snaps after the frame";
    EXPECT_FALSE(state->loopStrip().enabled);
    EXPECT_EQ(state->loopStrip().endMs, std::nullopt) << "no region while looping is off";
    frame();
}

// The view's update repairs the selection after the clip list changed and
// adopts the editor's when the editor changes it.
TEST_F(AudioCanvasTimelineStateTest, TheUpdateFollowsTheSelectedClipsAfterADeletionAndAdoptsTheEditorsSelection)
{
    start();
    selectionReports.clear();
    // The list is kept so that the next one can hold the very same clips: the selection is
    // followed by clip, not by index. Clip 0 goes, and clip 2, the primary, becomes index 1.
    const auto clips = current->clips;
    rebuild([&](AudioCanvasTimeline& v) {
        v.clips = { clips[1], clips[2] };
        v.clipTopologyRevision += 1;
    });
    EXPECT_EQ(state->clipGestures().selectedClipIndices, (std::vector<std::int64_t> { 1 }));
    EXPECT_EQ(state->clipGestures().primarySelectedClipIndex, 1);
    EXPECT_EQ(selectionReports, (std::vector<SelectionReport> { { { 1 }, 1, TimelineSelectionChangeOrigin::reconciliation } }));

    rebuild([](AudioCanvasTimeline& v) {
        v.selectedClipIndices = { 0 };
        v.primarySelectedClipIndex = 0;
    });
    EXPECT_EQ(state->clipGestures().selectedClipIndices, (std::vector<std::int64_t> { 0 }));
    EXPECT_EQ(selectionReports.size(), 1u) << "an adopted selection is not reported back";
}

// A clip moved in place while a cut is held (an undo pressed meanwhile), the
// list keeping its shape: the line stays only while the pointer is over the
// clip, kept inside it, as after a change of the list; it never promises a
// cut where the clip no longer is.
TEST_F(AudioCanvasTimelineStateTest, AHeldCutLineFollowsItsClipMovedInPlace)
{
    // The clip's start is read from its offset in seconds, so changing the offset moves the clip;
    // it lasts 2000 ms.
    current->callbacks.clipStartMs = [](const EditorClip& clip) { return clip->offset * 1000.0; };
    current->callbacks.clipTimelineDurationMs = [](const EditorClip&) { return 2000.0; };
    start();
    auto& gestures = state->clipGestures();
    struct Case
    {
        const char* what;
        double startSeconds;
        std::optional<double> cutMs;
    };
    // The pointer stays at 1500. A clip at 1200..3200 still covers it and keeps the cut at 1500.
    // One starting at 1500 has the pointer on its very edge, where a cut would leave an empty
    // piece, so the line moves 0.5 ms in. One at 5000 is out of reach and loses the line.
    for (const auto& c : { Case { "still under the pointer", 1.2, 1500.0 }, Case { "starting just before the pointer", 1.5, 1500.5 },
                           Case { "moved away from the pointer", 5.0, std::nullopt } })
    {
        SCOPED_TRACE(c.what);
        // Puts the clip back to 1000..3000 before the preview is set, as the pass before has moved
        // it.
        rebuild([](AudioCanvasTimeline& v) {
            v.clips[1]->offset = 1.0;
            v.clipLayoutRevision += 1;
        });
        gestures.cutPreviewClipIndex = 1;
        gestures.cutPreviewPointerMs = 1500.0;
        gestures.cutPreviewCutMs = 1500.0;
        rebuild([&](AudioCanvasTimeline& v) {
            v.clips[1]->offset = c.startSeconds;
            // The list keeps its size and order, so the layout revision is raised and not the one
            // for the list itself.
            v.clipLayoutRevision += 1;
        });
        EXPECT_EQ(gestures.cutPreviewClipIndex.has_value(), c.cutMs.has_value());
        EXPECT_EQ(gestures.cutPreviewCutMs, c.cutMs);
    }
}

// The editor keeps what the timeline reports and hands it back with its next
// build. A build that also changes the clip list may carry that echo, which
// names the list before the change, or a selection the editor made on the
// new list (the clips a paste just added). Either way the timeline and the
// editor end up naming the same clips: the ones meant.
TEST_F(AudioCanvasTimelineStateTest, ASelectionHandedWithAClipListChangeNamesTheClipsItMeant)
{
    enum class Change
    {
        pasteAppended,
        firstClipLeaves,   // after the user picked the last clip
        pickedClipDeletedAndPasteInItsPlace,
    };
    struct Case
    {
        const char* name;
        Change change;
        std::vector<std::int64_t> expected;
    };
    // The last two cases hand over the same index 2, primary included. They differ in the revision
    // of the list that index was chosen on, which decides whether it names the old list's last
    // clip or the new one's.
    const Case cases[] = {
        { "a paste's clip, selected by the editor", Change::pasteAppended, { 3 } },
        { "the timeline's own report, made before a clip above left", Change::firstClipLeaves, { 1 } },
        { "a paste's clip where the picked clip was, deleted in the same build", Change::pickedClipDeletedAndPasteInItsPlace,
          { 2 } },
    };
    const AudioCanvasTimeline first = *current;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The old state goes before its description is replaced, and a fresh one starts from the
        // first description, so no case inherits the selection of another.
        state.reset();
        state = std::make_unique<AudioCanvasTimelineState>(host);
        current = std::make_unique<AudioCanvasTimeline>(first);
        // These two play the editor's part: the callback overwrites them with each report, and the
        // builds below hand them back.
        std::vector<std::int64_t> editorClips = current->selectedClipIndices;
        std::int64_t editorPrimary = current->primarySelectedClipIndex;
        current->callbacks.onSelectionChanged = [&](const std::vector<std::int64_t>& clips, std::int64_t primary,
                                                    TimelineSelectionChangeOrigin) {
            editorClips = clips;
            editorPrimary = primary;
        };
        start();
        const auto clips = current->clips;
        std::int64_t editorRevision = -1;
        if (c.change != Change::pasteAppended)
        {
            state->clipGestures().setSingleClipSelection(2, std::nullopt);
            // Records which list the pick was made on; handed over later with a newer list, it
            // makes index 2 mean the old one.
            editorRevision = current->clipTopologyRevision;
        }
        if (c.change == Change::pickedClipDeletedAndPasteInItsPlace)
        {
            // The editor hands the pick back before the deletion.
            rebuild([&](AudioCanvasTimeline& v) {
                v.selectedClipIndices = editorClips;
                v.primarySelectedClipIndex = editorPrimary;
                v.selectedClipsListRevision = editorRevision;
            });
        }
        rebuild([&](AudioCanvasTimeline& v) {
            v.clipTopologyRevision += 1;
            switch (c.change)
            {
            case Change::pasteAppended:
                v.clips.push_back(EditorClip());
                editorClips = { 3 };
                editorPrimary = 3;
                editorRevision = v.clipTopologyRevision;
                break;
            case Change::firstClipLeaves:
                // The clip that was index 2 is now index 1. The echo still says 2 with the older
                // revision, so the timeline translates it and reports 1, which corrects the
                // editor.
                v.clips = { clips[1], clips[2] };
                break;
            case Change::pickedClipDeletedAndPasteInItsPlace:
                v.clips = { clips[0], clips[1], EditorClip() };
                // Chosen on the new list, so the new revision goes along; with the older one the 2
                // would be taken for the deleted clip.
                editorClips = { 2 };
                editorPrimary = 2;
                editorRevision = v.clipTopologyRevision;
                break;
            }
            v.selectedClipIndices = editorClips;
            v.primarySelectedClipIndex = editorPrimary;
            v.selectedClipsListRevision = editorRevision;
        });
        EXPECT_EQ(state->clipGestures().selectedClipIndices, c.expected);
        EXPECT_EQ(state->clipGestures().primarySelectedClipIndex, c.expected.back());
        EXPECT_EQ(editorClips, c.expected);
        EXPECT_EQ(editorPrimary, c.expected.back());
    }
}

TEST_F(AudioCanvasTimelineStateTest, ARunningClipDragIsDrawnAndAbandonedWhenTheClipListChangesUnderIt)
{
    start();
    auto& gestures = state->clipGestures();
    // The drag is set up by writing the gesture fields, with no pointer events: clip 2 would land
    // on row 1 at 2500 ms.
    gestures.gestureActive = true;
    gestures.gestureMode = "drag";
    gestures.dragClipIndex = 2;
    gestures.dragPreviewStartMs = 2500.0;
    gestures.dragTargetRow = 1;
    const std::vector<TimelineVisibleRowLayout> layouts;
    const auto drawn = state->painterInputs(std::make_shared<const AudioCanvasTimeline>(*current), layouts, 1000.0).gestures;
    EXPECT_EQ(drawn.dragClipIndex, 2);
    EXPECT_EQ(drawn.dragTargetStartMs, 2500.0);
    EXPECT_EQ(drawn.dragTargetRow, 1);

    // A keyboard undo took the dragged clip away.
    rebuild([](AudioCanvasTimeline& v) {
        v.clips.pop_back();
        v.clipTopologyRevision += 1;
    });
    // Index 2 no longer exists, so the whole gesture ends and not just the clip's index; a mode
    // left at drag would go on without a clip.
    EXPECT_EQ(gestures.gestureMode, "");
    EXPECT_FALSE(gestures.gestureActive);
    EXPECT_FALSE(gestures.dragClipIndex.has_value());
    EXPECT_FALSE(state->painterInputs(std::make_shared<const AudioCanvasTimeline>(*current), layouts, 1000.0).gestures.dragClipIndex.has_value());
}

// The editor's build after a tempo change holds the clips at their new
// places; a drag held through it is drawn and dropped from there.
TEST_F(AudioCanvasTimelineStateTest, AClipDragHeldThroughATempoChangeGoesOnFromTheClipsNewPlaces)
{
    struct Case
    {
        const char* name;
        double tempoBpm;
        std::int64_t numerator;
        double startsBefore, startsAfter;
    };
    // The cases follow on from each other: at 60 bpm the clip's 1000 ms become 2000, and back at
    // 120 they become 1000 again.
    const std::vector<Case> cases {
        { "tempo halved", 60.0, 4, 1000.0, 2000.0 },
        { "tempo doubled and a new metre", 120.0, 3, 2000.0, 1000.0 },
    };
    current->callbacks.clipStartMs = [](const EditorClip&) { return 1000.0; };
    start();
    // With snapping on, the drop place could be pulled to the grid and would no longer be just the
    // start plus the 300 ms dragged.
    state->tools().snapEnabled = false;
    auto& gestures = state->clipGestures();
    const std::vector<TimelineVisibleRowLayout> layouts;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        gestures.gestureActive = true;
        gestures.gestureMode = "drag";
        gestures.dragClipIndex = 2;
        gestures.dragDeltaMs = 300.0;
        gestures.dragPreviewStartMs = c.startsBefore + 300.0;
        gestures.dragTargetRow = 1;
        gestures.groupDragStartMsByClip = { { 0, c.startsBefore }, { 2, c.startsBefore } };

        rebuild([&c](AudioCanvasTimeline& v) {
            v.tempoBpm = c.tempoBpm;
            v.timeSignatureNumerator = c.numerator;
            v.callbacks.clipStartMs = [at = c.startsAfter](const EditorClip&) { return at; };
        });
        const auto drawn = state->painterInputs(std::make_shared<const AudioCanvasTimeline>(*current), layouts, 1000.0).gestures;
        // The distance dragged is kept and the starting places are read anew: 2000 + 300 = 2300 in
        // the first case, 1000 + 300 = 1300 in the second. The stored starts of both clips in the
        // group move along.
        EXPECT_EQ(drawn.dragTargetStartMs, c.startsAfter + 300.0);
        EXPECT_EQ(gestures.groupDragStartMsByClip, (std::map<std::int64_t, double> { { 0, c.startsAfter }, { 2, c.startsAfter } }));
    }
}

// The editor records a stroke's copies as one step at its end, so a stroke
// cut off by the timeline's teardown still ends, once, and the pointer the
// editor was given expires with the timeline.
TEST_F(AudioCanvasTimelineStateTest, APaintStrokeRunningAtTeardownEndsOnceAndItsTimelinePointerExpiresWithTheState)
{
    std::vector<std::string> heard;
    std::weak_ptr<const void> timeline;
    current->hasCopiedClips = true;
    current->callbacks.canPasteCopiedClipAtRow = [](std::int64_t) { return true; };
    // Left open until the end of the test, so a paste is still under way at teardown.
    async::Completer<bool> paste;
    current->callbacks.onPasteClipAt = [&](std::int64_t, double) { return paste.task(); };
    current->callbacks.onPaintStrokeStarted = [&](std::weak_ptr<const void> from) {
        heard.push_back("start");
        timeline = std::move(from);
    };
    current->callbacks.onPaintStrokeEnded = [&] { heard.push_back("end"); };
    start();
    auto& gestures = state->clipGestures();
    gestures.gestureActive = true;
    gestures.gestureMode = "paint";
    // The editor hears of the start together with a weak pointer; the test keeps it to see how
    // long the timeline lives.
    gestures.startPaintStroke({ 200.0, 10.0 });
    ASSERT_TRUE(gestures.paintStrokeActive);

    state->dispose();
    // A second disposal must not end the stroke again.
    state->dispose();
    EXPECT_EQ(heard, (std::vector<std::string> { "start", "end" }));
    // Disposal alone keeps the pointer valid; it expires with the state object.
    EXPECT_FALSE(timeline.expired());
    state.reset();
    EXPECT_TRUE(timeline.expired());
    // The paste ends after the state is gone, so what waits for it must notice that and not touch
    // the gesture.
    paste.complete(true);
    EXPECT_TRUE(settle());
}

// The preview's progress marker rides on the transport while a clip loops.
TEST_F(AudioCanvasTimelineStateTest, ALoopPreviewIsDrawnAtTheTransportsPositionAndNothingElseIs)
{
    start();
    const std::vector<TimelineVisibleRowLayout> layouts;
    // Builds the inputs afresh on each call, so the playhead's current place is read every time.
    const auto drawn = [&] { return state->painterInputs(std::make_shared<const AudioCanvasTimeline>(*current), layouts, 1000.0); };
    playhead.setValue(std::chrono::milliseconds(2750));
    EXPECT_EQ(drawn().loopPreviewPlayheadMs, 0.0) << "no preview, no marker";

    auto& gestures = state->clipGestures();
    gestures.loopPreviewClipIndex = 1;
    gestures.loopPreviewStartMs = 2500.0;
    // The marker takes the transport's position on the timeline, 2750 ms, not the 250 ms since the
    // preview's start.
    auto inputs = drawn();
    ASSERT_TRUE(inputs.gestures.loop.has_value());
    EXPECT_EQ(inputs.gestures.loop->clipIndex, 1);
    EXPECT_EQ(inputs.loopPreviewPlayheadMs, 2750.0);
    playhead.setValue(std::chrono::milliseconds(3100));
    EXPECT_EQ(drawn().loopPreviewPlayheadMs, 3100.0);
}

} // namespace
} // namespace tramelo
