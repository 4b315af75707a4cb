#include "app/helpers/app_glass_quality.h"

namespace tramelo
{

AppGlassQualityScope::AppGlassQualityScope(juce::Component& child)
{
    // Presses go to the application inside, never to the scope itself.
    setInterceptsMouseClicks(false, true);
    provide(std::make_shared<GlassQualitySettings>());
    addAndMakeVisible(child);
}

GlassQualitySettings AppGlassQualityScope::settingsFor(const juce::Component& component)
{
    if (const auto settings = ui::ServiceTree::find<GlassQualitySettings>(component))
        return *settings;
    return {};
}

} // namespace tramelo
