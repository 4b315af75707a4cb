#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/automation_clip_folding.h"
#include "app/screens/audio_editor/project_document_reader.h"
#include "tests/app/screens/audio_editor/project_document_of.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/support/expect_refused.h"

#include <gtest/gtest.h>

#include <set>

namespace tramelo
{
namespace
{

// Every clip's file is there unless a case says otherwise.
ProjectReadContext testContext(ProjectReadContext::FileCheck audioFileExists = [](const std::filesystem::path&) { return true; })
{
    // The context takes its file check at construction, and the folder and clock are set
    // afterwards. Both are fixed because tests compare against them: clip paths come out under
    // /projects/song/audio, and a project without an id gets this clock value as its id.
    ProjectReadContext context(std::move(audioFileExists));
    context.projectFolder = "/projects/song";
    context.nowMicros = 1700000002000000;
    return context;
}

// A failed read is reported with its message but doesn't stop the test: the caller gets a
// default-constructed document and its remaining checks run against that. Tests that index into
// clips or rows mostly assert the size first for this reason. The value is moved out of the
// result, so nothing here may use the result after the return.
LoadedProjectDocument readOk(const std::string& text, const ProjectReadContext& context = testContext())
{
    auto result = readProjectDocumentText(text, context);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return result.ok() ? std::move(result).value() : LoadedProjectDocument {};
}

// Pins the gain conversion for documents below version 2, where a missing version counts as old
// too. Stored gains at or very near 1.0 or 2.72 become 2.0, while other values such as 1.5 stay as
// they are. From version 2 on there is no conversion, so 1.0 stays 1.0. The range 0 to 3 holds at
// either age: 9.0 becomes 3.0 and -1.0 becomes 0.0.
TEST(ProjectDocumentReaderTest, LegacyGainTableByVersion)
{
    // The version is a piece of JSON with its own trailing comma, so an empty string leaves the
    // key out altogether instead of storing an empty value.
    struct Case { const char* version; double gain; double expected; };
    const Case cases[] = {
        { "", 1.0, 2.0 },   { "", 2.72, 2.0 },  { "", 1.5, 1.5 },     { "", 2.7273, 2.0 }, { "", 9.0, 3.0 },
        { "\"version\":1,", 1.01, 2.0 },        { "\"version\":2,", 1.0, 1.0 },         { "\"version\":2,", 2.72, 2.72 },
        { "\"version\":6,", -1.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        // std::to_string writes six decimals, which is enough for the table's values to parse back
        // to the same doubles: 2.7273 is written as 2.727300. A case with more decimals would be
        // rounded here and test another number.
        const auto gain = std::to_string(c.gain);
        const auto loaded = readOk(std::string("{") + c.version + R"("rows":[{"rowId":1,"kind":"audio"}],)"
                                   R"("rowStates":[{"row":0,"gain":)" + gain + R"(}],"master":{"gain":)" + gain + "},"
                                   R"("tracks":[{"fileName":"a.wav","gain":)" + gain + R"(,"preNormalizeGain":)" + gain + "}]}");
        // One gain is written in four places: the row state, the master, the clip and the clip's
        // gain from before normalizing. They must go through the same conversion, or an old
        // project would open with its balance changed.
        EXPECT_DOUBLE_EQ(loaded.project.rowStates[0].gain, c.expected) << c.version << c.gain;
        EXPECT_DOUBLE_EQ(loaded.project.masterGain, c.expected) << c.version << c.gain;
        ASSERT_EQ(loaded.project.clips.size(), 1u);
        EXPECT_DOUBLE_EQ(loaded.project.clips[0]->gain, c.expected) << c.version << c.gain;
        EXPECT_DOUBLE_EQ(loaded.project.clips[0]->preNormalizeGain, c.expected) << c.version << c.gain;
    }
}

// Puts one bad, odd or old-style value in each of many header fields and checks what the reader
// makes of it. Out-of-range numbers are corrected, not refused: tempo 5 becomes 20, numerator 13
// becomes 12, MIDI channel 20 becomes 16. Older key spellings such as bpm, project_id and
// chatHistory fill the same fields as the current ones.
TEST(ProjectDocumentReaderTest, HeaderAndSettingsReadingTable)
{
    const auto loaded = readOk(R"({"version":6,"name":"Beat","bpm":5,"projectKey":"g#m","project_id":" 42 ",)"
                               R"("timeSignature":{"numerator":13,"denominator":3},"ui":{"sampleRate":22050,)"
                               R"("bufferSize":300,"midiInputChannel":20,"metronomeVolume":4,"crossfadeMode":"X-S",)"
                               R"("showProducerCaptureUi":true,"desktopKeyboardMidiEnabled":true,"useMacSampleRate":false},)"
                               R"("cloud_document_revision":" 17 ","cloud_project_id":" cp ","chatHistory":{"messages":[]},)"
                               R"("bundledDemoAssetPath":"assets/demo_projects/a"})");
    const auto& project = loaded.project;
    EXPECT_EQ(project.tempo, 20.0);
    // Keys are stored under one spelling, so a sharp minor key typed in shorthand comes back as
    // its flat equivalent: "g#m" is read as "Ab minor".
    EXPECT_EQ(project.projectKey, "Ab minor");
    EXPECT_EQ(project.projectId, "42");
    EXPECT_EQ(project.timeSignatureNumerator, 12);
    EXPECT_EQ(project.timeSignatureDenominator, 4);
    EXPECT_FALSE(project.requiresProjectNaming);
    // Rates and buffer sizes outside the supported set are replaced, not passed on: 22050 becomes
    // 44100 and 300 becomes 512.
    EXPECT_EQ(project.settings.sampleRate, 44100);
    EXPECT_EQ(project.settings.bufferSize, 512);
    EXPECT_EQ(project.settings.midiInputChannel, 16);
    EXPECT_EQ(project.settings.metronomeVolume, 1.0);
    EXPECT_EQ(project.settings.crossfadeMode, "s_curve");
    // The document says useMacSampleRate is false, yet the setting is on after the read. The older
    // key must not switch it off.
    EXPECT_TRUE(project.settings.useDeviceSampleRate);
    EXPECT_TRUE(project.settings.desktopKeyboardMidiEnabled);
    // The revision is stored as text with blanks around it and still has to arrive as a number, "
    // 17 " as 17.
    EXPECT_EQ(project.cloudDocumentRevision, 17);
    EXPECT_EQ(project.cloudProjectId, "cp");
    EXPECT_EQ(project.assistantChat, Json::parse(R"({"messages":[]})"));
    EXPECT_EQ(loaded.bundledDemoAssetPath, "assets/demo_projects/a");

    // The same stored settings can be overruled by the context. With project changes disallowed
    // and producer capture not offered, both switches come back off although the document holds
    // true for each.
    auto locked = testContext();
    locked.canMutateProject = false;
    locked.producerCaptureOffered = false;
    const auto viewer = readOk(R"({"ui":{"showProducerCaptureUi":true,"desktopKeyboardMidiEnabled":true}})", locked);
    EXPECT_FALSE(viewer.project.settings.showProducerCaptureUi);
    EXPECT_FALSE(viewer.project.settings.desktopKeyboardMidiEnabled);

    // An id made of blanks counts as no id, so the read makes one from the context's clock, in
    // microseconds. The creation time comes from the same clock in milliseconds: 1700000002000000
    // gives 1700000002000. With no name stored, the project is marked as still needing one.
    const auto fresh = readOk(R"({"projectId":"  "})");
    EXPECT_EQ(fresh.project.projectId, "1700000002000000");
    EXPECT_EQ(fresh.project.projectCreatedAtMs, 1700000002000);
    EXPECT_TRUE(fresh.project.requiresProjectNaming);
}

// The identity and binding values are read as their text, whatever JSON
// type they were stored as: the library lists a project whose id is a
// number, and the editor must open it.
TEST(ProjectDocumentReaderTest, IdentityAndBindingValuesReadAsTheirText)
{
    // Covers integers, a fraction and a boolean. Whole numbers must come out with their digits in
    // full, with no exponent or decimal point, since 1798000000000001 is compared as text when a
    // project is looked up. Text values are trimmed, so " frozen " becomes "frozen", and
    // cloudChangeFingerprint fills cloudSourceFingerprint.
    const auto loaded = readOk(R"({"projectId":1798000000000001,"libraryAccountId":7,"cloudAccountId":true,)"
                               R"("cloudGroupId":12.5,"cloud_project_id":99,"cloudWorkspaceId":3,"cloudOrganizationId":4,)"
                               R"("cloudSyncedAt":1700000000000,"cloudChangeFingerprint":5,"familyId":6,"mixKind":" frozen ",)"
                               R"("forkedFromProjectId":8,"cloudPublicationId":9})");
    const auto& project = loaded.project;
    EXPECT_EQ(project.projectId, "1798000000000001");
    EXPECT_EQ(project.libraryAccountId, "7");
    EXPECT_EQ(project.cloudAccountId, "true");
    EXPECT_EQ(project.cloudGroupId, "12.5");
    EXPECT_EQ(project.cloudProjectId, "99");
    EXPECT_EQ(project.cloudWorkspaceId, "3");
    EXPECT_EQ(project.cloudOrganizationId, "4");
    EXPECT_EQ(project.cloudSyncedAt, "1700000000000");
    EXPECT_EQ(project.cloudSourceFingerprint, "5");
    EXPECT_EQ(project.familyId, "6");
    EXPECT_EQ(project.mixKind, "frozen");
    EXPECT_EQ(project.forkedFromProjectId, "8");
    EXPECT_EQ(project.cloudPublicationId, "9");
}

// Uses a bare first document as a new project has it, with no rows, no ui object and version 1.
// Its master gain of 1.0 falls under the legacy conversion and becomes 2.0, the value that stands
// for zero decibels on this scale.
TEST(ProjectDocumentReaderTest, NewProjectFirstDocumentOpensAtZeroDecibelsAndSavesAsVersion6)
{
    const auto loaded = readOk(R"({"version":1,"name":"Untitled Project #3","createdAt":5,"lastOpenedAt":5,"tempoBpm":120,)"
                               R"("tracks":[],"rowEffects":[],"master":{"gain":1.0,"pan":0.5,"effects":{"effects":[]}},)"
                               R"("masterEffects":{"effects":[]},"projectId":"77"})");
    // The loaded version tells what the document was, not what the project will be saved as; the
    // save further down writes 6 whatever was read.
    EXPECT_EQ(loaded.version, 1);
    EXPECT_EQ(loaded.project.masterGain, 2.0);
    EXPECT_TRUE(loaded.project.masterEffects.empty());
    EXPECT_EQ(loaded.project.settings, EditorProjectSettings {});
    // A placeholder name such as "Untitled Project #3" doesn't count as naming the project, so
    // having a name in the document isn't enough to clear this flag.
    EXPECT_TRUE(loaded.project.requiresProjectNaming);
    // A document without rows still opens with one, so that the editor has a track to work on.
    ASSERT_EQ(loaded.project.rows.size(), 1u);
    EXPECT_EQ(loaded.project.rows[0].name, "Track 1");

    // This clock runs one second ahead of the read's. The saved lastOpenedAt of 1700000003000 can
    // therefore have come from neither the document, which holds 5, nor the read context, but from
    // the time of the save.
    AudioEditorScreenState2 state(testing::editorServiceDoubles([] { return std::int64_t { 1700000003000000 }; }), testing::unansweredDialogs());
    state.project() = loaded.project;
    const auto saved = testing::projectDocumentOf(state);
    EXPECT_EQ(saved["version"], 6);
    // The older master chain key is read but never written here. If it were, a saved document
    // would carry two chains and a later read would have to choose between them.
    EXPECT_FALSE(saved.contains("masterEffects"));
    EXPECT_FALSE(saved.contains("bundledDemoAssetPath"));
    EXPECT_EQ(saved["lastOpenedAt"], 1700000003000);
}

TEST(ProjectDocumentReaderTest, LegacyMasterEffectsKeyAndRowTargets)
{
    // The first row state has index 7, past the two rows, so its rowId 9 decides and it lands on
    // the second row. The second entry has neither a usable index nor a known id and must leave
    // the first row unmuted and in place. The chain goes the other way: index 0 is valid, so its
    // rowId 1, which no row has, is ignored.
    const auto loaded = readOk(R"({"rows":[{"rowId":5,"kind":"audio"},{"rowId":9,"kind":"audio"}],)"
                               R"("masterEffects":{"effects":[{"effectId":"Limiter","bypassed":false,"params":{}}]},)"
                               R"("rowStates":[{"row":7,"rowId":9,"pan":-2,"muted":true,"roleOverride":"vox",)"
                               R"("automationLanes":[{"targetId":"mix:pan","points":[]},{"targetId":"volume","points":[{"x":5,"volume":2}]}],)"
                               R"("selectedAutomationTargetId":"mix:pan"},{"row":-1,"rowId":3}],)"
                               R"("rowEffects":[{"row":0,"rowId":1,"effects":[{"effectId":"EQ","bypassed":true,"params":{}}]}]})");
    const auto& project = loaded.project;
    ASSERT_EQ(project.masterEffects.size(), 1u);
    EXPECT_EQ(project.masterEffects[0].effectId, "Limiter");
    EXPECT_EQ(project.masterGain, 2.0);
    EXPECT_EQ(project.rowStates[1].pan, -2.0);   // row states keep pan as stored
    EXPECT_TRUE(project.rowStates[1].muted);
    EXPECT_EQ(project.rows[1].roleOverride, "vocals");
    // A lane whose target is "volume" goes to the row's own volume points, not among the target
    // lanes, which is why one target lane is left. Its point keeps x at 5, while the value 2 is
    // cut to the lane's maximum of 1.0.
    EXPECT_EQ(project.rowStates[1].volumeAutomation, (AutomationPoints { { 5.0, 1.0 } }));
    ASSERT_EQ(project.rowStates[1].targetLanes.size(), 1u);
    // An empty pan lane rests at the row's pan, kept within the lane's range.
    EXPECT_EQ(project.rowStates[1].targetLanes[0].lane.points, (AutomationPoints { { 0.0, 0.0 } }));
    EXPECT_EQ(project.rowStates[1].selectedAutomationTargetId, "mix:pan");
    EXPECT_FALSE(project.rowStates[0].muted);
    EXPECT_EQ(project.rowEffects.at(5).size(), 1u);   // matched by index, held under the row's id
}

// Older documents kept the master chain under "masterEffects". A master
// object that holds no chain of its own takes it from there; one that holds
// a chain, even an empty one, keeps its own.
TEST(ProjectDocumentReaderTest, AMasterWithoutAChainOfItsOwnTakesTheOlderChain)
{
    struct Case
    {
        // A piece of JSON placed before "masterEffects", with its own trailing comma; the empty
        // string gives a document without a master object. In that case the gain is the default
        // 2.0, at version 6 as well.
        const char* master;
        double gain;
        std::vector<std::string> effects;
    };
    // The null case and the empty-chain case are the pair to watch. A null "effects" counts as
    // holding no chain and takes the older Limiter, while an empty list is a chain the user
    // emptied, so bringing the Limiter back would change the sound.
    const Case cases[] = {
        { "", 2.0, { "Limiter" } },
        { R"("master":{"gain":2.5,"pan":0.25},)", 2.5, { "Limiter" } },
        { R"("master":{"gain":2.5,"effects":null},)", 2.5, { "Limiter" } },
        { R"("master":{"gain":2.5,"effects":{"effects":[]}},)", 2.5, {} },
        { R"("master":{"gain":2.5,"effects":{"effects":[{"effectId":"EQ","bypassed":false,"params":{}}]}},)", 2.5, { "EQ" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.master);
        const auto loaded = readOk(std::string(R"({"version":6,)") + c.master
                                   + R"("masterEffects":{"effects":[{"effectId":"Limiter","bypassed":false,"params":{}}]}})");
        std::vector<std::string> effects;
        for (const auto& effect : loaded.project.masterEffects)
            effects.push_back(effect.effectId);
        EXPECT_EQ(effects, c.effects);
        EXPECT_DOUBLE_EQ(loaded.project.masterGain, c.gain);
    }
}

// A row state or chain saved with its row's id but no index (another writer)
// finds its row by the id, as a clip does, instead of landing on the first
// row; with neither, it is the first row's.
TEST(ProjectDocumentReaderTest, RowStatesAndChainsWithoutAnIndexFindTheirRowById)
{
    // The entries are applied in order. The one for rowId 5 sets the first row's gain to 0.5, then
    // the entry naming no row sets it to 2.5. The last one names rowId 8, which no row has: it is
    // dropped, not given to the first row, or the gain there would be 3.0. A null index counts as
    // none, so rowId 4 finds the third row.
    const auto loaded = readOk(R"({"version":6,"rows":[{"rowId":5,"kind":"audio"},{"rowId":9,"kind":"audio"},)"
                               R"({"rowId":4,"kind":"audio"}],)"
                               R"("rowStates":[{"rowId":9,"gain":1.5,"muted":true},{"rowId":5,"gain":0.5},)"
                               R"({"row":null,"rowId":4,"gain":1.25},{"gain":2.5},{"rowId":8,"gain":3.0}],)"
                               R"("rowEffects":[{"rowId":9,"effects":[{"effectId":"EQ","bypassed":false,"params":{}}]},)"
                               R"({"effects":[{"effectId":"Delay","bypassed":false,"params":{}}]}]})");
    const auto& project = loaded.project;
    ASSERT_EQ(project.rowStates.size(), 3u);
    EXPECT_DOUBLE_EQ(project.rowStates[0].gain, 2.5);   // the entry naming neither
    EXPECT_DOUBLE_EQ(project.rowStates[1].gain, 1.5);
    EXPECT_TRUE(project.rowStates[1].muted);
    EXPECT_DOUBLE_EQ(project.rowStates[2].gain, 1.25);
    // Chains are held by row id, not by position, so the chain without index or id is looked up
    // under 5, the id of the first row.
    ASSERT_EQ(project.rowEffects.at(9).size(), 1u);
    EXPECT_EQ(project.rowEffects.at(9)[0].effectId, "EQ");
    ASSERT_EQ(project.rowEffects.at(5).size(), 1u);
    EXPECT_EQ(project.rowEffects.at(5)[0].effectId, "Delay");
}

// The index, when there is one, still decides over the id; an entry with no
// usable index or id is the first row's, and of two entries naming one row
// the later one stands.
TEST(ProjectDocumentReaderTest, AnIndexStillWinsOverTheIdOfAnotherRow)
{
    // The expected gains are for the rows at index 0 and 1. A row that no entry reaches keeps the
    // default of 2.0, which none of the cases store, so a 2.0 shows that the entry went elsewhere.
    struct Case
    {
        const char* rowStates;
        double first;
        double second;
    };
    // A rowId of -1 isn't a usable id and leaves the entry to the first row, whereas an index of
    // -1 gives way to a valid id. The last two cases hold the same two entries in opposite order:
    // the second row ends at 0.5 or 1.5 by order alone, whether an entry found it by index or by
    // id.
    const Case cases[] = {
        { R"({"row":0,"rowId":9,"gain":1.5})", 1.5, 2.0 },
        { R"({"rowId":-1,"gain":1.5})", 1.5, 2.0 },
        { R"({"row":-1,"rowId":9,"gain":1.5})", 2.0, 1.5 },
        { R"({"row":1,"gain":1.5},{"rowId":9,"gain":0.5})", 2.0, 0.5 },
        { R"({"rowId":9,"gain":0.5},{"row":1,"gain":1.5})", 2.0, 1.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rowStates);
        const auto loaded = readOk(std::string(R"({"version":6,"rows":[{"rowId":5,"kind":"audio"},)"
                                               R"({"rowId":9,"kind":"audio"}],"rowStates":[)")
                                   + c.rowStates + "]}");
        ASSERT_EQ(loaded.project.rowStates.size(), 2u);
        EXPECT_DOUBLE_EQ(loaded.project.rowStates[0].gain, c.first);
        EXPECT_DOUBLE_EQ(loaded.project.rowStates[1].gain, c.second);
    }
}

// The row entry and its row state both carry the role, group and input
// fields. A row state written without them (another writer) leaves the row's
// own values; one that holds them, empty or not, sets them as it always did.
TEST(ProjectDocumentReaderTest, RowFieldsTheRowStateLeavesOutKeepTheRowsValues)
{
    struct Case
    {
        // Appended inside the row state right after its gain, so each non-empty piece starts with
        // a comma.
        const char* rowStateFields;
        const char* roleOverride;
        const char* groupId;
        const char* inputDeviceName;
        std::int64_t inputChannelStart;
        std::int64_t inputChannelCount;
    };
    // Null counts as left out, unlike an empty string, which clears the row's value. A group id of
    // blanks is trimmed and so clears it too. Channel numbers are kept in range: start 1000
    // becomes 999 and a count of 0 becomes 1.
    const Case cases[] = {
        { "", "vocals", "g1", "Interface", 4, 2 },
        { R"(,"roleOverride":null,"groupId":null,"inputDeviceName":null,"inputChannelStart":null,"inputChannelCount":null)",
          "vocals", "g1", "Interface", 4, 2 },
        { R"(,"groupId":"g2","inputChannelCount":8)", "vocals", "g2", "Interface", 4, 8 },
        { R"(,"roleOverride":"","groupId":" ","inputDeviceName":"","inputChannelStart":0,"inputChannelCount":1)",
          "", "", "", 0, 1 },
        { R"(,"roleOverride":"drums","groupId":"g3","inputDeviceName":"Mic","inputChannelStart":1000,"inputChannelCount":0)",
          "drums", "g3", "Mic", 999, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rowStateFields);
        const auto loaded = readOk(std::string(R"({"version":6,"rows":[{"rowId":7,"kind":"audio","roleOverride":"vocals",)"
                                               R"("groupId":"g1","inputDeviceName":"Interface","inputChannelStart":4,)"
                                               R"("inputChannelCount":2}],"rowStates":[{"row":0,"rowId":7,"gain":1.5)")
                                   + c.rowStateFields + "}]}");
        ASSERT_EQ(loaded.project.rows.size(), 1u);
        const auto& row = loaded.project.rows[0];
        EXPECT_EQ(row.roleOverride, c.roleOverride);
        EXPECT_EQ(row.groupId, c.groupId);
        EXPECT_EQ(row.inputDeviceName, c.inputDeviceName);
        EXPECT_EQ(row.inputChannelStart, c.inputChannelStart);
        EXPECT_EQ(row.inputChannelCount, c.inputChannelCount);
        // Shows that the row state itself was read. Without it, the cases that keep the row's
        // values would also pass if the reader skipped the entry.
        EXPECT_DOUBLE_EQ(loaded.project.rowStates[0].gain, 1.5);
    }
}

// On load, automation clips are turned into plain lane points and the clip list ends empty. The
// fold must cover a clip's full length even where no audio lies under it, so the cases vary the
// audio: none at all, a clip ending at 200 ms, and a target other than volume.
TEST(ProjectDocumentReaderTest, AutomationClipsFoldWholeWhateverTheAudioClipsReach)
{
    struct Sample
    {
        double timeMs;
        double value;
    };
    // startMs is where the automation clip sits on the timeline, and the sample times are timeline
    // times as well. For the pan case, which starts at 500, time 1000 is therefore the middle of
    // the curve and gives 0.5. At time 0, ahead of the clip, the lane rests at the pan's 0.5.
    struct Case
    {
        const char* label;
        const char* tracks;
        const char* targetId;
        double startMs;
        std::vector<Sample> expected;
    };
    // Clip curves rise from 0.2 to 0.8 over their 1000 ms.
    const Case cases[] = {
        { "no audio clips", "[]", "volume", 0.0, { { 0.0, 0.2 }, { 500.0, 0.5 }, { 1000.0, 0.8 } } },
        { "a shorter audio clip", R"([{"fileName":"a.wav","trimStartMs":0,"trimEndMs":200}])", "volume", 0.0,
          { { 200.0, 0.32 }, { 1000.0, 0.8 } } },
        { "another target, later", "[]", "mix:pan", 500.0,
          { { 0.0, 0.5 }, { 500.0, 0.2 }, { 1000.0, 0.5 }, { 1500.0, 0.8 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto loaded = readOk(std::string(R"({"version":6,"rows":[{"rowId":1,"kind":"audio"}],"tracks":)") + c.tracks
                                   + R"(,"rowStates":[{"row":0,"rowId":1,"automationClips":[{"id":"c1","targetId":")"
                                   + c.targetId + R"(","row":0,"startMs":)" + std::to_string(c.startMs)
                                   + R"(,"lengthMs":1000,"points":[{"x":0,"volume":0.2},{"x":1000,"volume":0.8}]}]}]})");
        ASSERT_EQ(loaded.project.rowStates.size(), 1u);
        const auto& mix = loaded.project.rowStates[0];
        EXPECT_TRUE(mix.automationClips.empty());
        // Volume has its own list of points on the row; other targets sit in targetLanes. The size
        // is asserted before the first lane is taken, and the pointer stays valid because loaded
        // outlives it.
        const auto* points = &mix.volumeAutomation;
        if (std::string(c.targetId) != "volume")
        {
            ASSERT_EQ(mix.targetLanes.size(), 1u);
            EXPECT_EQ(mix.targetLanes[0].lane.targetId, c.targetId);
            points = &mix.targetLanes[0].lane.points;
        }
        ASSERT_FALSE(points->empty());
        // The last point must lie at the clip's end, 500 + 1000 = 1500 in the pan case. A fold cut
        // at the end of the audio would stop at 200 in the second case.
        EXPECT_DOUBLE_EQ(points->back().x, c.startMs + 1000.0);
        // The value -1.0 handed in as the fallback matches none of the expected values, so it
        // can't be mistaken for a correct reading.
        for (const auto& sample : c.expected)
            EXPECT_NEAR(evaluateAutomationAtMs(*points, sample.timeMs, -1.0), sample.value, 1e-6) << sample.timeMs;
    }
}

// A lane saved without points, or a clip on a target the row saved no lane
// for, rests where the target is set: the row's or the master's gain (of
// three) and pan as the document stores them, else the target's default.
TEST(ProjectDocumentReaderTest, ATargetWithoutSavedPointsRestsAtItsMixValue)
{
    struct Case
    {
        const char* targetId;
        bool asClip;
        double resting;
    };
    // Gains run to 3 but lanes run from 0 to 1, so a resting gain is divided by 3: the row's 3.0
    // rests at 1.0 and the master's 0.6 at 0.2. Pans are taken as they are. The saved "volume"
    // lane is empty and rests at its default 0.75, not at the 0.3 in the row's older
    // volumeAutomation.
    const Case cases[] = {
        { "mix:gain", false, 1.0 },    { "mix:pan", false, 0.2 },     { "master:gain", false, 0.2 },
        { "master:pan", false, 0.9 },  { "volume", false, 0.75 },     { "fx:2:Mix", false, 0.5 },
        { "master:gain", true, 0.2 },  { "master:pan", true, 0.9 },   { "mix:gain", true, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.targetId) + (c.asClip ? " clip" : " lane"));
        const std::string id = c.targetId;
        // Builds either a clip from 1000 to 2000 ms with a single point, or a lane with an empty
        // point list. The clip form saves no lane, so the reader has to make one and find its
        // resting value itself.
        const auto automation = c.asClip ? R"("automationClips":[{"id":"c1","targetId":")" + id
                                               + R"(","row":0,"startMs":1000,"lengthMs":1000,"points":[{"x":0,"volume":0.95}]}])"
                                         : R"("automationLanes":[{"targetId":")" + id + R"(","points":[]}])";
        const auto loaded = readOk(R"({"version":6,"rows":[{"rowId":1,"kind":"audio"}],"master":{"gain":0.6,"pan":0.9},)"
                                   R"("rowStates":[{"row":0,"rowId":1,"gain":3.0,"pan":0.2,)"
                                   R"("volumeAutomation":[{"x":0,"volume":0.3}],)"
                                   + automation + "}]}");
        ASSERT_EQ(loaded.project.rowStates.size(), 1u);
        const auto& mix = loaded.project.rowStates[0];
        // Working out a resting value must not alter the mix: the stored gains stay on their own
        // scale of 0 to 3 next to the lane's scaled value.
        EXPECT_DOUBLE_EQ(loaded.project.masterGain, 0.6);
        EXPECT_DOUBLE_EQ(mix.gain, 3.0);
        const AutomationPoints* points = &mix.volumeAutomation;
        if (id != "volume")
        {
            ASSERT_EQ(mix.targetLanes.size(), 1u);
            EXPECT_EQ(mix.targetLanes[0].lane.targetId, id);
            points = &mix.targetLanes[0].lane.points;
        }
        // Both times lie before the clip's start at 1000, so they read the resting value in the
        // clip cases too. At 1500, inside the clip, its single point holds and gives 0.95.
        for (const double timeMs : { 0.0, 500.0 })
            EXPECT_NEAR(evaluateAutomationAtMs(*points, timeMs, -1.0), c.resting, 1e-9) << timeMs;
        if (c.asClip)
            EXPECT_DOUBLE_EQ(evaluateAutomationAtMs(*points, 1500.0, -1.0), 0.95);
    }
}

