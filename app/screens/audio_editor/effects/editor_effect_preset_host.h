#pragma once

// What the effect panels' preset loads need of the editor beyond the chain
// edits: the engine's graph batch around a load (the panels never call the
// engine themselves), the chain as the editor saves it and its full restore,
// and the engine-only inserts of a load.

namespace tramelo
{

struct TimelineCallbacks;
class EditorEffectChainEdits;
class EditorEffectChains;

void bindRowEffectPresetHost(TimelineCallbacks& callbacks, EditorEffectChainEdits& edits, EditorEffectChains& chains);

} // namespace tramelo
