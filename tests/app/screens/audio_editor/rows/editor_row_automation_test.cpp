// What the editor sends the engine for a row's automation, and the project
// length kept from the clip end times.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/outcome_failure_text.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/project_load_migrations.h"
#include "app/screens/audio_editor/row_mix_state.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <map>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;
using testing::testRow;

// Builds one target lane, by default with no effect index (-1), no parameter and not orphaned. The
// points are fractions of the lane's range, while min and max of -12 and 12 are what the first
// test reads back from the sent call. Tests in which the range shapes the pushed value overwrite
// min and max on the returned lane.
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

// Builds the argument a push is expected to carry: a list of maps, one per point, in the given
// order. The row's volume curve goes out with its values under "volume", the other curves checked
// here under "value", so the key has to be given for volume. A wrong key fails the comparison just
// as a wrong number does.
EncodableValue pointList(std::initializer_list<std::pair<double, double>> points, const char* key = "value")
{
    EncodableList list;
    for (const auto& [x, value] : points)
        list.emplace_back(EncodableMap { { EncodableValue("x"), EncodableValue(x) }, { EncodableValue(key), EncodableValue(value) } });
    return EncodableValue(std::move(list));
}

// Runs the editor state against the fake engine. The tests change the project directly, start a
// push and compare the recorded `calls`. Putting a method name in `held` keeps its answer back,
// which stops a push in the middle until releaseHeld(); settle() runs the work as far as it can
// go, and finish() runs one task to its end.
class EditorRowAutomationTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        auto services = testing::editorServiceDoubles();
        // A fixed clock, so that nothing in a test depends on the time it runs at.
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.refreshAudioEditorView = [this] { ++viewRefreshes; };
        // Reads the member on each call, so a test can change `mounted` after the state has been
        // built.
        services.isMounted = [this] { return mounted; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        // Rows with ids 1 and 2 stand at indexes 0 and 1. The pushes take an index, so "row 1" in
        // a call is the row with id 2; the tests that move rows rely on telling the two apart.
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(1), testRow(2) }, false)).succeeded());
        // Drops whatever applying the rows sent, so that index 0 in `calls` is the first call of
        // the test itself.
        calls.clear();
    }

    void TearDown() override
    {
        // The state goes first: its services point back into this fixture, and the base class
        // takes down the engine side after it.
        state.reset();
        FakeEngineTest::TearDown();
    }

    // Each call as its method and, where the case cares, one argument.
    std::vector<std::string> methods() const
    {
        // One entry for each recorded call, in order, so an index found in this list is also the
        // index to give to argument(). Comparing the whole list also catches a call too many or in
        // the wrong place.
        std::vector<std::string> sent;
        for (const auto& call : calls)
            sent.push_back(call.method);
        return sent;
    }

    // Both lookups use at(), so a call that was not made or an argument that was not sent throws
    // and fails the test. The result refers into `calls` and must not be kept across
    // calls.clear().
    const EncodableValue& argument(std::size_t call, const char* key) const
    {
        return calls.at(call).arguments.as<EncodableMap>().at(EncodableValue(key));
    }

    // Adds a clip straight to the project, without any editor action and so without a call to the
    // engine. The default engine id of -1 marks a clip the engine does not hold, which a push has
    // to pass over.
    EditorClip addClip(std::int64_t rowIndex, std::string clipId, double startSec, double seconds, ClipKind kind,
                       std::int64_t engineClipId = -1)
    {
        AudioTrack clip;
        clip.clipKind = kind;
        clip.clipId = std::move(clipId);
        clip.rowIndex = rowIndex;
        // The clip carries both the index and the id of its row. The id is looked up at this
        // moment, so rows must be applied before clips are added.
        clip.rowId = Access::rowIdAt(*state, rowIndex);
        clip.engineClipId = engineClipId;
        clip.offset = startSec;
        clip.sourceLength = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
        // Trimmed to its full length, the clip ends at startSec + seconds: a start of 1.0 and 4.0
        // seconds of length end at 5 s. The project length test counts on this sum.
        clip.trimEndRequested = clip.sourceLength;
        state->project().clips.push_back(EditorClip(clip));
        return state->project().clips.back();
    }

    // What the isMounted service answers; false plays an editor that is no longer on screen.
    bool mounted = true;
    // Counts the requests to rebuild the view. Tests set it to 0 after their preparation, since
    // building the state or adding rows may ask for one too.
    int viewRefreshes = 0;
    // Held by pointer so that TearDown can destroy it ahead of the base class.
    std::unique_ptr<AudioEditorScreenState2> state;
};

