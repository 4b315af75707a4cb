#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tramelo::async
{

// Where the async core gets time, turns of the message loop, timers and
// worker threads. The application uses JuceScheduler; tests install a
// FakeScheduler so that time only moves when they say so.
//
// A turn is one callback run by the scheduler (a posted call or a timer).
// Each turn runs with an empty task context and its exceptions go to the
// error hook, so nothing escapes into JUCE's dispatch loop.
class Scheduler
{
public:
    using TimerId = std::uint64_t;

    virtual ~Scheduler();

    virtual std::chrono::milliseconds now() const = 0;
    virtual bool isMessageThread() const = 0;

    // Runs the function as a later turn on the message thread, after what is
    // already posted. From any thread.
    void post(std::function<void()> function);

    // Runs the function as a turn once the delay has passed. Message thread only.
    TimerId postAfter(std::chrono::milliseconds delay, std::function<void()> function);
    virtual void cancelTimer(TimerId id) = 0;

    // Runs the function when the current turn ends, before the loop moves on.
    // Outside a turn run by this scheduler (a JUCE event handler, a test body)
    // it is posted instead. Message thread only.
    void atEndOfTurn(std::function<void()> function);

    // Runs the job on a worker thread; what it throws goes to the error hook.
    virtual void runInBackground(std::string label, std::function<void()> job) = 0;

    // Expires when this scheduler goes: what may run after it (code run by
    // whatever settles a task, at shutdown too) looks before touching it.
    std::weak_ptr<const void> lifetime() const noexcept { return alive; }

    // The installed scheduler, or a process-wide JuceScheduler if none is.
    static Scheduler& current();
    // Installs a scheduler (nullptr restores the default); returns the previous one.
    static Scheduler* install(Scheduler* scheduler) noexcept;
    // Before JUCE shuts down its message system: the process-wide scheduler's
    // pending delayed turns can never run, and their timers must go first.
    static void cancelProcessTimers();

protected:
    virtual void enqueue(std::function<void()> turn) = 0;
    virtual TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> turn) = 0;

    // Implementations run every posted call and fired timer through this.
    void runTurn(const std::function<void()>& function) noexcept;

private:
    // The end-of-turn hooks of the innermost turn running (turns nest when a
    // modal loop runs inside a callback).
    std::vector<std::function<void()>>* endOfTurnHooks = nullptr;
    std::shared_ptr<const void> alive = std::make_shared<char>();
};

} // namespace tramelo::async
