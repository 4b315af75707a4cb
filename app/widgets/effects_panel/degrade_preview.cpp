/*
 * Draws the preview of a degrade effect: a focus curve on a logarithmic frequency axis, its band
 * or tone line, a measured spectrum when there is one, a depth bar and three text chips. The free
 * functions turn parameters into frequencies and levels, the layout step turns those into
 * coordinates without drawing, and the painter draws that geometry back to front. The component
 * places the chips above the painting and runs the layout once more itself to learn where the plot
 * lies. Frequencies, spread and depth are clamped where they are used, so values out of range land
 * on the nearest limit.
 */
#include "app/widgets/effects_panel/degrade_preview.h"

#include "app/ui/kit_text.h"
#include "app/ui/tr.h"
#include "app/widgets/effects_panel/effect_parameter_helpers.h"
#include "app/widgets/effects_panel/effect_preview_card.h"
#include "embedding/common/checked_clamp.h"

#include <cmath>

namespace tramelo::widgets
{

// Equal frequency ratios take equal widths: with a plot at x 4, 300 wide and a top of 20000, 200
// Hz is one of three decades above 20 Hz and lands at x 104.
double degradeLogFrequencyX(double hz, juce::Rectangle<double> plot, double topHz) noexcept
{
    // A top of 20 Hz or less would make the divisor below zero or negative.
    const auto top = topHz <= 20.0 ? 20000.0 : topHz;
    const auto f = checkedClamp(hz, 20.0, top);
    return plot.getX() + plot.getWidth() * (std::log(f) - std::log(20.0)) / (std::log(top) - std::log(20.0));
}

// The square gives finer steps at the narrow end: 0 % is 0.15 octaves, 50 % about 2.11 and 100 %
// is 8.
double degradeSpreadPercentToOctaves(double spreadPercent) noexcept
{
    const auto s = checkedClamp(spreadPercent / 100.0, 0.0, 1.0);
    return 7.85 * s * s + 0.15;
}

std::pair<double, double> degradeBandEdgesHz(double topHz, double spreadPercent, double toneHz) noexcept
{
    // A top under 20 Hz would cross the bounds; it never comes from a sample rate.
    const auto top = std::max(topHz, 20.0);
    const auto centre = checkedClamp(toneHz, 20.0, top);
    // Half the width goes to each side, so the tone is the geometric middle until an edge is
    // clamped. At 1000 Hz and 100 % spread k is 16, giving 62.5 to 16000 Hz.
    const auto k = std::pow(2.0, degradeSpreadPercentToOctaves(spreadPercent) / 2.0);
    const auto low = checkedClamp(centre / k, 20.0, top);
    const auto high = std::max(checkedClamp(centre * k, 20.0, top), low);
    return { low, high };
}

// The level is 1 at the focus and falls off as a bell curve measured in octaves, so it looks alike
// at low and high tones.
double degradeFocusProfileLevel(const std::string& mode, double hz, double topHz, double spreadPercent, double toneHz) noexcept
{
    const auto top = std::max(topHz, 20.0);
    const auto f = checkedClamp(hz, 20.0, top);
    if (mode == "Sine")
    {
        // A sine ignores the spread; 0.12 octaves from the tone the level is already down to about
        // 0.61.
        const auto u = std::abs(std::log2(f / checkedClamp(toneHz, 20.0, top))) / 0.12;
        return std::exp(-u * u / 2.0);
    }
    const auto [low, high] = degradeBandEdgesHz(top, spreadPercent, toneHz);
    if (f >= low && f <= high)
        return 1.0;
    // Measuring from the nearer edge makes the slope start at exactly 1, so the curve has no step
    // there.
    const auto edge = f > high ? high : low;
    // Half an octave outside the band, wide noise still has a level of about 0.66, other modes
    // about 0.20.
    const auto sigma = mode == "Wide Noise" ? 0.55 : 0.28;
    const auto u = std::abs(std::log2(f / edge)) / sigma;
    return std::exp(-u * u / 2.0);
}

// Interpolates linearly in dB between the two nearest bins: with bins 20 Hz apart, 50 Hz is
// position 2.5, halfway between entries 2 and 3.
double degradeSampleSpectrumAtHz(const std::vector<double>& spectrumDb, double binWidthHz, double hz, double nyquistHz) noexcept
{
    // The negated comparisons also catch NaN, and the size check guarantees the entry 1 read
    // below.
    if (spectrumDb.size() < 2 || ! (hz > 0.0) || ! (binWidthHz > 0.0) || hz > nyquistHz)
        return -120.0;
    const auto last = spectrumDb.size() - 1;
    const auto p = hz / binWidthHz;
    // Entry 0 is the 0 Hz bin, never read.
    if (p <= 1.0)
        return spectrumDb[1];
    if (p >= static_cast<double>(last))
        return spectrumDb[last];
    const auto i = static_cast<size_t>(std::floor(p));
    const auto t = p - static_cast<double>(i);
    return spectrumDb[i] * (1.0 - t) + spectrumDb[std::min(i + 1, last)] * t;
}

namespace
{

// A rate of 1000 or less, zero included, counts as unknown and is treated as 44100.
double nyquistOf(double sampleRate) noexcept
{
    return sampleRate > 1000.0 ? sampleRate / 2.0 : 22050.0;
}

// Works on its own copy of the line, so the caller can still stroke the open one. The points must
// be those of the line and not empty.
juce::Path closedAlongBottom(juce::Path line, const std::vector<juce::Point<float>>& points, float bottom)
{
    line.lineTo(points.back().x, bottom);
    line.lineTo(points.front().x, bottom);
    line.closeSubPath();
    return line;
}

void fullHeightLine(juce::Graphics& g, const juce::Rectangle<float>& plot, float x, float thickness)
{
    g.fillRect(juce::Rectangle<float>(x - thickness / 2.0f, plot.getY(), thickness, plot.getHeight()));
}

} // namespace

DegradeChipTexts degradeChipTexts(const DegradePreviewInputs& inputs)
{
    DegradeChipTexts texts;
    // The mode in the user's language, as the page's mode chips show it.
    texts.mode = ui::tr(utf8Text(inputs.mode)).toStdString();
    // The number goes in after translation, so each language can place it where it needs to.
    texts.depth = ui::tr("{depth}% depth").replace("{depth}", juce::String(wholeNumberText(inputs.depth))).toStdString();
    if (inputs.mode == "Sine")
    {
        texts.focus = ui::tr("Tone {hz}").replace("{hz}", juce::String(fmtHz(inputs.tone))).toStdString();
    }
    else
    {
        // The limit here is half the sample rate, without the plot's cap at 20000 Hz.
        const auto [low, high] = degradeBandEdgesHz(nyquistOf(inputs.sampleRate), inputs.spread, inputs.tone);
        texts.focus = ui::tr("{range} focus").replace("{range}", juce::String(fmtHz(low) + "-" + fmtHz(high))).toStdString();
    }
    return texts;
}

// Coordinates are relative to the painting's own top left corner. The same inputs and size give
// the same geometry, which lets the component and the painter each call this.
DegradePreviewGeometry layoutDegradePreview(const DegradePreviewInputs& inputs, float width, float height)
{
    DegradePreviewGeometry geometry;
    geometry.nyquistHz = nyquistOf(inputs.sampleRate);
    geometry.topHz = std::min(geometry.nyquistHz, 20000.0);
    geometry.spectrumRate = inputs.sampleRate > 1000.0 ? inputs.sampleRate : 44100.0;
    const auto entries = inputs.spectrumDb != nullptr ? inputs.spectrumDb->size() : size_t { 0 };
    // The entries run from 0 Hz to half the rate inclusive, so there is one step fewer than
    // entries: 1025 of them at 48000 give 23.4375 Hz.
    geometry.binWidthHz = entries >= 2 ? geometry.spectrumRate / (2.0 * static_cast<double>(entries - 1)) : 0.0;
    const auto d = checkedClamp(inputs.depth / 100.0, 0.0, 1.0);
    geometry.depth = d;
    geometry.sine = inputs.mode == "Sine";
    geometry.accent = inputs.mode == "Wide Noise" ? previewSteel : previewPaleSteel;

    const auto plotWidth = std::max(static_cast<double>(width) - 8.0, 0.0);
    const juce::Rectangle<double> plot(4.0, 4.0, plotWidth, std::max(static_cast<double>(height) - 12.0, 0.0));
    geometry.plot = plot.toFloat();
    const auto top = geometry.topHz;
    const auto yForNorm = [&](double level) { return plot.getBottom() - plot.getHeight() * checkedClamp(level, 0.0, 1.0); };

    // The list must stay ascending, as the loop stops at the first frequency at or past the top.
    for (const auto hz : { 40.0, 100.0, 250.0, 500.0, 1000.0, 2500.0, 5000.0, 10000.0 })
    {
        if (hz >= top)
            break;
        geometry.gridX.push_back(static_cast<float>(degradeLogFrequencyX(hz, plot, top)));
    }

    // About one sample per pixel, but at least 96, which also keeps the division by samples - 1
    // valid.
    const auto samples = std::max(static_cast<int>(std::floor(plotWidth)), 96);
    const auto pointAt = [&](int i, double level) {
        const auto t = static_cast<double>(i) / (samples - 1);
        return juce::Point<float>(static_cast<float>(4.0 + t * plotWidth), static_cast<float>(yForNorm(level)));
    };
    // The inverse of the x mapping, so sample i's frequency belongs at the x that pointAt gives
    // it.
    const auto frequencyAt = [&](int i) { return 20.0 * std::pow(top / 20.0, static_cast<double>(i) / (samples - 1)); };
    geometry.profile.reserve(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
    {
        const auto level = checkedClamp(degradeFocusProfileLevel(inputs.mode, frequencyAt(i), top, inputs.spread, inputs.tone), 0.0, 1.0);
        // Depth raises the peak from 0.32 at 0 % to 0.78 at 100 %, over a constant base of 0.1.
        geometry.profile.push_back(pointAt(i, checkedClamp(level * (0.46 * d + 0.22) + 0.1, 0.0, 1.0)));
    }

    geometry.toneX = static_cast<float>(degradeLogFrequencyX(inputs.tone, plot, top));
    const auto [low, high] = degradeBandEdgesHz(top, inputs.spread, inputs.tone);
    geometry.bandLeft = static_cast<float>(degradeLogFrequencyX(low, plot, top));
    geometry.bandRight = static_cast<float>(degradeLogFrequencyX(high, plot, top));

    if (entries > 2)
    {
        const auto& spectrum = *inputs.spectrumDb;
        // The search skips entry 0, so the 0 Hz bin cannot set the scale.
        auto loudest = -120.0;
        for (size_t i = 1; i < entries; ++i)
            loudest = std::max(loudest, spectrum[i]);
        // A quieter spectrum leaves the points empty, and the painter then draws no spectrum.
        if (loudest > -110.0)
        {
            // The scale follows the loudest bin: at -20 dB it runs from -92 to -18. Near silence
            // the floor stops at -110 and the range stays at least 8 dB, so the division below
            // never meets zero.
            const auto floor = std::max(loudest - 72.0, -110.0);
            const auto ceiling = std::max(floor + 8.0, loudest + 2.0);
            geometry.spectrum.reserve(static_cast<size_t>(samples));
            for (int i = 0; i < samples; ++i)
            {
                const auto v = degradeSampleSpectrumAtHz(spectrum, geometry.binWidthHz, frequencyAt(i), geometry.spectrumRate / 2.0);
                const auto norm = checkedClamp((v - floor) / (ceiling - floor), 0.0, 1.0);
                geometry.spectrum.push_back(pointAt(i, checkedClamp(0.06 + 0.8 * norm, 0.0, 1.0)));
            }
        }
    }

    // The bar is inset 10 from the plot's sides. A plot narrower than that leaves a width of zero
    // or less, which the painter checks for.
    const auto trackTop = static_cast<float>(plot.getBottom() - 10.0);
    geometry.depthTrack = { 14.0f, trackTop, static_cast<float>(plotWidth - 20.0), 4.0f };
    geometry.depthFill = { 14.0f, trackTop, static_cast<float>((plotWidth - 20.0) * d), 4.0f };
    return geometry;
}

void DegradePreviewPainter::paint(juce::Graphics& g, float width, float height, juce::Colour beneath) const
{
    const auto geometry = layoutDegradePreview(inputs, width, height);
    const auto& plot = geometry.plot;
    const auto d = static_cast<float>(geometry.depth);
    const auto accent = geometry.accent;

    paintPreviewPlotPanel(g, plot, previewPaleSteel.withAlpha(0.16f), beneath);

    g.setColour(juce::Colours::white.withAlpha(0.06f));
    for (const auto x : geometry.gridX)
        fullHeightLine(g, plot, x, 1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.05f));
    for (const auto level : { 0.2f, 0.4f, 0.6f, 0.8f })
        g.fillRect(juce::Rectangle<float>(plot.getX(), plot.getBottom() - plot.getHeight() * level - 0.5f, plot.getWidth(), 1.0f));

    const auto profile = previewPolyline(geometry.profile);
    g.setGradientFill(
        juce::ColourGradient(accent.withAlpha(0.24f + 0.1f * d), 0.0f, plot.getY(), accent.withAlpha(0.03f), 0.0f, plot.getBottom(), false));
    // The fill uses a closed copy while the stroke follows the open line, so no outline runs down
    // the sides or along the bottom.
    g.fillPath(closedAlongBottom(profile, geometry.profile, plot.getBottom()));
    g.setColour(accent.withAlpha(0.85f));
    g.strokePath(profile, roundPreviewStroke(1.4f));

    if (geometry.sine)
    {
        // A wide faint line first, then a thin strong one over it, gives a glow that grows with
        // depth.
        g.setColour(accent.withAlpha(0.12f + 0.1f * d));
        fullHeightLine(g, plot, geometry.toneX, 4.0f + 2.0f * d);
        g.setColour(accent.withAlpha(0.78f));
        fullHeightLine(g, plot, geometry.toneX, 1.2f + d);
    }
    else
    {
        const juce::Rectangle<float> band(geometry.bandLeft, plot.getY(), geometry.bandRight - geometry.bandLeft, plot.getHeight());
        juce::ColourGradient fill(accent.withAlpha(0.04f + 0.1f * d), band.getX(), 0.0f, accent.withAlpha(0.04f + 0.1f * d), band.getRight(),
                                  0.0f, false);
        // Both ends share one colour, so this middle stop makes the band brightest at its centre.
        fill.addColour(0.5, accent.withAlpha(0.14f + 0.16f * d));
        g.setGradientFill(fill);
        g.fillRoundedRectangle(band, 12.0f);
        g.setColour(accent.withAlpha(0.32f));
        fullHeightLine(g, plot, geometry.bandLeft, 1.0f);
        fullHeightLine(g, plot, geometry.bandRight, 1.0f);
        g.setColour(accent.withAlpha(0.65f));
        fullHeightLine(g, plot, geometry.toneX, 1.2f + 1.2f * d);
    }

    if (! geometry.spectrum.empty())
    {
        const auto line = previewPolyline(geometry.spectrum);
        g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.18f), 0.0f, plot.getY(), juce::Colours::white.withAlpha(0.02f),
                                               0.0f, plot.getBottom(), false));
        g.fillPath(closedAlongBottom(line, geometry.spectrum, plot.getBottom()));
        g.setColour(juce::Colours::white.withAlpha(0.92f));
        g.strokePath(line, roundPreviewStroke(1.6f));
    }

    const auto& track = geometry.depthTrack;
    if (track.getWidth() > 0.0f)
    {
        g.setColour(juce::Colours::white.withAlpha(0.08f));
        g.fillRoundedRectangle(track, 2.0f);
        // The gradient spans the whole track, not the filled part, so the bar's tip gets stronger
        // as depth grows.
        g.setGradientFill(juce::ColourGradient(accent.withAlpha(0.58f), track.getX(), 0.0f, accent.withAlpha(0.92f), track.getRight(), 0.0f, false));
        if (geometry.depthFill.getWidth() > 0.0f)
            g.fillRoundedRectangle(geometry.depthFill, 2.0f);
    }
}

