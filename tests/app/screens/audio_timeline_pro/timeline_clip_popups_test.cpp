/*
 * Checks which actions the clip popups offer, where the popups stand and which of their buttons
 * are dimmed. Most cases add clips, set the selection and the playhead, and ask the gestures for a
 * layout, which needs no window; the last two build the popup components and read their buttons.
 * Callbacks write what they were asked to do into a shared list of strings, so a case can tell
 * that an action ran and with which arguments. Popup positions include the header's width, while
 * clip rectangles do not.
 */
#include "tests/app/screens/audio_timeline_pro/timeline_clip_gestures_fixture.h"
#include "tests/support/fake_time.h"

#include "app/screens/audio_timeline_pro/timeline_clip_popups.h"

#include <chrono>
#include <set>

namespace tramelo
{
namespace
{
using Action = TimelineClipGestures::ClipPopupAction;

// The header shows 272 px; the canvas area is 1000 × 600 unless a case says
// otherwise. Every callback a popup action may need is set.
class TimelineClipPopupLayout : public testing::TimelineClipGesturesFixture<testing::FakeTimeTest>
{
public:
    // Added to the expected x positions: a canvas x of 200 is 472 in popup coordinates.
    static constexpr double header = 272.0;

    void SetUp() override
    {
        FakeTimeTest::SetUp();
        setRows(6);
        view.playhead = &playhead;
        auto& c = view.callbacks;
        // Both maps are read with at(), which throws for an unknown clip, so clips here are made
        // through clip() and not by addClip alone.
        c.clipTrimEndMs = [this](const EditorClip& clip) { return measures.at(clip.get()).trimStartMs + sourceMs.at(clip.get()); };
        c.onOpenMidiClipEditor = [this](std::int64_t clip, std::int64_t tab) { heard.push_back("piano roll " + std::to_string(clip) + "/" + std::to_string(tab)); };
        c.onOpenClipOptions = [this](std::int64_t clip) { heard.push_back("options " + std::to_string(clip)); };
        // Reads the member at the time of the call, so a case can switch the plug-in editor on
        // between two layouts.
        c.canOpenMidiInstrumentUiForClip = [this](std::int64_t) { return pluginEditor; };
        c.onOpenMidiInstrumentUiForClip = [](std::int64_t) { return async::Task<>::completed(); };
        c.onCutClipAt = [this](std::int64_t clip, double ms) { heard.push_back("cut " + std::to_string(clip) + " at " + std::to_string(static_cast<int>(ms))); };
        c.onCreateSampler = [](std::int64_t) { return async::Task<>::completed(); };
        c.onOpenPitchLab = [this](std::int64_t clip) {
            heard.push_back("pitch " + std::to_string(clip));
            return async::Task<>::completed();
        };
        c.canReplaceSamplerSource = [](std::int64_t) { return true; };
        c.onReplaceSamplerSource = [](std::int64_t) { return async::Task<>::completed(); };
        c.onGlueClips = [this](const std::vector<std::int64_t>& clips) {
            heard.push_back("glue " + std::to_string(clips.size()));
            return async::Task<>::completed();
        };
        c.onCopyClips = [](const std::vector<std::int64_t>&) {};
        c.onDeleteClips = [](const std::vector<std::int64_t>&) { return async::Task<>::completed(); };
    }

    // Adds a clip whose source is as long as the clip itself: the trim end is trimStartMs +
    // lengthMs. A clip of 200 ms trimmed by 500 thus plays 500..700 of its source.
    EditorClip clip(std::int64_t row, double startMs, double lengthMs, double trimStartMs = 0.0, bool midi = false)
    {
        auto c = addClip(row, startMs, lengthMs, trimStartMs);
        c->clipKind = midi ? ClipKind::midi : ClipKind::audio;
        sourceMs[c.get()] = lengthMs;
        return c;
    }

    // The last clip given becomes the primary one, so the list must not be empty.
    void select(std::vector<std::int64_t> clips)
    {
        gestures.selectedClipIndices = clips;
        gestures.primarySelectedClipIndex = clips.back();
    }

