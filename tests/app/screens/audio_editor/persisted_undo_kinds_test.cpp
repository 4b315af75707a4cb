// Persisted undo commands: the loose value readers, the snapshot forms the
// commands carry, and every command kind: its golden command rebuilds into a
// step that writes the same command again, and a command whose preconditions
// fail rebuilds into nothing. Each kind adds its rows to the tables here.
#include "app/core/json_decode_error.h"
#include "app/core/json_fields.h"
#include "app/models/audio_track_serialization.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/clip_presence_actions.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/delete_row_action.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"
#include "app/screens/audio_editor/persisted_undo_values.h"
#include "app/screens/audio_editor/phone_mic_cleanup_metadata_action.h"
#include "app/screens/audio_editor/row_create_undo_action.h"
#include "app/screens/audio_editor/row_flag_undo_actions.h"
#include "app/screens/audio_editor/row_layout_snapshot_action.h"
#include "app/screens/audio_editor/row_role_override_undo_action.h"
#include "app/screens/audio_editor/row_selection_undo_action.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

// Checks the saved form of undo steps in both directions: loose JSON into typed values and
// snapshots, commands into steps, and steps back into commands. The json helper turns the literals
// of the tests into values; the first tests hand these straight to the readers, while the kinds
// fixture rebuilds whole commands against an editor with three rows. Rebuilding has three
// outcomes, and each has its own table or test: a step, no step when a precondition fails, or a
// JsonDecodeError when a strict reader meets the wrong type. The writer tests at the end build the
// actions by hand, mostly with empty callbacks, and look at what they write. Many comparisons are
// made on written text, where 0 and 0.0 differ.
Json json(std::string_view text)
{
    auto parsed = parseJsonText(text);
    // Recorded with ADD_FAILURE because a fatal gtest assertion needs a function returning void.
    // The test goes on with a null value, so a broken literal shows up here and probably again in
    // a later expectation.
    if (! parsed.ok())
        ADD_FAILURE() << "not JSON: " << text;
    return parsed.ok() ? std::move(parsed).value() : Json();
}

// ---- Loose value readers

TEST(PersistedUndoValues, IntegersAreReadFromNumbersAndIntegerTextOnly)
{
    struct Case
    {
        // JSON text, not a plain string: an escaped quote inside it makes the value a JSON string.
        const char* value;
        std::optional<std::int64_t> expected;
    };
    // Numbers are cut towards zero, so 3.9 gives 3 and -3.9 gives -3. Text is trimmed and must be
    // an integer as a whole, so the text 3.0 is refused although a fractional number is not. The
    // largest signed 64-bit value still reads; 18446744073709551615 needs an unsigned type and
    // gives nothing, and 9.3e18 lies just above the signed limit of about 9.22e18.
    const Case cases[] = {
        { "3", 3 },
        { "3.9", 3 },
        { "-3.9", -3 },
        { "\"3\"", 3 },
        { "\" -3 \"", -3 },
        { "\"3.0\"", std::nullopt },
        { "\"x\"", std::nullopt },
        { "true", std::nullopt },
        { "null", std::nullopt },
        { "[]", std::nullopt },
        { "9223372036854775807", 9223372036854775807 },
        { "18446744073709551615", std::nullopt },
        // A double beyond the 64-bit range has no integer to truncate to.
        { "1e300", std::nullopt },
        { "-1e300", std::nullopt },
        { "9.3e18", std::nullopt },
    };
    for (const auto& each : cases)
        EXPECT_EQ(valueInt(json(each.value)), each.expected) << each.value;
    EXPECT_EQ(commandInt(json(R"({"clipIndex": "3"})"), "clipIndex"), 3);
    // An absent key gives the same empty result as an unreadable value, so callers cannot tell the
    // two apart.
    EXPECT_EQ(commandInt(json(R"({})"), "clipIndex"), std::nullopt);
}

TEST(PersistedUndoValues, RealsAndBooleansAreReadLoosely)
{
    EXPECT_EQ(valueDouble(json("2")), 2.0);
    // Text is trimmed before it is read as a number, and the exponent form counts as a number too.
    EXPECT_EQ(valueDouble(json("\" 2.5 \"")), 2.5);
    EXPECT_EQ(valueDouble(json("\"1e-3\"")), 0.001);
    EXPECT_EQ(valueDouble(json("\"x\"")), std::nullopt);
    // No finite number could be written back into a history.
    EXPECT_EQ(valueDouble(json("\"1e999\"")), std::nullopt);
    EXPECT_EQ(valueDouble(json("\"nan\"")), std::nullopt);
    // Boolean text is trimmed and read in any letter case. The number 1 is refused below, so there
    // is no numeric form of true.
    EXPECT_EQ(valueBool(json("\" TRUE \"")), true);
    EXPECT_EQ(valueBool(json("\"false\"")), false);
    EXPECT_EQ(valueBool(json("false")), false);
    EXPECT_EQ(valueBool(json("1")), std::nullopt);
    EXPECT_EQ(commandClipId(json(R"({"clipId": " id "})")), "id");
    // A null id reads as empty text, the same value that stands for a clip without an id.
    EXPECT_EQ(commandClipId(json(R"({"clipId": null})")), "");
}

TEST(PersistedUndoValues, ListsAndMapsSkipWhatTheyCannotRead)
{
    // Unreadable entries are dropped and the rest close up: five entries become three, and the 3
    // moves from index 4 to index 2.
    EXPECT_EQ(commandDoubleList(json(R"([1, "2.5", "x", null, 3])")), (std::vector<double> { 1.0, 2.5, 3.0 }));
    EXPECT_TRUE(commandDoubleList(json(R"({"a": 1})")).empty());
    // Unlike the list above, a map keeps the key of a value it cannot read and gives it 0.0, as c
    // shows.
    EXPECT_EQ(commandDoubleMap(json(R"({"a": 1, "b": "2", "c": "x"})")),
              (std::map<std::string, double> { { "a", 1.0 }, { "b", 2.0 }, { "c", 0.0 } }));
    // Objects alone count as payloads: the 3 and the text are skipped, while the empty object
    // stays, which makes two.
    EXPECT_EQ(commandClipPayloads(json(R"([{"clipId": "a"}, 3, "b", {}])")).size(), 2u);
    // An entry that is no object is skipped without complaint, whereas an object lacking a number
    // throws, as the test after this one shows.
    EXPECT_EQ(commandAutomationPoints(json(R"([{"x": 1, "volume": 0.5}, 3])")), (AutomationPoints { { 1.0, 0.5 } }));
    // The unreadable second entry still takes up a place, so the lists that follow it keep their
    // positions.
    EXPECT_EQ(commandAutomationPointLists(json(R"([[{"x": 1, "volume": 0.5}], 3])")).size(), 2u);
    // The first of two keys that trim alike wins; blank keys and negative positions are dropped.
    EXPECT_EQ(commandDeletedRowClipIndexes(json(R"({" a ": 1, "a": 2, " ": 3, "b": -1, "c": "4", "d": "x"})")),
              (std::map<std::string, std::int64_t> { { "a", 1 }, { "c", 4 } }));
}

TEST(PersistedUndoValues, APointWithoutNumbersIsAnError)
{
    // Points are read strictly: the text 1 is refused as a coordinate although the loose number
    // reader would accept it, and neither coordinate has a default.
    for (const auto* points : { R"([{"x": "1", "volume": 0.5}])", R"([{"volume": 0.5}])", R"([{"x": 1}])" })
        EXPECT_THROW(commandAutomationPoints(json(points)), JsonDecodeError) << points;
    // The same strictness reaches through the nesting by row and by target: one bad point makes
    // the whole map throw.
    EXPECT_THROW(commandNestedAutomationPointsByRow(json(R"({"0": {"gain": [{"x": true, "volume": 1}]}})")),
                 JsonDecodeError);
}

// ---- Snapshot forms

TEST(PersistedUndoSnapshots, ARowLayoutAlwaysHasARowAndOnlyNamedGroups)
{
    // Four ways of having no usable row: no list, an empty list, a list without objects, and a
    // value that is not a map. Each gives one default row, so a restored layout is never without
    // rows.
    for (const auto* value : { R"({})", R"({"rows": []})", R"({"rows": [3, "x"]})", R"(7)" })
    {
        const auto layout = commandRowLayoutSnapshot(json(value));
        ASSERT_EQ(layout.rows.size(), 1u) << value;
        EXPECT_EQ(layout.rows[0].name, "Track 1");
        // An id of -1 marks a row whose command gave none, which keeps it apart from the real ids
        // used in these tests.
        EXPECT_EQ(layout.rows[0].rowId, -1);
        EXPECT_EQ(layout.rows[0].iconId, 0);
    }
    const auto layout = commandRowLayoutSnapshot(
        json(R"({"rows": [{"rowId": 4, "name": "Keys", "kind": "instrument"}],
                 "trackGroups": [{"id": " ", "name": "Lost"}, {"id": "g1", "rowIds": [4]}]})"));
    // The group with a blank id is dropped even though it has a name; g1 has no name and stays.
    ASSERT_EQ(layout.groups.size(), 1u);
    EXPECT_EQ(layout.groups[0].id, "g1");
    EXPECT_TRUE(layout.rows[0].isInstrumentLane());
}

