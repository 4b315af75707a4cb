#pragma once

// The card above the "Transient Shaper" page's editors: the recent input and
// output envelopes with an attack area above and a body area below a centre
// line, a pump line, and three activity pills ("Attack", "Body", and "Gain"
// or "Clip") summing up the last few points. The frame list (six values a
// point, oldest first) is the panel's latest Transient Shaper visual frame,
// replaced and never changed, so the painter compares it by identity.
// Display only; message thread only.

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{

struct TransientShaperVisualStats
{
    double attackPeak = 0.0; // 0..1
    double bodyPeak = 0.0;   // 0..1
    double meanGain = 0.0;   // -1..1, dB / 24

    // Over the last 18 points at most; all zero without a point.
    static TransientShaperVisualStats fromFrames(const std::vector<double>* frames);
};

struct TransientActivityPill
{
    std::string label;
    double level = 0.0; // 0..1, strength of the indicator
    double amount = 0.0;
    juce::Colour color;
    std::optional<std::string> valueText;

    // The value text when there is one, else the amount as a signed whole number.
    std::string shownValue() const;
    // 26 high: indicator, label (cut with an ellipsis), value (scaled down to fit).
    void paint(juce::Graphics& g, juce::Rectangle<float> bounds) const;
};

// "+3.2 dB", "-1.5 dB": the sign decided before rounding.
std::string transientShaperGainText(double meanGain);

struct TransientShaperVisualizerInputs
{
    std::shared_ptr<const std::vector<double>> frames;
    double attack = 0.0;
    double pump = 0.0;
    double sustain = 0.0;
    bool clip = false;
};

// "Attack", "Body", then "Gain" or, with the clip switch on, "Clip".
std::vector<TransientActivityPill> transientShaperPills(const TransientShaperVisualizerInputs& inputs);

// The envelopes of a painting, in its coordinates; with one point or none only the placeholder is drawn.
struct TransientShaperGeometry
{
    juce::Rectangle<float> frame;
    bool placeholder = true;
    std::vector<juce::Point<float>> input, output, attackEdge, bodyEdge;
    float pumpY = 0.0f;
    float pumpOpacity = 0.0f;
};

TransientShaperGeometry layoutTransientShaperVisualizer(const std::vector<double>* frames, double attack, double sustain, double pump,
                                                        float width, float height);

class TransientShaperVisualizerPainter
{
public:
    TransientShaperVisualizerPainter(std::shared_ptr<const std::vector<double>> frames, double attack, double sustain, double pump);

    // The painting's top left is the graphics origin.
    void paint(juce::Graphics& g, float width, float height) const;
    // Another frame list (by identity) or another attack, sustain or pump (NaN always counts).
    bool shouldRepaint(const TransientShaperVisualizerPainter& previous) const noexcept;

private:
    std::shared_ptr<const std::vector<double>> frames;
    double attack, sustain, pump;
};

// 142 high, or 156 when narrower than 286 (compact): the painting inside 10
// at the sides and top and 34 (50) at the bottom, the pills over the bottom.
class TransientShaperVisualizerCard : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr float compactBelowWidth = 286.0f;

    explicit TransientShaperVisualizerCard(TransientShaperVisualizerInputs inputs);

    // Repaints when the painter's repaint test asks for it or the pills' inputs changed.
    void update(TransientShaperVisualizerInputs inputs);

    // Finite widths under 286 are compact; an unbounded one is wide.
    static bool isCompact(float offeredWidth) noexcept;
    float getPreferredHeight(float width) const override;
    juce::Rectangle<float> paintingBounds() const;
    std::vector<juce::Rectangle<float>> pillBounds() const;
    const TransientShaperVisualizerInputs& getInputs() const noexcept { return inputs; }

    void paint(juce::Graphics& g) override;

private:
    TransientShaperVisualizerInputs inputs;
    TransientShaperVisualizerPainter painter;
};

} // namespace tramelo::widgets
