/*
 * Checks how the editor's state, its chrome fields and the frame layout are turned into the single
 * description that the timeline is built from. The fixture prepares a state with two rows and one
 * clip; a test then changes the state, builds a description and compares its fields. Rows, row
 * values and the clip list are copied at the build, while the clips themselves stay shared, the
 * playhead is a pointer into the chrome, and the callbacks ask the state at each call. A
 * description therefore depends on the state and the chrome staying alive. Row ids start at 1,
 * whereas rows and row states are indexed from 0.
 */
#include "app/screens/audio_editor/timeline/audio_editor_timeline_description.h"

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/helpers/daw_project_access.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/frame/editor_layout_spec.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;

class AudioEditorTimelineDescriptionTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        state = std::make_unique<AudioEditorScreenState2>(testing::editorServiceDoubles(), testing::unansweredDialogs());
        // Each id is the row count before the append plus 1: "Drums" gets id 1 at index 0, "Bass"
        // id 2 at index 1.
        for (const auto* name : { "Drums", "Bass" })
        {
            TimelineRow row;
            row.rowId = static_cast<std::int64_t>(state->rows().rowCount()) + 1;
            row.name = name;
            state->rows().appendRow(row);
        }
        // The clip starts at 2.5 s on the second row. Both trims carry a part below a millisecond
        // (1500.4 ms and 4999.999 ms), which makes the rounding visible.
        AudioTrack clip;
        clip.offset = 2.5;
        clip.rowIndex = 1;
        clip.sourceLength = 10s;
        clip.trimStartRequested = std::chrono::microseconds(1'500'400);
        clip.trimEndRequested = std::chrono::microseconds(4'999'999);
        state->project().clips.emplace_back(clip);
        EditorFrameInputs in;
        in.width = 1440.0;
        in.height = 900.0;
        layout = EditorFrameLayout::compute(in);
    }

    void TearDown() override
    {
        // The state goes while the fake time it was created under is still in place.
        state.reset();
        FakeTimeTest::TearDown();
    }

    std::unique_ptr<AudioEditorScreenState2> state;
    EditorChromeFields chrome;
    EditorFrameLayout layout;
};

TEST_F(AudioEditorTimelineDescriptionTest, TheDescriptionHoldsValuesOfTheBuildAndTheSharedClips)
{
    state->project().rowStates[1].gain = 1.5;
    state->project().rowStates[1].muted = true;
    state->fields().selection.rowGroupingSelectionActive = true;
    state->fields().selection.rowGroupingSelection = { 1 };
    const auto timeline = buildAudioEditorTimelineDescription(*state, chrome, layout, {});
    ASSERT_EQ(timeline.rows.size(), 2u);
    // The first row was not touched, so 2.0 is the gain a new row starts with.
    EXPECT_EQ(timeline.rowGains, (std::vector<double> { 2.0, 1.5 }));
    EXPECT_EQ(timeline.rowMuted, (std::vector<bool> { false, true }));
    EXPECT_EQ(timeline.rowSoloed, (std::vector<bool> { false, false }));
    EXPECT_TRUE(timeline.rowGroupingSelectionActive);
    EXPECT_EQ(timeline.rowGroupingSelection, (std::set<std::int64_t> { 1 })) << "the headers mark the picked rows";
    EXPECT_EQ(timeline.headerWidth, 272.0);
    EXPECT_EQ(timeline.bottomInset, 68.0);
    // The factor is multiplied in float as well, because the insets are compared exactly.
    EXPECT_EQ(timeline.scrollbarInsets, ui::EdgeInsets::only(10.0f, 0.0f, 16.0f * 1.08f, 0.0f));
    // The clock is pointed to and not copied, so the chrome fields must outlive the description.
    EXPECT_EQ(timeline.playhead, &chrome.globalAudioClock);
    EXPECT_EQ(timeline.modeLabel, "Pro");

    // Values, never the editor's own lists: a later edit leaves this build's description alone.
    state->project().rows[0].name = "Renamed";
    // Empties only the editor's list; the description keeps its own list with one entry.
    state->project().clips.clear();
    EXPECT_EQ(timeline.rows[0].name, "Drums");
    ASSERT_EQ(timeline.clips.size(), 1u) << "the clip list is this build's";
}

