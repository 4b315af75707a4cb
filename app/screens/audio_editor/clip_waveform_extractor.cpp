/*
 * Gets overview peaks for audio clips from queued worker decodes, keeps them per clip and caches
 * them by normalized path. Clips of the same file wait on one running decode; the first to resume
 * takes the whole waiting list and either hands out the peaks through rebuildView or counts one
 * failure and schedules a retry. Coroutines note the load generation and the path's rewrite mark
 * before waiting and compare them afterwards, so results from before clear() or forget() are
 * dropped. The maps have no lock; worker jobs capture copies and touch none of them.
 */
#include "app/screens/audio_editor/clip_waveform_extractor.h"

#include "app/core/debug_log.h"
#include "app/screens/audio_editor/waveform_decoding.h"
#include "embedding/async/async_error.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/waits.h"
#include "embedding/common/required_services.h"

#include <algorithm>
#include <filesystem>

namespace tramelo
{
namespace
{
constexpr std::int64_t maxOverviewAttempts = 3;
constexpr std::chrono::milliseconds retryStep { 300 };

void addOnce(std::vector<EditorClip>& clips, const EditorClip& clip)
{
    if (std::none_of(clips.begin(), clips.end(), [&](const EditorClip& other) { return other.isSameObject(clip); }))
        clips.push_back(clip);
}

// Calls ended once the decode is over, with null on failure, before this task itself completes:
// the cache and the running entry are up to date when the waiting clips resume.
async::Task<ClipWaveformExtractor::Peaks> storeOverview(async::Task<ClipWaveformExtractor::Peaks> decode,
                                                        std::function<void(const ClipWaveformExtractor::Peaks*)> ended,
                                                        async::CancellationToken alive)
{
    ClipWaveformExtractor::Peaks result;
    std::exception_ptr failure;
    try
    {
        result = co_await decode;
    }
    catch (const async::Cancelled&)
    {
        // ended is skipped on cancellation, as its callback reaches the extractor through a plain
        // pointer.
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    ended(failure ? nullptr : &result);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}
} // namespace

ClipWaveformExtractor::Services ClipWaveformExtractor::required(Services services)
{
    // Without them a decoded waveform would never reach the timeline.
    requireServices("The clip waveforms", {
        { static_cast<bool>(services.rebuildView), "rebuildView" },
        { static_cast<bool>(services.markWaveformRevision), "markWaveformRevision" },
        { static_cast<bool>(services.overviewWorkFinished), "overviewWorkFinished" },
        { static_cast<bool>(services.decoders.overview), "decoders.overview" },
        { static_cast<bool>(services.decoders.tile), "decoders.tile" },
    });
    return services;
}

ClipWaveformExtractor::ClipWaveformExtractor(Services extractorServices)
    : services(required(std::move(extractorServices)))
{
}

ClipWaveformExtractor::~ClipWaveformExtractor()
{
    lifetime.cancel();
}

void ClipWaveformExtractor::replaceDecodersForTesting(OverviewDecoder overview, TileDecoder tile)
{
    services.decoders = { std::move(overview), std::move(tile) };
}

std::string ClipWaveformExtractor::normalizedPath(const std::string& path)
{
    // Purely textual: a/./b.wav and a/x/../b.wav both give a/b.wav, with no disk access, and links
    // stay unresolved. The maps keyed by path and the rewrite marks rely on this one form.
    return std::filesystem::path(path).lexically_normal().string();
}

const ClipWaveformExtractor::ClipWaveform* ClipWaveformExtractor::waveformOf(const AudioTrack& clip) const
{
    // The key is a bare address, which a new clip can get after the old one is deleted; the
    // expired owner tells the stale entry apart.
    const auto found = clipWaveforms.find(&clip);
    return found != clipWaveforms.end() && ! found->second.first.expired() ? &found->second.second : nullptr;
}

std::shared_ptr<const std::vector<double>> ClipWaveformExtractor::displayWaveformData(const AudioTrack& clip) const
{
    const auto* state = waveformOf(clip);
    if (state == nullptr || ! state->ready)
        return nullptr;
    if (! clip.isReversed || state->values().empty())
        return state->peaks;
    // Built on first use and kept until the state is replaced or its peaks change, so repeated
    // calls return the same vector.
    if (state->shownReversed == nullptr)
        state->shownReversed = std::make_shared<const std::vector<double>>(state->values().rbegin(), state->values().rend());
    return state->shownReversed;
}

void ClipWaveformExtractor::shareWaveform(const AudioTrack& source, const EditorClip& copy)
{
    // Until its decode ends the source holds only a placeholder, and the result
    // goes to the clips waiting for it: the copy joins them (or uses the cache).
    if (const auto* shared = waveformOf(source); shared != nullptr && shared->ready)
        stateOf(copy) = *shared;
    else
        startWaveformExtraction(copy);
}

ClipWaveformExtractor::ClipWaveform& ClipWaveformExtractor::stateOf(const EditorClip& clip)
{
    if (const auto found = clipWaveforms.find(clip.get()); found != clipWaveforms.end())
    {
        // A new clip at a deleted clip's address must not inherit its peaks.
        if (found->second.first.expired())
            found->second = { clip.shared(), ClipWaveform {} };
        return found->second.second;
    }
    // Deleted clips whose undo steps are gone leave their entries here.
    if (clipWaveforms.size() >= sweepClipWaveformsAt)
    {
        std::erase_if(clipWaveforms, [](const auto& entry) { return entry.second.first.expired(); });
        // Doubling keeps sweeps rare: with 100 live entries left the next one comes at 200, with
        // 10 left at 64.
        sweepClipWaveformsAt = std::max<std::size_t>(64, 2 * clipWaveforms.size());
    }
    return clipWaveforms.try_emplace(clip.get(), clip.shared(), ClipWaveform {}).first->second.second;
}

void ClipWaveformExtractor::forget(const std::string& path)
{
    const auto key = normalizedPath(path);
    waveformCache.erase(key);
    extractionFailures.erase(key);
    // The clips waiting for the path stay: they play what it holds now.
    running.erase(key);
    // Decodes under way compare this mark when they end and drop the old file's peaks.
    rewrites.markWritten(key);
}

void ClipWaveformExtractor::clear()
{
    // Bodies that resume later see a different generation and return before they touch the emptied
    // maps.
    ++loadGeneration;
    waveformCache.clear();
    running.clear();
    waiting.clear();
    extractionFailures.clear();
    clipWaveforms.clear();
    rewrites.clear();
}

async::Task<ClipWaveformExtractor::Peaks> ClipWaveformExtractor::extractWaveformData(std::string path, int pointCount,
                                                                                     double durationSec)
{
    // The job gets its own copy, so it needs nothing from this object when it runs, and a later
    // decoder swap leaves queued work as it was.
    auto decoder = services.decoders.overview;
    return queue.enqueue<Peaks>(
        [decoder, path = std::move(path), pointCount, durationSec] {
            return async::runOnWorker("waveform overview",
                                      [decoder, path, pointCount, durationSec] { return decoder(path, pointCount, durationSec); });
        });
}

async::Task<std::optional<WaveformDetailTile>> ClipWaveformExtractor::extractWaveformDetailTile(WaveformDetailTileRequest request)
{
    auto decoder = services.decoders.tile;
    return queue.enqueue<std::optional<WaveformDetailTile>>([decoder, request = std::move(request)] {
        return async::runOnWorker("waveform detail tile", [decoder, request] { return decoder(request); });
    });
}

// None, as opposed to a list, tells a waiter that the file's clips have already been dealt with.
std::optional<std::vector<EditorClip>> ClipWaveformExtractor::takeWaiting(const std::string& key)
{
    const auto found = waiting.find(key);
    if (found == waiting.end())
        return std::nullopt;
    auto clips = std::move(found->second);
    waiting.erase(found);
    return clips;
}

ClipWaveformExtractor::SharedPeaks ClipWaveformExtractor::noPeaks()
{
    static const SharedPeaks none = std::make_shared<const std::vector<double>>();
    return none;
}

ClipWaveformExtractor::SharedPeaks ClipWaveformExtractor::sharedPeaks(const std::string& key, const std::vector<double>& values) const
{
    // Compared by value because normalizeVisualBody can replace the cached peaks in the meantime;
    // when equal, clips and cache share one vector.
    if (const auto cached = waveformCache.find(key); cached != waveformCache.end() && *cached->second == values)
        return cached->second;
    return std::make_shared<const std::vector<double>>(values);
}

void ClipWaveformExtractor::giveWaveform(const std::vector<EditorClip>& clips, SharedPeaks peaks)
{
    // Captures locals by reference, so rebuildView has to run it before returning. Assigning the
    // whole state also drops an old reversed copy.
    const auto apply = [&] {
        for (const auto& clip : clips)
            stateOf(clip) = { peaks, true };
    };
    services.rebuildView(apply);
}

async::Task<> ClipWaveformExtractor::startWaveformExtraction(EditorClip clip)
{
    return startBody(std::move(clip), lifetime.token());
}

async::Task<> ClipWaveformExtractor::startBody(EditorClip clip, Alive alive)
{
    if (clip->isMidi())
    {
        stateOf(clip) = { noPeaks(), true };
        co_return;
    }
    const auto key = normalizedPath(clip->file.string());
    // Both are read before the first wait; reading them later would hide a change made while this
    // body was suspended.
    const auto load = loadGeneration;
    const auto written = rewrites.of(key);
    std::string error;
    // Once it waits for the file, the clip's failure is counted and retried
    // by the waiter that takes the file's clips; the others leave it alone.
    bool joined = false;
    // Waiting again for the file written anew under the path: once.
    bool waitedAgain = false;
    try
    {
        if (const auto cached = waveformCache.find(key);
            cached != waveformCache.end() && ! waveform_decoding::isAllZeroWaveform(*cached->second))
        {
            if (! shown())
                co_return;
            // Clips waiting on a decode are served from the cache too; when that decode ends,
            // takeWaiting finds nothing left for them.
            std::vector<EditorClip> clips;
            if (const auto found = waiting.find(key); found != waiting.end())
            {
                clips = std::move(found->second);
                waiting.erase(found);
            }
            addOnce(clips, clip);
            services.markWaveformRevision();
            giveWaveform(clips, cached->second);
            co_return;
        }
        if (const auto& state = stateOf(clip); state.ready && ! waveform_decoding::isAllZeroWaveform(state.values()))
            co_return;

        addOnce(waiting[key], clip);
        joined = true;
        const auto durationSec = waveform_decoding::overviewDurationSec(clip->sourceLength);
        const auto points = waveform_decoding::overviewPointCount(clip->sourceLength);
        if (running.count(key) == 0)
        {
            auto& placeholder = stateOf(clip);
            // Zeros in the final point count. ready is left as it is, so displayWaveformData still
            // returns null for a clip that was not ready.
            placeholder.peaks = std::make_shared<const std::vector<double>>(static_cast<std::size_t>(points), 0.0);
            placeholder.shownReversed.reset();
            services.markWaveformRevision();
            if (shown())
                services.rebuildView([] {});
            running[key] = storeOverview(
                extractWaveformData(clip->file.string(), points, durationSec),
                [this, key, load, written](const Peaks* result) {
                    if (load != loadGeneration)
                        return;
                    // forget() has removed this decode's running entry, and the key may now hold a
                    // newer decode, which erasing would lose.
                    if (rewrites.of(key) != written)
                    {
                        services.overviewWorkFinished();
                        return;
                    }
                    // Silent results stay out of the cache so that a later start decodes again.
                    if (result != nullptr && result->has_value() && ! waveform_decoding::isAllZeroWaveform(**result))
                        waveformCache[key] = std::make_shared<const std::vector<double>>(**result);
                    running.erase(key);
                    services.overviewWorkFinished();
                },
                alive);
        }
        // A copy, since the map entry is erased when the decode ends, while this body still waits
        // on the task.
        const auto extraction = running.at(key);
        const auto result = co_await extraction;
        if (load != loadGeneration)
            co_return;
        // The path was written anew meanwhile: these are the old file's peaks.
        if (rewrites.of(key) != written)
        {
            // Set before the new start, so an exception from it does not trigger another one
            // below.
            waitedAgain = true;
            auto again = startBody(clip, alive);
            co_await again;
            co_return;
        }

        const auto taken = takeWaiting(key);
        const auto clips = taken.value_or(std::vector<EditorClip> { clip });
        // Three clips of one file resume three times after one failed decode; only the one that
        // got the list counts it, or a single failure would use up all three attempts.
        const bool counted = ! taken.has_value();
        if (! result.has_value() || result->empty())
        {
            if (! counted)
                markFailed(key, clips, "empty result");
            co_return;
        }
        // Silence is handled as a failed decode: a truly silent file is decoded three times and
        // its clips are then left not ready.
        if (waveform_decoding::isAllZeroWaveform(*result))
        {
            if (! counted)
                markFailed(key, clips, "silent result");
            co_return;
        }
        extractionFailures.erase(key);
        if (shown())
        {
            services.markWaveformRevision();
            giveWaveform(clips, sharedPeaks(key, *result));
        }
        co_return;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (const std::exception& failure)
    {
        // Just the text is kept, because the restart below uses co_await, which C++ does not allow
        // inside a handler.
        error = failure.what();
    }
    catch (...)
    {
        error = "unknown error";
    }
    if (load != loadGeneration)
        co_return;
    // The old file's failure says nothing of the new one.
    if (! waitedAgain && rewrites.of(key) != written)
    {
        auto again = startBody(clip, alive);
        co_await again;
        co_return;
    }
    auto taken = takeWaiting(key);
    if (taken.has_value() || ! joined)
        markFailed(key, taken.value_or(std::vector<EditorClip> { clip }), error);
}

void ClipWaveformExtractor::markFailed(const std::string& key, std::vector<EditorClip> clips, const std::string& error)
{
    // Removed so that the retry starts a new decode instead of waiting on the failed one.
    running.erase(key);
    waiting.erase(key);
    if (clips.empty())
        return;
    for (const auto& clip : clips)
        stateOf(clip).ready = false;
    // The count lasts until a success, forget() or clear(): a start after the third failure
    // decodes once more, but gets no retry if that fails.
    const auto attempt = ++extractionFailures[key];
    debugPrint("Waveform extraction failed for " + clips.front()->file.filename().string() + " (attempt "
               + std::to_string(attempt) + "/3): " + error);
    if (! shown() || attempt >= maxOverviewAttempts)
        return;
    // 300 ms after the first failure, 600 ms after the second.
    retryAfter(retryStep * attempt, std::move(clips), loadGeneration, lifetime.token());
}

async::Task<> ClipWaveformExtractor::retryAfter(std::chrono::milliseconds wait, std::vector<EditorClip> clips, std::uint64_t load,
                                                Alive alive)
{
    co_await async::delay(wait);
    if (! shown() || load != loadGeneration)
        co_return;
    // A file on a slow disk or share can hold up its check: on a worker.
    std::vector<std::filesystem::path> files;
    for (const auto& clip : clips)
        files.push_back(clip->isMidi() ? std::filesystem::path() : clip->file);
    auto checking = async::runOnWorker("waveform retry files", [files] {
        std::vector<char> present;
        for (const auto& file : files)
        {
            std::error_code missing;
            // The error_code form does not throw; a check that fails counts as a missing file,
            // which ends the retries for that clip.
            present.push_back(! file.empty() && std::filesystem::exists(file, missing) ? 1 : 0);
        }
        return present;
    });
    const auto present = co_await checking;
    if (! shown() || load != loadGeneration)
        co_return;
    for (std::size_t i = 0; i < clips.size(); ++i)
    {
        const auto& clip = clips[i];
        if (clip->isMidi() || present[i] == 0)
            continue;
        const auto& state = stateOf(clip);
        // A clip that got peaks during the delay is skipped; others of the same file join the
        // first one's decode.
        if (! state.ready || waveform_decoding::isAllZeroWaveform(state.values()))
            startBody(clip, alive);
    }
}

async::Task<> ClipWaveformExtractor::ensureClipWaveformForNormalizeVisual(EditorClip clip)
{
    return normalizeVisualBody(std::move(clip), lifetime.token());
}

// Decodes afresh even when peaks are cached, outside the waiting lists and the retry count. A
// decoder exception goes on to whoever awaits the task.
async::Task<> ClipWaveformExtractor::normalizeVisualBody(EditorClip clip, Alive alive)
{
    if (clip->isMidi())
        co_return;
    const auto load = loadGeneration;
    const auto key = normalizedPath(clip->file.string());
    const auto written = rewrites.of(key);
    auto checking = async::runOnWorker("waveform normalize file", [file = clip->file] {
        std::error_code missing;
        return std::filesystem::exists(file, missing);
    });
    if (! co_await checking)
        co_return;
    auto extracting = extractWaveformData(clip->file.string(), waveform_decoding::overviewPointCount(clip->sourceLength),
                                          waveform_decoding::overviewDurationSec(clip->sourceLength));
    auto result = co_await extracting;
    if (! result.has_value() || result->empty() || load != loadGeneration || rewrites.of(key) != written)
        co_return;
    auto peaks = std::make_shared<const std::vector<double>>(std::move(*result));
    if (! waveform_decoding::isAllZeroWaveform(*peaks))
        waveformCache[key] = peaks;
    // Silent peaks are given to the clip as ready here, unlike in startBody. Neither rebuildView
    // nor markWaveformRevision is called.
    stateOf(clip) = { std::move(peaks), true };
}

} // namespace tramelo
