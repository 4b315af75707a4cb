/*
 * Turns gain-reduction readings into a drawn bar with a title and a dB scale. update() stores the
 * reading and feeds its fraction to the peak hold; a change there, or in the limited reading,
 * starts an animation whose ticks write the painter kept in painted. paint() draws the bar from
 * that painter, not from the newest reading, while the title text comes straight from the reading.
 * The hold falls by the time between updates, so it moves when update() is called and not from
 * painting.
 */
#include "app/widgets/effects_panel/gain_reduction_meter.h"

#include "app/ui/animation_clock.h"
#include "app/ui/curves.h"
#include "app/ui/tr.h"
#include "app/widgets/effects_panel/effect_param_page_rules.h"

#include <algorithm>
#include <cmath>

namespace tramelo::widgets
{
namespace
{
constexpr float gapBelowTitle = 6.0f;
constexpr float gapAboveScale = 6.0f;
const juce::Colour textColour(0xFFF4F4F4);

juce::Font titleFont()
{
    juce::Font f(11.0f, juce::Font::bold);
    f.setExtraKerningFactor(0.2f / 11.0f);
    return f;
}

juce::Font scaleFont() { return { 10.0f, juce::Font::bold }; }

// Any value that is not finite gives the lower bound, so plus infinity reads as lo and not as hi.
double limited(double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

// Fixed-point with halves away from zero.
juce::String fixed(double v, int decimals)
{
    // Rounds before the text is made: 3.25 with one decimal becomes 32.5, then 33, then "3.3".
    const double scale = std::pow(10.0, decimals);
    return juce::String(std::round(v * scale) / scale, decimals);
}
} // namespace

double PeakHold01::update(double value, double nowMs)
{
    // Whole milliseconds; a clock that cannot go back keeps this from ever being negative.
    const double elapsed = std::max(0.0, std::floor(nowMs - lastUpdateMs));
    lastUpdateMs = nowMs;
    // Limited before the comparison, so a NaN level counts as 0 and lets the peak fall instead of
    // sticking in held. With 0.8 held and a level of 0.2, 100 ms take it to 0.8 - 0.14 = 0.66; 500
    // ms would reach 0.1, so the level 0.2 is taken.
    value = limited(value, 0.0, 1.0);
    if (value > held)
        held = value;
    else
        held = std::max(value, limited(held - elapsed / 1000.0 * fallPerSecond, 0.0, 1.0));
    return held;
}

void GRSliderHorizontalPainter::paint(juce::Graphics& g, juce::Rectangle<float> size) const
{
    const float W = size.getWidth(), H = size.getHeight();
    // The drawing below counts from the bar's own corner; this shifts it to where the bar lies in
    // the component.
    const auto at = [&](float x, float y, float w, float h) { return juce::Rectangle<float>(x, y, w, h) + size.getPosition(); };

    g.setColour(juce::Colour(0xFF545B62));
    g.fillRoundedRectangle(at(0, 0, W, H), H / 2);
    g.setColour(juce::Colours::white.withAlpha(0.12f));
    g.drawRoundedRectangle(at(0.5f, 0.5f, W - 1, H - 1), (H - 1) / 2, 1.0f);

    const float inner = (H - 6) / 2;
    g.setColour(juce::Colours::white.withAlpha(0.10f));
    g.fillRoundedRectangle(at(3, 3, W - 6, H - 6), inner);

    // The fill travels inside a 3 px rim: at 220 wide it has 214 px, so a fraction of 0.5 fills
    // 107.
    const auto f = static_cast<float>(limited(fraction * (W - 6), 0.0, W - 6.0));
    if (f > 0.0f)
    {
        const auto fill = at(3, 3, f, H - 6);
        // The gradient spans the fill and not the track, so its end colour sits at the fill's
        // right edge at any length.
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFBBD3E4), fill.getX(), 0, juce::Colour(0xFFC89762), fill.getRight(), 0, false));
        // The radius shrinks with a short fill: at 18 high the inner radius is 6, but a fill 4 px
        // long gets 2.
        g.fillRoundedRectangle(fill, std::min(inner, f / 2));
    }

    // The thumb is 6 px wide and centred on the fill's end. At fraction 0 it covers 0 to 6, so it
    // stays within the left edge.
    const float x = std::clamp(3 + f, 3.0f, W - 3);
    g.setColour(textColour);
    g.fillRoundedRectangle(at(x - 3, 2, 6, H - 4), 3.0f);

    // Five steps of a fifth of the scale each.
    g.setColour(juce::Colours::black.withAlpha(0.16f));
    for (int i = 1; i <= 4; ++i)
    {
        // At 220 wide the first mark is centred at 3 + 214 / 5 = 45.8. The marks come after the
        // thumb and so show over it.
        const float tx = 3 + static_cast<float>(i) / 5.0f * (W - 6);
        g.fillRect(at(tx - 0.5f, 5, 1, H - 10));
    }
}

bool GRSliderHorizontalPainter::shouldRepaint(const GRSliderHorizontalPainter& old) const noexcept
{
    // NaN never equals itself, so it counts as a change.
    return ! (fraction == old.fraction) || ! (reductionDb == old.reductionDb);
}

