#pragma once

#include "app/ui/change_notifier.h"

#include <functional>

namespace tramelo::ui
{

// Tells views that the application's window stopped being the active one.
// JUCE sends no pointer cancel, so a press in progress ends here instead of
// waiting for a release that may go to another window. One per process;
// the host window reports it. At both changes JUCE's record of the held
// buttons is read again at the next pointer event. Message thread only.
class WindowActivity
{
public:
    static WindowActivity& instance();

    [[nodiscard]] ChangeNotifier::Subscription onDeactivated(std::function<void()> listener)
    {
        return deactivated.listen(std::move(listener));
    }
    void windowDeactivated();
    void windowActivated();

private:
    WindowActivity() = default;
    ChangeNotifier deactivated;
};

} // namespace tramelo::ui