// One push of row 1 with a lane for each reason to send, limit or skip. It checks three things at
// once: which calls go out, their order, and which row describes the master when two rows hold a
// lane for the same target.
TEST_F(EditorRowAutomationTest, ARowSendsItsCurvesThenTheMastersAndSkipsWhatCannotBeSent)
{
    // Three MIDI clips, of which one qualifies: clip 8 is on another row and the last has no
    // engine id. A single clear for clip 9 shows that both conditions are applied.
    addClip(0, "other row", 0.0, 1.0, ClipKind::midi, 8);
    addClip(1, "synth", 0.0, 1.0, ClipKind::midi, 9);
    addClip(1, "no engine clip", 0.0, 1.0, ClipKind::midi);
    auto& mix = state->project().rowStates[1];
    mix.volumeAutomation = { { 0.0, 0.5 }, { 250.0, 1.0 } };
    // Besides the lanes marked below, "instrument:missing:drive" names a clip that does not exist
    // and is dropped. The last lane competes with row 0's lane for the same limiter target and
    // loses, so of these nine lanes only the gain, pan, cutoff and synth drive lanes lead to row
    // calls.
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
    // The limiter lane differs from row 1's only in its value, 0.1 against 0.9, apart from the
    // spaces around the parameter name, so the sent points tell which row was used.
    state->project().rowStates[0].targetLanes = { lane("master:gain", { { 0.0, 0.3 } }),
                                                   lane("masterfxid:Limiter%230:ceiling", { { 0.0, 0.1 } }, 0, "ceiling") };

    ASSERT_TRUE(finish(Access::syncNativeAutomationForRow(*state, 1)).succeeded());
    // Volume, gain and pan replace their curve in one call. Effects and instruments are cleared
    // first and then set lane by lane; a clear coming after a set would wipe the curve just sent.
    // The row's calls come before the master's, which follow the same pattern.
    EXPECT_EQ(methods(), (std::vector<std::string> { "setTrackAutomationPoints", "setRowGainAutomationPoints",
                                                     "setRowPanAutomationPoints", "clearTrackEffectAutomationForRow",
                                                     "clearMidiClipPluginAutomation", "setTrackEffectAutomationPoints",
                                                     "setMidiClipPluginAutomationPoints", "setMasterGainAutomationPoints",
                                                     "setMasterPanAutomationPoints", "clearMasterEffectAutomation",
                                                     "setMasterEffectAutomationPoints" }));
    EXPECT_EQ(argument(0, "row"), EncodableValue(1));
    EXPECT_EQ(argument(0, "points"), pointList({ { 0.0, 0.5 }, { 250.0, 1.0 } }, "volume"));
    // Values are limited to 0..1 on the way out: 1.4 becomes 1.0 and -0.2 becomes 0.0, with the
    // times unchanged.
    EXPECT_EQ(argument(1, "points"), pointList({ { 0.0, 1.0 }, { 100.0, 0.0 } }));
    // A lane without points is still sent, as an empty list. Leaving out the call would keep an
    // earlier pan curve alive in the engine.
    EXPECT_EQ(argument(2, "points"), EncodableValue(EncodableList {}));
    EXPECT_EQ(argument(4, "clip"), EncodableValue(9)) << "only this row's MIDI clips held by the engine";
    EXPECT_EQ(argument(5, "effect"), EncodableValue(1));
    EXPECT_EQ(argument(5, "paramId"), EncodableValue("cutoff"));
    // The lane's range travels with its points, as the points alone are only fractions of it.
    EXPECT_EQ(argument(5, "min"), EncodableValue(-12.0));
    EXPECT_EQ(argument(5, "max"), EncodableValue(12.0));
    EXPECT_EQ(argument(6, "clip"), EncodableValue(9));
    EXPECT_EQ(argument(6, "paramId"), EncodableValue("drive"));
    EXPECT_EQ(argument(7, "points"), pointList({ { 0.0, 0.3 } })) << "the master's curves are kept with row 0";
    // No row has a master pan lane at all, and the call goes out empty just the same.
    EXPECT_EQ(argument(8, "points"), EncodableValue(EncodableList {}));
    EXPECT_EQ(argument(10, "paramId"), EncodableValue("ceiling"));
    EXPECT_EQ(argument(10, "points"), pointList({ { 0.0, 0.1 } })) << "described by the first row that holds it";
}

// A plug-in that cannot be loaded has no slot in the engine's chain, so the
// effects after it sit one place earlier there than in the saved chain. A lane
// goes to its effect's place in the engine; a lane of the missing plug-in is
// kept and not sent, or it would move the next effect's parameter of that name.
TEST_F(EditorRowAutomationTest, LanesAroundAMissingPluginReachTheirOwnEffects)
{
    // The plug-in that cannot be loaded. Lane ids name an effect in percent-encoded form with a
    // number after it: %23 is "#" and %20 a space, so "EQ%203-Band%230" reads "EQ 3-Band#0".
    const auto gone = [] { return EffectSnapshot::make("/plugs/Gone.vst3", false, Json::object(), "Gone", "third_party"); };
    // Saved places are 0 for the missing plug-in, 1 for the EQ and 2 for the compressor. The
    // engine's chain has just two of them: the EQ at 0 and the compressor at 1.
    state->project().rowEffects[Access::rowIdAt(*state, 1)] = {
        gone(), EffectSnapshot::make("EQ 3-Band", false, Json::object()), EffectSnapshot::make("Compressor", false, Json::object()) };
    // The same in the master chain: the limiter is saved at 1 and stands at 0 in the engine.
    state->project().masterEffects = { gone(), EffectSnapshot::make("Limiter", false, Json::object()) };
    // Both EQ lanes use the parameter name "Low Gain" on purpose. If the missing plug-in's lane
    // were sent with its index 0, it would land on the real EQ.
    state->project().rowStates[1].targetLanes = {
        lane("fxid:Gone%230:Low Gain", { { 0.0, 0.1 } }, 0, "Low Gain"),
        lane("fxid:EQ%203-Band%230:Low Gain", { { 0.0, 0.2 } }, 1, "Low Gain"),
        lane("fxid:Compressor%230:Threshold", { { 0.0, 0.3 } }, 2, "Threshold"),
        lane("fx:7:Mix", { { 0.0, 0.4 } }, 7, "Mix"),   // outside the saved chain: sent as it is
    };
    state->project().rowStates[0].targetLanes = { lane("masterfxid:Gone%230:ceiling", { { 0.0, 0.5 } }, 0, "ceiling"),
                                                   lane("masterfxid:Limiter%230:ceiling", { { 0.0, 0.6 } }, 1, "ceiling") };

    ASSERT_TRUE(finish(Access::syncNativeAutomationForRow(*state, 1)).succeeded());
    // Only the calls that set effect curves are kept, each with the effect index it was sent to.
    // The clears and the gain, pan and volume calls say nothing about places in the chain.
    std::vector<std::pair<std::string, EncodableValue>> sent;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].method == "setTrackEffectAutomationPoints" || calls[i].method == "setMasterEffectAutomationPoints")
            sent.emplace_back(calls[i].method, argument(i, "effect"));
    // Traced from the lanes: saved 1 goes to 0, saved 2 to 1, 7 stays 7, and the master's saved 1
    // goes to 0. The two lanes of the missing plug-in leave no entry.
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, EncodableValue>> {
                        { "setTrackEffectAutomationPoints", EncodableValue(0) },
                        { "setTrackEffectAutomationPoints", EncodableValue(1) },
                        { "setTrackEffectAutomationPoints", EncodableValue(7) },
                        { "setMasterEffectAutomationPoints", EncodableValue(0) } }));
    // The place is converted for the call only. Written back into the lane, it would be shifted
    // once more by the next push and saved wrongly with the project.
    EXPECT_EQ(state->project().rowStates[1].targetLanes[1].lane.effectIndex, 1) << "the lane keeps its saved place";
    EXPECT_EQ(state->project().rowStates[1].targetLanes.size(), 4u);

    // A step's value at the playhead goes to the same places.
    struct Case
    {
        std::int64_t row;
        const char* targetId;
        std::vector<std::string> sentTo;   // the method and its effect index; none for the missing plug-in
    };
    // The master targets are asked for with row 0 because their lanes are held there.
    const Case steps[] = {
        { 1, "fxid:Gone%230:Low Gain", {} },
        { 1, "fxid:EQ%203-Band%230:Low Gain", { "setTrackEffect 0" } },
        { 1, "fxid:Compressor%230:Threshold", { "setTrackEffect 1" } },
        { 0, "masterfxid:Gone%230:ceiling", {} },
        { 0, "masterfxid:Limiter%230:ceiling", { "setMasterEffect 0" } },
    };
    for (const auto& step : steps)
    {
        calls.clear();
        // This sends a single value instead of a curve and goes through another method, so the
        // conversion of places has to hold here separately. For the missing plug-in it still
        // succeeds, just without a call.
        ASSERT_TRUE(finish(state->rowsArea().syncAutomationTargetToCurrentTime(step.row, step.targetId)).succeeded());
        std::vector<std::string> reached;
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].method == "setTrackEffect" || calls[i].method == "setMasterEffect")
                reached.push_back(calls[i].method + " " + std::to_string(argument(i, "effect").as<std::int32_t>()));
        // The text joins method and engine index, so a value sent to the right effect in the wrong
        // chain fails too.
        EXPECT_EQ(reached, step.sentTo) << step.targetId;
    }
}

