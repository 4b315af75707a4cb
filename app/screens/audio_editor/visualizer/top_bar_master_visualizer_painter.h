#pragma once

#include "app/screens/audio_editor/visualizer/top_bar_master_visualizer_state.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tramelo
{

// What one picture of the master visualizer is drawn from; a painter
// repaints only when one of these differs.
struct TopBarMasterVisualizerPicture
{
    TopBarVisualizerSamples samples;
    std::vector<double> spectrum;
    double sampleRate = TopBarMasterVisualizerState::initialSampleRate;
    double level = 0.0;
    MeterBus::Frame frame;
    bool clipped = false;
    TopBarVisualizerMode mode = TopBarVisualizerMode::spectrum;

    static TopBarMasterVisualizerPicture of(const TopBarMasterVisualizerState& state);
    bool operator==(const TopBarMasterVisualizerPicture&) const = default;
};

// The log frequency axis from 30 Hz to the display maximum: the fraction of
// the plot width a frequency sits at.
double topBarFrequencyFraction(double frequencyHz, double maxHz) noexcept;

// Draws the picture into the bounds; clipped to their rounded rectangle.
void paintTopBarMasterVisualizer(juce::Graphics& g, juce::Rectangle<float> bounds, const TopBarMasterVisualizerPicture& picture);

// The painted layer: repaints itself only for a changed picture.
class TopBarMasterVisualizerPainter : public juce::Component
{
public:
    TopBarMasterVisualizerPainter();
    void setPicture(TopBarMasterVisualizerPicture next);
    const TopBarMasterVisualizerPicture& getPicture() const noexcept { return picture; }
    int repaintRequests() const noexcept { return requests; }
    void paint(juce::Graphics& g) override;

private:
    TopBarMasterVisualizerPicture picture;
    int requests = 0;
};

} // namespace tramelo
