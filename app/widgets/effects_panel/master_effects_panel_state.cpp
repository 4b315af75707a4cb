/*
 * Adapts the row panel's chain core to the master bus and adds what the master needs itself.
 * masterChainCoreInputs wraps the host's operations so that they accept and drop a row, and runs
 * at construction and on each update. Reload and removal are split in two: a plain method checks
 * and takes a liveness token, then a coroutine does the waiting. dispose() cancels the tokens, and
 * the coroutines test theirs before going back to the core. start() must come after construction,
 * as it gives the host its reload operation.
 */
#include "app/widgets/effects_panel/master_effects_panel_state.h"

#include "app/widgets/effects_panel/effect_chain_keys.h"
#include "embedding/async/run_detached.h"

#include <stdexcept>

namespace tramelo::widgets
{

RowEffectsPanelInputs masterChainCoreInputs(const MasterEffectsPanelInputs& m)
{
    using Row = RowEffectsPanelInputs::Row;
    using Index = std::int64_t;
    RowEffectsPanelInputs in;
    in.canMutateProject = m.canMutateProject;
    // Each wrapper is made only when the host's function is set. A lambda around an empty function
    // would itself count as set, and the core would take the operation as present. The lambda
    // holds its own copy, so it does not depend on m staying alive.
    if (m.loadEffectNames)
        in.loadEffectNames = [f = m.loadEffectNames](Row) { return f(); };
    if (m.loadEffectIds)
        in.loadEffectIds = [f = m.loadEffectIds](Row) { return f(); };
    if (m.loadEffectBypass)
        in.loadEffectBypass = [f = m.loadEffectBypass](Row, Index i) { return f(i); };
    if (m.loadEffectInstanceIds)
        in.loadEffectInstanceIds = [f = m.loadEffectInstanceIds](Row) { return f(); };
    // The master page is sized by its rack, not by its content, and its chain
    // is reloaded through the master's own reload hand-off.
    in.onContentHeightChanged = [](double) {};
    in.registerRefetch = [](std::function<void()>) {};
    // Functions whose signature has no row pass straight through, and an empty one stays empty.
    in.registerPlaybackRefetch = m.registerPlaybackRefetch;
    in.undoHistoryStepCount = m.undoHistoryStepCount;
    if (m.loadCompressorMeter)
        in.loadCompressorMeter = [f = m.loadCompressorMeter](Row, Index i) { return f(i); };
    if (m.loadEqWaveform)
        in.loadEqWaveform = [f = m.loadEqWaveform](Row, Index i, std::int64_t n) { return f(i, n); };
    if (m.loadStereoScope)
        in.loadStereoScope = [f = m.loadStereoScope](Row, Index i, std::int64_t n) { return f(i, n); };
    in.appLifecycle = m.appLifecycle;
    // The wrappers drop their Row argument, so this 0 does not reach the host through them:
    // bypassing effect 3 calls the host with index 3 alone.
    in.rowIndex = 0;
    in.minHeight = 0.0;

    in.loadProjectEffectSlots = m.loadProjectEffectSlots;
    in.onRemoveUnavailableEffect = m.onRemoveUnavailableEffect;
    in.onReorderProjectEffectSlots = m.onReorderProjectEffectSlots;
    if (m.onBypassEffect)
        in.onBypassEffect = [f = m.onBypassEffect](Row, Index i, bool b) { return f(i, b); };
    if (m.onReorderEffects)
        in.onReorderEffects = [f = m.onReorderEffects](Row, Index from, Index to) { return f(from, to); };
    if (m.onRemoveEffect)
        in.onRemoveEffect = [f = m.onRemoveEffect](Row, Index i, const std::string& n, bool engineOnly) { return f(i, n, engineOnly); };
    if (m.onInsertEffect)
        in.onInsertEffect = [f = m.onInsertEffect](Row, const std::string& e) { return f(e); };
    if (m.loadEffectParameters)
        in.loadEffectParameters = [f = m.loadEffectParameters](Row, Index i) { return f(i); };
    in.desktopPluginsForPicker = m.desktopPluginsForPicker;
    in.onToggleDesktopPluginFavorite = m.onToggleDesktopPluginFavorite;
    in.onShowPluginManager = m.onShowPluginManager;
    if (m.onOpenEffectEditor)
        in.onOpenEffectEditor = [f = m.onOpenEffectEditor](Row, Index i) { return f(i); };
    if (m.onEffectParamLive)
        in.onEffectParamLive = [f = m.onEffectParamLive](Row, Index i, const std::string& n, const EncodableValue& v) { return f(i, n, v); };
    if (m.onEffectParamCommitted)
        in.onEffectParamCommitted = [f = m.onEffectParamCommitted](Row, Index i, const std::string& n, const EncodableValue& a, const EncodableValue& b) {
            return f(i, n, a, b);
        };
    if (m.onEffectParamsCommitted)
        in.onEffectParamsCommitted = [f = m.onEffectParamsCommitted](Row, Index i, std::vector<EffectParamChange> changes, std::string description) {
            // Both arguments arrive by value and are moved on, so a long list of changes is not
            // copied again.
            return f(i, std::move(changes), std::move(description));
        };
    in.onCopyEffects = m.onCopyEffects;
    in.onPasteEffects = m.onPasteEffects;
    in.onClearEffects = m.onClearEffects;
    in.hasCopiedEffects = m.hasCopiedEffects;
    in.tempoBpm = m.tempoBpm;
    if (m.onEffectAutomationRequest)
        in.onRequestEffectAutomation = [f = m.onEffectAutomationRequest](Row, Index i, const std::string& effect, const std::string& id,
                                                                          const std::string& name) { return f(i, effect, id, name); };
    in.registerParameterReveal = m.registerRevealParameter;
    // The reload hand-off and the preset batch, capture, restore, insert and loaded operations are
    // not passed to the core. This class reads them from its own inputs.
    return in;
}

// The dialogs are copied for this class and then moved into the core, because both ask questions.
// The core's inputs are built from the member, since the argument has already been moved from.
MasterEffectsPanelState::MasterEffectsPanelState(MasterEffectsPanelInputs inputs, RowEffectsPanelDialogs d, std::function<void()> onChanged)
    : in(std::move(inputs)), dialogs(d)
{
    // Throwing here, before the core exists, is fine for dispose(): the destructor does not run
    // for an object whose constructor threw.
    if (! in.registerReload)
        throw std::invalid_argument("MasterEffectsPanelState needs its reload hand-off");
    core = std::make_unique<RowEffectsPanelState>(masterChainCoreInputs(in), EffectChainScope::master(), std::move(d), std::move(onChanged));
}

// The panel's destructor has already called dispose() by the time this runs, so dispose() has to
// stand being called twice.
MasterEffectsPanelState::~MasterEffectsPanelState() { dispose(); }

void MasterEffectsPanelState::start()
{
    core->start();
    // The host may keep this operation longer than the state lives. The token is a copy and is
    // tested before this is touched, so a late call does nothing.
    in.registerReload([this, alive = lifetime.token()] {
        if (! alive.isCancelled())
            async::runDetached(reload());
    });
}

// The reload operation is not registered again: the one the host holds calls into this object and
// so works with the new inputs.
void MasterEffectsPanelState::update(MasterEffectsPanelInputs next)
{
    in = std::move(next);
    core->update(masterChainCoreInputs(in));
}

void MasterEffectsPanelState::dispose()
{
    // Cancelling before the core is disposed means that a coroutine resumed from here on sees its
    // token cancelled first.
    lifetime.cancel();
    core->dispose();
}

// With 9 displayed entries the tile shows, with 10 it does not.
bool MasterEffectsPanelState::showsAddTile() const { return core->displayEffectCount() < maxEntriesWithAdd && core->offersAdd(); }

async::Task<> MasterEffectsPanelState::reload()
{
    if (lifetime.isCancelled())
        return async::Task<>::completed();
    return reloadBody(lifetime.token());
}

async::Task<> MasterEffectsPanelState::reloadBody(async::CancellationToken alive)
{
    // The state may go during this wait, so the token is tested before the core is used again.
    co_await core->loadEffects(false);
    // The host reloads after every master undo and redo: an open page would
    // otherwise go on showing the value from before it.
    if (! alive.isCancelled() && core->openEffectIndex().has_value())
        co_await core->refetchAll();
}

async::Task<> MasterEffectsPanelState::confirmRemove(Index live)
{
    const auto& names = core->effectNames();
    const auto& keys = core->effectKeys();
    // Names and keys are checked separately because their lengths can differ: with 3 names and 2
    // keys, index 2 is refused. The negative test has to come before the casts to size_t, which
    // would turn -1 into a huge index.
    if (! core->offersRemove() || live < 0 || live >= static_cast<Index>(names.size()) || live >= static_cast<Index>(keys.size()))
        return async::Task<>::completed();
    // Key and name are copied into the coroutine, since the core's lists can change while the
    // question is open.
    return removeBody(live, keys[static_cast<std::size_t>(live)], names[static_cast<std::size_t>(live)], lifetime.token());
}

async::Task<> MasterEffectsPanelState::removeBody(Index i, std::string confirmedKey, std::string name, async::CancellationToken alive)
{
    const bool confirmed = co_await dialogs.confirmDelete(std::string());
    if (! confirmed || alive.isCancelled())
        co_return;
    // An undo or another view may have changed the chain while the question
    // was open: the index names the confirmed effect only if the engine's
    // chain still has it there.
    const auto names = co_await in.loadEffectNames();
    auto ids = co_await in.loadEffectIds();
    if (alive.isCancelled())
        co_return;
    // Ids pair with names by position, so a list of another length cannot be used and the names
    // stand in: 3 names with 2 ids give keys built from the 3 names.
    if (ids.size() != names.size())
        ids = names;
    const auto keys = buildStableEffectKeys(ids);
    // If A, B, C became B, C while B at index 1 was being confirmed, index 1 now has C's key and
    // nothing is removed. Only the upper bound is tested, as confirmRemove has refused negative
    // indexes.
    if (i >= static_cast<Index>(keys.size()) || keys[static_cast<std::size_t>(i)] != confirmedKey)
    {
        co_await core->loadEffects(false);
        co_return;
    }
    co_await in.onRemoveEffect(i, name, false);
    // The removal itself is not undone when the panel closes meanwhile; just the refresh is
    // skipped.
    if (! alive.isCancelled())
        co_await core->loadEffects(false);
}

} // namespace tramelo::widgets
