#pragma once

// The page's gain-reduction meter: a labelled horizontal bar filling from
// the left with the reduction in dB over its full scale, and the value.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace tramelo::widgets
{

class GainReductionSliderMeterHorizontal : public juce::Component
{
public:
    static constexpr int width = 220, height = 18;

    GainReductionSliderMeterHorizontal(std::string label, double fullScaleDb);

    // Repaints only when the shown value moves.
    void setValueDb(double reductionDb);
    double getValueDb() const noexcept { return valueDb; }
    const std::string& getLabel() const noexcept { return label; }

    void paint(juce::Graphics& g) override;

private:
    std::string label;
    double fullScaleDb;
    double valueDb = 0.0;
};

} // namespace tramelo::widgets
