/*
 * Queues preparations and releases behind one tail task and uses an epoch counter to tell whether
 * a finished preparation is still wanted. Preparing a new key, consuming the ready session and
 * invalidating each raise the epoch; a running preparation compares its own number after each wait
 * before it publishes anything. Queued preparations share ownership of the state, so they can
 * finish after the controller is gone.
 */
#include "app/helpers/recording/recording_readiness_controller.h"

#include "embedding/async/completer.h"

#include <stdexcept>
#include <utility>

namespace tramelo
{

using async::Completer;
using async::Task;
using Session = RecordingReadinessController::Session;

struct RecordingReadinessController::State
{
    explicit State(Releaser releaser) : release(std::move(releaser)) {}

    Releaser release;
    Task<> queue = Task<>::completed();
    Task<std::optional<Session>> inFlight;
    std::optional<Session> ready;
    std::optional<std::string> key;
    uint64_t preparationEpoch = 0;
    bool disposed = false;
    std::optional<RecordingTakeRequest> takeRequest;
    int64_t takeEpoch = 0;
    int64_t nativeGeneration = -1;
};

namespace
{
// Runs a step after the queue's tail, whatever became of the tail.
Task<> runAfter(Task<> previous, std::function<Task<>()> step)
{
    // An earlier step's error stops here, so one failed release does not block the steps behind
    // it.
    try
    {
        co_await previous;
    }
    catch (...)
    {
    }
    co_await step();
}

Task<> releaseIfAny(RecordingReadinessController::Releaser release, std::optional<Session> session)
{
    if (session)
        co_await release(*session);
}
} // namespace

namespace
{
struct QueueAccess
{
    template <typename S>
    static Task<> append(S& state, std::function<Task<>()> step)
    {
        state.queue = runAfter(state.queue, std::move(step));
        return state.queue;
    }
};

template <typename S>
Task<> runPreparation(std::shared_ptr<S> state, uint64_t epoch, std::optional<Session> givenUp,
                      RecordingReadinessController::Preparer preparer, Completer<std::optional<Session>> done)
{
    std::optional<Session> made;
    bool released = false;
    std::exception_ptr failure;
    try
    {
        // If this release throws, the preparer never runs and the waiting caller gets the
        // release's error.
        co_await releaseIfAny(state->release, givenUp);
        if (state->disposed || state->preparationEpoch != epoch)
        {
            done.complete(std::nullopt);
            co_return;
        }
        made = co_await preparer();
        if (state->disposed || state->preparationEpoch != epoch)
        {
            // Set before the wait, so a release that throws is not tried a second time below.
            released = true;
            co_await releaseIfAny(state->release, made);
            done.complete(std::nullopt);
            co_return;
        }
        state->ready = made;
        done.complete(made);
        co_return;
    }
    catch (...)
    {
        // C++ allows no co_await inside a handler, so the error is kept and the cleanup runs after
        // it.
        failure = std::current_exception();
    }
    if (made && ! released)
    {
        try
        {
            co_await state->release(*made);
        }
        catch (...)
        {
        }
    }
    done.fail(failure);
}
} // namespace

RecordingReadinessController::RecordingReadinessController(Releaser release)
    : state(std::make_shared<State>(std::move(release)))
{
}

Task<std::optional<Session>> RecordingReadinessController::prepare(const std::string& key, Preparer preparer)
{
    auto& s = *state;
    if (s.disposed)
        return Task<std::optional<Session>>::completed(std::nullopt);
    if (s.key == key && s.ready)
        return Task<std::optional<Session>>::completed(s.ready);
    if (s.key == key && s.inFlight.isValid())
        return s.inFlight;

    // With preparation 4 running, a call for another key makes the epoch 5; the older one then
    // sees 5 != 4, releases its session and completes with nullopt.
    const uint64_t epoch = ++s.preparationEpoch;
    s.key = key;
    // Taken out before the release is queued, so readyFor cannot hand out a session about to be
    // released.
    auto givenUp = std::exchange(s.ready, std::nullopt);
    Completer<std::optional<Session>> done("recording preparation", false);
    s.inFlight = done.task();
    QueueAccess::append(s, [shared = state, epoch, givenUp, preparer = std::move(preparer), done] {
        return runPreparation(shared, epoch, givenUp, preparer, done);
    });
    return s.inFlight;
}

std::optional<Session> RecordingReadinessController::readyFor(const std::string& key) const
{
    if (state->disposed || state->key != key)
        return std::nullopt;
    return state->ready;
}

std::optional<Session> RecordingReadinessController::consume(const std::string& key)
{
    auto session = readyFor(key);
    if (session)
    {
        state->ready.reset();
        // The finished task still carries the consumed session; left in place, prepare with the
        // same key would return it again.
        state->inFlight = {};
        ++state->preparationEpoch;
    }
    return session;
}

RecordingTakeRequest RecordingReadinessController::requestTake(const std::string& key)
{
    if (state->disposed)
        throw std::logic_error("Recording readiness is disposed");
    // Cancelling advances the same counter: request 1, a cancel (2), then request 3. Numbers may
    // skip but do not repeat.
    state->takeRequest = RecordingTakeRequest { key, ++state->takeEpoch };
    return *state->takeRequest;
}

void RecordingReadinessController::finishRequestedTake(const RecordingTakeRequest& request)
{
    // Numbers are unique within the controller: the same number is the same request.
    if (state->takeRequest && state->takeRequest->number == request.number)
        cancelRequestedTake();
}

void RecordingReadinessController::cancelRequestedTake()
{
    state->takeRequest.reset();
    ++state->takeEpoch;
}

const std::optional<RecordingTakeRequest>& RecordingReadinessController::currentTakeRequest() const noexcept
{
    return state->takeRequest;
}

int64_t RecordingReadinessController::takeEpoch() const noexcept
{
    return state->takeEpoch;
}

Task<bool> RecordingReadinessController::observeNativeGeneration(int64_t generation)
{
    auto& s = *state;
    // Repeated or older announcements change nothing; the initial -1 lets generation 0 count as
    // new.
    if (s.disposed || generation <= s.nativeGeneration)
        co_return false;
    s.nativeGeneration = generation;
    // A ready session of generation 5 survives announcement 5 but not 6. One still being prepared
    // has no known generation yet, so it is given up.
    const bool stale = s.ready ? s.ready->generation < generation : s.inFlight.isValid();
    if (! stale)
        co_return false;
    co_await invalidate();
    co_return true;
}

Task<> RecordingReadinessController::invalidate()
{
    auto& s = *state;
    cancelRequestedTake();
    ++s.preparationEpoch;
    s.key.reset();
    s.inFlight = {};
    auto givenUp = std::exchange(s.ready, std::nullopt);
    // Runs behind steps already queued, so the returned task also waits for a preparation in
    // progress, which releases its own session on seeing the raised epoch.
    return QueueAccess::append(s, [release = s.release, givenUp] { return releaseIfAny(release, givenUp); });
}

Task<> RecordingReadinessController::dispose()
{
    // Set first, so queued preparations stop at their next check and prepare starts no new ones.
    state->disposed = true;
    return invalidate();
}

} // namespace tramelo
