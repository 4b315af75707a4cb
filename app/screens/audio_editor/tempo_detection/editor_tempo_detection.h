#pragma once

// The editor's tempo detection: one clip's tempo from its decoded audio or,
// failing that, its waveform overview; the user's "detect clip tempo" with
// the "Set Clip BPM" confirmation; the project tempo by a weighted vote over
// the audio clips; and the assistant's project tempo from one clip. The
// envelope and the candidate scoring run as worker jobs (tens of milliseconds
// per clip), so the loop stays free; everything else runs on the message
// thread.

#include "app/screens/audio_editor/editor_clip.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tramelo
{

class ClipWaveformExtractor;
class EditorClips;
class EditorNotices;
struct ProjectModel;

// What the "Set Clip BPM" dialog closes with: the typed tempo and whether
// the project tempo follows it ("Set Project BPM + Stretch") or only the clip.
struct SetClipBpmChoice
{
    double bpm = 0.0;
    bool setProjectTempo = false;
};

// What the dialog shows: the detected tempo (none when detection failed) and the proposal.
struct SetClipBpmRequest
{
    std::optional<double> detectedBpm;
    std::string proposal;
};

class EditorTempoDetection
{
public:
    struct Session
    {
        ProjectModel& project;
        EditorNotices& notices;
        EditorClips& clips;
        ClipWaveformExtractor& waveforms;
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<bool()> isShown;
        std::function<bool()> allowProjectMutation;
        std::function<void()> refreshAudioEditorView;
        // Runs the change so that an open project-settings view rebuilds too.
        std::function<void(std::function<void()> change)> setStateAndRefreshProjectSettings;
        // Shows the dialog and answers its choice; none when it was cancelled.
        std::function<async::Task<std::optional<SetClipBpmChoice>>(SetClipBpmRequest request)> showSetClipBpmDialog;
        // The project tempo change of the tempo area, with its undo step when asked.
        std::function<async::Task<>(double bpm, bool recordUndo)> applyProjectTempoChange;
        // A tempo as the tempo controls write it.
        std::function<std::string(double bpm)> formatTempoBpm;
        // The clip's new tempo is no undo step, so nothing else saves it.
        std::function<void()> scheduleProjectAutosave;
    };

    static constexpr std::int64_t defaultMaxAnalysisSamples = 480000;   // 30 s at 16 kHz
    static constexpr std::int64_t voteDecodeMaxSamples = 192000;         // 12 s

    EditorTempoDetection(Session session, Services services);

    // The clip's tempo in BPM (unrounded); none for a MIDI clip or when
    // neither its audio nor its overview locks.
    async::Task<std::optional<double>> detectClipTempoBpm(EditorClip clip,
                                                          std::int64_t maxAnalysisSamples = defaultMaxAnalysisSamples);
    // The tempo of the clip's waveform overview (its trimmed region when that holds 64 values).
    async::Task<std::optional<double>> detectTempoFromClipWaveform(EditorClip clip);

    async::Task<> handleDetectClipTempoAndSetProjectTempo(std::int64_t clipIndex);
    // The project vote; nothing while one runs.
    async::Task<> detectAndSetProjectTempo();
    // A project vote runs (the "Auto Detect Project BPM" button is disabled meanwhile).
    bool isProjectDetectionRunning() const noexcept { return projectDetectionRunning; }
    async::Task<> setProjectTempoFromDetectedClip(std::int64_t clipIndex);

    // The dialog's proposal: one decimal when the tempo has a fraction, none when it is whole.
    static std::string proposalText(double bpm);
    // The weighted vote: each vote as candidate gathers the votes that fold
    // to within 3 BPM of it; the best supported weighted mean, or none.
    static std::optional<double> chooseVotedTempo(const std::vector<std::pair<double, double>>& votes);

private:
    using Alive = async::CancellationToken;
    async::Task<std::optional<double>> detectClipBody(EditorClip clip, std::int64_t maxAnalysisSamples, Alive alive);
    async::Task<std::optional<double>> waveformBody(EditorClip clip, Alive alive);
    async::Task<> confirmBody(std::int64_t clipIndex, Alive alive);
    async::Task<> voteBody(Alive alive);
    async::Task<> voteSteps(Alive alive);
    async::Task<> fromClipBody(std::int64_t clipIndex, Alive alive);
    void setDetectionRunning(bool running);
    bool isAudioClipIndex(std::int64_t clipIndex) const;
    bool changesProjectTempo(double bpm) const;

    // A clip's "Set BPM" confirmation under way.
    struct ClipConfirmation
    {
        std::weak_ptr<AudioTrack> clip;
        async::Task<> running;
    };

    Session session;
    Services services;
    bool projectDetectionRunning = false;
    // "Set BPM" stays pressable while its clip is analysed: a second press
    // joins the confirmation under way, or a second dialog would follow the
    // first answer.
    std::vector<ClipConfirmation> clipConfirmations;
};

} // namespace tramelo
