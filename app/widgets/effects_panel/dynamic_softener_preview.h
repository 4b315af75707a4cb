#pragma once

// The live card above the "Dynamic Softener" page's editors: per analysis
// band, the signal level and the gain reduction the effect applies now,
// against its working range and the most reduction its settings allow. The
// frame is the panel's latest Dynamic Softener frame (triples of centre Hz,
// level dB, reduction dB), a list the poll replaces and never changes, so the
// painter compares it by identity. Display only; message thread only.

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{

namespace dynamic_softener_preview
{

struct Band
{
    double hz = 0.0;
    double levelDb = 0.0;
    double reductionDb = 0.0;
};

// Under the plot a strip of 18 holds the labels; the plot is at least 36 high.
double plotHeight(double canvasHeight) noexcept;
// 20 Hz at the left edge, 20 kHz at the right, logarithmic.
double xForHz(double hz, double width) noexcept;
double smoothStep(double edge0, double edge1, double v) noexcept;
// 1 inside Low..High, falling smoothly to 0 over 0.44 octave either side of each edge.
double rangeWeightForHz(double hz, double lowHz, double highHz) noexcept;
// The largest reduction drawn: the Cut Limit, at least 1 dB (also when it is not a number).
double cutDb(double cutLimitDb) noexcept;
// Complete triples with a positive frequency, level and reduction clamped
// (reduction to the cut, itself at least 1 dB); 48 placeholder bands (two
// gentle waves around -82 dB, no reduction) when none is accepted.
std::vector<Band> readFrame(const std::vector<double>* frame, double cutLimitDb);

} // namespace dynamic_softener_preview

struct DynamicSoftenerPreviewInputs
{
    std::shared_ptr<const std::vector<double>> frame;
    std::string mode = "Gentle"; // not drawn: only a repaint trigger
    double depthPercent = 55.0;
    double focusPercent = 55.0;
    double cutLimitDb = 18.0;
    double lowRangeHz = 20.0;
    double highRangeHz = 20000.0;
};

// Everything a paint draws, in canvas coordinates.
struct DynamicSoftenerPreviewGeometry
{
    struct Bar
    {
        float x, halfWidth, bottom;
    };

    float plotHeight = 0.0f;
    float middle = 0.0f;
    bool active = false;
    std::vector<juce::Point<float>> level;     // the level line, edge to edge
    std::vector<juce::Point<float>> potential; // 129 points of the most reduction allowed
    std::vector<juce::Point<float>> reduction; // the live reduction line, edge to edge
    std::vector<Bar> bars;
    float rangeLeft = 0.0f, rangeRight = 0.0f;
};

// Empty (nothing drawn) unless the canvas is more than 1 wide and high.
std::optional<DynamicSoftenerPreviewGeometry> layoutDynamicSoftenerPreview(const DynamicSoftenerPreviewInputs& inputs, float width,
                                                                            float height);

class DynamicSoftenerPreviewPainter
{
public:
    explicit DynamicSoftenerPreviewPainter(DynamicSoftenerPreviewInputs inputs) : inputs(std::move(inputs)) {}

    // The canvas's top left is the graphics origin. `beneath` is a fill the
    // background is composited over in one pass (the card's, which the card
    // then leaves out under the canvas).
    void paint(juce::Graphics& g, float width, float height, juce::Colour beneath = juce::Colours::transparentBlack) const;
    // Another frame object, other mode text, or any other number (NaN always counts).
    bool shouldRepaint(const DynamicSoftenerPreviewPainter& previous) const noexcept;
    const DynamicSoftenerPreviewInputs& getInputs() const noexcept { return inputs; }

private:
    DynamicSoftenerPreviewInputs inputs;
};

// Full width, 120 high; the painter fills the card inset by 8, clipped to radius 12.
class DynamicSoftenerPreview : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr float cardHeight = 120.0f;

    explicit DynamicSoftenerPreview(DynamicSoftenerPreviewInputs inputs);

    // Repaints the card only when the painter's repaint test asks for it.
    void update(DynamicSoftenerPreviewInputs inputs);
    const DynamicSoftenerPreviewPainter& getPainter() const noexcept { return painter; }

    float getPreferredHeight(float) const override { return cardHeight; }
    void paint(juce::Graphics& g) override;

private:
    DynamicSoftenerPreviewPainter painter;
};

} // namespace tramelo::widgets
