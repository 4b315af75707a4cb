#include "app/widgets/meters/level_meters.h"

#include "app/helpers/timeline/dbfs_meter_visuals.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tramelo
{
namespace
{

const juce::Colour faint = juce::Colours::white.withAlpha(0.06f);
const juce::Colour tick = juce::Colours::white.withAlpha(0.10f);
const juce::Colour border = juce::Colours::white.withAlpha(0.12f);
const juce::Colour peakLine = juce::Colours::white.withAlpha(0.92f);

float unitOfAmp(double amplitude)
{
    return static_cast<float>(DbfsMeterVisuals::ampToUnit(amplitude));
}

float unitOfDbfs(double dbfs)
{
    return static_cast<float>(DbfsMeterVisuals::dbfsToUnit(dbfs));
}

// Where a lane's peak line starts, from the lane's left edge: kept inside the lane.
float peakLineStart(float peak, float laneWidth, float lineWidth)
{
    return std::clamp(peak, 0.0f, laneWidth - lineWidth);
}

// The stretches of one lane whose pixels differ between two (rms, peak)
// pairs: between the old and new end of the RMS bar, and between the old and
// new end of the peak stretch with its line. One pixel more each side covers
// the smoothed edges.
void addLaneChange(juce::RectangleList<int>& area, juce::Rectangle<float> lane, float lineWidth, double rms0,
                   double peak0, double rms1, double peak1)
{
    const float m = lane.getWidth();
    const auto add = [&](float lo, float hi) {
        const int left = static_cast<int>(std::floor(lane.getX() + lo)) - 1;
        const int right = static_cast<int>(std::ceil(lane.getX() + hi)) + 1;
        const int top = static_cast<int>(std::floor(lane.getY()));
        const int bottom = static_cast<int>(std::ceil(lane.getBottom()));
        area.add({ left, top, right - left, bottom - top });
    };
    if (const float r0 = unitOfAmp(rms0) * m, r1 = unitOfAmp(rms1) * m; r0 != r1)
        add(std::min(r0, r1), std::max(r0, r1));
    if (const float p0 = unitOfAmp(peak0) * m, p1 = unitOfAmp(peak1) * m; p0 != p1)
    {
        const float l0 = peakLineStart(p0, m, lineWidth);
        const float l1 = peakLineStart(p1, m, lineWidth);
        add(std::min({ p0, p1, l0, l1 }), std::max({ p0, p1, l0 + lineWidth, l1 + lineWidth }));
    }
}

} // namespace

FrameMeter::FrameMeter(Frame initial) : current(std::move(initial))
{
    if (! current)
        throw std::invalid_argument("FrameMeter: no frame");
    setOpaque(false);
    setInterceptsMouseClicks(false, false);
}

void FrameMeter::setFrame(Frame next)
{
    if (! next || next == current)
        return;
    const auto changed = areaChangedBetween(*current, *next);
    current = std::move(next);
    for (const auto& r : changed)
        repaint(r);
}

juce::RectangleList<int> FrameMeter::areaChangedBetween(const MeterFrame& before, const MeterFrame& after) const
{
    juce::RectangleList<int> area;
    const auto [left, right] = lanes();
    addLaneChange(area, left.area, left.peakLineWidth, before.rmsLeft(), before.peakLeft(), after.rmsLeft(),
                  after.peakLeft());
    addLaneChange(area, right.area, right.peakLineWidth, before.rmsRight(), before.peakRight(), after.rmsRight(),
                  after.peakRight());
    area.clipTo(getLocalBounds());
    return area;
}

void FrameMeter::paintTicks(juce::Graphics& g, juce::Rectangle<float> area, std::initializer_list<double> dbfs)
{
    g.setColour(tick);
    // A 1 px rectangle centred on the level: what a 1 px line covers, without stroking a path.
    for (const double db : dbfs)
    {
        const float x = area.getX() + unitOfDbfs(db) * area.getWidth();
        g.fillRect(juce::Rectangle<float>(x - 0.5f, area.getY(), 1.0f, area.getHeight()));
    }
}

void FrameMeter::paint(juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    if (staticLayer.getBounds() != getLocalBounds())
    {
        // An opaque meter's layer blits as a copy.
        staticLayer = juce::Image(isOpaque() ? juce::Image::RGB : juce::Image::ARGB, getWidth(), getHeight(), true,
                                  juce::SoftwareImageType());
        juce::Graphics layer(staticLayer);
        paintStaticLayer(layer);
        for (const auto& lane : lanes())
        {
            layer.setColour(faint);
            layer.fillRect(lane.area);
        }
    }
    g.drawImageAt(staticLayer, 0, 0);
    const MeterFrame& f = *frame();
    const auto [left, right] = lanes();
    paintLevels(g, left, f.rmsLeft(), f.peakLeft());
    paintLevels(g, right, f.rmsRight(), f.peakRight());
}

void FrameMeter::paintLevels(juce::Graphics& g, const Lane& lane, double rms, double peak)
{
    const auto area = lane.area;
    const float m = area.getWidth();
    const float r = unitOfAmp(rms) * m;
    const float p = unitOfAmp(peak) * m;
    if (r > 0.0f)
    {
        g.setFillType(juce::FillType(laneGradient(lane.rmsOpacity, area), {}));
        g.fillRect(area.withWidth(r));
    }
    if (p > r)
    {
        g.setFillType(juce::FillType(laneGradient(0.34f, area), {}));
        g.fillRect(juce::Rectangle<float>(area.getX() + r, area.getY(), p - r, area.getHeight()));
    }
    if (p > 0.5f * m)
    {
        const float x = area.getX() + peakLineStart(p, m, lane.peakLineWidth);
        g.setColour(peakLine);
        g.fillRect(juce::Rectangle<float>(x, area.getY(), lane.peakLineWidth, area.getHeight()));
    }
}

const juce::Image& FrameMeter::laneGradient(float opacity, juce::Rectangle<float> lane)
{
    // One image per opacity (the RMS bar's, the peak stretch's). The gradient
    // runs along x only, so lanes at the same x share it.
    auto* slot = gradients[0].image.isNull() || gradients[0].opacity == opacity ? &gradients[0] : &gradients[1];
    if (slot->opacity == opacity && slot->lane.getX() == lane.getX() && slot->lane.getRight() == lane.getRight()
        && slot->image.getBounds() == getLocalBounds())
        return slot->image;
    *slot = { opacity, lane,
              juce::Image(juce::Image::ARGB, std::max(1, getWidth()), std::max(1, getHeight()), true,
                          juce::SoftwareImageType()) };
    juce::Graphics g(slot->image);
    g.setGradientFill(DbfsMeterVisuals::horizontalGradient(opacity, lane));
    g.fillAll();
    return slot->image;
}

void TrackGainStagingDbMeter::paintStaticLayer(juce::Graphics& g)
{
    const auto size = getLocalBounds().toFloat();
    const float width = size.getWidth();
    const float height = size.getHeight();
    g.setColour(juce::Colours::black.withAlpha(0.28f));
    g.fillRoundedRectangle(size, 3.0f);
    g.setColour(border);
    g.drawRoundedRectangle(size.reduced(0.5f), 3.0f, 1.0f);

    const float m = std::max(0.0f, width - 4.0f);
    const float b = std::max(2.0f, height - 10.0f);
    paintTicks(g, { 2.0f, 2.0f, m, b - 2.0f }, { -48, -36, -24, -15, -10, -6, -3, 0 });

    const juce::Font font(6.6f);
    g.setFont(font);
    g.setColour(juce::Colours::white.withAlpha(0.55f));
    for (const int db : { -48, -30, -15, -6, 0 })
    {
        const juce::String label(db);
        const float labelWidth = font.getStringWidthFloat(label);
        const float centre = 2.0f + unitOfDbfs(db) * m;
        // A meter narrower than the label keeps it at the left edge.
        const float x = std::max(2.0f, std::min(centre - labelWidth / 2.0f, width - 2.0f - labelWidth));
        g.drawText(label, juce::Rectangle<float>(x, b + 0.5f, labelWidth, 8.0f), juce::Justification::centredLeft,
                   false);
    }
}

std::array<FrameMeter::Lane, 2> TrackGainStagingDbMeter::lanes() const
{
    const float m = std::max(0.0f, static_cast<float>(getWidth()) - 4.0f);
    const float b = std::max(2.0f, static_cast<float>(getHeight()) - 10.0f);
    const float c = std::max(0.0f, b - 2.0f);
    const float l = std::max(0.0f, (c - 2.0f) / 2.0f);
    return { { { { 2.0f, 2.0f, m, l }, 1.2f, 0.95f }, { { 2.0f, l + 4.0f, m, l }, 1.2f, 0.95f } } };
}

std::array<FrameMeter::Lane, 2> MiniStereoMeterHorizontal::lanes() const
{
    const float w = static_cast<float>(getWidth());
    const float a = (static_cast<float>(getHeight()) - 1.0f) / 2.0f;
    return { { { { 0.0f, 0.0f, w, a }, 1.15f, 0.94f }, { { 0.0f, a + 1.0f, w, a }, 1.15f, 0.94f } } };
}

MiniStereoMeterHorizontal::MiniStereoMeterHorizontal(Frame initial) : FrameMeter(std::move(initial))
{
    // Its background covers it whole.
    setOpaque(true);
}

void MiniStereoMeterHorizontal::paintStaticLayer(juce::Graphics& g)
{
    const auto size = getLocalBounds().toFloat();
    const float w = size.getWidth();
    const float h = size.getHeight();
    g.setColour(juce::Colour(0xFF0E1014));
    g.fillRect(size);
    g.setColour(border);
    g.drawRect(size, 1.0f);
    paintTicks(g, { 0.0f, 1.0f, w, std::max(0.0f, h - 2.0f) }, { -36, -24, -15, -10, -6, -3 });
}

HeaderDbfsReadoutPro::HeaderDbfsReadoutPro(juce::String t, juce::Colour c) : text(std::move(t)), colour(c)
{
    setInterceptsMouseClicks(false, false);
}

void HeaderDbfsReadoutPro::setReadout(juce::String t, juce::Colour c)
{
    if (t == text && c == colour)
        return;
    text = std::move(t);
    colour = c;
    repaint();
}

float HeaderDbfsReadoutPro::sideMargin() const noexcept
{
    return getWidth() >= 64 ? 8.0f : 5.0f;
}

juce::Font HeaderDbfsReadoutPro::font()
{
    return juce::Font(10.0f, juce::Font::bold).withExtraKerningFactor(0.012f);
}

juce::Rectangle<float> HeaderDbfsReadoutPro::pillBounds() const
{
    const float width = static_cast<float>(getWidth());
    const float side = sideMargin();
    const float pillWidth = std::min(width, font().getStringWidthFloat(text) + 2.0f * side);
    return { (width - pillWidth) / 2.0f, 0.0f, pillWidth, font().getHeight() + 2.0f * verticalMargin };
}

void HeaderDbfsReadoutPro::paint(juce::Graphics& g)
{
    const auto pill = pillBounds();
    const float radius = pill.getHeight() / 2.0f;
    g.setColour(colour.withMultipliedAlpha(0.17f));
    g.fillRoundedRectangle(pill, radius);
    g.setColour(colour.withMultipliedAlpha(0.46f));
    g.drawRoundedRectangle(pill.reduced(0.5f), radius, 1.0f);
    g.setColour(colour);
    g.setFont(font());
    // Scaled down to fit on one line.
    g.drawFittedText(text, pill.reduced(sideMargin(), verticalMargin).toNearestInt(), juce::Justification::centred, 1,
                     0.4f);
}

} // namespace tramelo
