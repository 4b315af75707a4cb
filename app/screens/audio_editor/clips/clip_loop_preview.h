#pragma once

// The quick audition of one clip: it plays alone, in a loop, from where the
// user pressed, every other clip silenced; when it ends the transport goes
// back to where it was and plays on if it played before. The project does not
// change. Message thread only.

#include "app/screens/audio_editor/clip_timing.h"
#include "app/screens/audio_editor/editor_clip.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class EditorRows;
struct EditorStateFields;

class ClipLoopPreview
{
public:
    struct Session
    {
        const std::vector<EditorClip>& clips;
        EditorStateFields& fields;
        EditorRows& rows;
        async::CancellationToken alive;
    };

    // The editor's transport and meter steps, which the editor hands over.
    struct TransportSteps
    {
        // The transport's clock re-based at a position, playing or not.
        std::function<void(std::chrono::microseconds position, bool playing)> syncTransportClock;
        std::function<void()> startTransportTicker;   // when it is not running
        std::function<void()> stopTransportTicker;
        std::function<void()> syncMeterPollingForVisibility;
        std::function<void()> stopMeterPollingWithDecay;
        // Shows why and answers true while a render holds the engine's live output.
        std::function<bool()> rejectStartWhileRendering;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<void()> refreshAudioEditorView;
        std::function<ClipTempoContext()> tempoContext;
        std::function<async::Task<>()> stopSampleAudition;
        std::function<async::Task<bool>(std::string reason)> ensurePlaybackRouteReady;
        TransportSteps transport;
    };

    ClipLoopPreview(Session session, Services services);
    ~ClipLoopPreview();

    ClipLoopPreview(const ClipLoopPreview&) = delete;
    ClipLoopPreview& operator=(const ClipLoopPreview&) = delete;

    // A clip not loaded in the engine cannot be previewed. A start while a
    // preview runs, or while a stop still waits on the engine, keeps the
    // transport state from before the first one. No start while a render
    // holds the output, be it from this press or a seek of its gesture.
    async::Task<> startClipLoopPreview(std::int64_t clipIndex, double timeMs);
    // Moves the loop start of the running preview, or previews another clip.
    // The preview keeps to its clip, not to a place in the list, which a
    // removal or an insertion gives to another clip.
    async::Task<> seekClipLoopPreview(std::int64_t clipIndex, double timeMs);
    // Clips that joined the list while the preview runs are silenced as the
    // ones there at its start were, and the rows' mutes lifted again; the
    // stop gives them back like those. Nothing when no preview of a clip
    // still in the list runs.
    async::Task<> muteJoinedClips();
    // A clip joining the list while the preview runs, silenced as it joins:
    // the timeline's follow step comes only with its next build.
    async::Task<> silenceJoinedClip(EditorClip clip);
    // Ends a running preview and restores the transport; nothing otherwise.
    async::Task<> stopClipLoopPreview();

    bool running() const noexcept { return previewed.has_value(); }
    // Where the previewed clip stands in the list now; none once it is gone.
    std::optional<std::int64_t> previewedClip() const;
    std::optional<double> loopStart() const noexcept { return loopStartMs; }
    std::optional<double> loopEnd() const noexcept { return loopEndMs; }
    // The clip's end on the timeline, its length taken as at least 1 ms.
    double resolveClipLoopPreviewEndMs(const AudioTrack& clip) const;

    // How often the loop timer looks at the transport, and how close to the
    // end it jumps back.
    static constexpr std::chrono::milliseconds loopTimerInterval { 24 };
    static constexpr double loopJumpLeadMs = 12.0;

private:
    using Alive = async::CancellationToken;
    static Services required(Services services);
    async::Task<> startBody(std::int64_t clipIndex, double timeMs, Alive alive);
    async::Task<> seekBody(std::int64_t clipIndex, double timeMs, Alive alive);
    async::Task<> stopBody(Alive alive);
    async::Task<> muteJoinedBody(Alive alive);
    async::Task<> muteClipsForLoopPreview(const EditorClip& previewedClip);
    // Stops before the rows' mutes and the groups' flags are sent again when current() turns false.
    async::Task<> clearClipLoopPreviewMutes(std::function<bool()> current, Alive alive);
    void startClipLoopPreviewTimer();
    void cancelLoopTimer();
    void loopTimerTick();
    async::Task<> jumpToLoopStart(std::uint64_t run, Alive alive);
    // Loop start = the time clamped to the clip's start .. loop end - 1 ms.
    void placeLoop(const AudioTrack& clip, double timeMs);
    static async::Task<> seekEngineTo(double ms);

    Session session;
    Services services;
    std::optional<EditorClip> previewed;
    std::optional<double> loopStartMs;
    std::optional<double> loopEndMs;
    std::optional<async::Scheduler::TimerId> loopTimer;
    bool playingBefore = false;
    // A stop has begun and not yet restored the transport.
    bool stopInFlight = false;
    // Bumped by every start and stop, so a jump left waiting on the engine
    // does not re-base the clock of a later preview or after a stop.
    std::uint64_t previewRun = 0;
    bool jumpInFlight = false;
    // A start of the press's gesture was refused for a render: its seeks,
    // which would start one each, are refused without telling again.
    bool startRefused = false;
};

} // namespace tramelo
