#pragma once

#include "app/ui/edge_insets.h"
#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace tramelo
{

// The frame of the editor's desktop dialogs: a box of the given width (and
// height when given) centred inside the outer padding, holding the editor
// popup surface with the child. Presses outside the box reach the barrier.
class EditorDesktopPopupSurface : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr float radius = 24.0f;

    struct Options
    {
        float width = 0.0f;
        std::optional<float> height;
        ui::EdgeInsets outerPadding = ui::EdgeInsets::symmetric(32.0f, 28.0f);
        ui::EdgeInsets padding = ui::EdgeInsets::all(16.0f);
    };

    EditorDesktopPopupSurface(std::unique_ptr<juce::Component> child, Options options);

    juce::Component& getChild() noexcept { return *child; }
    // The box in this view: the width or what the outer padding leaves, the
    // height given or the child's own, never taller than the view allows.
    juce::Rectangle<int> boxBounds() const;

    float getPreferredHeight(float width) const override;
    void resized() override;
    bool hitTest(int x, int y) override { return boxBounds().contains(x, y); }

private:
    float boxHeightFor(float boxWidth) const;

    Options options;
    juce::Component* child = nullptr;
    std::unique_ptr<juce::Component> surface;
};

} // namespace tramelo
