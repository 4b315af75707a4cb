// Persisted undo commands: the loose value readers, the snapshot forms the
// commands carry, and every command kind: its golden command rebuilds into a
// step that writes the same command again, and a command whose preconditions
// fail rebuilds into nothing. Each kind adds its rows to the tables here.
#include "app/core/json_decode_error.h"
#include "app/core/json_fields.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"
#include "app/screens/audio_editor/persisted_undo_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

Json json(std::string_view text)
{
    auto parsed = parseJsonText(text);
    if (! parsed.ok())
        ADD_FAILURE() << "not JSON: " << text;
    return parsed.ok() ? std::move(parsed).value() : Json();
}

// ---- Loose value readers

TEST(PersistedUndoValues, IntegersAreReadFromNumbersAndIntegerTextOnly)
{
    struct Case
    {
        const char* value;
        std::optional<std::int64_t> expected;
    };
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
    EXPECT_EQ(commandInt(json(R"({})"), "clipIndex"), std::nullopt);
}

TEST(PersistedUndoValues, RealsAndBooleansAreReadLoosely)
{
    EXPECT_EQ(valueDouble(json("2")), 2.0);
    EXPECT_EQ(valueDouble(json("\" 2.5 \"")), 2.5);
    EXPECT_EQ(valueDouble(json("\"1e-3\"")), 0.001);
    EXPECT_EQ(valueDouble(json("\"x\"")), std::nullopt);
    // No finite number could be written back into a history.
    EXPECT_EQ(valueDouble(json("\"1e999\"")), std::nullopt);
    EXPECT_EQ(valueDouble(json("\"nan\"")), std::nullopt);
    EXPECT_EQ(valueBool(json("\" TRUE \"")), true);
    EXPECT_EQ(valueBool(json("\"false\"")), false);
    EXPECT_EQ(valueBool(json("false")), false);
    EXPECT_EQ(valueBool(json("1")), std::nullopt);
    EXPECT_EQ(commandClipId(json(R"({"clipId": " id "})")), "id");
    EXPECT_EQ(commandClipId(json(R"({"clipId": null})")), "");
}

TEST(PersistedUndoValues, ListsAndMapsSkipWhatTheyCannotRead)
{
    EXPECT_EQ(commandDoubleList(json(R"([1, "2.5", "x", null, 3])")), (std::vector<double> { 1.0, 2.5, 3.0 }));
    EXPECT_TRUE(commandDoubleList(json(R"({"a": 1})")).empty());
    EXPECT_EQ(commandDoubleMap(json(R"({"a": 1, "b": "2", "c": "x"})")),
              (std::map<std::string, double> { { "a", 1.0 }, { "b", 2.0 }, { "c", 0.0 } }));
    EXPECT_EQ(commandClipPayloads(json(R"([{"clipId": "a"}, 3, "b", {}])")).size(), 2u);
    EXPECT_EQ(commandAutomationPoints(json(R"([{"x": 1, "volume": 0.5}, 3])")), (AutomationPoints { { 1.0, 0.5 } }));
    EXPECT_EQ(commandAutomationPointLists(json(R"([[{"x": 1, "volume": 0.5}], 3])")).size(), 2u);
    // The first of two keys that trim alike wins; blank keys and negative positions are dropped.
    EXPECT_EQ(commandDeletedRowClipIndexes(json(R"({" a ": 1, "a": 2, " ": 3, "b": -1, "c": "4", "d": "x"})")),
              (std::map<std::string, std::int64_t> { { "a", 1 }, { "c", 4 } }));
}

TEST(PersistedUndoValues, APointWithoutNumbersIsAnError)
{
    for (const auto* points : { R"([{"x": "1", "volume": 0.5}])", R"([{"volume": 0.5}])", R"([{"x": 1}])" })
        EXPECT_THROW(commandAutomationPoints(json(points)), JsonDecodeError) << points;
    EXPECT_THROW(commandNestedAutomationPointsByRow(json(R"({"0": {"gain": [{"x": true, "volume": 1}]}})")),
                 JsonDecodeError);
}