// A MIDI clip moved to another row leaves its instrument lanes on the row it
// came from. The new row's push clears the clip's curves in the engine and
// sends them again from there; the old row's push leaves the clip alone.
TEST_F(EditorRowAutomationTest, AMovedMidiClipKeepsItsInstrumentCurvesWhenItsNewRowIsSent)
{
    // The clip is on row 1 while its lane, which names it by clip id, is on row 0. That is the
    // state after a move.
    addClip(1, "moved", 0.0, 1.0, ClipKind::midi, 9);
    state->project().rowStates[0].targetLanes = { lane("instrument:moved:drive", { { 10.0, 0.75 } }) };

    ASSERT_TRUE(finish(Access::syncNativeAutomationForRow(*state, 1)).succeeded());
    const auto sent = methods();
    const auto cleared = std::find(sent.begin(), sent.end(), "clearMidiClipPluginAutomation");
    const auto resent = std::find(sent.begin(), sent.end(), "setMidiClipPluginAutomationPoints");
    // Both must be found before the order is compared and before the position is used as an index
    // below.
    ASSERT_NE(cleared, sent.end());
    ASSERT_NE(resent, sent.end()) << "the clip's curve was cleared and never sent again";
    EXPECT_LT(cleared, resent);
    // Each recorded call has one entry in `sent`, so the distance from its start is the call's
    // index.
    const auto at = static_cast<std::size_t>(resent - sent.begin());
    EXPECT_EQ(argument(at, "clip"), EncodableValue(9));
    EXPECT_EQ(argument(at, "paramId"), EncodableValue("drive"));

    calls.clear();
    ASSERT_TRUE(finish(Access::syncNativeAutomationForRow(*state, 0)).succeeded());
    const auto old = methods();
    // No MIDI clip stands on row 0 now, so its push clears none. It does send the instrument lane
    // it holds, once, which sets the same curve on the clip again.
    EXPECT_EQ(std::count(old.begin(), old.end(), "clearMidiClipPluginAutomation"), 0);
    EXPECT_EQ(std::count(old.begin(), old.end(), "setMidiClipPluginAutomationPoints"), 1);
}

// The master's lanes travel with the row that holds them: once that row no
// longer stands first (moved down, or the lane was read from another row of a
// file), the lowest row holding points decides the master's curves. Row 0
// may still list the targets without points.
TEST_F(EditorRowAutomationTest, TheMastersCurvesComeFromTheFirstRowHoldingPoints)
{
    // These lanes match the master targets but have no points. If the first row listing a target
    // decided, the master would end up with empty curves.
    state->project().rowStates[0].targetLanes = { lane("master:gain", {}),
                                                   lane("masterfxid:Limiter%230:ceiling", {}, 0, "ceiling") };
    // A ramp from 0 to 1 over one second in a range of 0 to 3, so that a mapped value cannot be
    // mistaken for the plain fraction.
    auto gain = lane("master:gain", { { 0.0, 0.0 }, { 1000.0, 1.0 } });
    gain.lane.min = 0.0;
    gain.lane.max = 3.0;
    state->project().rowStates[1].targetLanes = { gain, lane("master:pan", { { 0.0, 0.2 } }),
                                                   lane("masterfxid:Limiter%230:ceiling", { { 0.0, 0.4 } }, 0, "ceiling") };

    // The master's push on its own: no call for any row is expected in the list below.
    ASSERT_TRUE(finish(state->rowsArea().syncNativeMasterAutomation()).succeeded());
    ASSERT_EQ(methods(), (std::vector<std::string> { "setMasterGainAutomationPoints", "setMasterPanAutomationPoints",
                                                     "clearMasterEffectAutomation", "setMasterEffectAutomationPoints" }));
    EXPECT_EQ(argument(0, "points"), pointList({ { 0.0, 0.0 }, { 1000.0, 1.0 } }));
    EXPECT_EQ(argument(1, "points"), pointList({ { 0.0, 0.2 } }));
    EXPECT_EQ(argument(3, "points"), pointList({ { 0.0, 0.4 } }));

    // The value at the playhead follows the same curve, whichever row asks.
    state->fields().transport.transportPosition = std::chrono::milliseconds(500);
    calls.clear();
    // Asked with row 0, whose own gain lane is empty; the value has to come from row 1's lane.
    ASSERT_TRUE(finish(state->rowsArea().syncAutomationTargetToCurrentTime(0, "master:gain")).succeeded());
    ASSERT_EQ(methods(), std::vector<std::string> { "setMasterGain" });
    // At 500 of 1000 ms the curve is at 0.5, and 0.5 of the range 0 to 3 is 1.5.
    EXPECT_EQ(argument(0, "gain"), EncodableValue(1.5)) << "halfway up the lane's range";
}

