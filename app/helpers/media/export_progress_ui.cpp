/*
 * Turns a progress value, an animation phase or a raw label into text from the arguments alone;
 * the label is trimmed as a view and copied only on return.
 */
#include "app/helpers/media/export_progress_ui.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
constexpr std::string_view ellipsis = "\xE2\x80\xA6"; // U+2026

bool isTrailingSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void dropTrailingSpace(std::string_view& text) noexcept
{
    while (! text.empty() && isTrailingSpace(text.back()))
        text.remove_suffix(1);
    // U+00A0 and U+3000, which localised labels may end with.
    for (const std::string_view wide : { std::string_view("\xC2\xA0"), std::string_view("\xE3\x80\x80") })
        if (text.ends_with(wide))
        {
            text.remove_suffix(wide.size());
            // Starts over, since plain spaces or the other wide one may stand before the one just
            // removed.
            dropTrailingSpace(text);
            return;
        }
}
} // namespace

std::string ExportProgressUi::progressPercentLabel(double progress)
{
    // NaN would pass through std::clamp, and casting it to int is undefined.
    const double clamped = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    return std::to_string(static_cast<int>(std::round(clamped * 100.0))) + "%";
}

std::string ExportProgressUi::animatedDots(int phase)
{
    // A C++ remainder keeps the sign: phase -1 gives -1, then 2, so three dots.
    const int step = ((phase % 3) + 3) % 3;
    return std::string(static_cast<std::size_t>(step + 1), '.');
}

std::string ExportProgressUi::normalizedExportingLabel(std::string_view label)
{
    dropTrailingSpace(label);
    while (true)
    {
        if (label.ends_with('.'))
            label.remove_suffix(1);
        else if (label.ends_with(ellipsis))
            label.remove_suffix(ellipsis.size());
        else
            break;
        // Space may part the marks: "Saving . ." loses a dot, a space, a dot and a space.
        dropTrailingSpace(label);
    }
    return label.empty() ? std::string("Exporting") : std::string(label);
}

} // namespace tramelo
