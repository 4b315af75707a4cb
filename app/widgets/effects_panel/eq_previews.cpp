/*
 * Paints the two equaliser response cards from values stored in their painters. A paint lays down
 * the grid and markers, samples the response once per pixel column into a path, and hands it to
 * eqPaintCurves, which adds the spectrum when there is enough of it. The frequency and level maths
 * sits in the eq namespace, while colours, layers and label places are chosen here. The shared
 * lists are borrowed as spans for the length of a paint, and shouldRepaint decides whether a new
 * painter has to be drawn.
 */
#include "app/widgets/effects_panel/eq_previews.h"

#include "app/widgets/effects_panel/effect_parameter_helpers.h"
#include "app/widgets/effects_panel/eq_response_math.h"

#include <array>
#include <cmath>
#include <span>

namespace tramelo::widgets
{
namespace
{
const juce::Colour eqLabelColour = juce::Colour(0xFFF4F4F4).withAlpha(0.72f);
const juce::Colour eqResponseFill = juce::Colour(0xFFC89762).withAlpha(0.20f);
const juce::Colour eqResponseStroke(0xFFE0B27F);
const juce::Colour eqSpectrumFill = juce::Colour(0xFFBBD3E4).withAlpha(0.18f);
const juce::Colour eqSpectrumStroke = juce::Colour(0xFFA7C4D9).withAlpha(0.82f);
const juce::Colour eqGridLine = juce::Colours::white.withAlpha(0.08f);

std::span<const double> eqSeriesView(const EqSeries& series)
{
    // A null list reads as empty, so callers need no test of their own. The span owns nothing: the
    // painter's shared pointer has to outlive it.
    return series ? std::span<const double>(*series) : std::span<const double>();
}

// A value that is not a number always counts as changed.
bool eqDiffers(double a, double b) noexcept
{
    return std::isnan(a) || std::isnan(b) || a != b;
}

// One point per whole pixel column of the canvas, starting with a move.
template <typename ResponseDb>
juce::Path eqResponsePath(float w, float h, ResponseDb&& responseDb)
{
    juce::Path p;
    // A width of 100 gives points at x 0 to 99. Column 50 is about 632 Hz and column 99 about 18.7
    // kHz, the same places xForHz gives those frequencies, so the curve lines up with the markers.
    for (int i = 0; static_cast<float>(i) < w; ++i)
    {
        const auto y = static_cast<float>(eq::responseY(responseDb(eq::columnHz(i, w)), h));
        if (i == 0)
            p.startNewSubPath(0.0f, y);
        else
            p.lineTo(static_cast<float>(i), y);
    }
    return p;
}

juce::Path eqSpectrumPath(std::span<const double> spectrum, double sampleRate, float w, float h)
{
    // Worked out once per curve, because of() walks the whole spectrum for its peak. The heights
    // are therefore relative to the loudest bin of this frame.
    const auto scale = eq::SpectrumScale::of(spectrum, sampleRate);
    juce::Path p;
    for (int i = 0; static_cast<float>(i) < w; ++i)
    {
        // W - 1 here, so the last column reaches 20 kHz.
        const auto hz = 20.0 * std::pow(1000.0, i / (static_cast<double>(w) - 1.0));
        // With a width of 101, column 50 reads about 632 Hz. Columns above the Nyquist frequency
        // read -120 dB, which lies below the lowest possible floor, so y() puts them on the floor
        // line.
        const auto y = static_cast<float>(scale.y(eq::sampleSpectrumAtHz(spectrum, scale.binHz, hz, scale.nyquistHz), h));
        if (i == 0)
            p.startNewSubPath(static_cast<float>(i), y);
        else
            p.lineTo(static_cast<float>(i), y);
    }
    return p;
}

juce::Path eqClosedBelow(const juce::Path& line, float w, float h)
{
    // A copy, so the caller can still stroke the open line. The line must start at x 0 for the
    // closing edge to run straight up the left side.
    auto area = line;
    area.lineTo(w, h);
    area.lineTo(0.0f, h);
    area.closeSubPath();
    return area;
}

void eqVerticalLine(juce::Graphics& g, float x, float h, juce::Colour colour, float thickness)
{
    g.setColour(colour);
    g.drawLine(x, 0.0f, x, h, thickness);
}

// The floor line, the 0 dB line and, last to first, the layers both cards share.
void eqPaintBaseLines(juce::Graphics& g, float w, float h)
{
    g.setColour(juce::Colours::white.withAlpha(0.12f));
    g.drawLine(0.0f, h - 1.0f, w, h - 1.0f, 1.0f);
    g.setColour(eqGridLine);
    // responseY puts 0 dB at half the height too; the line and the curve have to agree on that.
    g.drawLine(0.0f, h / 2.0f, w, h / 2.0f, 1.0f);
}

void eqPaintCurves(juce::Graphics& g, const juce::Path& response, std::span<const double> spectrum, double sampleRate, float w, float h)
{
    // Back to front: response fill, spectrum, response outline. The outline is stroked last so
    // that the spectrum does not cover it.
    g.setColour(eqResponseFill);
    g.fillPath(eqClosedBelow(response, w, h));
    if (eq::spectrumDrawable(spectrum))
    {
        const auto line = eqSpectrumPath(spectrum, sampleRate, w, h);
        g.setColour(eqSpectrumFill);
        g.fillPath(eqClosedBelow(line, w, h));
        g.setColour(eqSpectrumStroke);
        g.strokePath(line, juce::PathStrokeType(1.2f, juce::PathStrokeType::beveled));
    }
    g.setColour(eqResponseStroke);
    g.strokePath(response, juce::PathStrokeType(2.0f, juce::PathStrokeType::beveled));
}

juce::Font eqLabelFont(float size)
{
    return juce::Font(size, juce::Font::plain);
}

} // namespace

// --- EQ Parametric ---

void EqPreviewFullPainter::paint(juce::Graphics& g, juce::Rectangle<float> size) const
{
    const auto w = size.getWidth(), h = size.getHeight();
    // Written as a negation so that a NaN size returns as well. The width must exceed 1 because
    // eqSpectrumPath divides by w - 1.
    if (! (w > 1.0f && h > 1.0f))
        return;
    drawFrequencyRegions(g, w, h);
    eqPaintBaseLines(g, w, h);
    // parametricResponseDb applies the same correction, so markers and curve agree even when the
    // cutoffs cross: 5000 and 1000 put the lines at 2999 and 3001 Hz. A filter that is off still
    // has its marker, at its end of the axis.
    const auto cut = eq::effectiveCutoffs(hpfHz, lpfHz);
    const auto markerColour = juce::Colour(0xFFA7C4D9).withAlpha(0.55f);
    eqVerticalLine(g, static_cast<float>(eq::xForHz(cut.hpfHz, w)), h, markerColour, 1.5f);
    eqVerticalLine(g, static_cast<float>(eq::xForHz(cut.lpfHz, w)), h, markerColour, 1.5f);
    eq::ParametricResponse r { hpfHz, lpfHz, hpfSlopeDbPerOct, lpfSlopeDbPerOct, eqSeriesView(bandGainsDb), eqSeriesView(bandFreqsHz), eqSeriesView(bandQs) };
    const auto response = eqResponsePath(w, h, [&r](double hz) { return eq::parametricResponseDb(r, hz); });
    eqPaintCurves(g, response, eqSeriesView(spectrumDb), sampleRate, w, h);
}

bool EqPreviewFullPainter::shouldRepaint(const EqPreviewFullPainter& old) const noexcept
{
    // A field that paint() reads belongs in this test, or a change in that field alone would leave
    // the old picture on screen.
    return eqDiffers(hpfHz, old.hpfHz) || eqDiffers(lpfHz, old.lpfHz) || eqDiffers(hpfSlopeDbPerOct, old.hpfSlopeDbPerOct)
        || eqDiffers(lpfSlopeDbPerOct, old.lpfSlopeDbPerOct) || eqDiffers(sampleRate, old.sampleRate) || bandGainsDb != old.bandGainsDb
        || bandFreqsHz != old.bandFreqsHz || bandQs != old.bandQs || waveform != old.waveform || spectrumDb != old.spectrumDb;
}

void EqPreviewFullPainter::drawFrequencyRegions(juce::Graphics& g, float w, float h) const
{
    // Six edges bound five regions, the even ones lightened and the odd ones darkened. On a canvas
    // 300 wide they fall near x 0, 60, 118, 178, 240 and 300.
    static constexpr std::array<double, 6> edges { 20.0, 80.0, 300.0, 1200.0, 5000.0, 20000.0 };
    for (std::size_t i = 0; i + 1 < edges.size(); ++i)
    {
        const auto x0 = static_cast<float>(eq::xForHz(edges[i], w));
        const auto x1 = static_cast<float>(eq::xForHz(edges[i + 1], w));
        g.setColour(i % 2 == 0 ? juce::Colours::white.withAlpha(0.035f) : juce::Colours::black.withAlpha(0.03f));
        g.fillRect(juce::Rectangle<float>(x0, 0.0f, x1 - x0, h));
        // Drawn after the fill, which starts at the line's centre and would otherwise tint its
        // right half.
        eqVerticalLine(g, x0, h, eqGridLine, 1.0f);
    }
    // The loop draws left edges, so the right end of the axis needs a line of its own.
    eqVerticalLine(g, static_cast<float>(eq::xForHz(20000.0, w)), h, eqGridLine, 1.0f);

    static constexpr std::array<double, 5> ticks { 80.0, 300.0, 1200.0, 5000.0, 12000.0 };
    const auto font = eqLabelFont(9.0f);
    g.setFont(font);
    for (const auto hz : ticks)
    {
        const auto x = static_cast<float>(eq::xForHz(hz, w));
        eqVerticalLine(g, x, h, eqGridLine, 1.0f);
        const auto text = utf8Text(fmtHz(hz));
        // On a canvas 60 wide, the 12 kHz tick is near x 55.6. A label 30 wide would start at 40.6
        // and is moved back to 30. The width test has to come first, as jlimit needs an upper
        // limit that is not below the lower one.
        const auto tw = font.getStringWidthFloat(text);
        const auto th = font.getHeight();
        // Kept inside the canvas; a label wider than it starts at the left edge.
        const auto left = tw > w ? 0.0f : juce::jlimit(0.0f, w - tw, x - tw / 2.0f);
        g.setColour(eqLabelColour);
        g.drawText(text, juce::Rectangle<float>(left, h - th - 2.0f, tw + 1.0f, th), juce::Justification::centredLeft, false);
    }
}

// --- EQ 3-Band ---

void Eq3PreviewPainter::paint(juce::Graphics& g, juce::Rectangle<float> size) const
{
    const auto w = size.getWidth(), h = size.getHeight();
    if (! (w > 1.0f && h > 1.0f))
        return;
    eqPaintBaseLines(g, w, h);
    for (const auto hz : { lowHz, midHz, highHz })
    {
        // The line is held on the axis, but the label and the response take the band's own
        // frequency: a band at 10 Hz has its line at x 0.
        const auto x = static_cast<float>(eq::xForHz(hz, w));
        eqVerticalLine(g, x, h, juce::Colours::white.withAlpha(0.10f), 1.0f);
        // The labels go down before the curves, so the fills and outlines run over them.
        drawHzLabel(g, x, hz, h);
    }
    const eq::ThreeBandResponse r { lowGainDb, midGainDb, highGainDb, lowHz, midHz, highHz };
    const auto response = eqResponsePath(w, h, [&r](double hz) { return eq::threeBandResponseDb(r, hz); });
    eqPaintCurves(g, response, eqSeriesView(spectrumDb), sampleRate, w, h);
}

bool Eq3PreviewPainter::shouldRepaint(const Eq3PreviewPainter& old) const noexcept
{
    // paint() does not read the waveform; comparing it makes a new waveform repaint the card even
    // while the spectrum list stays the same.
    return eqDiffers(lowGainDb, old.lowGainDb) || eqDiffers(midGainDb, old.midGainDb) || eqDiffers(highGainDb, old.highGainDb)
        || eqDiffers(lowHz, old.lowHz) || eqDiffers(midHz, old.midHz) || eqDiffers(highHz, old.highHz) || eqDiffers(sampleRate, old.sampleRate)
        || waveform != old.waveform || spectrumDb != old.spectrumDb;
}

void Eq3PreviewPainter::drawHzLabel(juce::Graphics& g, float x, double hz, float height) const
{
    const auto font = eqLabelFont(11.0f);
    const auto text = utf8Text(fmtHz(hz));
    const auto tw = font.getStringWidthFloat(text);
    const auto th = font.getHeight();
    g.setFont(font);
    g.setColour(eqLabelColour);
    // Centred on its line, not kept inside the canvas.
    g.drawText(text, juce::Rectangle<float>(x - tw / 2.0f, height - th - 2.0f, tw + 1.0f, th), juce::Justification::centredLeft, false);
}

Eq3PreviewPainter eq3PreviewPainter(const Eq3PreviewInputs& in)
{
    Eq3PreviewPainter p;
    // Short lists are tolerated: gains of 3 and -2 alone give low 3, mid -2 and high 0. The
    // fallbacks repeat the painter's own defaults, so change both together.
    const auto at = [](const std::vector<double>& list, std::size_t i, double fallback) { return i < list.size() ? list[i] : fallback; };
    p.lowGainDb = at(in.gainsDb, 0, 0.0);
    p.midGainDb = at(in.gainsDb, 1, 0.0);
    p.highGainDb = at(in.gainsDb, 2, 0.0);
    p.lowHz = at(in.freqsHz, 0, 140.0);
    p.midHz = at(in.freqsHz, 1, 1200.0);
    p.highHz = at(in.freqsHz, 2, 8000.0);
    p.waveform = in.waveform;
    // The pointer is shared, not the numbers copied, so the repaint test recognises an unchanged
    // list.
    p.spectrumDb = in.spectrumDb;
    p.sampleRate = in.sampleRate;
    return p;
}

} // namespace tramelo::widgets
