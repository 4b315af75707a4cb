#include "app/widgets/meters/level_meters.h"

#include "app/helpers/timeline/dbfs_meter_visuals.h"

#include <algorithm>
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
    current = std::move(next);
    repaint();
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

void FrameMeter::paintLane(juce::Graphics& g, juce::Rectangle<float> lane, double rms, double peak, float rmsOpacity,
                           float peakLineWidth)
{
    g.setColour(faint);
    g.fillRect(lane);
    const float m = lane.getWidth();
    const float r = unitOfAmp(rms) * m;
    const float p = unitOfAmp(peak) * m;
    if (r > 0.0f)
    {
        g.setGradientFill(DbfsMeterVisuals::horizontalGradient(rmsOpacity, lane));
        g.fillRect(lane.withWidth(r));
    }
    if (p > r)
    {
        g.setGradientFill(DbfsMeterVisuals::horizontalGradient(0.34f, lane));
        g.fillRect(juce::Rectangle<float>(lane.getX() + r, lane.getY(), p - r, lane.getHeight()));
    }
    if (p > 0.5f * m)
    {
        const float x = std::clamp(lane.getX() + p, lane.getX(), lane.getRight() - peakLineWidth);
        g.setColour(peakLine);
        g.fillRect(juce::Rectangle<float>(x, lane.getY(), peakLineWidth, lane.getHeight()));
    }
}

void TrackGainStagingDbMeter::paint(juce::Graphics& g)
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
    const float c = std::max(0.0f, b - 2.0f);
    const float l = std::max(0.0f, (c - 2.0f) / 2.0f);
    paintTicks(g, { 2.0f, 2.0f, m, b - 2.0f }, { -48, -36, -24, -15, -10, -6, -3, 0 });
    const MeterFrame& f = *frame();
    paintLane(g, { 2.0f, 2.0f, m, l }, f.rmsLeft(), f.peakLeft(), 0.95f, 1.2f);
    paintLane(g, { 2.0f, l + 4.0f, m, l }, f.rmsRight(), f.peakRight(), 0.95f, 1.2f);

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

void MiniStereoMeterHorizontal::paint(juce::Graphics& g)
{
    const auto size = getLocalBounds().toFloat();
    const float w = size.getWidth();
    const float h = size.getHeight();
    g.setColour(juce::Colour(0xFF0E1014));
    g.fillRect(size);
    g.setColour(border);
    g.drawRect(size, 1.0f);
    paintTicks(g, { 0.0f, 1.0f, w, std::max(0.0f, h - 2.0f) }, { -36, -24, -15, -10, -6, -3 });
    const float a = (h - 1.0f) / 2.0f;
    const MeterFrame& f = *frame();
    paintLane(g, { 0.0f, 0.0f, w, a }, f.rmsLeft(), f.peakLeft(), 0.94f, 1.15f);
    paintLane(g, { 0.0f, a + 1.0f, w, a }, f.rmsRight(), f.peakRight(), 0.94f, 1.15f);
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
