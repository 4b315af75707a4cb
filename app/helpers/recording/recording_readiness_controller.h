#pragma once

#include "embedding/async/task.h"
#include "tramelo_engine/prepared_recording_session.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

// One request of the user to record, for the recording key it was made for.
// Numbers are positive and unique within one controller.
struct RecordingTakeRequest
{
    std::string key;
    int64_t number = 0;
};

// Keeps at most one prepared recording session ready for the editor. Every
// preparation and every release of a given-up session runs through one
// serial queue, so a preparation never overlaps the release of the session
// it replaces; epochs (not locks) make late completions harmless: a session
// that arrives after the controller gave up its epoch is released at once.
// Also numbers the user's take requests. Message thread only.
class RecordingReadinessController
{
public:
    using Session = PreparedRecordingSession;
    // Releases a session the controller gives up (the editor's sends
    // "releasePreparedRecording" and deletes the take file).
    using Releaser = std::function<async::Task<>(const Session&)>;
    using Preparer = std::function<async::Task<std::optional<Session>>()>;

    explicit RecordingReadinessController(Releaser release);

    // The ready or in-flight preparation for the key, else a new one that
    // first gives up whatever the controller held.
    async::Task<std::optional<Session>> prepare(const std::string& key, Preparer preparer);
    std::optional<Session> readyFor(const std::string& key) const;
    // The ready session, which the controller then no longer holds.
    std::optional<Session> consume(const std::string& key);

    // Fails with std::logic_error once disposed.
    RecordingTakeRequest requestTake(const std::string& key);
    void finishRequestedTake(const RecordingTakeRequest& request);
    void cancelRequestedTake();
    const std::optional<RecordingTakeRequest>& currentTakeRequest() const noexcept;
    int64_t takeEpoch() const noexcept;

    // The engine announced a readiness generation: sessions made before it
    // are given up. Answers whether anything was invalidated.
    async::Task<bool> observeNativeGeneration(int64_t generation);
    // Completes once the given-up session has been released, failing with
    // the release's error; the queue goes on either way.
    async::Task<> invalidate();
    async::Task<> dispose();

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace tramelo