TEST_F(AudioEditorTimelineDescriptionTest, AViewerSeesTheGroupsAsTheyFoldedMutedAndSoloedThem)
{
    TrackGroup group;
    group.id = "g";
    group.rowIds = { 1, 2 };
    state->project().trackGroups = { group };
    // With the default access policy the fold comes from the project's group, which is open.
    EXPECT_FALSE(buildAudioEditorTimelineDescription(*state, chrome, layout, {}).trackGroups.at(0).collapsed);

    // Once workspace writes are restricted, the build takes fold, mute and solo from the listening
    // maps, keyed by group id. "g" has no solo entry here, and a missing entry reads as false.
    auto viewer = DawProjectAccessPolicy::local();
    viewer->restrictWorkspaceWrites();
    state->bindAccessPolicy(std::move(viewer));
    auto& access = state->fields().access;
    access.listeningCollapsedByGroupId["g"] = true;
    access.listeningMutedByGroupId["g"] = true;
    const auto timeline = buildAudioEditorTimelineDescription(*state, chrome, layout, {});
    ASSERT_EQ(timeline.trackGroups.size(), 1u);
    EXPECT_TRUE(timeline.trackGroups[0].collapsed) << "the viewer's fold";
    EXPECT_TRUE(timeline.trackGroups[0].muted);
    EXPECT_FALSE(timeline.trackGroups[0].soloed);
    EXPECT_FALSE(state->project().trackGroups[0].collapsed) << "the project's own stays";
}

TEST_F(AudioEditorTimelineDescriptionTest, AGroupsLeadRowCarriesTheGroupBusFaderAndKeepsItsOwnGain)
{
    // Membership is written on both sides: the group lists row ids 1 and 2, and the rows at index
    // 0 and 1 name the group.
    TrackGroup group;
    group.id = "g";
    group.rowIds = { 1, 2 };
    group.gain = 1.2;
    group.pan = 0.3;
    state->project().trackGroups = { group };
    state->project().rows[0].groupId = state->project().rows[1].groupId = "g";
    state->project().rowStates[0].gain = 1.8;
    state->project().rowStates[1].gain = 1.5;
    const auto timeline = buildAudioEditorTimelineDescription(*state, chrome, layout, {});
    // Row 0 leads the group, so it shows the group's 1.2 and 0.3 in place of its own values. Row 1
    // keeps its gain of 1.5 and the untouched pan of 0.5. The lead's stored gain stays 1.8, so the
    // swap exists in the description alone.
    EXPECT_EQ(timeline.rowGains, (std::vector<double> { 1.2, 1.5 })) << "the lead's fader is the bus's";
    EXPECT_EQ(timeline.rowPans, (std::vector<double> { 0.3, 0.5 }));
    EXPECT_EQ(state->project().rowStates[0].gain, 1.8);
}

TEST_F(AudioEditorTimelineDescriptionTest, TheClipMeasuresAreWholeMillisecondsOfTheClip)
{
    const auto timeline = buildAudioEditorTimelineDescription(*state, chrome, layout, {});
    const auto& clip = timeline.clips.at(0);
    EXPECT_TRUE(clip.isSameObject(state->project().clips.at(0))) << "clips are the editor's shared objects";
    const auto& c = timeline.callbacks;
    EXPECT_DOUBLE_EQ(c.clipStartMs(clip), 2500.0);
    EXPECT_DOUBLE_EQ(c.clipTrimStartMs(clip), 1500.0);
    EXPECT_DOUBLE_EQ(c.clipTrimEndMs(clip), 4999.0) << "rounded toward zero";
    EXPECT_DOUBLE_EQ(c.clipDurationMs(clip), c.clipTimelineDurationMs(clip));
    // The length runs between the two cut trims, 4999 - 1500 = 3499 ms; the 10 s source length
    // does not enter into it.
    EXPECT_DOUBLE_EQ(c.clipTimelineDurationMs(clip), 4999.0 - 1500.0);
    ASSERT_TRUE(c.canMutateProject);
    // The same description changes its answer without a new build, since the callback asks the
    // state each time.
    state->setCanMutateProject(false);
    EXPECT_FALSE(c.canMutateProject()) << "asked at each use";
}

