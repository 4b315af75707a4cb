/*
 * Pins the JSON text a project is saved as, mostly by comparing whole documents or selected keys
 * with expected values. A test fills the project of an editor state, has it turned into a document
 * by a shared helper, and where undo history matters calls attachToProjectJson on that document as
 * a separate later step. One test skips the editor state and drives the snapshot and build
 * functions directly with a context of its own. The clock behind the editor states is fixed, so
 * the timestamps in the expected texts stay the same from run to run.
 */
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/project_document_builder.h"
#include "tests/app/screens/audio_editor/project_document_of.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/random_project.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

using std::chrono::microseconds;

// Microseconds, while the document holds milliseconds: 1700000001000000 / 1000 gives the
// 1700000001000 expected as "lastOpenedAt" and as the undo history's "savedAt". A change here has
// to be carried into both golden documents and restoredUndoHistory.
constexpr std::int64_t fixedNowMicros = 1700000001000000;

// The clock lambda returns the same instant however often it is asked, so the number of clock
// reads during a save can't alter the text.
AudioEditorScreenState2::Services fixedServices()
{
    return testing::editorServiceDoubles([] { return fixedNowMicros; });
}

// One restored step with a command, so the editor has a history to write.
void giveUndoHistory(AudioEditorScreenState2& state)
{
    // The record has no "before" or "after", yet the saved history lists both as empty objects,
    // because writing fills them in. The expected texts rely on that.
    const auto record = ProjectUndoSnapshotRecord::fromJson(
        Json::parse(R"({"id":"undo_1","description":"Step","timestampMs":5,"command":{"type":"test"}})"), 0);
    // The callback gives the manager an action for the record. That action holds no child actions;
    // the "command" expected in the saved text is the one in the record. After this call the step
    // is saved under "undo" and "redo" is empty.
    state.undoManager().restoreCommandHistory(
        [](const ProjectUndoSnapshotRecord&) { return std::make_shared<CompoundUndoAction>("Step", std::vector<EditorUndoActionPtr> {}); },
        {}, { record });
}

// Compared as text, so key order counts as well as content. The same object closes
// goldenDocumentWithEveryOptionalKey, and a change to the history format touches both.
const char* const restoredUndoHistory = R"({"schemaVersion":1,"savedAt":1700000001000,"undo":[{"id":"undo_1",)"
                                        R"("description":"Step","timestampMs":5,"before":{},"after":{},)"
                                        R"("command":{"type":"test"}}],"redo":[]})";

// Builds a clip whose label equals its id and leaves everything else at the model's defaults,
// which therefore show up in the expected documents, such as "gain":2.0 and "clipType":"audio".
// The row is given both by position and by id; tests that don't depend on row ids pass -1.
AudioTrack audioClip(const std::string& id, const std::string& file, std::int64_t rowIndex, std::int64_t rowId)
{
    AudioTrack clip;
    clip.clipId = id;
    clip.file = file;
    clip.label = id;
    clip.rowIndex = rowIndex;
    clip.rowId = rowId;
    // One second in microseconds, written as "trimEndMs":1000.
    clip.trimEndRequested = microseconds(1000000);
    return clip;
}

