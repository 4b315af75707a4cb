#pragma once

#include "embedding/async/task.h"

#include <chrono>

namespace tramelo::async
{

// Pure waits. A cancelled task stops waiting on them at once.

// Finishes once the duration has passed on the current Scheduler's clock.
Task<> delay(std::chrono::milliseconds duration);

// Lets everything already posted run, then resumes: one turn of the loop.
Task<> yieldToLoop();

// Finishes after the next frame of the current FrameScheduler.
Task<> nextFrame();

} // namespace tramelo::async
