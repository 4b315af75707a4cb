/*
 * Draws the parts of a track row's expanded detail: a decoration that is plain data with its own
 * painter, a glass backdrop behind the caller's content, and tabs with an icon and a label.
 * deviceDecoration turns state flags into fill, border and shadow. A tab builds its content first,
 * hands ownership to the panel action base, then reaches back into that content to tint the icon.
 */
#include "app/widgets/editor_track_detail_ui.h"

#include "app/ui/glass_painter.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/widgets/editor_toolbar_ui.h"

#include <cmath>
#include <limits>

namespace tramelo::widgets
{
namespace
{
using EditorChromeColours::editorBlue;
using EditorChromeColours::offWhite;
} // namespace

void EditorDeviceDecoration::paint(juce::Graphics& g, juce::Rectangle<float> box) const
{
    // Painted from back to front: the shadow lies under the fill, and the border goes on last,
    // over the fill's edge.
    if (shadow.has_value())
        ui::GlassPainter::paintShadow(g, box, radius, shadow->colour, shadow->blur, 0.0f, shadow->offset);
    g.setColour(fill);
    g.fillRoundedRectangle(box, radius);
    if (borderColour.has_value() && borderWidth > 0.0f)
    {
        g.setColour(*borderColour);
        // A stroke is centred on its path, so the box shrinks by half the width to keep the line
        // inside: a 2 px border runs on a path 1 px in.
        g.drawRoundedRectangle(box.reduced(borderWidth * 0.5f), radius, borderWidth);
    }
}

EditorDeviceDecoration EditorTrackDetailStyle::deviceDecoration(std::optional<juce::Colour> accent, bool active, bool lifted, bool selected) noexcept
{
    EditorDeviceDecoration d;
    // Selection wins over accent and active: neither of them changes this fill.
    if (selected)
        d.fill = juce::Colour(0xCCF4F4F4);
    else
    {
        const auto base = offWhite.withAlpha(active ? 0.12f : 0.06f);
        // The accent lies over the white base, so the two alphas build up: idle, 0.06 under 0.05
        // gives 1 - 0.94 x 0.95, about 0.107.
        d.fill = accent.has_value() ? base.overlaidWith(accent->withAlpha(active ? 0.12f : 0.05f)) : base;
    }
    if (selected || lifted)
    {
        d.borderColour = juce::Colour(0xFF0095FF);
        // A block that is both lifted and selected takes the lifted width.
        d.borderWidth = lifted ? 2.0f : 1.0f;
    }
    if (lifted)
        d.shadow = EditorDeviceDecoration::Shadow { juce::Colours::black.withAlpha(0.25f), { 0.0f, 6.0f }, 16.0f };
    return d;
}

// Square glass tinted 0x33F4F4F4, under the content and never hit.
class EditorTrackDetailSurface::Backdrop : public juce::Component
{
public:
    Backdrop()
    {
        setInterceptsMouseClicks(false, false);
        // Keeps the rendered glass as an image, so repainting the content above it does not render
        // the glass again.
        setBufferedToImage(true);
    }
    void paint(juce::Graphics& g) override
    {
        ui::GlassPainter::paint(g, getLocalBounds().toFloat(), ui::GlassStyle::editor(juce::Colour(0x33F4F4F4), 0.0f));
    }
};

EditorTrackDetailSurface::EditorTrackDetailSurface(std::unique_ptr<juce::Component> c) : backdrop(std::make_unique<Backdrop>()), child(std::move(c))
{
    addAndMakeVisible(*backdrop);
    addAndMakeVisible(*child);
}

EditorTrackDetailSurface::~EditorTrackDetailSurface() = default;

void EditorTrackDetailSurface::resized()
{
    backdrop->setBounds(getLocalBounds());
    child->setBounds(getLocalBounds());
}

namespace
{
// The tab's icon, 5 px, then its label shrunk to fit, centred.
class TabContent : public juce::Component
{
public:
    TabContent(const juce::String& label, bool selected, std::unique_ptr<juce::Component> iconView, std::function<void(juce::Colour)> tintIcon)
        : icon(std::move(iconView)), tint(std::move(tintIcon)),
          text(label, { 12.0f, true, selected ? editorBlue : offWhite, 1.0f, juce::Justification::centredLeft, true })
    {
        setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*icon);
        addAndMakeVisible(text);
    }
    void resized() override
    {
        auto b = getLocalBounds().reduced(8, 0);
        // 19 is the 14 px icon plus the 5 px gap. In a 120 px tab 104 remain after the side
        // insets, so a label gets at most 85: one of 60 makes a centred group of 79, one of 200 is
        // cut to 85 and fills the 104. Below 19 px the text width goes negative, and the next line
        // raises it to 0.
        const auto textWidth = juce::jmin(b.getWidth() - 19, static_cast<int>(std::ceil(editorContentWidth(text))));
        b = b.withSizeKeepingCentre(14 + 5 + juce::jmax(0, textWidth), b.getHeight());
        icon->setBounds(b.removeFromLeft(14));
        b.removeFromLeft(5);
        text.setBounds(b);
    }
    std::unique_ptr<juce::Component> icon;
    std::function<void(juce::Colour)> tint;
    ui::KitText text;
};

std::unique_ptr<TabContent> kitIconTabContent(const juce::String& label, bool selected, ui::KitIcon icon)
{
    auto view = std::make_unique<ui::KitIconView>(icon, 14.0f, offWhite);
    auto* raw = view.get();
    // The lambda borrows the view through a plain pointer taken before the move. TabContent owns
    // both, so the pointer stays valid as long as the lambda can be called through it.
    return std::make_unique<TabContent>(label, selected, std::move(view), [raw](juce::Colour c) { raw->setColour(c); });
}

std::unique_ptr<TabContent> assetIconTabContent(const juce::String& label, bool selected, const juce::String& asset)
{
    auto view = std::make_unique<EditorAssetIcon>(asset, 14.0f, 14.0f);
    auto* raw = view.get();
    return std::make_unique<TabContent>(label, selected, std::move(view), [raw](juce::Colour c) { raw->setTint(c); });
}
} // namespace

EditorTrackDetailTab::EditorTrackDetailTab(const juce::String& label, bool selected, std::function<void()> onTap, float height, ui::KitIcon icon)
    : EditorTrackDetailTab(kitIconTabContent(label, selected, icon), label, selected, std::move(onTap), height)
{
}

EditorTrackDetailTab::EditorTrackDetailTab(const juce::String& label, bool selected, std::function<void()> onTap, float height,
                                           const juce::String& iconAsset)
    : EditorTrackDetailTab(assetIconTabContent(label, selected, iconAsset), label, selected, std::move(onTap), height)
{
}

EditorTrackDetailTab::EditorTrackDetailTab(std::unique_ptr<juce::Component> content, const juce::String& label, bool selected,
                                           std::function<void()> onTap, float height)
    : EditorPanelAction(std::move(content), [&] {
          Options o;
          o.label = label;
          o.onTap = std::move(onTap);
          o.selected = selected;
          o.height = height;
          o.radius = 12.0f;
          o.width = std::numeric_limits<float>::infinity();
          return o;
      }())
{
    auto look = getLook();
    look.centreContent = false;
    setLook(look);
    // The panel action colours its content; the idle icon is dimmer than the label.
    auto& tab = static_cast<TabContent&>(getContent());
    // The cast above holds because this constructor is private and both public ones pass a
    // TabContent; a new constructor must do the same.
    tab.tint(selected ? editorBlue : offWhite.withAlpha(0.7f));
}

} // namespace tramelo::widgets
