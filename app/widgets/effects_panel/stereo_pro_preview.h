#pragma once

// The scope card above the "Stereo Pro" page's editors: the effect's recent
// output as a mid/side trace (mid upwards, side to the right) and three
// stage markers showing where a hard-left, a centred and a hard-right source
// land under the current settings. The scope frame is the panel's latest
// list of interleaved (left, right) pairs, replaced and never changed, so the
// painter compares it by identity; the markers are made from the parameter
// values by every update. Display only; message thread only.

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tramelo::widgets
{

struct StereoStageMarker
{
    std::string label;
    double x = 0.0;     // side, -1..1, negative to the left
    double y = 0.0;     // mid, -1..1, positive upwards
    double level = 0.0; // 0.35..1, sets the size
    juce::Colour color;
};

// 1.25 tanh(x / 1.25); 0 for a value that is not finite.
double softLimitStereoProPreviewSample(double sample) noexcept;
// One sample pair through the effect's stage transform.
std::pair<double, double> transformStereoProPreviewFrame(double asymmetry, double gain, double left, double right, double rotation,
                                                         double width) noexcept;
// "L", "C" and "R", in that order.
std::vector<StereoStageMarker> buildStereoProStageMarkers(double asymmetry, double gain, double rotation, double width);

struct StereoProTrace
{
    double scale = 0.18;
    std::vector<juce::Point<float>> points; // one per complete pair, oldest first
};

// The pairs as points in the plot: samples clamped to +-1.25, the scale the
// loudest mid or side times 1.08 within 0.18..1.25.
StereoProTrace layoutStereoProTrace(const std::vector<double>* scopePoints, juce::Rectangle<float> plot);
// The plot inside a painting: 4 in at the sides, 6 at the top, 12 at the bottom.
juce::Rectangle<float> stereoProPlot(float width, float height) noexcept;

class StereoProPreviewPainter
{
public:
    StereoProPreviewPainter(std::shared_ptr<const std::vector<double>> scopePoints,
                            std::shared_ptr<const std::vector<StereoStageMarker>> stageMarkers);

    // The painting's top left is the graphics origin; `beneath` is the card's
    // fill, composited into the plot's panel (the card leaves it out there).
    void paint(juce::Graphics& g, float width, float height, juce::Colour beneath = juce::Colours::transparentBlack) const;
    // Another scope list or marker list (by identity): every rebuild repaints.
    bool shouldRepaint(const StereoProPreviewPainter& previous) const noexcept
    {
        return scopePoints != previous.scopePoints || stageMarkers != previous.stageMarkers;
    }
    const std::vector<StereoStageMarker>& getStageMarkers() const noexcept { return *stageMarkers; }

private:
    std::shared_ptr<const std::vector<double>> scopePoints;
    std::shared_ptr<const std::vector<StereoStageMarker>> stageMarkers;
};

struct StereoProPreviewInputs
{
    std::shared_ptr<const std::vector<double>> scopePoints;
    double gain = 0.0;
    double width = 100.0;
    double asymmetry = 0.0;
    double rotation = 0.0;
};

// Full width, 156 high; the painting fills it inside 10 at the sides, 8 at top and bottom.
class StereoProPreview : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr float cardHeight = 156.0f;

    explicit StereoProPreview(const StereoProPreviewInputs& inputs);

    // Builds the markers anew, so the card repaints at every update.
    void update(const StereoProPreviewInputs& inputs);
    const StereoProPreviewPainter& getPainter() const noexcept { return painter; }

    float getPreferredHeight(float) const override { return cardHeight; }
    void paint(juce::Graphics& g) override;

private:
    static StereoProPreviewPainter painterFor(const StereoProPreviewInputs& inputs);

    StereoProPreviewPainter painter;
};

} // namespace tramelo::widgets
