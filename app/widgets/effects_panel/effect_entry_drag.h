#pragma once

// The drag that reorders an evenly spaced list along one axis. The dragged
// entry follows the pointer, at most half a place past either end; the drop
// goes after every entry whose centre the dragged one's has passed, and the
// entries in between shift one place to make room. Positions are counted
// with the dragged entry still in its place, as the drop reports them.

#include "app/ui/animation_controller.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace tramelo::widgets
{

class EffectEntryDrag
{
public:
    static constexpr int liftMs = 160;

    // pitch: from one entry's start to the next; firstCentre: the first
    // entry's centre on the axis. onLift runs at every step of the lift.
    EffectEntryDrag(float pitch, float firstCentre, std::function<void()> onLift);
    EffectEntryDrag(const EffectEntryDrag&) = delete;
    EffectEntryDrag& operator=(const EffectEntryDrag&) = delete;

    // Starts at the pointer's coordinate on the axis and lifts the entry.
    void begin(std::int64_t position, float at);
    // Follows the pointer over a list of count entries; false without a drag.
    bool moveTo(float at, std::size_t count);
    // The drag's from and to positions; none without a drag.
    std::optional<std::pair<std::int64_t, std::int64_t>> end();

    std::optional<std::int64_t> from() const noexcept { return dragFrom; }
    std::optional<std::int64_t> target() const noexcept { return dragTarget; }
    bool drags(std::int64_t position) const noexcept { return dragFrom == position; }
    // How far the dragged entry has moved from its place.
    float offset() const noexcept { return dragOffset; }
    // The lift's eased progress, 0 at the start and 1 when raised.
    float raised() const;
    // The place an entry shows at while the others make room.
    std::int64_t placeOf(std::int64_t position) const noexcept;

private:
    float centreOf(std::int64_t position) const noexcept;

    const float pitch, firstCentre;
    std::function<void()> onLift;
    std::optional<std::int64_t> dragFrom, dragTarget;
    float startAt = 0.0f, dragOffset = 0.0f;
    ui::AnimationController lift;
};

} // namespace tramelo::widgets
