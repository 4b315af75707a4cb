#pragma once

#include "embedding/async/scheduler.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tramelo::testing
{

// Installed while the code under test hands work to a worker: the jobs are
// held until the test runs them, or dropped unstarted with the scheduler, as
// a program that quits drops the jobs its workers have not begun.
class HeldWorkScheduler final : public async::Scheduler
{
public:
    std::chrono::milliseconds now() const override { return {}; }
    bool isMessageThread() const override { return true; }
    void cancelTimer(TimerId) override {}
    void runInBackground(std::string, std::function<void()> job) override { held.push_back(std::move(job)); }

    std::vector<std::function<void()>> held;

protected:
    void enqueue(std::function<void()>) override {}
    TimerId startTimer(std::chrono::milliseconds, std::function<void()>) override { return 0; }
};

} // namespace tramelo::testing
