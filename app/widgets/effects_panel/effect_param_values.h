#pragma once

// The value state of a row effect page: what keeps a read-back from making a
// control jump back under the user's hand. Every live edit leaves a pending
// override (by slot key, so it stays with its effect when others move) that
// replaces stale read-backs until the engine reports the value or 2 s pass,
// and holds the refetches for 900 ms; a commit arms a full refetch for the
// end of the hold, and an armed full refetch is never downgraded. An undo or
// redo since a value was sent ends its override: the history, not the page,
// set what the engine reports then. Playback
// read-backs are spaced 90 ms apart and never overlap.
//
// Message thread only. Times are the scheduler's monotonic clock, so a wall
// clock set back neither stops the read-backs nor keeps overrides alive.

#include "app/models/effect_param_change.h"
#include "app/widgets/effects_panel/effect_parameter_helpers.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo::widgets
{

using embedding::EncodableValue;

struct PendingParamOverride
{
    EncodableValue value; // number, text or truth value, as the editor sent it
    std::chrono::milliseconds recordedAt;
    std::uint64_t historyStep = 0; // the host's undo and redo count when it was sent
};

// Numbers within 0.000001 of each other, else equal values.
bool sameParamValue(const EncodableValue& a, const EncodableValue& b) noexcept;

// Pairwise the same "name" texts and "value"s; the other entries are not compared.
bool sameDisplayedParams(const std::vector<ParameterDescription>& read, const std::vector<ParameterDescription>& shown);

class EffectParamValues
{
public:
    using Row = std::int64_t;
    using Clock = std::chrono::milliseconds;

    static constexpr Clock holdLength { 900 }, overrideLifetime { 2000 }, playbackSpacing { 90 };

    struct Services
    {
        // Required.
        std::function<bool()> canMutateProject;
        std::function<async::Task<>(Row, std::int64_t index, const std::string& name, const EncodableValue& value)> onEffectParamLive;
        std::function<async::Task<>(Row, std::int64_t index, const std::string& name, const EncodableValue& oldValue,
                                    const EncodableValue& newValue)>
            onEffectParamCommitted;
        // Optional: several commits of one effect recorded as one undo step with the description.
        std::function<async::Task<>(Row, std::int64_t index, std::vector<EffectParamChange> changes, std::string description)>
            onEffectParamsCommitted;
        // What the deferred refresh runs when the hold ends.
        std::function<void()> refetchAll;
        std::function<void()> refetchForPlayback;
        // Required: the host's count of undos and redos begun.
        std::function<std::uint64_t()> historyStepCount;
    };

    EffectParamValues(Services services, async::Scheduler& scheduler);
    ~EffectParamValues();

    EffectParamValues(const EffectParamValues&) = delete;
    EffectParamValues& operator=(const EffectParamValues&) = delete;

    // The slot key at the index (else "idx:<index>"), NUL, the trimmed name.
    static std::string overrideKey(const std::vector<std::string>& slotKeys, std::int64_t index, std::string_view name);

    // A live edit: nothing while the project may not change; else the
    // override (not for a blank name), the hold, then the engine.
    async::Task<> setTrackEffectParam(const std::vector<std::string>& slotKeys, Row row, std::int64_t index, const std::string& name,
                                      EncodableValue value);
    // The end of a gesture: the hold, the undo step (not awaited) and a full
    // refetch armed for the end of the hold.
    void commitTrackEffectParam(Row row, std::int64_t index, const std::string& name, const EncodableValue& oldValue,
                                const EncodableValue& newValue);
    // Several commits as one undo step, as commitTrackEffectParam does one;
    // the task ends when the host has recorded the step.
    async::Task<> commitTrackEffectParams(Row row, std::int64_t index, std::vector<EffectParamChange> changes, std::string description);

    void rememberPendingOverride(const std::vector<std::string>& slotKeys, std::int64_t index, std::string_view name, EncodableValue value);
    void extendHold();
    bool isHeld() const;
    void scheduleDeferredRefresh(bool playbackOnly);

    // The overrides put over a read of the effect at the index; confirmed and
    // expired ones are dropped. One still put over the read arms a playback
    // read-back for when it expires, unless a refresh is armed already.
    // Without overrides the list comes back as it was given.
    std::vector<ParameterDescription> mergePendingOverrides(const std::vector<std::string>& slotKeys, std::int64_t index,
                                                            std::vector<ParameterDescription> params);

    // The gate of a playback read-back, after the page's own conditions:
    // during the hold it arms a playback refresh instead; within 90 ms of the
    // last one, or while one runs, it refuses. True: started, and
    // endPlaybackRefetch must follow on every way out.
    bool beginPlaybackRefetch();
    void endPlaybackRefetch() noexcept { playbackInFlight = false; }
    bool isPlaybackRefetchInFlight() const noexcept { return playbackInFlight; }

    // A new row, or the panel gone: every override goes (and, on dispose, the timer).
    void clearOverrides() noexcept { overrides.clear(); }
    void dispose();

    const std::map<std::string, PendingParamOverride>& pendingOverrides() const noexcept { return overrides; }
    bool hasDeferredRefresh() const noexcept { return deferredTimer.has_value(); }
    bool deferredRefreshIsPlayback() const noexcept { return deferredForPlayback; }

private:
    void fireDeferred();
    void armDeferredAt(Clock when);
    std::uint64_t currentHistoryStep() const;

    Services services;
    async::Scheduler& scheduler;
    std::map<std::string, PendingParamOverride> overrides;
    Clock holdUntil { 0 };
    std::optional<async::Scheduler::TimerId> deferredTimer;
    bool deferredForPlayback = true;
    std::optional<Clock> lastPlaybackRefetch;
    bool playbackInFlight = false;
    bool disposed = false;
};

} // namespace tramelo::widgets
