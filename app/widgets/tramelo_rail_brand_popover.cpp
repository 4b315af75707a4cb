#include "app/widgets/tramelo_rail_brand_popover.h"

#include "app/ui/contained_focus_traverser.h"
#include "app/ui/frosted_backdrop.h"
#include "app/ui/glass_painter.h"
#include "app/ui/media_settings.h"
#include "app/ui/preferred_height.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/widgets/asset_image.h"
#include "embedding/common/required_services.h"
#include "embedding/release_on_later_turn.h"

namespace tramelo::widgets
{
namespace
{
constexpr int panelGap = 24;
constexpr float panelRadius = 24.0f;
} // namespace

// The layer over the window: a transparent barrier with the panel beside the brand button.
class TrameloRailBrandPopover::Overlay final : public juce::Component
{
public:
    explicit Overlay(TrameloRailBrandPopover& popoverToClose) : owner(popoverToClose)
    {
        setComponentID("tramelo-rail-info-overlay");
        setWantsKeyboardFocus(false);
        panel.setComponentID("tramelo-rail-info-panel");
        panel.setWantsKeyboardFocus(true);
        addAndMakeVisible(panel);
    }

    void setContent(std::unique_ptr<juce::Component> newContent)
    {
        // The old content may be the one whose button closed the popover: let it go after this call.
        releaseOnLaterTurn(std::move(content));
        content = std::move(newContent);
        if (content != nullptr)
        {
            // What lies beneath may have changed since the last opening.
            panel.retakeFrost();
            panel.addAndMakeVisible(*content);
        }
        layout();
    }

    juce::Component& getPanel() noexcept { return panel; }

    void layout()
    {
        const auto anchor = getLocalArea(&owner, owner.getLocalBounds());
        const auto height = content != nullptr ? juce::roundToInt(ui::preferredHeightOf(*content, panelWidth)) : 0;
        panel.setBounds(anchor.getRight() + panelGap, anchor.getY(), panelWidth, height);
        if (content != nullptr)
            content->setBounds(panel.getLocalBounds());
    }

    void mouseDown(const juce::MouseEvent&) override { owner.close(); }

    bool keyPressed(const juce::KeyPress& key) override
    {
        if (key != juce::KeyPress::escapeKey)
            return false;
        owner.close();
        return true;
    }

    void resized() override { layout(); }

    // The barrier covers the window as it is now, not as it was at opening.
    void parentSizeChanged() override
    {
        if (auto* parent = getParentComponent())
            setBounds(parent->getLocalBounds());
    }

private:
    class Panel final : public juce::Component
    {
    public:
        // The keys stay in the panel while it shows: Tab leaving it would
        // reach the page behind the barrier.
        Panel() { setFocusContainerType(FocusContainerType::keyboardFocusContainer); }
        std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
        {
            return std::make_unique<ui::ContainedFocusTraverser>(*this);
        }

        // The library beneath, blurred: through the clear glass its tiles' text
        // would run into the panel's own.
        void retakeFrost() noexcept { frost.retake(); }

        void paint(juce::Graphics& g) override
        {
            frost.paint(g, *this, getLocalBounds(), panelRadius);
            ui::GlassStyle style;
            style.radius = panelRadius;
            style.tint = juce::Colour(0xFF195EA0).withAlpha(0.20f);
            ui::GlassPainter::paint(g, getLocalBounds().toFloat(), style);
        }
        bool keyPressed(const juce::KeyPress& key) override
        {
            // Escape closes; every other key is left alone.
            return key == juce::KeyPress::escapeKey && getParentComponent()->keyPressed(key);
        }

    private:
        ui::FrostedBackdrop frost;
    };

