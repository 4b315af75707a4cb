#pragma once

#include <optional>

namespace tramelo
{

enum class LoopStripHitKind
{
    create,
    move,
    resizeStart,
    resizeEnd,
};

struct LoopStripHit
{
    LoopStripHitKind kind = LoopStripHitKind::create;

    bool operator==(const LoopStripHit&) const = default;
};

// What a press in the loop strip would do: an edge within 10 px resizes (the
// start wins a tie), inside the region moves it, anywhere else creates one.
LoopStripHit resolveLoopStripHit(bool hasRegion, std::optional<double> loopStartMs, std::optional<double> loopEndMs, double pointerMs,
                                 double pointerX, double pixelsPerMs, double scrollMs) noexcept;

} // namespace tramelo
