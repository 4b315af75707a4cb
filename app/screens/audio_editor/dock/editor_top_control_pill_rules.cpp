/*
 * Pure functions that turn the pill's width into segment widths and the timeline's grid into
 * display text. The texts form a chain: the grid label goes through the quantize text, and that
 * result decides the caption.
 */
#include "app/screens/audio_editor/dock/editor_top_control_pill_rules.h"
#include "embedding/ascii_case.h"

#include <algorithm>
#include <cctype>

namespace tramelo
{
namespace
{
// The cast matters: std::isspace is undefined for negative char values.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trimmed(const std::string& text)
{
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    // For text of nothing but white space begin is past end, which gives an empty string.
    return begin < end ? std::string(begin, end) : std::string();
}
} // namespace

EditorTopControlPillWidths editorTopControlPillWidths(double w) noexcept
{
    EditorTopControlPillWidths widths;
    widths.compact = w < 236.0;
    widths.snap = std::max(0.0, std::max(0.0, w - 2.0) - 2.0) * 0.16;
    widths.quantize = 48.0 + (w - 12.0 >= 236.0 ? 10.0 : 0.0);
    // The tool segment takes the rest. A width of 240 gives snap 37.76, quantize 48 and tool
    // 152.24; from 248 on, quantize is 58.
    widths.tool = w - widths.snap - widths.quantize - 2.0;
    return widths;
}

std::string editorTopGridLabel(const TimelineTopControlsState& s, bool midiClipEditorOpen, std::optional<std::int64_t> pianoRollDivisions)
{
    if (midiClipEditorOpen && s.gridMode == TimelineGridMode::adaptive && pianoRollDivisions.has_value())
        return "1/" + std::to_string(*pianoRollDivisions);
    return trimmed(s.gridLabel);
}

std::string editorTopQuantizeText(const std::string& gridLabel)
{
    std::string text = gridLabel;
    // A trailing run of white space and "beat", in any case.
    const auto lower = [](std::string_view t) { return lowerAscii(t); };
    const std::string word = "beat";
    // White space must precede the word: "1/4 Beat" becomes "1/4", while "Downbeat" stays whole.
    if (text.size() > word.size() && lower(text.substr(text.size() - word.size())) == word && isSpace(text[text.size() - word.size() - 1]))
        text = text.substr(0, text.size() - word.size());
    text = trimmed(text);
    return text.empty() ? gridLabel : text;
}

EditorTopQuantizeCaption editorTopQuantizeCaption(TimelineGridMode mode, const std::string& text) noexcept
{
    // Tested first, so an adaptive grid showing "1/16" still gets the automatic caption.
    if (mode == TimelineGridMode::adaptive)
        return EditorTopQuantizeCaption::autoGrid;
    if (text.find('/') != std::string::npos || text.find('T') != std::string::npos)
        return EditorTopQuantizeCaption::beat;
    return EditorTopQuantizeCaption::none;
}

} // namespace tramelo
