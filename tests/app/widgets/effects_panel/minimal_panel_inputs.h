#pragma once

// The inputs every effects panel state needs, for tests about something
// else: the chain's names (as ids too), no bypass, no instances (effects
// are told apart by their keys), and silent refreshes, height report and
// visuals.

#include "app/widgets/effects_panel/row_effects_panel_state.h"

#include <functional>
#include <string>
#include <vector>

namespace tramelo::testing
{

inline widgets::RowEffectsPanelInputs minimalPanelInputs(std::function<std::vector<std::string>()> chain)
{
    using Strings = std::vector<std::string>;
    widgets::RowEffectsPanelInputs in;
    in.canMutateProject = [] { return true; };
    in.loadEffectNames = [chain](std::int64_t) { return async::Task<Strings>::completed(chain()); };
    in.loadEffectIds = [chain](std::int64_t) { return async::Task<Strings>::completed(chain()); };
    in.loadEffectBypass = [](std::int64_t, std::int64_t) { return async::Task<bool>::completed(false); };
    in.loadEffectInstanceIds = [](std::int64_t) { return async::Task<Strings>::completed({}); };
    in.onContentHeightChanged = [](double) {};
    in.registerRefetch = [](std::function<void()>) {};
    in.registerPlaybackRefetch = [](std::function<void()>) {};
    in.undoHistoryStepCount = [] { return std::uint64_t { 0 }; };
    in.loadCompressorMeter = [](std::int64_t, std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
    in.loadEqWaveform = [](std::int64_t, std::int64_t, std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
    in.loadStereoScope = [](std::int64_t, std::int64_t, std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
    return in;
}

} // namespace tramelo::testing