// A small project with one audio row and one instrument row whose
// instrument comes from its MIDI clip.
void scriptProject(ProjectModel& project)
{
    project.projectFolder = "/projects/song";
    project.projectName = "Song";
    // Stored inverted: false here becomes "nameConfirmed":true.
    project.requiresProjectNaming = false;
    project.projectCreatedAtMs = 1700000000000;
    project.projectId = "1700000000000000";
    project.tempo = 128.0;
    project.projectKey = "A minor";
    // Just the numerator is set, so the expected 3/4 also pins the default denominator of 4.
    project.timeSignatureNumerator = 3;

    // The kind is left unset, which pins "audio" as the default that is written.
    TimelineRow drums;
    drums.rowId = 10;
    drums.name = "Drums";
    // No instrument fields are set on this row, yet its entry in the document has the id, name and
    // params of clip m1. The second script covers the opposite direction, where a clip takes
    // values from its row.
    TimelineRow keys;
    keys.rowId = 11;
    keys.name = "Keys";
    keys.iconId = 4;
    keys.kind = TimelineRowKind::instrument;
    project.rows = { drums, keys };

    // The file lies directly in the project's audio folder, so only "kick.wav" is stored. The MIDI
    // clip's file lies under compatibility/audio and keeps its path relative to the project,
    // "compatibility/audio/renders/m1.wav".
    auto kick = audioClip("a1", "/projects/song/audio/kick.wav", 0, 10);
    AudioTrack midi;
    midi.clipId = "m1";
    midi.file = "/projects/song/compatibility/audio/renders/m1.wav";
    midi.clipKind = ClipKind::midi;
    midi.label = "Chords";
    midi.rowIndex = 1;
    midi.rowId = 11;
    // Not a whole number of milliseconds, so 1500 microseconds must be written as 1.5, while the
    // end, 2000000, must be written as 2000 without a decimal point. Rounding either to whole
    // milliseconds would lose half a millisecond of the start.
    midi.trimStartRequested = microseconds(1500);
    midi.trimEndRequested = microseconds(2000000);
    midi.sourceTempoBpm = 128.0;
    midi.instrumentId = "tramelo.velvet_ep";
    midi.instrumentName = "Velvet EP";
    midi.instrumentParams = { { "tone", 0.5 } };
    // The values are id, pitch, start beat, length in beats and velocity, as the expected
    // "midiNotes" entry shows.
    midi.midiNotes = { { "n1", 60, 0.0, 1.0, 0.8 } };
    project.clips = { kick, midi };

    RowMixState drumsMix;
    drumsMix.gain = 1.5;
    drumsMix.muted = true;
    AutomationTargetLane eqGain;
    eqGain.lane.targetId = "fxid:eq:gain";
    eqGain.lane.label = "EQ Gain";
    // In the editor the index counts usable effects only; in the document it counts every stored
    // effect. Row 10 stores EQ, vst3:missing and Comp, and the test declares the middle one
    // unusable, so editor index 1 is Comp, which is stored index 2. The golden text therefore has
    // "effectIndex":2 for this lane.
    eqGain.lane.effectIndex = 1;
    eqGain.lane.paramId = "gain";
    // Deliberately out of time order: the document must list the point at 0.0 before the one at
    // 500.0.
    eqGain.lane.points = { { 500.0, 0.25 }, { 0.0, 0.5 } };
    drumsMix.targetLanes = { eqGain };
    drumsMix.selectedAutomationTargetId = "fxid:eq:gain";
    // One mix state for two rows. The document still has an entry for each row, and the second is
    // filled with defaults: gain 2.0, pan 0.5 and a volume lane with a single point at 0.75.
    project.rowStates = { drumsMix };

    // Keyed by row id, not by row position. Row 11 has no entry here and is written with an empty
    // effects list. No origin is passed, so the expected "tramelo" and "third_party" values come
    // from what make derives for each effect.
    project.rowEffects[10] = { EffectSnapshot::make("EQ", false, Json::object()),
                               EffectSnapshot::make("vst3:missing", false, Json::object()),
                               EffectSnapshot::make("Comp", true, Json::object()) };
    // A clip the editor could not load, kept as its raw JSON with the place it had in the track
    // list. Place 0 puts it ahead of both live clips, and its two keys are written exactly as they
    // are, with no defaults added.
    project.preservedTracks["p1"] = { 0, Json::parse(R"({"fileName":"","clipId":"p1"})"), JuceMutationResult::invalidInput };
}