TEST(ProjectDocumentReaderTest, ClipsThatCannotBeAdmittedArePreservedAndWrittenBack)
{
    // The check reports one file name as missing. That separates a clip refused for its absent
    // audio ("gone") from one refused for its reference ("escape"), and lets the MIDI clip show
    // that it loads although it names the same absent file.
    const auto context = testContext([](const std::filesystem::path& file) { return file.filename() != "gone.wav"; });
    const std::string document =
        R"({"version":6,"rows":[{"rowId":1,"kind":"audio"},{"rowId":2,"kind":"instrument"}],"tracks":[)"
        R"({"fileName":"","clipId":"blank"},)"
        R"({"fileName":"gone.wav","clipId":"gone","custom":1},)"
        R"({"fileName":"..","clipId":"escape"},)"
        R"({"fileName":"gone.wav","clipType":"midi","clipId":"midi","rowIndex":1,"sourceTempoBpm":100},)"
        R"({"fileName":"..\\..\\etc\\kick.wav","clipId":"kick"},)"
        R"({"fileName":"compatibility/audio/../../x.wav","clipId":"bad"}]})";
    // Three of the six tracks become clips and three are kept aside. Backslashes count as
    // separators, so the kick path is reduced to kick.wav. The reference ".." has no file name
    // left to fall back to and is refused as invalid input.
    const auto loaded = readOk(document, context);
    const auto& project = loaded.project;
    ASSERT_EQ(project.clips.size(), 3u);
    EXPECT_EQ(project.clips[0]->clipId, "midi");   // MIDI clips load without their render
    // References are confined to the project folder: other paths fall back to their base name.
    EXPECT_EQ(project.clips[1]->file, std::filesystem::path("/projects/song/audio/kick.wav"));
    EXPECT_EQ(project.clips[2]->file, std::filesystem::path("/projects/song/audio/x.wav"));
    EXPECT_EQ(project.preservedTracks.size(), 3u);
    EXPECT_EQ(project.preservedTracks.at("gone").reason, JuceMutationResult::missingMedia);
    // The position counts from zero in the stored track list, with admitted clips included. The
    // save needs it to put the entry back between its old neighbours.
    EXPECT_EQ(project.preservedTracks.at("gone").position, 1);
    EXPECT_EQ(project.preservedTracks.at("escape").reason, JuceMutationResult::invalidInput);

    AudioEditorScreenState2 state(testing::editorServiceDoubles([] { return std::int64_t { 1 }; }), testing::unansweredDialogs());
    state.project() = project;
    const auto saved = testing::projectDocumentOf(state);
    std::vector<std::string> ids;
    for (const auto& track : saved["tracks"])
        ids.push_back(track["clipId"]);
    // Clips and kept entries live in separate containers, so the save has to merge them by
    // position. Appending one group after the other would give the same six ids in the wrong
    // order.
    EXPECT_EQ(ids, (std::vector<std::string> { "blank", "gone", "escape", "midi", "kick", "bad" }));
    // A kept entry goes back as it was stored, with keys the editor doesn't know, such as
    // "custom", and without any defaults filled in.
    EXPECT_EQ(saved["tracks"][1], Json::parse(R"({"fileName":"gone.wav","clipId":"gone","custom":1})"));
}

