/*
 * Draws a shaper's curve with its position marker on a rounded card, with two text chips laid over
 * it. Each update passes a new painter to the nested Plot, which repaints only if shouldRepaint
 * asks for it, while the chips compare their own contents. geometry() turns the frame into canvas
 * coordinates and paint() draws from the result. Both hold the same two mappings from values to
 * pixels, which have to change together or the grid and the curve drift apart. Card, plot and
 * chips all let mouse clicks through.
 */
#include "app/widgets/effects_panel/shaper_preview_card.h"

#include "app/ui/tr.h"

#include <algorithm>
#include <cmath>

namespace tramelo::widgets
{
namespace
{
const juce::Colour chipFill(0xFF0F1722);

// The finite check comes first because clamp would let NaN through. 1.4 becomes 1 and -0.2 becomes
// 0, but infinity also becomes 0, not 1.
double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Shared by geometry() and paint(), so the label widths that place the arrow match the text drawn.
juce::Font axisFont() { return juce::Font(10.5f); }
} // namespace

juce::Colour shaperPreviewAccent(ShaperPreviewKind kind) { return kind == ShaperPreviewKind::time ? juce::Colour(0xFF38BDF8) : juce::Colour(0xFFFB923C); }

EditorChromeIcon shaperPreviewIcon(ShaperPreviewKind kind) { return kind == ShaperPreviewKind::time ? EditorChromeIcon::timeline : EditorChromeIcon::showChart; }

// ---- The painter

ShaperPreviewPainter::Geometry ShaperPreviewPainter::geometry(juce::Rectangle<float> size) const
{
    Geometry out;
    // For a canvas of 300 by 144, R is 294 and B is 122. The value 1 then lies at y = 12, 0.5 at
    // 67 and 0 at 122, and the middle of the cycle at x = 150.
    const float R = size.getWidth() - 6, B = size.getHeight() - 22;
    out.right = R;
    out.bottom = B;
    const auto yOf = [&](double v) { return static_cast<float>((1.0 - v) * (B - 12) + 12); };
    const auto xOf = [&](double f) { return static_cast<float>(f * (R - 6) + 6); };

    // A null frame reads as an empty one, and an empty one puts the position at 0.
    const auto& list = points != nullptr ? *points : *emptyVisualFrame();
    const double p = list.empty() ? 0.0 : unit(list[0]);
    std::vector<double> c;
    // A frame without shape values gives a flat line along the top, so the curve has at least one
    // point in every case.
    if (list.size() < 2)
        c = { 1.0, 1.0 };
    else
        std::transform(list.begin() + 1, list.end(), std::back_inserter(c), unit);
    const auto n = c.size();
    out.curve.reserve(n);
    // A single value sits at the left edge, because the division by n - 1 would be 0 / 0. Five
    // values lie at 0, 0.25, 0.5, 0.75 and 1 of the width.
    for (std::size_t i = 0; i < n; ++i)
        out.curve.emplace_back(n == 1 ? 6.0f : xOf(static_cast<double>(i) / static_cast<double>(n - 1)), yOf(c[i]));
    out.markerX = xOf(p);
    // Halves round away from zero, so a position in the middle of two points takes the later one.
    const auto k = static_cast<std::size_t>(std::clamp<double>(std::round(static_cast<double>(n - 1) * p), 0.0, static_cast<double>(n - 1)));
    // x follows the position exactly but y comes from the chosen point, so between two points the
    // dot can lie a little off the line.
    out.marker = { out.markerX, yOf(c[k]) };

    const bool time = kind == ShaperPreviewKind::time;
    out.leftLabel = ui::tr(time ? "Now" : "Start");
    out.rightLabel = ui::tr(time ? "Ahead" : "End");
    const auto font = axisFont();
    // The labels are translated, so the room between them is measured. With widths of 24 and 36
    // and R = 294, the arrow would run from 44 to 248.
    const float a = font.getStringWidthFloat(out.leftLabel) + 6 + 14, z = R - font.getStringWidthFloat(out.rightLabel) - 10;
    // No arrow unless more than 8 pixels remain: with the same labels and R = 90, both ends fall
    // on 44 and it is left out.
    if (z > a + 8)
        out.arrow = juce::Line<float>(a, B + 2 + font.getHeight() / 2, z, B + 2 + font.getHeight() / 2);
    return out;
}

void ShaperPreviewPainter::paint(juce::Graphics& g, juce::Rectangle<float> size) const
{
    // The geometry is taken at a zero origin and the translation below moves the drawing to where
    // size lies. The saved state undoes that transform on return, so the caller's Graphics is left
    // as it was.
    const auto shape = geometry(size.withZeroOrigin());
    const float R = shape.right, B = shape.bottom;
    const auto yOf = [&](double v) { return static_cast<float>((1.0 - v) * (B - 12) + 12); };
    const auto xOf = [&](double f) { return static_cast<float>(f * (R - 6) + 6); };
    juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(juce::AffineTransform::translation(size.getX(), size.getY()));

    const juce::Rectangle<float> plot(6, 12, R - 6, B - 12);
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.04f), 6, 12, accentColor.withAlpha(0.08f), R, B, false));
    g.fillRoundedRectangle(plot, 16.0f);

    g.setColour(juce::Colours::white.withAlpha(0.08f));
    // Moved up by half a pixel so that the one-pixel line is centred on its value; the vertical
    // lines do the same in x.
    for (const double v : { 0.0, 0.5, 1.0 })
        g.fillRect(juce::Rectangle<float>(6, yOf(v) - 0.5f, R - 6, 1));
    for (const double f : { 0.0, 0.25, 0.5, 0.75, 1.0 })
    {
        g.setColour(juce::Colours::white.withAlpha(f == 0.0 || f == 1.0 ? 0.08f : 0.04f));
        g.fillRect(juce::Rectangle<float>(xOf(f) - 0.5f, 12, 1, B - 12));
    }

    juce::Path curve, area;
    // The area starts on the baseline below the first point and ends at the bottom right corner,
    // which closes it under the curve. front() relies on geometry() giving at least one point.
    area.startNewSubPath(shape.curve.front().x, B);
    for (std::size_t i = 0; i < shape.curve.size(); ++i)
    {
        i == 0 ? curve.startNewSubPath(shape.curve[i]) : curve.lineTo(shape.curve[i]);
        area.lineTo(shape.curve[i]);
    }
    area.lineTo(R, B);
    area.closeSubPath();
    g.setGradientFill(juce::ColourGradient(accentColor.withAlpha(0.26f), 6, 12, accentColor.withAlpha(0.08f), R, B, false));
    g.fillPath(area);
    g.setColour(accentColor);
    // Stroked after the fill so that the line lies on top of it.
    g.strokePath(curve, juce::PathStrokeType(2.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour(accentColor.withAlpha(0.88f));
    // The marker line reaches two pixels beyond the plot above and below.
    g.drawLine(shape.markerX, 10, shape.markerX, B + 2, 1.5f);
    g.setColour(accentColor);
    g.fillEllipse(shape.marker.x - 4.5f, shape.marker.y - 4.5f, 9, 9);
    g.setColour(juce::Colours::white.withAlpha(0.30f));
    g.drawEllipse(shape.marker.x - 4.5f, shape.marker.y - 4.5f, 9, 9, 1.0f);

    const auto font = axisFont();
    g.setFont(font);
    g.setColour(juce::Colours::white.withAlpha(0.66f));
    const float leftWidth = font.getStringWidthFloat(shape.leftLabel), rightWidth = font.getStringWidthFloat(shape.rightLabel);
    // The extra pixel of width leaves room for rounding, as these labels are drawn without an
    // ellipsis.
    g.drawText(shape.leftLabel, juce::Rectangle<float>(6, B + 2, leftWidth + 1, font.getHeight()), juce::Justification::topLeft, false);
    g.drawText(shape.rightLabel, juce::Rectangle<float>(R - rightWidth - 1, B + 2, rightWidth + 1, font.getHeight()), juce::Justification::topRight, false);

    if (shape.arrow.has_value())
    {
        const float a = shape.arrow->getStartX(), z = shape.arrow->getEndX(), y = shape.arrow->getStartY();
        juce::Path arrow;
        arrow.startNewSubPath(a, y);
        // The shaft stops just short of the head, which is a separate open sub-path 6 pixels long
        // and 4 to each side.
        arrow.lineTo(z - 6.5f, y);
        arrow.startNewSubPath(z - 6, y - 4);
        arrow.lineTo(z, y);
        arrow.lineTo(z - 6, y + 4);
        g.setColour(juce::Colours::white.withAlpha(0.14f));
        g.strokePath(arrow, juce::PathStrokeType(1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }
}

bool ShaperPreviewPainter::shouldRepaint(const ShaperPreviewPainter& old) const noexcept
{
    // Because the list is compared by identity, new values must arrive in a new list: editing the
    // present one in place brings no repaint.
    return kind != old.kind || points != old.points || accentColor != old.accentColor;
}

// ---- The chip

ShaperPreviewChip::ShaperPreviewChip(juce::Colour accentColor, std::optional<EditorChromeIcon> icon, juce::String label, bool isCompact)
    : accent(accentColor), glyph(icon), text(std::move(label)), compact(isCompact)
{
    setInterceptsMouseClicks(false, false);
}

void ShaperPreviewChip::set(juce::Colour accentColor, std::optional<EditorChromeIcon> icon, juce::String label)
{
    // Only the look is updated here. A new text can change preferredWidth(), so the owner has to
    // lay the chip out again, as the card's update() does.
    if (accentColor == accent && icon == glyph && label == text)
        return;
    accent = accentColor;
    glyph = icon;
    text = std::move(label);
    repaint();
}

juce::Font ShaperPreviewChip::font() const { return compact ? juce::Font(11.0f, juce::Font::bold) : juce::Font(11.6f, juce::Font::bold); }

float ShaperPreviewChip::preferredWidth() const
{
    const float padding = compact ? 10.0f : 11.0f;
    const float icon = glyph.has_value() ? 14.0f + 6.0f : 0.0f;
    // Rounded up so that the card's cast to int cuts nothing off. A wide chip with an icon and a
    // text 60.3 wide needs 22 + 20 + 60.3, so 103. The paddings must match those in paint().
    return std::min(compact ? 112.0f : 164.0f, std::ceil(2 * padding + icon + font().getStringWidthFloat(text)));
}

float ShaperPreviewChip::preferredHeight() const
{
    const float padding = compact ? 6.0f : 7.0f;
    // The taller of icon and text counts: 28 for a wide chip with an icon, 23 for a compact one
    // without.
    return std::ceil(2 * padding + std::max(glyph.has_value() ? 14.0f : 0.0f, font().getHeight()));
}

void ShaperPreviewChip::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float radius = bounds.getHeight() / 2;
    g.setColour(chipFill.withAlpha(0.76f));
    g.fillRoundedRectangle(bounds, radius);
    g.setColour(accent.withAlpha(0.26f));
    // Inset by half a pixel so that the one-pixel outline stays within the bounds.
    g.drawRoundedRectangle(bounds.reduced(0.5f), radius - 0.5f, 1.0f);

    auto inside = bounds.reduced(compact ? 10.0f : 11.0f, compact ? 6.0f : 7.0f);
    if (glyph.has_value())
    {
        // Each removeFromLeft shrinks inside, so the text gets what is left after the icon and its
        // gap.
        drawEditorChromeIcon(g, *glyph, inside.removeFromLeft(14.0f).withSizeKeepingCentre(14.0f, 14.0f), accent);
        inside.removeFromLeft(6.0f);
    }
    g.setFont(font());
    g.setColour(juce::Colours::white.withAlpha(compact ? 0.80f : 0.92f));
    // The last argument allows an ellipsis, which a text needs once the chip's width is capped.
    g.drawText(text, inside, juce::Justification::centredLeft, true);
}

// ---- The card

class ShaperPreviewCard::Plot : public juce::Component
{
public:
    Plot() { setInterceptsMouseClicks(false, false); }

    bool set(ShaperPreviewPainter next)
    {
        // Asked before the move, while next still holds its values. The new painter is kept even
        // when nothing is repainted.
        const bool repaintNeeded = next.shouldRepaint(current);
        current = std::move(next);
        if (repaintNeeded)
            repaint();
        return repaintNeeded;
    }

    const ShaperPreviewPainter& painter() const noexcept { return current; }
    void paint(juce::Graphics& g) override { current.paint(g, getLocalBounds().toFloat()); }

private:
    ShaperPreviewPainter current;
};

ShaperPreviewCard::ShaperPreviewCard(ShaperPreviewKind kind, VisualFrame points, juce::String title, juce::String caption)
    : plot(std::make_unique<Plot>()), titleView(shaperPreviewAccent(kind), shaperPreviewIcon(kind), title, false),
      captionView(shaperPreviewAccent(kind), std::nullopt, caption, true)
{
    setInterceptsMouseClicks(false, false);
    // The result is ignored, so this first frame does not count in repaints.
    plot->set({ kind, points != nullptr ? std::move(points) : emptyVisualFrame(), shaperPreviewAccent(kind) });
    // Added before the chips so that they are drawn over it.
    addAndMakeVisible(*plot);
    addAndMakeVisible(titleView);
    addAndMakeVisible(captionView);
}

// Defined here because unique_ptr needs the complete Plot to delete it, and the header only
// declares that class.
ShaperPreviewCard::~ShaperPreviewCard() = default;

void ShaperPreviewCard::update(ShaperPreviewKind kind, VisualFrame points, juce::String title, juce::String caption)
{
    const auto accent = shaperPreviewAccent(kind);
    if (plot->set({ kind, points != nullptr ? std::move(points) : emptyVisualFrame(), accent }))
        ++repaints;
    titleView.set(accent, shaperPreviewIcon(kind), std::move(title));
    captionView.set(accent, std::nullopt, std::move(caption));
    // Called directly because the card's own size has not changed, while the chips' widths may
    // have with their texts.
    resized();
}

const ShaperPreviewPainter& ShaperPreviewCard::painter() const noexcept { return plot->painter(); }

void ShaperPreviewCard::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.08f));
    g.fillRoundedRectangle(bounds, 18.0f);
    g.setColour(juce::Colours::white.withAlpha(0.12f));
    g.drawRoundedRectangle(bounds.reduced(0.5f), 17.5f, 1.0f);
}

void ShaperPreviewCard::resized()
{
    plot->setBounds(getLocalBounds().reduced(6));
    const auto titleWidth = static_cast<int>(titleView.preferredWidth());
    titleView.setBounds(10, 10, titleWidth, static_cast<int>(titleView.preferredHeight()));
    const auto captionWidth = static_cast<int>(captionView.preferredWidth());
    // Anchored to the right edge, so a longer caption grows to the left. Both chips at their
    // widest, 164 and 112, need a card of 296 with the margins.
    captionView.setBounds(getWidth() - 10 - captionWidth, 10, captionWidth, static_cast<int>(captionView.preferredHeight()));
}

} // namespace tramelo::widgets