TEST_F(AudioEditorTimelineDescriptionTest, TheEditorsCallbacksPassThroughAndRowsStayOpenDuringTheTourOrAnAiPlan)
{
    TimelineCallbacks given;
    int moves = 0;
    // Adds up the distances, so -2 at the end shows one call that arrived with its argument
    // intact.
    given.onMoveRows = [&](const std::vector<std::int64_t>&, std::int64_t distance) { moves += static_cast<int>(distance); };
    auto timeline = buildAudioEditorTimelineDescription(*state, chrome, layout, std::move(given));
    ASSERT_TRUE(timeline.callbacks.onMoveRows);
    timeline.callbacks.onMoveRows({ 0, 1 }, -2);
    EXPECT_EQ(moves, -2);
    EXPECT_FALSE(timeline.keepRowsOpenOnOutsideTap);

    // Each of the three reasons is switched on alone and undone before the next, so each is shown
    // to be enough by itself. The last one is inverted: closeRowsOnOutsideTap set to false means
    // the rows are kept open.
    chrome.aiV3ExecutionInProgress = true;
    EXPECT_TRUE(buildAudioEditorTimelineDescription(*state, chrome, layout, {}).keepRowsOpenOnOutsideTap);
    chrome.aiV3ExecutionInProgress = false;
    chrome.dawOnboardingActive = true;
    EXPECT_TRUE(buildAudioEditorTimelineDescription(*state, chrome, layout, {}).keepRowsOpenOnOutsideTap);
    chrome.dawOnboardingActive = false;
    state->project().settings.closeRowsOnOutsideTap = false;
    EXPECT_TRUE(buildAudioEditorTimelineDescription(*state, chrome, layout, {}).keepRowsOpenOnOutsideTap);
}

TEST_F(AudioEditorTimelineDescriptionTest, SettingsAndTheClipboardReachTheirFields)
{
    auto& settings = state->project().settings;
    struct Case
    {
        const char* label;
        bool follow, continuous;
        bool expectFollow, expectContinuous;
    };
    // Continuous following counts only together with following: the first case stores true for it
    // and still expects false.
    const Case cases[] = {
        { "no follow", false, true, false, false },
        { "page-wise follow", true, false, true, false },
        { "continuous only with follow", true, true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        settings.desktopFollowPlayhead = c.follow;
        settings.desktopFollowPlayheadContinuous = c.continuous;
        const auto timeline = buildAudioEditorTimelineDescription(*state, chrome, layout, {});
        EXPECT_EQ(timeline.followPlayhead, c.expectFollow);
        EXPECT_EQ(timeline.followPlayheadContinuous, c.expectContinuous);
    }

    settings.loopEnabled = true;
    settings.loopStartMs = 1000;
    settings.loopEndMs = 5000;
    settings.allowMultipleExpandedRows = false;
    auto timeline = buildAudioEditorTimelineDescription(*state, chrome, layout, {});
    EXPECT_TRUE(timeline.loopEnabled);
    EXPECT_EQ(timeline.loopStartMs, 1000);
    EXPECT_EQ(timeline.loopEndMs, 5000);
    // A loop a project file keeps from before 0 plays from 0: the loop strip
    // shows and edits that loop, not the stored length.
    settings.loopStartMs = -1000;
    // Only the start is raised to 0 and the end stays: -1000 to 3000 becomes 0 to 3000, a loop of
    // 3000 ms and not the stored 4000.
    settings.loopEndMs = 3000;
    timeline = buildAudioEditorTimelineDescription(*state, chrome, layout, {});
    EXPECT_EQ(timeline.loopStartMs, 0);
    EXPECT_EQ(timeline.loopEndMs, 3000);
    EXPECT_FALSE(timeline.allowMultipleExpandedRows);
    EXPECT_TRUE(timeline.expandRowsOnTrackSelect);

    EXPECT_FALSE(timeline.hasCopiedClips);
    state->objects().copiedClipGroup = std::vector<CopiedClipGroupEntry> {};
    EXPECT_FALSE(buildAudioEditorTimelineDescription(*state, chrome, layout, {}).hasCopiedClips) << "an empty group copy is nothing";
    // One copied clip is enough, even while the empty group copy is still there.
    state->objects().copiedClip = CopiedClip {};
    EXPECT_TRUE(buildAudioEditorTimelineDescription(*state, chrome, layout, {}).hasCopiedClips);
}

} // namespace
} // namespace tramelo