// Without the check a missing audio file would be admitted as if it were
// there and never reported: a read without one is refused when it is set up.
TEST(ProjectDocumentReaderTest, AReadIsRefusedWithoutTheAudioFileCheck)
{
    // Constructing the context is enough to trigger the refusal; no document is read in this case.
    testing::expectRefusedWithout("audioFileExists", [] { ProjectReadContext refused(nullptr); });
}

// Ids find clips for every edit and undo step, so a later clip that repeats
// an earlier entry's id gets one of its own; a start no timeline reaches is
// kept aside as saved. The file opens either way, also with a number beyond
// a double's range in it, and every entry is written back.
TEST(ProjectDocumentReaderTest, RepeatedIdsAndUnreachableStartsKeepEveryClip)
{
    const auto context = testContext([](const std::filesystem::path& file) { return file.filename() != "gone.wav"; });
    // Ids are trimmed before they are compared, so " twin " repeats "twin". The id "kept" is taken
    // by an entry that was itself kept aside, and that still counts: c.wav must not share it.
    // Offsets of 1e300 and 1e400 are unreachable, while 315360000 is still accepted.
    const std::string document =
        R"({"version":6,"rows":[{"rowId":1,"kind":"audio"}],"tracks":[)"
        R"({"fileName":"a.wav","clipId":"twin"},)"
        R"({"fileName":"b.wav","clipId":" twin ","gain":1e400},)"
        R"({"fileName":"gone.wav","clipId":"kept"},)"
        R"({"fileName":"c.wav","clipId":"kept"},)"
        R"({"fileName":"far.wav","clipId":"far","offset":1e300},)"
        R"({"fileName":"huge.wav","clipId":"huge","offset":1e400},)"
        R"({"fileName":"late.wav","clipId":"late","offset":315360000}]})";
    const auto loaded = readOk(document, context);
    const auto& project = loaded.project;

    struct Admitted
    {
        const char* file;
        const char* savedId;   // null: a fresh id
    };
    const Admitted admitted[] = { { "a.wav", "twin" }, { "b.wav", nullptr }, { "c.wav", nullptr }, { "late.wav", "late" } };
    ASSERT_EQ(project.clips.size(), std::size(admitted));
    std::set<std::string> ids;
    for (std::size_t i = 0; i < project.clips.size(); ++i)
    {
        const auto& clip = *project.clips[i];
        EXPECT_EQ(clip.file.filename(), admitted[i].file);
        if (admitted[i].savedId != nullptr)
            EXPECT_EQ(clip.clipId, admitted[i].savedId);
        else
            EXPECT_EQ(clip.clipId.rfind("clip_", 0), 0u) << clip.clipId;
        EXPECT_TRUE(ids.insert(clip.clipId).second) << clip.clipId;
    }
    // The gain of 1e400 is beyond a double, yet the clip isn't refused for it: the value ends at
    // the upper limit of 3.0. An offset of that size has no such limit to fall back to, so "huge"
    // is kept aside.
    EXPECT_DOUBLE_EQ(project.clips[1]->gain, 3.0);
    EXPECT_DOUBLE_EQ(project.clips[3]->offset, 315360000.0);

    ASSERT_EQ(project.preservedTracks.size(), 3u);
    EXPECT_EQ(project.preservedTracks.at("kept").reason, JuceMutationResult::missingMedia);
    EXPECT_EQ(project.preservedTracks.at("far").reason, JuceMutationResult::invalidInput);
    EXPECT_EQ(project.preservedTracks.at("huge").reason, JuceMutationResult::invalidInput);

    AudioEditorScreenState2 state(testing::editorServiceDoubles([] { return std::int64_t { 1 }; }), testing::unansweredDialogs());
    state.project() = project;
    const auto saved = testing::projectDocumentOf(state);
    const auto stored = parseJsonText(document).value()["tracks"];
    ASSERT_EQ(saved["tracks"].size(), stored.size());
    // These are the positions of the three kept entries: "kept", "far" and "huge". The stored side
    // goes through the project's own parser, so the 1e400 offset is compared in the form that
    // parser gives it.
    for (const auto position : { 2, 4, 5 })
        EXPECT_EQ(saved["tracks"][position], stored[position]) << position;
    // The fresh id is what gets written, so the next load finds no repeat at this position and
    // leaves the id alone.
    EXPECT_EQ(saved["tracks"][1]["clipId"], project.clips[1]->clipId);
}