// Adjacent raw literals are joined with nothing between them, so this is one line of text without
// whitespace. Reordering keys, or writing 128.0 as 128, fails the test even though the JSON would
// mean the same. Optional keys without a value, such as "color" on a row or "unit" on the EQ lane,
// must be absent rather than null or empty.
const std::string goldenDocument =
        R"({"version":6,"name":"Song","nameConfirmed":true,"createdAt":1700000000000,)"
        R"("lastOpenedAt":1700000001000,"projectId":"1700000000000000","tempoBpm":128.0,"projectKey":"A minor",)"
        R"("timeSignature":{"numerator":3,"denominator":4},"tempoStretchEnabled":false,)"
        R"("tempoStretchPreservePitchDefault":false,"rows":[{"rowId":10,"name":"Drums","iconId":0,)"
        R"("kind":"audio","inputChannelStart":0,"inputChannelCount":1},{"rowId":11,"name":"Keys","iconId":4,)"
        R"("kind":"instrument","instrumentId":"tramelo.velvet_ep","instrumentName":"Velvet EP",)"
        R"("instrumentParams":{"tone":0.5},"inputChannelStart":0,"inputChannelCount":1}],"trackGroups":[],)"
        R"("tracks":[{"fileName":"","clipId":"p1"},{"fileName":"kick.wav","label":"a1","clipType":"audio",)"
        R"("trimStartMs":0,"trimEndMs":1000,"offset":0.0,"crossfade":1.0,"gain":2.0,"normalizeVolume":false,)"
        R"("normalizeGain":1.0,"preNormalizeGain":2.0,"pitchSemitones":0.0,"isReversed":false,)"
        R"("sourceTempoBpm":0.0,"stretchToProjectTempo":false,"tempoStretchPreservePitch":false,)"
        R"("tempoWarpMode":"complex","recordingLatencyMs":0.0,"alignmentOffsetMs":0.0,"rowIndex":0,"rowId":10,)"
        R"("clipId":"a1","automation":[{"x":0.0,"volume":1.0},{"x":1.0,"volume":1.0}],"instrumentId":"",)"
        R"("instrumentName":"","instrumentParams":{},"midiNotes":[]},)"
        R"({"fileName":"compatibility/audio/renders/m1.wav","label":"Chords","clipType":"midi",)"
        R"("trimStartMs":1.5,"trimEndMs":2000,"offset":0.0,"crossfade":1.0,"gain":2.0,"normalizeVolume":false,)"
        R"("normalizeGain":1.0,"preNormalizeGain":2.0,"pitchSemitones":0.0,"isReversed":false,)"
        R"("sourceTempoBpm":128.0,"stretchToProjectTempo":false,"tempoStretchPreservePitch":false,)"
        R"("tempoWarpMode":"complex","recordingLatencyMs":0.0,"alignmentOffsetMs":0.0,"rowIndex":1,"rowId":11,)"
        R"("clipId":"m1","automation":[{"x":0.0,"volume":1.0},{"x":1.0,"volume":1.0}],)"
        R"("instrumentId":"tramelo.velvet_ep","instrumentOrigin":"tramelo","instrumentName":"Velvet EP",)"
        R"("instrumentParams":{"tone":0.5},"midiNotes":[{"id":"n1","pitch":60,"startBeat":0.0,)"
        R"("lengthBeats":1.0,"velocity":0.8}]}],"rowStates":[{"row":0,"rowId":10,"gain":1.5,"pan":0.5,)"
        R"("volumeAutomation":[{"x":0.0,"volume":0.75}],"automationLanes":[{"targetId":"volume",)"
        R"("label":"Volume","effectIndex":-1,"paramId":"volume","type":"float","unit":"dB","min":0.0,"max":1.0,)"
        R"("points":[{"x":0.0,"volume":0.75}]},{"targetId":"fxid:eq:gain","label":"EQ Gain","effectIndex":2,)"
        R"("paramId":"gain","type":"float","min":0.0,"max":1.0,"points":[{"x":0.0,"volume":0.5},{"x":500.0,)"
        R"("volume":0.25}]}],"automationClips":[],"selectedAutomationTargetId":"fxid:eq:gain","muted":true,)"
        R"("soloed":false,"inputChannelStart":0,"inputChannelCount":1},{"row":1,"rowId":11,"gain":2.0,)"
        R"("pan":0.5,"volumeAutomation":[{"x":0.0,"volume":0.75}],"automationLanes":[{"targetId":"volume",)"
        R"("label":"Volume","effectIndex":-1,"paramId":"volume","type":"float","unit":"dB","min":0.0,"max":1.0,)"
        R"("points":[{"x":0.0,"volume":0.75}]}],"automationClips":[],"selectedAutomationTargetId":null,)"
        R"("muted":false,"soloed":false,"inputChannelStart":0,"inputChannelCount":1}],"rowEffects":[{"row":0,)"
        R"("rowId":10,"effects":[{"effectId":"EQ","pluginOrigin":"tramelo","bypassed":false,"params":{}},)"
        R"({"effectId":"vst3:missing","pluginOrigin":"third_party","bypassed":false,"params":{}},)"
        R"({"effectId":"Comp","pluginOrigin":"tramelo","bypassed":true,"params":{}}]},{"row":1,"rowId":11,)"
        R"("effects":[]}],"master":{"gain":2.0,"pan":0.5,"effects":{"effects":[]}},)"
        R"("ui":{"showProducerCaptureUi":false,"desktopKeyboardMidiEnabled":false,)"
        R"("desktopSpacebarStopReturnsToStart":false,"desktopFollowPlayhead":false,)"
        R"("desktopFollowPlayheadContinuous":false,"allowMultipleExpandedRows":true,)"
        R"("expandRowsOnTrackSelect":true,"closeRowsOnOutsideTap":true,"crossfadeMode":"equal_power",)"
        R"("metronomeEnabled":false,"metronomeVolume":0.5,"sampleRate":44100,"useMacSampleRate":true,)"
        R"("bufferSize":512,"midiInputChannel":0,"loopEnabled":false,"loopStartMs":0,"loopEndMs":0}})";