TEST(PersistedUndoSnapshots, ARowLayoutReadsBackAsWrittenWithoutTheHostedState)
{
    RowLayoutSnapshot layout;
    TimelineRow row;
    row.rowId = 9;
    row.name = "Keys";
    row.kind = TimelineRowKind::instrument;
    row.instrumentId = "Piano";
    row.hostedInstrumentStateBase64 = "12.abc";
    row.color = 5;
    layout.rows.push_back(row);
    TrackGroup group;
    group.id = "g";
    group.rowIds = { 9 };
    layout.groups.push_back(group);
    const auto written = rowLayoutSnapshotToJson(layout);
    // The hosted instrument's state is left out of a written layout, so it has to come from
    // elsewhere on a restore; the next test covers that.
    EXPECT_FALSE(written["rows"][0].contains("hostedInstrumentStateB64"));
    // The expected layout has to lose the state as well, or the round trip could not compare
    // equal.
    row.hostedInstrumentStateBase64.clear();
    layout.rows[0] = row;
    EXPECT_EQ(commandRowLayoutSnapshot(written), layout);
}

TEST(PersistedUndoSnapshots, ASavedLayoutKeepsTheRowsCurrentHostedStates)
{
    auto layout = commandRowLayoutSnapshot(json(R"({"rows": [{"rowId": 4, "name": "Keys", "kind": "instrument"},
                                                            {"rowId": 5, "name": "Pad", "kind": "instrument"},
                                                            {"rowId": 6, "name": "New"}]})"));
    auto keys = testing::testRow(4);
    keys.hostedInstrumentStateBase64 = "8.state4";
    auto other = testing::testRow(7);
    other.hostedInstrumentStateBase64 = "8.state7";
    // States are matched by row id, not by position: row 4 comes first in the layout and second in
    // the current rows. Row 5 has no current counterpart and stays empty, and the state of row 7
    // goes nowhere because the layout has no such row.
    const auto filled = withCurrentHostedInstrumentStates(layout, { other, keys });
    EXPECT_EQ(filled.rows[0].hostedInstrumentStateBase64, "8.state4");
    EXPECT_EQ(filled.rows[1].hostedInstrumentStateBase64, "");
    EXPECT_EQ(filled.rows[2].hostedInstrumentStateBase64, "");
    // Only the hosted state is taken over; the name stays that of the saved layout.
    EXPECT_EQ(filled.rows[0].name, "Keys");
}

TEST(PersistedUndoSnapshots, ATempoSnapshotFallsBackToTheEditorsTempoAndClampsTheMetre)
{
    // Deliberately not a common tempo and metre, so a value that falls back to the editor can be
    // recognised in the results.
    const ProjectTempoDefaults editor { 90.0, 3, 8 };
    struct Case
    {
        const char* value;
        double tempo;
        std::int64_t numerator;
        std::int64_t denominator;
    };
    // A value that is absent or unreadable takes the editor's, while a readable one out of range
    // is adjusted instead. In the third case the numerator 20 becomes 12 and the denominator 3
    // becomes 4, not the editor's 8. In the fourth the numerator 0 becomes 1, and the denominator
    // given as text reads as 16.
    const Case cases[] = {
        { R"({})", 90.0, 3, 8 },
        { R"("not a map")", 90.0, 3, 8 },
        { R"({"tempo": "128.5", "timeSignatureNumerator": 20, "timeSignatureDenominator": 3})", 128.5, 12, 4 },
        { R"({"tempo": "x", "timeSignatureNumerator": 0, "timeSignatureDenominator": "16"})", 90.0, 1, 16 },
    };
    for (const auto& each : cases)
    {
        const auto snapshot = commandProjectTempoSnapshot(json(each.value), editor);
        EXPECT_EQ(snapshot.tempo, each.tempo) << each.value;
        EXPECT_EQ(snapshot.timeSignatureNumerator, each.numerator) << each.value;
        EXPECT_EQ(snapshot.timeSignatureDenominator, each.denominator) << each.value;
    }
}

TEST(PersistedUndoSnapshots, ATempoSnapshotReadsBackAsWritten)
{
    ProjectTempoSnapshot snapshot;
    snapshot.tempo = 100.0;
    snapshot.timeSignatureNumerator = 7;
    snapshot.timeSignatureDenominator = 8;
    snapshot.clipOffsetsSec = { 0.0, 2.5 };
    snapshot.clipIds = { "a", "b" };
    // The second clip has no automation, yet its empty list must survive the round trip, because
    // the lists line up with the clip ids by position.
    snapshot.clipVolumeAutomation = { { { 0.0, 1.0 } }, {} };
    snapshot.rowVolumeAutomation = { { { 10.0, 0.5 } } };
    // Nested twice: by row index, then by automation target. The row index is an integer here and
    // becomes a text key in JSON.
    snapshot.rowPluginAutomation[2]["inst:5:cutoff"] = { { 1.0, 0.25 } };
    AutomationClipSnapshot clip;
    clip.id = "c1";
    clip.targetId = "volume";
    clip.label = "Fade";
    clip.patternId = "p1";
    snapshot.rowAutomationClips[1]["volume"] = { clip };
    snapshot.loopEnabled = true;
    snapshot.loopStartMs = 1000;
    snapshot.loopEndMs = 5000;
    const auto written = snapshot.toJson();
    // A whole tempo is still written as a float and the loop times as integers; the golden
    // commands further down rely on this spelling.
    EXPECT_TRUE(written["tempo"].is_number_float());
    EXPECT_TRUE(written["loopEndMs"].is_number_integer());
    // The defaults passed in are not the snapshot's values, so 100 at 7/8 has to come out of the
    // written command.
    EXPECT_EQ(commandProjectTempoSnapshot(written, {}), snapshot);
}

TEST(PersistedUndoSnapshots, NestedRowMapsKeepOnlyRowsThatAreIndexes)
{
    const auto tempo = commandProjectTempoSnapshot(
        json(R"({"rowPluginAutomation": {"2": {"t": [{"x": 1, "volume": 1}]}, "x": {"t": []}, "-3": {"t": []}},
                 "rowAutomationClips": {"1": "not a map"}})"),
        {});
    // Of the keys 2, x and -3 only the first is a row index; the others are dropped together with
    // their contents.
    ASSERT_EQ(tempo.rowPluginAutomation.size(), 1u);
    EXPECT_EQ(tempo.rowPluginAutomation.begin()->first, 2);
    ASSERT_EQ(tempo.rowAutomationClips.size(), 1u);
    // The key 1 is a valid row whose value cannot be read, so the row stays with an empty map
    // instead of disappearing.
    EXPECT_TRUE(tempo.rowAutomationClips.at(1).empty());
    // The point has no x. Nested lists are as strict about points as flat ones, so the whole
    // snapshot fails.
    EXPECT_THROW(commandProjectTempoSnapshot(json(R"({"rowVolumeAutomation": [[{"volume": 1}]]})"), {}), JsonDecodeError);
}

TEST(PersistedUndoSnapshots, StretchSnapshotsReadTheirModesAndClipKeys)
{
    // Clip keys follow another rule than row keys: -1 is kept and only a, which is no integer, is
    // dropped, leaving two. The warp mode is trimmed and put in lower case, so BEATS reads as
    // beats, and a mode that is not known, such as stretch, becomes complex.
    const auto mode = commandTempoStretchUiModeSnapshot(json(R"({"enabled": "true",
        "clipSnapshots": {"0": {"tempoWarpMode": " BEATS "}, "a": {}, "-1": {"tempoWarpMode": "stretch"}}})"));
    EXPECT_TRUE(mode.enabled);
    EXPECT_TRUE(mode.preservePitchDefault);
    ASSERT_EQ(mode.clipSnapshots.size(), 2u);
    EXPECT_EQ(mode.clipSnapshots.at(0).warpMode, "beats");
    EXPECT_EQ(mode.clipSnapshots.at(-1).warpMode, "complex");
    EXPECT_TRUE(mode.clipSnapshots.at(0).preservePitch);
    // The optional flag stays empty when the command says nothing, so an unset flag is not
    // mistaken for one set to false.
    EXPECT_EQ(mode.clipSnapshots.at(0).tempoStretchEnabled, std::nullopt);
    // An unknown mode given as text falls back, but a mode that is not text at all is an error.
    EXPECT_THROW(commandClipStretchSnapshot(json(R"({"tempoWarpMode": 5})")), JsonDecodeError);

    ClipStretchSnapshot clip;
    clip.startSec = 1.25;
    clip.sourceTempoBpm = 96.0;
    clip.stretchToProjectTempo = true;
    clip.preservePitch = false;
    clip.warpMode = "repitch";
    clip.tempoStretchEnabled = true;
    // The initialisers are the enabled flag, the default for preserving pitch, and the clip
    // snapshots by index.
    TempoStretchUiModeSnapshot written { true, false, { { 3, clip } } };
    const auto read = commandTempoStretchUiModeSnapshot(tempoStretchUiModeSnapshotToJson(written));
    EXPECT_EQ(read.enabled, true);
    EXPECT_EQ(read.preservePitchDefault, false);
    ASSERT_EQ(read.clipSnapshots.count(3), 1u);
    // The clip is compared with a tolerance; the optional flags are checked separately below, one
    // that was set and one that has to stay unset.
    EXPECT_TRUE(read.clipSnapshots.at(3).approximatelyEquals(clip));
    EXPECT_EQ(read.clipSnapshots.at(3).tempoStretchEnabled, true);
    EXPECT_EQ(read.clipSnapshots.at(3).preservePitchDefault, std::nullopt);
}

