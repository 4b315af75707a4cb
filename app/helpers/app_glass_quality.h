#pragma once

#include "app/ui/service_tree.h"

namespace tramelo
{

// How richly glass surfaces render. The kit's GlassPainter draws the flat
// translucent glass, the cheapest there is, which is all the application uses.
enum class GlassQuality
{
    minimal
};

// The glass quality at each level of the adaptive scope: minimal at every
// level, so nothing ever switches to a costlier rendering.
struct GlassQualitySettings
{
    GlassQuality preferred = GlassQuality::minimal;
    GlassQuality reduced = GlassQuality::minimal;
    GlassQuality fallback = GlassQuality::minimal;
};

// Wraps the whole application and gives every glass surface inside it the
// minimal quality settings. The child is not owned and fills the scope.
class AppGlassQualityScope final : public ui::ServiceTree
{
public:
    explicit AppGlassQualityScope(juce::Component& child);

    // The settings of the nearest scope around the component; the minimal
    // ones outside any scope.
    static GlassQualitySettings settingsFor(const juce::Component& component);
};

} // namespace tramelo