TEST(ProjectDocumentBuilderTest, GoldenVersion6Document)
{
    AudioEditorScreenState2 state(fixedServices(), testing::unansweredDialogs());
    scriptProject(state.project());
    // Must be set before the document is built, since this answer decides how lane effect indexes
    // are translated. It does not filter the effects: the unusable one is still written in
    // "rowEffects", so it is not lost on save.
    state.saveContext().isEffectUsable = [](const EffectSnapshot& effect) { return effect.pluginOrigin != "third_party"; };

    auto document = testing::projectDocumentOf(state);
    // This editor has no history, so the call must leave the document without an "undoHistory"
    // key.
    state.undo().attachToProjectJson(document);
    EXPECT_EQ(writeJsonText(document), goldenDocument);
}

// Every key a document holds only when it has a value, each set once, so
// that renaming or dropping any stored key changes this document.
void scriptProjectWithEveryOptionalKey(ProjectModel& project)
{
    project.projectFolder = "/projects/full";
    project.projectName = "Full";
    // The opposite of the first script, giving "nameConfirmed":false.
    project.requiresProjectNaming = true;
    project.projectCreatedAtMs = 1700000000000;
    project.projectId = "1700000000000002";

    TimelineRow keys;
    keys.rowId = 7;
    keys.name = "Keys";
    keys.kind = TimelineRowKind::instrument;
    keys.instrumentId = "vst3:keys";
    keys.instrumentName = "Keys Plugin";
    keys.instrumentParams = { { "tone", 0.25 } };
    // Differs from the clip's own state below, so the expected text shows which one ended up
    // where: the row entry holds this value and the track entry holds the clip's.
    keys.hostedInstrumentStateBase64 = "Uk9X";
    keys.roleOverride = "synth";
    keys.groupId = "g1";
    // JSON has no hexadecimal numbers, so 0xFF3366 appears as 16724838.
    keys.color = 0xFF3366;
    keys.inputDeviceName = "Interface";
    keys.inputChannelStart = 2;
    keys.inputChannelCount = 2;
    project.rows = { keys };

    // The clip's instrumentParams are left empty while the row has tone 0.25, and the expected
    // track holds {"tone":0.25}: a MIDI clip's missing values are filled from its row one field at
    // a time, even when it names the instrument itself.
    AudioTrack clip;
    clip.clipId = "m1";
    clip.file = "/projects/full/audio/m1.wav";
    clip.clipKind = ClipKind::midi;
    clip.label = "Riff";
    clip.rowIndex = 0;
    clip.rowId = 7;
    clip.trimEndRequested = microseconds(1000000);
    clip.instrumentId = "vst3:keys";
    clip.instrumentName = "Keys Plugin";
    clip.hostedInstrumentStateBase64 = "Q0xJUA==";
    clip.audioEnhancementPreset = "voice";
    clip.commentSource = Json { { "schemaVersion", 1 }, { "anchorId", "a1" } };
    project.clips = { clip };

    // The volume lane in the expected text is not set here; it is written ahead of the target
    // lanes from the volume automation. The pan lane's effectIndex is also left unset and must
    // come out as -1, since the lane belongs to no effect.
    RowMixState mix;
    AutomationTargetLane pan;
    pan.lane.targetId = "mix:pan";
    pan.lane.label = "Pan";
    pan.lane.paramId = "pan";
    pan.lane.unit = "%";
    pan.lane.points = { { 0.0, 0.5 } };
    mix.targetLanes = { pan };
    mix.selectedAutomationTargetId = "mix:pan";
    project.rowStates = { mix };

    // Has a display name, an explicit origin and a state, which the effects of the first script
    // lack. It is used for the row, the master and the group, so the three places that store
    // effects are held to the same keys.
    const auto fullEffect = EffectSnapshot::make("vst3:verb", false, Json { { "mix", 0.3 } }, "Verb", "third_party", "U1RBVEU=");
    project.rowEffects[7] = { fullEffect };
    project.masterEffects = { fullEffect };
    TrackGroup group;
    group.id = "g1";
    group.name = "Band";
    // The link is stored on both sides: the group lists row id 7, and the row names the group
    // through groupId "g1".
    group.rowIds = { 7 };
    group.effects = { fullEffect };
    project.trackGroups = { group };

    project.libraryAccountId = "lib-acct";
    project.cloudPublicationId = "pub-1";
    project.cloudPublishedName = "Published";
    project.cloudAccountId = "acct";
    project.cloudGroupId = "grp";
    project.cloudProjectId = "cp-1";
    project.cloudWorkspaceId = "ws";
    project.cloudOrganizationId = "org";
    project.cloudDocumentRevision = 12;
    project.cloudSyncedAt = "2026-01-01T00:00:00Z";
    // Stored under "cloudChangeFingerprint", a key that doesn't follow the field's name. Files
    // already saved use the stored key, so renaming the field must not rename the key.
    project.cloudSourceFingerprint = "fp";
    project.assistantChat = Json { { "stateSessionId", "s1" }, { "messages", Json::array() } };
    project.familyId = "fam";
    project.mixKind = "mix";
    project.forkedFromProjectId = "1700000000000001";
    project.usingCompatibilityAudio = true;
    // Becomes the "compatibility" object of the document. The flag set just before it has no key
    // of its own in the expected text.
    project.compatibilityProjectionMetadata = Json { { "variant", "audio" }, { "sourceRevision", 3 } };
}

