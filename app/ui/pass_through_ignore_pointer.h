#pragma once

#include "app/ui/change_notifier.h"
#include "app/ui/single_child_host.h"

#include <memory>

namespace tramelo::ui
{

// Holds one child at its full size. While ignoring is set, or the notifier
// holds true, neither it nor its child takes a pointer event: presses fall
// through to whatever lies beneath instead of being absorbed. Otherwise its
// child is hit-tested as usual; the wrapper itself never takes a press.
class PassThroughIgnorePointer final : public SingleChildHost
{
public:
    PassThroughIgnorePointer(bool ignoring = false, std::shared_ptr<const ValueNotifier<bool>> notifier = nullptr);

    void setIgnoring(bool shouldIgnore) noexcept { ignoring = shouldIgnore; }
    void setNotifier(std::shared_ptr<const ValueNotifier<bool>> newNotifier) noexcept { notifier = std::move(newNotifier); }

    // Whether presses pass through now.
    bool ignoresPointer() const noexcept;

    bool hitTest(int x, int y) override;

private:
    bool ignoring;
    std::shared_ptr<const ValueNotifier<bool>> notifier;
};

} // namespace tramelo::ui