    void setPlayheadMs(std::int64_t ms) { playhead.setValue(std::chrono::milliseconds(ms)); }

    std::vector<Action> actions(double width = 1000.0) { return gestures.selectedClipPopupLayout(width, 600.0).actions; }

    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    // Length of source after the trim start, keyed by the address of the track that the clip
    // points to.
    std::unordered_map<const AudioTrack*, double> sourceMs;
    std::vector<std::string> heard;
    bool pluginEditor = false;
};

// Walks one set of clips through single audio, single MIDI and multiple selections, then takes
// callbacks away. The order of the actions is part of what is checked, as other cases pick buttons
// by their position.
TEST_F(TimelineClipPopupLayout, TheActionsFollowTheSelectionAndTheCallbacksTheEditorGives)
{
    clip(0, 1000.0, 200.0, 500.0); // 100 ms of source each side of a playhead at 1100
    clip(1, 0.0, 1000.0, 0.0, true);
    clip(2, 3000.0, 1000.0);
    clip(3, 5000.0, 1000.0);
    setPlayheadMs(1100);
    select({ 0 });
    const auto audio = gestures.selectedClipPopupLayout(1000.0, 600.0);
    EXPECT_EQ(audio.actions, (std::vector<Action> { Action::copy, Action::placeClone, Action::clipSettings, Action::splitAtPlayhead,
                                                    Action::createSampler, Action::pitchLab, Action::deleteClips }));
    // 42 px per action: 7 × 42 = 294 here, and 4 × 42 = 168 for the three clips below.
    EXPECT_EQ(audio.bounds.getWidth(), 294.0);
    EXPECT_EQ(audio.bounds.getHeight(), 36.0);

    select({ 1 }); // a sampler MIDI clip, its instrument without a plug-in editor, the playhead outside
    EXPECT_EQ(actions(), (std::vector<Action> { Action::openPianoRoll, Action::copy, Action::placeClone, Action::clipSettings,
                                                Action::replaceSamplerSource, Action::deleteClips }));
    pluginEditor = true;
    // The fifth place held replaceSamplerSource before. The sampler callback still says yes, so
    // the plug-in editor takes precedence over it.
    EXPECT_EQ(actions()[4], Action::openSynth);

    select({ 0, 2, 3 });
    const auto three = gestures.selectedClipPopupLayout(1000.0, 600.0);
    // Actions that concern a single clip, such as clipSettings and splitAtPlayhead, give way to
    // glueClips once several clips are selected.
    EXPECT_EQ(three.actions, (std::vector<Action> { Action::copy, Action::placeClone, Action::glueClips, Action::deleteClips }));
    EXPECT_EQ(three.bounds.getWidth(), 168.0);

    // Without the later editors' callbacks their actions are not offered.
    view.callbacks.onOpenPitchLab = nullptr;
    view.callbacks.onCreateSampler = nullptr;
    view.callbacks.onGlueClips = nullptr;
    EXPECT_EQ(actions(), (std::vector<Action> { Action::copy, Action::placeClone, Action::deleteClips }));
    select({ 0 });
    // Seven actions less createSampler and pitchLab. The split stays, as the playhead is still at
    // 1100.
    EXPECT_EQ(actions().size(), 5u);
}

TEST_F(TimelineClipPopupLayout, SplitNeedsFiftyMillisecondsOfSourceOnEachSide)
{
    clip(0, 1000.0, 1000.0);
    select({ 0 });
    struct Case
    {
        std::int64_t playheadMs;
        bool split;
    };
    // The clip spans 1000..2000 and the limit is inclusive. At 1049 the left part would have 49 ms
    // and at 1951 the right part, so both are refused; 1050 and 1950 leave exactly 50. At 500 the
    // playhead is outside the clip.
    for (const auto c : { Case { 1049, false }, Case { 1050, true }, Case { 1950, true }, Case { 1951, false }, Case { 500, false } })
    {
        setPlayheadMs(c.playheadMs);
        EXPECT_EQ(gestures.canCutSelectedClipAtPlayhead(0), c.split) << c.playheadMs;
    }
    // The last case left the playhead before the clip, where a split is refused.
    setPlayheadMs(1500);
    gestures.runSelectedClipPopupAction(Action::splitAtPlayhead);
    EXPECT_EQ(heard, (std::vector<std::string> { "cut 0 at 1500" }));
    EXPECT_TRUE(gestures.selectedClipIndices.empty()) << "a split ends the selection";
}

TEST_F(TimelineClipPopupLayout, ThePopupStandsAboveTheClipsElseBelowThemAndKeepsClearOfTheHeader)
{
    clip(2, 1000.0, 2000.0); // x 100..300 at 0.1 px/ms
    select({ 0 });
    // In content coordinates: without the header, and with the vertical scroll not yet taken off.
    // The expectations below apply both by hand.
    const auto clipRect = *gestures.getClipRect(0);
    auto layout = gestures.selectedClipPopupLayout(1000.0, 600.0);
    ASSERT_TRUE(layout.visible);
    // The bar's height of 36 plus a gap of 4. With no press time set, the popup centres on the
    // clip: the middle of x 100..300 is 200.
    EXPECT_EQ(layout.bounds.getY(), clipRect.getY() - 40.0);
    EXPECT_EQ(layout.bounds.getCentreX(), header + 200.0);

    // Anchored at the press time, six pixels inside the clip's edges.
    gestures.selectedClipPopupMs = 2990.0;
    // 2990 ms is x 299, which is held back to 300 - 6 = 294.
    EXPECT_EQ(gestures.selectedClipPopupLayout(1000.0, 600.0).bounds.getCentreX(), header + 294.0);

    // Scrolled so the clips sit above the visible rows: 4 px below them.
    viewport.setVerticalOffset(clipRect.getY() + 10.0);
    layout = gestures.selectedClipPopupLayout(1000.0, 600.0);
    EXPECT_EQ(layout.bounds.getY(), clipRect.getBottom() - viewport.verticalOffset() + 4.0);

    // A canvas narrower than the popup: its left edge 4 px past the header.
    viewport.setVerticalOffset(0.0);
    // Moves the clip to x 10..210, so that part of it still lies within the 60 px canvas and the
    // popup is not sent out of view.
    viewport.setScrollOffsetMs(900.0, {});
    layout = gestures.selectedClipPopupLayout(60.0, 600.0);
    // Two places of 42 px, still wider than the canvas. Centring cannot fit it, so the left edge
    // decides.
    EXPECT_EQ(layout.bounds.getWidth(), 84.0);
    EXPECT_EQ(layout.bounds.getX(), header + 4.0);

    // Hidden during a gesture, out of view when the clips are.
    gestures.gestureActive = true;
    EXPECT_FALSE(gestures.selectedClipPopupLayout(1000.0, 600.0).visible);
    gestures.gestureActive = false;
    viewport.setScrollOffsetMs(50000.0, {});
    layout = gestures.selectedClipPopupLayout(1000.0, 600.0);
    // Out of view differs from hidden: the layout stays visible but is parked at y -100, above the
    // canvas. Scrolling back needs no new selection.
    EXPECT_TRUE(layout.visible);
    EXPECT_EQ(layout.bounds.getY(), -100.0);
}

// A clip of no length still marks where the selection reaches.
TEST_F(TimelineClipPopupLayout, AClipOfNoLengthCountsInTheSelectionsBoundingBox)
{
    clip(2, 1000.0, 2000.0); // x 100..300 at 0.1 px/ms
    clip(2, 5000.0, 0.0);    // a line at x 500
    select({ 0, 1 });
    ASSERT_TRUE(gestures.getClipRect(1).has_value());
    const auto layout = gestures.selectedClipPopupLayout(1000.0, 600.0);
    ASSERT_TRUE(layout.visible);
    // The box runs from 100 to 500, so its centre is 300. If the empty rectangle were dropped, the
    // popup would centre on the first clip, at 200.
    EXPECT_EQ(layout.bounds.getCentreX(), header + 300.0);
}

TEST_F(TimelineClipPopupLayout, ThePastePopupCentresOnItsCellAndLeavesViewWithItsAnchor)
{
    gestures.pastePopupVisible = true;
    gestures.pastePopupRow = 1;
    gestures.pastePopupMs = 1030.0;
    // The target cell 1000..1500 is x 100..150, with its centre at 125. The press at 1030 would
    // give 103, so the check tells the cell from the press.
    gestures.pasteTargetRow = 1;
    gestures.pasteTargetStartMs = 1000.0;
    gestures.pasteTargetEndMs = 1500.0;
    const auto bounds = gestures.pastePopupBounds(1000.0);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(bounds->getCentreX(), header + 125.0);
    EXPECT_EQ(bounds->getWidth(), 79.0);
    // Normally 40 px above the row, but held at 0 when the row is too near the top.
    EXPECT_EQ(bounds->getY(), std::max(geometry.rowTopForIndex(1) - 40.0, 0.0));

    // The cell ends at 1500, left of the view that now starts at 2000. The bounds still have a
    // value, at y -100.
    viewport.setScrollOffsetMs(2000.0, {});
    EXPECT_EQ(gestures.pastePopupBounds(1000.0)->getY(), -100.0);
}

TEST_F(TimelineClipPopupLayout, TheRegionPopupCentresOnThePressAndCreatesARegionThere)
{
    std::vector<std::string> created;
    // Records row, time, tab and whether the editor is to open, so one string shows the whole
    // request.
    view.callbacks.onCreateMidiClipInInstrumentLane = [&](std::int64_t row, double ms, std::int64_t tab, bool open) {
        created.push_back(std::to_string(row) + " " + std::to_string(static_cast<int>(ms)) + " tab " + std::to_string(tab) + (open ? " open" : ""));
        return async::Task<>::completed();
    };
    gestures.regionPopupVisible = true;
    gestures.regionPopupRow = 2;
    gestures.regionPopupMs = 1500.0;
    gestures.regionPopupLocalPosition = TimelineClipGestures::Point(400.0, geometry.rowTopForIndex(2) + 20.0);
    // Set by the press that opened it; the popup's end lets the next tap through.
    gestures.swallowTapAfterRegionMenu = true;
    const auto bounds = gestures.regionPopupBounds(1000.0, 600.0);
    ASSERT_TRUE(bounds.has_value());
    // Half of the popup's width is 78, so it centres on the press at x 400.
    EXPECT_EQ(bounds->getX(), header + 400.0 - 78.0);
    EXPECT_EQ(bounds->getY(), geometry.rowTopForIndex(2) + 2.0 - 36.0 - 8.0);

    // The row and the time come from the popup's state, so the popup must still be open when this
    // is called. Creating the region also closes it.
    const auto task = gestures.createMidiRegionFromInstrumentLanePopup();
    ASSERT_TRUE(runUntil([&] { return task.isDone(); }));
    EXPECT_EQ(created, (std::vector<std::string> { "2 1500 tab 0 open" }));
    EXPECT_FALSE(gestures.regionPopupOpen());
    EXPECT_FALSE(gestures.swallowTapAfterRegionMenu);
    // A closed popup still gives bounds, parked above the canvas, so the optional can be read
    // here.
    EXPECT_EQ(gestures.regionPopupBounds(1000.0, 600.0)->getY(), -100.0);
}

TEST_F(TimelineClipPopupLayout, PlaceCloneIsDimmedWithoutAClipboardOrInAReadOnlyProjectAndTheLabelsAreTranslated)
{
    clip(0, 1000.0, 1000.0);
    clip(0, 3000.0, 1000.0);
    select({ 0, 1 });
    TimelineClipPopups popups;
    view.l10n.scopeLocale = Locale::parse("ja");
    popups.build(gestures, view, 1000.0, 600.0);
    // The buttons come in the order of the layout's actions, here copy, placeClone, glueClips and
    // deleteClips. Index 1 is therefore placeClone.
    auto buttons = popups.selectedClipPopup().buttons();
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_FALSE(buttons[1]->isEnabledAction());
    EXPECT_EQ(buttons[1]->label(), "複製を配置");
    EXPECT_EQ(popups.selectedClipPopup().getWidth(), 168);
    buttons[1]->mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                         buttons[1], buttons[1], juce::Time(), {}, juce::Time(), 1, false));