TEST(PersistedUndoSnapshots, NormaliseAndEffectSnapshotsTakeTheirDefaults)
{
    // Without a stored gain the snapshot takes 1.0, which leaves the level as it is.
    EXPECT_EQ(commandClipNormalizeSnapshot(json(R"({"normalizeVolume": true})")), (ClipNormalizeSnapshot { true, 1.0 }));
    EXPECT_EQ(commandClipNormalizeSnapshot(ClipNormalizeSnapshot { true, 2.5 }.toJson()), (ClipNormalizeSnapshot { true, 2.5 }));

    // An effects map without its list is an error inside the chain: an empty chain of row 0.
    const auto entry = commandCopiedRowEffectsEntry(json(R"({"effects": {"row": 4}, "selectedAutomationTargetId": " t "})"));
    EXPECT_EQ(entry.effects.row, 0);
    EXPECT_EQ(entry.effects.rowId, -1);
    EXPECT_TRUE(entry.effects.effects.empty());
    EXPECT_EQ(entry.selectedAutomationTargetId, "t");
    // An effect whose id is a number makes the whole chain read as empty instead of throwing, so a
    // damaged chain does not stop its step.
    EXPECT_TRUE(commandMasterEffectsSnapshot(json(R"({"effects": [{"effectId": 3}]})")).effects.empty());

    // Carries a chain, an automation lane and a selected target together, so the final comparison
    // covers each part of the entry at once.
    CopiedRowEffectsEntry copied;
    copied.effects.row = 2;
    copied.effects.rowId = 8;
    copied.effects.effects = { EffectSnapshot::make("Reverb", true, Json::object()) };
    AutomationLaneSnapshot lane;
    lane.targetId = "inst:1:mix";
    copied.automationLanes = { lane };
    copied.selectedAutomationTargetId = "inst:1:mix";
    EXPECT_EQ(commandCopiedRowEffectsEntry(copied.toJson()), copied);
}

TEST(PersistedUndoSnapshots, ADeletedRowsViewStateReadsItsTimesAndDefaults)
{
    // A time of 0 and a time that cannot be read both mean that no time was stored.
    const auto defaults = commandDeletedRowUiState(json(R"({"peakHoldLastUpdateMs": 0, "peakHoldFreezeUntilMs": "x"})"));
    EXPECT_EQ(defaults.local.bypassSavedGain, 2.0);
    EXPECT_EQ(defaults.local.bypassSavedPan, 0.5);
    // The applied mute has three states, and an absent value must not turn into false.
    EXPECT_EQ(defaults.local.muteApplied, std::nullopt);
    EXPECT_EQ(defaults.peakHoldLastUpdate, std::nullopt);
    EXPECT_EQ(defaults.peakHoldFreezeUntil, std::nullopt);

    RowUiStateSnapshot state;
    state.mix.muted = true;
    state.local.muteApplied = false;
    state.local.expanded = true;
    state.local.panelTab = 2;
    state.local.bypassSavedGain = 1.5;
    state.local.bypassSavedAutomation = { { 0.0, 0.3 } };
    state.heldPeakDb = -3.5;
    // The odd 123 at the end would be lost if the time were stored in whole seconds.
    state.peakHoldLastUpdate = EditorRowTable::TimePoint(std::chrono::milliseconds(1'700'000'000'123));
    const auto read = commandDeletedRowUiState(deletedRowUiStateToJson(state));
    EXPECT_EQ(read.mix.muted, true);
    // One comparison covers the whole local state, including an applied mute of false, which must
    // not come back as unset.
    EXPECT_EQ(read.local, state.local);
    EXPECT_EQ(read.heldPeakDb, -3.5);
    EXPECT_EQ(read.peakHoldLastUpdate, state.peakHoldLastUpdate);
}

TEST(PersistedUndoSnapshots, AClipPayloadNamesItsFileAndWholeMilliseconds)
{
    AudioTrack clip;
    clip.file = "/songs/a/audio/take 1.wav";
    // Written as 1234 below: 1,234,900 microseconds are 1234.9 milliseconds, and the fraction is
    // cut off, not rounded up to 1235.
    clip.sourceLength = std::chrono::microseconds(1'234'900);
    clip.clipId = "clip_1";
    // A state of nothing but spaces counts as none, so its key is left out of the payload.
    clip.hostedInstrumentStateBase64 = "  ";
    const auto payload = persistedClipPayload(clip);
    // The last part of the path alone is stored, so the payload does not depend on where the
    // song's folder lies.
    EXPECT_EQ(payload["fileName"], "take 1.wav");
    EXPECT_EQ(payload["audioDurationMs"], 1234);
    EXPECT_TRUE(payload["audioDurationMs"].is_number_integer());
    EXPECT_FALSE(payload.contains("hostedInstrumentStateB64"));
    clip.hostedInstrumentStateBase64 = "4.abcd";
    EXPECT_EQ(persistedClipPayload(clip)["hostedInstrumentStateB64"], "4.abcd");
}

TEST(PersistedUndoSnapshots, AClipPayloadsLengthIsBoundedToTenYears)
{
    // Taken from a default track instead of being spelled out, so the test follows the model if
    // its default length changes.
    const auto unset = AudioTrack {}.sourceLength;
    // 3650 days of 86,400,000 milliseconds each; leap days are not counted.
    constexpr std::int64_t tenYearsMs = 315'360'000'000;
    const struct
    {
        const char* durationKey;
        std::chrono::microseconds expected;
    } cases[] = {
        { "", unset },
        { R"(, "audioDurationMs": 0)", unset },
        { R"(, "audioDurationMs": -5)", unset },
        { R"(, "audioDurationMs": 1234)", std::chrono::milliseconds(1234) },
        { R"(, "audioDurationMs": 315360000000)", std::chrono::milliseconds(tenYearsMs) },
        { R"(, "audioDurationMs": 315360000001)", std::chrono::milliseconds(tenYearsMs) },
        { R"(, "audioDurationMs": 9000000000000000)", std::chrono::milliseconds(tenYearsMs) },
    };
    for (const auto& testCase : cases)
    {
        // A new normalizer for each case, because each payload carries the same clip id and ids
        // met earlier must not influence the result.
        PersistedClipIdNormalizer ids;
        // The case's fragment brings its own leading comma and is spliced in before the closing
        // brace, so the empty fragment still gives valid JSON.
        const auto payload = json(std::string(R"({"fileName": "", "clipType": "midi", "clipId": "clip_m")") + testCase.durationKey + "}");
        EXPECT_EQ(audioTrackFromUndoPayload(payload, {}, ids).sourceLength, testCase.expected)
            << testCase.durationKey;
    }
}

// ---- Command kinds

// An editor on three rows (ids 11, 12, 13) whose areas registered their kinds.
class PersistedUndoKindsTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        state = std::make_unique<AudioEditorScreenState2>(testing::editorServiceDoubles(), testing::unansweredDialogs());
        // Set directly on the project, without an engine round trip. Row index and row id differ
        // by 11 throughout, so a command that mixes up the two finds no row or the wrong one.
        state->project().rows = { testing::testRow(11), testing::testRow(12), testing::testRow(13) };
    }

    void TearDown() override
    {
        // The editor state goes before the base fixture it was built on.
        state.reset();
        FakeEngineTest::TearDown();
    }

    // Rebuilds a command into a step, or gives null when it cannot be restored. The second
    // argument is the description handed in for commands that bring none, so the text restored in
    // a result shows that this fallback was used.
    EditorUndoActionPtr rebuild(const Json& command) { return state->undo().actionFromPersistedCommand(command, "restored"); }

    std::unique_ptr<AudioEditorScreenState2> state;
};

