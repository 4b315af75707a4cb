#pragma once

#include "app/screens/audio_editor/editor_clip.h"
#include "app/core/serial_task_queue.h"
#include "app/helpers/media/path_rewrite_count.h"
#include "app/screens/audio_editor/waveform_decoding.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tramelo
{

// The clips' overview waveforms and the detail tile decodes. Every media-tool
// run of the editor goes through one queue, so at most one decode runs at a
// time; clips of one file share one overview decode; a failed or silent
// decode is retried twice, 300 ms and 600 ms later. Decodes run as worker
// jobs; everything else on the message thread. Overview state is kept here
// by clip identity: it is display state, not part of the saved clip.
class ClipWaveformExtractor
{
public:
    struct Services
    {
        std::function<bool()> isShown;                         // unset: shown
        // Applies the change and rebuilds the editor's view once (required).
        std::function<void(const std::function<void()>& change)> rebuildView;
        std::function<void()> markWaveformRevision;           // the clip waveform revision (required)
        std::function<void()> overviewWorkFinished;           // the detail provider may resume (required)
        waveform_decoding::Decoders decoders;                 // the blocking decodes (both required)
    };

    using SharedPeaks = std::shared_ptr<const std::vector<double>>;
    // The one empty list.
    static SharedPeaks noPeaks();

    struct ClipWaveform
    {
        // One list for every clip of a file and the cache: a file cut into
        // many clips keeps its overview once. Never null.
        SharedPeaks peaks = noPeaks();
        bool ready = false;
        // The reversed list, made on first use: assigning new peaks drops it.
        mutable SharedPeaks shownReversed {};

        const std::vector<double>& values() const noexcept { return *peaks; }
    };

    using Peaks = std::optional<std::vector<double>>;
    using OverviewDecoder = waveform_decoding::OverviewDecoder;
    using TileDecoder = waveform_decoding::TileDecoder;

    explicit ClipWaveformExtractor(Services services);
    ~ClipWaveformExtractor();

    // Tests replace the blocking decoders (they still run on a worker).
    void replaceDecodersForTesting(OverviewDecoder overview, TileDecoder tile);

    async::Task<> startWaveformExtraction(EditorClip clip);
    // Queued overview decode of a path as stored.
    async::Task<Peaks> extractWaveformData(std::string path, int pointCount, double durationSec);
    async::Task<std::optional<WaveformDetailTile>> extractWaveformDetailTile(WaveformDetailTileRequest request);
    // For the normalise preview: fills the clip's waveform without a rebuild.
    async::Task<> ensureClipWaveformForNormalizeVisual(EditorClip clip);

    const ClipWaveform* waveformOf(const AudioTrack& clip) const;
    // The clip's overview peaks as the timeline draws them: its file's one list
    // object until the clip's peaks are replaced, reversed (once) for a reversed
    // clip. Drawn tiles are keyed by that object. None before the first decode.
    std::shared_ptr<const std::vector<double>> displayWaveformData(const AudioTrack& clip) const;
    // A copy of a clip plays the same file: it shows the source's overview, decoded
    // once. A source without a finished one has the copy wait for the decode.
    void shareWaveform(const AudioTrack& source, const EditorClip& copy);
    bool isOverviewWorkPending() const noexcept { return ! running.empty(); }
    const std::map<std::string, SharedPeaks>& cache() const noexcept { return waveformCache; }
    const std::map<std::string, std::int64_t>& failures() const noexcept { return extractionFailures; }

    // A project load forgets everything of the previous project.
    void clear();
    // A file written anew under a path drawn before: its next clip decodes it,
    // and a decode of the old file still under way is drawn for no clip.
    void forget(const std::string& path);

    static std::string normalizedPath(const std::string& path);

private:
    static Services required(Services services);
    using Alive = async::CancellationToken;
    async::Task<> startBody(EditorClip clip, Alive alive);
    async::Task<> retryAfter(std::chrono::milliseconds wait, std::vector<EditorClip> clips, std::uint64_t load, Alive alive);
    async::Task<> normalizeVisualBody(EditorClip clip, Alive alive);
    void markFailed(const std::string& key, std::vector<EditorClip> clips, const std::string& error);
    // The clips waiting for the file; none once a waiter has taken them.
    std::optional<std::vector<EditorClip>> takeWaiting(const std::string& key);
    void giveWaveform(const std::vector<EditorClip>& clips, SharedPeaks peaks);
    // The cached list of the file when it holds these values, else a new one.
    SharedPeaks sharedPeaks(const std::string& key, const std::vector<double>& values) const;
    bool shown() const { return ! services.isShown || services.isShown(); }
    ClipWaveform& stateOf(const EditorClip& clip);

    Services services;
    SerialTaskQueue queue;
    std::map<std::string, SharedPeaks> waveformCache;
    std::map<std::string, async::Task<Peaks>> running;
    std::map<std::string, std::vector<EditorClip>> waiting;
    std::map<std::string, std::int64_t> extractionFailures;
    // By clip object, not keeping it alive: an entry whose clip is gone is
    // dead (and its address may come back for a new clip).
    std::unordered_map<const AudioTrack*, std::pair<std::weak_ptr<AudioTrack>, ClipWaveform>> clipWaveforms;
    std::size_t sweepClipWaveformsAt = 64;
    // Bumped by clear(): a decode or retry of an earlier load ends into clips
    // no longer shown and leaves this load's state alone.
    std::uint64_t loadGeneration = 0;
    // Bumped per path by forget(): a decode begun before read the file the
    // path held then.
    PathRewriteCount rewrites;
    async::CancellationSource lifetime;
};

} // namespace tramelo
