#include "app/widgets/effects_panel/effect_chain_entries.h"

namespace tramelo::widgets
{

bool canDragEffectEntry(const RowEffectsPanelState& chain, std::int64_t position, std::size_t shown)
{
    if (! chain.offersReorder() || position < 0 || position >= static_cast<std::int64_t>(shown))
        return false;
    const auto live = chain.nativeEffectIndex(position);
    return live.has_value() && *live >= 0 && *live < static_cast<std::int64_t>(chain.effectNames().size());
}

} // namespace tramelo::widgets
