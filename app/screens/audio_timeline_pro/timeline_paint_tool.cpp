// The paint tool of the clip gestures member: a stroke along one row lays
// copies of the clipboard end to end, rightwards only. The editor's paste
// queue adds each copy later, so only one copy is in flight at a time: the
// next is requested once the last one shows up in the clip list and the
// pointer has reached its end. A paste's answer is matched by row and a 1 ms
// tolerance, so an answer that arrives after the stroke ended finds nothing.
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"

#include "app/screens/audio_timeline_pro/timeline_clip_row_spatial_index.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/screens/audio_timeline_pro/timeline_state_host.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"
#include "app/widgets/app_snack_bar.h"
#include "embedding/async/scheduler.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
constexpr double paintMatchToleranceMs = 1.0;
constexpr double shortestCopyMs = 0.1;
constexpr std::chrono::milliseconds hintSpacing { 800 };
constexpr int snackBarDurationMs = 1200;
constexpr std::size_t extraHops = 8;

bool near(double a, double b) noexcept { return std::abs(a - b) <= paintMatchToleranceMs; }

std::string slotKey(std::int64_t row, double startMs)
{
    return std::to_string(row) + ":" + std::to_string(static_cast<long long>(std::llround(startMs)));
}
} // namespace

void TimelineClipGestures::startPaintStroke(Point p)
{
    if (current == nullptr || ! allowProjectMutation() || ! hasPasteClipboard())
        return;
    const auto row = rowForLocalY(p.y);
    if (! row.has_value())
        return;
    const double raw = std::max(timeAtX(p.x), 0.0);
    // Before the first copy is asked for: the editor makes the stroke's copies one step.
    if (! paintStrokeActive)
        callTimelineDescription("onPaintStrokeStarted", view().callbacks.onPaintStrokeStarted, std::weak_ptr<const void>(lifetime));
    paintStrokeActive = true;
    paintRow = *row;
    paintLastPointerMs = raw;
    paintPasteAt(*row, timelinePasteStartMs(raw));
}

void TimelineClipGestures::tryPaintAt(Point p)
{
    if (current == nullptr || ! hasPasteClipboard())
        return;
    if (const auto row = rowForLocalY(p.y))
        paintPasteAt(*row, timelinePasteStartMs(std::max(timeAtX(p.x), 0.0)));
}

double TimelineClipGestures::nextPaintStartForRow(std::int64_t row, double t)
{
    ensureClipSpatialIndex();
    const auto* clips = index.rowIndex(static_cast<int>(row));
    const std::size_t hops = view().clips.size() + extraHops;
    for (std::size_t i = 0; i < hops; ++i)
    {
        t = std::max(t, 0.0);
        // A clip that ends at t leaves t free; the topmost of those that go
        // on past it is hopped over. Taking the topmost of all that cover t
        // would, where one ends just as a clip below it starts, land on that
        // end again each hop and put the copy over the clip below.
        std::optional<double> blockedUntil;
        int topmost = -1;
        if (clips != nullptr)
            for (const auto covering : clips->indicesAt(t))
                if (const auto span = clipSpanMs(covering); covering > topmost && span.has_value() && span->endMs > t)
                {
                    topmost = covering;
                    blockedUntil = span->endMs;
                }
        if (! blockedUntil.has_value())
            return quantizeMsCeil(t);
        t = quantizeMsCeil(*blockedUntil);
    }
    return quantizeMsCeil(t);
}

