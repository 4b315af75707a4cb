#include "app/widgets/halo.h"

#include <algorithm>

namespace tramelo::widgets
{
namespace
{
constexpr float defaultRadius = 8.0f;
constexpr int pulseMs = 980, fadeMs = 160;
} // namespace

HaloFrame::HaloFrame(HaloHighlighter& h, std::unique_ptr<juce::Component> c, float r) : highlighter(h), child(std::move(c)), radius(r)
{
    addAndMakeVisible(*child);
    pulse.onValue = [this](float) { repaint(); };
    tween.onValue = [this](float) { repaint(); };
}

HaloFrame::~HaloFrame() { highlighter.unregisterAnchor(this); }

void HaloFrame::update(Config next)
{
    const bool wasActive = config.active;
    config = std::move(next);
    highlighter.registerAnchor(this, config.keys, *this);
    if (config.active && ! wasActive)
    {
        pulse.setValue(0.0f);
        pulse.repeatReverse(pulseMs);
        tween.animateTo(1.0f, fadeMs, ui::Curves::easeOut);
    }
    else if (! config.active && wasActive)
    {
        pulse.setValue(0.0f);
        tween.animateTo(0.0f, fadeMs, ui::Curves::easeOut);
    }
    repaint();
}

float HaloFrame::getIntensity() const noexcept
{
    if (! config.active)
        return 0.0f;
    return tween.value() * (0.78f + 0.22f * pulse.value());
}

void HaloFrame::paint(juce::Graphics& g)
{
    // The outer glow, drawn just inside the control's box: the box is the
    // control's own and is never enlarged.
    const auto v = getIntensity();
    if (v <= 0.001f)
        return;
    const auto colour = config.strong ? juce::Colour(0xFFFFA23A).withAlpha(0.36f * v) : juce::Colour(0xFF8DD6FF).withAlpha(0.18f * v);
    juce::Path p;
    p.addRoundedRectangle(getLocalBounds().toFloat(), radius);
    juce::DropShadow(colour, juce::roundToInt((config.strong ? 28.0f : 16.0f) * v), {}).drawForPath(g, p);
}

void HaloFrame::paintOverChildren(juce::Graphics& g)
{
    const auto v = getIntensity();
    if (v <= 0.001f)
        return;
    const auto b = getLocalBounds().toFloat();
    g.setColour(config.strong ? juce::Colour(0xFFFFA23A).withAlpha(0.10f * v) : juce::Colour(0xFF7CB6FF).withAlpha(0.05f * v));
    g.fillRoundedRectangle(b, radius);
    const auto width = config.strong ? 2.0f + 1.4f * v : 1.2f + 0.9f * v;
    g.setColour((config.strong ? juce::Colour(0xFFFFE0B8) : juce::Colour(0xFFD7F0FF)).withAlpha(0.9f * v));
    g.drawRoundedRectangle(b.reduced(width * 0.5f), radius, width);
}

Halo::Halo(HaloHighlighter& h, HaloKey k, std::unique_ptr<juce::Component> child, std::optional<float> radius)
    : highlighter(h), key(std::move(k)), frame(h, std::move(child), radius.value_or(defaultRadius))
{
    addAndMakeVisible(frame);
    subscription = highlighter.activeKeys.listen([this] { refresh(); });
    refresh();
}

void Halo::refresh()
{
    const bool active = ! highlighter.persistentMode && highlighter.activeKeys.value().count(key) != 0;
    frame.update({ { key }, active, isStrongHaloKey(key) });
}

MultiHalo::MultiHalo(HaloHighlighter& h, std::vector<HaloKey> k, std::unique_ptr<juce::Component> child, std::optional<float> radius) : highlighter(h)
{
    for (auto& key : k)
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(std::move(key));
    if (keys.empty())
    {
        bareChild = std::move(child);
        addAndMakeVisible(*bareChild);
        return;
    }
    frame = std::make_unique<HaloFrame>(h, std::move(child), radius.value_or(defaultRadius));
    addAndMakeVisible(*frame);
    subscription = highlighter.activeKeys.listen([this] { refresh(); });
    refresh();
}

void MultiHalo::refresh()
{
    const auto& set = highlighter.activeKeys.value();
    bool any = false, strong = false;
    for (const auto& key : keys)
        if (set.count(key) != 0)
        {
            any = true;
            strong = strong || isStrongHaloKey(key);
        }
    frame->update({ keys, any && ! highlighter.persistentMode, strong });
}

void MultiHalo::resized()
{
    if (frame != nullptr)
        frame->setBounds(getLocalBounds());
    else
        bareChild->setBounds(getLocalBounds());
}

} // namespace tramelo::widgets
