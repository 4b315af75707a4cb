#pragma once

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace tramelo::ui
{

// The child at its preferred height for the view's width, scrolling
// vertically when the view is shorter than that.
class VerticalScrollView : public juce::Component, public PreferredHeight
{
public:
    explicit VerticalScrollView(std::unique_ptr<juce::Component> content);

    juce::Component& getContent() noexcept { return *content; }
    bool canScroll() const { return content->getHeight() > getHeight(); }
    int getScrollY() const { return viewport.getViewPositionY(); }
    // Shows the content from this height down (as far as it scrolls) once the
    // view is first laid out at a size.
    void startAt(int contentY) { startY = contentY; }

    float getPreferredHeight(float width) const override { return preferredHeightOf(*content, width); }
    void resized() override;

private:
    std::unique_ptr<juce::Component> content;
    juce::Viewport viewport;
    std::optional<int> startY;
};

} // namespace tramelo::ui
