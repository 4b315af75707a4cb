// A project whose saved fields hold unusual values (gains and pans at their
// limits, the longest trims and loops, every script in the names, reals with
// long decimal forms) is opened in the editor on the engine plug-in and saved
// without an edit, then opened again in a new engine session and saved
// again: each save writes back what was read.
#include "tests/app/screens/audio_editor/undo/editor_reopen_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace tramelo
{
namespace
{

class DocumentReopenTest : public testing::EditorReopenTest
{
protected:
    void writeTone(const std::string& name, double seconds)
    {
        const int frames = static_cast<int>(seconds * 44'100.0);
        ASSERT_TRUE(tramelo_engine::testing::writeTestWav(
            juce::File((song() / "audio" / name).string()), 2, frames, 44'100.0, [](int, int frame) {
                return 0.3f * std::sin(6.2831853f * 330.0f * static_cast<float>(frame) / 44'100.0f);
            }));
    }

    void expectSavedBackAsWritten(const std::string& text);
};

// As the editor writes it, so that a save after opening it has nothing to
// change but the opening time. The MIDI clip is one the load keeps as saved.
// Effect parameters are exact in single precision, as the engine holds them.
const char* const unusualProject = R"({"version": 6,
    "name": "Ünïcode 노래 歌 песня أغنية 🎵 long name that goes on and on and on",
    "nameConfirmed": true,
    "createdAt": 1,
    "projectId": "p-1",
    "tempoBpm": 999.0,
    "projectKey": "F# minor",
    "timeSignature": {"numerator": 12, "denominator": 16},
    "tempoStretchEnabled": true,
    "tempoStretchPreservePitchDefault": true,
    "rows": [{"rowId": 7, "name": "Ünïcode 노래 歌 песня أغنية 🎵", "iconId": 9, "kind": "audio",
    "roleOverride": "vocals", "groupId": "g1", "color": 16711680, "inputDeviceName": "Interface ✓",
    "inputChannelStart": 999, "inputChannelCount": 999}, {"rowId": 3, "name": "  padded ベース 베이스  ", "iconId": 0,
    "kind": "audio", "groupId": "g1", "color": -1, "inputChannelStart": 0, "inputChannelCount": 1}, {"rowId": 11,
    "name": "Keys", "iconId": 4, "kind": "instrument", "instrumentId": "tramelo.bass_mono",
    "instrumentName": "Mono Bass", "instrumentParams": {"cutoff": 0.1, "drive": 1e-07}, "inputChannelStart": 2,
    "inputChannelCount": 2}],
    "trackGroups": [{"id": "g1", "name": "Ω group", "color": 16711680, "rowIds": [7, 3], "gain": 3.0, "pan": 1.0,
    "muted": true, "soloed": true, "collapsed": true, "effects": [{"effectId": "Compressor",
    "pluginOrigin": "tramelo", "bypassed": true, "params": {"Threshold": -60.0}}]}],
    "tracks": [{"fileName": "a.wav", "label": "", "clipType": "audio", "trimStartMs": 1, "trimEndMs": 1999,
    "offset": 0.000125, "crossfade": 0.0, "gain": 0.0, "normalizeVolume": true, "normalizeGain": 64.0,
    "preNormalizeGain": 3.0, "pitchSemitones": -24.0, "isReversed": true, "sourceTempoBpm": 87.654321,
    "stretchToProjectTempo": true, "tempoStretchPreservePitch": false, "tempoWarpMode": "beats",
    "recordingLatencyMs": 0.1, "alignmentOffsetMs": -3.3, "audioEnhancementPreset": "voice", "rowIndex": 0,
    "rowId": 7, "clipId": "c1", "automation": [{"x": 0.0, "volume": 0.0}, {"x": 0.3, "volume": 1.0}],
    "instrumentId": "", "instrumentName": "", "instrumentParams": {}, "midiNotes": []}, {"fileName": "a.wav",
    "label": "Far 遠い", "clipType": "audio", "trimStartMs": 0, "trimEndMs": 2000, "offset": 86400.123456789,
    "crossfade": 1.0, "gain": 3.0, "normalizeVolume": false, "normalizeGain": 1.0, "preNormalizeGain": 2.0,
    "pitchSemitones": 24.0, "isReversed": false, "sourceTempoBpm": 0.0, "stretchToProjectTempo": false,
    "tempoStretchPreservePitch": true, "tempoWarpMode": "complex", "recordingLatencyMs": 0.0,
    "alignmentOffsetMs": 0.0, "rowIndex": 1, "rowId": 3, "clipId": "c2", "automation": [{"x": 0.0, "volume": 1.0},
    {"x": 1.0, "volume": 1.0}], "instrumentId": "", "instrumentName": "", "instrumentParams": {}, "midiNotes": []},
    {"fileName": "m.wav", "label": "Notes", "clipType": "midi", "trimStartMs": 1.5, "trimEndMs": 4000.25,
    "offset": 0.30000000000000004, "gain": 2.5, "sourceTempoBpm": 999, "rowIndex": 2, "rowId": 11, "clipId": "c3",
    "instrumentId": "tramelo.bass_mono", "instrumentName": "Mono Bass", "instrumentParams": {"cutoff": 0.1,
    "drive": 1e-07}, "midiNotes": [{"id": "n1", "pitch": 0, "startBeat": 0.1, "lengthBeats": 0.001,
    "velocity": 1.0}, {"id": "n2", "pitch": 127, "startBeat": 1000.5, "lengthBeats": 64.0, "velocity": 0.0}]}],
    "rowStates": [{"row": 0, "rowId": 7, "gain": 0.0, "pan": 0.0, "volumeAutomation": [{"x": 0.0, "volume": 0.1},
    {"x": 1000000.0, "volume": 0.9}], "automationLanes": [{"targetId": "volume", "label": "Volume",
    "effectIndex": -1, "paramId": "volume", "type": "float", "unit": "dB", "min": 0.0, "max": 1.0,
    "points": [{"x": 0.0, "volume": 0.1}, {"x": 1000000.0, "volume": 0.9}]}, {"targetId": "mix:pan",
    "label": "Pan", "effectIndex": -1, "paramId": "pan", "type": "float", "min": 0.0, "max": 1.0,
    "points": [{"x": 0.0, "volume": 0.0}, {"x": 500.0, "volume": 1.0}]}], "automationClips": [],
    "selectedAutomationTargetId": "mix:pan", "muted": true, "soloed": true, "roleOverride": "vocals",
    "groupId": "g1", "inputDeviceName": "Interface ✓", "inputChannelStart": 999, "inputChannelCount": 999},
    {"row": 1, "rowId": 3, "gain": 3.0, "pan": 1.0, "volumeAutomation": [],
    "automationLanes": [{"targetId": "volume", "label": "Volume", "effectIndex": -1, "paramId": "volume",
    "type": "float", "unit": "dB", "min": 0.0, "max": 1.0, "points": [{"x": 0.0, "volume": 0.75}]}],
    "automationClips": [], "selectedAutomationTargetId": "volume", "muted": false, "soloed": false,
    "groupId": "g1", "inputChannelStart": 0, "inputChannelCount": 1}, {"row": 2, "rowId": 11,
    "gain": 2.0000000000000004, "pan": 0.1, "volumeAutomation": [], "automationLanes": [{"targetId": "volume",
    "label": "Volume", "effectIndex": -1, "paramId": "volume", "type": "float", "unit": "dB", "min": 0.0,
    "max": 1.0, "points": [{"x": 0.0, "volume": 0.75}]}], "automationClips": [],
    "selectedAutomationTargetId": "volume", "muted": false, "soloed": false, "inputChannelStart": 2,
    "inputChannelCount": 2}],
    "rowEffects": [{"row": 0, "rowId": 7, "effects": [{"effectId": "Reverb", "displayName": "Reverb",
    "pluginOrigin": "tramelo", "bypassed": true, "params": {"Room Size": 50.0, "Mix": 100.0, "Predelay": 0.0}},
    {"effectId": "EQ 3-Band", "displayName": "EQ 3-Band", "pluginOrigin": "tramelo", "bypassed": false,
    "params": {"Low Gain": -24.0, "Mid Gain": 0.0, "High Gain": 24.0}}]}, {"row": 1, "rowId": 3, "effects": []},
    {"row": 2, "rowId": 11, "effects": [{"effectId": "Delay", "displayName": "Delay", "pluginOrigin": "tramelo",
    "bypassed": false, "params": {"Delay Time": 100.0, "Feedback": 50.0, "Mix": 0.0, "BPM Sync": false,
    "Subdivision": "Quarter"}}]}],
    "master": {"gain": 3.0, "pan": 0.0, "effects": {"effects": [{"effectId": "Limiter", "displayName": "Limiter",
    "pluginOrigin": "tramelo", "bypassed": false, "params": {"Threshold": -3.0, "Release": 1.0,
    "Ceiling": 0.0}}]}},
    "ui": {"showProducerCaptureUi": false, "desktopKeyboardMidiEnabled": true,
    "desktopSpacebarStopReturnsToStart": true, "desktopFollowPlayhead": true,
    "desktopFollowPlayheadContinuous": true, "allowMultipleExpandedRows": false, "expandRowsOnTrackSelect": false,
    "closeRowsOnOutsideTap": false, "crossfadeMode": "s_curve", "metronomeEnabled": true, "metronomeVolume": 1.0,
    "sampleRate": 96000, "useMacSampleRate": true, "bufferSize": 64, "midiInputChannel": 16, "loopEnabled": true,
    "loopStartMs": 1, "loopEndMs": 86400000},
    "familyId": "fam",
    "mixKind": "original",
    "forkedFromProjectId": "p-0"})";

// Opens the document text in the editor and requires the save after the
// open, and the save after a reopen in a new engine session, to write the
// editor's form of the project above, apart from the opening time.
void DocumentReopenTest::expectSavedBackAsWritten(const std::string& text)
{
    writeTone("a.wav", 2.0);
    writeTone("m.wav", 4.0);
    std::ofstream(song() / "project.json") << text;
    startSession();
    if (HasFatalFailure())
        return;
    const auto written = Json::parse(unusualProject);

    auto first = savedDocument();
    EXPECT_TRUE(first.contains("lastOpenedAt"));
    first.erase("lastOpenedAt");
    EXPECT_EQ(differences(written, first), "");

    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    auto second = savedDocument();
    second.erase("lastOpenedAt");
    EXPECT_EQ(differences(written, second), "");
}

TEST_F(DocumentReopenTest, ASaveAfterOpeningWritesBackEveryFieldItRead)
{
    expectSavedBackAsWritten(unusualProject);
}

// Other writers keep some fields only where this editor also writes them
// elsewhere; the open takes them from there. Here the role, group and input
// fields only in "rows": the group keeps its members, and with them its name,
// mix, flags and chain.
TEST_F(DocumentReopenTest, RowStatesWithoutTheRowFieldsKeepTheRowsAndTheirGroup)
{
    auto document = Json::parse(unusualProject);
    for (auto& rowState : document["rowStates"])
        for (const auto* key : { "roleOverride", "groupId", "inputDeviceName", "inputChannelStart", "inputChannelCount" })
            rowState.erase(key);
    expectSavedBackAsWritten(writeJsonText(document));
}

// The master chain under the older "masterEffects" key beside a master object without one.
TEST_F(DocumentReopenTest, AMasterWithoutItsChainKeepsTheOneUnderTheOlderKey)
{
    auto document = Json::parse(unusualProject);
    document["masterEffects"] = document["master"]["effects"];
    document["master"].erase("effects");
    expectSavedBackAsWritten(writeJsonText(document));
}

// Row states and chains that name their rows only by id.
TEST_F(DocumentReopenTest, RowStatesAndChainsWithoutIndexesKeepTheirRows)
{
    auto document = Json::parse(unusualProject);
    for (const auto* list : { "rowStates", "rowEffects" })
        for (auto& entry : document[list])
            entry.erase("row");
    expectSavedBackAsWritten(writeJsonText(document));
}

} // namespace
} // namespace tramelo
