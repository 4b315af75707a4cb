/*
 * Turns configuration changes into three animations whose values only trigger repaints. Both paint
 * passes ask getDrawnStrength and drawnStrong, so the live glow and the fading one share the same
 * drawing code.
 */
#include "app/widgets/halo_frame.h"

namespace tramelo::widgets
{
namespace
{
constexpr int pulseMs = 980, fadeMs = 160;
} // namespace

HaloFrame::HaloFrame(HaloHighlighter& h, std::unique_ptr<juce::Component> c, float r) : highlighter(h), child(std::move(c)), radius(r)
{
    addAndMakeVisible(*child);
    pulse.onValue = [this](float) { repaint(); };
    tween.onValue = [this](float) { repaint(); };
    fadeOut.onValue = [this](float) { repaint(); };
}

// The registry is keyed by this address, so the entry must go with the frame.
HaloFrame::~HaloFrame() { highlighter.unregisterAnchor(this); }

void HaloFrame::update(Config next)
{
    const bool wasActive = config.active;
    // Both are read before config is replaced, since they depend on the old active flag.
    const auto shown = getDrawnStrength();
    const bool shownStrong = drawnStrong();
    config = std::move(next);
    // Runs on each update, so the registry follows changed keys even when the active flag stays
    // the same.
    highlighter.registerAnchor(this, config.keys, *this);
    if (config.active && ! wasActive)
    {
        // Drops what is left of an earlier fade before the new glow starts.
        fadeOut.setValue(0.0f);
        pulse.setValue(0.0f);
        pulse.repeatReverse(pulseMs);
        tween.animateTo(1.0f, fadeMs, ui::Curves::easeOut);
    }
    else if (! config.active && wasActive)
    {
        // The strength is out at once, so a later activation fades in from
        // nothing; what was drawn fades away in its own time.
        pulse.setValue(0.0f);
        tween.setValue(0.0f);
        // A glow put out at 0.8 is drawn at 0.4 once fadeOut has fallen to 0.5.
        fadeFrom = shown;
        fadeStrong = shownStrong;
        fadeOut.setValue(1.0f);
        fadeOut.animateTo(0.0f, fadeMs, ui::Curves::easeOut);
    }
    repaint();
}

float HaloFrame::getIntensity() const noexcept
{
    if (! config.active)
        return 0.0f;
    // With tween at 0.5 and pulse at 0 this gives 0.39; with both at 1 it gives 1.
    return tween.value() * (0.78f + 0.22f * pulse.value());
}

float HaloFrame::getDrawnStrength() const noexcept
{
    return config.active ? getIntensity() : fadeFrom * fadeOut.value();
}

bool HaloFrame::drawnStrong() const noexcept
{
    return config.active ? config.strong : fadeStrong;
}

void HaloFrame::paint(juce::Graphics& g)
{
    // The outer glow, drawn just inside the control's box: the box is the
    // control's own and is never enlarged.
    const auto v = getDrawnStrength();
    if (v <= 0.001f)
        return;
    // The image is stale after a resize or a change between strong and normal.
    if (! glow.isValid() || glow.getBounds() != getLocalBounds() || glowStrong != drawnStrong())
        renderGlow();
    g.setOpacity(v);
    g.drawImageAt(glow, 0, 0);
}

void HaloFrame::renderGlow()
{
    // Blurred once per size and kind; the pulse only changes its opacity.
    glowStrong = drawnStrong();
    // An image needs at least one pixel each way, even before the frame has a size.
    glow = juce::Image(juce::Image::ARGB, juce::jmax(1, getWidth()), juce::jmax(1, getHeight()), true);
    juce::Graphics g(glow);
    const auto colour = glowStrong ? juce::Colour(0xFFFFA23A).withAlpha(0.36f) : juce::Colour(0xFF8DD6FF).withAlpha(0.18f);
    juce::Path p;
    p.addRoundedRectangle(getLocalBounds().toFloat(), radius);
    juce::DropShadow(colour, glowStrong ? 28 : 16, {}).drawForPath(g, p);
}

void HaloFrame::paintOverChildren(juce::Graphics& g)
{
    const auto v = getDrawnStrength();
    if (v <= 0.001f)
        return;
    const bool strong = drawnStrong();
    const auto b = getLocalBounds().toFloat();
    g.setColour(strong ? juce::Colour(0xFFFFA23A).withAlpha(0.10f * v) : juce::Colour(0xFF7CB6FF).withAlpha(0.05f * v));
    g.fillRoundedRectangle(b, radius);
    const auto width = strong ? 2.0f + 1.4f * v : 1.2f + 0.9f * v;
    g.setColour((strong ? juce::Colour(0xFFFFE0B8) : juce::Colour(0xFFD7F0FF)).withAlpha(0.9f * v));
    // The stroke is centred on its path, so half its width is taken off to keep it inside the box:
    // a strong rim at full strength is 3.4 wide and inset by 1.7.
    g.drawRoundedRectangle(b.reduced(width * 0.5f), radius, width);
}

} // namespace tramelo::widgets