// Golden commands as the writers write them: each rebuilds and writes itself
// again unchanged, under its step's own history name.
TEST_F(PersistedUndoKindsTest, EveryGoldenCommandRebuildsIntoAStepThatWritesItAgain)
{
    struct Case
    {
        const char* command;
        // The name the rebuilt step must show in the history. Many commands do not store it, in
        // which case the step supplies it from its kind and values.
        const char* description;
    };
    // The spelling of numbers is part of the golden form: trims of audio clips are whole
    // milliseconds, MIDI trims may be 1.5 or 0.001, and offsets keep their 0.0. Optional keys such
    // as groupId, stableRowId, forceIndividualRow or batchGraphMutations stand only in the
    // commands that need them and must not appear in the others. The snapshot of deleteRow is
    // carried along as it was read, which is why the text TRUE in it comes back as text and not as
    // a boolean.
    const Case cases[] = {
        { R"({"type": "clipPresenceAdd", "description": "Paste audio clip", "fallbackIndex": 2,
              "clip": {"fileName": "a.wav", "clipId": "clip_a", "rowId": 11, "audioDurationMs": 1234}})",
          "Paste audio clip" },
        { R"({"type": "clipPresenceDelete", "description": "Delete instrument clip", "fallbackIndex": -1,
              "clip": {"fileName": "", "clipType": "midi", "clipId": "clip_m"}})",
          "Delete instrument clip" },
        { R"({"type": "trimClip", "clipIndex": 0, "clipId": "clip_a", "oldTrimStartMs": 0, "oldTrimEndMs": 2000,
              "oldOffset": 1.5, "newTrimStartMs": 250, "newTrimEndMs": 1500, "newOffset": 1.5})",
          "Trim audio clip" },
        { R"({"type": "trimClip", "clipIndex": 1, "clipId": "clip_m", "isMidi": true, "oldTrimStartMs": 1.5,
              "oldTrimEndMs": 2, "oldOffset": 0.0, "newTrimStartMs": 0.001, "newTrimEndMs": 2, "newOffset": 0.25,
              "updatesCommentSource": true, "oldCommentSource": {"commentId": "c1"}, "newCommentSource": null})",
          "Trim audio clip" },
        { R"({"type": "clipStretch", "description": "Set clip source tempo", "clipIndex": 0, "clipId": "clip_a",
              "oldSnapshot": {"offsetSec": 1.0, "sourceTempoBpm": 120.0, "stretchToProjectTempo": false,
                              "tempoStretchPreservePitch": true, "tempoWarpMode": "complex"},
              "newSnapshot": {"offsetSec": 1.0, "sourceTempoBpm": 96.0, "stretchToProjectTempo": true,
                              "tempoStretchPreservePitch": true, "tempoWarpMode": "beats",
                              "tempoStretchEnabled": true, "tempoStretchPreservePitchDefault": false}})",
          "Set clip source tempo" },
        { R"({"type": "tempoStretchUiMode",
              "before": {"enabled": false, "preservePitchDefault": true, "clipSnapshots": {}},
              "after": {"enabled": true, "preservePitchDefault": true, "clipSnapshots": {"0": {"offsetSec": 0.0,
                        "sourceTempoBpm": 120.0, "stretchToProjectTempo": true, "tempoStretchPreservePitch": true,
                        "tempoWarpMode": "repitch"}}}})",
          "Change stretch mode" },
        { R"({"type": "rowLayout", "description": "Rename row",
              "before": {"rows": [{"rowId": 11, "name": "Row 11", "iconId": 0, "kind": "audio", "inputChannelStart": 0,
                                   "inputChannelCount": 1}], "trackGroups": []},
              "after": {"rows": [{"rowId": 11, "name": "Drums", "iconId": 3, "kind": "audio", "groupId": "g",
                                  "color": 7, "inputChannelStart": 0, "inputChannelCount": 2}],
                        "trackGroups": [{"id": "g", "name": "Kit", "color": 0, "rowIds": [11], "gain": 2.0, "pan": 0.5,
                                         "muted": false, "soloed": false, "collapsed": false, "effects": []}]}})",
          "Rename row" },
        { R"({"type": "deleteRow", "currentRowId": 12, "fallbackIndex": 1, "snapshot": {"originalIndex": 1,
              "row": {"rowId": 12, "name": "Bass", "iconId": 2}, "wasOnlyRow": false, "clips": [], "closesMidiEditor": "TRUE"}})",
          "Delete row" },
        { R"({"type": "projectTempo",
              "before": {"tempo": 120.0, "timeSignatureNumerator": 4, "timeSignatureDenominator": 4, "clipOffsetsSec": [1.0],
                         "clipIds": ["clip_a"], "clipVolumeAutomation": [[{"x": 500.0, "volume": 1.0}]],
                         "rowVolumeAutomation": [[{"x": 0.0, "volume": 0.75}]], "rowPluginAutomation": {},
                         "rowAutomationClips": {}, "loopEnabled": true, "loopStartMs": 1000, "loopEndMs": 3000},
              "after": {"tempo": 60.0, "timeSignatureNumerator": 6, "timeSignatureDenominator": 8, "clipOffsetsSec": [2.0],
                        "clipIds": ["clip_a"], "clipVolumeAutomation": [[{"x": 1000.0, "volume": 1.0}]],
                        "rowVolumeAutomation": [[{"x": 0.0, "volume": 0.75}]], "rowPluginAutomation": {},
                        "rowAutomationClips": {}, "loopEnabled": true, "loopStartMs": 2000, "loopEndMs": 6000}})",
          "Change tempo settings" },
        { R"({"type": "clipGain", "clipIndex": 0, "clipId": "clip_a", "oldGain": 2.0, "newGain": 1.25})", "Change clip gain" },
        { R"({"type": "clipPitch", "clipIndex": 1, "clipId": "clip_b", "oldPitch": 0.0, "newPitch": -3.5})",
          "Change clip pitch" },
        { R"({"type": "clipReverse", "clipIndex": 0, "clipId": "clip_a", "oldReversed": false, "newReversed": true})",
          "Reverse clip" },
        { R"({"type": "clipLabel", "clipIndex": 0, "clipId": "clip_a", "oldLabel": " Kick ", "newLabel": "Snare"})",
          "Rename clip" },
        { R"({"type": "clipNormalize", "clipIndex": 0, "clipId": "clip_a",
              "oldSnapshot": {"normalizeVolume": false, "normalizeGain": 1.0},
              "newSnapshot": {"normalizeVolume": true, "normalizeGain": 2.5}})",
          "Normalize clip volume" },
        { R"({"type": "projectKey", "before": "", "after": "C# minor"})", "Change project key" },
        { R"({"type": "rowMute", "rowId": 12, "oldMuted": false, "newMuted": true})", "Mute row" },
        { R"({"type": "rowSolo", "rowId": 11, "oldSoloed": true, "newSoloed": false, "groupId": "g",
              "oldGroupSoloed": true, "newGroupSoloed": false})",
          "Unsolo row" },
        { R"({"type": "rowSelection", "previousRowId": null, "newRowId": 13})", "Select row" },
        { R"({"type": "rowGain", "row": 2, "oldGain": 2.0, "newGain": 1.5})", "Change track gain" },
        { R"({"type": "rowPan", "row": 0, "oldPan": 0.5, "newPan": 0.25})", "Change track pan" },
        { R"({"type": "masterGain", "oldGain": 2.0, "newGain": 2.5})", "Change master gain" },
        { R"({"type": "masterPan", "oldPan": 0.5, "newPan": 0.3})", "Change master pan" },
        { R"({"type": "rowEffectParam", "row": 2, "effectIndex": 1, "effectOccurrence": 0, "paramId": "mix",
              "oldValue": 0.5, "newValue": 0.8})",
          "Set track effect parameter" },
        { R"({"type": "rowEffectParam", "row": 0, "effectIndex": 0, "effectId": "Reverb", "effectInstanceId": "i3",
              "effectOccurrence": 1, "paramId": "mode", "oldValue": "Hall", "newValue": true, "forceIndividualRow": true})",
          "Set track effect parameter" },
        { R"({"type": "rowEffectBypass", "row": 1, "effectIndex": 0, "oldState": false, "newState": true})",
          "Bypass track effect" },
        { R"({"type": "rowEffectInstanceBypass", "row": 1, "effectInstanceId": "", "effectId": "Delay",
              "effectOccurrence": 0, "oldState": true, "newState": false, "forceIndividualRow": true})",
          "Set track effect bypass" },
        { R"({"type": "masterEffectParam", "effectIndex": 0, "effectId": "Reverb", "paramId": "mix", "oldValue": 20,
              "newValue": 40.5})",
          "Set master effect parameter" },
        { R"({"type": "masterEffectParam", "effectIndex": 2, "paramId": "mix", "oldValue": 20, "newValue": 40})",
          "Set master effect parameter" },
        { R"({"type": "masterPreset", "description": "Load master preset", "before": {"effects": []}, "after": {"effects": []}})",
          "Load master preset" },
        { R"({"type": "masterEffectsSnapshot", "description": "Clear master effects", "before": {"effects": []},
              "after": {"effects": []}})",
          "Clear master effects" },
        { R"({"type": "rowAutomation", "row": 1, "stableRowId": 12, "oldPoints": [{"x": 0.0, "volume": 0.75}],
              "newPoints": [{"x": 0.0, "volume": 0.5}, {"x": 1000.0, "volume": 1.0}]})",
          "Edit volume automation" },
        { R"({"type": "rowAutomation", "row": 2, "oldPoints": [], "newPoints": [{"x": 10.5, "volume": 0.0}]})",
          "Edit volume automation" },
        { R"({"type": "targetAutomation", "row": 0, "stableRowId": 11, "targetId": "fxid:inst%3A3:cutoff",
              "oldPoints": [], "newPoints": [{"x": 500.0, "volume": 0.25}]})",
          "Edit automation" },
        { R"({"type": "targetAutomationClips", "row": 2, "targetId": "mix:pan", "oldClips": [],
              "newClips": [{"id": "c1", "targetId": "mix:pan", "label": "Ride", "patternId": "p", "row": 2, "lane": 1,
                            "startMs": 250.0, "lengthMs": 1000.0, "muted": false, "points": [{"x": 0.0, "volume": 0.5}]}]})",
          "Edit automation lanes" },
        { R"({"type": "compound", "description": "Cut clip", "actions": [
              {"type": "clipPresenceAdd", "description": "Paste audio clip", "fallbackIndex": 3, "clip": {"clipId": "r"}},
              {"type": "trimClip", "clipIndex": 0, "clipId": "clip_a", "oldTrimStartMs": 0, "oldTrimEndMs": 2000,
               "oldOffset": 0.0, "newTrimStartMs": 0, "newTrimEndMs": 900, "newOffset": 0.0}]})",
          "Cut clip" },
        { R"({"type": "compound", "description": "Both", "actions": [
              {"type": "compound", "description": "Inner", "actions": [{"type": "rowMute", "rowId": 11,
               "oldMuted": true, "newMuted": false}]},
              {"type": "rowSelection", "previousRowId": 11, "newRowId": 12}], "batchGraphMutations": true})",
          "Both" },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.command);
        const auto command = json(each.command);
        const auto action = rebuild(command);
        // Fatal, because the lines below use the step; the later cases are then not run, and the
        // trace names the command that failed.
        ASSERT_NE(action, nullptr);
        // Must not be the fallback text: a command without a description, such as trimClip, still
        // gets the name of its own kind. For rowSolo the name follows the new value, so switching
        // it off reads as Unsolo row.
        EXPECT_EQ(action->description(), each.description);
        const auto written = action->toPersistedUndoCommand();
        ASSERT_TRUE(written.has_value());
        // Both sides go through the same writer, so the line breaks in the literals do not matter
        // while the difference between 2 and 2.0 does.
        EXPECT_EQ(writeJsonText(*written), writeJsonText(command));
    }
}

