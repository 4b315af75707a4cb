/*
 * Fills the component with near black and draws the home image over it, centred at the bottom.
 */
#include "app/widgets/tramelo_figma_home_background.h"

#include "app/widgets/asset_image.h"

namespace tramelo::widgets
{

void TrameloFigmaHomeBackground::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.fillAll(juce::Colour(0xFF020402));
    // onlyReduceInSize shrinks a large image to fit but never enlarges a small one.
    AssetImage::draw(g, "assets/app_shell/figma_home_background.png", b, juce::RectanglePlacement::xMid | juce::RectanglePlacement::yBottom | juce::RectanglePlacement::onlyReduceInSize);
}

} // namespace tramelo::widgets
