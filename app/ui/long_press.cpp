#include "app/ui/long_press.h"

#include <utility>

namespace tramelo::ui
{

void LongPress::begin(std::function<void()> action)
{
    cancel();
    fired = false;
    timer = async::Scheduler::current().postAfter(holdTime, [this, action = std::move(action)] {
        timer.reset();
        fired = true;
        // The action may rebuild the view that owns this press: nothing of
        // it is touched afterwards.
        if (auto run = action)
            run();
    });
}

void LongPress::cancel()
{
    if (timer.has_value())
        async::Scheduler::current().cancelTimer(*std::exchange(timer, std::nullopt));
}

bool LongPress::end()
{
    cancel();
    return std::exchange(fired, false);
}

} // namespace tramelo::ui