// Commands that read loosely: they rebuild, and the step writes the values as read.
TEST_F(PersistedUndoKindsTest, LooseCommandsRebuildWithTheValuesAsRead)
{
    struct Case
    {
        // What is read: values of the wrong type, untrimmed ids, or keys left out.
        const char* command;
        // What the rebuilt step must write: the complete golden form, with defaults filled in and
        // each value in its proper type.
        const char* rewritten;
    };
    // An absent clip index becomes -1 when an id is there to find the clip. Gains default to 2.0,
    // pans to 0.5 and pitches to 0.0. A trim without a new offset keeps the old one, so an old
    // offset of 2 gives 2.0 for both. Fractions read for an audio trim are rounded: 1.5 gives 2
    // and 2.4 gives 2. An absent description depends on the kind: a clip deletion takes the
    // fallback passed in, a blank one on a clip addition becomes Add audio clip, and a nested
    // compound gets empty text.
    const Case cases[] = {
        // Text of an integer addresses the clip by index.
        { R"({"type": "trimClip", "clipIndex": "3"})",
          R"({"type": "trimClip", "clipIndex": 3, "clipId": "", "oldTrimStartMs": 0, "oldTrimEndMs": 0, "oldOffset": 0.0,
              "newTrimStartMs": 0, "newTrimEndMs": 0, "newOffset": 0.0})" },
        // An id alone: no index, the id trimmed.
        { R"({"type": "trimClip", "clipId": " id ", "oldOffset": "2"})",
          R"({"type": "trimClip", "clipIndex": -1, "clipId": "id", "oldTrimStartMs": 0, "oldTrimEndMs": 0, "oldOffset": 2.0,
              "newTrimStartMs": 0, "newTrimEndMs": 0, "newOffset": 2.0})" },
        // Only the JSON value true makes a MIDI trim: text gives whole milliseconds.
        { R"({"type": "trimClip", "clipIndex": 0, "isMidi": "true", "oldTrimStartMs": 1.5, "newTrimEndMs": 2.4})",
          R"({"type": "trimClip", "clipIndex": 0, "clipId": "", "oldTrimStartMs": 2, "oldTrimEndMs": 0, "oldOffset": 0.0,
              "newTrimStartMs": 0, "newTrimEndMs": 2, "newOffset": 0.0})" },
        { R"({"type": "clipPresenceAdd", "description": "  ", "clip": {}})",
          R"({"type": "clipPresenceAdd", "description": "Add audio clip", "fallbackIndex": -1, "clip": {}})" },
        { R"({"type": "clipPresenceDelete", "fallbackIndex": "4", "clip": {}})",
          R"({"type": "clipPresenceDelete", "description": "restored", "fallbackIndex": 4, "clip": {}})" },
        { R"({"type": "clipStretch", "clipId": "a"})",
          R"({"type": "clipStretch", "description": "Stretch clip", "clipIndex": -1, "clipId": "a",
              "oldSnapshot": {"offsetSec": 0.0, "sourceTempoBpm": 0.0, "stretchToProjectTempo": false,
                              "tempoStretchPreservePitch": true, "tempoWarpMode": "complex"},
              "newSnapshot": {"offsetSec": 0.0, "sourceTempoBpm": 0.0, "stretchToProjectTempo": false,
                              "tempoStretchPreservePitch": true, "tempoWarpMode": "complex"}})" },
        // The clip's values take their defaults; an index as text, an id alone trimmed.
        { R"({"type": "clipGain", "clipIndex": "3"})",
          R"({"type": "clipGain", "clipIndex": 3, "clipId": "", "oldGain": 2.0, "newGain": 2.0})" },
        { R"({"type": "clipGain", "clipId": " id ", "newGain": "1.5"})",
          R"({"type": "clipGain", "clipIndex": -1, "clipId": "id", "oldGain": 2.0, "newGain": 1.5})" },
        { R"({"type": "clipPitch", "clipIndex": 2})",
          R"({"type": "clipPitch", "clipIndex": 2, "clipId": "", "oldPitch": 0.0, "newPitch": 0.0})" },
        { R"({"type": "clipReverse", "clipIndex": 0, "newReversed": "TRUE"})",
          R"({"type": "clipReverse", "clipIndex": 0, "clipId": "", "oldReversed": false, "newReversed": true})" },
        { R"({"type": "clipLabel", "clipId": "a", "newLabel": 7})",
          R"({"type": "clipLabel", "clipIndex": -1, "clipId": "a", "oldLabel": "", "newLabel": "7"})" },
        { R"({"type": "clipNormalize", "clipId": "a", "oldSnapshot": 3, "newSnapshot": {"normalizeVolume": "true"}})",
          R"({"type": "clipNormalize", "clipIndex": -1, "clipId": "a",
              "oldSnapshot": {"normalizeVolume": false, "normalizeGain": 1.0},
              "newSnapshot": {"normalizeVolume": true, "normalizeGain": 1.0}})" },
        { R"({"type": "deleteRow", "snapshot": [1, 2]})",
          R"({"type": "deleteRow", "currentRowId": -1, "fallbackIndex": 0, "snapshot": {}})" },
        { R"({"type": "rowLayout", "before": {}, "after": 3})",
          R"({"type": "rowLayout", "description": "restored",
              "before": {"rows": [{"rowId": -1, "name": "Track 1", "iconId": 0, "kind": "audio", "inputChannelStart": 0,
                                   "inputChannelCount": 1}], "trackGroups": []},
              "after": {"rows": [{"rowId": -1, "name": "Track 1", "iconId": 0, "kind": "audio", "inputChannelStart": 0,
                                  "inputChannelCount": 1}], "trackGroups": []}})" },
        { R"({"type": "rowMute", "rowId": "12", "newMuted": "TRUE"})",
          R"({"type": "rowMute", "rowId": 12, "oldMuted": false, "newMuted": true})" },
        { R"({"type": "rowGain", "row": "1"})", R"({"type": "rowGain", "row": 1, "oldGain": 2.0, "newGain": 2.0})" },
        { R"({"type": "rowPan", "row": 2, "newPan": "0.75"})",
          R"({"type": "rowPan", "row": 2, "oldPan": 0.5, "newPan": 0.75})" },
        { R"({"type": "masterGain", "oldGain": "1.5"})", R"({"type": "masterGain", "oldGain": 1.5, "newGain": 2.0})" },
        { R"({"type": "rowEffectParam", "row": "1", "effectIndex": "0", "effectId": " Reverb ", "paramId": " mix "})",
          R"({"type": "rowEffectParam", "row": 1, "effectIndex": 0, "effectId": "Reverb", "effectOccurrence": 0,
              "paramId": "mix", "oldValue": null, "newValue": null})" },
        { R"({"type": "rowEffectBypass", "row": 0, "effectIndex": 2, "newState": "TRUE", "forceIndividualRow": false})",
          R"({"type": "rowEffectBypass", "row": 0, "effectIndex": 2, "oldState": false, "newState": true})" },
        { R"({"type": "masterEffectParam", "effectIndex": 1, "effectId": "  ", "paramId": "mix", "newValue": 3})",
          R"({"type": "masterEffectParam", "effectIndex": 1, "paramId": "mix", "oldValue": null, "newValue": 3})" },
        // The row index is taken from the row id.
        { R"({"type": "rowAutomation", "row": 0, "stableRowId": "13"})",
          R"({"type": "rowAutomation", "row": 2, "stableRowId": 13, "oldPoints": [], "newPoints": []})" },
        { R"({"type": "targetAutomation", "row": 1, "stableRowId": "x", "targetId": " mix:gain "})",
          R"({"type": "targetAutomation", "row": 1, "targetId": "mix:gain", "oldPoints": [], "newPoints": []})" },
        // A nested compound without a description takes the empty text.
        { R"({"type": "compound", "actions": [{"type": "compound", "actions": [{"type": "rowSelection", "newRowId": 11}]}]})",
          R"({"type": "compound", "description": "restored", "actions": [{"type": "compound", "description": "",
              "actions": [{"type": "rowSelection", "previousRowId": null, "newRowId": 11}]}]})" },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.command);
        // The result is written once and not read again; that the full form is stable on a second
        // pass is what the golden table shows.
        const auto action = rebuild(json(each.command));
        ASSERT_NE(action, nullptr);
        // If the step had no command, value would throw and fail the test here, so no separate
        // check for an empty result is needed.
        EXPECT_EQ(writeJsonText(action->toPersistedUndoCommand().value()), writeJsonText(json(each.rewritten)));
    }
}

