#pragma once

#include "app/widgets/halo_highlighter.h"
#include "embedding/async/scheduler.h"

#include <chrono>
#include <vector>

namespace tramelo
{

struct HighlightTriggerOptions
{
    std::chrono::milliseconds duration { 800 };
    bool persistent = false;
};

// The editor's one registry of highlighted controls. Brief glows: triggered
// keys light their halos and each expires on its own timer. Tutorial
// targets: a persistent trigger keeps keys active with every halo dark, and
// the tutorial asks targetBounds where those controls are. Timers run on the
// scheduler it is given (a fake one in tests).
class MixChangeHighlighter : public widgets::HaloHighlighter
{
public:
    using TriggerOptions = HighlightTriggerOptions;

    explicit MixChangeHighlighter(async::Scheduler& scheduler);
    ~MixChangeHighlighter() override;

    MixChangeHighlighter(const MixChangeHighlighter&) = delete;
    MixChangeHighlighter& operator=(const MixChangeHighlighter&) = delete;

    // An empty list clears everything. One notification per call.
    void trigger(const std::vector<widgets::HaloKey>& keys, TriggerOptions options = {});
    void trigger(const std::vector<widgets::HaloKey>& keys, std::chrono::milliseconds duration) { trigger(keys, TriggerOptions { duration, false }); }
    // Ends every highlight and persistent mode; notifies only when a key was active.
    void clear();

    // The window bounds of the on-screen anchors carrying any of the keys,
    // in anchor order: one rectangle per halo, none for a key not on screen.
    std::vector<juce::Rectangle<float>> targetBounds(const std::vector<widgets::HaloKey>& keys) const;

    // Keys with a pending expiry.
    std::size_t pendingExpiries() const noexcept { return expiryTimers.size(); }

private:
    void expire(const widgets::HaloKey& key);
    void publish(widgets::HaloKeySet next);
    void cancelTimer(const widgets::HaloKey& key);

    struct Expiry
    {
        widgets::HaloKey key;
        async::Scheduler::TimerId timer;
    };

    async::Scheduler& scheduler;
    std::vector<Expiry> expiryTimers;
};

} // namespace tramelo
