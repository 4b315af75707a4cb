/*
 * Shows a placeholder for an effect that cannot be loaded and lets the user delete it. A press on
 * the delete button starts a detached task that asks for confirmation and then runs the remover.
 * Resizing places the icon and button and leaves the rest to the text, which painting then fits
 * into that area.
 */
#include "app/widgets/unavailable_effect_tile.h"

#include "app/ui/tr.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"
#include "embedding/async/run_detached.h"

namespace tramelo::widgets
{
namespace
{
const juce::Colour tileLightRed { 0xFFFF8A80 };
const juce::Colour tileGrey { 0xFFB0B8C0 };

// The parameters are taken by value so that the coroutine's frame owns them. The tile may be
// destroyed while the question is open, and the label and remover are still there when the answer
// comes.
async::Task<> tileRemoveAfterConfirming(UnavailableEffectTile::Confirm confirm, juce::String label, std::function<async::Task<>()> onRemove)
{
    if (! onRemove || ! confirm)
        co_return;
    const bool yes = co_await confirm(label);
    if (yes)
        co_await onRemove();
}
} // namespace

UnavailableEffectTile::UnavailableEffectTile(juce::String text, std::function<async::Task<>()> remover, bool device, Confirm ask)
    : label(std::move(text)), onRemove(std::move(remover)), deviceLayout(device), confirm(std::move(ask))
{
    setComponentID("unavailable_effect_tile");
    EditorGlassButton::Look look;
    look.radius = 10.0f;
    look.contentColour = tileLightRed;
    std::function<void()> pressed;
    // Without a remover the function stays empty, and that is what canDelete reads back through
    // the button.
    if (onRemove)
        pressed = [this] { async::runDetached(confirmRemove()); };
    remove = std::make_unique<EditorGlassButton>(std::make_unique<FxGlyphView>(FxGlyph::trash, deviceLayout ? 16.0f : 18.0f, tileLightRed), look, pressed);
    remove->setTooltip(ui::tr("Delete"));
    remove->setComponentID("unavailable_effect_delete");
    addAndMakeVisible(*remove);
    missingIcon = std::make_unique<FxGlyphView>(FxGlyph::extensionOff, deviceLayout ? 22.0f : 20.0f, tileGrey);
    addAndMakeVisible(*missingIcon);
}

UnavailableEffectTile::~UnavailableEffectTile() = default;

bool UnavailableEffectTile::canDelete() const noexcept { return remove->isTappable(); }

// Not a coroutine itself: it copies the members into the task and does not use the tile after
// that.
async::Task<> UnavailableEffectTile::confirmRemove() { return tileRemoveAfterConfirming(confirm, label, onRemove); }

void UnavailableEffectTile::resized()
{
    auto b = getLocalBounds().toFloat().reduced(8.0f);
    if (deviceLayout)
    {
        // At 100 by 120 the inset leaves 84 by 104; the button's strip and the icon's strip take
        // 26 each, so the text gets 84 by 52.
        remove->setBounds(b.removeFromTop(26.0f).removeFromRight(26.0f).toNearestInt());
        missingIcon->setBounds(b.removeFromBottom(26.0f).toNearestInt());
        textArea = b;
    }
    else
    {
        missingIcon->setBounds(b.removeFromLeft(28.0f).toNearestInt());
        remove->setBounds(b.removeFromRight(32.0f).withSizeKeepingCentre(32.0f, 32.0f).toNearestInt());
        textArea = b.reduced(6.0f, 0.0f);
    }
}

void UnavailableEffectTile::paint(juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().reduced(0.5f);
    const float radius = deviceLayout ? 24.0f : 14.0f;
    g.setColour(juce::Colours::white.withAlpha(0.05f));
    g.fillRoundedRectangle(box, radius);
    g.setColour(juce::Colours::white.withAlpha(0.16f));
    g.drawRoundedRectangle(box, radius, 1.0f);

    const float labelSize = 13.0f;
    const int lines = maximumLabelLines();
    auto area = textArea;
    const auto just = deviceLayout ? juce::Justification::centred : juce::Justification::centredLeft;
    // The device layout scales the text down until it fits the tile's width.
    juce::Font font(labelSize, juce::Font::bold);
    if (deviceLayout)
    {
        const auto widest = font.getStringWidthFloat(label);
        // The room is the width times the line count. At 84 wide and 4 lines that is 336, so a
        // label measuring 420 is drawn at 13 * 336 / 420 = 10.4. Below 8 it shrinks no further.
        if (widest > area.getWidth() * static_cast<float>(lines))
            font.setHeight(std::max(8.0f, labelSize * area.getWidth() * static_cast<float>(lines) / widest));
    }
    const auto statusHeight = 14.0f;
    // The status line's 14 are set aside first, so a tall label loses height before "Unavailable"
    // does.
    const auto labelHeight = std::min(area.getHeight() - statusHeight, font.getHeight() * 1.2f * static_cast<float>(lines));
    auto block = area.withSizeKeepingCentre(area.getWidth(), labelHeight + statusHeight);
    if (! deviceLayout)
        block = area.withSizeKeepingCentre(area.getWidth(), std::min(area.getHeight(), labelHeight + statusHeight));
    g.setColour(tileGrey);
    g.setFont(font);
    // Taking the label's part off the top leaves the status line's strip in the block.
    g.drawFittedText(label, block.removeFromTop(labelHeight).toNearestInt(), just, lines, 1.0f);
    g.setColour(tileGrey.withAlpha(0.8f));
    g.setFont(juce::Font(11.0f));
    g.drawFittedText(ui::tr("Unavailable"), block.toNearestInt(), just, 1, 1.0f);
}

} // namespace tramelo::widgets
