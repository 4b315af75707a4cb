#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace tramelo_engine
{

// A stretch of audio-thread work that another thread must see it out of
// before it frees or prepares what that work touches. The audio thread
// counts itself in and out with atomics only; the other thread first changes
// what the section reads (a hold, an inactive flag) and then waits until no
// section is inside. The count is sequentially consistent, and so must be
// that flag's store and its load inside the section: only then does a
// section entered after the change see it.
class AudioThreadSection
{
public:
    // Audio thread: enters on construction, leaves on every path out.
    class Scope
    {
    public:
        explicit Scope(AudioThreadSection& owner) noexcept : section(owner) { section.inside.fetch_add(1); }
        ~Scope() { section.inside.fetch_sub(1); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        AudioThreadSection& section;
    };

    bool isOutside() const noexcept { return inside.load() == 0; }

    // Returns once no section is inside, or false at the deadline (none: for
    // as long as it takes). Polls, since the audio thread signals nothing.
    bool waitUntilOutside(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) const noexcept;

private:
    std::atomic<std::int32_t> inside { 0 };
};

} // namespace tramelo_engine