// The spectrum is compared by pointer, not by content: values changed in place do not count as a
// change, a new vector does.
bool DegradePreviewPainter::shouldRepaint(const DegradePreviewPainter& previous) const noexcept
{
    const auto& a = inputs;
    const auto& b = previous.inputs;
    return a.spectrumDb != b.spectrumDb || ! (a.sampleRate == b.sampleRate) || a.mode != b.mode || ! (a.tone == b.tone) || ! (a.depth == b.depth)
        || ! (a.spread == b.spread);
}

DegradePreview::DegradePreview(DegradePreviewInputs inputs) : painter(std::move(inputs))
{
    // Clicks pass through to whatever lies behind the preview.
    setInterceptsMouseClicks(false, false);
}

void DegradePreview::update(DegradePreviewInputs inputs)
{
    replacePreviewPainter(*this, painter, DegradePreviewPainter(std::move(inputs)));
}

// The widths are in the ratio 1:1:2, the focus text being the longest: a row of 316 gives 75, 75
// and 150 with two gaps of 8.
std::array<juce::Rectangle<float>, 3> DegradePreview::chipBounds() const
{
    constexpr float gap = 8.0f;
    const auto row = getLocalBounds().toFloat().reduced(margin).withHeight(chipHeight);
    const auto unit = std::max((row.getWidth() - 2.0f * gap) / 4.0f, 0.0f);
    const juce::Rectangle<float> modeChip(row.getX(), row.getY(), unit, chipHeight);
    const auto depthChip = modeChip.translated(unit + gap, 0.0f);
    const juce::Rectangle<float> focusChip(depthChip.getRight() + gap, row.getY(), 2.0f * unit, chipHeight);
    return { modeChip, depthChip, focusChip };
}

