#pragma once

#include "app/widgets/multi_halo.h"

namespace tramelo::widgets
{

// A control with one halo key.
class Halo : public MultiHalo
{
public:
    Halo(HaloHighlighter& highlighter, HaloKey key, std::unique_ptr<juce::Component> child, std::optional<float> radius = std::nullopt);
    // With its one key it always has a frame.
    HaloFrame& getFrame() noexcept { return *MultiHalo::getFrame(); }
};

} // namespace tramelo::widgets