    TrameloRailBrandPopover& owner;
    Panel panel;
    std::unique_ptr<juce::Component> content;
};

TrameloRailBrandPopover::TrameloRailBrandPopover(PanelBuilder infoPanelBuilder, std::function<void()> infoClosed)
    : builder(std::move(infoPanelBuilder)), onInfoClosed(std::move(infoClosed))
{
    requireServices("The brand popover", { { builder != nullptr, "infoPanelBuilder" }, { onInfoClosed != nullptr, "onInfoClosed" } });
    setComponentID("tramelo-rail-brand-surface");
    setSize(size, size);
    setTitle(ui::tr("About Tramelo"));
    setWantsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    logo = AssetImage::load("assets/app_shell/brand_mark.png");
    animation.onValue = [this](float v) { applyAnimation(v); };
}

juce::String TrameloRailBrandPopover::getTooltip()
{
    return ui::tr("About Tramelo");
}

void TrameloRailBrandPopover::retranslate()
{
    setTitle(ui::tr("About Tramelo"));
    if (shown && overlay != nullptr)
    {
        ui::retranslateTree(overlay->getPanel());
        overlay->layout();
    }
}

TrameloRailBrandPopover::~TrameloRailBrandPopover()
{
    animation.onDone = nullptr;
    if (overlay != nullptr)
        if (auto* parent = overlay->getParentComponent())
            parent->removeChildComponent(overlay.get());
}

juce::Component* TrameloRailBrandPopover::getPanel() const noexcept
{
    return shown && overlay != nullptr ? &overlay->getPanel() : nullptr;
}

juce::Component* TrameloRailBrandPopover::getOverlay() const noexcept
{
    return shown ? overlay.get() : nullptr;
}

void TrameloRailBrandPopover::toggle()
{
    if (shown)
        close();
    else
        open();
}

void TrameloRailBrandPopover::open()
{
    auto* top = getTopLevelComponent();
    if (shown || closing || top == nullptr || top == this)
        return;
    if (overlay == nullptr)
        overlay = std::make_unique<Overlay>(*this);
    shown = true;
    top->addAndMakeVisible(*overlay);
    overlay->setBounds(top->getLocalBounds());
    overlay->setContent(builder([this] { close(); }));
    overlay->getPanel().setInterceptsMouseClicks(true, true);
    overlay->toFront(false);
    if (overlay->isShowing())
        overlay->getPanel().grabKeyboardFocus();
    animation.onDone = nullptr;
    if (ui::MediaSettings::animationsDisabled())
        animation.setValue(1.0f);
    else
    {
        animation.setValue(0.0f);
        animation.animateTo(1.0f, openMs, ui::Curves::easeOutCubic);
    }
    applyAnimation(animation.value());
}

void TrameloRailBrandPopover::close()
{
    if (! shown || closing)
        return;
    closing = true;
    // A closing panel takes no more presses: a double click on a link would open it twice.
    overlay->getPanel().setInterceptsMouseClicks(false, false);
    if (ui::MediaSettings::animationsDisabled())
    {
        animation.setValue(0.0f);
        return finishClose();
    }
    animation.onDone = [this] { finishClose(); };
    animation.animateTo(0.0f, closeMs, ui::Curves::easeInCubic);
}

void TrameloRailBrandPopover::finishClose()
{
    if (! closing)
        return;
    animation.onDone = nullptr;
    // The keys the panel held go back to the button that opened it; JUCE
    // would hand them to the window's first control, which Return then presses.
    const bool hadKeys = overlay->hasKeyboardFocus(true);
    if (auto* parent = overlay->getParentComponent())
        parent->removeChildComponent(overlay.get());
    overlay->setContent(nullptr);
    shown = false;
    closing = false;
    if (hadKeys && isShowing())
        grabKeyboardFocus();
    onInfoClosed();
}

void TrameloRailBrandPopover::applyAnimation(float v)
{
    if (overlay == nullptr)
        return;
    auto& panel = overlay->getPanel();
    panel.setAlpha(v);
    const auto origin = panel.getPosition().toFloat();
    const auto scale = 0.96f + 0.04f * v;
    panel.setTransform(juce::AffineTransform::scale(scale, scale, origin.x, origin.y).translated(-(1.0f - v) * 6.0f, 0.0f));
}

void TrameloRailBrandPopover::paint(juce::Graphics& g)
{
    const bool highlighted = hovered || hasKeyboardFocus(false);
    auto box = getLocalBounds().toFloat();
    if (pressed && ! ui::MediaSettings::animationsDisabled())
        box = box.withSizeKeepingCentre(box.getWidth() * 0.97f, box.getHeight() * 0.97f);
    if (highlighted)
        ui::GlassPainter::paintShadow(g, box, 15.0f, juce::Colour(0xFF0A84FF).withAlpha(0.08f), 10.0f);
    ui::GlassPainter::paintShadow(g, box, 15.0f, juce::Colours::black.withAlpha(0.12f), 6.0f, 0.0f, { 0.0f, 2.0f });
    g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.055f));
    g.fillRoundedRectangle(box, 15.0f);
    g.setColour(juce::Colours::white.withAlpha(highlighted ? 0.12f : 0.075f));
    g.drawRoundedRectangle(box.reduced(0.325f), 15.0f, 0.65f);
    // Images take the opacity of the current colour: the mark is drawn in its
    // own off-white, not at the rim's faint alpha.
    g.setColour(juce::Colour(0xFFF4F4F4));
    if (logo.isValid())
        g.drawImage(logo, box.reduced(8.0f), juce::RectanglePlacement::centred, true);
}

void TrameloRailBrandPopover::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void TrameloRailBrandPopover::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void TrameloRailBrandPopover::mouseDown(const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void TrameloRailBrandPopover::mouseUp(const juce::MouseEvent& e)
{
    pressed = false;
    repaint();
    if (! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()))
        toggle();
}

bool TrameloRailBrandPopover::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
    {
        toggle();
        return true;
    }
    return false;
}

} // namespace tramelo::widgets
