#include "app/screens/audio_editor/automation_clip_folding.h"
#include "app/screens/audio_editor/load/project_document_decoding.h"
#include "app/screens/audio_editor/project_document_builder.h"
#include "app/screens/audio_editor/project_document_reader.h"
#include "app/screens/audio_editor/project_load_migrations.h"

#include <cmath>
#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

TEST(ProjectLoadMigrationsTest, LegacyBuiltInParameterSets)
{
    const ParameterMap defaults { { "oscillator", 1.0 }, { "cutoffHz", 700.0 } };
    const ParameterMap subBass { { "oscillator", 2.0 }, { "cutoffHz", 900.0 }, { "attackMs", 3.0 },
                                 { "releaseMs", 200.0 }, { "drive", 0.24 } };
    auto nearly = subBass;
    nearly[1].second = 900.00005;
    auto off = subBass;
    off[1].second = 900.001;
    auto sixKeys = subBass;
    sixKeys.emplace_back("noise", 0.0);

    struct Case { const char* id; ParameterMap saved; bool replaced; };
    const Case cases[] = {
        { "tramelo.sub_bass", subBass, true },   { "tramelo.sub_bass", nearly, true },
        { "tramelo.sub_bass", off, false },      { "tramelo.sub_bass", sixKeys, false },
        { "tramelo.bass_mono", subBass, false }, { "tramelo.other", subBass, false },
        { "tramelo.mellow_sub",
          { { "oscillator", 2.0 }, { "cutoffHz", 520.0 }, { "attackMs", 8.0 }, { "releaseMs", 360.0 }, { "drive", 0.02 },
            { "outputGain", 0.27 }, { "detune", 0.0 }, { "stereoWidth", 0.0 }, { "tone", 0.08 }, { "transient", 0.01 },
            { "pitchDropSemitones", 0.5 }, { "noise", 0.0 } },
          true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(migrateLegacyBuiltInParams(c.id, c.saved, defaults), c.replaced ? defaults : c.saved) << c.id;
}

TEST(ProjectLoadMigrationsTest, DatesFromMillisecondsAndStringLists)
{
    using namespace std::chrono;
    const system_clock::time_point november2023(milliseconds(1700000000000));
    EXPECT_EQ(dateTimeFromMs(Json("1700000000000")), november2023);
    EXPECT_EQ(dateTimeFromMs(Json(1700000000000)), november2023);
    EXPECT_EQ(dateTimeFromMs(Json(1500.9))->time_since_epoch(), milliseconds(1500));
    for (const auto* text : { "0", "-5", "\"abc\"", "\"1.5\"", "null", "[]" })
        EXPECT_FALSE(dateTimeFromMs(Json::parse(text)).has_value()) << text;
    EXPECT_THROW(dateTimeFromMs(Json(8640000000000001)), std::invalid_argument);

    EXPECT_TRUE(sameStringList({}, {}));
    EXPECT_TRUE(sameStringList({ "a", "b" }, { "a", "b" }));
    EXPECT_FALSE(sameStringList({ "a" }, { "a", "b" }));
}

TEST(ProjectLoadMigrationsTest, LegacyInstrumentRows)
{
    auto rows = Json::parse(R"([{"rowId":1,"name":"A"},{"rowId":2,"name":"B"},{"rowId":3,"name":"C"}])");
    auto tracks = Json::parse(R"([{"rowIndex":0,"clipType":"midi","instrumentId":"tramelo.bass_mono","instrumentName":"Bass"},)"
                              R"({"rowIndex":0,"clipType":"MIDI","instrumentId":"tramelo.other"},)"
                              R"({"rowIndex":1,"clipType":"audio"},{"rowIndex":1,"rowId":2,"clipType":"midi","instrumentName":" "},)"
                              R"({"rowIndex":2,"clipType":"audio"}])");
    ASSERT_TRUE(migrateLegacyInstrumentRows(rows, tracks));
    ASSERT_EQ(rows.size(), 4u);
    // A row of MIDI clips only becomes an instrument row and keeps its name.
    EXPECT_EQ(rows[0]["kind"], "instrument");
    EXPECT_EQ(rows[0]["name"], "A");
    EXPECT_EQ(rows[0]["instrumentId"], "tramelo.bass_mono");
    EXPECT_EQ(rows[0]["instrumentName"], "Bass");
    EXPECT_EQ(rows[0]["instrumentParams"], Json::object());
    // The MIDI clip beside audio gets an instrument row right after its own.
    EXPECT_EQ(rows[1]["kind"], "audio");
    EXPECT_EQ(rows[1]["name"], "B");
    EXPECT_EQ(rows[2], (Json { { "rowId", -1 }, { "name", "Instrument" }, { "iconId", 1 }, { "kind", "instrument" },
                               { "instrumentId", "" }, { "instrumentName", "Instrument" }, { "instrumentParams", Json::object() } }));
    EXPECT_EQ(rows[3]["name"], "C");
    std::vector<Json> rowIndexes;
    for (const auto& clip : tracks)
        rowIndexes.push_back(clip["rowIndex"]);
    EXPECT_EQ(rowIndexes, (std::vector<Json> { 0, 0, 1, 2, 3 })) << "the rows below move down with their clips";
    EXPECT_FALSE(tracks[3].contains("rowId"));
    EXPECT_FALSE(migrateLegacyInstrumentRows(rows, tracks));   // kinds present now

    auto none = Json::array();
    auto clips = Json::parse(R"([{"rowIndex":2}])");
    ASSERT_TRUE(migrateLegacyInstrumentRows(none, clips));
    ASSERT_EQ(none.size(), 3u);
    EXPECT_EQ(none[2]["name"], "Track 3");
    EXPECT_EQ(none[2]["rowId"], -1);
    EXPECT_EQ(none[2]["iconId"], 0);
    auto empty = Json::array();
    auto noClips = Json::array();
    ASSERT_TRUE(migrateLegacyInstrumentRows(empty, noClips));
    EXPECT_EQ(empty, Json::parse(R"([{"rowId":-1,"name":"Track 1","iconId":0,"kind":"audio"}])"));
}

TEST(ProjectLoadMigrationsTest, LegacyInstrumentNamesAndStatesComeFromTheClip)
{
    const InstrumentNameFromId catalogue = [](const std::string& id) { return id == "tramelo.keys" ? "Keys" : "Default Piano"; };
    auto rows = Json::parse(R"([{"rowId":1,"name":"A"},{"rowId":2,"name":"B"}])");
    auto tracks = Json::parse(R"([{"rowIndex":0,"clipType":"audio"},)"
                              R"({"rowIndex":0,"clipType":"midi","instrumentId":"tramelo.keys","hostedInstrumentStateBase64":" AAA= "},)"
                              R"({"rowIndex":0,"clipType":"midi","instrumentId":"gone","instrumentName":"  "},)"
                              R"({"rowIndex":1,"clipType":"midi","instrumentName":" Lead ","hostedInstrumentStateB64":"BBB=",)"
                              R"("hostedInstrumentStateBase64":"CCC="},)"
                              R"({"rowIndex":9,"clipType":"midi"}])");
    ASSERT_TRUE(migrateLegacyInstrumentRows(rows, tracks, catalogue));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1]["name"], "Keys") << "the catalogue's name";
    EXPECT_EQ(rows[1]["hostedInstrumentStateB64"], "AAA=") << "the older key, trimmed";
    EXPECT_EQ(rows[2]["name"], "Default Piano") << "an unknown instrument takes the default's name";
    EXPECT_FALSE(rows[2].contains("hostedInstrumentStateB64"));
    EXPECT_EQ(rows[3]["instrumentName"], " Lead ") << "the stored name as it is";
    EXPECT_EQ(rows[3]["name"], "B");
    EXPECT_EQ(rows[3]["hostedInstrumentStateB64"], "BBB=");
    EXPECT_EQ(tracks[4]["rowIndex"], 9) << "a clip beyond the rows is left as it was";
}

