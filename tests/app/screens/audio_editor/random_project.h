#pragma once

#include "app/screens/audio_editor/project_model.h"
#include "tests/app/json_mutations.h"

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace tramelo::test_fixtures
{

using std::chrono::microseconds;

// Builds random projects within what the editor itself can hold: trimmed
// texts, gains on the UI scale, sanitised lanes, MIDI clips on instrument
// rows and audio clips on audio rows.
class RandomProject
{
public:
    explicit RandomProject(std::uint32_t seed) : random(seed) {}

    ProjectModel make()
    {
        ProjectModel project;
        project.projectFolder = "/projects/random";
        project.projectName = pick({ "Untitled Project", "Song \"A\"", "노래 #2", "x\\y/z", "tab\tinside" });
        project.requiresProjectNaming = coin();
        project.projectCreatedAtMs = integer(1, 1800000000000);
        project.projectId = std::to_string(integer(1, 1800000000000000));
        project.tempo = pickReal({ 120.0, 20.0, 999.0, real(20.0, 999.0) });
        project.projectKey = pick({ "", "C major", "C# minor", "Eb major", "Ab minor", "B major" });
        project.timeSignatureNumerator = integer(1, 12);
        project.timeSignatureDenominator = pickInteger({ 2, 4, 8, 16 });
        project.tempoStretchEnabled = coin();
        project.tempoStretchPreservePitchDefault = coin();

        const auto rowCount = integer(1, 5);
        for (std::int64_t i = 0; i < rowCount; ++i)
            project.rows.push_back(makeRow(i));
        for (std::size_t i = 0; i < project.rows.size(); ++i)
            project.rowStates.push_back(makeMix());
        const auto clipCount = integer(0, 8);
        for (std::int64_t i = 0; i < clipCount; ++i)
            project.clips.push_back(makeClip(i, project.rows));
        for (std::int64_t i = 0; i < integer(0, 2); ++i)
            project.preservedTracks["p" + std::to_string(i)]
                = { integer(0, 12), Json { { "fileName", "" }, { "clipId", "p" + std::to_string(i) }, { "x", real(0, 1) } }, JuceMutationResult::invalidInput };
        for (const auto& row : project.rows)
            if (coin())
                project.rowEffects[row.rowId] = makeChain();
        for (std::int64_t i = 0; i < integer(0, 2); ++i)
            project.trackGroups.push_back(makeGroup(i));
        project.masterGain = real(0.0, 3.0);
        project.masterPan = real(0.0, 1.0);
        project.masterEffects = makeChain();
        project.settings = makeSettings();

        project.cloudPublicationId = pick({ "", " spaced id " });
        project.cloudAccountId = pick({ "", "acct" });
        project.cloudProjectId = pick({ "", "cp-1" });
        if (coin())
            project.cloudDocumentRevision = integer(-5, 99999);
        project.cloudSourceFingerprint = pick({ "", "abc123" });
        project.familyId = pick({ "", "fam" });
        project.mixKind = pick({ "", "original", "mix" });
        project.forkedFromProjectId = pick({ "", "1700000000000001" });
        project.libraryAccountId = pick({ "", "lib-acct" });
        project.cloudPublishedName = pick({ "", "Published \"Song\"" });
        project.cloudGroupId = pick({ "", "grp" });
        project.cloudWorkspaceId = pick({ "", "ws" });
        project.cloudOrganizationId = pick({ "", "org" });
        project.cloudSyncedAt = pick({ "", "2026-01-01T00:00:00Z" });
        if (coin())
            project.assistantChat = Json { { "stateSessionId", "s" }, { "messages", Json::array({ Json { { "text", "hi" } } }) } };
        return project;
    }

private:
    bool coin() { return random() % 2 == 0; }
    std::int64_t integer(std::int64_t low, std::int64_t high)
    {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    }
    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }
    double pickReal(std::initializer_list<double> values) { return *(values.begin() + integer(0, static_cast<std::int64_t>(values.size()) - 1)); }
    std::int64_t pickInteger(std::initializer_list<std::int64_t> values) { return *(values.begin() + integer(0, static_cast<std::int64_t>(values.size()) - 1)); }
    std::string pick(std::initializer_list<const char*> values) { return *(values.begin() + integer(0, static_cast<std::int64_t>(values.size()) - 1)); }

    // Awkward reals on purpose: whole numbers, tiny and huge exponents.
    double anyReal() { return pickReal({ 0.0, 2.0, -1.5, 1e21, 1.5e-7, 1e-6, real(-1000.0, 1000.0), 0.1 + 0.2 }); }

    AutomationPoints sanitizedPoints(double lowValue = 0.0)
    {
        AutomationPoints points;
        double x = 0.0;
        for (std::int64_t i = 0; i < integer(1, 4); ++i)
        {
            points.push_back({ x, real(lowValue, 1.0) });
            x += pickReal({ 0.0, 0.5, real(1.0, 100000.0) });
        }
        return points;
    }

    ParameterMap parameters()
    {
        ParameterMap map;
        for (std::int64_t i = 0; i < integer(0, 3); ++i)
            map.emplace_back("p" + std::to_string(i), anyReal());
        return map;
    }

    TimelineRow makeRow(std::int64_t index)
    {
        TimelineRow row;
        row.rowId = index * 3 + 1;
        row.name = pick({ "Drums", "", "Keys ♯", "a\"b" });
        row.iconId = integer(0, 9);
        row.kind = coin() ? TimelineRowKind::instrument : TimelineRowKind::audio;
        if (row.isInstrumentLane())
        {
            row.instrumentId = pick({ "", "tramelo.velvet_ep", "vst3:ABC" });
            row.instrumentName = pick({ "", "Velvet" });
            row.instrumentParams = parameters();
            row.hostedInstrumentStateBase64 = pick({ "", "QUJD" });
        }
        row.roleOverride = pick({ "", "vocals", "bass" });
        row.groupId = pick({ "", "g0" });
        row.color = pickInteger({ 0, 0xFF3366 });
        row.inputDeviceName = pick({ "", "Interface" });
        row.inputChannelStart = integer(0, 999);
        row.inputChannelCount = integer(1, 999);
        return row;
    }

    RowMixState makeMix()
    {
        RowMixState mix;
        mix.gain = real(0.0, 3.0);
        mix.pan = real(-1.0, 2.0);
        mix.muted = coin();
        mix.soloed = coin();
        mix.volumeAutomation = sanitizedPoints();
        const char* ids[] = { "mix:pan", "fxid:k1:gain", "master:gain" };
        for (std::int64_t i = 0; i < integer(0, 2); ++i)
        {
            AutomationTargetLane target;
            target.lane.targetId = ids[i];
            target.lane.label = pick({ "Pan", "EQ Gain" });
            target.lane.effectIndex = pickInteger({ -1, 0, 1 });
            target.lane.paramId = pick({ "", "gain" });
            target.lane.type = pick({ "float", "bool" });
            target.lane.unit = pick({ "", "dB" });
            target.lane.min = anyReal();
            target.lane.max = anyReal();
            target.lane.points = sanitizedPoints();
            mix.targetLanes.push_back(target);
        }
        mix.selectedAutomationTargetId = mix.targetLanes.empty() || coin() ? "volume" : mix.targetLanes[0].lane.targetId;
        return mix;
    }

    AudioTrack makeClip(std::int64_t index, const std::vector<TimelineRow>& rows)
    {
        AudioTrack clip;
        const auto rowIndex = integer(0, static_cast<std::int64_t>(rows.size()) - 1);
        const auto& row = rows[static_cast<std::size_t>(rowIndex)];
        clip.clipKind = row.isInstrumentLane() ? ClipKind::midi : ClipKind::audio;
        clip.clipId = "c" + std::to_string(index);
        clip.file = coin() ? "/projects/random/audio/" + clip.clipId + ".wav"
                           : "/projects/random/compatibility/audio/r/" + clip.clipId + ".wav";
        clip.rowIndex = rowIndex;
        clip.rowId = coin() ? row.rowId : -1;
        const auto unit = clip.isMidi() ? 1 : 1000;
        clip.trimStartRequested = microseconds(integer(0, 5000) * unit);
        clip.trimEndRequested = clip.trimStartRequested + microseconds(integer(1, 5000000) * unit);
        clip.offset = anyReal();
        clip.crossfade = anyReal();
        clip.volumeAutomation = sanitizedPoints();
        clip.gain = real(0.0, 3.0);
        clip.normalizeVolume = coin();
        clip.normalizeGain = real(0.0, 64.0);
        clip.preNormalizeGain = real(0.0, 3.0);
        clip.pitchSemitones = anyReal();
        clip.isReversed = coin();
        clip.sourceTempoBpm = clip.isMidi() ? real(1.0, 300.0) : anyReal();
        clip.stretchToProjectTempo = clip.isMidi() || coin();
        clip.tempoStretchPreservePitch = clip.isMidi() || coin();
        clip.tempoWarpMode = pick({ "complex", "beats", "repitch" });
        clip.recordingLatencyMs = anyReal();
        clip.alignmentOffsetMs = anyReal();
        clip.audioEnhancementPreset = pick({ "", "voice" });
        if (coin())
            clip.commentSource = Json { { "schemaVersion", 1 }, { "anchorId", "a" } };
        clip.label = pick({ "Take", "한국어 라벨", "q\"uote" });
        if (clip.isMidi())
        {
            // A MIDI clip without an instrument id takes its row's at the next
            // load, so the save after that one fills the row in another order:
            // that first save is not a fixed point. The golden test covers it.
            clip.instrumentId = row.instrumentId.empty() ? pick({ "tramelo.bass_mono", "vst3:XYZ" }) : row.instrumentId;
            clip.instrumentName = pick({ "", "Bass" });
            clip.instrumentParams = parameters();
            clip.hostedInstrumentStateBase64 = pick({ "", "U1RBVEU=" });
            for (std::int64_t i = 0; i < integer(0, 3); ++i)
                clip.midiNotes.push_back({ "n" + std::to_string(i), integer(-5, 200), anyReal(), anyReal(), real(0.0, 1.0) });
        }
        return clip;
    }

    EffectChain makeChain()
    {
        EffectChain chain;
        for (std::int64_t i = 0; i < integer(0, 3); ++i)
            chain.push_back(EffectSnapshot::make(pick({ "Reverb", "vst3:abc", "C:\\fx\\a.vst3", "" }), coin(),
                                                 Json { { "mix", anyReal() }, { "mode", "hall" } }, pick({ "", "Hall" }),
                                                 pick({ "", "tramelo" }), pick({ "", "AAAA" })));
        return chain;
    }

    TrackGroup makeGroup(std::int64_t index)
    {
        TrackGroup group;
        group.id = "g" + std::to_string(index);
        group.name = pick({ "Group", "Drums" });
        group.color = integer(0, 100);
        group.rowIds = { integer(0, 20), integer(0, 20) };
        group.gain = anyReal();
        group.pan = anyReal();
        group.muted = coin();
        group.soloed = coin();
        group.collapsed = coin();
        group.effects = makeChain();
        return group;
    }

    EditorProjectSettings makeSettings()
    {
        EditorProjectSettings settings;
        settings.showProducerCaptureUi = coin();
        settings.desktopKeyboardMidiEnabled = coin();
        settings.desktopFollowPlayhead = coin();
        settings.allowMultipleExpandedRows = coin();
        settings.crossfadeMode = pick({ "equal_power", "off", "cut", "linear", "s_curve" });
        settings.metronomeEnabled = coin();
        settings.metronomeVolume = real(0.0, 1.0);
        settings.sampleRate = pickInteger({ 44100, 48000, 88200, 96000 });
        settings.bufferSize = pickInteger({ 64, 128, 256, 512, 1024 });
        settings.midiInputChannel = integer(0, 16);
        settings.loopEnabled = coin();
        settings.loopStartMs = integer(0, 100000);
        settings.loopEndMs = integer(0, 100000);
        return settings;
    }

    std::mt19937 random;
};

} // namespace tramelo::test_fixtures
