#pragma once

// The vertical geometry of the timeline's rows: the collapsed row height
// (the rows' height scale and the text scale), the panel under an expanded
// row, every row's top in content coordinates, the header column's width,
// and the row rail that scrolls the rows and sets their height. Everything
// that places something on a row reads these values here; nothing computes
// row geometry of its own. Message thread only.

#include "app/helpers/timeline/track_group_reconciler.h"
#include "app/screens/audio_timeline_pro/timeline_row_ui.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tramelo
{

// One visible row as the header column and the expanded panels lay it out.
struct TimelineVisibleRowLayout
{
    int rowIndex = 0;   // in the description's rows
    double top = 0.0;   // in the scroll content
    double height = 0.0; // the row and its expanded panel

    bool operator==(const TimelineVisibleRowLayout&) const = default;
};

// The rail for a timeline height h and the scroll content height S.
struct TimelineRailGeometry
{
    double viewport = 96.0;
    double maxScroll = 0.0;
    double thumbHeight = 96.0;
    double travel = 0.0;
    double thumbTop = 0.0;

    static constexpr double minimumViewport = 96.0;
    static constexpr double minimumThumb = 44.0;
    static constexpr double topGap = 10.0;    // below the body's top
    static constexpr double bottomGap = 13.0; // above the bottom inset

    static TimelineRailGeometry compute(double height, double contentHeight, double bottomInset, double offset) noexcept;
    // How far into the thumb from either end a press resizes instead of scrolling.
    double edgeZone() const noexcept;
    // The offset that puts the thumb's centre under a local y.
    double offsetCentredAt(double localY) const noexcept;
};

enum class TimelineRailDragMode
{
    none,
    scroll,
    resizeTop,
    resizeBottom,
};

class TimelineRowGeometry
{
public:
    static constexpr double minimumScale = 0.62;
    static constexpr double maximumScale = 1.5;
    static constexpr double ignoredScaleChange = 0.002;
    static constexpr double railScaleStep = 0.08;
    static constexpr double railPixelsPerScale = 260.0;
    static constexpr double minimumHeaderWidth = 144.0;
    static constexpr double maximumHeaderWidth = 272.0;
    static constexpr double minimumFixedPanelHeight = 176.0;
    static constexpr double rowsTopGap = 10.0; // between the master lane and the first row

    // The row UI is the state's; read at every call.
    explicit TimelineRowGeometry(const TimelineRowUi& rows) noexcept : rowUi(rows) {}

    // ---- Heights
    double rowHeightScale() const noexcept { return scale; }
    // The larger of the text scaler's 14 px and 12 px ratios; stored at each build.
    void setTextScale(double textScale) noexcept { text = textScale; }
    double textScale() const noexcept { return text; }
    double rowHeight() const noexcept;
    double expandedRowHeight() const noexcept { return 3.0 * rowHeight() + 40.0; }
    // Volume (0) and Automation (2) have a fixed height; Effects (1) keeps the stored one.
    static bool isFixedHeightExpandedTab(std::int64_t tab) noexcept { return tab != 1; }
    double expandedPanelHeightForRow(int rowIndex) const noexcept;
    double rowBlockHeightForIndex(int rowIndex) const noexcept { return rowHeight() + expandedPanelHeightForRow(rowIndex); }

    // ---- Row tops, refilled at every build before anything reads them
    // The description's row count, set with every new description.
    void setRowCount(int rows) noexcept { count = rows < 0 ? 0 : rows; }
    void recalculateRowYPositions(const TimelineRowVisibilityMap* visibility, double masterLanePaintHeight);
    double rowTopForIndex(int rowIndex) const noexcept;
    const std::vector<double>& rowYPositions() const noexcept { return tops; }
    int rowCount() const noexcept { return count; }
    bool isRowVisible(int rowIndex) const noexcept;
    // The master lane, the gap and every visible row with its panel.
    double totalHeight() const noexcept { return bottom; }
    double paintHeight() const noexcept;
    double scrollContentHeight(double bottomInset) const noexcept;

    // The visible rows reaching into Y..Y+Hv and two rows either side; into
    // a vector the caller keeps, so a frame allocates nothing.
    void visibleRowLayouts(double viewportHeight, double offset, std::vector<TimelineVisibleRowLayout>& out) const;

    // The description's header width shown within 144..272.
    static double headerWidth(double requested) noexcept;

    // ---- Scale and rail
    // Clamped to 0.62..1.5; false (nothing stored) for a change under 0.002
    // or a value that is not a number.
    bool setRowHeightScale(double next) noexcept;

    // The outcome of a rail event: where to jump the rows, the scale to set.
    struct RailStep
    {
        std::optional<double> jumpTo;
        std::optional<double> scale;
    };
    RailStep beginRailDrag(const TimelineRailGeometry& rail, double localY, double globalY, double scrollOffset) noexcept;
    RailStep updateRailDrag(const TimelineRailGeometry& rail, double globalY) const noexcept;
    void endRailDrag() noexcept { dragMode = TimelineRailDragMode::none; }
    TimelineRailDragMode railDragMode() const noexcept { return dragMode; }

private:
    const TimelineRowUi& rowUi;
    double scale = 1.0;
    double text = 1.0;
    int count = 0;
    double masterLaneHeight = 0.0;
    double bottom = rowsTopGap;
    std::vector<double> tops;
    std::vector<int> visibleRows;
    std::vector<double> visibleBottoms;

    TimelineRailDragMode dragMode = TimelineRailDragMode::none;
    double dragStartScale = 1.0;
    double dragStartScrollOffset = 0.0;
    double dragStartGlobalY = 0.0;
};

} // namespace tramelo
