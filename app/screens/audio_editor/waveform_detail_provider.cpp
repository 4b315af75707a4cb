#include "app/screens/audio_editor/waveform_detail_provider.h"

#include "embedding/async/async_error.h"
#include "embedding/async/cancellation_source.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
constexpr double tileMs = WaveformDetailTileRequest::tileMs;
constexpr double borderMs = 0.000001;

std::int64_t payloadBytes(const WaveformDetailTile& tile)
{
    return static_cast<std::int64_t>(tile.peaks.size()) * 4;
}
} // namespace

std::optional<WaveformDetailSourceRange> waveformDetailSourceRangeForTimelineIntersection(
    bool isReversed, double clipStartMs, double sourceDurationMs, double clipTimelineDurationMs, double trimEndMs,
    double trimStartMs, double visibleEndMs, double visibleStartMs)
{
    const auto finite = [](double value) { return std::isfinite(value); };
    if (! finite(clipStartMs) || ! finite(clipTimelineDurationMs) || ! (clipTimelineDurationMs > 0.0) || ! finite(trimStartMs)
        || ! finite(trimEndMs) || ! (trimEndMs > trimStartMs) || ! finite(sourceDurationMs) || ! (sourceDurationMs > 0.0)
        || ! finite(visibleStartMs) || ! finite(visibleEndMs) || ! (visibleEndMs > visibleStartMs))
        return std::nullopt;
    const auto clipEnd = clipStartMs + clipTimelineDurationMs;
    const auto a = std::clamp(visibleStartMs, clipStartMs, clipEnd);
    const auto b = std::clamp(visibleEndMs, clipStartMs, clipEnd);
    if (! (a < b))
        return std::nullopt;
    const auto f0 = std::clamp((a - clipStartMs) / clipTimelineDurationMs, 0.0, 1.0);
    const auto f1 = std::clamp((b - clipStartMs) / clipTimelineDurationMs, f0, 1.0);
    const auto span = trimEndMs - trimStartMs;
    auto start = isReversed ? trimEndMs - f1 * span : trimStartMs + f0 * span;
    auto end = isReversed ? trimEndMs - f0 * span : trimStartMs + f1 * span;
    start = std::clamp(start, 0.0, sourceDurationMs);
    end = std::clamp(end, start, sourceDurationMs);
    if (! (start < end))
        return std::nullopt;
    return WaveformDetailSourceRange { start, end };
}

std::vector<std::int64_t> waveformDetailTileIndicesForRange(double sourceDurationMs, double startMs, double endMs)
{
    if (! std::isfinite(startMs) || ! std::isfinite(endMs) || ! std::isfinite(sourceDurationMs) || ! (sourceDurationMs > 0.0)
        || ! (endMs > startMs))
        return {};
    constexpr double maxIndex = 1073741824.0;
    const auto lastPossible = static_cast<std::int64_t>(std::clamp(std::floor((sourceDurationMs - borderMs) / tileMs), 0.0, maxIndex));
    const auto first = std::clamp(static_cast<std::int64_t>(std::max(0.0, std::floor(startMs / tileMs))), std::int64_t { 0 },
                                  lastPossible);
    const auto last = std::clamp(static_cast<std::int64_t>(std::clamp(std::floor((endMs - borderMs) / tileMs), -1.0, maxIndex)),
                                 first, lastPossible);
    std::vector<std::int64_t> indices;
    for (auto index = first; index <= last; ++index)
        indices.push_back(index);
    if (first > 0)
        indices.push_back(first - 1);
    if (last < lastPossible)
        indices.push_back(last + 1);
    return indices;
}

WaveformDetailProvider::WaveformDetailProvider(Extract extract, std::function<bool()> isOverviewWorkPending)
    : extractTile(std::move(extract)), overviewWorkPending(std::move(isOverviewWorkPending))
{
}

WaveformDetailProvider::~WaveformDetailProvider()
{
    lifetime.cancel();
}