// "undoHistory" comes last because it is attached after the rest has been built. The row's role,
// group and input device appear twice, in "rows" and again in "rowStates", and both copies are
// expected.
const std::string goldenDocumentWithEveryOptionalKey =
        R"({"version":6,"name":"Full","nameConfirmed":false,"createdAt":1700000000000,)"
        R"("lastOpenedAt":1700000001000,"projectId":"1700000000000002","tempoBpm":120.0,"projectKey":"",)"
        R"("timeSignature":{"numerator":4,"denominator":4},"tempoStretchEnabled":false,)"
        R"("tempoStretchPreservePitchDefault":false,"rows":[{"rowId":7,"name":"Keys","iconId":0,)"
        R"("kind":"instrument","instrumentId":"vst3:keys","instrumentName":"Keys Plugin",)"
        R"("instrumentParams":{"tone":0.25},"hostedInstrumentStateB64":"Uk9X","roleOverride":"synth",)"
        R"("groupId":"g1","color":16724838,"inputDeviceName":"Interface","inputChannelStart":2,)"
        R"("inputChannelCount":2}],"trackGroups":[{"id":"g1","name":"Band","color":0,"rowIds":[7],"gain":2.0,)"
        R"("pan":0.5,"muted":false,"soloed":false,"collapsed":false,"effects":[{"effectId":"vst3:verb",)"
        R"("displayName":"Verb","pluginOrigin":"third_party","bypassed":false,"params":{"mix":0.3},)"
        R"("stateBase64":"U1RBVEU="}]}],"tracks":[{"fileName":"m1.wav","label":"Riff","clipType":"midi",)"
        R"("trimStartMs":0,"trimEndMs":1000,"offset":0.0,"crossfade":1.0,"gain":2.0,"normalizeVolume":false,)"
        R"("normalizeGain":1.0,"preNormalizeGain":2.0,"pitchSemitones":0.0,"isReversed":false,)"
        R"("sourceTempoBpm":0.0,"stretchToProjectTempo":false,"tempoStretchPreservePitch":false,)"
        R"("tempoWarpMode":"complex","recordingLatencyMs":0.0,"alignmentOffsetMs":0.0,)"
        R"("audioEnhancementPreset":"voice","rowIndex":0,"rowId":7,"clipId":"m1",)"
        R"("commentSource":{"schemaVersion":1,"anchorId":"a1"},"automation":[{"x":0.0,"volume":1.0},{"x":1.0,)"
        R"("volume":1.0}],"instrumentId":"vst3:keys","instrumentOrigin":"third_party",)"
        R"("instrumentName":"Keys Plugin","instrumentParams":{"tone":0.25},"midiNotes":[],)"
        R"("hostedInstrumentStateB64":"Q0xJUA=="}],"rowStates":[{"row":0,"rowId":7,"gain":2.0,"pan":0.5,)"
        R"("volumeAutomation":[{"x":0.0,"volume":0.75}],"automationLanes":[{"targetId":"volume",)"
        R"("label":"Volume","effectIndex":-1,"paramId":"volume","type":"float","unit":"dB","min":0.0,"max":1.0,)"
        R"("points":[{"x":0.0,"volume":0.75}]},{"targetId":"mix:pan","label":"Pan","effectIndex":-1,)"
        R"("paramId":"pan","type":"float","unit":"%","min":0.0,"max":1.0,"points":[{"x":0.0,"volume":0.5}]}],)"
        R"("automationClips":[],"selectedAutomationTargetId":"mix:pan","muted":false,"soloed":false,)"
        R"("roleOverride":"synth","groupId":"g1","inputDeviceName":"Interface","inputChannelStart":2,)"
        R"("inputChannelCount":2}],"rowEffects":[{"row":0,"rowId":7,"effects":[{"effectId":"vst3:verb",)"
        R"("displayName":"Verb","pluginOrigin":"third_party","bypassed":false,"params":{"mix":0.3},)"
        R"("stateBase64":"U1RBVEU="}]}],"master":{"gain":2.0,"pan":0.5,)"
        R"("effects":{"effects":[{"effectId":"vst3:verb","displayName":"Verb","pluginOrigin":"third_party",)"
        R"("bypassed":false,"params":{"mix":0.3},"stateBase64":"U1RBVEU="}]}},)"
        R"("ui":{"showProducerCaptureUi":false,"desktopKeyboardMidiEnabled":false,)"
        R"("desktopSpacebarStopReturnsToStart":false,"desktopFollowPlayhead":false,)"
        R"("desktopFollowPlayheadContinuous":false,"allowMultipleExpandedRows":true,)"
        R"("expandRowsOnTrackSelect":true,"closeRowsOnOutsideTap":true,"crossfadeMode":"equal_power",)"
        R"("metronomeEnabled":false,"metronomeVolume":0.5,"sampleRate":44100,"useMacSampleRate":true,)"
        R"("bufferSize":512,"midiInputChannel":0,"loopEnabled":false,"loopStartMs":0,"loopEndMs":0},)"
        R"("libraryAccountId":"lib-acct","cloudPublicationId":"pub-1","cloudPublishedName":"Published",)"
        R"("cloudAccountId":"acct","cloudGroupId":"grp","cloudProjectId":"cp-1","cloudWorkspaceId":"ws",)"
        R"("cloudOrganizationId":"org","cloudDocumentRevision":12,"cloudSyncedAt":"2026-01-01T00:00:00Z",)"
        R"("cloudChangeFingerprint":"fp","assistantChat":{"stateSessionId":"s1","messages":[]},"familyId":"fam",)"
        R"("mixKind":"mix","forkedFromProjectId":"1700000000000001","compatibility":{"variant":"audio",)"
        R"("sourceRevision":3},"undoHistory":{"schemaVersion":1,"savedAt":1700000001000,"undo":[{"id":"undo_1",)"
        R"("description":"Step","timestampMs":5,"before":{},"after":{},"command":{"type":"test"}}],"redo":[]}})";