    view.hasCopiedClips = true;
    popups.build(gestures, view, 1000.0, 600.0);
    // Read again, so that the checks look at the buttons of the latest build.
    buttons = popups.selectedClipPopup().buttons();
    EXPECT_TRUE(buttons[1]->isEnabledAction());
    EXPECT_EQ(buttons[2]->label(), "クリップを結合");

    // A read-only project keeps its clipboard; its paste would be refused.
    view.callbacks.canMutateProject = [] { return false; };
    popups.build(gestures, view, 1000.0, 600.0);
    EXPECT_FALSE(popups.selectedClipPopup().buttons()[1]->isEnabledAction());
}

// A viewer may still select, copy, open and clear the clipboard; what would
// change the project is dimmed rather than refused with no sign, also when
// the rights go while a popup is open.
TEST_F(TimelineClipPopupLayout, ActionsThatWouldChangeAReadOnlyProjectAreDimmed)
{
    clip(0, 1000.0, 200.0, 500.0);
    clip(1, 0.0, 1000.0, 0.0, true);
    clip(2, 3000.0, 1000.0);
    setPlayheadMs(1100);
    view.hasCopiedClips = true;
    bool mayChange = true;
    // Captured by reference: changing mayChange alters the answer without setting the callback
    // again.
    view.callbacks.canMutateProject = [&] { return mayChange; };
    // The actions expected to dim. Those left out, such as copy, clipSettings, pitchLab and
    // openPianoRoll, must stay enabled.
    const std::set<Action> changing { Action::placeClone, Action::splitAtPlayhead, Action::createSampler, Action::replaceSamplerSource,
                                      Action::glueClips, Action::deleteClips };
    TimelineClipPopups popups;
    // Together these selections bring up all six changing actions: the split and the sampler for
    // clip 0, the replaced source for MIDI clip 1, and glueing for the pair.
    for (const auto& selection : { std::vector<std::int64_t> { 0 }, std::vector<std::int64_t> { 1 }, std::vector<std::int64_t> { 0, 2 } })
    {
        SCOPED_TRACE(selection.size() == 1 ? "clip " + std::to_string(selection.front()) : "two clips");
        select(selection);
        // Built with the rights first and then without them on the same popups, so that the second
        // build has to update buttons already shown.
        mayChange = true;
        popups.build(gestures, view, 1000.0, 600.0);
        mayChange = false;
        popups.build(gestures, view, 1000.0, 600.0);
        const auto shown = actions();
        const auto buttons = popups.selectedClipPopup().buttons();
        // Stops here if the sizes differ, since the loop reads both lists by the same index.
        ASSERT_EQ(buttons.size(), shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(buttons[i]->isEnabledAction(), ! changing.contains(shown[i])) << buttons[i]->label();
    }

    // Ends the selection, with -1 for no primary clip, before the paste popup is examined alone.
    gestures.selectedClipIndices.clear();
    gestures.primarySelectedClipIndex = -1;
    gestures.pastePopupVisible = true;
    gestures.pastePopupRow = 2;
    gestures.pastePopupMs = 5000.0;
    mayChange = true;
    popups.build(gestures, view, 1000.0, 600.0);
    EXPECT_TRUE(popups.pastePopup().buttons()[0]->isEnabledAction());
    mayChange = false;
    popups.build(gestures, view, 1000.0, 600.0);
    const auto paste = popups.pastePopup().buttons();
    ASSERT_EQ(paste.size(), 2u);
    EXPECT_FALSE(paste[0]->isEnabledAction());
    EXPECT_TRUE(paste[1]->isEnabledAction()) << "the clipboard can still be cleared";
}

} // namespace
} // namespace tramelo
