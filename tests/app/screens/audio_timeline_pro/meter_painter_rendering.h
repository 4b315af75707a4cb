#pragma once

#include "tramelo_engine/meter_frame.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <memory>

namespace tramelo::testing
{

// Meter painters are drawn four times magnified, so their half-pixel lanes
// and ticks show in the goldens and can be told apart in pixel checks.
constexpr int meterRenderScale = 4;

inline std::shared_ptr<const MeterFrame> meterFrame(double peakLeft, double peakRight, double rmsLeft, double rmsRight)
{
    return std::make_shared<const MeterFrame>(MeterFrame { { peakLeft, peakRight, rmsLeft, rmsRight }, false });
}

inline double amplitudeOfDbfs(double dbfs)
{
    return std::pow(10.0, dbfs / 20.0);
}

// The frames every meter golden shows: silence, RMS up to the peak, RMS at
// -6 dBFS under peaks at -3 dBFS (the right channel 6 dB lower), full scale.
struct MeterGoldenFrame
{
    const char* name;
    std::shared_ptr<const MeterFrame> frame;
};

inline std::vector<MeterGoldenFrame> meterGoldenFrames()
{
    const double minus3 = amplitudeOfDbfs(-3), minus6 = amplitudeOfDbfs(-6), minus9 = amplitudeOfDbfs(-9),
                 minus12 = amplitudeOfDbfs(-12);
    return {
        { "silent", std::make_shared<const MeterFrame>() },
        { "rms_at_peak", meterFrame(amplitudeOfDbfs(-20), amplitudeOfDbfs(-30), amplitudeOfDbfs(-20), amplitudeOfDbfs(-30)) },
        { "rms_under_peak", meterFrame(minus3, minus9, minus6, minus12) },
        { "full_scale", meterFrame(1.0, 1.0, minus3, minus3) },
    };
}

// Paints into a transparent ARGB image of width x height logical pixels.
template <typename Painter>
juce::Image renderMeterPainter(const Painter& painter, int width, int height)
{
    juce::Image image(juce::Image::ARGB, width * meterRenderScale, height * meterRenderScale, true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(static_cast<float>(meterRenderScale)));
    painter.paint(g, { 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height) });
    return image;
}

// The colour at a logical position.
inline juce::Colour meterPixel(const juce::Image& image, float x, float y)
{
    return image.getPixelAt(static_cast<int>(x * meterRenderScale), static_cast<int>(y * meterRenderScale));
}

} // namespace tramelo::testing
