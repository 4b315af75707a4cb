#pragma once

// The read-only response cards at the top of the two equaliser pages: the
// approximate response of the current values (amber) over the live spectrum
// of the effect's audio (light blue), on a 20 Hz..20 kHz log axis. The cards
// own nothing: the band lists come from the page build, the waveform and
// spectrum from the panel's poll, each replaced by a new list, never changed
// in place, which is why the repaint test compares lists by identity.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tramelo::widgets
{

using EqSeries = std::shared_ptr<const std::vector<double>>;

class EqPreviewFullPainter
{
public:
    double hpfHz = 80.0, lpfHz = 12000.0, hpfSlopeDbPerOct = 12.0, lpfSlopeDbPerOct = 12.0;
    EqSeries bandGainsDb, bandFreqsHz, bandQs;
    // Never drawn: only a repaint trigger.
    EqSeries waveform;
    EqSeries spectrumDb;
    double sampleRate = 0.0;

    void paint(juce::Graphics& g, juce::Rectangle<float> size) const;
    bool shouldRepaint(const EqPreviewFullPainter& old) const noexcept;
    void drawFrequencyRegions(juce::Graphics& g, float width, float height) const;
};

class Eq3PreviewPainter
{
public:
    double lowGainDb = 0.0, midGainDb = 0.0, highGainDb = 0.0;
    double lowHz = 140.0, midHz = 1200.0, highHz = 8000.0;
    EqSeries waveform;
    EqSeries spectrumDb;
    double sampleRate = 0.0;

    void paint(juce::Graphics& g, juce::Rectangle<float> size) const;
    bool shouldRepaint(const Eq3PreviewPainter& old) const noexcept;
    void drawHzLabel(juce::Graphics& g, float x, double hz, float height) const;
};

// The card: full width, 120 high, its painting area inset by 8, a faint
// fill and border with radius 18. A new painter repaints only when its
// repaint test says so (or the size changes).
template <typename Painter>
class EqPreviewCard : public juce::Component
{
public:
    static constexpr int cardHeight = 120, inset = 8;

    explicit EqPreviewCard(Painter p) : painter(std::move(p)) { setOpaque(false); }

    void setPainter(Painter next)
    {
        const bool changed = next.shouldRepaint(painter);
        painter = std::move(next);
        if (changed)
            repaint();
    }
    const Painter& getPainter() const noexcept { return painter; }

    void paint(juce::Graphics& g) override
    {
        const auto card = getLocalBounds().toFloat();
        g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.08f));
        g.fillRoundedRectangle(card, 18.0f);
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        g.drawRoundedRectangle(card.reduced(0.5f), 18.0f, 1.0f);
        const auto area = card.reduced(static_cast<float>(inset));
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(area.toNearestInt());
        g.addTransform(juce::AffineTransform::translation(area.getX(), area.getY()));
        painter.paint(g, { 0.0f, 0.0f, area.getWidth(), area.getHeight() });
    }

private:
    Painter painter;
};

using EqPreviewFull = EqPreviewCard<EqPreviewFullPainter>;

// The 3-Band card takes its band values as two lists of at least three
// (low, mid, high) and unpacks them into its painter.
struct Eq3PreviewInputs
{
    std::vector<double> gainsDb, freqsHz;
    EqSeries waveform, spectrumDb;
    double sampleRate = 0.0;
};
Eq3PreviewPainter eq3PreviewPainter(const Eq3PreviewInputs& inputs);
using Eq3Preview = EqPreviewCard<Eq3PreviewPainter>;

} // namespace tramelo::widgets
