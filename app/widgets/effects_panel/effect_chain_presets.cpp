/*
 * Holds the built-in presets and the coroutine that replaces a chain with one of them. The load
 * runs wholly through the callbacks in EffectChainPresetSteps, so the same sequence serves row and
 * master chains: confirm, show progress, capture, begin the batch, rebuild, end the batch, then
 * reload and capture again. Errors are stored and rethrown after the clean-up, and a failed
 * rebuild or batch end first restores the captured chain.
 */
#include "app/widgets/effects_panel/effect_chain_presets.h"

#include "embedding/async/run_detached.h"

#include <exception>

namespace tramelo::widgets
{
namespace
{
using embedding::EncodableValue;

// Written without a decimal point: sent as an integer.
EncodableValue whole(std::int64_t v) { return EncodableValue(v); }

// Both arguments are references used across suspensions, so the caller must keep them alive until
// the task completes; loadEffectChainPreset does so by awaiting it with both in its own frame.
template <typename Snapshot>
async::Task<> rebuildChain(const EffectChainPreset& preset, const EffectChainPresetSteps<Snapshot>& steps)
{
    auto emptying = steps.emptyChain();
    co_await emptying;
    for (std::size_t slot = 0; slot < preset.slots.size(); ++slot)
    {
        const auto& s = preset.slots[slot];
        auto inserting = steps.insert(s.effect);
        co_await inserting;
        for (const auto& [name, value] : s.parameters)
        {
            // The preset's slot number doubles as the chain index. That holds because the chain
            // was emptied first and the inserts are awaited one by one in slot order.
            auto setting = steps.setParameter(static_cast<std::int64_t>(slot), name, value);
            co_await setting;
        }
    }
}

// The chain before back whole; a restore that fails too leaves the first error to report.
template <typename Snapshot>
async::Task<> putBack(const EffectChainPresetSteps<Snapshot>& steps, Snapshot before)
{
    try
    {
        auto restoring = steps.restore(std::move(before));
        co_await restoring;
        // Reached after a successful restore; if the restore throws, the reload is skipped as
        // well.
        auto reloading = steps.reload();
        co_await reloading;
    }
    catch (...)
    {
    }
}
} // namespace

const std::vector<EffectChainPreset>& effectChainPresets()
{
    // Built on first use and never changed, so references and pointers into it, such as those from
    // findEffectChainPreset(), stay valid while the program runs.
    static const std::vector<EffectChainPreset> presets {
        { "Concert Hall",
          "Applies wide reverb and subtle EQ to simulate a live concert space.",
          { EffectChainPresetSlot { "Reverb", { { "Room Size", whole(53) }, { "Mix", whole(20) } } },
            EffectChainPresetSlot { "EQ 3-Band", { { "Low Gain", EncodableValue(-1.0) }, { "Mid Gain", EncodableValue(0.6) },
                                                   { "High Gain", EncodableValue(1.2) } } } } },
        { "Echoes",
          "Applies reverb and delay to give an echo effect.",
          { EffectChainPresetSlot { "Reverb", { { "Room Size", whole(40) }, { "Mix", whole(20) } } },
            EffectChainPresetSlot { "Delay", { { "Delay Time", whole(400) }, { "Feedback", whole(30) }, { "Mix", whole(30) } } } } },
        { "LoFi Effect",
          "Applies filters and soft distortion for a vintage, relaxed vibe.",
          { EffectChainPresetSlot { "EQ Parametric", { { "LPF Frequency", EncodableValue(2600.0) } } },
            EffectChainPresetSlot { "Distortion", { { "Drive", whole(50) },
                                                    { "Mix", whole(85) },
                                                    { "Anger", whole(1) },
                                                    { "LPF Frequency", EncodableValue(2800.0) },
                                                    { "Distortion Type", EncodableValue(std::string("Mode 3")) } } } } },
    };
    return presets;
}

const EffectChainPreset* findEffectChainPreset(std::string_view name)
{
    // The match is exact, including case: "Echoes" is found, "echoes" gives nullptr.
    for (const auto& preset : effectChainPresets())
        if (preset.name == name)
            return &preset;
    return nullptr;
}

template <typename Snapshot>
async::Task<> loadEffectChainPreset(const EffectChainPreset& given, EffectChainPresetSteps<Snapshot> steps)
{
    // Copied before the first wait, so the later steps do not depend on the caller's preset still
    // existing.
    const auto preset = given;
    auto confirming = steps.confirm(preset);
    if (! co_await confirming)
        co_return;
    const auto closeProgress = steps.showProgress();

    // C++ does not allow co_await inside a catch block, so errors are kept here and the awaited
    // clean-up runs after the handlers.
    std::exception_ptr failure;
    Snapshot before;
    try
    {
        auto capturing = steps.capture();
        before = co_await capturing;
        auto beginning = steps.beginBatch();
        co_await beginning;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // A failure this early means no chain edit was attempted, so there is nothing to restore. The
    // progress dialog must still be closed before the error leaves.
    if (failure != nullptr)
    {
        closeProgress();
        std::rethrow_exception(failure);
    }

    try
    {
        auto rebuilding = rebuildChain(preset, steps);
        co_await rebuilding;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // Ended on every path, so the engine rebuilds the chain once and never stays batched.
    try
    {
        auto ending = steps.endBatch();
        co_await ending;
    }
    catch (...)
    {
        // An error from the rebuild takes precedence. If ending the batch is the first thing to
        // fail, it counts as a failed load and the old chain is put back too.
        if (failure == nullptr)
            failure = std::current_exception();
    }
    if (failure != nullptr)
    {
        // A half-built chain is never left behind, and no step is recorded for it.
        auto puttingBack = putBack(steps, std::move(before));
        // The restore runs after the batch has ended and while the progress dialog is still up, so
        // the editor stays blocked until it finishes.
        co_await puttingBack;
        closeProgress();
        std::rethrow_exception(failure);
    }

    Snapshot after;
    try
    {
        auto reloading = steps.reload();
        co_await reloading;
        auto capturing = steps.capture();
        after = co_await capturing;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (failure == nullptr)
        async::runDetached(steps.loaded(before, after));
    closeProgress();
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

// The template's body is in this source file, so these two instantiations are what other files
// link against. Another snapshot type needs its own line here and a matching extern declaration in
// the header.
template async::Task<> loadEffectChainPreset<RowEffectsSnapshot>(const EffectChainPreset&, EffectChainPresetSteps<RowEffectsSnapshot>);
template async::Task<> loadEffectChainPreset<MasterEffectsSnapshot>(const EffectChainPreset&, EffectChainPresetSteps<MasterEffectsSnapshot>);

} // namespace tramelo::widgets