void WaveformDetailProvider::notify()
{
    if (onChange)
        onChange();
}

const WaveformDetailTile* WaveformDetailProvider::cachedTile(const std::string& key) const
{
    for (const auto& [tileKey, tile] : tiles)
        if (tileKey == key)
            return &tile;
    return nullptr;
}

std::vector<std::string> WaveformDetailProvider::wantedKeys() const
{
    std::vector<std::string> keys;
    for (const auto& [key, request] : wanted)
        keys.push_back(key);
    return keys;
}

void WaveformDetailProvider::touch(const std::string& key)
{
    const auto found = std::find_if(tiles.begin(), tiles.end(), [&](const auto& entry) { return entry.first == key; });
    if (found == tiles.end())
        return;
    auto entry = std::move(*found);
    tiles.erase(found);
    tiles.push_back(std::move(entry));
}

void WaveformDetailProvider::requestTiles(const std::vector<WaveformDetailTileRequest>& requests)
{
    wanted.clear();
    for (const auto& request : requests)
    {
        if (request.tileIndex < 0 || ! (request.durationMs() > 0.0))
            continue;
        sourceKeys[request.source.path] = request.source.key;
        const auto key = request.key();
        if (cachedTile(key) != nullptr)
        {
            touch(key);
            continue;
        }
        const auto existing = std::find_if(wanted.begin(), wanted.end(), [&](const auto& entry) { return entry.first == key; });
        if (existing != wanted.end())
            existing->second = request;
        else
            wanted.emplace_back(key, request);
    }
    pump();
}

void WaveformDetailProvider::clear()
{
    ++generation;
    wanted.clear();
    tiles.clear();
    sourceKeys.clear();
    used = 0;
    notify();
}

void WaveformDetailProvider::endMutation()
{
    if (mutationDepth <= 0)
        return;
    if (--mutationDepth == 0)
        pump();
}

void WaveformDetailProvider::pump()
{
    if (extracting || (overviewWorkPending && overviewWorkPending()))
        return;
    const auto next = std::find_if(wanted.begin(), wanted.end(), [this](const auto& entry) { return cachedTile(entry.first) == nullptr; });
    if (next == wanted.end())
        return;
    extracting = true;
    extractOne(next->second, generation, lifetime.token());
}

async::Task<> WaveformDetailProvider::extractOne(WaveformDetailTileRequest request, std::int64_t startedGeneration,
                                                 async::CancellationToken alive)
{
    std::optional<WaveformDetailTile> tile;
    try
    {
        auto extracting = extractTile(request);
        tile = co_await extracting;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        tile.reset();   // a failed tile counts as none
    }
    const auto key = request.key();
    if (startedGeneration == generation && tile.has_value())
    {
        insert(std::move(*tile));
        if (mutationDepth == 0
            && std::any_of(wanted.begin(), wanted.end(), [&](const auto& entry) { return entry.first == key; }))
            notify();
    }
    extracting = false;
    if (startedGeneration == generation)
        std::erase_if(wanted, [&](const auto& entry) { return entry.first == key; });
    pump();
}

void WaveformDetailProvider::insert(WaveformDetailTile tile)
{
    const auto key = tile.sourceKey + "|" + std::to_string(tile.tileIndex);
    if (const auto found = std::find_if(tiles.begin(), tiles.end(), [&](const auto& entry) { return entry.first == key; });
        found != tiles.end())
    {
        used -= payloadBytes(found->second);
        tiles.erase(found);
    }
    const auto bytes = payloadBytes(tile);
    if (bytes > maxBytes)
        return;
    while (bytes + used > maxBytes && ! tiles.empty())
    {
        used -= payloadBytes(tiles.front().second);
        tiles.erase(tiles.begin());
    }
    tiles.emplace_back(key, std::move(tile));
    used += bytes;
}

} // namespace tramelo
