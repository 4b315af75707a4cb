#include "app/widgets/halo.h"

namespace tramelo::widgets
{

Halo::Halo(HaloHighlighter& h, HaloKey k, std::unique_ptr<juce::Component> child, std::optional<float> radius)
    : highlighter(h), key(std::move(k)), frame(h, std::move(child), radius.value_or(HaloFrame::defaultRadius))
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

} // namespace tramelo::widgets
