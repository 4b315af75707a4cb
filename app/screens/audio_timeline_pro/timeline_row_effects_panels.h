#pragma once

// The expanded rows' effect chain panels: a RowEffectsPanel in its device
// layout per row, fed from the description's row effect callbacks at the
// time of each call, so a panel always acts on the current build's row.
// An edit the description does not offer is not offered by the panel.

#include "app/screens/audio_timeline_pro/timeline_row_panels.h"

namespace tramelo
{

class TimelineRowEffectsPanels : public TimelineRowPanelFactory
{
public:
    std::unique_ptr<TimelineRowEffectsPanel> makeEffectsPanel(const TimelineRowEffectsPanelInputs& inputs) override;
};

} // namespace tramelo