TEST(ProjectDocumentBuilderTest, GoldenDocumentWithEveryOptionalKey)
{
    AudioEditorScreenState2 state(fixedServices(), testing::unansweredDialogs());
    // The history sits in the undo manager rather than in the project, so the project script can't
    // supply it.
    giveUndoHistory(state);
    scriptProjectWithEveryOptionalKey(state.project());

    auto document = testing::projectDocumentOf(state);
    state.undo().attachToProjectJson(document);
    EXPECT_EQ(writeJsonText(document), goldenDocumentWithEveryOptionalKey);
}

// Saves build on a worker from a snapshot: the document is the project's as
// the snapshot took it, the editor's answers about plug-ins included, however
// the editor changes the clip objects and rows afterwards.
TEST(ProjectDocumentBuilderTest, ASnapshotBuildsTheDocumentOfTheProjectAsItWasTaken)
{
    // Filled by hand, so no editor state is needed. Both builds of a project share this context,
    // time included, so a difference between their texts can only come from the project's data.
    ProjectDocumentBuildContext context;
    context.nowMs = 1700000000123;
    context.thirdPartyInstrumentIds = { "vst3:ABC" };
    context.isCatalogExternalInstrument = [](const std::string& id) { return id == "tramelo.velvet_ep"; };
    context.isEffectUsable = [](const EffectSnapshot& effect) { return effect.pluginOrigin != "third_party"; };

    std::vector<ProjectModel> projects(2);
    scriptProject(projects[0]);
    scriptProjectWithEveryOptionalKey(projects[1]);
    // Fixed seeds give 40 generated projects on top of the two scripted ones. The trace below
    // names the project a failure belongs to.
    for (std::uint32_t seed = 1; seed <= 40; ++seed)
        projects.push_back(test_fixtures::RandomProject(seed).make());
    for (auto& project : projects)
    {
        SCOPED_TRACE(project.projectName);
        // Taken before the edits but not built until after them, so anything it still shares with
        // the live project would show up in its text. The expected text comes from a second
        // snapshot that is built at once.
        const auto snapshot = snapshotForProjectDocument(project, context);
        const auto expected = writeJsonText(buildProjectJsonSnapshot(snapshotForProjectDocument(project, context)));
        for (auto& clip : project.clips)
        {
            // Clips are held through pointers, so copying the list alone would leave the snapshot
            // looking at these same objects. The new instrument id is one the context lists as
            // third-party, so a leak could change the written origin as well as the id.
            clip->label += " changed";
            clip->instrumentId = "vst3:ABC";
        }
        // A generated project may have no rows.
        if (! project.rows.empty())
            project.rows[0].name = "changed";
        EXPECT_EQ(writeJsonText(buildProjectJsonSnapshot(snapshot)), expected);
    }
}

