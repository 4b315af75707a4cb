#pragma once

#include "app/widgets/halo_frame.h"

#include <optional>

namespace tramelo::widgets
{

// A control with several halo keys; with none it is just the child.
class MultiHalo : public juce::Component
{
public:
    MultiHalo(HaloHighlighter& highlighter, std::vector<HaloKey> keys, std::unique_ptr<juce::Component> child, std::optional<float> radius = std::nullopt);
    HaloFrame* getFrame() noexcept { return frame.get(); }
    void resized() override;

protected:
    // Strong while no key is active too, as a single strong key's halo is.
    MultiHalo(HaloHighlighter& highlighter, std::vector<HaloKey> keys, std::unique_ptr<juce::Component> child, std::optional<float> radius,
              bool strongWhenIdle);

private:
    void refresh();
    HaloHighlighter& highlighter;
    std::vector<HaloKey> keys;
    bool strongWhenIdle;
    std::unique_ptr<juce::Component> bareChild;
    std::unique_ptr<HaloFrame> frame;
    ui::ChangeNotifier::Subscription keysChanged, modeChanged;
};

} // namespace tramelo::widgets
