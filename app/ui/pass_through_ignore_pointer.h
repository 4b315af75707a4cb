#pragma once

#include "app/ui/change_notifier.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo::ui
{

// Holds one child at its full size. While ignoring is set, or the notifier
// holds true, neither it nor its child takes a pointer event: presses fall
// through to whatever lies beneath instead of being absorbed. Otherwise its
// child is hit-tested as usual; the wrapper itself never takes a press.
class PassThroughIgnorePointer final : public juce::Component
{
public:
    PassThroughIgnorePointer(bool ignoring = false, std::shared_ptr<const ValueNotifier<bool>> notifier = nullptr);

    void setIgnoring(bool shouldIgnore) noexcept { ignoring = shouldIgnore; }
    bool isIgnoring() const noexcept { return ignoring; }
    void setNotifier(std::shared_ptr<const ValueNotifier<bool>> newNotifier) noexcept { notifier = std::move(newNotifier); }

    // Whether presses pass through now.
    bool ignoresPointer() const noexcept;

    // The child is not owned; it fills the wrapper.
    void setContent(juce::Component* content);

    bool hitTest(int x, int y) override;
    void resized() override;

private:
    bool ignoring;
    std::shared_ptr<const ValueNotifier<bool>> notifier;
    juce::Component* content = nullptr;
};

} // namespace tramelo::ui
