#pragma once

#include "app/ui/edge_insets.h"

#include <memory>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// A page body that keeps wide windows readable: at most maxWidth wide,
// centred at the top, with the padding inside. With fillHeight the content
// is exactly as tall as the available height when that is bounded.
class AppResponsiveBody : public juce::Component
{
public:
    AppResponsiveBody(std::unique_ptr<juce::Component> child, float maxWidth, ui::EdgeInsets padding, bool fillHeight);

    // Where the body goes in an area; availableHeight is none inside a
    // vertically scrolling parent. Returns the padded content's box.
    juce::Rectangle<float> placeIn(juce::Rectangle<float> area, std::optional<float> availableHeight) const;
    juce::Component& getChild() noexcept { return *child; }

    void resized() override;

private:
    std::unique_ptr<juce::Component> child;
    float maxWidth;
    ui::EdgeInsets padding;
    bool fillHeight;
};

} // namespace tramelo::widgets