// Each push replaces what the engine holds, so a later one must not be
// overtaken by an earlier one still sending: the engine ends with the state
// the later one read. A row deleted while its push runs gets nothing more,
// and neither does the row that took its place. Both row pushes (the row
// alone, and the row followed by the master) go through the same queue.
TEST_F(EditorRowAutomationTest, OverlappingPushesLeaveTheEngineWithTheNewestState)
{
    // Replays the calls as the engine would take them: a clear empties the list and a set adds to
    // it. What remains is what the engine holds at the end, whatever was sent before. An entry
    // reads parameter@row, such as "a@1".
    const auto lanesAfterLastClear = [this] {
        std::vector<std::string> sent;
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].method == "clearTrackEffectAutomationForRow")
                sent.clear();
            else if (calls[i].method == "setTrackEffectAutomationPoints")
                sent.push_back(argument(i, "paramId").as<std::string>() + "@"
                               + std::to_string(argument(i, "row").as<std::int32_t>()));
        return sent;
    };
    // Leaves out the master's calls, so that one expected list fits both entries, the one that
    // pushes only the row and the one that goes on to the master.
    const auto rowMethods = [this] {
        auto sent = methods();
        std::erase_if(sent, [](const std::string& method) { return method.find("Master") != std::string::npos; });
        return sent;
    };
    struct Case
    {
        const char* entry;
        std::function<async::Task<>(EditorRows&, std::int64_t)> push;
    };
    const Case cases[] = {
        { "row only", [](EditorRows& rows, std::int64_t row) { return rows.syncNativeRowAutomationForRow(row); } },
        { "row and master", [](EditorRows& rows, std::int64_t row) { return rows.syncNativeAutomationForRow(row); } },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.entry);
        const auto push = [this, &each](std::int64_t row) { return each.push(state->rowsArea(), row); };
        // Back to two rows for each case, since the previous one ends with three.
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(1), testRow(2) }, false)).succeeded());
        // Mix state stays with a row when rows are applied again, as the last step of each case
        // shows. Without this reset, lanes from the previous case would still be there.
        for (auto& mix : state->project().rowStates)
            mix = EditorRowTable::newRowMixState();
        // This reference is used only until the rows are applied again; the later steps look the
        // row up anew.
        auto& lanes = state->project().rowStates[1].targetLanes;
        lanes = { lane("fx:0:a", { { 0.0, 0.5 } }, 0, "a"), lane("fx:1:b", { { 0.0, 0.5 } }, 1, "b") };
        calls.clear();

        // Pan is sent before the effect lanes are cleared, so the first push stops halfway, with
        // its effect lanes still to come.
        held.insert("setRowPanAutomationPoints");
        auto first = push(1);
        ASSERT_TRUE(settle());
        ASSERT_EQ(heldResults.size(), 1u);
        lanes.pop_back();   // the user removed the "b" lane meanwhile
        // Started while the first is stopped. It has to wait its turn rather than send right away,
        // or the rest of the first push would land on top of it.
        auto second = push(1);
        ASSERT_TRUE(settle());
        // Emptied before the release; otherwise the second push's own pan call would be held as
        // well and finish() would wait for it.
        held.clear();
        releaseHeld();
        ASSERT_TRUE(finish(first).succeeded());
        ASSERT_TRUE(finish(second).succeeded());
        // Only "a" is left. Had the first push come last with the lanes it started from, "b@1"
        // would still be in the engine.
        EXPECT_EQ(lanesAfterLastClear(), std::vector<std::string> { "a@1" });

        // The row goes while its push waits: the row now at its place keeps its own lanes.
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(1), testRow(2), testRow(3) }, false)).succeeded());
        state->project().rowStates[1].targetLanes = { lane("fx:0:gone", { { 0.0, 0.5 } }, 0, "gone") };
        calls.clear();
        held.insert("setRowGainAutomationPoints");
        auto orphaned = push(1);
        ASSERT_TRUE(settle());
        ASSERT_EQ(heldResults.size(), 1u);
        // Row 2 is deleted and row 3 moves up to index 1, the index the stopped push was started
        // with.
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(1), testRow(3) }, false)).succeeded());
        held.clear();
        releaseHeld();
        ASSERT_TRUE(finish(orphaned).succeeded());
        // These two calls had gone out before the row was deleted. Pan and the effect lanes are
        // missing, so the push checks for its row again after each wait instead of writing to
        // index 1.
        EXPECT_EQ(rowMethods(), (std::vector<std::string> { "setTrackAutomationPoints", "setRowGainAutomationPoints" }));

        // A push waiting its turn goes to its row where that row stands by then.
        state->project().rowStates[1].targetLanes = { lane("fx:0:late", { { 0.0, 0.5 } }, 0, "late") };
        held.insert("setRowGainAutomationPoints");
        // Row 0's push takes the turn and stops at its gain call, so the next one has to queue.
        auto running = push(0);
        ASSERT_TRUE(settle());
        auto waiting = push(1);
        // A new row on top moves row 3 from index 1 to index 2 while its push is still waiting.
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(4), testRow(1), testRow(3) }, false)).succeeded());
        // Removes what the running push sent under the old indexes, so the check sees only calls
        // made after the move.
        calls.clear();
        held.clear();
        releaseHeld();
        ASSERT_TRUE(finish(running).succeeded());
        ASSERT_TRUE(finish(waiting).succeeded());
        // The push was asked for index 1 and arrives at 2: a waiting push remembers its row and
        // looks up the index when its turn comes.
        EXPECT_EQ(lanesAfterLastClear(), std::vector<std::string> { "late@2" });
    }

    // The master's push the same: one started while another sends its effect
    // lanes comes after it, and a lane removed meanwhile is not sent again.
    state->project().rowStates[0].targetLanes = { lane("masterfxid:Limiter%230:ceiling", { { 0.0, 0.5 } }, 0, "ceiling"),
                                                   lane("masterfxid:Limiter%230:release", { { 0.0, 0.5 } }, 0, "release") };
    calls.clear();
    // Stops the first push at its first effect lane, after the master's clear and with "release"
    // still to be sent.
    held.insert("setMasterEffectAutomationPoints");
    auto first = state->rowsArea().syncNativeMasterAutomation();
    ASSERT_TRUE(settle());
    ASSERT_EQ(heldResults.size(), 1u);
    state->project().rowStates[0].targetLanes.pop_back();
    auto second = state->rowsArea().syncNativeMasterAutomation();
    ASSERT_TRUE(settle());
    held.clear();
    releaseHeld();
    ASSERT_TRUE(finish(first).succeeded());
    ASSERT_TRUE(finish(second).succeeded());
    std::vector<std::string> masterLanes;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].method == "clearMasterEffectAutomation")
            masterLanes.clear();
        else if (calls[i].method == "setMasterEffectAutomationPoints")
            masterLanes.push_back(argument(i, "paramId").as<std::string>());
    // The second push clears and sends "ceiling" alone. A list that also held "release" would mean
    // that the first push finished after it.
    EXPECT_EQ(masterLanes, std::vector<std::string> { "ceiling" });
}