TEST(ProjectLoadMigrationsTest, LegacyDocumentKeepsItsGainRuleAfterTheRowMigration)
{
    ProjectReadContext context([](const std::filesystem::path&) { return true; });
    context.projectFolder = "/p";
    const auto loaded = readProjectDocumentText(
        R"({"rows":[{"rowId":4,"name":"Synth"}],"tracks":[{"fileName":"a.wav","rowIndex":0,"clipType":"midi","gain":1.0,)"
        R"("instrumentId":"tramelo.velvet_ep"}],"rowStates":[{"row":0,"gain":2.72}]})", context);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const auto& project = loaded.value().project;
    EXPECT_EQ(loaded.value().version, 1);
    ASSERT_EQ(project.rows.size(), 1u);
    EXPECT_TRUE(project.rows[0].isInstrumentLane());
    EXPECT_EQ(project.rows[0].instrumentId, "tramelo.velvet_ep");
    EXPECT_EQ(project.clips[0]->gain, 2.0);
    EXPECT_EQ(project.rowStates[0].gain, 2.0);
}

// An old document whose first row holds audio and MIDI gains an instrument
// row after it: the saved mix and effects of the rows below move down with
// them instead of landing on the new row.
TEST(ProjectLoadMigrationsTest, LegacyRowStatesAndEffectsFollowTheirRowsPastAnInsertedInstrumentRow)
{
    const auto document = Json::parse(R"({
        "rows": [{"rowId": 1, "name": "A"}, {"rowId": 2, "name": "B"}],
        "tracks": [{"fileName": "a.wav", "rowIndex": 0}, {"fileName": "m.wav", "rowIndex": 0, "clipType": "midi"},
                   {"fileName": "b.wav", "rowIndex": 1}],
        "rowStates": [{"row": 0, "rowId": 1, "pan": 0.25}, {"row": 1, "rowId": 2, "pan": 0.75, "muted": true}],
        "rowEffects": [{"row": 1, "rowId": 2, "effects": []}]})");
    ProjectReadContext context([](const std::filesystem::path&) { return true; });
    context.projectFolder = "/p";
    const auto check = [](const LoadedProjectDocument& loaded) {
        const auto& project = loaded.project;
        ASSERT_EQ(project.rows.size(), 3u);
        EXPECT_EQ(project.rows[2].name, "B");
        ASSERT_EQ(project.rowStates.size(), 3u);
        EXPECT_EQ(project.rowStates[0].pan, 0.25);
        EXPECT_EQ(project.rowStates[1].pan, 0.5) << "the new instrument row has no saved state";
        EXPECT_FALSE(project.rowStates[1].muted);
        EXPECT_EQ(project.rowStates[2].pan, 0.75);
        EXPECT_TRUE(project.rowStates[2].muted);
        std::vector<std::size_t> chainRows;
        for (const auto& [row, chain] : loaded.rowEffectsByRow)
            chainRows.push_back(row);
        EXPECT_EQ(chainRows, (std::vector<std::size_t> { 2 }));
    };
    {
        SCOPED_TRACE("read");
        const auto read = readProjectDocument(document, context);
        ASSERT_TRUE(read.ok()) << read.error();
        check(read.value());
    }
    {
        SCOPED_TRACE("decoded for the editor");
        const auto decoded = decodeProjectDocument(document, context);
        check(decoded.loaded);
        // The next save writes what the editor holds; the document in use agrees with it.
        EXPECT_EQ(decoded.document["rowStates"][1]["row"], 2);
        EXPECT_EQ(decoded.document["rowEffects"][0]["row"], 2);
    }
}

