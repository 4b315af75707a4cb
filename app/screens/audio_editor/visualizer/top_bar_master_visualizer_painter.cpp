#include "app/screens/audio_editor/visualizer/top_bar_master_visualizer_painter.h"

#include "app/helpers/media/blurred_mask.h"
#include "app/helpers/media/coverage_mask.h"
#include "app/helpers/media/direct_canvas.h"
#include "app/helpers/media/expanded_mask.h"
#include "app/helpers/timeline/dbfs_meter_visuals.h"
#include "app/screens/audio_editor/visualizer/top_bar_spectrum_analyzer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tramelo
{
namespace
{

constexpr double lowestHz = 30.0;
constexpr double invSqrt2 = 0.7071067811865476;
const juce::Colour accent { 0xFF7FD8FF };
const juce::Colour warm { 0xFFB58CFF };

constexpr float clipRadius = 14.0f;

// The rounded clip of the bounds, applied only once something may be drawn
// outside the plot: a path clip makes every later fill intersect it, and the
// plot usually lies whole inside it, where the clip changes no pixel.
class RoundedClip
{
public:
    RoundedClip(juce::Graphics& g, juce::Rectangle<float> bounds, juce::Rectangle<float> plot) : g(g), bounds(bounds)
    {
        if (! holdsWhole(bounds, plot))
            applyForOutsideThePlot();
    }

    void applyForOutsideThePlot()
    {
        if (applied)
            return;
        applied = true;
        juce::Path clip;
        clip.addRoundedRectangle(bounds, clipRadius);
        g.reduceClipRegion(clip);
    }

private:
    // Whether every pixel the plot touches is fully inside the rounded
    // rectangle (as the path clip rounds its corners, with a pixel to spare
    // for its smoothed edge).
    static bool holdsWhole(juce::Rectangle<float> bounds, juce::Rectangle<float> plot)
    {
        const auto outer = plot.expanded(1.0f);
        if (! bounds.contains(outer))
            return false;
        const float r = std::min({ clipRadius, bounds.getWidth() * 0.5f, bounds.getHeight() * 0.5f });
        const float dx = std::max(0.0f, r - std::min(outer.getX() - bounds.getX(), bounds.getRight() - outer.getRight()));
        const float dy = std::max(0.0f, r - std::min(outer.getY() - bounds.getY(), bounds.getBottom() - outer.getBottom()));
        return dx == 0.0f || dy == 0.0f || dx * dx + dy * dy <= r * r;
    }

    juce::Graphics& g;
    juce::Rectangle<float> bounds;
    bool applied = false;
};

float unitOfDb(double db)
{
    return static_cast<float>(std::clamp((std::clamp(db, -90.0, 0.0) + 90.0) / 90.0, 0.0, 1.0));
}

using Polyline = std::vector<CoverageMask::Point>;

juce::Path pathThrough(std::span<const CoverageMask::Point> points)
{
    juce::Path path;
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        if (i == 0)
            path.startNewSubPath(points[i].x, points[i].y);
        else
            path.lineTo(points[i].x, points[i].y);
    }
    return path;
}

// The device's scale when it is whole: there a mask in device pixels lands
// on them exactly. Zero otherwise.
int wholeDeviceScale(juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int k = static_cast<int>(scale);
    return k >= 1 && static_cast<float>(k) == scale ? k : 0;
}

CoverageMask& sharedMask()
{
    // Message thread only, as painting is; kept for its storage.
    static CoverageMask mask;
    return mask;
}

// Fills a single-channel image with the mask's cover.
juce::Image imageOf(CoverageMask& mask)
{
    juce::Image image(juce::Image::SingleChannel, mask.width(), mask.height(), false);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    mask.resolveInto(pixels.data, pixels.lineStride);
    return image;
}

// Strokes a polyline in device pixels into the shared mask, reaching one
// unit of the given scale beyond the stroke; the mask's area in device pixels.
juce::Rectangle<int> strokeIntoMask(std::span<const CoverageMask::Point> device, float width, float scale, CoverageMask::Join join,
                                    CoverageMask::Cap cap)
{
    const auto area = DirectCanvas::boundsOf(device).expanded(width * 0.5f + scale).getSmallestIntegerContainer();
    auto& mask = sharedMask();
    mask.reset(area.getWidth(), area.getHeight());
    Polyline local(device.size());
    for (std::size_t i = 0; i < device.size(); ++i)
        local[i] = { device[i].x - static_cast<float>(area.getX()), device[i].y - static_cast<float>(area.getY()) };
    mask.strokePolyline(local, width, join, cap);
    return area;
}

// Strokes a polyline with the current colour or gradient. At a whole device
// scale it is drawn into a coverage mask of device pixels and filled in one
// image draw: the trace crosses itself many times, each crossing an edge the
// renderer's path filler sorts on every row.
void strokePolyline(juce::Graphics& g, std::span<const CoverageMask::Point> points, float width, juce::PathStrokeType::JointStyle joints,
                    juce::PathStrokeType::EndCapStyle caps)
{
    if (points.size() < 2)
        return;
    const int k = wholeDeviceScale(g);
    if (k == 0)
    {
        g.strokePath(pathThrough(points), juce::PathStrokeType(width, joints, caps));
        return;
    }
    const float scale = static_cast<float>(k);
    Polyline device(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        device[i] = { points[i].x * scale, points[i].y * scale };
    const auto area = strokeIntoMask(device, width * scale, scale,
                                      joints == juce::PathStrokeType::curved ? CoverageMask::Join::round : CoverageMask::Join::bevel,
                                      caps == juce::PathStrokeType::rounded ? CoverageMask::Cap::round : CoverageMask::Cap::butt);
    g.drawImageTransformed(imageOf(sharedMask()),
                           juce::AffineTransform::scale(1.0f / scale)
                               .translated(static_cast<float>(area.getX()) / scale, static_cast<float>(area.getY()) / scale),
                           true);
}

// A polyline stroked in the canvas's device pixels into the shared mask:
// its cover, row after row (or column after column), and where it lands.
struct StrokeCover
{
    juce::Rectangle<int> area;
    const std::uint8_t* cover = nullptr;
};

enum class CoverLayout
{
    rows,
    columns
};

// By columns, each column's run of rows that may be covered goes to
// columnRuns where given.
StrokeCover strokeCover(const DirectCanvas& canvas, std::span<const CoverageMask::Point> points, float width, CoverageMask::Join join,
                        CoverageMask::Cap cap, CoverLayout layout = CoverLayout::rows, std::span<const CoverageMask::Run>* columnRuns = nullptr)
{
    // By columns the stroke is drawn turned over its diagonal: the mask's
    // rows are then the device's columns, and its resolve, which sums a row
    // only between its first and last touched cells, sums a curve that runs
    // along the rows only over the few cells about it in each column.
    const bool turned = layout == CoverLayout::columns;
    Polyline device(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const auto d = canvas.toDevice(points[i]);
        device[i] = turned ? CoverageMask::Point { d.y, d.x } : d;
    }
    const auto area = strokeIntoMask(device, width * canvas.scale(), canvas.scale(), join, cap);
    // Kept for its storage; message thread only.
    static std::vector<std::uint8_t> cover;
    static std::vector<CoverageMask::Run> runs;
    cover.resize(static_cast<std::size_t>(area.getWidth()) * static_cast<std::size_t>(area.getHeight()));
    runs.resize(turned && columnRuns != nullptr ? static_cast<std::size_t>(area.getHeight()) : 0);
    sharedMask().resolveInto(cover.data(), area.getWidth(), runs);
    if (columnRuns != nullptr)
        *columnRuns = runs;
    if (turned)
        return { { area.getY(), area.getX(), area.getHeight(), area.getWidth() }, cover.data() };
    return { area, cover.data() };
}

// Draws a glow mask of the given area, each of its pixels unitsPerPixel
// units wide, at the device's scale: straight into the bitmap where the
// canvas is given and the mask lands on whole device pixels.
void drawGlowMask(juce::Graphics& g, DirectCanvas* canvas, const juce::Image& mask, juce::Rectangle<int> area, int unitsPerPixel, juce::Colour colour,
                  float opacity, RoundedClip& clip)
{
    g.setColour(colour.withAlpha(opacity));
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto origin = juce::AffineTransform::scale(static_cast<float>(unitsPerPixel))
                            .translated(static_cast<float>(area.getX()), static_cast<float>(area.getY()));
    if (const int k = static_cast<int>(scale); static_cast<float>(k) == scale)
    {
        // At a whole scale the mask is expanded here, as the renderer's
        // smoothed scaling would, and then blitted: the renderer's own
        // scaling filters every device pixel through its general path.
        const ExpandedMask expanded(mask, k * unitsPerPixel);
        const auto at = canvas != nullptr ? canvas->toDevice(CoverageMask::Point { static_cast<float>(area.getX()), static_cast<float>(area.getY()) })
                                          : CoverageMask::Point { 0.5f, 0.5f };
        if (canvas != nullptr && canvas->scale() == scale && at.x == std::floor(at.x) && at.y == std::floor(at.y))
        {
            canvas->blendExpandedMask({ static_cast<int>(at.x), static_cast<int>(at.y) }, expanded, colour.withAlpha(opacity));
            return;
        }
        clip.applyForOutsideThePlot();
        g.drawImageTransformed(expanded.image(), juce::AffineTransform::scale(1.0f / (scale * static_cast<float>(unitsPerPixel))).followedBy(origin),
                               true);
        return;
    }
    clip.applyForOutsideThePlot();
    g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
    g.drawImageTransformed(mask, origin, true);
}

// A glow: the stroke at its own width drawn into a mask of one pixel per
// four units, blurred there with the blur's size as its standard deviation,
// then scaled to the device and blended. Drawn and blurred at device
// resolution, a trace that turns hundreds of times would cost more than
// the whole poll may; a glow this soft keeps its look at a sixteenth of the
// pixels of a device at scale 2.
void strokeGlow(juce::Graphics& g, DirectCanvas* canvas, std::span<const CoverageMask::Point> points, float stroke, float blur,
                juce::Colour colour, float opacity, RoundedClip& clip)
{
    if (points.size() < 2)
        return;
    constexpr int unitsPerPixel = 4;
    constexpr float pixelsPerUnit = 1.0f / static_cast<float>(unitsPerPixel);
    const float sigma = blur * pixelsPerUnit;
    // What the blur spreads, and a pixel to spare on every side, which the
    // smoothed scaling reads.
    const float margin = stroke * 0.5f + static_cast<float>((BlurredMask::reach(sigma) + 1) * unitsPerPixel);
    auto area = DirectCanvas::boundsOf(points).expanded(margin).getSmallestIntegerContainer();
    if (area.isEmpty())
        return;
    area.setSize((area.getWidth() + unitsPerPixel - 1) / unitsPerPixel * unitsPerPixel,
                 (area.getHeight() + unitsPerPixel - 1) / unitsPerPixel * unitsPerPixel);
    Polyline local(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        local[i] = { (points[i].x - static_cast<float>(area.getX())) * pixelsPerUnit, (points[i].y - static_cast<float>(area.getY())) * pixelsPerUnit };
    juce::Image mask(juce::Image::SingleChannel, area.getWidth() / unitsPerPixel, area.getHeight() / unitsPerPixel, true);
    {
        const juce::Image::BitmapData pixels(mask, juce::Image::BitmapData::readWrite);
        // Message thread only, as painting is; kept for its storage.
        static BlurredMask blurred;
        blurred.stroke(pixels.data, mask.getWidth(), mask.getHeight(), pixels.lineStride, local, stroke * pixelsPerUnit);
        blurred.blur(pixels.data, mask.getWidth(), mask.getHeight(), pixels.lineStride, sigma);
        // The blur's faintest ring, level 1, changes no pixel of a glow this
        // faint by more than a level: dropped, its pixels are neither
        // scaled up nor blended.
        for (int y = 0; y < mask.getHeight(); ++y)
        {
            auto* line = pixels.getLinePointer(y);
            for (int x = 0; x < mask.getWidth(); ++x)
                line[x] = line[x] > 1 ? line[x] : 0;
        }
    }
    drawGlowMask(g, canvas, mask, area, unitsPerPixel, colour, opacity, clip);
}

// A closed polyline around an ellipse, fine enough for a blurred glow.
Polyline ellipseThrough(juce::Rectangle<float> box)
{
    constexpr int pieces = 48;
    Polyline points(pieces + 1);
    for (int i = 0; i <= pieces; ++i)
    {
        const float a = juce::MathConstants<float>::twoPi * static_cast<float>(i) / pieces;
        points[static_cast<std::size_t>(i)] = { box.getCentreX() + 0.5f * box.getWidth() * std::cos(a),
                                                box.getCentreY() + 0.5f * box.getHeight() * std::sin(a) };
    }
    return points;
}

// The shapes of the grid, the bars and the glows,
// drawn straight into the bitmap where the renderer allows it, else through
// g. Taken while the clip is still the renderer's rectangle: a rounded clip
// applied to g later is g's alone, the canvas keeps one of its own.
class PlotSurface
{
public:
    PlotSurface(juce::Graphics& g, juce::Rectangle<float> bounds) : g(g), bounds(bounds), canvas(DirectCanvas::of(g)) {}

    // The canvas, what it draws from here on kept inside the bounds' rounded
    // corners; none where g draws.
    DirectCanvas* roundedCanvas()
    {
        if (canvas && ! rounded)
        {
            canvas->clipToRoundedRect(canvas->toDevice(bounds), clipRadius * canvas->scale());
            rounded = true;
        }
        return canvas ? &*canvas : nullptr;
    }

    void fillRect(juce::Rectangle<float> r, juce::Colour colour)
    {
        if (canvas)
        {
            canvas->fillRect(canvas->toDevice(r), colour);
            return;
        }
        g.setColour(colour);
        g.fillRect(r);
    }

    // A rounded rectangle in a vertical gradient.
    void fillRoundedRect(juce::Rectangle<float> r, float radius, const juce::ColourGradient& gradient)
    {
        if (! canvas)
        {
            g.setGradientFill(gradient);
            g.fillRoundedRectangle(r, radius);
            return;
        }
        canvas->fillRoundedRect(canvas->toDevice(r), radius * canvas->scale(), DirectCanvas::VerticalGradient(*canvas, gradient));
    }

private:
    juce::Graphics& g;
    juce::Rectangle<float> bounds;
    std::optional<DirectCanvas> canvas;
    bool rounded = false;
};

void paintGrid(PlotSurface& surface, juce::Rectangle<float> plot, const TopBarMasterVisualizerPicture& p, double maxHz)
{
    const auto faint = juce::Colours::white.withAlpha(0.06f);
    for (const float f : { 0.25f, 0.5f, 0.75f })
        surface.fillRect({ plot.getX(), plot.getY() + plot.getHeight() * f, plot.getWidth(), 1.0f }, faint);
    if (p.mode == TopBarVisualizerMode::spectrum || p.mode == TopBarVisualizerMode::bars)
        for (const double hz : { 80.0, 300.0, 1200.0, 5000.0, 12000.0 })
            surface.fillRect({ plot.getX() + plot.getWidth() * static_cast<float>(topBarFrequencyFraction(hz, maxHz)), plot.getY(), 1.0f,
                               plot.getHeight() },
                             faint);
    surface.fillRect({ plot.getX(), plot.getBottom() - 1.0f, plot.getWidth(), 1.0f }, juce::Colours::white.withAlpha(0.12f));
}

double frequencyAt(double t, double maxHz)
{
    return std::exp(std::log(lowestHz) + t * (std::log(maxHz) - std::log(lowestHz)));
}

// The spectrum's levels at count points spread evenly over the log axis,
// point i at t = i / (count - 1). The points' bins and weights are kept
// while the points, the sample rate and the spectrum's length stay.
class SpectrumPoints
{
public:
    std::span<const double> levelsOf(const TopBarMasterVisualizerPicture& p, int count, double maxHz)
    {
        if (count != keptCount || maxHz != keptMaxHz || p.sampleRate != keptRate || p.spectrum.size() != keptLength)
        {
            std::vector<double> frequencies(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                frequencies[static_cast<std::size_t>(i)] = frequencyAt(static_cast<double>(i) / (count - 1), maxHz);
            sampler = TopBarSpectrumAnalyzer::Sampler(frequencies, p.sampleRate, p.spectrum.size());
            levels.resize(static_cast<std::size_t>(count));
            keptCount = count;
            keptMaxHz = maxHz;
            keptRate = p.sampleRate;
            keptLength = p.spectrum.size();
        }
        sampler.read(p.spectrum, levels);
        return levels;
    }

private:
    TopBarSpectrumAnalyzer::Sampler sampler;
    std::vector<double> levels;
    int keptCount = 0;
    double keptMaxHz = 0.0, keptRate = 0.0;
    std::size_t keptLength = 0;
};

void paintSpectrum(juce::Graphics& g, PlotSurface& surface, juce::Rectangle<float> plot, const TopBarMasterVisualizerPicture& p, double maxHz,
                   RoundedClip& clip)
{
    const int n = std::max(96, static_cast<int>(plot.getWidth()));
    // Message thread only, as painting is.
    static SpectrumPoints sampled;
    const auto levels = sampled.levelsOf(p, n, maxHz);
    Polyline area(static_cast<std::size_t>(n) + 2);
    for (int i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / (n - 1);
        const float u = unitOfDb(levels[static_cast<std::size_t>(i)]);
        const float x = plot.getX() + static_cast<float>(t) * plot.getWidth();
        const float y = plot.getBottom() - std::pow(u, 0.78f) * plot.getHeight();
        area[static_cast<std::size_t>(i)] = { x, y };
    }
    area[static_cast<std::size_t>(n)] = { plot.getRight(), plot.getBottom() };
    area[static_cast<std::size_t>(n) + 1] = { plot.getX(), plot.getBottom() };
    const std::span<const CoverageMask::Point> points(area.data(), static_cast<std::size_t>(n));
    const float top = p.clipped ? 0.28f : 0.21f;
    const juce::ColourGradient fade(accent.withAlpha(top), 0.0f, plot.getY(), accent.withAlpha(0.0f), 0.0f, plot.getBottom(), false);
    const float level = static_cast<float>(p.level);
    const juce::ColourGradient gradient(accent.withAlpha(0.8f + 0.1f * level), plot.getX(), 0.0f, warm.withAlpha(0.9f), plot.getRight(), 0.0f,
                                       false);
    // A blurred 4-unit stroke peaks at about 0.38 of its cover on a lone
    // curve: this opacity gives the halo about the strength of a flat band.
    const float glowOpacity = 0.3f + 0.25f * level;
    if (auto* canvas = surface.roundedCanvas())
    {
        // Where the spectrum lies on the floor its points run level: only the
        // ends of such a run are drawn, the same line in fewer pieces.
        Polyline stroked, device;
        stroked.reserve(points.size());
        device.reserve(points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            if (i == 0 || i + 1 == points.size() || points[i - 1].y != points[i].y || points[i + 1].y != points[i].y)
            {
                stroked.push_back(points[i]);
                device.push_back(canvas->toDevice(points[i]));
            }
        canvas->fillUnderCurve(device, canvas->toDeviceY(plot.getBottom()), DirectCanvas::VerticalGradient(*canvas, fade));
        strokeGlow(g, canvas, stroked, 4.0f, 4.0f, accent, glowOpacity, clip);
        // The gradient runs along x only: one colour a column.
        std::span<const CoverageMask::Run> runs;
        const auto [area, cover] =
            strokeCover(*canvas, stroked, 1.45f, CoverageMask::Join::round, CoverageMask::Cap::round, CoverLayout::columns, &runs);
        DirectCanvas::LinearGradient shade(*canvas, gradient);
        canvas->blendColumns(area, cover, area.getHeight(), [&shade](int x) { return shade(x); }, runs);
        return;
    }
    // The area is the curve's path closed along the bottom, copied rather
    // than built point by point a second time.
    const auto curve = pathThrough(points);
    auto filled = curve;
    filled.lineTo(area[static_cast<std::size_t>(n)].x, area[static_cast<std::size_t>(n)].y);
    filled.lineTo(area[static_cast<std::size_t>(n) + 1].x, area[static_cast<std::size_t>(n) + 1].y);
    filled.closeSubPath();
    g.setGradientFill(fade);
    g.fillPath(filled);
    clip.applyForOutsideThePlot();
    strokeGlow(g, nullptr, points, 4.0f, 4.0f, accent, glowOpacity, clip);
    g.setGradientFill(gradient);
    g.strokePath(curve, juce::PathStrokeType(1.45f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void paintBars(PlotSurface& surface, juce::Rectangle<float> plot, const TopBarMasterVisualizerPicture& p, double maxHz)
{
    const float barWidth = plot.getWidth() / 74.7f;
    const float radius = std::min(0.46f * barWidth, 2.2f);
    const float level = static_cast<float>(p.level);
    static SpectrumPoints sampled;
    const auto levels = sampled.levelsOf(p, 56, maxHz);
    for (int i = 0; i < 56; ++i)
    {
        const float u = unitOfDb(levels[static_cast<std::size_t>(i)]);
        const float height = std::max(1.8f, std::pow(u, 0.84f) * (plot.getHeight() - 1.4f));
        const juce::Rectangle<float> bar(plot.getX() + i * 1.34f * barWidth, plot.getBottom() - height, barWidth, height);
        juce::ColourGradient fill(accent.withAlpha(0.14f + 0.1f * level), 0.0f, bar.getBottom(), juce::Colours::white.withAlpha(0.86f), 0.0f,
                                  bar.getY(), false);
        fill.addColour(0.5, accent.brighter(0.3f).withAlpha(0.42f + 0.2f * u));
        surface.fillRoundedRect(bar, radius, fill);
    }
}

void paintMeterLane(juce::Graphics& g, juce::Rectangle<float> lane, double rms, double peak)
{
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    g.fillRoundedRectangle(lane, 2.6f);
    const float rmsX = static_cast<float>(DbfsMeterVisuals::ampToUnit(rms)) * lane.getWidth();
    const float peakX = static_cast<float>(DbfsMeterVisuals::ampToUnit(peak)) * lane.getWidth();
    if (rmsX > 0.0f)
    {
        g.setGradientFill(DbfsMeterVisuals::horizontalGradient(0.94f, lane));
        g.fillRoundedRectangle(lane.withWidth(rmsX), 2.6f);
    }
    if (peakX > rmsX)
    {
        g.setGradientFill(DbfsMeterVisuals::horizontalGradient(0.34f, lane));
        g.fillRect(lane.withX(lane.getX() + rmsX).withWidth(peakX - rmsX));
    }
    if (peakX > 0.6f)
    {
        g.setColour(juce::Colours::white.withAlpha(0.9f));
        g.fillRect(std::min(lane.getX() + peakX, lane.getRight() - 1.0f), lane.getY(), 1.0f, lane.getHeight());
    }
}

void paintMeter(juce::Graphics& g, juce::Rectangle<float> plot, const TopBarMasterVisualizerPicture& p)
{
    const float laneHeight = std::clamp(0.18f * plot.getHeight(), 5.0f, 7.5f);
    const float top = plot.getCentreY() - (laneHeight * 2.0f + 2.0f) / 2.0f;
    const juce::Rectangle<float> upper(plot.getX(), top, plot.getWidth(), laneHeight);
    const auto lower = upper.translated(0.0f, laneHeight + 2.0f);
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    for (const double db : { -48.0, -30.0, -15.0, -6.0, 0.0 })
        g.fillRect(plot.getX() + static_cast<float>(DbfsMeterVisuals::dbfsToUnit(db)) * plot.getWidth(), upper.getY(), 1.0f,
                   lower.getBottom() - upper.getY());
    const MeterFrame silent {};
    const auto& frame = p.frame != nullptr ? *p.frame : silent;
    paintMeterLane(g, upper, frame.rmsLeft(), frame.peakLeft());
    paintMeterLane(g, lower, frame.rmsRight(), frame.peakRight());
}

void strokeTrace(juce::Graphics& g, const juce::Path& path, juce::ColourGradient gradient, float stroke,
                 juce::PathStrokeType::JointStyle joints = juce::PathStrokeType::curved)
{
    g.setGradientFill(std::move(gradient));
    g.strokePath(path, juce::PathStrokeType(stroke, joints, juce::PathStrokeType::rounded));
}

void paintScope(juce::Graphics& g, PlotSurface& surface, juce::Rectangle<float> plot, const TopBarMasterVisualizerPicture& p, RoundedClip& clip)
{
    const auto cross = juce::Colours::white.withAlpha(0.07f);
    surface.fillRect({ plot.getX(), plot.getCentreY(), plot.getWidth(), 1.0f }, cross);
    surface.fillRect({ plot.getCentreX(), plot.getY(), 1.0f, plot.getHeight() }, cross);
    const int frames = static_cast<int>(p.samples.size() / 2);
    const int count = std::min(frames, 420);
    const float level = static_cast<float>(p.level);
    // A blurred 7-unit stroke peaks at about half its cover on a lone trace.
    const float glowOpacity = 0.22f + 0.12f * level;
    const juce::ColourGradient gradient(accent, plot.getX(), plot.getY(), warm, plot.getRight(), plot.getBottom(), false);
    if (count > 7)
    {
        Polyline trace(static_cast<std::size_t>(count));
        const int step = std::max(1, frames / count);
        const double gain = TopBarMasterVisualizerState::waveformAutoGain(p.samples);
        for (int i = 0; i < count; ++i)
        {
            const auto at = static_cast<std::size_t>(std::min(step * i, frames - 1)) * 2;
            const double l = std::clamp(p.samples[at] * gain, -1.0, 1.0);
            const double r = std::clamp(p.samples[at + 1] * gain, -1.0, 1.0);
            const double mid = std::clamp((l + r) * invSqrt2, -1.0, 1.0);
            const double side = std::clamp((l - r) * invSqrt2, -1.0, 1.0);
            const float x = plot.getCentreX() + 0.45f * plot.getWidth() * static_cast<float>(side);
            const float y = plot.getCentreY() - 0.46f * plot.getHeight() * static_cast<float>(mid);
            trace[static_cast<std::size_t>(i)] = { x, y };
        }
        auto* canvas = surface.roundedCanvas();
        strokeGlow(g, canvas, trace, 7.0f, 5.0f, accent, glowOpacity, clip);
        // Bevelled joins: on a line this thin they differ from rounded ones
        // only at the tips of hairpin turns.
        if (canvas != nullptr)
        {
            const auto [area, cover] = strokeCover(*canvas, trace, 1.35f, CoverageMask::Join::bevel, CoverageMask::Cap::round);
            DirectCanvas::LinearGradient shade(*canvas, gradient);
            canvas->blendMask(area, cover, area.getWidth(), shade);
            return;
        }
        clip.applyForOutsideThePlot();
        g.setGradientFill(gradient);
        strokePolyline(g, trace, 1.35f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded);
        return;
    }
    juce::Path path;
    const float w = plot.getWidth() * (0.18f + 0.28f * level);
    const float h = plot.getHeight() * (0.18f + 0.34f * level);
    const juce::Rectangle<float> box(plot.getCentreX() - w / 2.0f, plot.getCentreY() - h / 2.0f, w, h);
    path.addEllipse(box);
    clip.applyForOutsideThePlot();
    strokeGlow(g, surface.roundedCanvas(), ellipseThrough(box), 7.0f, 5.0f, accent, glowOpacity, clip);
    strokeTrace(g, path, gradient, 1.35f, juce::PathStrokeType::beveled);
}

void paintWaveform(juce::Graphics& g, PlotSurface& surface, juce::Rectangle<float> plot, const TopBarMasterVisualizerPicture& p, RoundedClip& clip)
{
    const int frames = static_cast<int>(p.samples.size() / 2);
    const int count = std::min(frames, std::max(96, static_cast<int>(plot.getWidth())));
    if (count <= 7)
    {
        g.setColour(juce::Colours::white.withAlpha(0.22f));
        g.fillRect(plot.getX(), plot.getCentreY() - 0.6f, plot.getWidth(), 1.2f);
        return;
    }
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.fillRect(plot.getX(), plot.getCentreY(), plot.getWidth(), 1.0f);
    const double gain = TopBarMasterVisualizerState::waveformAutoGain(p.samples);
    const int step = std::max(1, frames / count);
    Polyline points(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const auto at = static_cast<std::size_t>(std::min(step * i, frames - 1)) * 2;
        const double v = std::clamp((p.samples[at] + p.samples[at + 1]) * 0.5 * gain, -1.0, 1.0);
        const float x = plot.getX() + static_cast<float>(i) / (count - 1) * plot.getWidth();
        const float y = plot.getCentreY() - static_cast<float>(v) * plot.getHeight() * 0.43f;
        points[static_cast<std::size_t>(i)] = { x, y };
    }
    const auto trace = pathThrough(points);
    juce::Path area = trace;
    area.lineTo(plot.getRight(), plot.getCentreY());
    area.lineTo(plot.getX(), plot.getCentreY());
    area.closeSubPath();
    const float level = static_cast<float>(p.level);
    g.setGradientFill(juce::ColourGradient(accent.withAlpha(0.18f + 0.1f * level), 0.0f, plot.getY(), accent.withAlpha(0.0f), 0.0f,
                                           plot.getCentreY(), false));
    g.fillPath(area);
    clip.applyForOutsideThePlot();
    // A blurred 5-unit stroke peaks at about 0.47 of its cover on a lone
    // trace: this opacity gives the halo about the strength of a flat band.
    strokeGlow(g, surface.roundedCanvas(), points, 5.0f, 4.0f, accent, 0.2f + 0.2f * level, clip);
    strokeTrace(g, trace, juce::ColourGradient(accent, plot.getX(), 0.0f, warm, plot.getRight(), 0.0f, false), 1.45f);
}

} // namespace

double topBarFrequencyFraction(double frequencyHz, double maxHz) noexcept
{
    const double f = std::clamp(frequencyHz, lowestHz, std::max(lowestHz, maxHz));
    const double span = std::log(maxHz) - std::log(lowestHz);
    if (! (span > 0.0))
        return 0.0;
    return std::clamp((std::log(f) - std::log(lowestHz)) / span, 0.0, 1.0);
}

TopBarMasterVisualizerPicture TopBarMasterVisualizerPicture::of(const TopBarMasterVisualizerState& s)
{
    return { s.samples(), s.spectrum(), s.sampleRate(), s.level(), s.frame(), s.clipped(), s.mode() };
}

void paintTopBarMasterVisualizer(juce::Graphics& g, juce::Rectangle<float> bounds, const TopBarMasterVisualizerPicture& p)
{
    juce::Graphics::ScopedSaveState saved(g);
    const juce::Rectangle<float> plot(bounds.getX() + 8.0f, bounds.getY() + 6.0f, std::max(1.0f, bounds.getWidth() - 16.0f),
                                      std::max(1.0f, bounds.getHeight() - 12.0f));
    // The grid, the bars, the meter's lanes and the filled areas stay inside the plot.
    RoundedClip clip(g, bounds, plot);
    const double maxHz = TopBarSpectrumAnalyzer::displayMaxHz(p.sampleRate);
    PlotSurface surface(g, bounds);
    paintGrid(surface, plot, p, maxHz);
    switch (p.mode)
    {
        case TopBarVisualizerMode::spectrum: paintSpectrum(g, surface, plot, p, maxHz, clip); break;
        case TopBarVisualizerMode::bars: paintBars(surface, plot, p, maxHz); break;
        case TopBarVisualizerMode::meter: paintMeter(g, plot, p); break;
        case TopBarVisualizerMode::scope: paintScope(g, surface, plot, p, clip); break;
        case TopBarVisualizerMode::waveform: paintWaveform(g, surface, plot, p, clip); break;
    }
}

TopBarMasterVisualizerPainter::TopBarMasterVisualizerPainter()
{
    setInterceptsMouseClicks(false, false);
    setOpaque(false);
}

void TopBarMasterVisualizerPainter::setPicture(TopBarMasterVisualizerPicture next)
{
    if (next == picture)
        return;
    picture = std::move(next);
    ++requests;
    repaint();
}

void TopBarMasterVisualizerPainter::paint(juce::Graphics& g)
{
    paintTopBarMasterVisualizer(g, getLocalBounds().toFloat(), picture);
}

} // namespace tramelo
