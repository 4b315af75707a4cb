/*
 * Holds the timeline's tool, snap and grid settings together with the tables and names that the
 * menus and the top bar draw on. The menus walk quantizePresets and allTools in order, while
 * topControls condenses the settings into the record for the top bar. The defaults here and those
 * of TimelineTopControlsState describe the same state: a fresh TimelineTools asked for 4 divisions
 * yields a record equal to a default one, so change both together.
 */
#pragma once

#include "app/screens/audio_timeline_pro/timeline_top_controls_state.h"

#include <array>
#include <cstdint>
#include <string>

namespace tramelo
{

// A new tool needs a case in valueName, englishLabel and iconId, or it takes on pencil's strings,
// and an entry in allTools, or the tool menu does not list it.
enum class TimelineTool
{
    pencil, // shown as "Select"
    stretch,
    paint,
    cut,
    erase, // the delete tool
    comment,
};

// The editing tool, snapping and the quantize grid.
struct TimelineTools
{
    TimelineTool tool = TimelineTool::pencil;
    TimelineTool toolBeforeComment = TimelineTool::pencil;
    bool snapEnabled = true;
    TimelineGridMode gridMode = TimelineGridMode::adaptive;
    // Keeps its value while the grid is adaptive; the quantize menu compares it with the presets
    // only in another mode.
    std::int64_t quantizeDivisionsPerBar = 4;
    bool foregroundGridEnabled = true;
    bool topControlsPublishPending = false;

    struct QuantizePreset
    {
        std::int64_t divisions;
        const char* label;
    };
    // The menu lists the presets in this order. The array size has to match the entries: a larger
    // one would add presets with 0 divisions and a null label.
    static constexpr std::array<QuantizePreset, 10> quantizePresets { { { 1, "1/1" }, { 2, "1/2" }, { 3, "1/3" }, { 4, "1/4" }, { 5, "1/5" },
                                                                       { 6, "1/6" }, { 7, "1/7" }, { 8, "1/8" }, { 16, "1/16" }, { 32, "1/32" } } };
    // The tool menu's order. A size larger than the list would fill up with pencil, the enumerator
    // of value 0, and show Select twice.
    static constexpr std::array<TimelineTool, 6> allTools { TimelineTool::pencil, TimelineTool::stretch, TimelineTool::paint,
                                                            TimelineTool::cut,    TimelineTool::erase,   TimelineTool::comment };

    // The divisions of a fixed grid that fit a metre.
    static std::int64_t matchingQuantizeDivisionsForMeter(std::int64_t numerator) noexcept { return numerator < 1 ? 1 : numerator; }
    // A preset's label, else "1/" and the number: every preset reads that way.
    static std::string quantizeLabelForDivisions(std::int64_t divisions) { return "1/" + std::to_string(divisions); }
    // The English text is what toolMenuItems hands to the translation; topControls stores it
    // untranslated.
    static const char* englishLabel(TimelineTool tool) noexcept;
    static const char* iconId(TimelineTool tool) noexcept;
    // The tool's name in keys and menu values: "pencil", ..., "delete", "comment".
    static const char* valueName(TimelineTool tool) noexcept;

    // The record the editor's top bar shows for these settings at the
    // effective divisions per bar.
    TimelineTopControlsState topControls(std::int64_t effectiveDivisions) const;
};

inline const char* TimelineTools::valueName(TimelineTool t) noexcept
{
    switch (t)
    {
        case TimelineTool::pencil: return "pencil";
        case TimelineTool::stretch: return "stretch";
        case TimelineTool::paint: return "paint";
        case TimelineTool::cut: return "cut";
        // Differs from the enumerator's name, so code that reads a menu value back has to compare
        // with "delete".
        case TimelineTool::erase: return "delete";
        case TimelineTool::comment: return "comment";
    }
    // Reached only by a value outside the enumerators; without it the function would run off its
    // end, which is undefined behaviour.
    return "pencil";
}

inline const char* TimelineTools::englishLabel(TimelineTool t) noexcept
{
    switch (t)
    {
        case TimelineTool::pencil: return "Select";
        case TimelineTool::stretch: return "Stretch";
        case TimelineTool::paint: return "Paint";
        case TimelineTool::cut: return "Cut";
        case TimelineTool::erase: return "Delete";
        case TimelineTool::comment: return "Comment";
    }
    return "Select";
}

inline const char* TimelineTools::iconId(TimelineTool t) noexcept
{
    switch (t)
    {
        case TimelineTool::pencil: return "near_me_outlined";
        case TimelineTool::stretch: return "swap_horiz_rounded";
        case TimelineTool::paint: return "format_paint_outlined";
        case TimelineTool::cut: return "content_cut";
        case TimelineTool::erase: return "delete_outline";
        case TimelineTool::comment: return "chat_bubble_outline";
    }
    return "near_me_outlined";
}

// The label follows the divisions passed in, not quantizeDivisionsPerBar: with 4 stored and 16
// passed, the record says 16 and "1/16".
inline TimelineTopControlsState TimelineTools::topControls(std::int64_t divisions) const
{
    TimelineTopControlsState state;
    state.snapEnabled = snapEnabled;
    state.gridMode = gridMode;
    state.divisionsPerBar = divisions;
    state.gridLabel = quantizeLabelForDivisions(divisions);
    state.toolLabel = englishLabel(tool);
    state.toolIcon = iconId(tool);
    state.selectToolActive = tool == TimelineTool::pencil;
    return state;
}

} // namespace tramelo
