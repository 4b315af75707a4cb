#pragma once

// The top control pill's rules: its segments' widths for the pill's width,
// and the texts the quantize segment shows for the timeline's grid.

#include "app/screens/audio_timeline_pro/timeline_top_controls_state.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tramelo
{

struct EditorTopControlPillWidths
{
    bool compact = false;
    double snap = 0.0, tool = 0.0, quantize = 48.0;
    static constexpr double height = 35.5;
};

EditorTopControlPillWidths editorTopControlPillWidths(double width) noexcept;

// The piano roll's own grid stands in for an adaptive timeline grid while it is open.
std::string editorTopGridLabel(const TimelineTopControlsState& s, bool midiClipEditorOpen, std::optional<std::int64_t> pianoRollDivisionsPerBar);
// The label without a trailing " beat"; the label itself when nothing would be left.
std::string editorTopQuantizeText(const std::string& gridLabel);

enum class EditorTopQuantizeCaption
{
    none,
    autoGrid, // "Auto"
    beat,     // "Beat"
};
EditorTopQuantizeCaption editorTopQuantizeCaption(TimelineGridMode mode, const std::string& quantizeText) noexcept;

} // namespace tramelo
