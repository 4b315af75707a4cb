#include "app/ui/bottom_sheet_route.h"

#include "app/ui/curves.h"
#include "app/ui/media_settings.h"
#include "app/ui/preferred_height.h"

namespace tramelo::ui
{

Route::Options BottomSheetRoute::options(float barrierOpacity)
{
    Options o;
    o.barrierColour = juce::Colours::black.withAlpha(barrierOpacity);
    o.barrierDismissible = true;
    o.enterMs = 250;
    o.exitMs = 200;
    return o;
}

juce::Rectangle<int> BottomSheetRoute::placeContent(juce::Rectangle<int> area)
{
    const auto& media = MediaSettings::current();
    // Clear of the bottom inset (not the top one), lifted by the keyboard.
    area.removeFromBottom(juce::roundToInt(std::max(media.viewPadding.bottom, media.keyboardBottomInset)));
    const int width = std::min(area.getWidth(), maxWidth);
    const int available = std::max(0, area.getHeight() - topMargin);
    const int height = std::min(available, juce::roundToInt(preferredHeightOf(getContent(), static_cast<float>(width))));
    return { area.getCentreX() - width / 2, area.getBottom() - height, width, height };
}

void BottomSheetRoute::paint(juce::Graphics& g)
{
    Route::paint(g);
    if (! frostedCorners.has_value())
        return;
    // The frost is taken where the sheet rests and shown, in place, through
    // the sheet as it is now: rising from the edge it only ever covers part
    // of that area.
    const auto card = getContent().getBounds();
    const auto& frosted = frost.under(*this, card);
    if (! frosted.isValid())
        return;
    juce::Path shape;
    shape.addRoundedRectangle(card.toFloat(), *frostedCorners);
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(shape, getContent().getTransform());
    g.drawImageAt(frosted, card.getX(), card.getY());
    const auto barrier = getOptions().barrierColour;
    if (! barrier.isTransparent())
        g.fillAll(barrier.withMultipliedAlpha(getAnimationValue()));
}

juce::AffineTransform BottomSheetRoute::transitionTransform(float value, juce::Rectangle<float> bounds) const
{
    if (MediaSettings::animationsDisabled())
        return {};
    const float hidden = 1.0f - Curves::easeOutCubic.transform(juce::jlimit(0.0f, 1.0f, value));
    return juce::AffineTransform::translation(0.0f, hidden * (bounds.getHeight() + 16.0f));
}

} // namespace tramelo::ui