// A clip's row position can make the load add rows up to the row limit; a
// position past it, or below the first row, is no row the load may make,
// unless the clip's row id names a saved row.
TEST(ProjectDocumentReaderTest, ClipsOnRowsOutsideTheRowLimitsAreKeptAside)
{
    struct Case
    {
        const char* clip;
        bool admitted;
    };
    // Row positions count from zero, so 4095 is the last one within 4096 rows and 4096 is the
    // first outside. With rowId 1, which the document has, even 1e300 is harmless because the id
    // decides. With rowId 2, which no row has, the position decides again and the clip is kept
    // aside.
    const Case cases[] = {
        { R"({"fileName":"a.wav","clipId":"x","rowIndex":4095})", true },
        { R"({"fileName":"a.wav","clipId":"x","rowIndex":4096})", false },
        { R"({"fileName":"a.wav","clipId":"x","rowIndex":4096.5})", false },
        { R"({"fileName":"a.wav","clipId":"x","rowIndex":-1})", false },
        { R"({"fileName":"a.wav","clipId":"x","rowIndex":-1e300})", false },
        { R"({"fileName":"a.wav","clipId":"x","rowIndex":-1,"rowId":1})", true },
        { R"({"fileName":"a.wav","clipId":"x","rowIndex":1e300,"rowId":1})", true },
        { R"({"fileName":"a.wav","clipId":"x","rowIndex":1e300,"rowId":2})", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.clip);
        const auto loaded = readOk(std::string(R"({"version":6,"rows":[{"rowId":1,"kind":"audio"}],"tracks":[)") + c.clip + "]}");
        EXPECT_EQ(loaded.project.clips.size(), c.admitted ? 1u : 0u);
        if (c.admitted)
            continue;
        // Asserted first because at() throws for a key that isn't there, which would end the test
        // without showing the case.
        ASSERT_TRUE(loaded.project.preservedTracks.contains("x"));
        EXPECT_EQ(loaded.project.preservedTracks.at("x").reason, JuceMutationResult::invalidInput);
        EXPECT_EQ(loaded.project.preservedTracks.at("x").entry, parseJsonText(c.clip).value());
    }
}