TEST(ProjectDocumentBuilderTest, ClipInstrumentKeysComeFromTheRowWhereTheClipHasNone)
{
    AudioEditorScreenState2 state(fixedServices(), testing::unansweredDialogs());
    auto& project = state.project();
    TimelineRow instrumentRow;
    instrumentRow.rowId = 1;
    instrumentRow.kind = TimelineRowKind::instrument;
    instrumentRow.instrumentId = "vst3:ext";
    instrumentRow.instrumentName = "Ext";
    // The padding is deliberate: the clip that takes this state from the row must be written with
    // "rowstate", trimmed.
    instrumentRow.hostedInstrumentStateBase64 = " rowstate ";
    TimelineRow audioRow;
    audioRow.rowId = 2;
    project.rows = { instrumentRow, audioRow };
    state.saveContext().thirdPartyInstrumentIds = { "vst3:ext" };

    struct Case
    {
        const char* id;
        bool midi;
        std::int64_t rowId;
        const char* ownState;
        // An empty string and nullopt differ: the first expects the key to be present with an
        // empty value, the second expects no key at all. An audio clip on an instrument row gets
        // the empty key and does not take the row's state; on an audio row a state of blanks
        // counts as none.
        std::optional<std::string> writtenState;
    };
    const Case cases[] = {
        { "midi-blank", true, 1, "", "rowstate" },
        { "midi-own", true, 1, "own", "own" },
        { "audio-on-instrument-row", false, 1, "", "" },
        { "audio-without-state", false, 2, "  ", std::nullopt },
    };
    for (const auto& c : cases)
    {
        // The rows have ids 1 and 2 at positions 0 and 1, hence the subtraction.
        auto clip = audioClip(c.id, "/p/audio/x.wav", c.rowId - 1, c.rowId);
        clip.clipKind = c.midi ? ClipKind::midi : ClipKind::audio;
        clip.hostedInstrumentStateBase64 = c.ownState;
        project.clips.push_back(clip);
    }

    const auto tracks = testing::projectDocumentOf(state)["tracks"];
    // The loop below indexes the tracks by case number, so a different count has to stop the test
    // here.
    ASSERT_EQ(tracks.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        const auto& track = tracks[i];
        SCOPED_TRACE(c.id);
        if (c.writtenState.has_value())
            EXPECT_EQ(track.value("hostedInstrumentStateB64", std::string("absent")), *c.writtenState);
        else
            EXPECT_FALSE(track.contains("hostedInstrumentStateB64"));

        // Collected in document order, so the comparison checks which keys exist and how they are
        // ordered. "hostedInstrumentStateB64" doesn't begin with "instrument" and is left out.
        // Audio clips have no "instrumentOrigin".
        std::vector<std::string> keys;
        for (const auto& item : track.items())
            if (item.key().starts_with("instrument"))
                keys.push_back(item.key());
        if (c.midi)
        {
            EXPECT_EQ(track["instrumentId"], "vst3:ext");
            EXPECT_EQ(track["instrumentName"], "Ext");
            EXPECT_EQ(track["instrumentOrigin"], "third_party");
            EXPECT_EQ(keys, (std::vector<std::string> { "instrumentId", "instrumentOrigin", "instrumentName", "instrumentParams" }));
        }
        else
        {
            EXPECT_EQ(keys, (std::vector<std::string> { "instrumentId", "instrumentName", "instrumentParams" }));
        }
    }
}

TEST(ProjectDocumentBuilderTest, PreservedClipsReturnToTheirPlaces)
{
    AudioEditorScreenState2 state(fixedServices(), testing::unansweredDialogs());
    auto& project = state.project();
    project.rows.resize(1);
    project.clips = { audioClip("live1", "/p/audio/a.wav", 0, -1), audioClip("live2", "/p/audio/b.wav", 0, -1) };
    // Place 9 is past the end of the list, so this clip goes last instead of leaving gaps. The
    // entries carry different failure results, and all of them are written back regardless.
    project.preservedTracks["late"] = { 9, Json::parse(R"({"clipId":"late","fileName":"gone.wav"})"), JuceMutationResult::missingMedia };
    // The id inside the JSON has blanks that the map key lacks. The JSON must come back untouched,
    // so " first " is expected with its blanks.
    project.preservedTracks["first"] = { 0, Json::parse(R"({"clipId":" first ","fileName":""})"), JuceMutationResult::invalidInput };
    project.preservedTracks["project_track_2"] = { 2, Json::parse(R"({"fileName":""})"), JuceMutationResult::invalidInput };
    project.preservedTracks["live2"] = { 1, Json::parse(R"({"clipId":"live2","fileName":"old.wav"})"), JuceMutationResult::internalFailure };

    const auto tracks = testing::projectDocumentOf(state)["tracks"];
    // Places 0, 1 and 2 go to the preserved clips, which moves live1 and live2 from positions 0
    // and 1 to 3 and 4.
    std::vector<std::string> order;
    for (const auto& track : tracks)
        order.push_back(track.value("clipId", std::string("?")) + "|" + track.value("fileName", std::string()));
    // The preserved "live2" shares its id with a live clip and still goes back.
    EXPECT_EQ(order, (std::vector<std::string> { " first |", "live2|old.wav", "?|", "live1|a.wav", "live2|b.wav",
                                                 "late|gone.wav" }));
}