// Every row's curves go out, one row after another, and a push of all rows
// waits for one still sending. A row deleted while an earlier one sends
// moves the rows below it up: each is pushed where it stands by its turn,
// none skipped.
TEST_F(EditorRowAutomationTest, PushingAllRowsLeavesEveryRowWithItsNewestLanes)
{
    // Per row, the lanes sent after that row's last clear.
    const auto lanesByRow = [this] {
        // Keyed by the row in the call. A clear makes an entry even when no lane follows, so a row
        // pushed without lanes would show up as an empty list and fail the comparison.
        std::map<std::int32_t, std::vector<std::string>> sent;
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].method == "clearTrackEffectAutomationForRow")
                sent[argument(i, "row").as<std::int32_t>()].clear();
            else if (calls[i].method == "setTrackEffectAutomationPoints")
                sent[argument(i, "row").as<std::int32_t>()].push_back(argument(i, "paramId").as<std::string>());
        return sent;
    };
    using Sent = std::map<std::int32_t, std::vector<std::string>>;
    ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(1), testRow(2), testRow(3) }, false)).succeeded());
    const char* names[] = { "one", "two", "three" };
    // Each lane is named after its row, so a curve sent to the wrong index can be told from the
    // parameter name.
    for (std::size_t row = 0; row < 3; ++row)
        state->project().rowStates[row].targetLanes = { lane(std::string("fx:0:") + names[row], { { 0.0, 0.5 } }, 0, names[row]) };
    state->project().rowStates[0].targetLanes.push_back(lane("fx:1:extra", { { 0.0, 0.5 } }, 1, "extra"));
    calls.clear();

    // The first push stops inside row 0, before that row's lanes are cleared and with rows 1 and 2
    // still to come.
    held.insert("setRowPanAutomationPoints");
    auto first = state->rowsArea().syncNativeAutomationForAllRows();
    ASSERT_TRUE(settle());
    ASSERT_EQ(heldResults.size(), 1u);
    state->project().rowStates[0].targetLanes.pop_back();   // "extra" removed while row 0 sends
    auto second = state->rowsArea().syncNativeAutomationForAllRows();
    ASSERT_TRUE(settle());
    held.clear();
    releaseHeld();
    ASSERT_TRUE(finish(first).succeeded());
    ASSERT_TRUE(finish(second).succeeded());
    // Each row ends with its own lane and "extra" is gone from row 0, so the second push ran after
    // the first had finished and read the lanes afresh.
    EXPECT_EQ(lanesByRow(), (Sent { { 0, { "one" } }, { 1, { "two" } }, { 2, { "three" } } }));

    calls.clear();
    // This time the name stays in `held` across the first release, so that the push stops once in
    // each row.
    held.insert("setRowPanAutomationPoints");
    auto pushing = state->rowsArea().syncNativeAutomationForAllRows();
    ASSERT_TRUE(settle());
    ASSERT_EQ(heldResults.size(), 1u);
    releaseHeld();   // row 0's; row 1 is sending now
    ASSERT_TRUE(settle());
    ASSERT_EQ(heldResults.size(), 1u);
    // Row 1, already sent, is deleted while row 2 is sending. Rows 2 and 3 move from indexes 1 and
    // 2 to 0 and 1.
    ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(2), testRow(3) }, false)).succeeded());
    calls.clear();
    held.clear();
    releaseHeld();
    ASSERT_TRUE(finish(pushing).succeeded());
    // "two" arrives at index 0 and "three" at 1. A push that simply counted indexes would look at
    // index 2 next, find no row there and leave "three" out.
    EXPECT_EQ(lanesByRow(), (Sent { { 0, { "two" } }, { 1, { "three" } } }));
}

