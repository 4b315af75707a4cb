#pragma once

#include <cstdint>
#include <functional>

namespace tramelo_engine
{

// The engine's device epoch as the bridge sees it: a counter that moves on
// every device start, stop, error or change, and a callback the engine runs
// (from any thread) right after moving it.
class EngineReadinessSource
{
public:
    virtual ~EngineReadinessSource() = default;

    virtual std::int64_t readinessGeneration() const noexcept = 0;
    // An empty function removes the callback.
    virtual void setReadinessChangedCallback(std::function<void()> callback) = 0;
};

// The engine singleton's source.
EngineReadinessSource& juceEngineReadinessSource();

} // namespace tramelo_engine
