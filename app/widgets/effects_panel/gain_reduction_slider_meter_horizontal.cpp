/*
 * Draws a reduction handed in through setValueDb() as a labelled bar with its value beside it; the
 * setter cleans the value and asks for the repaint, so paint() can divide and clamp without
 * further checks.
 */
#include "app/widgets/effects_panel/gain_reduction_slider_meter_horizontal.h"

#include "embedding/common/number_text.h"

#include <cmath>

namespace tramelo::widgets
{

GainReductionSliderMeterHorizontal::GainReductionSliderMeterHorizontal(std::string l, double fullScale)
    : label(std::move(l)), fullScaleDb(fullScale > 0.0 ? fullScale : 24.0)
{
    setInterceptsMouseClicks(false, false);
}

void GainReductionSliderMeterHorizontal::setValueDb(double reductionDb)
{
    const auto next = std::isfinite(reductionDb) ? std::max(0.0, reductionDb) : 0.0;
    // Measured from the last accepted value, so small steps add up: from 1.000, 1.006 is skipped
    // but 1.012 is taken.
    if (std::abs(next - valueDb) < 0.01)
        return;
    valueDb = next;
    repaint();
}

void GainReductionSliderMeterHorizontal::paint(juce::Graphics& g)
{
    auto b = getLocalBounds().toFloat();
    auto text = b.removeFromRight(54.0f);
    // Just the bar is limited: 30 dB over 24 fills it fully while the text reads "30.0 dB".
    const auto fraction = static_cast<float>(std::clamp(valueDb / fullScaleDb, 0.0, 1.0));
    g.setColour(juce::Colour(0x1FFFFFFF));
    g.fillRoundedRectangle(b, b.getHeight() / 2.0f);
    g.setColour(juce::Colour(0xFFFFB74D));
    g.fillRoundedRectangle(b.withWidth(b.getWidth() * fraction), b.getHeight() / 2.0f);
    g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.85f));
    g.setFont(juce::Font(11.0f));
    g.drawText(juce::String(label), b.reduced(8.0f, 0.0f), juce::Justification::centredLeft);
    g.drawText(juce::String(fixedDecimalsText(valueDb, 1)) + " dB", text, juce::Justification::centredRight);
}

} // namespace tramelo::widgets
