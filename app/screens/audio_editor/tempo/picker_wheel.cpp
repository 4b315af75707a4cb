/*
 * Keeps two values in step: the whole item chosen and the fractional position that painting
 * follows. A drag sets the position from the pointer and updates the choice as items cross the
 * band, while a move asked for by the owner changes the choice at once and lets the animation
 * bring the position after it. Both go through one clamped setter that also repaints. Drag and
 * release count only after a press has set the drag flag.
 */
#include "app/screens/audio_editor/tempo/picker_wheel.h"

#include "app/ui/tap.h"
#include "app/widgets/editor_glass_button.h"

#include <cmath>
#include <utility>

namespace tramelo
{

PickerWheel::PickerWheel(Options o) : options(std::move(o))
{
    selected = clampItem(options.selectedItem);
    position = static_cast<float>(selected);
    setInterceptsMouseClicks(options.interactive, false);
    animation.onValue = [this](float t) { setPosition(animationFrom + (animationTo - animationFrom) * t); };
}

std::optional<int> PickerWheel::scrollStep(double pixelsDown) noexcept
{
    // The negated test makes NaN give no step too; 0.4 gives none, 0.5 gives 1 and -30 gives -1,
    // however far the scroll went.
    if (! (std::abs(pixelsDown) >= 0.5))
        return std::nullopt;
    return pixelsDown >= 0.0 ? 1 : -1;
}

int PickerWheel::clampItem(int item) const noexcept
{
    // With no items the upper bound would be -1; the inner maximum makes the range 0 to 0, so the
    // result is 0.
    return juce::jlimit(0, juce::jmax(0, options.itemCount - 1), item);
}

void PickerWheel::setPosition(float itemPosition)
{
    position = juce::jlimit(0.0f, static_cast<float>(juce::jmax(0, options.itemCount - 1)), itemPosition);
    repaint();
}

void PickerWheel::moveTo(int item, std::chrono::milliseconds duration)
{
    selected = clampItem(item);
    // Starting from the shown position, not the old item, lets a move begun halfway through
    // another go on from there without a jump.
    animationFrom = position;
    animationTo = static_cast<float>(selected);
    animation.setValue(0.0f);
    animation.animateTo(1.0f, static_cast<int>(duration.count()));
}

void PickerWheel::setInteractive(bool interactive)
{
    options.interactive = interactive;
    setInterceptsMouseClicks(interactive, false);
    // A drag cut off settles on the item it has chosen, never between two.
    if (! interactive && std::exchange(dragging, false))
        moveTo(selected, std::chrono::milliseconds(120));
}

void PickerWheel::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto itemHeight = options.itemHeight;
    const auto centreY = bounds.getCentreY();
    const auto band = juce::Rectangle<float>(bounds.getX() + 6.0f, centreY - itemHeight / 2.0f, bounds.getWidth() - 12.0f, itemHeight);
    g.setColour(juce::Colours::white.withAlpha(0.10f));
    g.fillRoundedRectangle(band, 8.0f);

    // Rows to look at on either side of the centre: a height of 140 with 28-pixel items gives 2.5,
    // rounded up to 3, plus 1 for rows partly scrolled in.
    const int reach = static_cast<int>(std::ceil(bounds.getHeight() / itemHeight / 2.0f)) + 1;
    const int centre = static_cast<int>(std::round(position));
    for (int item = centre - reach; item <= centre + reach; ++item)
    {
        if (item < 0 || item >= options.itemCount)
            continue;
        const auto offset = (static_cast<float>(item) - position) * itemHeight;
        // 0 at the middle and 1 at the top and bottom edges, where the fade reaches its floor of
        // 0.15.
        const auto distance = std::abs(offset) / juce::jmax(1.0f, bounds.getHeight() / 2.0f);
        const bool inBand = item == centre;
        g.setColour(widgets::EditorChromeColours::offWhite.withAlpha(juce::jlimit(0.15f, 1.0f, inBand ? 1.0f : 0.6f - distance * 0.45f)));
        g.setFont(juce::Font(inBand ? 18.0f : 15.0f, inBand ? juce::Font::bold : juce::Font::plain));
        const auto row = juce::Rectangle<float>(bounds.getX(), centreY - itemHeight / 2.0f + offset, bounds.getWidth(), itemHeight);
        g.drawText(options.label ? options.label(item) : juce::String(item), row, juce::Justification::centred, false);
    }
}

void PickerWheel::mouseDown(const juce::MouseEvent& e)
{
    // A right or middle button is no gesture of the wheel's.
    dragging = ! ui::isSecondaryClick(e);
    dragStartPosition = position;
}

void PickerWheel::mouseDrag(const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // Dragging up brings later items into the band; each item that reaches
    // it is chosen then, not at the release.
    setPosition(dragStartPosition - static_cast<float>(e.getDistanceFromDragStartY()) / options.itemHeight);
    // With 28-pixel items, dragging 42 pixels up from item 10 gives position 11.5, which rounds to
    // 12.
    const int inBand = clampItem(static_cast<int>(std::round(position)));
    if (inBand == selected)
        return;
    selected = inBand;
    if (options.onSelected)
        options.onSelected(inBand);
}

void PickerWheel::mouseUp(const juce::MouseEvent&)
{
    // Also turns away the release of a secondary press, or of a drag that setInteractive has
    // already settled.
    if (! std::exchange(dragging, false))
        return;
    const int landed = clampItem(static_cast<int>(std::round(position)));
    const bool changed = landed != selected;
    moveTo(landed, std::chrono::milliseconds(120));
    if (changed && options.onSelected)
        options.onSelected(landed);
}

void PickerWheel::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The drag holds the wheel: a notch would choose an item the next move
    // takes back, and its settling would carry the release away from the drag.
    if (dragging)
        return;
    if (options.onScroll)
        options.onScroll(wheel.deltaY);
}

} // namespace tramelo
