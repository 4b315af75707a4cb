#pragma once

#include "embedding/async/scheduler.h"

#include <chrono>
#include <functional>
#include <optional>

namespace tramelo::ui
{

// Tells a long press from a tap: a press held this long, without its
// pointer moving off, runs the long-press action from a timer on the async
// scheduler, and the release that ends it is then no tap. Its owner reports
// the press's start, its moves and its end.
class LongPress
{
public:
    static constexpr std::chrono::milliseconds holdTime { 500 };

    LongPress() = default;
    LongPress(const LongPress&) = delete;
    LongPress& operator=(const LongPress&) = delete;
    ~LongPress() { cancel(); }

    // A press went down: the action runs once it has been held for holdTime.
    void begin(std::function<void()> action);
    // The pointer moved off: the press can no longer become a long press.
    void cancel();
    // The press ended: true when it had become a long press, whose release
    // is no tap.
    bool end();

private:
    std::optional<async::Scheduler::TimerId> timer;
    bool fired = false;
};

} // namespace tramelo::ui
