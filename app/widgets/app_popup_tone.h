/*
 * Maps the tone of a notice to its icon and accent colour, so both follow from one value.
 */
#pragma once

#include "app/ui/kit_icon.h"

namespace tramelo::widgets
{

enum class AppPopupTone
{
    info,
    success,
    warning,
    error
};

inline ui::KitIcon toneIcon(AppPopupTone tone) noexcept
{
    // There is no default case, so compilers can warn when a tone is added; info, and a value
    // outside the enum, reach the return below.
    switch (tone)
    {
        case AppPopupTone::success: return ui::KitIcon::checkCircleOutline;
        case AppPopupTone::warning: return ui::KitIcon::warningAmber;
        case AppPopupTone::error: return ui::KitIcon::errorOutline;
        case AppPopupTone::info: break;
    }
    return ui::KitIcon::infoOutline;
}

inline juce::Colour toneColour(AppPopupTone tone) noexcept
{
    switch (tone)
    {
        case AppPopupTone::success: return juce::Colour(0xFF5EFF87);
        case AppPopupTone::warning: return juce::Colour(0xFFFFE57F);
        case AppPopupTone::error: return juce::Colour(0xFFF3A1A1);
        case AppPopupTone::info: break;
    }
    return juce::Colour(0xFF7FC8FF);
}

} // namespace tramelo::widgets