TEST_F(PersistedUndoKindsTest, CommandsWhosePreconditionsFailRebuildIntoNothing)
{
    // Each kind needs something to address: a clip index or id, a row that exists, an effect index
    // or id, or a parameter or target that is not blank. Kind names are matched by exact letter
    // case, so Compound is unknown. An index of 1e300 or the text 3.5 is no integer and counts as
    // absent. A selection needs its new row, though the golden table shows that the previous one
    // may be null. Compounds are all or nothing, since half of one would undo only part of an
    // edit.
    const char* const cases[] = {
        R"({})",
        R"({"type": "Compound", "actions": [{"type": "rowSelection", "newRowId": 11}]})",
        R"({"type": "unknownKind"})",
        R"({"type": "compound", "actions": []})",
        R"({"type": "compound", "actions": "x"})",
        R"({"type": "compound", "actions": [{"type": "rowSelection", "newRowId": 11}, 3]})",
        // One member that cannot be rebuilt (a muted row that is gone) takes the whole compound.
        R"({"type": "compound", "actions": [{"type": "rowSelection", "newRowId": 11}, {"type": "rowMute", "rowId": 99}]})",
        R"({"type": "clipPresenceAdd", "fallbackIndex": 0})",
        R"({"type": "clipPresenceDelete", "clip": "a.wav"})",
        R"({"type": "trimClip", "oldTrimStartMs": 5})",
        R"({"type": "trimClip", "clipIndex": 1e300})",
        R"({"type": "trimClip", "clipIndex": "3.5", "clipId": "  "})",
        R"({"type": "clipStretch", "clipIndex": null})",
        R"({"type": "clipGain", "oldGain": 1.0, "newGain": 1.5})",
        R"({"type": "clipLabel", "clipId": "  ", "newLabel": "x"})",
        R"({"type": "compound", "actions": [{"type": "clipReverse", "newReversed": true}]})",
        R"({"type": "rowMute", "rowId": 99, "newMuted": true})",
        R"({"type": "rowSolo", "newSoloed": true})",
        R"({"type": "rowSelection", "previousRowId": 11})",
        // "row" is a row index: one past the last row is no row.
        R"({"type": "rowGain", "row": 3, "oldGain": 2.0, "newGain": 1.5})",
        R"({"type": "compound", "actions": [{"type": "rowGain", "row": 3}, {"type": "rowSelection", "newRowId": 11}]})",
        R"({"type": "rowPan", "oldPan": 0.5})",
        R"({"type": "rowEffectParam", "row": 0, "effectIndex": 0, "paramId": "  "})",
        R"({"type": "rowEffectParam", "row": 3, "effectIndex": 0, "paramId": "mix"})",
        R"({"type": "rowEffectParam", "row": 0, "effectIndex": -1, "paramId": "mix"})",
        R"({"type": "rowEffectBypass", "row": 0})",
        R"({"type": "rowEffectInstanceBypass", "row": 0, "effectId": " ", "effectOccurrence": 0})",
        R"({"type": "rowEffectInstanceBypass", "row": 0, "effectId": "Reverb", "effectOccurrence": -1})",
        R"({"type": "masterEffectParam", "effectIndex": 0, "paramId": null})",
        R"({"type": "masterEffectParam", "paramId": "mix"})",
        // A row id that names no row any more: the saved index could be another row's.
        R"({"type": "rowAutomation", "row": 0, "stableRowId": 99})",
        R"({"type": "targetAutomation", "row": 0, "stableRowId": 99, "targetId": "mix:gain"})",
        R"({"type": "targetAutomation", "row": 0, "targetId": " "})",
        // A preset's chain after names the row it changed; one that cannot be
        // read names none (it once fell back to row 0).
        R"({"type": "trackPreset", "before": {"row": 0, "rowId": 11, "effects": []}, "after": 3})",
        R"({"type": "trackPreset", "before": {"row": 0, "rowId": 11, "effects": []}, "after": {"row": 0, "effects": [7]}})",
        // "row" equal to the row count is no row.
        R"({"type": "targetAutomationClips", "row": 3, "targetId": "mix:pan"})",
        R"({"type": "targetAutomationClips", "row": 0, "targetId": ""})",
    };
    // Null is the whole answer here: these commands are passed over without an exception, unlike
    // the ones in the next test.
    for (const auto* each : cases)
        EXPECT_EQ(rebuild(json(each)), nullptr) << each;
}

TEST_F(PersistedUndoKindsTest, AValueOfTheWrongTypeWhereAReaderCastsIsAnError)
{
    // Rebuilding can also throw, so a caller has to expect both null and an exception. A wrong
    // type deep inside an otherwise valid command is enough.
    EXPECT_THROW(rebuild(json(R"({"type": "tempoStretchUiMode", "after": {"clipSnapshots": {"0": {"tempoWarpMode": 5}}}})")),
                 JsonDecodeError);
    // A row's name must be text, while the label of a clip in the loose table accepts the number 7
    // and stores it as text.
    EXPECT_THROW(rebuild(json(R"({"type": "rowLayout", "after": {"rows": [{"name": 5}]}})")), JsonDecodeError);
    // The text 1 is refused as a coordinate even though the row itself is found; the strict point
    // reader has the last word.
    EXPECT_THROW(rebuild(json(R"({"type": "rowAutomation", "row": 0, "newPoints": [{"x": "1", "volume": 0.5}]})")),
                 JsonDecodeError);
    EXPECT_THROW(rebuild(json(R"({"type": "targetAutomationClips", "row": 0, "targetId": "mix:pan",
                                  "newClips": [{"startMs": "late"}]})")),
                 JsonDecodeError);
}

// A master parameter step found by its effect id refreshes the master; one
// by index also moves the parameter's automation baseline.
TEST_F(PersistedUndoKindsTest, AMasterParameterStepWithoutAnEffectIdAlsoRefreshesItsBaseline)
{
    // The master chain holds Reverb alone, at position 0, while both commands below carry the
    // index 3. The two positions differ so that the call shows which one was used.
    EncodableList ids;
    ids.emplace_back(EncodableValue("Reverb"));
    answers["getMasterEffectIds"] = success(EncodableValue(std::move(ids)));
    EncodableList parameters;
    // The value is a double because the hook below reads it as one; an integer here would give it
    // a null pointer.
    parameters.emplace_back(EncodableMap { { EncodableValue("id"), EncodableValue("mix") }, { EncodableValue("value"), EncodableValue(40.0) } });
    answers["getMasterPluginParameters"] = success(EncodableValue(std::move(parameters)));
    // Declared before the hook that captures it by reference, and it has to stay alive for as long
    // as steps can still trigger that hook.
    std::vector<std::string> baselines;
    // Records each baseline update as one line of text: index, master or row, parameter and value.
    // The standard conversion prints six decimals, so 40 appears as 40.000000.
    state->undo().effectRefresh().hooks().updateAutomationTargetBaselineForEffectParameter
        = [&baselines](std::int64_t index, bool master, const std::string& paramId, const EncodableValue& value,
                       std::optional<std::int64_t>) {
              baselines.push_back(std::to_string(index) + (master ? " master " : " row ") + paramId + "="
                                  + std::to_string(*value.getIf<double>()));
          };

    const auto byId = rebuild(json(R"({"type": "masterEffectParam", "effectIndex": 3, "effectId": "Reverb",
                                      "paramId": "mix", "oldValue": 20, "newValue": 40})"));
    ASSERT_TRUE(finish(byId->redo()).succeeded());
    // The refresh can go on after the redo's own task is done, so the absence of a baseline update
    // means something only once the fixture has settled.
    settle();
    EXPECT_TRUE(baselines.empty());
    EXPECT_TRUE(callsOf("getMasterPluginParameters").empty());
    // The stored index 3 is ignored: the id is looked up in the engine's current chain, where
    // Reverb stands at 0. A step thus finds its effect again after the chain has changed.
    EXPECT_EQ(argumentOf(callsOf("setMasterEffect").at(0), "effect"), EncodableValue(0));

    const auto byIndex = rebuild(json(R"({"type": "masterEffectParam", "effectIndex": 3, "paramId": "mix",
                                         "oldValue": 20, "newValue": 40})"));
    ASSERT_TRUE(finish(byIndex->redo()).succeeded());
    settle();
    // Without an id the stored index is used as it is, so the baseline is reported for effect 3.
    EXPECT_EQ(baselines, std::vector<std::string> { "3 master mix=40.000000" });
}

// ---- Writers of the steps built on the editor's own edits

EditorClip clipOn(std::string clipId, std::int64_t row, bool midi = false)
{
    AudioTrack clip;
    // Has to come before the next line, which moves the id away and would leave nothing to build
    // the path from.
    clip.file = "/song/audio/" + clipId + ".wav";
    clip.clipId = std::move(clipId);
    clip.rowIndex = row;
    // Follows the numbering of the kinds fixture, where row 0 has the id 11.
    clip.rowId = 11 + row;
    clip.clipKind = midi ? ClipKind::midi : ClipKind::audio;
    clip.sourceLength = std::chrono::milliseconds(4000);
    return EditorClip(std::move(clip));
}

