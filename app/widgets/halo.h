#pragma once

#include "app/widgets/halo_frame.h"

#include <optional>

namespace tramelo::widgets
{

// A control with one halo key.
class Halo : public juce::Component
{
public:
    Halo(HaloHighlighter& highlighter, HaloKey key, std::unique_ptr<juce::Component> child, std::optional<float> radius = std::nullopt);
    HaloFrame& getFrame() noexcept { return frame; }
    void resized() override { frame.setBounds(getLocalBounds()); }

private:
    void refresh();
    HaloHighlighter& highlighter;
    HaloKey key;
    HaloFrame frame;
    ui::ChangeNotifier::Subscription subscription;
};

} // namespace tramelo::widgets
