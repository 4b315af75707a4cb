#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace tramelo_engine
{

class RecordingWorker;

// Hands recording tasks back to the message thread and polls the engine's
// readiness: a 100 ms timer plus posted task messages. Posted messages carry
// a liveness token, so one that arrives after the dispatcher is gone is
// dropped instead of touching freed state.
class RecordingTaskDispatcher : private juce::Timer
{
public:
    static constexpr int readinessIntervalMs = 100;

    // Posts a task message; any thread, also after the dispatcher is gone.
    using Poster = std::function<void(bool checkReadiness)>;

    RecordingTaskDispatcher(RecordingWorker& worker, std::function<void()> readinessCheck);
    ~RecordingTaskDispatcher() override;

    void startReadinessTimer() { startTimer(readinessIntervalMs); }
    bool isReadinessTimerRunning() const noexcept { return isTimerRunning(); }

    Poster makePoster() const;
    void post(bool checkReadiness) const { makePoster()(checkReadiness); }

    // Message thread: runs every pending task in order, then, when asked,
    // the readiness check.
    void handleTaskMessage(bool checkReadiness);

private:
    struct Liveness
    {
        RecordingTaskDispatcher* dispatcher = nullptr;
    };

    void timerCallback() override;

    RecordingWorker& worker;
    std::function<void()> readinessCheck;
    std::shared_ptr<Liveness> liveness;
};

} // namespace tramelo_engine
