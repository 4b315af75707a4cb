#pragma once

#include <chrono>
#include <functional>

namespace tramelo
{

// The tempo wheel's position: item i stands for 999 - i BPM. The state keeps
// it; the wheel view attaches to follow jumps and animations and reports the
// items the user picks through its own callback. Message thread only.
class TempoPickerController
{
public:
    using Move = std::function<void(int item, std::chrono::milliseconds animation)>;

    explicit TempoPickerController(int initialItem) : item(initialItem) {}

    int selectedItem() const noexcept { return item; }
    bool isAttached() const noexcept { return static_cast<bool>(view); }

    // The newest view takes over; a view detaches only itself, so a popup
    // going after its rebuilt successor attached leaves the successor attached.
    int attach(Move follow)
    {
        view = std::move(follow);
        return ++attachment;
    }
    void detach(int which) noexcept
    {
        if (which == attachment)
            view = nullptr;
    }

    // The view's own scrolling lands here without being sent back to it.
    void noteSelectedByView(int selected) noexcept { item = selected; }

    void jumpToItem(int target) { moveTo(target, std::chrono::milliseconds(0)); }
    void animateToItem(int target, std::chrono::milliseconds duration) { moveTo(target, duration); }

private:
    void moveTo(int target, std::chrono::milliseconds duration)
    {
        item = target;
        if (view)
            view(target, duration);
    }

    int item;
    Move view;
    int attachment = 0;
};

} // namespace tramelo
