#pragma once

// The live card above the "Degrade" page's editors: three chips (mode,
// depth, focus) over a painting of where the effect acts on a logarithmic
// frequency axis (the focus profile, its band or tone line, a depth bar) and
// the live spectrum of its signal. The spectrum is the panel's latest
// analyser list, replaced and never changed, so the painter compares it by
// identity. Display only; message thread only.

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tramelo::widgets
{

// x of a frequency between 20 Hz and the top (20000 when the top is 20 or less).
double degradeLogFrequencyX(double hz, juce::Rectangle<double> plot, double topHz) noexcept;
// 0.15 octave at 0 %, 8 octaves at 100 %, quadratic between.
double degradeSpreadPercentToOctaves(double spreadPercent) noexcept;
// The band of that many octaves geometrically centred on the tone, within 20 Hz .. top.
std::pair<double, double> degradeBandEdgesHz(double topHz, double spreadPercent, double toneHz) noexcept;
// 0..1: a Gaussian over octaves around the tone for "Sine"; 1 inside the band
// and a Gaussian fall beyond its edges otherwise.
double degradeFocusProfileLevel(const std::string& mode, double hz, double topHz, double spreadPercent, double toneHz) noexcept;
// dB at a frequency, linear between bins; -120 where the spectrum says nothing.
double degradeSampleSpectrumAtHz(const std::vector<double>& spectrumDb, double binWidthHz, double hz, double nyquistHz) noexcept;

struct DegradePreviewInputs
{
    std::shared_ptr<const std::vector<double>> spectrumDb;
    double sampleRate = 44100.0; // 1000 or less counts as missing
    std::string mode = "Noise";
    double tone = 6000.0;
    double depth = 35.0;
    double spread = 40.0;
};

struct DegradeChipTexts
{
    std::string mode, depth, focus;
};

// The focus chip reads the band against the uncapped Nyquist.
DegradeChipTexts degradeChipTexts(const DegradePreviewInputs& inputs);

// Everything a paint draws, in painting coordinates.
struct DegradePreviewGeometry
{
    double nyquistHz = 0.0, topHz = 0.0, spectrumRate = 0.0, binWidthHz = 0.0, depth = 0.0;
    juce::Rectangle<float> plot;
    juce::Colour accent;
    std::vector<float> gridX;
    std::vector<juce::Point<float>> profile;
    bool sine = false;
    float toneX = 0.0f, bandLeft = 0.0f, bandRight = 0.0f;
    std::vector<juce::Point<float>> spectrum; // empty when the spectrum layer is not drawn
    juce::Rectangle<float> depthTrack, depthFill;
};

DegradePreviewGeometry layoutDegradePreview(const DegradePreviewInputs& inputs, float width, float height);

class DegradePreviewPainter
{
public:
    explicit DegradePreviewPainter(DegradePreviewInputs inputs) : inputs(std::move(inputs)) {}

    // The painting's top left is the graphics origin; `beneath` is the card's
    // fill, composited into the plot's panel (the card leaves it out there).
    void paint(juce::Graphics& g, float width, float height, juce::Colour beneath = juce::Colours::transparentBlack) const;
    // Another spectrum object, or any other value (NaN always counts).
    bool shouldRepaint(const DegradePreviewPainter& previous) const noexcept;
    const DegradePreviewInputs& getInputs() const noexcept { return inputs; }

private:
    DegradePreviewInputs inputs;
};

// Full width: a row of the three chips (1 : 1 : 2, 8 apart, 28 high), 10
// below it the 146-high painting, inside a margin of 10.
class DegradePreview : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr float margin = 10.0f;
    static constexpr float chipHeight = 28.0f;
    static constexpr float paintingHeight = 146.0f;

    explicit DegradePreview(DegradePreviewInputs inputs);

    // Repaints the card only when the painter's repaint test asks for it.
    void update(DegradePreviewInputs inputs);
    const DegradePreviewPainter& getPainter() const noexcept { return painter; }
    // The chip areas and the painting, in the card's coordinates.
    std::array<juce::Rectangle<float>, 3> chipBounds() const;
    juce::Rectangle<float> paintingBounds() const;

    float getPreferredHeight(float) const override;
    void paint(juce::Graphics& g) override;

    // One pill-shaped chip with its text centred and scaled down to fit.
    static void paintChip(juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text);

private:
    DegradePreviewPainter painter;
};

} // namespace tramelo::widgets
