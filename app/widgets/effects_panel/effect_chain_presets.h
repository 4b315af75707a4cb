#pragma once

// The built-in chain presets and the load of one into a row's or the master
// chain. A load asks first, blocks the editor with a progress dialog, takes
// the chain as the editor saves it (real ids, plug-in state, missing slots),
// empties and rebuilds the chain in one engine graph batch, and hands the
// chain before and after to the host, which records the whole load as one
// undo step. When a step of the rebuild fails, the batch still ends, the
// chain before is put back whole, no step is recorded and the dialog closes.
//
// The panels supply the steps: the dialogs are their views', the chain edits
// their host's. Message thread only.

#include "app/models/master_effects_snapshot.h"
#include "app/models/row_effects_snapshot.h"
#include "embedding/async/task.h"
#include "embedding/encodable_value.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo::widgets
{

struct EffectChainPresetSlot
{
    std::string effect;
    // In the order they are set: integers, reals or a choice's label, as the engine describes the parameter.
    std::vector<std::pair<std::string, embedding::EncodableValue>> parameters;
};

struct EffectChainPreset
{
    std::string name;          // the chip's label and the confirmation's title (English; looked up when shown)
    std::string confirmation;  // the confirmation's text (English)
    std::array<EffectChainPresetSlot, 2> slots;
};

// The three presets, in the order of their chips.
const std::vector<EffectChainPreset>& effectChainPresets();
// The preset of that name; nullptr for none.
const EffectChainPreset* findEffectChainPreset(std::string_view name);

template <typename Snapshot>
struct EffectChainPresetSteps
{
    // The view's: the confirmation (true only for "Load Preset"), and the
    // progress dialog, which the returned function closes.
    std::function<async::Task<bool>(const EffectChainPreset&)> confirm;
    std::function<std::function<void()>()> showProgress;
    // The host's: the saved capture, the engine batch, the full restore and the one step.
    std::function<async::Task<Snapshot>()> capture;
    std::function<async::Task<>()> beginBatch;
    std::function<async::Task<>()> endBatch;
    std::function<async::Task<>(Snapshot before)> restore;
    std::function<async::Task<>(const Snapshot& before, const Snapshot& after)> loaded;
    // The panel's: engine-only removals of every effect, an insert of the
    // preset's (no step of its own), a value of the slot, and its chain reload.
    std::function<async::Task<>()> emptyChain;
    std::function<async::Task<>(const std::string& effect)> insert;
    std::function<async::Task<>(std::int64_t slot, const std::string& parameter, const embedding::EncodableValue& value)> setParameter;
    std::function<async::Task<>()> reload;
};

// Completes when the load has finished or was cancelled; fails with the
// error of a failed step once the chain before is back.
template <typename Snapshot>
async::Task<> loadEffectChainPreset(const EffectChainPreset& preset, EffectChainPresetSteps<Snapshot> steps);

extern template async::Task<> loadEffectChainPreset<RowEffectsSnapshot>(const EffectChainPreset&, EffectChainPresetSteps<RowEffectsSnapshot>);
extern template async::Task<> loadEffectChainPreset<MasterEffectsSnapshot>(const EffectChainPreset&,
                                                                          EffectChainPresetSteps<MasterEffectsSnapshot>);

} // namespace tramelo::widgets