TEST(PersistedUndoWriters, TrimsTravelInWholeMillisecondsExceptForMidiClips)
{
    struct Case
    {
        bool midi;
        std::chrono::microseconds trim;
        // The expected JSON text, so that 2 and 2.0 count as different.
        const char* written;
    };
    // 1500 microseconds are written as 1 for an audio clip, which loses the half millisecond, and
    // as 1.5 for a MIDI clip. A MIDI trim that comes out whole, such as 2000 microseconds, is
    // written as the integer 2 and not as 2.0.
    const Case cases[] = {
        { false, std::chrono::microseconds(1500), "1" },
        { true, std::chrono::microseconds(1500), "1.5" },
        { true, std::chrono::microseconds(2000), "2" },
        { false, std::chrono::microseconds(0), "0" },
    };
    for (const auto& each : cases)
    {
        std::vector<EditorClip> clips { clipOn("c", 0, each.midi) };
        // The values start with the offset, followed by the trim at the start and at the end. The
        // same trim is used for both ends, so one expected text serves the two checks.
        const auto trim = std::make_shared<TrimClipAction>(clips, async::CancellationToken(), 0, TrimClipAction::Values { 0.0, {}, {}, {} },
                                                           TrimClipAction::Values { 2.0, each.trim, each.trim, {} }, nullptr,
                                                           [](const std::string&, const Json&) { return false; });
        const auto command = trim->toPersistedUndoCommand().value();
        SCOPED_TRACE(writeJsonText(command));
        EXPECT_EQ(writeJsonText(command["newTrimStartMs"]), each.written);
        EXPECT_EQ(writeJsonText(command["newTrimEndMs"]), each.written);
        // The key is left out for audio clips instead of being written as false.
        EXPECT_EQ(command.contains("isMidi"), each.midi);
        EXPECT_EQ(command["clipId"], "c");
        EXPECT_TRUE(command["newOffset"].is_number_float());
        // The comment keys belong to trims that change a comment's source, which this one does
        // not.
        EXPECT_FALSE(command.contains("updatesCommentSource"));
    }
}

