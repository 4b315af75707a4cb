/*
 * Answers how long an audio file lasts from a map of earlier answers, or else by awaiting the
 * injected probe and parsing the text it printed. One shared state object holds the known answers,
 * the runs still going and two counters. A run notes both counters at its start and stores its
 * answer only if neither has moved when it ends. The two free functions at the end cap lengths
 * from the engine and from saved data at the same maximum.
 */
#include "app/helpers/media/sample_duration_cache.h"

#include "app/core/text_units.h"
#include "app/ffmpeg/ffprobe_kit.h"
#include "app/helpers/media/path_rewrite_count.h"
#include "embedding/async/completer.h"
#include "embedding/async/run_on_worker.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

namespace tramelo
{
namespace
{
using Duration = std::optional<std::chrono::milliseconds>;

constexpr double maxClipSourceSeconds = 315360000.0; // ten years of 365 days

// Compares the normalised path texts without touching the disk. With root /a/kit, /a/kit/x.wav is
// under it, while /a/kit2/x.wav shares the prefix but has a 2 where the slash must be. The root
// does not count as under itself.
bool isUnder(const std::string& path, const std::filesystem::path& root)
{
    const auto rootText = root.lexically_normal().string();
    const auto normal = std::filesystem::path(path).lexically_normal().string();
    if (rootText.empty() || normal.size() <= rootText.size() || normal.compare(0, rootText.size(), rootText) != 0)
        return false;
    return rootText.back() == '/' || normal[rootText.size()] == '/';
}
} // namespace

struct SampleDurationCache::State
{
    Probe probe;
    std::map<std::string, Duration> known;
    std::map<std::string, async::Completer<Duration>> measuring;
    // Bumped by every clear, so a measurement started before it is not stored.
    std::uint64_t generation = 0;
    // Bumped per path by forget: a measurement begun before read the file
    // the path held then.
    PathRewriteCount rewrites;

    bool stillCurrent(const std::string& path, std::uint64_t since, std::uint64_t written) const
    {
        return since == generation && written == rewrites.of(path);
    }
};

SampleDurationCache::SampleDurationCache(Probe probe) : state(std::make_shared<State>())
{
    if (! probe)
        throw std::invalid_argument("SampleDurationCache needs a probe");
    state->probe = std::move(probe);
}

const std::vector<std::string>& SampleDurationCache::durationProbeArguments()
{
    static const std::vector<std::string> arguments { "-v", "error", "-show_entries", "format=duration",
                                                      "-of", "default=noprint_wrappers=1:nokey=1" };
    return arguments;
}

SampleDurationCache::Probe SampleDurationCache::toolProbe()
{
    return [](const std::filesystem::path& file) -> async::Task<MediaSession> {
        // Reading the file's first bytes can wait on a slow disk or share.
        auto opening = async::runOnWorker("sample duration input", [file]() -> std::shared_ptr<MediaToolInput> {
            auto opened = MediaToolInput::openByContent(file);
            return opened ? std::make_shared<MediaToolInput>(std::move(*opened)) : nullptr;
        });
        const auto input = co_await opening;
        if (input == nullptr)
        {
            MediaSession refused;
            refused.toolName = "ffprobe";
            refused.returnCode = 1;
            refused.logs.push_back("not a readable audio file");
            co_return refused;
        }
        auto probing = FFprobeKit::executeOnInput(std::move(*input), durationProbeArguments());
        co_return co_await probing;
    };
}

Duration SampleDurationCache::durationFromProbeOutput(std::string_view output)
{
    std::string_view line;
    while (! output.empty())
    {
        const auto end = output.find('\n');
        line = trimmedView(output.substr(0, end));
        output = end == std::string_view::npos ? std::string_view {} : output.substr(end + 1);
        if (! line.empty())
            break;
    }
    double seconds = 0.0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), seconds);
    // The whole line must be a number: 12.5s stops short of the end and is refused, and inf or
    // nan, which from_chars accepts, fail the finite test. A line of 12.3456 becomes 12346 ms.
    if (line.empty() || error != std::errc {} || end != line.data() + line.size() || ! std::isfinite(seconds) || seconds <= 0.0)
        return std::nullopt;
    // A damaged header can claim any length: bounded as the engine's answer
    // is, or the clip's length in microseconds would overflow.
    return clipSourceDurationFromEngineSeconds(seconds);
}

async::Task<Duration> SampleDurationCache::resolveSampleDuration(std::string path)
{
    // The coroutine holds its own reference, so the state outlives a cache destroyed during the
    // run.
    auto shared = state;
    if (const auto found = shared->known.find(path); found != shared->known.end())
        co_return found->second;
    if (const auto running = shared->measuring.find(path); running != shared->measuring.end())
    {
        // The task is taken before the wait because the map entry may be erased during it.
        auto waiting = running->second.task();
        co_return co_await waiting;
    }

    async::Completer<Duration> completer("sample duration", false);
    // Registered before the probe starts, so an ask arriving meanwhile joins this run. The map
    // gets a copy; the run completes through its own completer even when clear or forget has
    // dropped the entry.
    shared->measuring.emplace(path, completer);
    const auto generation = shared->generation;
    const auto written = shared->rewrites.of(path);
    Duration duration;
    try
    {
        auto probing = shared->probe(std::filesystem::path(path));
        const auto session = co_await probing;
        if (session.succeeded())
            duration = durationFromProbeOutput(session.output);
    }
    catch (const async::Cancelled&)
    {
        // Waiters get none, but nothing is stored, so the next ask measures again. An outdated run
        // leaves the entry alone, since it may belong to a newer run for the same path.
        if (shared->stillCurrent(path, generation, written))
            shared->measuring.erase(path);
        completer.complete(std::nullopt);
        throw;
    }
    catch (...)
    {
        // Any other exception counts as an answer of none and is stored like a failed session.
        duration = std::nullopt;
    }
    if (shared->stillCurrent(path, generation, written))
    {
        shared->known[path] = duration;
        shared->measuring.erase(path);
    }
    // An outdated run is completed too, so those who joined it still get its answer.
    completer.complete(duration);
    co_return duration;
}

void SampleDurationCache::clear()
{
    state->known.clear();
    state->measuring.clear();
    state->rewrites.clear();
    ++state->generation;
}

void SampleDurationCache::removeUnder(const std::filesystem::path& root)
{
    std::erase_if(state->known, [&root](const auto& entry) { return isUnder(entry.first, root); });
}

void SampleDurationCache::forget(const std::string& path)
{
    state->known.erase(path);
    // With the entry gone, the next ask starts its own run instead of joining the one begun on the
    // old file.
    state->measuring.erase(path);
    state->rewrites.markWritten(path);
}

std::chrono::milliseconds clipSourceDurationFromEngineSeconds(double seconds) noexcept
{
    // Infinity gives 0 like NaN and negatives do, not the maximum. The cap comes before the
    // multiplication, so llround gets at most 315360000000.
    if (! std::isfinite(seconds) || seconds < 0.0)
        seconds = 0.0;
    return std::chrono::milliseconds(std::llround(std::min(seconds, maxClipSourceSeconds) * 1000.0));
}

std::optional<std::chrono::milliseconds> clipSourceDurationFromSavedMilliseconds(std::int64_t milliseconds) noexcept
{
    if (milliseconds <= 0)
        return std::nullopt;
    constexpr auto maxMilliseconds = static_cast<std::int64_t>(maxClipSourceSeconds) * 1000;
    return std::chrono::milliseconds(std::min(milliseconds, maxMilliseconds));
}

} // namespace tramelo
