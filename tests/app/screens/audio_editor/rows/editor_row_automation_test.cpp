// What the editor sends the engine for a row's automation, and the project
// length kept from the clip end times.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;
using testing::testRow;

AutomationTargetLane lane(std::string targetId, AutomationPoints points, std::int64_t effectIndex = -1,
                          std::string paramId = {}, bool orphan = false)
{
    AutomationTargetLane target;
    target.lane.targetId = std::move(targetId);
    target.lane.points = std::move(points);
    target.lane.effectIndex = effectIndex;
    target.lane.paramId = std::move(paramId);
    target.lane.min = -12.0;
    target.lane.max = 12.0;
    target.orphan = orphan;
    return target;
}

EncodableValue pointList(std::initializer_list<std::pair<double, double>> points, const char* key = "value")
{
    EncodableList list;
    for (const auto& [x, value] : points)
        list.emplace_back(EncodableMap { { EncodableValue("x"), EncodableValue(x) }, { EncodableValue(key), EncodableValue(value) } });
    return EncodableValue(std::move(list));
}

class EditorRowAutomationTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.refreshAudioEditorView = [this] { ++viewRefreshes; };
        services.isMounted = [this] { return mounted; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(1), testRow(2) }, false)).succeeded());
        calls.clear();
    }

    void TearDown() override
    {
        state.reset();
        FakeEngineTest::TearDown();
    }

    // Each call as its method and, where the case cares, one argument.
    std::vector<std::string> methods() const
    {
        std::vector<std::string> sent;
        for (const auto& call : calls)
            sent.push_back(call.method);
        return sent;
    }

    const EncodableValue& argument(std::size_t call, const char* key) const
    {
        return calls.at(call).arguments.as<EncodableMap>().at(EncodableValue(key));
    }

    EditorClip addClip(std::int64_t rowIndex, std::string clipId, double startSec, double seconds, ClipKind kind,
                       std::int64_t engineClipId = -1)
    {
        AudioTrack clip;
        clip.clipKind = kind;
        clip.clipId = std::move(clipId);
        clip.rowIndex = rowIndex;
        clip.rowId = Access::rowIdAt(*state, rowIndex);
        clip.engineClipId = engineClipId;
        clip.offset = startSec;
        clip.sourceLength = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
        clip.trimEndRequested = clip.sourceLength;
        state->project().clips.push_back(EditorClip(clip));
        return state->project().clips.back();
    }

    bool mounted = true;
    int viewRefreshes = 0;
    std::unique_ptr<AudioEditorScreenState2> state;
};

TEST_F(EditorRowAutomationTest, ARowSendsItsCurvesThenTheMastersAndSkipsWhatCannotBeSent)
{
    addClip(0, "other row", 0.0, 1.0, ClipKind::midi, 8);
    addClip(1, "synth", 0.0, 1.0, ClipKind::midi, 9);
    addClip(1, "no engine clip", 0.0, 1.0, ClipKind::midi);
    auto& mix = state->project().rowStates[1];
    mix.volumeAutomation = { { 0.0, 0.5 }, { 250.0, 1.0 } };
    mix.targetLanes = {
        lane("mix:gain", { { 0.0, 1.4 }, { 100.0, -0.2 } }),   // limited to 0..1
        lane("mix:pan", {}),                                     // no points: no explicit automation
        lane("fxid:inst%3A3:cutoff", { { 0.0, 0.25 } }, 1, "cutoff"),
        lane("fxid:EQ%230:low", { { 0.0, 0.5 } }, -1, "low"),    // no effect index: never sent
        lane("fxid:gone%230:q", { { 0.0, 0.5 } }, 2, "q", true), // orphaned
        lane("fx:0:", { { 0.0, 0.5 } }, 0, ""),                  // no parameter
        lane("instrument:synth:drive", { { 10.0, 0.75 } }),
        lane("instrument:missing:drive", { { 10.0, 0.75 } }),
        lane("masterfxid:Limiter%230:ceiling", { { 0.0, 0.9 } }, 0, " ceiling "),
    };
    state->project().rowStates[0].targetLanes = { lane("master:gain", { { 0.0, 0.3 } }),
                                                   lane("masterfxid:Limiter%230:ceiling", { { 0.0, 0.1 } }, 0, "ceiling") };

    ASSERT_TRUE(finish(Access::syncNativeAutomationForRow(*state, 1)).succeeded());
    EXPECT_EQ(methods(), (std::vector<std::string> { "setTrackAutomationPoints", "setRowGainAutomationPoints",
                                                     "setRowPanAutomationPoints", "clearTrackEffectAutomationForRow",
                                                     "clearMidiClipPluginAutomation", "setTrackEffectAutomationPoints",
                                                     "setMidiClipPluginAutomationPoints", "setMasterGainAutomationPoints",
                                                     "setMasterPanAutomationPoints", "clearMasterEffectAutomation",
                                                     "setMasterEffectAutomationPoints" }));
    EXPECT_EQ(argument(0, "row"), EncodableValue(1));
    EXPECT_EQ(argument(0, "points"), pointList({ { 0.0, 0.5 }, { 250.0, 1.0 } }, "volume"));
    EXPECT_EQ(argument(1, "points"), pointList({ { 0.0, 1.0 }, { 100.0, 0.0 } }));
    EXPECT_EQ(argument(2, "points"), EncodableValue(EncodableList {}));
    EXPECT_EQ(argument(4, "clip"), EncodableValue(9)) << "only this row's MIDI clips held by the engine";
    EXPECT_EQ(argument(5, "effect"), EncodableValue(1));
    EXPECT_EQ(argument(5, "paramId"), EncodableValue("cutoff"));
    EXPECT_EQ(argument(5, "min"), EncodableValue(-12.0));
    EXPECT_EQ(argument(5, "max"), EncodableValue(12.0));
    EXPECT_EQ(argument(6, "clip"), EncodableValue(9));
    EXPECT_EQ(argument(6, "paramId"), EncodableValue("drive"));
    EXPECT_EQ(argument(7, "points"), pointList({ { 0.0, 0.3 } })) << "the master's curves are kept with row 0";
    EXPECT_EQ(argument(8, "points"), EncodableValue(EncodableList {}));
    EXPECT_EQ(argument(10, "paramId"), EncodableValue("ceiling"));
    EXPECT_EQ(argument(10, "points"), pointList({ { 0.0, 0.1 } })) << "described by the first row that holds it";
}

