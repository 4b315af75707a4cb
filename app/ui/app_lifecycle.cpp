/*
 * Turns an observer's callbacks into subscriptions that the caller must keep alive.
 */
#include "app/ui/app_lifecycle.h"

#include <utility>

namespace tramelo::ui
{

AppLifecycle::Observation AppLifecycle::addObserver(Observer observer)
{
    Observation observation;
    if (observer.didChangeAppLifecycleState)
        observation.state = current.listen([this, changed = std::move(observer.didChangeAppLifecycleState)] {
            // An unknown state has no value to pass, so the observer is not called for it.
            if (current.value().has_value())
                changed(*current.value());
        });
    if (observer.didChangeMetrics)
        observation.metrics = metrics.listen(std::move(observer.didChangeMetrics));
    return observation;
}

} // namespace tramelo::ui
