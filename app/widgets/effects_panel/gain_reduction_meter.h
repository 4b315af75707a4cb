#pragma once

// The dynamics pages' horizontal gain-reduction meter: a title with the
// present reduction, a bar that follows a held peak falling back at 1.4 full
// scales a second, and a dB scale. Read-only. The page keeps one meter at its
// place and hands it every rebuild's reading through update(), so the held
// peak lives as long as the meter keeps its place and starts from empty when
// the page opens anew.

#include "app/ui/animation_controller.h"
#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace tramelo::widgets
{

// The held value of a level 0..1: taken at once when the level rises, falling
// by 1.4 a second (never below the level) as updates arrive. Time is in
// milliseconds of a monotonic clock, so a step of the wall clock cannot raise it.
class PeakHold01
{
public:
    static constexpr double fallPerSecond = 1.4;

    explicit PeakHold01(double nowMs) : lastUpdateMs(nowMs) {}

    double update(double value, double nowMs);
    double heldValue() const noexcept { return held; }

private:
    double held = 0.0;
    double lastUpdateMs;
};

// The bar, drawn on its own canvas (220 x 18 on the page).
struct GRSliderHorizontalPainter
{
    double fraction = 0.0;
    double reductionDb = 0.0;
    double maxReductionDb = 24.0;

    void paint(juce::Graphics& g, juce::Rectangle<float> size) const;
    // A value that is not a number counts as changed.
    bool shouldRepaint(const GRSliderHorizontalPainter& old) const noexcept;
};

class GainReductionSliderMeterHorizontal : public juce::Component, public ui::PreferredHeight
{
public:
    struct Fields
    {
        // The displayed reduction in dB, positive.
        double reductionDb = 0.0;
        double maxReductionDb = 24.0;
        juce::String label = "Gain Reduction";
        float barWidth = 220.0f;
        float barHeight = 18.0f;
        int animationDurationMs = 90;
    };

    // "Limiting", "Clipping" or "Gain Reduction" for the effect's page, translated.
    static juce::String labelFor(const std::string& effectName);
    // "-" and the reduction limited to 0..120 with one decimal, " dB".
    static juce::String reductionText(double reductionDb);

    explicit GainReductionSliderMeterHorizontal(Fields fields);

    // The page rebuilt: the held peak takes the new reading.
    void update(Fields fields);

    const Fields& fields() const noexcept { return current; }
    double heldValue() const noexcept { return hold.heldValue(); }
    // The bar's fill as drawn now.
    double shownFraction() const noexcept;
    juce::Rectangle<float> barBounds() const;

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;

private:
    double targetFraction() const;
    void animateTowards(double fraction);

    Fields current;
    PeakHold01 hold;
    ui::AnimationController animation;
    double animationFrom = 0.0, animationTo = 0.0;
    GRSliderHorizontalPainter painted;
};

} // namespace tramelo::widgets
