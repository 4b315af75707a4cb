#pragma once

namespace tramelo_engine
{

// Ends a reopen's detach of the engine's metronome callback when it leaves
// scope, once armed: engine-initiated reopens detach the callback and must
// never leave it off (unless an outer reopen still keeps it detached).
template <typename Engine>
class ScopedMetronomeReattach
{
public:
    explicit ScopedMetronomeReattach(Engine& owner) noexcept : engine(owner) {}
    ~ScopedMetronomeReattach()
    {
        if (armed)
            engine.endReopenDetach();
    }

    ScopedMetronomeReattach(const ScopedMetronomeReattach&) = delete;
    ScopedMetronomeReattach& operator=(const ScopedMetronomeReattach&) = delete;

    void arm() noexcept { armed = true; }

private:
    Engine& engine;
    bool armed = false;
};

} // namespace tramelo_engine
