#pragma once

#include <functional>
#include <memory>

namespace tramelo_engine
{

class RecordingWorker;

// Hands recording tasks back to the message thread and checks the engine's
// readiness when the engine asks, through posted task messages; it runs no
// timer, so at rest it costs nothing. Posted messages carry a liveness
// token, so one that arrives after the dispatcher is gone is dropped instead
// of touching freed state.
class RecordingTaskDispatcher
{
public:
    // Posts a task message; any thread, also after the dispatcher is gone.
    using Poster = std::function<void(bool checkReadiness)>;

    RecordingTaskDispatcher(RecordingWorker& worker, std::function<void()> readinessCheck);
    ~RecordingTaskDispatcher();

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

    RecordingWorker& worker;
    std::function<void()> readinessCheck;
    std::shared_ptr<Liveness> liveness;
};

} // namespace tramelo_engine
