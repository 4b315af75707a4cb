#pragma once

#include "app/helpers/recording/recording_readiness_controller.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tramelo::testing
{

// A readiness controller whose preparation for the key, at the engine
// generation, completes once the loop has run the task.
struct PreparedRecordingReadiness
{
    std::unique_ptr<RecordingReadinessController> controller;
    async::Task<std::optional<PreparedRecordingSession>> preparing;
};

inline PreparedRecordingReadiness prepareRecordingReadiness(const std::string& key, std::int64_t generation)
{
    PreparedRecordingReadiness prepared;
    prepared.controller = std::make_unique<RecordingReadinessController>([](const PreparedRecordingSession&) {
        return async::Task<>::completed();
    });
    PreparedRecordingSession session;
    session.token = "t";
    session.generation = generation;
    prepared.preparing = prepared.controller->prepare(key, [session] {
        return async::Task<std::optional<PreparedRecordingSession>>::completed(session);
    });
    return prepared;
}

} // namespace tramelo::testing
