/*
 * Puts a child component inside a halo frame and recomputes the frame's whole state from the
 * highlighter's current values whenever its active keys or persistent mode notify.
 */
#include "app/widgets/multi_halo.h"

#include <algorithm>

namespace tramelo::widgets
{

MultiHalo::MultiHalo(HaloHighlighter& h, std::vector<HaloKey> k, std::unique_ptr<juce::Component> child, std::optional<float> radius)
    : MultiHalo(h, std::move(k), std::move(child), radius, false)
{
}

MultiHalo::MultiHalo(HaloHighlighter& h, std::vector<HaloKey> k, std::unique_ptr<juce::Component> child, std::optional<float> radius, bool idleStrong)
    : highlighter(h), strongWhenIdle(idleStrong)
{
    // Keeps the first of equal keys, in the order given.
    for (auto& key : k)
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(std::move(key));
    if (keys.empty())
    {
        // Without keys frame stays null, which resized tests to pick the child, and no listener is
        // set up, since refresh needs a frame.
        bareChild = std::move(child);
        addAndMakeVisible(*bareChild);
        return;
    }
    frame = std::make_unique<HaloFrame>(h, std::move(child), radius.value_or(HaloFrame::defaultRadius));
    addAndMakeVisible(*frame);
    keysChanged = highlighter.activeKeys.listen([this] { refresh(); });
    modeChanged = highlighter.persistentMode.listen([this] { refresh(); });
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
    // One strong key among the active ones is enough for a strong halo; strongWhenIdle counts only
    // while none of the keys is active.
    frame->update({ keys, any && ! highlighter.persistentMode.value(), any ? strong : strongWhenIdle });
}

void MultiHalo::resized()
{
    if (frame != nullptr)
        frame->setBounds(getLocalBounds());
    else
        bareChild->setBounds(getLocalBounds());
}

} // namespace tramelo::widgets