AutomationClipSnapshot clip(const char* id, double start, double length, std::int64_t lane, AutomationPoints points,
                            bool muted = false)
{
    AutomationClipSnapshot c;
    c.id = id;
    c.targetId = "volume";
    c.startMs = start;
    c.lengthMs = length;
    c.lane = lane;
    c.points = std::move(points);
    c.muted = muted;
    return c;
}

TEST(ProjectLoadMigrationsTest, EvaluatingCurves)
{
    const AutomationPoints ramp { { 100, 0.2 }, { 200, 0.8 } };
    EXPECT_EQ(evaluateAutomationAtMs({}, 5, 0.75), 0.75);
    EXPECT_DOUBLE_EQ(evaluateAutomationAtMs(ramp, 50, 0), 0.2);
    EXPECT_DOUBLE_EQ(evaluateAutomationAtMs(ramp, 150, 0), 0.5);
    EXPECT_DOUBLE_EQ(evaluateAutomationAtMs(ramp, 250, 0), 0.8);
    const AutomationPoints step { { 0, 0.2 }, { 100, 0.5 }, { 100, 0.9 }, { 200, 1 } };
    EXPECT_DOUBLE_EQ(evaluateAutomationAtMs(step, 100, 0), 0.5);
    EXPECT_NEAR(evaluateAutomationAtMs(step, 100.001, 0), 0.9, 1e-4);
}