// Entries kept aside are held by id, a repeated one under a key made from its
// position; ids that read like such keys must not make one entry replace
// another, or the next save drops it.
TEST(ProjectDocumentReaderTest, EveryEntryKeptAsideIsWrittenBackWhateverItsId)
{
    // None of these tracks has a file name, so they are all kept aside and no clip is involved. In
    // the first document the second "x" is at position 2, and the first entry's id is already
    // "project_track_2#x", the form of a key made from that position and id. The third document
    // also occupies the next longer form, so trying one alternative key isn't enough.
    const auto context = testContext();
    const std::vector<std::string> documents = {
        R"({"version":6,"rows":[{"rowId":1,"kind":"audio"}],"tracks":[{"clipId":"project_track_2#x"},{"clipId":"x"},{"clipId":"x"}]})",
        R"({"version":6,"rows":[{"rowId":1,"kind":"audio"}],"tracks":[{"clipId":"project_track_1"},{"clipId":""},{"clipId":"project_track_1#project_track_1"}]})",
        R"({"version":6,"rows":[{"rowId":1,"kind":"audio"}],"tracks":[{"clipId":"project_track_3#a"},{"clipId":"project_track_3#project_track_3#a"},{"clipId":"a"},{"clipId":"a"}]})",
    };
    for (const auto& document : documents)
    {
        const auto loaded = readOk(document, context);
        const auto stored = parseJsonText(document).value()["tracks"];
        // A key clash would replace an entry in the map and leave fewer than were stored. The
        // comparison after the save then checks their order and content as well.
        EXPECT_EQ(loaded.project.preservedTracks.size(), stored.size()) << document;

        AudioEditorScreenState2 state(testing::editorServiceDoubles([] { return std::int64_t { 1 }; }), testing::unansweredDialogs());
        state.project() = loaded.project;
        EXPECT_EQ(testing::projectDocumentOf(state)["tracks"], stored) << document;
    }
}

