/*
 * Turns the stereo parameters and a list of interleaved output samples into a mid/side scope card.
 * The parameters run through one frame transform for three probe sources to give the stage
 * markers, while the samples are fitted to the plot as a trace. A painter holds both lists by
 * shared pointer and draws them; the component replaces its painter on update. Markers are
 * computed when a painter is built, but the trace is laid out again at every paint. Card and
 * painter both take the plot from stereoProPlot, so their rectangles agree.
 */
#include "app/widgets/effects_panel/stereo_pro_preview.h"

#include "app/widgets/effects_panel/effect_parameter_helpers.h"
#include "app/widgets/effects_panel/effect_preview_card.h"
#include "embedding/common/checked_clamp.h"

#include <cmath>

namespace tramelo::widgets
{

// The slope is 1 at zero, so quiet samples pass nearly unchanged, while louder ones bend towards a
// ceiling of 1.25: an input of 1.0 gives about 0.83.
double softLimitStereoProPreviewSample(double sample) noexcept
{
    // Infinity becomes silence too, although tanh alone would put it at the ceiling. NaN must stop
    // here, or it would travel on into marker coordinates.
    if (! std::isfinite(sample))
        return 0.0;
    return 1.25 * std::tanh(sample / 1.25);
}

// Splits the pair into mid and side, weights each per output channel, divides by a common norm,
// then applies gain and the soft limit. At gain 0, width 100 and no asymmetry or rotation, all
// four weights are 1 and the norm is 2, so (1, 0) becomes (0.5, 0) before limiting and about
// (0.475, 0) after.
std::pair<double, double> transformStereoProPreviewFrame(double asymmetry, double gain, double left, double right, double rotation,
                                                         double width) noexcept
{
    const auto g = std::pow(10.0, gain / 20.0);
    const auto w = checkedClamp(width / 100.0, 0.0, 3.0);
    const auto a = checkedClamp(asymmetry / 100.0, -0.95, 0.95);
    const auto q = checkedClamp(rotation / 90.0, -1.0, 1.0);
    // Maps rotation -90..90 to an angle of 0 to pi/2. At 0 the angle is pi/4 and both mid weights
    // are 1; at 90 the left weight is about 0 and the right one is the square root of 2, so mid
    // moves wholly to the right.
    const auto theta = (q + 1.0) * juce::MathConstants<double>::pi / 4.0;
    const auto c = std::sqrt(2.0) * std::cos(theta);
    const auto s = std::sqrt(2.0) * std::sin(theta);
    // Asymmetry shifts side weight between the channels: 50 at width 100 gives 1.5 on the left and
    // 0.5 on the right. The 0.95 limit keeps both weights above zero while the width is.
    const auto wL = (1.0 + a) * w;
    const auto wR = (1.0 - a) * w;
    // Bounds the larger channel's summed weights. The floor of 1 means the division can only
    // attenuate. Gain is left out of the norm, so raising it still pushes the result into the
    // limiter.
    const auto norm = std::max({ 1.0, std::abs(c) + std::abs(wL), std::abs(s) + std::abs(wR) });
    const auto mid = (left + right) / 2.0;
    const auto side = (left - right) / 2.0;
    return { softLimitStereoProPreviewSample((c * mid + wL * side) / norm * g),
             softLimitStereoProPreviewSample(g * (s * mid - wR * side) / norm) };
}

std::vector<StereoStageMarker> buildStereoProStageMarkers(double asymmetry, double gain, double rotation, double width)
{
    // Dividing by the limiter's ceiling of 1.25 brings positions into -1..1. At neutral settings
    // the left source lands near (-0.19, 0.19) with level 0.38. The level floor of 0.35 keeps a
    // silent source's marker visible.
    const auto marker = [&](const char* label, juce::uint32 colour, double left, double right) {
        const auto [l, r] = transformStereoProPreviewFrame(asymmetry, gain, left, right, rotation, width);
        return StereoStageMarker { label, checkedClamp((r - l) * 0.5 / 1.25, -1.0, 1.0), checkedClamp((l + r) * 0.5 / 1.25, -1.0, 1.0),
                                   checkedClamp(std::max(std::abs(l), std::abs(r)) / 1.25, 0.35, 1.0), juce::Colour(colour) };
    };
    return { marker("L", 0xFF78BFFF, 1.0, 0.0), marker("C", 0xFFAEDAFF, 1.0, 1.0), marker("R", 0xFF4E9FFF, 0.0, 1.0) };
}

// The zero floors prevent a negative size in a very small card. A painting 140 high leaves a plot
// 122 high.
juce::Rectangle<float> stereoProPlot(float width, float height) noexcept
{
    return { 4.0f, 6.0f, std::max(width - 8.0f, 0.0f), std::max(height - 18.0f, 0.0f) };
}

// Works in two passes, since the scale depends on the loudest pair and must be known before the
// first point is placed.
StereoProTrace layoutStereoProTrace(const std::vector<double>* scopePoints, juce::Rectangle<float> plot)
{
    StereoProTrace trace;
    // Integer division drops an unpaired last sample, and a null list gives no pairs, so the
    // result is empty with the minimum scale.
    const auto pairs = scopePoints != nullptr ? scopePoints->size() / 2 : size_t { 0 };
    // A sample that is not a number is silence: clamped to the lower bound it
    // would draw a full-scale spike and shrink the whole trace to fit it.
    const auto midSide = [&](size_t i) {
        const auto l = finiteClamp((*scopePoints)[2 * i], -1.25, 1.25, 0.0);
        const auto r = finiteClamp((*scopePoints)[2 * i + 1], -1.25, 1.25, 0.0);
        // Side is right minus left here, the opposite sign to the frame transform's side, so that
        // right-heavy sound gets a positive x.
        return std::pair((l + r) / 2.0, (r - l) / 2.0);
    };
    auto peak = 0.0;
    for (size_t i = 0; i < pairs; ++i)
    {
        const auto [mid, side] = midSide(i);
        peak = std::max({ peak, std::abs(side), std::abs(mid) });
    }
    // The lower bound avoids division by zero and keeps near-silence small: a peak of 0.1 uses
    // 0.18 and reaches only 56% of the range. A peak of 0.5 gives 0.54 and reaches about 93%.
    trace.scale = checkedClamp(1.08 * peak, 0.18, 1.25);
    const auto centre = plot.getCentre().toDouble();
    const auto hx = 0.46 * plot.getWidth();
    const auto hy = 0.42 * plot.getHeight();
    trace.points.reserve(pairs);
    for (size_t i = 0; i < pairs; ++i)
    {
        const auto [mid, side] = midSide(i);
        // Screen y grows downwards, so mid is subtracted to point upwards.
        trace.points.emplace_back(static_cast<float>(centre.x + checkedClamp(side / trace.scale, -1.0, 1.0) * 0.94 * hx),
                                  static_cast<float>(centre.y - checkedClamp(mid / trace.scale, -1.0, 1.0) * 0.94 * hy));
    }
    return trace;
}

namespace
{

void disc(juce::Graphics& g, juce::Point<float> centre, float radius)
{
    g.fillEllipse(juce::Rectangle<float>(radius * 2.0f, radius * 2.0f).withCentre(centre));
}

// Semi-bold takes the bold face: only regular and bold are installed.
void drawEdgeLabel(juce::Graphics& g, const juce::String& text, juce::Point<float> topLeft)
{
    const juce::Font font(10.5f, juce::Font::bold);
    g.setFont(font);
    g.drawText(text, juce::Rectangle<float>(topLeft.x, topLeft.y, font.getStringWidthFloat(text) + 1.0f, font.getHeight()),
               juce::Justification::topLeft, false);
}

} // namespace

StereoProPreviewPainter::StereoProPreviewPainter(std::shared_ptr<const std::vector<double>> scopePoints,
                                                 std::shared_ptr<const std::vector<StereoStageMarker>> stageMarkers)
    : scopePoints(std::move(scopePoints)), stageMarkers(std::move(stageMarkers))
{
    // The parameter of the same name has already been moved from, so the member needs this->.
    // Markers are dereferenced unchecked later, whereas a null scope list is allowed.
    jassert(this->stageMarkers != nullptr);
}

void StereoProPreviewPainter::paint(juce::Graphics& g, float width, float height, juce::Colour beneath) const
{
    const auto plot = stereoProPlot(width, height);
    const auto centre = plot.getCentre();
    // These factors repeat those in layoutStereoProTrace; change them together, or rings and
    // markers lose their alignment with the trace.
    const auto hx = 0.46f * plot.getWidth();
    const auto hy = 0.42f * plot.getHeight();

    paintPreviewPlotPanel(g, plot, previewSteel.withAlpha(0.22f), beneath);

    g.setColour(previewPaleSteel.withAlpha(0.14f));
    g.drawLine(plot.getX(), centre.y, plot.getRight(), centre.y, 1.0f);
    g.drawLine(centre.x, plot.getY(), centre.x, plot.getBottom(), 1.0f);
    g.drawLine(plot.getX(), plot.getY(), plot.getRight(), plot.getBottom(), 1.0f);
    g.drawLine(plot.getX(), plot.getBottom(), plot.getRight(), plot.getY(), 1.0f);

    g.setColour(previewPaleSteel.withAlpha(0.08f));
    g.drawEllipse(juce::Rectangle<float>(1.7f * hx, 1.7f * hy).withCentre(centre), 1.0f);
    g.setColour(previewSteel.withAlpha(0.10f));
    g.drawEllipse(juce::Rectangle<float>(0.9f * hx, 0.9f * hy).withCentre(centre), 1.0f);

    const auto trace = layoutStereoProTrace(scopePoints.get(), plot);
    // A line needs two points; with fewer, only the grid, markers and labels appear.
    if (trace.points.size() >= 2)
    {
        g.setColour(previewSteel.withAlpha(0.38f));
        g.strokePath(previewPolyline(trace.points), roundPreviewStroke(1.55f));
        // One path for all the dots: a fill per dot cost more than the rest of the card.
        juce::Path dots;
        dots.preallocateSpace(static_cast<int>(trace.points.size()) * 26);
        for (const auto& point : trace.points)
            dots.addEllipse(juce::Rectangle<float>(1.25f, 1.25f).withCentre(point));
        g.setColour(previewPaleSteel.withAlpha(0.12f));
        g.fillPath(dots);
        g.setColour(previewSteel.withAlpha(0.90f));
        // Points run oldest first, so the last one is the newest and gets the highlighted dot and
        // its halo.
        disc(g, trace.points.back(), 3.6f);
        g.setColour(previewSteel.withAlpha(0.16f));
        disc(g, trace.points.back(), 6.8f);
    }

    const juce::Font labelFont(11.0f, juce::Font::bold);
    for (const auto& marker : *stageMarkers)
    {
        // Markers are scaled by the fixed ceiling and the trace by its own peak, so their
        // distances from the centre are not comparable.
        const juce::Point<float> at(centre.x + static_cast<float>(marker.x) * 0.82f * hx, centre.y - static_cast<float>(marker.y) * 0.82f * hy);
        // Levels of 0.35..1 give radii from 6.12 to 8.2.
        const auto radius = 5.0f + 3.2f * static_cast<float>(marker.level);
        g.setColour(marker.color.withAlpha(0.16f));
        disc(g, at, 1.9f * radius);
        g.setColour(marker.color);
        disc(g, at, radius);
        g.setColour(juce::Colours::white.withAlpha(0.22f));
        g.drawEllipse(juce::Rectangle<float>(2.0f * radius, 2.0f * radius).withCentre(at), 1.0f);
        const auto label = utf8Text(marker.label);
        const auto labelWidth = labelFont.getStringWidthFloat(label);
        g.setColour(juce::Colours::white);
        g.setFont(labelFont);
        g.drawText(label, juce::Rectangle<float>(at.x - labelWidth / 2.0f, at.y + radius + 5.0f, labelWidth + 1.0f, labelFont.getHeight()),
                   juce::Justification::topLeft, false);
    }

    g.setColour(juce::Colours::white.withAlpha(0.62f));
    drawEdgeLabel(g, "MONO", { centre.x - 18.0f, 4.0f });
    drawEdgeLabel(g, "WIDE", { centre.x - 14.0f, plot.getBottom() - 12.0f });
    drawEdgeLabel(g, "L", { 8.0f, centre.y - 8.0f });
    drawEdgeLabel(g, "R", { plot.getRight() - 10.0f, centre.y - 8.0f });
}

// Shares the scope list but allocates a new marker list. Being static, it can run in the
// constructor's initialiser before the painter exists.
StereoProPreviewPainter StereoProPreview::painterFor(const StereoProPreviewInputs& inputs)
{
    return StereoProPreviewPainter(inputs.scopePoints,
                                   std::make_shared<const std::vector<StereoStageMarker>>(
                                       buildStereoProStageMarkers(inputs.asymmetry, inputs.gain, inputs.rotation, inputs.width)));
}

StereoProPreview::StereoProPreview(const StereoProPreviewInputs& inputs) : painter(painterFor(inputs))
{
    setInterceptsMouseClicks(false, false);
}

void StereoProPreview::update(const StereoProPreviewInputs& inputs)
{
    replacePreviewPainter(*this, painter, painterFor(inputs));
}

void StereoProPreview::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto painting = bounds.reduced(10.0f, 8.0f);
    const auto origin = painting.getTopLeft().toInt();
    // The plot rectangle is relative to the painting, so the origin is added to express it in card
    // coordinates.
    paintEffectPreviewCardLookAround(g, bounds, stereoProPlot(painting.getWidth(), painting.getHeight()) + origin.toFloat(),
                                     previewPlotPanelRadius);
    juce::Graphics::ScopedSaveState saved(g);
    // The card shape is in component coordinates, so clipping has to come before the origin moves;
    // the saved state restores both afterwards.
    g.reduceClipRegion(effectPreviewCardShape(bounds));
    g.setOrigin(origin);
    painter.paint(g, painting.getWidth(), painting.getHeight(), effectPreviewCardFill());
}

} // namespace tramelo::widgets
