#pragma once

#include "app/ui/change_notifier.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

// The scroll position of the rows: the timeline's body shows its content
// this far up. The body attaches while it is shown and tells it its
// dimensions at every layout; everything that scrolls the rows jumps it.
// Listeners hear every move. Message thread only.
class TimelineVerticalScroll
{
public:
    bool isAttached() const noexcept { return attached; }
    void attach() noexcept { attached = true; }
    void detach() noexcept { attached = false; }

    double offset() const noexcept { return pixels; }
    double viewportDimension() const noexcept { return viewport; }
    double maxScrollExtent() const noexcept { return std::max(content - viewport, 0.0); }

    // A content that shrank below the offset brings the offset back to its end.
    void setDimensions(double viewportHeight, double contentHeight)
    {
        viewport = usable(viewportHeight);
        content = usable(contentHeight);
        moveTo(std::min(pixels, maxScrollExtent()));
    }

    // Clamped to the extent; a value that is not a number is ignored.
    void jumpTo(double to)
    {
        if (! std::isnan(to))
            moveTo(std::clamp(to, 0.0, maxScrollExtent()));
    }

    ui::ChangeNotifier& changes() noexcept { return moved; }

private:
    static double usable(double value) noexcept { return std::isfinite(value) ? std::max(value, 0.0) : 0.0; }

    void moveTo(double to)
    {
        if (to == pixels)
            return;
        pixels = to;
        moved.notifyListeners();
    }

    bool attached = false;
    double pixels = 0.0;
    double viewport = 0.0;
    double content = 0.0;
    ui::ChangeNotifier moved;
};

} // namespace tramelo
