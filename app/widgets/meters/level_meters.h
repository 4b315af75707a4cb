#pragma once

#include "tramelo_engine/meter_frame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace tramelo
{

// A stereo meter that repaints only when it is handed another frame object
// (the meter bus keeps a frame while its values stay the same), and then only
// the stretches of its lanes where a bar's end or a peak line moved. It keeps
// its picture in an image of its own, rewrites there the pixels of the
// stretches that moved and copies it straight into the window's bitmap: each
// drawing operation under a window's clip list pays for intersecting the list
// again.
class FrameMeter : public juce::Component
{
public:
    using Frame = std::shared_ptr<const MeterFrame>;

    explicit FrameMeter(Frame initial);

    void setFrame(Frame next);
    const Frame& frame() const noexcept { return current; }
    // A plain colour under the meter, drawn into its picture: the fill of
    // what it lies on, which leaves the meter's area to it. Transparent: none.
    void setBacking(juce::Colour colour);

    // The pixels that differ between the meter showing one frame and the other.
    juce::RectangleList<int> areaChangedBetween(const MeterFrame& before, const MeterFrame& after) const;

    // What does not move (drawn once per size), then each lane's levels; an
    // opaque meter blits its kept picture of both.
    void paint(juce::Graphics& g) final;

protected:
    struct Lane
    {
        juce::Rectangle<float> area;
        float peakLineWidth;
        float rmsOpacity;
    };
    // The left and the right lane at the current size.
    virtual std::array<Lane, 2> lanes() const = 0;
    // Everything but the lanes, which the meter fills faintly on top.
    virtual void paintStaticLayer(juce::Graphics& g) = 0;
    // Faint vertical lines at the levels, across the area.
    static void paintTicks(juce::Graphics& g, juce::Rectangle<float> area, std::initializer_list<double> dbfs);

private:
    // One fill of a lane's levels: a stretch of a gradient image, or a colour.
    struct LevelFill
    {
        juce::Rectangle<float> area;
        const juce::Image* image;
        juce::Colour colour;
    };
    // A frame's levels on the meter's scale (0..1 along a lane), left lane first.
    struct Units
    {
        std::array<float, 2> rms, peak;
    };
    static Units unitsOf(const MeterFrame& frame);
    // Hands each stretch whose pixels differ between two frames' levels to add.
    template <typename Add>
    void forEachChange(const Units& before, const Units& after, Add&& add) const;
    // A lane's levels: RMS bar in the scale's gradient, the pale stretch up
    // to the peak and, from half a pixel on, a bright peak line.
    void addLevelFills(std::vector<LevelFill>& into, const Lane& lane, float rms, float peak);
    void paintLevels(juce::Graphics& g, const Lane& lane, float rms, float peak);
    // Brings the kept picture to the current frame: whole through JUCE at a
    // new size, else by writing the pixels of the stretches that moved.
    void compose();
    // The scale's gradient across a lane, at an opacity, drawn once for the
    // meter's size: a gradient fill builds its colour table on every fill.
    const juce::Image& laneGradient(float opacity, juce::Rectangle<float> lane);

    Frame current;
    // The current frame's.
    Units shown;
    struct Gradient
    {
        float opacity;
        juce::Rectangle<float> lane;
        juce::Image image;
        // The static layer with the gradient over it whole.
        juce::Image over {};
    };
    std::array<Gradient, 2> gradients {};
    juce::Colour backing;
    juce::Image staticLayer;
    juce::Image composed;
    // Where the kept picture differs from the current frame's.
    juce::RectangleList<int> moved;
    // Kept from one paint to the next, not allocated anew.
    std::vector<LevelFill> fills;
};

// The two-lane dB meter of the master tile, with a scale under the lanes.
class TrackGainStagingDbMeter : public FrameMeter
{
public:
    using FrameMeter::FrameMeter;

protected:
    std::array<Lane, 2> lanes() const override;
    void paintStaticLayer(juce::Graphics& g) override;
};

// The thin two-lane meter of a row view.
class MiniStereoMeterHorizontal : public FrameMeter
{
public:
    explicit MiniStereoMeterHorizontal(Frame initial);

protected:
    std::array<Lane, 2> lanes() const override;
    void paintStaticLayer(juce::Graphics& g) override;
};

// A held peak as a pill-shaped dBFS readout in the level's colour.
class HeaderDbfsReadoutPro : public juce::Component
{
public:
    static constexpr float readoutHeight = 30.0f;

    HeaderDbfsReadoutPro(juce::String text, juce::Colour colour);

    void setReadout(juce::String text, juce::Colour colour);
    static constexpr float verticalMargin = 3.0f;
    // Inside the pill, either side of the text: 8 px from 64 px wide, else 5.
    float sideMargin() const noexcept;
    // The pill at the top centre of the readout: the text and its margins.
    juce::Rectangle<float> pillBounds() const;
    void paint(juce::Graphics& g) override;

private:
    static juce::Font font();

    juce::String text;
    juce::Colour colour;
};

} // namespace tramelo