TEST_F(EditorRowAutomationTest, ClearingARowSendsItsResetCurves)
{
    auto& mix = state->project().rowStates[1];
    mix.volumeAutomation = { { 0.0, 0.1 }, { 900.0, 0.2 } };
    mix.targetLanes = { lane("mix:gain", { { 0.0, 0.4 } }), lane("fxid:k:p", { { 0.0, 0.4 } }, 0, "p") };
    answers["getTrackEffectsForRow"] = success(EncodableValue(EncodableList {}));

    ASSERT_TRUE(finish(Access::clearRowContent(*state, 1)).succeeded());
    std::vector<std::string> rowCurves;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].method.find("Automation") != std::string::npos)
        {
            rowCurves.push_back(calls[i].method);
            if (calls[i].method == "setTrackAutomationPoints")
            {
                EXPECT_EQ(argument(i, "points"), pointList({ { 0.0, 0.75 } }, "volume"));
            }
            if (calls[i].method == "setRowGainAutomationPoints" || calls[i].method == "setRowPanAutomationPoints")
            {
                EXPECT_EQ(argument(i, "points"), EncodableValue(EncodableList {}));
            }
        }
    EXPECT_EQ(rowCurves, (std::vector<std::string> { "setTrackAutomationPoints", "setRowGainAutomationPoints",
                                                     "setRowPanAutomationPoints", "clearTrackEffectAutomationForRow",
                                                     "setMasterGainAutomationPoints", "setMasterPanAutomationPoints",
                                                     "clearMasterEffectAutomation" }));
    EXPECT_EQ(state->project().rowStates[1], EditorRowTable::newRowMixState());
}

TEST_F(EditorRowAutomationTest, TheProjectLengthIsTheLastClipEndAndRebuildsTheViewOnlyWhenItChanges)
{
    const auto first = addClip(0, "a", 0.0, 2.0, ClipKind::audio);
    const auto last = addClip(1, "b", 1.0, 4.0, ClipKind::audio);
    const auto twin = addClip(0, "c", 3.0, 2.0, ClipKind::audio);   // ends with b
    const auto length = [this] { return state->project().projectDuration; };

    viewRefreshes = 0;
    Access::updateOverallDurationIfNeeded(*state, {}, {}, false);
    EXPECT_EQ(length(), std::chrono::seconds(5));
    EXPECT_EQ(viewRefreshes, 1);

    // Two clips end at 5 s: removing one of them keeps the length and the view.
    auto& clips = state->project().clips;
    clips.erase(clips.begin() + 1);
    Access::updateOverallDurationIfNeeded(*state, {}, { last }, false);
    EXPECT_EQ(length(), std::chrono::seconds(5));
    EXPECT_EQ(viewRefreshes, 1);

    // A changed clip is filed again under its new end.
    twin->offset = 0.5;
    Access::updateOverallDurationIfNeeded(*state, { twin }, {}, false);
    EXPECT_EQ(length(), std::chrono::milliseconds(2500));
    EXPECT_EQ(viewRefreshes, 2);

    // Not shown, or told not to: stored without a rebuild.
    mounted = false;
    clips.erase(clips.begin() + 1);
    Access::updateOverallDurationIfNeeded(*state, {}, { twin }, false);
    EXPECT_EQ(length(), std::chrono::seconds(2));
    mounted = true;
    clips.clear();
    Access::updateOverallDurationIfNeeded(*state, {}, { first }, false, false);
    EXPECT_EQ(length(), std::chrono::seconds(0)) << "no clips, no length";
    EXPECT_EQ(viewRefreshes, 2);
}

TEST_F(EditorRowAutomationTest, ClipsGoBackToTheirRememberedPositionsLowestFirst)
{
    for (const auto* id : { "a", "b", "c", "d" })
        addClip(0, id, 0.0, 1.0, ClipKind::audio);
    const auto order = [this] {
        std::string text;
        for (const auto& clip : state->project().clips)
            text += clip->clipId;
        return text;
    };
    Access::restoreClipOrderIndexes(*state, { { " d ", 0 }, { "a", 9 }, { "unknown", 1 } });
    EXPECT_EQ(order(), "dbca") << "d to the front first, then a past the end to the last place";
    Access::restoreClipOrderIndexes(*state, {});
    EXPECT_EQ(order(), "dbca");
}

} // namespace
} // namespace tramelo