// ---- Snapshot forms

TEST(PersistedUndoSnapshots, ARowLayoutAlwaysHasARowAndOnlyNamedGroups)
{
    for (const auto* value : { R"({})", R"({"rows": []})", R"({"rows": [3, "x"]})", R"(7)" })
    {
        const auto layout = commandRowLayoutSnapshot(json(value));
        ASSERT_EQ(layout.rows.size(), 1u) << value;
        EXPECT_EQ(layout.rows[0].name, "Track 1");
        EXPECT_EQ(layout.rows[0].rowId, -1);
        EXPECT_EQ(layout.rows[0].iconId, 0);
    }
    const auto layout = commandRowLayoutSnapshot(
        json(R"({"rows": [{"rowId": 4, "name": "Keys", "kind": "instrument"}],
                 "trackGroups": [{"id": " ", "name": "Lost"}, {"id": "g1", "rowIds": [4]}]})"));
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
    EXPECT_FALSE(written["rows"][0].contains("hostedInstrumentStateB64"));
    row.hostedInstrumentStateBase64.clear();
    layout.rows[0] = row;
    EXPECT_EQ(commandRowLayoutSnapshot(written), layout);
}

TEST(PersistedUndoSnapshots, ATempoSnapshotFallsBackToTheEditorsTempoAndClampsTheMetre)
{
    const ProjectTempoDefaults editor { 90.0, 3, 8 };
    struct Case
    {
        const char* value;
        double tempo;
        std::int64_t numerator;
        std::int64_t denominator;
    };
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
    snapshot.clipVolumeAutomation = { { { 0.0, 1.0 } }, {} };
    snapshot.rowVolumeAutomation = { { { 10.0, 0.5 } } };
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
    EXPECT_TRUE(written["tempo"].is_number_float());
    EXPECT_TRUE(written["loopEndMs"].is_number_integer());
    EXPECT_EQ(commandProjectTempoSnapshot(written, {}), snapshot);
}

TEST(PersistedUndoSnapshots, NestedRowMapsKeepOnlyRowsThatAreIndexes)
{
    const auto tempo = commandProjectTempoSnapshot(
        json(R"({"rowPluginAutomation": {"2": {"t": [{"x": 1, "volume": 1}]}, "x": {"t": []}, "-3": {"t": []}},
                 "rowAutomationClips": {"1": "not a map"}})"),
        {});
    ASSERT_EQ(tempo.rowPluginAutomation.size(), 1u);
    EXPECT_EQ(tempo.rowPluginAutomation.begin()->first, 2);
    ASSERT_EQ(tempo.rowAutomationClips.size(), 1u);
    EXPECT_TRUE(tempo.rowAutomationClips.at(1).empty());
    EXPECT_THROW(commandProjectTempoSnapshot(json(R"({"rowVolumeAutomation": [[{"volume": 1}]]})"), {}), JsonDecodeError);
}

