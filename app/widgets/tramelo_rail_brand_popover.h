#pragma once

#include "app/ui/animation_controller.h"
#include "app/ui/retranslatable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo::widgets
{

// The brand button at the top of the rail and the glass popover it opens
// beside the rail, over the whole window: a click outside the panel or
// Escape closes it. The content is built anew at every opening; onInfoClosed
// is called once each time a closing has finished, however it was closed.
class TrameloRailBrandPopover : public juce::Component, public juce::TooltipClient, public ui::Retranslatable
{
public:
    using PanelBuilder = std::function<std::unique_ptr<juce::Component>(std::function<void()> close)>;

    // Both required.
    TrameloRailBrandPopover(PanelBuilder infoPanelBuilder, std::function<void()> onInfoClosed);
    ~TrameloRailBrandPopover() override;

    static constexpr int size = 43;
    static constexpr int panelWidth = 310;
    static constexpr int openMs = 180, closeMs = 140;

    void toggle();
    void open();
    void close();
    bool isOpen() const noexcept { return shown; }
    bool isClosing() const noexcept { return closing; }
    // The panel while the popover shows, and the layer that holds it.
    juce::Component* getPanel() const noexcept;
    juce::Component* getOverlay() const noexcept;

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType) override { repaint(); }
    void focusLost(FocusChangeType) override { repaint(); }
    // The label, in the language of the moment it shows.
    juce::String getTooltip() override;
    // The accessible title and, while open, the panel's content: the panel
    // lies over the window, outside this button's tree.
    void retranslate() override;

private:
    class Overlay;
    void finishClose();
    void applyAnimation(float value);

    PanelBuilder builder;
    std::function<void()> onInfoClosed;
    std::unique_ptr<Overlay> overlay;
    ui::AnimationController animation;
    bool shown = false, closing = false, hovered = false, pressed = false;
    juce::Image logo;
};

} // namespace tramelo::widgets