TEST(ProjectLoadMigrationsTest, FoldingClipsIntoLanes)
{
    const AutomationPoints flat { { 0, 0.5 } };
    // The higher lane decides an overlap whatever the starts.
    const auto overlap = flattenAutomationClipsIntoLanePoints(
        { clip("low", 1000, 2000, 0, { { 0, 0.1 } }), clip("high", 500, 1000, 1, { { 0, 0.9 } }) }, flat, 0, "volume",
        10000, 2);
    EXPECT_DOUBLE_EQ(evaluateAutomationAtMs(overlap, 1200, 0), 0.9);
    EXPECT_DOUBLE_EQ(evaluateAutomationAtMs(overlap, 2500, 0), 0.1);

    // A muted clip over everything leaves the base values at its sampled edges.
    for (const auto& point : flattenAutomationClipsIntoLanePoints({ clip("m", 0, 20000, 0, { { 0, 1 } }, true) }, flat, 0,
                                                                  "volume", 10000, 1))
        EXPECT_EQ(point.value, 0.5);

    // A clip starting past the project end changes nothing; an empty list keeps future base points.
    EXPECT_EQ(flattenAutomationClipsIntoLanePoints({ clip("late", 20000, 100, 0, { { 0, 1 } }) }, flat, 0, "volume", 10000, 1),
              (AutomationPoints { { 0, 0.5 }, { 10000, 0.5 } }));
    EXPECT_EQ(flattenAutomationClipsIntoLanePoints({}, { { 0, 0.5 }, { 60000, 0.2 } }, 0, "volume", 10000, 1),
              (AutomationPoints { { 0, 0.5 }, { 60000, 0.2 } }));

    const auto sanitized = sanitizeAutomationClipsForTarget(
        2, "mix:pan", { clip(" a ", 0, 10, 0, { { 40, 0.3 }, { 80, 0.4 } }), clip("a", 5, 100, -2, {}), clip(" ", 1, 100, 0, {}) },
        4, "Pan");
    ASSERT_EQ(sanitized.size(), 3u);
    EXPECT_EQ(sanitized[0].id, "a");
    EXPECT_EQ(sanitized[0].lengthMs, 50.0);
    EXPECT_EQ(sanitized[0].points, (AutomationPoints { { 40, 0.3 }, { 50, 0.4 } }));
    EXPECT_TRUE(sanitized[1].id.starts_with("ac_2_mix:pan_2_")) << sanitized[1].id;
    EXPECT_TRUE(sanitized[2].id.starts_with("ac_2_mix:pan_1_")) << sanitized[2].id;
    EXPECT_EQ(sanitized[2].lane, 0);
    EXPECT_EQ(sanitized[2].label, "Pan");
}

TEST(ProjectLoadMigrationsTest, MigrationFoldsOnceAndSkipsRowsWithOnlyEmptyLists)
{
    ProjectModel project;
    project.rows.resize(2);
    project.rowStates.resize(2);
    project.projectDuration = std::chrono::seconds(10);
    project.rowStates[0].automationClips = { { "volume", {} }, { "mix:pan", {} } };
    auto pan = clip("p", 1000, 1000, 0, { { 0, 0.9 } });
    pan.targetId = "mix:pan";
    project.rowStates[1].automationClips = { { "mix:pan", { pan } } };
    const auto untouched = project.rowStates[0];

    migrateAutomationClipsToLanePoints(project);
    EXPECT_EQ(project.rowStates[0], untouched);
    EXPECT_TRUE(project.rowStates[1].automationClips.empty());
    ASSERT_EQ(project.rowStates[1].targetLanes.size(), 1u);
    EXPECT_EQ(project.rowStates[1].targetLanes[0].lane.targetId, "mix:pan");
    EXPECT_DOUBLE_EQ(evaluateAutomationAtMs(project.rowStates[1].targetLanes[0].lane.points, 1500, 0), 0.9);

    const auto once = project;
    migrateAutomationClipsToLanePoints(project);
    EXPECT_EQ(project, once);
}

