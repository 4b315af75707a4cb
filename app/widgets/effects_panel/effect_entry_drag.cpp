/*
 * Turns pointer coordinates into a reorder of an evenly spaced list, while a separate animation
 * raises the dragged entry. A begin opens the drag, each moveTo recomputes offset and target from
 * the starting coordinate, and end hands back the result and clears it. Between those calls
 * placeOf tells the list where its other entries are drawn.
 */
#include "app/widgets/effects_panel/effect_entry_drag.h"

#include "embedding/common/required_services.h"
#include "app/widgets/editor_glass_button.h"

#include <algorithm>

namespace tramelo::widgets
{

EffectEntryDrag::EffectEntryDrag(float p, float first, std::function<void()> lifted) : pitch(p), firstCentre(first), onLift(std::move(lifted))
{
    requireServices("EffectEntryDrag", { { static_cast<bool>(onLift), "onLift" } });
    lift.onValue = [this](float) { onLift(); };
}

float EffectEntryDrag::centreOf(std::int64_t position) const noexcept { return firstCentre + static_cast<float>(position) * pitch; }

void EffectEntryDrag::begin(std::int64_t position, float at)
{
    // Target equals origin until the first move, so a press without movement ends as from and to
    // alike.
    dragFrom = position;
    dragTarget = position;
    startAt = at;
    dragOffset = 0.0f;
    lift.setValue(0.0f);
    lift.animateTo(1.0f, editorAnimationMs(liftMs), ui::Curves::easeOutCubic);
}

bool EffectEntryDrag::moveTo(float at, std::size_t count)
{
    if (! dragFrom.has_value())
        return false;
    // With pitch 40, three entries and a drag from 0, the offset stays within -20 and 100.
    const auto maxOffset = static_cast<float>(static_cast<std::int64_t>(count) - 1 - *dragFrom) * pitch + pitch / 2.0f;
    const auto minOffset = -static_cast<float>(*dragFrom) * pitch - pitch / 2.0f;
    dragOffset = std::clamp(at - startAt, minOffset, maxOffset);
    const auto dragged = centreOf(*dragFrom) + dragOffset;
    // The target is a gap from 0 to count, so dropping below the last of three entries gives 3.
    // Both from and from + 1 leave the order unchanged.
    std::int64_t target = 0;
    for (std::size_t j = 0; j < count; ++j)
        if (centreOf(static_cast<std::int64_t>(j)) < dragged)
            target = static_cast<std::int64_t>(j) + 1;
    dragTarget = target;
    return true;
}

std::optional<std::pair<std::int64_t, std::int64_t>> EffectEntryDrag::end()
{
    if (! dragFrom.has_value())
        return std::nullopt;
    // Emptying dragFrom here makes a second end return nothing.
    const auto from = *std::exchange(dragFrom, std::nullopt);
    const auto to = dragTarget.value_or(from);
    dragTarget.reset();
    dragOffset = 0.0f;
    lift.setValue(0.0f);
    return std::pair { from, to };
}

// The lift already moves along its ease-out curve.
float EffectEntryDrag::raised() const { return lift.value(); }

std::int64_t EffectEntryDrag::placeOf(std::int64_t position) const noexcept
{
    if (! dragFrom.has_value() || ! dragTarget.has_value())
        return position;
    const auto from = *dragFrom, to = *dragTarget;
    if (from < position && position < to)
        return position - 1;
    if (to <= position && position < from)
        return position + 1;
    return position;
}

} // namespace tramelo::widgets