juce::Rectangle<float> DegradePreview::paintingBounds() const
{
    const auto inner = getLocalBounds().toFloat().reduced(margin, 0.0f);
    return { inner.getX(), margin + chipHeight + 10.0f, inner.getWidth(), paintingHeight };
}

// Adds up the same parts that place the painting, plus the lower margin; a change to one must be
// made in the other. The width has no influence.
float DegradePreview::getPreferredHeight(float) const
{
    return margin + chipHeight + 10.0f + paintingHeight + margin;
}

void DegradePreview::paintChip(juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text)
{
    const auto radius = bounds.getHeight() / 2.0f;
    g.setColour(juce::Colours::black.withAlpha(0.14f));
    g.fillRoundedRectangle(bounds, radius);
    g.setColour(juce::Colours::white.withAlpha(0.10f));
    // Half a pixel inwards keeps the one pixel outline inside the bounds.
    g.drawRoundedRectangle(bounds.reduced(0.5f), radius - 0.5f, 1.0f);
    // Semi-bold takes the bold face: only regular and bold are installed.
    const auto textArea = bounds.reduced(10.0f, 0.0f);
    g.setFont(ui::fitFontToWidth(juce::Font(11.0f, juce::Font::bold), text, textArea.getWidth()));
    g.setColour(juce::Colours::white.withAlpha(0.86f));
    g.drawText(text, textArea, juce::Justification::centred, false);
}

void DegradePreview::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto painting = paintingBounds();
    const auto plot = layoutDegradePreview(painter.getInputs(), painting.getWidth(), painting.getHeight()).plot;
    // The offset is cut to whole pixels just as the origin is below, so the surround matches the
    // plot the painter draws.
    paintEffectPreviewCardLookAround(g, bounds, plot + painting.getTopLeft().toInt().toFloat(), previewPlotPanelRadius);
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(effectPreviewCardShape(bounds));
    const auto texts = degradeChipTexts(painter.getInputs());
    const auto chips = chipBounds();
    paintChip(g, chips[0], utf8Text(texts.mode));
    paintChip(g, chips[1], utf8Text(texts.depth));
    paintChip(g, chips[2], utf8Text(texts.focus));
    // Must come before the origin moves, since these bounds are in the component's coordinates.
    g.reduceClipRegion(painting.toNearestInt());
    g.setOrigin(painting.getTopLeft().toInt());
    painter.paint(g, painting.getWidth(), painting.getHeight(), effectPreviewCardFill());
}

} // namespace tramelo::widgets
