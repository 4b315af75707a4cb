#pragma once

#include "app/ui/change_notifier.h"

#include <functional>
#include <optional>

namespace tramelo::ui
{

// The application's lifecycle as an application observer sees it. On the
// desktop the application is resumed while its main window is shown and not
// minimised, and hidden otherwise.
enum class AppLifecycleState
{
    resumed,
    hidden,
};

// The application's lifecycle state (unknown until a window reports one)
// and its observers, who also hear when the window's metrics change.
class AppLifecycle
{
public:
    struct Observer
    {
        std::function<void(AppLifecycleState state)> didChangeAppLifecycleState {};
        std::function<void()> didChangeMetrics {};
    };

    // Observing lasts while this lives (or until reset).
    struct Observation
    {
        ChangeNotifier::Subscription state;
        ChangeNotifier::Subscription metrics;

        void reset()
        {
            state.reset();
            metrics.reset();
        }
    };

    [[nodiscard]] Observation addObserver(Observer observer);

    std::optional<AppLifecycleState> state() const noexcept { return current.value(); }
    // Unknown counts as resumed: nothing has said otherwise.
    bool isResumed() const noexcept { return current.value().value_or(AppLifecycleState::resumed) == AppLifecycleState::resumed; }

    // Observers hear of a change of state only.
    void setState(AppLifecycleState state) { current.setValue(state); }
    void notifyMetricsChanged() { metrics.notifyListeners(); }

private:
    ValueNotifier<std::optional<AppLifecycleState>> current { std::nullopt };
    ChangeNotifier metrics;
};

} // namespace tramelo::ui