// Clearing a row has to reset the engine as well as the project, or the old curves would go on
// playing under an empty row.
TEST_F(EditorRowAutomationTest, ClearingARowSendsItsResetCurves)
{
    auto& mix = state->project().rowStates[1];
    mix.volumeAutomation = { { 0.0, 0.1 }, { 900.0, 0.2 } };
    mix.targetLanes = { lane("mix:gain", { { 0.0, 0.4 } }), lane("fxid:k:p", { { 0.0, 0.4 } }, 0, "p") };
    // The fake engine answers that the row has no effects.
    answers["getTrackEffectsForRow"] = success(EncodableValue(EncodableList {}));

    ASSERT_TRUE(finish(Access::clearRowContent(*state, 1)).succeeded());
    std::vector<std::string> rowCurves;
    // Clearing may make other calls too; only those about automation are compared.
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].method.find("Automation") != std::string::npos)
        {
            rowCurves.push_back(calls[i].method);
            if (calls[i].method == "setTrackAutomationPoints")
            {
                // The reset volume is a curve of one point, 0.75 at time 0, not an empty list.
                // Gain and pan do go out empty.
                EXPECT_EQ(argument(i, "points"), pointList({ { 0.0, 0.75 } }, "volume"));
            }
            if (calls[i].method == "setRowGainAutomationPoints" || calls[i].method == "setRowPanAutomationPoints")
            {
                EXPECT_EQ(argument(i, "points"), EncodableValue(EncodableList {}));
            }
        }
    // The effect lanes are cleared and nothing is set after it, since the "p" lane is gone. No
    // instrument clear appears because the row holds no MIDI clip, and the master's curves follow
    // as in any row push.
    EXPECT_EQ(rowCurves, (std::vector<std::string> { "setTrackAutomationPoints", "setRowGainAutomationPoints",
                                                     "setRowPanAutomationPoints", "clearTrackEffectAutomationForRow",
                                                     "setMasterGainAutomationPoints", "setMasterPanAutomationPoints",
                                                     "clearMasterEffectAutomation" }));
    // The project side matches a newly made row, so no curve is left to be sent again by the next
    // push.
    EXPECT_EQ(state->project().rowStates[1], EditorRowTable::newRowMixState());
}

TEST_F(EditorRowAutomationTest, TheProjectLengthIsTheLastClipEndAndRebuildsTheViewOnlyWhenItChanges)
{
    // The ends are 2 s for "a", 1 + 4 = 5 s for "b" and 3 + 2 = 5 s for "c". The handles are kept
    // because a removed clip has to be passed in after it has left the project.
    const auto first = addClip(0, "a", 0.0, 2.0, ClipKind::audio);
    const auto last = addClip(1, "b", 1.0, 4.0, ClipKind::audio);
    const auto twin = addClip(0, "c", 3.0, 2.0, ClipKind::audio);   // ends with b
    const auto length = [this] { return state->project().projectDuration; };

    viewRefreshes = 0;
    // The first list names changed clips and the second removed ones. With both empty, the length
    // comes from the clips already in the project.
    Access::updateOverallDurationIfNeeded(*state, {}, {}, false);
    EXPECT_EQ(length(), std::chrono::seconds(5));
    EXPECT_EQ(viewRefreshes, 1);

    // Two clips end at 5 s: removing one of them keeps the length and the view.
    auto& clips = state->project().clips;
    // Takes out "b", the second clip, before the update is told of it.
    clips.erase(clips.begin() + 1);
    Access::updateOverallDurationIfNeeded(*state, {}, { last }, false);
    EXPECT_EQ(length(), std::chrono::seconds(5));
    EXPECT_EQ(viewRefreshes, 1);

    // A changed clip is filed again under its new end.
    twin->offset = 0.5;
    // "c" now ends at 0.5 + 2 = 2.5 s, still later than "a" at 2 s. If its old end of 5 s were
    // kept, the length would not shrink.
    Access::updateOverallDurationIfNeeded(*state, { twin }, {}, false);
    EXPECT_EQ(length(), std::chrono::milliseconds(2500));
    EXPECT_EQ(viewRefreshes, 2);

    // Not shown, or told not to: stored without a rebuild.
    mounted = false;
    // The project holds "a" and "c" by now, so this removes "c".
    clips.erase(clips.begin() + 1);
    Access::updateOverallDurationIfNeeded(*state, {}, { twin }, false);
    EXPECT_EQ(length(), std::chrono::seconds(2));
    mounted = true;
    clips.clear();
    // The last argument turns the rebuild off, even though the editor is on screen again.
    Access::updateOverallDurationIfNeeded(*state, {}, { first }, false, false);
    EXPECT_EQ(length(), std::chrono::seconds(0)) << "no clips, no length";
    // Still 2: the last two updates changed the length from 2.5 s to 2 s and then to 0 without
    // asking for a rebuild.
    EXPECT_EQ(viewRefreshes, 2);
}

// The remembered positions are applied one at a time, and each move shifts the other clips, so the
// order of the moves affects the result.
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
    // Starting from "abcd", moving d to 0 gives "dabc", and a to 9, limited to the last place,
    // gives "dbca". The spaces around " d " do not stop it from matching, and an id without a clip
    // is passed over.
    Access::restoreClipOrderIndexes(*state, { { " d ", 0 }, { "a", 9 }, { "unknown", 1 } });
    EXPECT_EQ(order(), "dbca") << "d to the front first, then a past the end to the last place";
    Access::restoreClipOrderIndexes(*state, {});
    EXPECT_EQ(order(), "dbca");
}


// ---- Automation undo steps on the editor

class EditorRowAutomationUndoTest : public EditorRowAutomationTest
{
protected:
    // Makes an undo step from its saved JSON, the way a reopened project gets its steps back. Text
    // that does not parse is recorded as a failure and an empty value is passed on, so callers
    // still check the result for null.
    EditorUndoActionPtr rebuild(std::string_view text)
    {
        auto command = parseJsonText(text);
        EXPECT_TRUE(command.ok()) << text;
        return state->undo().actionFromPersistedCommand(command.ok() ? std::move(command).value() : Json(), "restored");
    }

    // Finds a lane by its target id, or gives null when the row has none. The pointer leads into
    // the row's list and is good only until that list changes; a row index out of range throws.
    const AutomationTargetLane* laneOf(std::size_t row, std::string_view targetId) const
    {
        for (const auto& target : state->project().rowStates.at(row).targetLanes)
            if (target.lane.targetId == targetId)
                return &target;
        return nullptr;
    }
};

