#pragma once

#include "app/ui/edge_insets.h"
#include "app/ui/glass_painter.h"

#include <memory>
#include <optional>

namespace tramelo::ui
{
class VerticalScrollView;
}

namespace tramelo::widgets
{

class TrameloFeedbackSurface;

// The frame of the application's dialogs: a glass card at most maxWidth
// wide, kept insetPadding from the screen edges and centred (or placed by
// the alignment); content taller than the screen allows scrolls inside it.
// Fills its route; presses outside the card fall through to the barrier.
class TrameloShellDialog : public juce::Component
{
public:
    struct Options
    {
        ui::EdgeInsets padding = ui::EdgeInsets::symmetric(20.0f, 18.0f);
        float radius = 24.0f;
        float maxWidth = 420.0f;
        ui::EdgeInsets insetPadding = ui::EdgeInsets::symmetric(18.0f, 0.0f);
        std::optional<juce::Justification> alignment;
        juce::Colour tint = ui::defaultTint(ui::GlassPreset::card);
        // How much the card blurs what lies under it beneath its glass; 0: it does not.
        int frostRadius = 0;
    };

    TrameloShellDialog(std::unique_ptr<juce::Component> child, Options options);
    explicit TrameloShellDialog(std::unique_ptr<juce::Component> child) : TrameloShellDialog(std::move(child), Options {}) {}
    ~TrameloShellDialog() override;

    juce::Rectangle<int> getCardBounds() const;
    ui::VerticalScrollView& getScrollView() noexcept { return *scroll; }

    void resized() override;
    bool hitTest(int x, int y) override { return getCardBounds().contains(x, y); }

private:
    Options options;
    ui::VerticalScrollView* scroll = nullptr;
    std::unique_ptr<TrameloFeedbackSurface> card;
};

} // namespace tramelo::widgets