TEST(ProjectDocumentBuilderTest, LiveAudioClipWithAMissingFileIsKept)
{
    // Nothing exists under this folder; the clip must still be written so the
    // next open preserves it instead of losing it.
    AudioEditorScreenState2 state(fixedServices(), testing::unansweredDialogs());
    state.project().rows.resize(1);
    state.project().clips = { audioClip("a", "/nonexistent/volume/audio/take.wav", 0, -1) };
    const auto tracks = testing::projectDocumentOf(state)["tracks"];
    ASSERT_EQ(tracks.size(), 1u);
    // The file name is stored as for a file that exists, without the folder it was last seen in.
    EXPECT_EQ(tracks[0]["fileName"], "take.wav");
}

TEST(ProjectDocumentBuilderTest, UndoHistoryAndChatOnlyWhenTheyHoldSomething)
{
    AudioEditorScreenState2 empty(fixedServices(), testing::unansweredDialogs());
    auto document = testing::projectDocumentOf(empty);
    // Attaching has to remove a stale history, not merely skip adding one; otherwise steps from an
    // earlier save would outlive the history they belonged to.
    document["undoHistory"] = Json::parse(R"({"undo":[1]})");   // as a previous file had it
    empty.undo().attachToProjectJson(document);
    EXPECT_FALSE(document.contains("undoHistory"));
    EXPECT_FALSE(document.contains("assistantChat"));

    AudioEditorScreenState2 withHistory(fixedServices(), testing::unansweredDialogs());
    giveUndoHistory(withHistory);
    // Even with no messages, a chat with a session id counts as holding something and is written.
    withHistory.project().assistantChat = Json::parse(R"({"stateSessionId":"s1","messages":[]})");
    document = testing::projectDocumentOf(withHistory);
    withHistory.undo().attachToProjectJson(document);
    EXPECT_EQ(writeJsonText(document["undoHistory"]), restoredUndoHistory);
    EXPECT_EQ(document["assistantChat"]["stateSessionId"], "s1");
}

TEST(ProjectDocumentBuilderTest, AutomationClipsAreFoldedBeforeSavingAnEditableProject)
{
    for (const bool editable : { true, false })
    {
        AudioEditorScreenState2 state(fixedServices(), testing::unansweredDialogs());
        auto& project = state.project();
        project.rows.resize(1);
        // Sets where the folded lane ends: 10 seconds gives the last expected point at 10000.0.
        project.projectDuration = std::chrono::seconds(10);
        project.rowStates.resize(1);
        project.rowStates[0].volumeAutomation = { { 0.0, 0.5 } };
        AutomationClipSnapshot clip;
        clip.id = "ac1";
        clip.targetId = "volume";
        clip.startMs = 1000.0;
        clip.lengthMs = 1000.0;
        // Point times are relative to the clip's start, so with startMs 1000 they land at 1000 and
        // 1500 on the project's timeline.
        clip.points = { { 0.0, 0.2 }, { 500.0, 0.8 } };
        project.rowStates[0].automationClips = { { "volume", { clip } } };
        // Building the document folds the clips into the lane only when the project may be
        // changed, because folding edits the project itself.
        state.setCanMutateProject(editable);

        const auto states = testing::projectDocumentOf(state)["rowStates"];
        EXPECT_EQ(states[0]["automationClips"], Json::array());
        // The clip covers 1000 to 2000 ms and its last value, 0.8, is held to its end. The points
        // at 999.999 and 2000.001 keep the lane's own 0.5 right up to each edge; without them the
        // lane would ramp slowly towards the clip's values. When the project is not editable, just
        // the lane's own point is written.
        const auto folded = editable ? R"([{"x":0.0,"volume":0.5},{"x":999.999,"volume":0.5},{"x":1000.0,"volume":0.2},)"
                                       R"({"x":1500.0,"volume":0.8},{"x":2000.0,"volume":0.8},)"
                                       R"({"x":2000.001,"volume":0.5},{"x":10000.0,"volume":0.5}])"
                                     : R"([{"x":0.0,"volume":0.5}])";
        EXPECT_EQ(writeJsonText(states[0]["volumeAutomation"]), folded) << editable;
        // Folding empties the project's clip list too, so a later save can't fold the same clip
        // twice. A project that may not be changed keeps its clip.
        EXPECT_EQ(project.rowStates[0].automationClips.empty(), editable);
    }
}

} // namespace
} // namespace tramelo