// A clip on a target the row holds no lane for folds over the target's
// resting value: the row's or the master's gain and pan as they are set,
// else the middle of the range; the lane made for it keeps what its id says,
// so an effect lane still reaches its effect.
TEST(ProjectLoadMigrationsTest, AClipOnATargetWithoutALaneFoldsOverTheTargetsRestingValue)
{
    struct Case
    {
        const char* targetId;
        double rowGain;
        double rowPan;
        double masterGain;
        double masterPan;
        bool emptyLane;
        double resting;
        std::int64_t effectIndex;
        const char* paramId;
    };
    const Case cases[] = {
        { "mix:gain", 3.0, 0.5, 2.0, 0.5, false, 1.0, -1, "gain" },
        { "mix:gain", 1.5, 0.5, 2.0, 0.5, true, 0.5, -1, "gain" },
        { "mix:pan", 2.0, 0.2, 2.0, 0.5, false, 0.2, -1, "pan" },
        { "master:gain", 2.0, 0.5, 0.6, 0.5, false, 0.2, -1, "gain" },
        { "master:pan", 2.0, 0.5, 2.0, 0.9, false, 0.9, -1, "pan" },
        { "fx:2:Mix", 3.0, 0.1, 2.0, 0.5, false, 0.5, 2, "Mix" },
    };
    for (const auto& c : cases)
    {
        ProjectModel project;
        project.rows.resize(1);
        project.rowStates.resize(1);
        project.projectDuration = std::chrono::seconds(10);
        project.masterGain = c.masterGain;
        project.masterPan = c.masterPan;
        auto& mix = project.rowStates[0];
        mix.gain = c.rowGain;
        mix.pan = c.rowPan;
        if (c.emptyLane)
        {
            AutomationTargetLane lane;
            lane.lane.targetId = c.targetId;
            lane.lane.paramId = c.paramId;
            mix.targetLanes.push_back(lane);
        }
        auto shaped = clip("c", 1000, 1000, 0, { { 0, 0.95 } });
        shaped.targetId = c.targetId;
        restoreAutomationClipsForRow(project, 0, { shaped });

        ASSERT_EQ(mix.targetLanes.size(), 1u) << c.targetId;
        const auto& lane = mix.targetLanes[0].lane;
        EXPECT_EQ(lane.targetId, c.targetId);
        EXPECT_NEAR(evaluateAutomationAtMs(lane.points, 500, 0), c.resting, 1e-9) << c.targetId;
        EXPECT_NEAR(evaluateAutomationAtMs(lane.points, 5000, 0), c.resting, 1e-9) << c.targetId;
        EXPECT_DOUBLE_EQ(evaluateAutomationAtMs(lane.points, 1500, 0), 0.95) << c.targetId;
        EXPECT_EQ(lane.effectIndex, c.effectIndex) << c.targetId;
        EXPECT_EQ(lane.paramId, c.paramId) << c.targetId;
    }
}

// A clip whose end overflows to infinity still folds into a lane that starts
// with the row's own curve.
TEST(ProjectLoadMigrationsTest, AClipEndingPastTheLargestTimeLeavesTheLaneStartAlone)
{
    ProjectModel project;
    project.rows.resize(1);
    project.rowStates.resize(1);
    project.projectDuration = std::chrono::seconds(10);
    auto& mix = project.rowStates[0];
    mix.volumeAutomation = { { 0, 0.2 }, { 4000, 0.6 } };
    restoreAutomationClipsForRow(project, 0, { clip("far", 1e308, 1e308, 0, { { 0, 0.9 } }) });

    for (const auto& point : mix.volumeAutomation)
        EXPECT_TRUE(std::isfinite(point.x));
    EXPECT_DOUBLE_EQ(evaluateAutomationAtMs(mix.volumeAutomation, 0, 0), 0.2);
    EXPECT_DOUBLE_EQ(evaluateAutomationAtMs(mix.volumeAutomation, 1, 0), 0.2 + 0.4 / 4000);
    EXPECT_DOUBLE_EQ(evaluateAutomationAtMs(mix.volumeAutomation, 2000, 0), 0.4);
}

// What a save writes after folding is what plays after the reload: the
// folded lanes come back point for point, and nothing is folded twice.
TEST(ProjectLoadMigrationsTest, FoldedLanesComeBackFromASaveAsTheyWere)
{
    ProjectModel project;
    project.rows.resize(2);
    project.rows[0].rowId = 1;
    project.rows[1].rowId = 2;
    project.rowStates.resize(2);
    project.projectDuration = std::chrono::seconds(10);
    project.rowStates[1].gain = 2.4;
    project.rowStates[1].volumeAutomation = { { 0, 0.5 }, { 6000, 0.9 } };
    auto volume = clip("v", 1000, 2000, 0, { { 0, 0.2 }, { 1000, 0.8 } });
    auto gain = clip("g", 4000, 1000, 1, { { 500, 0.1 } });
    gain.targetId = "mix:gain";
    auto muted = clip("m", 0, 9000, 2, { { 0, 1.0 } }, true);
    project.rowStates[1].automationClips = { { "volume", { volume, muted } }, { "mix:gain", { gain } } };

    migrateAutomationClipsToLanePoints(project);
    const auto document = buildProjectJsonSnapshot(snapshotForProjectDocument(project, {}));
    const auto reloaded = readProjectDocument(document, ProjectReadContext([](const std::filesystem::path&) { return true; }));
    ASSERT_TRUE(reloaded.ok()) << reloaded.error();
    const auto& again = reloaded.value().project.rowStates.at(1);
    EXPECT_EQ(again.volumeAutomation, project.rowStates[1].volumeAutomation);
    ASSERT_EQ(again.targetLanes.size(), 1u);
    EXPECT_EQ(again.targetLanes[0].lane.targetId, "mix:gain");
    EXPECT_EQ(again.targetLanes[0].lane.points, project.rowStates[1].targetLanes[0].lane.points);
    EXPECT_TRUE(again.automationClips.empty());
}

} // namespace
} // namespace tramelo