juce::String GainReductionSliderMeterHorizontal::labelFor(const std::string& effectName)
{
    return ui::tr(juce::String::fromUTF8(reductionMeterLabel(effectName).c_str()));
}

// A reading that is zero, negative or not finite gives "-0.0 dB".
juce::String GainReductionSliderMeterHorizontal::reductionText(double reductionDb) { return "-" + fixed(limited(reductionDb, 0.0, 120.0), 1) + " dB"; }

GainReductionSliderMeterHorizontal::GainReductionSliderMeterHorizontal(Fields fields) : current(std::move(fields)), hold(ui::AnimationClock::nowMs())
{
    setInterceptsMouseClicks(false, false);
    // One tick of the animation: t runs from 0 to 1 between the two stored fractions. The bar's
    // area alone is repainted, as update() repaints the whole meter when its text changes.
    animation.onValue = [this](float t) {
        const GRSliderHorizontalPainter next { animationFrom + (animationTo - animationFrom) * t, limited(current.reductionDb, 0.0, 24.0), 24.0 };
        if (next.shouldRepaint(painted))
        {
            painted = next;
            repaint(barBounds().getSmallestIntegerContainer());
        }
    };
    // The first show starts empty: the held value is 0 until the page rebuilds.
    painted.reductionDb = limited(current.reductionDb, 0.0, 24.0);
}

void GainReductionSliderMeterHorizontal::update(Fields fields)
{
    // Compared before current is replaced, and as text: 3.21 and 3.24 both read "-3.2 dB" and
    // cause no full repaint.
    const bool textChanged = fields.label != current.label || reductionText(fields.reductionDb) != reductionText(current.reductionDb);
    current = std::move(fields);
    const double before = hold.heldValue();
    hold.update(targetFraction(), ui::AnimationClock::nowMs());
    // The second test covers a reading that changes while the held value stays: the tick is what
    // carries the new reading into painted, so an animation is started even with nowhere to move.
    if (hold.heldValue() != before || painted.reductionDb != limited(current.reductionDb, 0.0, 24.0))
        animateTowards(hold.heldValue());
    if (textChanged)
        repaint();
}

double GainReductionSliderMeterHorizontal::targetFraction() const
{
    // A full scale that is zero, negative or NaN counts as 24. A 6 dB reading then fills 0.25; 18
    // dB over a scale of 12 would be 1.5 and is limited to 1.
    const double full = current.maxReductionDb > 0.0 ? current.maxReductionDb : 24.0;
    return limited(limited(current.reductionDb, 0.0, 24.0) / full, 0.0, 1.0);
}

void GainReductionSliderMeterHorizontal::animateTowards(double fraction)
{
    // From what is drawn now, over the whole duration whatever the distance.
    animationFrom = painted.fraction;
    animationTo = fraction;
    // Both ends must be stored first. At t = 0 the tick yields the fraction already drawn, so
    // restarting in mid-animation makes no jump.
    animation.setValue(0.0f);
    animation.animateTo(1.0f, current.animationDurationMs, ui::Curves::easeOutCubic);
}

double GainReductionSliderMeterHorizontal::shownFraction() const noexcept { return painted.fraction; }

juce::Rectangle<float> GainReductionSliderMeterHorizontal::barBounds() const
{
    const float top = std::ceil(titleFont().getHeight()) + gapBelowTitle;
    return { 0.0f, top, static_cast<float>(getWidth()), current.barHeight };
}

float GainReductionSliderMeterHorizontal::getPreferredHeight(float) const
{
    // The same stack as barBounds() and paint() lay out; a height or gap changed in one has to
    // change in the others.
    return std::ceil(titleFont().getHeight()) + gapBelowTitle + current.barHeight + gapAboveScale + std::ceil(scaleFont().getHeight());
}

void GainReductionSliderMeterHorizontal::paint(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    const auto title = titleFont();
    const float titleHeight = std::ceil(title.getHeight());
    g.setFont(title);
    g.setColour(textColour);
    const auto number = reductionText(current.reductionDb);
    const float numberWidth = title.getStringWidthFloat(number);
    g.drawText(number, juce::Rectangle<float>(0, 0, width, titleHeight), juce::Justification::centredRight, false);
    // The number takes its width first; the label gets the rest less 8 px and is shortened with an
    // ellipsis.
    g.drawText(current.label, juce::Rectangle<float>(0, 0, std::max(0.0f, width - numberWidth - 8.0f), titleHeight), juce::Justification::centredLeft,
               true);

    const auto bar = barBounds();
    painted.paint(g, bar);

    const auto scale = scaleFont();
    g.setFont(scale);
    g.setColour(textColour.withAlpha(0.72f));
    const juce::Rectangle<float> row(0, bar.getBottom() + gapAboveScale, width, std::ceil(scale.getHeight()));
    const double full = current.maxReductionDb;
    g.drawText("0 dB", row, juce::Justification::centredLeft, false);
    // Rounded to whole dB: a full scale of 15 puts 7.5 in the middle, written "-8 dB".
    g.drawText("-" + juce::String(std::lround(full / 2)) + " dB", row, juce::Justification::centred, false);
    g.drawText("-" + juce::String(std::lround(full)) + " dB", row, juce::Justification::centredRight, false);
}

} // namespace tramelo::widgets