bool TimelineClipGestures::paintPasteAt(std::int64_t row, double t)
{
    if (current == nullptr || ! allowProjectMutation() || ! canPasteCopiedClipAtRow(row) || ! pendingPaintPastes.empty())
        return false;
    const double start = nextPaintStartForRow(row, t);
    const auto key = slotKey(row, start);
    if (! paintedSlotKeys.insert(key).second)
        return false;
    paintTapConsumed = true;
    pendingPaintPastes.emplace_back(row, start);
    const auto previousStart = std::exchange(paintLastStartMs, start);
    paintNextStartMs.reset();
    const std::weak_ptr<int> shown = lifetime;
    startPaste(row, start, [this, shown, row, start, key, previousStart](bool pasted) {
        if (pasted || shown.expired() || current == nullptr)
            return;
        // Refused: the stroke goes back to where it stood before this copy,
        // so the next pointer update asks for the same start again.
        std::erase_if(pendingPaintPastes, [&](const auto& pending) { return pending.first == row && near(pending.second, start); });
        paintedSlotKeys.erase(key);
        if (paintLastStartMs.has_value() && near(*paintLastStartMs, start))
        {
            paintLastStartMs = previousStart;
            paintNextStartMs = start;
        }
    });
    return true;
}

void TimelineClipGestures::resolvePendingPaintPastes()
{
    if (pendingPaintPastes.empty() || current == nullptr)
        return;
    ensureClipSpatialIndex();
    std::erase_if(pendingPaintPastes, [&](const std::pair<std::int64_t, double>& pending) {
        const auto [row, start] = pending;
        const auto* clips = index.rowIndex(static_cast<int>(row));
        if (clips == nullptr)
            return false;
        const auto found = clips->indicesAt(start);
        for (auto it = found.rbegin(); it != found.rend(); ++it)
        {
            const auto span = clipSpanMs(*it);
            if (! span.has_value() || ! near(span->startMs, start))
                continue;
            const double length = span->endMs - span->startMs;
            if (! std::isfinite(length) || length <= shortestCopyMs)
                continue;
            if (paintLastStartMs.has_value() && near(*paintLastStartMs, start))
                paintNextStartMs = start + length;
            return true;
        }
        return false;
    });
}

void TimelineClipGestures::continuePaintStroke(Point p)
{
    if (current == nullptr || ! allowProjectMutation() || ! paintStrokeActive || ! hasPasteClipboard() || ! paintRow.has_value())
        return;
    if (rowForLocalY(p.y) != paintRow)
        return;
    const double raw = std::max(timeAtX(p.x), 0.0);
    const auto previous = std::exchange(paintLastPointerMs, raw);
    if (previous.has_value() && raw <= *previous)
        return;
    const auto row = *paintRow;

    bool found = false;
    ensureClipSpatialIndex();
    if (paintLastStartMs.has_value())
        if (const auto* clips = index.rowIndex(static_cast<int>(row)))
        {
            const auto covering = clips->indicesAt(*paintLastStartMs);
            for (auto it = covering.rbegin(); it != covering.rend() && ! found; ++it)
            {
                const auto span = clipSpanMs(*it);
                if (! span.has_value() || ! near(span->startMs, *paintLastStartMs))
                    continue;
                const double length = span->endMs - span->startMs;
                if (! std::isfinite(length) || length <= shortestCopyMs)
                    continue;
                paintNextStartMs = span->startMs + length;
                found = true;
            }
        }
    if (! pendingPaintPastes.empty() && ! found)
        return; // the last copy has not shown up yet
    if (! paintNextStartMs.has_value())
        return;
    double next = quantizeMsCeil(*paintNextStartMs);
    while (raw >= next)
    {
        if (! paintPasteAt(row, next) || ! paintNextStartMs.has_value())
            return;
        next = quantizeMsCeil(*paintNextStartMs);
    }
}

void TimelineClipGestures::showPaintClipboardHint()
{
    const auto now = async::Scheduler::current().now();
    if (paintHintShownAt.has_value() && now - *paintHintShownAt < hintSpacing)
        return;
    paintHintShownAt = now;
    showTimelineSnackBar("No copied clip to paint");
}

void TimelineClipGestures::showTimelineSnackBar(const char* text) const
{
    widgets::ShowSnackBarOptions options;
    options.durationMs = snackBarDurationMs;
    widgets::showAppSnackBar(with.host.menuContext(), text, options);
}

} // namespace tramelo