// Moves the playhead to the middle of a ramp and pushes one target after another, checking the
// engine call, the remembered value and the refresh of the effects panel.
TEST_F(EditorRowAutomationUndoTest, TheTargetAtThePlayheadGoesToTheEngineAndIsRemembered)
{
    addClip(1, "synth", 0.0, 1.0, ClipKind::midi, 9);
    state->fields().transport.transportPosition = std::chrono::milliseconds(500);
    const AutomationPoints ramp { { 0.0, 0.0 }, { 1000.0, 1.0 } };
    // All four targets share the ramp and differ in range, so any difference in the pushed values
    // comes from the mapping alone.
    const auto ranged = [&ramp](std::string id, double min, double max, std::int64_t effectIndex = -1, std::string param = {}) {
        auto target = lane(std::move(id), ramp, effectIndex, std::move(param));
        target.lane.min = min;
        target.lane.max = max;
        return target;
    };
    state->project().rowStates[1].targetLanes = { ranged("mix:gain", 0.0, 3.0), ranged("mix:pan", 0.0, 1.0),
                                                  ranged("fx:1:mix", 0.0, 100.0, 1, "mix"),
                                                  ranged("instrument:synth:cutoff", 0.0, 100.0) };
    std::vector<std::int64_t> effectPanels;
    // Takes the place of the panel refresh and notes the row it was asked for.
    state->undo().effectRefresh().hooks().refreshRowEffectsPanel = [&effectPanels](std::int64_t row) {
        effectPanels.push_back(row);
    };
    struct Case
    {
        const char* targetId;
        const char* method;
        const char* key;
        double value;
    };
    // The curve is at 0.5 at 500 ms: mapped into each target's range, except
    // that an instrument takes the normalised value.
    const Case cases[] = {
        { "mix:gain", "setRowGain", "gain", 1.5 },
        { "mix:pan", "setRowPan", "pan", 0.5 },
        { "fx:1:mix", "setTrackEffect", "value", 50.0 },
        { "instrument:synth:cutoff", "setMidiClipPluginParameter", "value", 0.5 },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.targetId);
        calls.clear();
        ASSERT_TRUE(finish(state->rowsArea().syncAutomationTargetToCurrentTime(1, each.targetId)).succeeded());
        ASSERT_EQ(methods(), std::vector<std::string> { each.method });
        EXPECT_EQ(argument(0, each.key), EncodableValue(each.value));
        // The key is the row index, a bar and the target id. The value kept is the fraction 0.5,
        // not the 1.5 or 50 that was sent, so it is the same for all four targets.
        EXPECT_DOUBLE_EQ(state->rowsArea().lastPushedAutomationValues.at(std::string("1|") + each.targetId), 0.5);
    }
    // One refresh for four pushes: only the effect target touches what the effects panel shows.
    EXPECT_EQ(effectPanels, std::vector<std::int64_t> { 1 });

    // Volume goes with the row's own curve, and a target without points has no value to push.
    calls.clear();
    ASSERT_TRUE(finish(state->rowsArea().syncAutomationTargetToCurrentTime(1, "volume")).succeeded());
    // Row 0 has no gain lane, so there is nothing to evaluate. Neither this nor the volume request
    // is an error.
    ASSERT_TRUE(finish(state->rowsArea().syncAutomationTargetToCurrentTime(0, "mix:gain")).succeeded());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(state->rowsArea().lastPushedAutomationValues.size(), 4u);
}

TEST_F(EditorRowAutomationUndoTest, AStepFollowsItsRowIdOrElseKeepsToItsIndex)
{
    // Both steps were saved for index 1, but this one also carries the row's id. The swap below
    // separates the two: the id leads to index 0, the bare index stays at 1.
    const auto byId = rebuild(R"({"type": "targetAutomation", "row": 1, "stableRowId": 2, "targetId": "mix:gain",
                                  "oldPoints": [], "newPoints": [{"x": 0.0, "volume": 0.25}]})");
    const auto byIndex = rebuild(R"({"type": "targetAutomation", "row": 1, "targetId": "mix:pan",
                                     "oldPoints": [], "newPoints": [{"x": 0.0, "volume": 0.75}]})");
    ASSERT_NE(byId, nullptr);
    ASSERT_NE(byIndex, nullptr);
    // An old value under the key the step will use after the swap. If redo left it alone, the
    // check further down would read 0.9.
    state->rowsArea().lastPushedAutomationValues["0|mix:gain"] = 0.9;

    ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(2), testRow(1) }, false)).succeeded());
    ASSERT_TRUE(finish(byId->redo()).succeeded());
    ASSERT_TRUE(finish(byIndex->redo()).succeeded());
    ASSERT_NE(laneOf(0, "mix:gain"), nullptr) << "row 2 is at index 0 now";
    EXPECT_EQ(laneOf(0, "mix:gain")->lane.points, (AutomationPoints { { 0.0, 0.25 } }));
    ASSERT_NE(laneOf(1, "mix:pan"), nullptr) << "the stored index, whichever row holds it";
    EXPECT_EQ(laneOf(1, "mix:pan")->lane.points, (AutomationPoints { { 0.0, 0.75 } }));
    // The value pushed for the target is the new curve's, not the one left from before.
    EXPECT_DOUBLE_EQ(state->rowsArea().lastPushedAutomationValues.at("0|mix:gain"), 0.25);

    // The row with id 2 is gone, so the step has nowhere to go. Undo ends with a named failure,
    // which the caller can tell from success.
    ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(1) }, false)).succeeded());
    EXPECT_EQ(testing::failureText(finish(byId->undo())), "automation_row_target_missing");
}

// The row holds no gain lane when the step comes back: the lane made for it
// covers the gain-UI scale, so the value at the playhead is a gain, not a
// fraction of one.
TEST_F(EditorRowAutomationUndoTest, AGainStepOnARowWithoutAGainLanePushesAGain)
{
    // Saved with an index only and no lane behind it, so redo has to make the lane itself,
    // including its range and parameter name.
    const auto step = rebuild(R"({"type": "targetAutomation", "row": 1, "targetId": "mix:gain",
                                  "oldPoints": [], "newPoints": [{"x": 0.0, "volume": 0.25}]})");
    ASSERT_NE(step, nullptr);
    calls.clear();
    ASSERT_TRUE(finish(step->redo()).succeeded());
    ASSERT_NE(laneOf(1, "mix:gain"), nullptr);
    EXPECT_EQ(laneOf(1, "mix:gain")->lane.paramId, "gain");
    std::vector<EncodableValue> gains;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].method == "setRowGain")
            gains.push_back(argument(i, "gain"));
    // The point at 0.25 goes out as 0.75, which is a quarter of a range from 0 to 3. With a range
    // of 0 to 1 it would have gone out as 0.25.
    EXPECT_EQ(gains, std::vector<EncodableValue> { EncodableValue(0.75) });
}

