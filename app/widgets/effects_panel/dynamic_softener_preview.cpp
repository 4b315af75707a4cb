#include "app/widgets/effects_panel/dynamic_softener_preview.h"

#include "app/widgets/effects_panel/effect_parameter_helpers.h"
#include "app/widgets/effects_panel/effect_preview_card.h"
#include "embedding/common/checked_clamp.h"

#include <array>
#include <cmath>

namespace tramelo::widgets
{

namespace dynamic_softener_preview
{

double plotHeight(double canvasHeight) noexcept
{
    return std::max(canvasHeight - 18.0, 36.0);
}

double xForHz(double hz, double width) noexcept
{
    const auto f = checkedClamp(hz, 20.0, 20000.0);
    return width * checkedClamp(std::log(f / 20.0) / std::log(1000.0), 0.0, 1.0);
}

double smoothStep(double edge0, double edge1, double v) noexcept
{
    if (edge0 == edge1)
        return v >= edge1 ? 1.0 : 0.0;
    const auto t = checkedClamp((v - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double rangeWeightForHz(double hz, double lowHz, double highHz) noexcept
{
    const auto a = std::log(checkedClamp(hz, 20.0, 20000.0));
    const auto lo = std::log(checkedClamp(lowHz, 20.0, 20000.0));
    const auto hi = std::log(checkedClamp(std::max(highHz, lowHz + 20.0), 20.0, 20000.0));
    const auto s = 0.44 * std::log(2.0);
    const auto rise = smoothStep(lo - s, lo + s, a);
    const auto fall = smoothStep(hi - s, hi + s, a);
    return checkedClamp(rise * (1.0 - fall), 0.0, 1.0);
}

double cutDb(double cutLimitDb) noexcept
{
    // Not a number: the floor, rather than a bound no clamp can take.
    return std::isnan(cutLimitDb) ? 1.0 : std::max(cutLimitDb, 1.0);
}

std::vector<Band> readFrame(const std::vector<double>* frame, double cutLimitDb)
{
    const auto cut = cutDb(cutLimitDb);
    std::vector<Band> bands;
    if (frame != nullptr)
    {
        bands.reserve(frame->size() / 3);
        for (size_t i = 0; i + 2 < frame->size(); i += 3)
        {
            const auto hz = (*frame)[i];
            if (! (hz > 0.0))
                continue;
            bands.push_back({ hz, checkedClamp((*frame)[i + 1], -90.0, 10.0), checkedClamp((*frame)[i + 2], 0.0, cut) });
        }
    }
    if (bands.empty())
    {
        constexpr int placeholderBands = 48;
        bands.reserve(placeholderBands);
        for (int i = 0; i < placeholderBands; ++i)
        {
            const auto t = static_cast<double>(i) / (placeholderBands - 1);
            bands.push_back({ 20.0 * std::pow(1000.0, t), 2.0 * std::sin(4.0 * juce::MathConstants<double>::pi * t) - 82.0, 0.0 });
        }
    }
    return bands;
}

} // namespace dynamic_softener_preview

namespace
{
namespace ds = dynamic_softener_preview;

const juce::Colour barTop(0xFFE0B27F);
const juce::Colour barBottom(0xFFC89762);

constexpr double regionEdges[] = { 20.0, 80.0, 300.0, 1200.0, 5000.0, 20000.0 };
constexpr double labelledTicks[] = { 80.0, 300.0, 1200.0, 5000.0, 12000.0 };

// A line from edge to edge through the bands: (0, y0), (x0, y0) when x0 > 0,
// the further bands, then (W, y of the last band).
template <typename YOf>
std::vector<juce::Point<float>> edgeToEdge(const std::vector<ds::Band>& bands, float width, YOf yOf)
{
    std::vector<juce::Point<float>> points;
    points.reserve(bands.size() + 2);
    for (size_t k = 0; k < bands.size(); ++k)
    {
        const auto x = static_cast<float>(ds::xForHz(bands[k].hz, width));
        const auto y = static_cast<float>(yOf(bands[k]));
        if (k == 0)
        {
            points.emplace_back(0.0f, y);
            if (x > 0.0f)
                points.emplace_back(x, y);
        }
        else
        {
            points.emplace_back(x, y);
        }
    }
    if (! points.empty())
        points.emplace_back(width, points.back().y);
    return points;
}

void verticalLine(juce::Graphics& g, float x, float bottom)
{
    g.fillRect(juce::Rectangle<float>(x - 0.5f, 0.0f, 1.0f, bottom));
}

juce::Colour regionShade(size_t region)
{
    return region % 2 == 0 ? juce::Colours::white.withAlpha(0.035f) : juce::Colours::black.withAlpha(0.03f);
}

// The background gradient with each region's shade composited into it: the
// canvas's pixels are blended once instead of once per layer, which is most
// of a paint's cost. The corners' colours are `beneath` with the gradient's
// ends over it.
void drawBackgroundAndRegions(juce::Graphics& g, float width, float height, float plot, juce::Colour beneath)
{
    const auto start = beneath.overlaidWith(juce::Colours::white.withAlpha(0.04f));
    const auto end = beneath.overlaidWith(previewPaleSteel.withAlpha(0.06f));
    const auto fill = [&](juce::Rectangle<float> area, juce::Colour shade) {
        g.setGradientFill(juce::ColourGradient(start.overlaidWith(shade), 0.0f, 0.0f, end.overlaidWith(shade), width, height, false));
        g.fillRect(area);
    };
    for (size_t r = 0; r + 1 < std::size(regionEdges); ++r)
    {
        const auto left = static_cast<float>(ds::xForHz(regionEdges[r], width));
        const auto right = static_cast<float>(ds::xForHz(regionEdges[r + 1], width));
        fill({ left, 0.0f, right - left, plot }, regionShade(r));
    }
    if (height > plot)
        fill({ 0.0f, plot, width, height - plot }, juce::Colours::transparentBlack);
}

void drawEqFrequencyRegions(juce::Graphics& g, float width, float plot)
{
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    for (const auto edge : regionEdges)
        verticalLine(g, static_cast<float>(ds::xForHz(edge, width)), plot);
    const juce::Font font(9.0f);
    // The labels never change: made once rather than at every poll's repaint.
    static const auto labels = [] {
        std::array<juce::String, std::size(labelledTicks)> texts;
        for (size_t i = 0; i < texts.size(); ++i)
            texts[i] = juce::String(fmtHz(labelledTicks[i]));
        return texts;
    }();
    for (size_t i = 0; i < labels.size(); ++i)
    {
        const auto x = static_cast<float>(ds::xForHz(labelledTicks[i], width));
        g.setColour(juce::Colours::white.withAlpha(0.08f));
        verticalLine(g, x, plot);
        const auto& label = labels[i];
        const auto labelWidth = font.getStringWidthFloat(label);
        const auto left = labelWidth > width ? 0.0f : juce::jlimit(0.0f, width - labelWidth, x - labelWidth / 2.0f);
        g.setFont(font);
        g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.72f));
        g.drawText(label, juce::Rectangle<float>(left, plot + 4.0f, labelWidth + 1.0f, font.getHeight()), juce::Justification::topLeft,
                   false);
    }
}

} // namespace

std::optional<DynamicSoftenerPreviewGeometry> layoutDynamicSoftenerPreview(const DynamicSoftenerPreviewInputs& inputs, float width,
                                                                            float height)
{
    if (! (width > 1.0f && height > 1.0f))
        return std::nullopt;
    const auto depth = checkedClamp(inputs.depthPercent / 100.0, 0.0, 1.0);
    const auto focus = checkedClamp(inputs.focusPercent / 100.0, 0.0, 1.0);
    const auto cut = ds::cutDb(inputs.cutLimitDb);
    const auto weight = [&](double hz) { return ds::rangeWeightForHz(hz, inputs.lowRangeHz, inputs.highRangeHz); };

    DynamicSoftenerPreviewGeometry geometry;
    const auto plot = ds::plotHeight(height);
    const auto middle = plot / 2.0;
    geometry.plotHeight = static_cast<float>(plot);
    geometry.middle = static_cast<float>(middle);
    const auto bands = ds::readFrame(inputs.frame.get(), cut);

    auto peak = -90.0;
    for (const auto& band : bands)
        peak = std::max(peak, band.levelDb);
    geometry.active = peak > -84.0;

    geometry.level = edgeToEdge(bands, width, [&](const ds::Band& band) {
        return plot - 2.0 - 0.86 * plot * checkedClamp((band.levelDb + 86.0) / 96.0, 0.0, 1.0);
    });

    constexpr int potentialPoints = 129;
    geometry.potential.reserve(potentialPoints);
    for (int j = 0; j < potentialPoints; ++j)
    {
        const auto hz = 20.0 * std::pow(1000.0, j / 128.0);
        const auto y = middle + 0.38 * plot * checkedClamp(depth * cut * weight(hz) / 24.0, 0.0, 1.0);
        geometry.potential.emplace_back(static_cast<float>(ds::xForHz(hz, width)), static_cast<float>(y));
    }

    const auto halfWidth = static_cast<float>(9.0 * (1.0 - focus) + 3.4 * focus);
    const auto reductionY = [&](const ds::Band& band) {
        const auto r = band.reductionDb * weight(band.hz);
        const auto y = middle + 0.38 * plot * checkedClamp(r / 24.0, 0.0, 1.0);
        if (r > 0.18)
            geometry.bars.push_back({ static_cast<float>(ds::xForHz(band.hz, width)), halfWidth, static_cast<float>(y) });
        return y;
    };
    geometry.reduction = edgeToEdge(bands, width, reductionY);

    const auto lowX = static_cast<float>(ds::xForHz(inputs.lowRangeHz, width));
    const auto highX = static_cast<float>(ds::xForHz(inputs.highRangeHz, width));
    geometry.rangeLeft = std::min(lowX, highX);
    geometry.rangeRight = std::max(lowX, highX);
    return geometry;
}

void DynamicSoftenerPreviewPainter::paint(juce::Graphics& g, float width, float height, juce::Colour beneath) const
{
    const auto layout = layoutDynamicSoftenerPreview(inputs, width, height);
    if (! layout)
        return;
    const auto& geometry = *layout;
    const auto plot = geometry.plotHeight;
    const auto middle = geometry.middle;

    drawBackgroundAndRegions(g, width, height, plot, beneath);
    drawEqFrequencyRegions(g, width, plot);

    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.fillRect(juce::Rectangle<float>(0.0f, middle - 0.5f, width, 1.0f));

    g.setColour(previewPaleSteel.withAlpha(0.055f));
    g.fillRect(juce::Rectangle<float>(geometry.rangeLeft, 0.0f, geometry.rangeRight - geometry.rangeLeft, plot));
    g.setColour(previewSteel.withAlpha(0.42f));
    for (const auto x : { geometry.rangeLeft, geometry.rangeRight })
        g.drawLine(x, 0.0f, x, plot, 1.2f);

    const auto levelLine = previewPolyline(geometry.level);
    auto levelArea = levelLine;
    levelArea.lineTo(width, plot);
    levelArea.lineTo(0.0f, plot);
    levelArea.closeSubPath();
    g.setColour(previewPaleSteel.withAlpha(geometry.active ? 0.18f : 0.08f));
    g.fillPath(levelArea);
    g.setColour(previewSteel.withAlpha(geometry.active ? 0.82f : 0.46f));
    g.strokePath(levelLine, roundPreviewStroke(1.2f));

    g.setColour(juce::Colours::white.withAlpha(0.30f));
    g.strokePath(previewPolyline(geometry.potential), roundPreviewStroke(1.4f));

    for (const auto& bar : geometry.bars)
    {
        juce::Path shape;
        shape.addRoundedRectangle(juce::Rectangle<float>(juce::Point<float>(bar.x - bar.halfWidth, middle),
                                                         juce::Point<float>(bar.x + bar.halfWidth, bar.bottom)),
                                  bar.halfWidth);
        g.setGradientFill(juce::ColourGradient(barTop.withAlpha(0.34f), bar.x, middle, barBottom.withAlpha(0.035f), bar.x, bar.bottom, false));
        g.fillPath(shape);
    }

    if (! geometry.reduction.empty())
    {
        juce::Path area;
        area.startNewSubPath(0.0f, middle);
        for (const auto& point : geometry.reduction)
            area.lineTo(point);
        area.lineTo(width, middle);
        area.closeSubPath();
        g.setColour(barBottom.withAlpha(0.14f));
        g.fillPath(area);
        g.setColour(barTop);
        g.strokePath(previewPolyline(geometry.reduction), roundPreviewStroke(1.8f));
    }
}

bool DynamicSoftenerPreviewPainter::shouldRepaint(const DynamicSoftenerPreviewPainter& previous) const noexcept
{
    const auto& a = inputs;
    const auto& b = previous.inputs;
    // == is false for NaN, so a value that is not a number always repaints.
    return a.frame != b.frame || a.mode != b.mode || ! (a.depthPercent == b.depthPercent) || ! (a.focusPercent == b.focusPercent)
        || ! (a.cutLimitDb == b.cutLimitDb) || ! (a.lowRangeHz == b.lowRangeHz) || ! (a.highRangeHz == b.highRangeHz);
}

DynamicSoftenerPreview::DynamicSoftenerPreview(DynamicSoftenerPreviewInputs inputs) : painter(std::move(inputs))
{
    setInterceptsMouseClicks(false, false);
}

void DynamicSoftenerPreview::update(DynamicSoftenerPreviewInputs inputs)
{
    replacePreviewPainter(*this, painter, DynamicSoftenerPreviewPainter(std::move(inputs)));
}

void DynamicSoftenerPreview::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto canvas = bounds.reduced(8.0f);
    paintEffectPreviewCardLookAround(g, bounds, canvas, 12.0f);
    juce::Path clip;
    clip.addRoundedRectangle(canvas, 12.0f);
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(clip);
    g.setOrigin(canvas.getTopLeft().toInt());
    painter.paint(g, canvas.getWidth(), canvas.getHeight(), effectPreviewCardFill());
}

} // namespace tramelo::widgets