// Identity values may be stored as any simple type, but structure and settings may not: a version
// of "6" as text fails the whole load. The documents place one wrong type at different depths,
// from the root to a single automation point, and each must give a message with the common prefix,
// not an exception.
TEST(ProjectDocumentReaderTest, WrongTypesAndHostileTextFailWithAMessage)
{
    const char* documents[] = {
        "[]", "3", R"({"version":"6"})", R"({"name":5})", R"({"rows":{}})", R"({"tracks":[1]})",
        R"({"rowStates":[[]]})", R"({"rowEffects":[{"effects":{}}]})", R"({"master":{"gain":"loud"}})",
        R"({"master":{"effects":[]}})", R"({"ui":[]})", R"({"ui":{"loopEnabled":"yes"}})",
        R"({"tempoBpm":"fast"})", R"({"tracks":[{"automation":[{"x":1,"volume":"v"}]}]})",
        R"({"rows":[{"name":[]}]})",
    };
    for (const auto* text : documents)
    {
        const auto result = readProjectDocumentText(text, testContext());
        ASSERT_FALSE(result.ok()) << text;
        EXPECT_TRUE(result.error().starts_with("Project load failed: ")) << result.error();
    }

    // The brackets are balanced, so this is well-formed JSON and has to be refused for its nesting
    // of 5000 levels. The document after it fails for its text: the byte 0xFF can't occur in
    // UTF-8.
    const std::string deep = R"({"assistantChat":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
    EXPECT_FALSE(readProjectDocumentText(deep, testContext()).ok());
    EXPECT_FALSE(readProjectDocumentText("{\"name\":\"\xff\"}", testContext()).ok());
    // A huge row index must not allocate rows by the billion.
    const auto huge = readProjectDocumentText(R"({"tracks":[{"fileName":"a.wav","rowIndex":1e18}]})", testContext());
    // The load itself succeeds, because one clip with an impossible row is no reason to refuse the
    // document. The row count then has to stay within the limit of 4096.
    ASSERT_TRUE(huge.ok());
    EXPECT_LE(huge.value().project.rows.size(), 4096u);
}

} // namespace
} // namespace tramelo