TEST(PersistedUndoWriters, DeletingClipsWritesOnePresenceStepPerClipAndNoBatch)
{
    std::vector<EditorClip> clips { clipOn("a", 0), clipOn("b", 1), clipOn("c", 2) };
    std::vector<std::shared_ptr<DeleteClipAction>> deletions;
    // The callbacks stay empty, because writing a command reads the clip and its position and runs
    // none of the steps.
    for (const auto& clip : clips)
        deletions.push_back(std::make_shared<DeleteClipAction>(clips, clip, nullptr, nullptr, ClipPresenceSteps {}));
    const DeleteClipsAction all(deletions, nullptr, nullptr, nullptr, ClipPresenceSteps {});
    const auto command = all.toPersistedUndoCommand().value();
    EXPECT_EQ(command["type"], "compound");
    EXPECT_EQ(command["description"], "Delete clips");
    // Deleting several clips is written as an ordinary compound, but without the batch flag that
    // other compounds may carry.
    EXPECT_FALSE(command.contains("batchGraphMutations"));
    ASSERT_EQ(command["actions"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto& member = command["actions"][i];
        EXPECT_EQ(member["type"], "clipPresenceDelete");
        EXPECT_EQ(member["description"], "Delete audio clip");
        // The fallback index is the clip's position in the list at the time of the deletion: 0, 1
        // and 2.
        EXPECT_EQ(member["fallbackIndex"], static_cast<std::int64_t>(i));
        // The payload is the one the shared helper gives, so a deletion and its restore agree on
        // the form of a clip.
        EXPECT_EQ(member["clip"], persistedClipPayload(*clips[i]));
    }
}

TEST(PersistedUndoWriters, AStepWithoutACommandKeepsItsCompoundOutOfTheHistory)
{
    // Does nothing and completes at once; the mute step is written here without being run.
    const auto flag = [](std::int64_t, bool, const std::string&, std::optional<bool>, RowFlagUndoAction::LeadValue) {
        return async::Task<>::completed();
    };
    // The arguments are the row id, its old and new flag, then the group with its own old and new
    // flag. Naming a group is what adds the three group keys to the command.
    const auto mute = std::make_shared<RowMuteUndoAction>(11, false, true, "g", false, true, flag);
    EXPECT_EQ(writeJsonText(mute->toPersistedUndoCommand().value()),
              writeJsonText(json(R"({"type": "rowMute", "rowId": 11, "oldMuted": false, "newMuted": true, "groupId": "g",
                                     "oldGroupMuted": false, "newGroupMuted": true})")));
    // The same step stands in twice, which is harmless because the compound is written and not
    // run.
    const CompoundUndoAction withMute("Both", { mute, mute });
    EXPECT_TRUE(withMute.toPersistedUndoCommand().has_value());
    const CompoundUndoAction withoutCommand("Both", { mute, std::make_shared<testing::ScriptedUndoAction>("no command") });
    // One member without a command empties the whole compound. Saving the remaining members would
    // leave a history entry that undoes only part of the edit.
    EXPECT_EQ(withoutCommand.toPersistedUndoCommand(), std::nullopt);

    // An add that added nothing has nothing to persist.
    std::vector<EditorClip> clips;
    AddClipAction::Steps steps;
    // The add step is supplied, but the action is not run before it is asked for its command, so
    // no clip has joined.
    steps.add = [](ClipPlacement, ClipJoined) { return async::Task<>::completed(); };
    const auto paste = makePasteAudioClipAction(clips, {}, std::move(steps));
    EXPECT_EQ(paste->toPersistedUndoCommand(), std::nullopt);
}

TEST_F(PersistedUndoKindsTest, RowCreationCleanupSelectionAndRoleStepsWriteTheirValues)
{
    RowCreateUndoAction::Steps steps;
    // The id 21 comes back as createdRowId below; a later undo needs it to know which row to take
    // away.
    steps.createRow = [](std::optional<std::int64_t>) { return async::Task<std::int64_t>::completed(21); };
    steps.select = [](std::optional<std::int64_t>) { return async::Task<>::completed(); };
    // The empty first argument is the row selected before, which the command must write as null
    // and not leave out.
    const auto create = std::make_shared<RowCreateUndoAction>(
        std::nullopt, json(R"({"name": "Keys", "midi": true, "instrumentId": "Piano", "position": "below", "referenceRowId": 4})"),
        std::move(steps));
    // Nothing to write before the row exists.
    EXPECT_EQ(create->toPersistedUndoCommand(), std::nullopt);
    // The task is held in a variable so that it stays alive while the fixture runs it; the isDone
    // check below then proves that the id has arrived.
    const auto creating = create->redo();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(creating.isDone());
    // The fields of the creation request stand at the top level of the command, next to the type,
    // the description and the ids, and not inside an object of their own.
    EXPECT_EQ(writeJsonText(create->toPersistedUndoCommand().value()),
              writeJsonText(json(R"({"type": "rowCreate", "description": "Create row", "name": "Keys", "midi": true,
                                     "instrumentId": "Piano", "position": "below", "referenceRowId": 4,
                                     "createdRowId": 21, "previousSelectedRowId": null})")));

    // The clip b had no preset before. Its empty text must be written too, or an undo could not
    // tell that the preset has to be taken off again.
    const PhoneMicCleanupMetadataAction cleanup({ { "b", "" }, { "a", "Room" } }, "Voice", nullptr);
    EXPECT_EQ(writeJsonText(cleanup.toPersistedUndoCommand().value()),
              writeJsonText(json(R"({"type": "phoneMicCleanupMetadata", "beforePresets": {"b": "", "a": "Room"},
                                     "preset": "Voice"})")));
    // This step and the role step below get a null callback: writing needs nothing but their
    // stored values.
    const RowSelectionUndoAction selection(11, 12, nullptr);
    EXPECT_EQ(writeJsonText(selection.toPersistedUndoCommand().value()),
              writeJsonText(json(R"({"type": "rowSelection", "previousRowId": 11, "newRowId": 12})")));
    // An empty old role is written as empty text, which stands for a row without an override.
    const RowRoleOverrideUndoAction role(11, "", "bass", nullptr);
    EXPECT_EQ(writeJsonText(role.toPersistedUndoCommand().value()),
              writeJsonText(json(R"({"type": "rowRoleOverride", "rowId": 11, "oldRole": "", "newRole": "bass"})")));
}

TEST(PersistedUndoWriters, ARowDeletionWritesItsWholeSnapshot)
{
    auto snapshot = std::make_shared<DeletedRowSnapshot>();
    snapshot->originalIndex = 1;
    snapshot->row = testing::testRow(12);
    snapshot->row.kind = TimelineRowKind::instrument;
    snapshot->row.instrumentId = "Piano";
    snapshot->uiState.mix.gain = 1.5;
    snapshot->uiState.mix.muted = true;
    // JSON has no infinity, so this value has to be left out for the command to be written at all.
    snapshot->uiState.heldPeakDb = -std::numeric_limits<double>::infinity(); // the meters fell silent
    snapshot->clips = { clipOn("k", 1, true) };
    // Keyed by clip id, so each clip can go back to its old position in the clip list, here 4,
    // whatever its place in the snapshot.
    snapshot->originalClipIndexes = { { "k", 4 } };
    snapshot->rowEffects = EffectChain { EffectSnapshot::make("Reverb", false, Json::object()) };
    snapshot->leadOwnEffects = EffectChain { EffectSnapshot::make("Compressor", true, Json::object()) };
    snapshot->previousSelectedRowId = 12;
    const DeleteRowAction action(snapshot, {});
    const auto command = action.toPersistedUndoCommand().value();
    EXPECT_EQ(command["type"], "deleteRow");
    // The current row id starts as the id of the deleted row, and the fallback index as its
    // original index.
    EXPECT_EQ(command["currentRowId"], 12);
    EXPECT_EQ(command["fallbackIndex"], 1);
    const auto& written = command["snapshot"];
    EXPECT_EQ(written["row"]["kind"], "instrument");
    EXPECT_EQ(written["previousSelectedRowId"], 12);
    // The selection after the deletion was not set and is written as null, so the key is there
    // either way.
    EXPECT_TRUE(written["nextSelectedRowId"].is_null());
    // File names without their folder, the same form the clip payload uses.
    EXPECT_EQ(action.restorableAudioFileNames(), (std::vector<std::string> { "k.wav" }));
    EXPECT_NO_THROW(static_cast<void>(writeJsonText(command))) << "a silent meter's hold is no number JSON refuses";
    EXPECT_FALSE(written["uiState"].contains("peakHoldDb"));

    // Read back for the restore, it is the snapshot the deletion took.
    const auto read = deletedRowSnapshotFromJson(written, [](const Json& payload) {
        PersistedClipIdNormalizer ids;
        return AudioTrackSerialization::fromJson(payload, {}, ids).track;
    });
    EXPECT_EQ(read.originalIndex, 1);
    EXPECT_EQ(read.row, snapshot->row);
    EXPECT_EQ(read.uiState.mix.gain, 1.5);
    EXPECT_TRUE(read.uiState.mix.muted);
    EXPECT_EQ(read.rowEffects, snapshot->rowEffects);
    EXPECT_EQ(read.leadOwnEffects, snapshot->leadOwnEffects);
    EXPECT_EQ(read.originalClipIndexes, snapshot->originalClipIndexes);
    ASSERT_EQ(read.clips.size(), 1u);
    EXPECT_EQ(read.clips[0]->clipId, "k");
    EXPECT_TRUE(read.clips[0]->isMidi());

    // A snapshot without its row reads the defaults of the restore.
    const auto bare = deletedRowSnapshotFromJson(json(R"({"originalIndex": "2", "rowState": 3})"), nullptr);
    EXPECT_EQ(bare.row.name, "Track 3");
    EXPECT_EQ(bare.row.rowId, -1);
    EXPECT_EQ(bare.uiState.mix.gain, 2.0);
    EXPECT_EQ(bare.uiState.mix.volumeAutomation, (AutomationPoints { { 0.0, 0.75 } }));
    EXPECT_EQ(bare.leadOwnEffects, std::nullopt);
}

TEST(PersistedUndoWriters, ARowDeletionsLeadOwnChainIsWrittenOnlyWhenThereIsOneAndReadLoosely)
{
    DeletedRowSnapshot snapshot;
    snapshot.row = testing::testRow(12);
    snapshot.rowEffects = EffectChain { EffectSnapshot::make("Reverb", false, Json::object()) };
    // A chain that is not there and one that is empty are written alike, without the key, so
    // reading cannot and need not tell them apart.
    for (const auto& own : { std::optional<EffectChain>(), std::optional<EffectChain>(EffectChain {}) })
    {
        snapshot.leadOwnEffects = own;
        EXPECT_FALSE(deletedRowSnapshotToJson(snapshot).contains("ownEffects")) << own.has_value();
    }

    // A damaged chain reads as none; the rest of the step reads as it would without it.
    auto written = deletedRowSnapshotToJson(snapshot);
    // Text instead of a list, a list entry that is no object, an effect id that is no text, an
    // empty list, and null. None of them throws, so a damaged chain does not cost the user the
    // restored row.
    for (const auto* damaged : { R"("Compressor")", "[3]", R"([{"effectId": 3}])", "[]", "null" })
    {
        SCOPED_TRACE(damaged);
        // Replaces the value of the round before; everything else in the written snapshot stays
        // the same.
        written["ownEffects"] = json(damaged);
        const auto read = deletedRowSnapshotFromJson(written, nullptr);
        EXPECT_EQ(read.leadOwnEffects, std::nullopt);
        EXPECT_EQ(read.rowEffects, snapshot.rowEffects);
        EXPECT_EQ(read.row, snapshot.row);
    }
}

// An ungroup keeps the group's chain beside its layouts; a chain whose
// plug-in state would take the step past the saved history's limit is left
// out, the step itself still saved.
TEST(PersistedUndoWriters, AnUngroupIsSavedWithoutAKeptChainThatWouldTakeItPastTheLimit)
{
    RowLayoutSnapshot grouped;
    grouped.rows = { testing::testRow(9), testing::testRow(12) };
    TrackGroup group;
    group.id = "low";
    group.rowIds = { 9, 12 };
    grouped.groups = { group };
    // The same rows with the group removed, so the two layouts differ in nothing but the grouping.
    auto ungrouped = grouped;
    ungrouped.groups.clear();
    // The first size fits easily. In the second the plug-in state alone is as large as the limit,
    // so the JSON around it is sure to take the command past it.
    for (const std::size_t stateBytes : { std::size_t { 1000 }, EditorUndoManager::maxPersistedCommandBytes })
    {
        SCOPED_TRACE(stateBytes);
        // The chains are keyed by group id and handed to the step beside the layouts, since a
        // layout does not carry them itself.
        const GroupChains kept { { "low", { EffectSnapshot::make("/plugs/Hall.vst3", false, Json::object(), "Hall",
                                                                 "third_party", std::string(stateBytes, 'A')) } } };
        const RowLayoutSnapshotAction ungroup("Remove row from group", grouped, ungrouped,
                                              [](const RowLayoutSnapshot&, std::shared_ptr<GroupChains>) {
                                                  return async::Task<>::completed();
                                              },
                                              kept);
        const auto command = ungroup.toPersistedUndoCommand();
        ASSERT_TRUE(command.has_value());
        // A command of exactly the limit is still allowed.
        EXPECT_LE(writeJsonText(*command).size(), EditorUndoManager::maxPersistedCommandBytes);
        // The chain belongs to the layout that still has the group, so it is looked for under
        // before.
        EXPECT_EQ(command->at("before").contains("groupEffects"), stateBytes == 1000);
        // Holds for both sizes: leaving the chain out takes nothing from the rows and groups, and
        // keeping it does not disturb the layout's reader.
        EXPECT_EQ(commandRowLayoutSnapshot(command->at("before")), grouped);
        EXPECT_EQ(commandRowLayoutSnapshot(command->at("after")), ungrouped);
    }
}

// A deletion that drops a group led by another row keeps that group's chain
// in its snapshot; the same limit leaves the chain out, never the step, made
// in the session, rebuilt from a saved history, or one of several rows
// deleted together whose chains fit each alone but not together.
TEST(PersistedUndoWriters, ARowDeletionIsSavedWithoutAKeptGroupChainThatWouldTakeItPastTheLimit)
{
    // Builds the deletion of one row that keeps a single group's chain, with a plug-in state of
    // the given size to push the command towards the limit.
    const auto deletionDropping = [](std::int64_t rowId, std::string groupId, std::size_t stateBytes) {
        DeletedRowSnapshot snapshot;
        snapshot.originalIndex = 1;
        snapshot.row = testing::testRow(rowId);
        snapshot.groupChains = { { std::move(groupId), { EffectSnapshot::make("/plugs/Hall.vst3", false, Json::object(), "Hall",
                                                                              "third_party", std::string(stateBytes, 'A')) } } };
        return snapshot;
    };
    // Gives the snapshots of a single deletion or of the members of a compound, so one loop can
    // check both forms.
    const auto snapshotsOf = [](const Json& command) {
        std::vector<Json> snapshots;
        if (command.at("type") == "compound")
            for (const auto& member : command.at("actions"))
                snapshots.push_back(member.at("snapshot"));
        else
            snapshots.push_back(command.at("snapshot"));
        return snapshots;
    };
    const struct
    {
        // The length of the plug-in state in each kept chain. The third size, 150000, is used for
        // the two rows deleted together and the first two for a single row.
        std::size_t stateBytes;
        bool keepsChains;
    } sizes[] = { { 1000, true }, { EditorUndoManager::maxPersistedCommandBytes, false }, { 150000, false } };
    for (const auto& size : sizes)
    {
        const auto snapshot = deletionDropping(12, "low", size.stateBytes);
        // Written straight from the snapshot, without the limit applied, so the rebuilt step below
        // starts from an oversized form and has to drop the chain itself.
        const auto written = deletedRowSnapshotToJson(snapshot);
        const auto inSession = std::make_shared<DeleteRowAction>(std::make_shared<const DeletedRowSnapshot>(snapshot),
                                                                 DeleteRowAction::Steps {});
        const PersistedDeleteRowAction rebuilt(12, 1, written, {});
        const auto other = std::make_shared<DeleteRowAction>(
            std::make_shared<const DeletedRowSnapshot>(deletionDropping(14, "high", size.stateBytes)), DeleteRowAction::Steps {});
        // Each member is within the limit alone, so the compound has to measure the whole command
        // and not rely on its members.
        const CompoundUndoAction together("Delete 2 rows", { inSession, other });
        std::vector<std::pair<std::string, std::optional<Json>>> forms;
        // Selects the forms that fit the size: a single deletion in its two origins, or the two
        // deletions as one step.
        if (size.stateBytes != 150000)
            forms = { { "in the session", inSession->toPersistedUndoCommand() }, { "rebuilt", rebuilt.toPersistedUndoCommand() } };
        else
            forms = { { "two rows together", together.toPersistedUndoCommand() } };
        for (const auto& [name, command] : forms)
        {
            SCOPED_TRACE(name + ", " + std::to_string(size.stateBytes));
            ASSERT_TRUE(command.has_value());
            EXPECT_LE(writeJsonText(*command).size(), EditorUndoManager::maxPersistedCommandBytes);
            // In the compound both members lose their chain, not just the one that would go over
            // the limit, while each keeps its row and can still be restored.
            for (const auto& kept : snapshotsOf(*command))
            {
                EXPECT_EQ(kept.contains("groupEffects"), size.keepsChains);
                EXPECT_TRUE(kept.contains("row"));
            }
        }
    }
}

} // namespace
} // namespace tramelo