TEST(PersistedUndoSnapshots, StretchSnapshotsReadTheirModesAndClipKeys)
{
    const auto mode = commandTempoStretchUiModeSnapshot(json(R"({"enabled": "true",
        "clipSnapshots": {"0": {"tempoWarpMode": " BEATS "}, "a": {}, "-1": {"tempoWarpMode": "stretch"}}})"));
    EXPECT_TRUE(mode.enabled);
    EXPECT_TRUE(mode.preservePitchDefault);
    ASSERT_EQ(mode.clipSnapshots.size(), 2u);
    EXPECT_EQ(mode.clipSnapshots.at(0).warpMode, "beats");
    EXPECT_EQ(mode.clipSnapshots.at(-1).warpMode, "complex");
    EXPECT_TRUE(mode.clipSnapshots.at(0).preservePitch);
    EXPECT_EQ(mode.clipSnapshots.at(0).tempoStretchEnabled, std::nullopt);
    EXPECT_THROW(commandClipStretchSnapshot(json(R"({"tempoWarpMode": 5})")), JsonDecodeError);

    ClipStretchSnapshot clip;
    clip.startSec = 1.25;
    clip.sourceTempoBpm = 96.0;
    clip.stretchToProjectTempo = true;
    clip.preservePitch = false;
    clip.warpMode = "repitch";
    clip.tempoStretchEnabled = true;
    TempoStretchUiModeSnapshot written { true, false, { { 3, clip } } };
    const auto read = commandTempoStretchUiModeSnapshot(tempoStretchUiModeSnapshotToJson(written));
    EXPECT_EQ(read.enabled, true);
    EXPECT_EQ(read.preservePitchDefault, false);
    ASSERT_EQ(read.clipSnapshots.count(3), 1u);
    EXPECT_TRUE(read.clipSnapshots.at(3).approximatelyEquals(clip));
    EXPECT_EQ(read.clipSnapshots.at(3).tempoStretchEnabled, true);
    EXPECT_EQ(read.clipSnapshots.at(3).preservePitchDefault, std::nullopt);
}

TEST(PersistedUndoSnapshots, NormaliseAndEffectSnapshotsTakeTheirDefaults)
{
    EXPECT_EQ(commandClipNormalizeSnapshot(json(R"({"normalizeVolume": true})")), (ClipNormalizeSnapshot { true, 1.0 }));
    EXPECT_EQ(commandClipNormalizeSnapshot(ClipNormalizeSnapshot { true, 2.5 }.toJson()), (ClipNormalizeSnapshot { true, 2.5 }));

    // An effects map without its list is an error inside the chain: an empty chain of row 0.
    const auto entry = commandCopiedRowEffectsEntry(json(R"({"effects": {"row": 4}, "selectedAutomationTargetId": " t "})"));
    EXPECT_EQ(entry.effects.row, 0);
    EXPECT_EQ(entry.effects.rowId, -1);
    EXPECT_TRUE(entry.effects.effects.empty());
    EXPECT_EQ(entry.selectedAutomationTargetId, "t");
    EXPECT_TRUE(commandMasterEffectsSnapshot(json(R"({"effects": [{"effectId": 3}]})")).effects.empty());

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
    const auto defaults = commandDeletedRowUiState(json(R"({"peakHoldLastUpdateMs": 0, "peakHoldFreezeUntilMs": "x"})"));
    EXPECT_EQ(defaults.local.bypassSavedGain, 2.0);
    EXPECT_EQ(defaults.local.bypassSavedPan, 0.5);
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
    state.peakHoldLastUpdate = EditorRowTable::TimePoint(std::chrono::milliseconds(1'700'000'000'123));
    const auto read = commandDeletedRowUiState(deletedRowUiStateToJson(state));
    EXPECT_EQ(read.mix.muted, true);
    EXPECT_EQ(read.local, state.local);
    EXPECT_EQ(read.heldPeakDb, -3.5);
    EXPECT_EQ(read.peakHoldLastUpdate, state.peakHoldLastUpdate);
}

TEST(PersistedUndoSnapshots, AClipPayloadNamesItsFileAndWholeMilliseconds)
{
    AudioTrack clip;
    clip.file = "/songs/a/audio/take 1.wav";
    clip.sourceLength = std::chrono::microseconds(1'234'900);
    clip.clipId = "clip_1";
    clip.hostedInstrumentStateBase64 = "  ";
    const auto payload = persistedClipPayload(clip);
    EXPECT_EQ(payload["fileName"], "take 1.wav");
    EXPECT_EQ(payload["audioDurationMs"], 1234);
    EXPECT_TRUE(payload["audioDurationMs"].is_number_integer());
    EXPECT_FALSE(payload.contains("hostedInstrumentStateB64"));
    clip.hostedInstrumentStateBase64 = "4.abcd";
    EXPECT_EQ(persistedClipPayload(clip)["hostedInstrumentStateB64"], "4.abcd");
}

} // namespace
} // namespace tramelo
