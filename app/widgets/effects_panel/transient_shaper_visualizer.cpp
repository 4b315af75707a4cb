/*
 * Turns a list of recent measurement points, six doubles each, into the card's curves and its
 * three pills. An update wraps the new inputs in a fresh painter, asks it whether anything drawn
 * differs from the old one, then stores both and repaints if needed. Painting derives everything
 * again from the stored inputs: the layout function computes the curves for the current size, and
 * the statistics function sums up the last points for the pills. The painter and the pills share
 * one frame list through a shared pointer, and neither keeps computed geometry between paints.
 */
#include "app/widgets/effects_panel/transient_shaper_visualizer.h"

#include "app/ui/kit_text.h"
#include "app/ui/tr.h"
#include "app/widgets/effects_panel/effect_parameter_helpers.h"
#include "app/widgets/effects_panel/effect_preview_card.h"
#include "embedding/common/checked_clamp.h"
#include "embedding/common/number_text.h"

#include <cmath>

namespace tramelo::widgets
{

namespace
{
// The code below reads index 0 for the input curve, 1 for the output curve, 2 and 3 for the attack
// and body peaks and 5 for the gain; index 4 is not read here. A change to this count has to keep
// those indexes valid.
constexpr int valuesPerPoint = 6;
constexpr size_t statisticsPoints = 18;
// The bottom margins in paintingBounds() are plain numbers chosen to suit this height, for example
// 34 = 26 + 8, so changing one means changing the other.
constexpr float pillHeight = 26.0f;

const juce::Colour attackOrange(0xFFF2A85B);
const juce::Colour bodyBlue(0xFF7DD3FC);
const juce::Colour gainMint(0xFFA7F3D0);
const juce::Colour gainRose(0xFFFCA5A5);
const juce::Colour clipRed(0xFFF87171);

double clampedToUnit(double v) noexcept
{
    return checkedClamp(v, 0.0, 1.0);
}

} // namespace

TransientShaperVisualStats TransientShaperVisualStats::fromFrames(const std::vector<double>* frames)
{
    // Whole division drops an incomplete point at the end: 20 values give 3 points, and the last 2
    // values are ignored.
    const auto n = frames != nullptr ? frames->size() / valuesPerPoint : size_t { 0 };
    if (n == 0)
        return {};
    TransientShaperVisualStats stats;
    // Taking the smaller count first keeps the unsigned subtraction from wrapping. With 100 points
    // this starts at 82, with 5 points at 0.
    const auto first = n - std::min(n, statisticsPoints);
    auto gainSum = 0.0;
    for (auto i = first; i < n; ++i)
    {
        const auto* point = frames->data() + i * valuesPerPoint;
        stats.attackPeak = std::max(stats.attackPeak, clampedToUnit(point[2]));
        stats.bodyPeak = std::max(stats.bodyPeak, clampedToUnit(point[3]));
        gainSum += checkedClamp(point[5], -1.0, 1.0);
    }
    // Divides by the number of points really visited, which is at least 1 because an empty list
    // has returned above.
    stats.meanGain = gainSum / static_cast<double>(n - first);
    return stats;
}

std::string transientShaperGainText(double meanGain)
{
    const auto g = meanGain * 24.0;
    // The sign comes from the unrounded value: -0.04 dB reads "-0.0 dB".
    if (g >= 0.0)
        return "+" + fixedDecimalsText(std::abs(g), 1) + " dB";
    return fixedDecimalsText(g, 1) + " dB";
}

std::string TransientActivityPill::shownValue() const
{
    if (valueText)
        return *valueText;
    // Only the plus has to be added here; a negative number brings its own minus from the
    // conversion.
    return (amount >= 0.0 ? "+" : "") + wholeNumberText(amount);
}

void TransientActivityPill::paint(juce::Graphics& g, juce::Rectangle<float> bounds) const
{
    const auto radius = bounds.getHeight() / 2.0f;
    g.setColour(juce::Colours::black.withAlpha(0.14f));
    g.fillRoundedRectangle(bounds, radius);
    g.setColour(juce::Colours::white.withAlpha(0.10f));
    // Pulled in by half the line width so that the one-pixel outline stays inside the bounds.
    g.drawRoundedRectangle(bounds.reduced(0.5f), radius - 0.5f, 1.0f);

    // The remove calls below shrink inner step by step, so their order is the layout: indicator,
    // gap, value from the right, gap, and the label gets what is left. With bounds 100 wide, 70
    // remain after the indicator; a value 30 wide takes 31 and leaves 36 for the label.
    auto inner = bounds.reduced(10.0f, 0.0f);
    const auto indicator = inner.removeFromLeft(5.0f).withSizeKeepingCentre(5.0f, 14.0f);
    // The opacity runs from 0.3 at level 0 to 0.92 at level 1, so an idle indicator stays faintly
    // visible.
    g.setColour(color.withAlpha(static_cast<float>(0.3 + 0.62 * checkedClamp(level, 0.0, 1.0))));
    g.fillRoundedRectangle(indicator, 2.5f);
    inner.removeFromLeft(5.0f);

    // Extra bold and bold take the one bold face installed.
    const juce::Font font(10.5f, juce::Font::bold);
    const auto value = utf8Text(shownValue());
    const auto valueRoom = std::max(inner.getWidth() - 3.0f, 0.0f);
    const auto valueWidth = std::min(font.getStringWidthFloat(value) + 1.0f, valueRoom);
    const auto valueArea = inner.removeFromRight(valueWidth);
    inner.removeFromRight(3.0f);
    g.setFont(font);
    g.setColour(juce::Colours::white.withAlpha(0.80f));
    g.drawText(utf8Text(label), inner, juce::Justification::centredLeft, true);
    // The font shrinks only for the value, and after the label has been drawn at full size. The
    // value is never cut, since a shortened number would mislead.
    g.setFont(ui::fitFontToWidth(font, value, valueArea.getWidth()));
    g.setColour(juce::Colours::white);
    g.drawText(value, valueArea, juce::Justification::centredRight, false);
}

// Returns three pills in either case, in the order in which pillBounds() returns its areas; the
// card's paint pairs the two lists by index.
std::vector<TransientActivityPill> transientShaperPills(const TransientShaperVisualizerInputs& inputs)
{
    const auto stats = TransientShaperVisualStats::fromFrames(inputs.frames.get());
    std::vector<TransientActivityPill> pills;
    const auto text = [](const char* english) { return ui::tr(english).toStdString(); };
    pills.push_back({ text("Attack"), stats.attackPeak, inputs.attack, attackOrange, std::nullopt });
    pills.push_back({ text("Body"), stats.bodyPeak, inputs.sustain, bodyBlue, std::nullopt });
    if (inputs.clip)
        pills.push_back({ text("Clip"), 1.0, 0.0, clipRed, text("On") });
    else
        pills.push_back({ text("Gain"), checkedClamp(std::abs(stats.meanGain), 0.0, 1.0), 0.0, stats.meanGain * 24.0 >= 0.0 ? gainMint : gainRose,
                          transientShaperGainText(stats.meanGain) });
    return pills;
}

TransientShaperGeometry layoutTransientShaperVisualizer(const std::vector<double>* frames, double attack, double sustain, double pump,
                                                        float width, float height)
{
    TransientShaperGeometry geometry;
    geometry.frame = juce::Rectangle<float>(width, height).reduced(1.0f);
    const auto& frame = geometry.frame;
    const auto h = static_cast<double>(frame.getHeight());
    const auto cy = static_cast<double>(frame.getCentreY());
    // The sign is dropped, so -50 and 50 both give 0.5, and anything beyond 100 counts as 100.
    // Attack and sustain are treated the same way below.
    const auto p = clampedToUnit(std::abs(pump) / 100.0);
    // A stronger pump lifts the line towards the centre and makes it clearer: for h = 100 it lies
    // 34 below the centre at p = 0 and 4 below at p = 1, while the opacity goes from 0.16 to 0.36.
    geometry.pumpY = static_cast<float>(cy + h * (0.34 - 0.3 * p));
    geometry.pumpOpacity = static_cast<float>(0.16 + 0.2 * p);

    const auto n = frames != nullptr ? frames->size() / valuesPerPoint : size_t { 0 };
    // A single point has no horizontal extent, and n - 1 would be a division by zero below. The
    // caller still gets the frame and the pump values.
    if (n <= 1)
        return geometry;
    geometry.placeholder = false;
    const auto a = clampedToUnit(std::abs(attack) / 100.0);
    const auto s = clampedToUnit(std::abs(sustain) / 100.0);
    for (auto* curve : { &geometry.input, &geometry.output, &geometry.attackEdge, &geometry.bodyEdge })
        curve->reserve(n);
    const auto left = static_cast<double>(frame.getX());
    const auto span = static_cast<double>(frame.getWidth());
    // One pass over the points builds all four curves.
    for (size_t i = 0; i < n; ++i)
    {
        const auto* point = frames->data() + i * valuesPerPoint;
        // The first point lands on the left edge and the last on the right edge, whatever the
        // count; three points sit at the left, the middle and the right.
        const auto x = static_cast<float>(left + static_cast<double>(i) / static_cast<double>(n - 1) * span);
        // The square root lifts quiet levels so that they stay visible: 0.04 is drawn at 0.2 of
        // the full swing and 0.25 at 0.5. Clamping first keeps negative input away from the root.
        const auto in = std::sqrt(clampedToUnit(point[0]));
        const auto out = std::sqrt(clampedToUnit(point[1]));
        geometry.input.emplace_back(x, static_cast<float>(cy - in * 0.34 * h));
        geometry.output.emplace_back(x, static_cast<float>(cy - out * 0.36 * h));
        // The attack area follows the input and the body area the output, each scaled by its own
        // setting. Minus goes up from the centre line and plus goes down, as y grows downwards.
        geometry.attackEdge.emplace_back(x, static_cast<float>(cy - in * (0.24 + 0.3 * a) * h));
        geometry.bodyEdge.emplace_back(x, static_cast<float>(cy + out * (0.18 + 0.24 * s) * h));
    }
    return geometry;
}

namespace
{
// From the centre line at the first point, along the edge, back to the centre line at the right.
juce::Path areaToCentre(const std::vector<juce::Point<float>>& edge, float cy, float right)
{
    juce::Path area;
    // Reserves three floats for each line (a marker and two coordinates) plus room for the start,
    // the last line and the closing mark.
    area.preallocateSpace(static_cast<int>(edge.size()) * 3 + 12);
    area.startNewSubPath(edge.front().x, cy);
    for (const auto& point : edge)
        area.lineTo(point);
    area.lineTo(right, cy);
    area.closeSubPath();
    return area;
}
} // namespace

TransientShaperVisualizerPainter::TransientShaperVisualizerPainter(std::shared_ptr<const std::vector<double>> frames, double attack,
                                                                   double sustain, double pump)
    : frames(std::move(frames)), attack(attack), sustain(sustain), pump(pump)
{
}

void TransientShaperVisualizerPainter::paint(juce::Graphics& g, float width, float height) const
{
    const auto geometry = layoutTransientShaperVisualizer(frames.get(), attack, sustain, pump, width, height);
    const auto& frame = geometry.frame;
    const auto cy = frame.getCentreY();

    g.setColour(juce::Colours::black.withAlpha(0.18f));
    g.fillRoundedRectangle(frame, std::min(0.18f * frame.getHeight(), 12.0f));
    g.setColour(juce::Colours::white.withAlpha(0.10f));
    g.drawLine(frame.getX() + 8.0f, cy, frame.getRight() - 8.0f, cy, 1.0f);

    if (geometry.placeholder)
    {
        const auto left = frame.getX();
        const auto span = frame.getWidth();
        juce::Path curve;
        curve.startNewSubPath(left + 10.0f, cy);
        curve.cubicTo(left + 0.3f * span, cy - 8.0f, left + 0.56f * span, cy + 8.0f, frame.getRight() - 10.0f, cy);
        g.setColour(juce::Colours::white.withAlpha(0.20f));
        g.strokePath(curve, roundPreviewStroke(2.0f));
        return;
    }

    // Both gradients run vertically and are nearly transparent at the centre line, so the areas
    // fade out where they meet. They are filled before the curves, which then lie on top.
    g.setGradientFill(
        juce::ColourGradient(attackOrange.withAlpha(0.28f), 0.0f, frame.getY(), attackOrange.withAlpha(0.02f), 0.0f, cy, false));
    g.fillPath(areaToCentre(geometry.attackEdge, cy, frame.getRight()));
    g.setGradientFill(juce::ColourGradient(bodyBlue.withAlpha(0.02f), 0.0f, cy, bodyBlue.withAlpha(0.22f), 0.0f, frame.getBottom(), false));
    g.fillPath(areaToCentre(geometry.bodyEdge, cy, frame.getRight()));

    g.setColour(juce::Colours::white.withAlpha(0.22f));
    g.strokePath(previewPolyline(geometry.input), roundPreviewStroke(1.2f));
    g.setColour(juce::Colours::white.withAlpha(0.78f));
    g.strokePath(previewPolyline(geometry.output), roundPreviewStroke(2.2f));

    juce::Path pumpLine;
    pumpLine.startNewSubPath(frame.getX() + 10.0f, geometry.pumpY);
    pumpLine.lineTo(frame.getRight() - 10.0f, geometry.pumpY);
    g.setColour(clipRed.withAlpha(geometry.pumpOpacity));
    g.strokePath(pumpLine, roundPreviewStroke(1.4f));
}

bool TransientShaperVisualizerPainter::shouldRepaint(const TransientShaperVisualizerPainter& previous) const noexcept
{
    // Comparing the shared pointers takes constant time; two separate lists with equal values
    // count as different.
    return frames != previous.frames || ! (attack == previous.attack) || ! (sustain == previous.sustain) || ! (pump == previous.pump);
}

// In the initialiser list the name inputs means the parameter, and the painter reads it after the
// member has been set. Moving the parameter into the member would hand the painter an empty frame
// pointer.
TransientShaperVisualizerCard::TransientShaperVisualizerCard(TransientShaperVisualizerInputs inputs)
    : inputs(inputs), painter(inputs.frames, inputs.attack, inputs.sustain, inputs.pump)
{
    setInterceptsMouseClicks(false, false);
}

void TransientShaperVisualizerCard::update(TransientShaperVisualizerInputs next)
{
    TransientShaperVisualizerPainter nextPainter(next.frames, next.attack, next.sustain, next.pump);
    // The pills also show the clip switch, which the envelopes do not draw.
    const auto changed = nextPainter.shouldRepaint(painter) || next.clip != inputs.clip;
    // Both members are overwritten only after the comparison, which needs their old values. They
    // are stored even without a repaint, so getInputs() returns the latest inputs.
    painter = std::move(nextPainter);
    inputs = std::move(next);
    if (changed)
        repaint();
}

bool TransientShaperVisualizerCard::isCompact(float offeredWidth) noexcept
{
    return std::isfinite(offeredWidth) && offeredWidth < compactBelowWidth;
}

float TransientShaperVisualizerCard::getPreferredHeight(float width) const
{
    return isCompact(width) ? 156.0f : 142.0f;
}

juce::Rectangle<float> TransientShaperVisualizerCard::paintingBounds() const
{
    const auto bounds = getLocalBounds().toFloat();
    // In the wide layout the painting ends exactly where the pills begin, 8 + 26 above the bottom.
    // In the compact one the two rows start 63 above it, so the upper row covers the last 13 of
    // the painting.
    const auto bottom = isCompact(bounds.getWidth()) ? 50.0f : 34.0f;
    return bounds.withTrimmedLeft(10.0f).withTrimmedRight(10.0f).withTrimmedTop(10.0f).withTrimmedBottom(bottom);
}

std::vector<juce::Rectangle<float>> TransientShaperVisualizerCard::pillBounds() const
{
    const auto bounds = getLocalBounds().toFloat();
    const auto row = bounds.reduced(8.0f, 0.0f);
    if (! isCompact(bounds.getWidth()))
    {
        // For a card 300 wide the row is 284 and each pill (284 - 12) / 3, about 90.7. The floor
        // at zero keeps a very narrow card from producing negative widths.
        const auto width = std::max((row.getWidth() - 12.0f) / 3.0f, 0.0f);
        const auto y = bounds.getBottom() - 8.0f - pillHeight;
        return { { row.getX(), y, width, pillHeight }, { row.getX() + width + 6.0f, y, width, pillHeight },
                 { row.getX() + 2.0f * (width + 6.0f), y, width, pillHeight } };
    }
    // Compact cards stack from the bottom up: at a height of 156 the third pill starts at 123 and
    // takes the full row, and the first two share the row at 93.
    const auto thirdY = bounds.getBottom() - 7.0f - pillHeight;
    const auto y = thirdY - 4.0f - pillHeight;
    const auto width = std::max((row.getWidth() - 4.0f) / 2.0f, 0.0f);
    return { { row.getX(), y, width, pillHeight }, { row.getX() + width + 4.0f, y, width, pillHeight },
             { row.getX(), thirdY, row.getWidth(), pillHeight } };
}

void TransientShaperVisualizerCard::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    paintEffectPreviewCardLook(g, bounds);
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(effectPreviewCardShape(bounds));
    {
        const auto painting = paintingBounds();
        // The inner saved state ends with this block and takes the shifted origin with it; the
        // pills after it need card coordinates again.
        juce::Graphics::ScopedSaveState inPainting(g);
        g.setOrigin(painting.getTopLeft().toInt());
        painter.paint(g, painting.getWidth(), painting.getHeight());
    }
    const auto pills = transientShaperPills(inputs);
    const auto areas = pillBounds();
    for (size_t i = 0; i < pills.size(); ++i)
        pills[i].paint(g, areas[i]);
}

} // namespace tramelo::widgets
