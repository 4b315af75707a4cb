#pragma once

// What the effect panels' preset loads need of the editor beyond the chain
// edits: the engine's graph batch around a load (the panels never call the
// engine themselves), the chain as the editor saves it and its full restore,
// and the engine-only inserts of a load.

namespace tramelo::widgets
{
struct MasterEffectsPanelInputs;
}

namespace tramelo
{

struct TimelineCallbacks;
class EditorEffectChainEdits;
class EditorEffectChains;

void bindRowEffectPresetHost(TimelineCallbacks& callbacks, EditorEffectChainEdits& edits, EditorEffectChains& chains);
// The master panel's: the same with the master chain and its one step.
void bindMasterEffectPresetHost(widgets::MasterEffectsPanelInputs& inputs, EditorEffectChainEdits& edits, EditorEffectChains& chains);

} // namespace tramelo
