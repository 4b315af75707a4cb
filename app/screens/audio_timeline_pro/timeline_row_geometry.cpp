/*
 * Works out where the timeline's rows lie vertically and turns drags on the row rail into scroll
 * offsets or height scales. recalculateRowYPositions walks the rows once and fills three lists: a
 * top for each source row, plus the visible rows and their bottoms in step with each other. The
 * lookups and visibleRowLayouts then read those lists, so they show the state of the last walk,
 * while the height methods read the row UI and scales afresh. A rail drag runs from beginRailDrag,
 * which picks the mode and stores the start values, through updateRailDrag, which hands back steps
 * for the caller to apply.
 */
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"

#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
constexpr double collapsedRowHeight = 102.0;
constexpr double storedPanelFallback = 176.0;

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

double finiteOr(double value, double fallback) noexcept
{
    return std::isfinite(value) ? value : fallback;
}
} // namespace

TimelineRailGeometry TimelineRailGeometry::compute(double height, double contentHeight, double bottomInset, double offset) noexcept
{
    // Values from the view may be anything; the rail stays drawable.
    const double h = finiteOr(height, 0.0);
    const double s = finiteOr(contentHeight, 0.0);
    TimelineRailGeometry g;
    // For a height of 600, no inset and 1200 of content, the viewport is 577, maxScroll 600, the
    // thumb 288.5 and the travel 288.5. The floor of 96 also keeps the viewport above the 44
    // minimum thumb, so the thumb's clamp range below stays in order.
    g.viewport = std::max(minimumViewport, h - topGap - bottomGap - std::max(finiteOr(bottomInset, 0.0), 0.0));
    g.maxScroll = std::max(0.0, s - h);
    if (g.maxScroll <= 0.0)
        g.thumbHeight = g.viewport;
    else
    {
        const double c = std::max(1.0, s);
        g.thumbHeight = checkedClamp(checkedClamp(h, 1.0, c) / c * g.viewport, minimumThumb, g.viewport);
    }
    g.travel = std::max(0.0, g.viewport - g.thumbHeight);
    g.thumbTop = g.maxScroll > 0.0 ? checkedClamp(offset / g.maxScroll * g.travel, 0.0, g.travel) : 0.0;
    return g;
}

double TimelineRailGeometry::edgeZone() const noexcept
{
    // At least 20 px in the middle stay free for scrolling: a 44 px thumb gets zones of 12 px, and
    // from 64 px on they stay at 22.
    return checkedClamp((thumbHeight - 20.0) / 2.0, 0.0, 22.0);
}

double TimelineRailGeometry::offsetCentredAt(double localY) const noexcept
{
    const double position = checkedClamp(localY - thumbHeight / 2.0, 0.0, travel);
    return travel > 0.0 ? position / travel * maxScroll : 0.0;
}

double TimelineRowGeometry::rowHeight() const noexcept
{
    // A text scale of 1.2 needs 110.8 px and wins over 102 at scale 1. At 1.0 or less the text
    // asks for nothing, so the height scale can shrink rows below 102.
    const double forText = text > 1.0 ? 44.0 * text + 58.0 : 0.0;
    return std::max(collapsedRowHeight * scale, forText);
}

double TimelineRowGeometry::expandedPanelHeightForRow(int i) const noexcept
{
    const auto index = static_cast<std::size_t>(i);
    // The row UI's lists may be shorter than the row count; a row past their end counts as
    // collapsed.
    if (i < 0 || i >= count || index >= rowUi.expanded.size() || ! rowUi.expanded[index])
        return 0.0;
    const bool automationEditorOpen = rowUi.automationTabRow == static_cast<std::int64_t>(i) && rowUi.automationTabTargetId.has_value()
                                      && ! isBlank(*rowUi.automationTabTargetId);
    const std::int64_t tab = index < rowUi.tabs.size() ? rowUi.tabs[index] : 0;
    if (automationEditorOpen || isFixedHeightExpandedTab(tab))
        return std::max(expandedRowHeight(), minimumFixedPanelHeight);
    const double stored = index < rowUi.panelHeights.size() ? rowUi.panelHeights[index] : storedPanelFallback;
    return std::isfinite(stored) && stored >= 0.0 ? stored : storedPanelFallback;
}

void TimelineRowGeometry::recalculateRowYPositions(const TimelineRowVisibilityMap* visibility, double masterLanePaintHeight)
{
    masterLaneHeight = std::max(finiteOr(masterLanePaintHeight, 0.0), 0.0);
    tops.clear();
    visibleRows.clear();
    visibleBottoms.clear();
    double y = masterLaneHeight + rowsTopGap;
    for (int i = 0; i < count; ++i)
    {
        // A hidden row gets a top too, the place where the next visible row starts, so the list
        // can be indexed by source row.
        tops.push_back(y);
        // Without a map yet, every row shows.
        const bool visible = visibility == nullptr || visibility->visibleIndexForSourceIndex(i).has_value();
        if (! visible)
            continue;
        y += rowBlockHeightForIndex(i);
        visibleRows.push_back(i);
        visibleBottoms.push_back(y);
    }
    bottom = y;
}