TEST_F(EditorRowAutomationUndoTest, AStepKeepsItsOwnPointsWhenTheLaneIsEditedAfterwards)
{
    const auto step = rebuild(R"({"type": "rowAutomation", "row": 0, "stableRowId": 1,
                                  "oldPoints": [{"x": 0.0, "volume": 0.75}],
                                  "newPoints": [{"x": 0.0, "volume": 0.5}, {"x": 1000.0, "volume": 1.0}]})");
    ASSERT_NE(step, nullptr);
    // Written down before the first redo, to be compared at the end when the live curve has been
    // edited twice.
    const auto command = writeJsonText(*step->toPersistedUndoCommand());
    const AutomationPoints oldPoints { { 0.0, 0.75 } };
    const AutomationPoints newPoints { { 0.0, 0.5 }, { 1000.0, 1.0 } };

    ASSERT_TRUE(finish(step->redo()).succeeded());
    auto& volume = state->project().rowStates[0].volumeAutomation;
    EXPECT_EQ(volume, newPoints);
    EXPECT_EQ(callsOf("setTrackAutomationPoints").size(), 1u);
    // Changes the live curve both in place and in length, so a step sharing its points with the
    // row would be caught either way.
    volume[0].value = 0.9;
    volume.push_back({ 2000.0, 0.1 });

    // Undo puts back the whole old curve and does not try to take back the edits made in between.
    ASSERT_TRUE(finish(step->undo()).succeeded());
    EXPECT_EQ(state->project().rowStates[0].volumeAutomation, oldPoints);
    // The same check for the other direction: this edits the curve undo has just put in place.
    state->project().rowStates[0].volumeAutomation[0].value = 0.2;
    ASSERT_TRUE(finish(step->redo()).succeeded());
    EXPECT_EQ(state->project().rowStates[0].volumeAutomation, newPoints);
    // The saved form has not picked up any of the edits either, so a reopened project would get
    // the same step.
    EXPECT_EQ(writeJsonText(*step->toPersistedUndoCommand()), command);
}

// A save (or an engine push) folds automation clips into their lane's points;
// undoing a clips step afterwards gives back the lane beneath the clips,
// not the folded curve, also for a target that had no lane before.
TEST_F(EditorRowAutomationUndoTest, AClipsStepUndoneAfterItsClipsWereFoldedGivesBackTheLaneBeneathThem)
{
    // Builds a step that adds one clip, starting at 250 ms and 1000 ms long, to a target that had
    // no clips. The target id goes in twice, for the step and for the clip.
    const auto clipsStep = [this](const char* targetId) {
        return rebuild(std::string(R"({"type": "targetAutomationClips", "row": 1, "targetId": ")") + targetId
                       + R"(", "oldClips": [], "newClips": [{"id": "ride", "targetId": ")" + targetId
                       + R"(", "row": 1, "lane": 0, "startMs": 250.0, "lengthMs": 1000.0,
                            "points": [{"x": 0.0, "volume": 0.3}, {"x": 1000.0, "volume": 0.8}]}]})");
    };
    const AutomationPoints own { { 0.0, 0.5 }, { 2000.0, 0.9 } };
    auto pan = lane("mix:pan", own);
    pan.lane.label = "Pan";
    state->project().rowStates[1].targetLanes = { pan };
    // Volume is kept outside targetLanes, in the row's own curve, so it needs its own starting
    // points and its own check after each undo.
    state->project().rowStates[1].volumeAutomation = own;
    struct Case
    {
        const char* targetId;
        bool hadLane;
    };
    // Gain is the target without a lane of its own. Each case ends in an undo that restores the
    // row, so the next one starts from the same lanes.
    const Case cases[] = { { "mix:gain", false }, { "mix:pan", true }, { "volume", true } };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.targetId);
        const auto lanesBefore = state->project().rowStates[1].targetLanes;
        const auto step = clipsStep(each.targetId);
        ASSERT_NE(step, nullptr);
        ASSERT_TRUE(finish(step->redo()).succeeded());
        // The step notes the lane beneath the clips when it is redone and writes it as "baseLane".
        // After the fold the row no longer shows what was there.
        const auto base = step->toPersistedUndoCommand()->at("baseLane");
        if (each.hadLane)
            EXPECT_EQ(base.at("points"), automationPointsToJson(own)) << "the lane as the first redo found it";
        else
            EXPECT_TRUE(base.is_null()) << "no lane beneath the clips";

        // Turns the row's clips into lane points, as saving does.
        migrateAutomationClipsToLanePoints(state->project());
        auto& mix = state->project().rowStates[1];
        ASSERT_TRUE(mix.automationClips.empty()) << "folded";
        // Guards the test itself: if the fold had changed nothing, the checks after undo would
        // pass without proving anything.
        ASSERT_FALSE(mix.volumeAutomation == own && mix.targetLanes == lanesBefore) << "the fold wrote the curve";

        ASSERT_TRUE(finish(step->undo()).succeeded());
        // For gain this also means that the lane made by the fold is removed again, not left
        // behind empty.
        EXPECT_EQ(mix.targetLanes, lanesBefore);
        EXPECT_EQ(mix.volumeAutomation, own);
        // Rebuilt from what it wrote, the step does the same after a reopen.
        const auto rebuilt = rebuild(writeJsonText(*step->toPersistedUndoCommand()));
        ASSERT_NE(rebuilt, nullptr);
        ASSERT_TRUE(finish(rebuilt->redo()).succeeded());
        migrateAutomationClipsToLanePoints(state->project());
        // The step rebuilt from JSON goes through the same redo, fold and undo, so the lane
        // beneath the clips must survive being written and read back.
        ASSERT_TRUE(finish(rebuilt->undo()).succeeded());
        EXPECT_EQ(mix.targetLanes, lanesBefore);
        EXPECT_EQ(mix.volumeAutomation, own);
    }
}

} // namespace
} // namespace tramelo
