#include "app/widgets/multi_halo.h"

#include <algorithm>

namespace tramelo::widgets
{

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
    frame = std::make_unique<HaloFrame>(h, std::move(child), radius.value_or(HaloFrame::defaultRadius));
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