double TimelineRowGeometry::rowTopForIndex(int i) const noexcept
{
    if (i < 0 || i >= count)
        return 0.0;
    if (static_cast<std::size_t>(i) >= tops.size())
        return masterLaneHeight + rowsTopGap;
    return tops[static_cast<std::size_t>(i)];
}

bool TimelineRowGeometry::isRowVisible(int i) const noexcept
{
    // The walk adds rows in ascending order, which the binary search relies on.
    return std::binary_search(visibleRows.begin(), visibleRows.end(), i);
}

double TimelineRowGeometry::paintHeight() const noexcept
{
    return std::max(bottom, rowHeight());
}

double TimelineRowGeometry::scrollContentHeight(double bottomInset) const noexcept
{
    return paintHeight() + 106.0 + std::max(finiteOr(bottomInset, 0.0), 0.0);
}

void TimelineRowGeometry::visibleRowLayouts(double viewportHeight, double offset, std::vector<TimelineVisibleRowLayout>& out) const
{
    out.clear();
    if (count == 0 || ! (viewportHeight > 0.0) || visibleRows.empty())
        return;
    // An infinite offset is past either end; only NaN has no place.
    const double y = std::isnan(offset) ? 0.0 : offset;
    const auto n = visibleRows.size();
    // Finds the first row whose bottom lies below the offset; a row ending exactly at it is
    // already out of view.
    auto first = static_cast<std::size_t>(std::upper_bound(visibleBottoms.begin(), visibleBottoms.end(), y) - visibleBottoms.begin());
    if (first == n)
        first = y >= paintHeight() ? n - 1 : 0;
    auto last = first;
    // The cap keeps an infinite viewport height from turning an offset of minus infinity into NaN.
    const double end = y + std::min(viewportHeight, 1.0e12);
    while (last + 1 < n && rowTopForIndex(visibleRows[last + 1]) < end)
        ++last;
    const auto from = first >= 2 ? first - 2 : 0;
    const auto to = std::min(last + 2, n - 1);
    for (auto k = from; k <= to; ++k)
    {
        const int row = visibleRows[k];
        const double top = rowTopForIndex(row);
        out.push_back({ row, top, visibleBottoms[k] - top });
    }
}

double TimelineRowGeometry::headerWidth(double requested) noexcept
{
    return checkedClamp(requested, minimumHeaderWidth, maximumHeaderWidth);
}

bool TimelineRowGeometry::setRowHeightScale(double next) noexcept
{
    if (std::isnan(next))
        return false;
    const double clamped = checkedClamp(next, minimumScale, maximumScale);
    // Compared after clamping, so asking for 2.0 while already at 1.5 changes nothing and answers
    // false.
    if (std::abs(clamped - scale) < ignoredScaleChange)
        return false;
    scale = clamped;
    return true;
}

TimelineRowGeometry::RailStep TimelineRowGeometry::beginRailDrag(const TimelineRailGeometry& rail, double localY, double globalY,
                                                                 double scrollOffset) noexcept
{
    RailStep step;
    const double y = checkedClamp(localY, 0.0, rail.viewport);
    const double edge = rail.edgeZone();
    const double thumbBottom = rail.thumbTop + rail.thumbHeight;
    if (y < rail.thumbTop || y > thumbBottom)
    {
        dragMode = TimelineRailDragMode::scroll;
        if (rail.maxScroll > 0.0)
            step.jumpTo = rail.offsetCentredAt(y);
    }
    else if (y - rail.thumbTop <= edge)
        dragMode = TimelineRailDragMode::resizeTop;
    else if (thumbBottom - y > edge)
        dragMode = TimelineRailDragMode::scroll;
    else
        dragMode = TimelineRailDragMode::resizeBottom;
    dragStartScale = scale;
    // A press that jumped drags on from where it jumped to.
    dragStartScrollOffset = step.jumpTo.value_or(finiteOr(scrollOffset, 0.0));
    dragStartGlobalY = finiteOr(globalY, 0.0);
    return step;
}

TimelineRowGeometry::RailStep TimelineRowGeometry::updateRailDrag(const TimelineRailGeometry& rail, double globalY) const noexcept
{
    RailStep step;
    if (! std::isfinite(globalY))
        return step;
    // Measured from the press and not from the last move, so steps do not add up errors.
    const double d = globalY - dragStartGlobalY;
    switch (dragMode)
    {
        case TimelineRailDragMode::scroll:
            // With the 577 px viewport above, 28.85 px of drag is a tenth of the travel and moves
            // the rows by 60. The result is not clamped here.
            if (rail.maxScroll > 0.0)
                step.jumpTo = dragStartScrollOffset + d / std::max(1.0, rail.viewport - rail.thumbHeight) * rail.maxScroll;
            break;
        // Pulling the top edge down 26 px adds 0.1 to the scale, and the bottom edge does the same
        // when pulled up. setRowHeightScale applies the limits.
        case TimelineRailDragMode::resizeTop: step.scale = dragStartScale + d / railPixelsPerScale; break;
        case TimelineRailDragMode::resizeBottom: step.scale = dragStartScale - d / railPixelsPerScale; break;
        case TimelineRailDragMode::none: break;
    }
    return step;
}

} // namespace tramelo
