/*
 * Runs the effect chain of a row or of the master: it reads the chain through the host's inputs,
 * keeps it in lists indexed like the engine's effects, and carries out selecting, adding,
 * removing, bypassing and reordering. Most operations start a coroutine with a lifetime token, so
 * that it can stop once dispose() has cancelled it. Adding, removing, pasting and clearing end in
 * loadEffects(), where only the newest load may store its answer, and the views hear of new state
 * through changed(). The open effect's page lives in ParamPageLoader, its edits pass through
 * EffectParamValues, and EffectVisualPolls feeds the live pictures; all three read the inputs that
 * update() replaces.
 */
#include "app/widgets/effects_panel/row_effects_panel_state.h"

#include "app/core/text_units.h"
#include "app/helpers/effect_chains/effect_parameter_exposure.h"
#include "app/widgets/effects_panel/effect_chain_keys.h"
#include "app/widgets/effects_panel/effect_param_values.h"
#include "app/widgets/effects_panel/effect_visual_polls.h"
#include "app/widgets/effects_panel/param_page_loader.h"
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"
#include "embedding/async/async_error.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/async/run_detached.h"
#include "embedding/common/required_services.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <map>
#include <cmath>
#include <stdexcept>

namespace tramelo::widgets
{
namespace
{
template <typename T>
void moveEntry(std::vector<T>& list, std::int64_t from, std::int64_t to)
{
    // An index out of range leaves the list as it is, so applyLocalReorder() can call this for a
    // list shorter than the chain.
    if (from < 0 || to < 0 || from >= static_cast<std::int64_t>(list.size()) || to >= static_cast<std::int64_t>(list.size()))
        return;
    auto entry = list[static_cast<std::size_t>(from)];
    list.erase(list.begin() + from);
    // Here to counts in the list with the entry already taken out: for names A B C D, moving 0 to
    // 2 leaves B C D and inserts before D, giving B C A D.
    list.insert(list.begin() + to, entry);
}

// Where an index lands when the entry at from moves to to.
std::int64_t movedIndex(std::int64_t s, std::int64_t from, std::int64_t to)
{
    // Both ends are places in the finished list. In a chain of four, moving 0 to 2 sends 0 to 2, 1
    // to 0 and 2 to 1 and leaves 3 alone. Calling it again with the ends swapped undoes this,
    // which reorderBody() relies on for the focus when an edit fails.
    if (s == from)
        return to;
    if (from < s && s <= to)
        return s - 1;
    if (to <= s && s < from)
        return s + 1;
    return s;
}

// The slot key at an index; empty past the chain's end.
std::string keyAt(const std::vector<std::string>& keys, std::int64_t i)
{
    // Also used for the instance ids, which may be empty while the chain is not; the caller then
    // gets an empty string instead of a read past the end.
    return i >= 0 && i < static_cast<std::int64_t>(keys.size()) ? keys[static_cast<std::size_t>(i)] : std::string();
}

// Whether a host's edit went through; a cancellation still ends the caller.
async::Task<bool> succeeded(async::Task<> edit)
{
    bool ok = true;
    try
    {
        co_await edit;
    }
    catch (const async::Cancelled&)
    {
        // This handler has to stand before the general one, since the first match wins: a
        // cancellation taken for a failed edit would make the caller roll back.
        throw;
    }
    catch (const std::exception&)
    {
        ok = false;
    }
    co_return ok;
}

// A failed read shows as no parameters; a cancellation still ends the caller.
async::Task<std::vector<ParameterDescription>> parametersOrEmpty(async::Task<std::vector<ParameterDescription>> read)
{
    std::vector<ParameterDescription> params;
    try
    {
        params = co_await read;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (const std::exception&)
    {
        params.clear();
    }
    co_return params;
}

// Checked on every update as well: a host's rebuild hands the panel a whole
// new set, and these are called without a check.
void requireRowEffectsPanelInputs(const RowEffectsPanelInputs& in)
{
    // Names only the callbacks that are used unconditionally. Optional ones, such as
    // loadEffectParameters or registerRefetch, are tested where they are used.
    requireServices("RowEffectsPanelState", { { static_cast<bool>(in.canMutateProject), "canMutateProject" },
                                              { static_cast<bool>(in.loadEffectNames), "loadEffectNames" },
                                              { static_cast<bool>(in.loadEffectIds), "loadEffectIds" },
                                              { static_cast<bool>(in.loadEffectBypass), "loadEffectBypass" },
                                              { static_cast<bool>(in.loadEffectInstanceIds), "loadEffectInstanceIds" },
                                              { static_cast<bool>(in.onContentHeightChanged), "onContentHeightChanged" },
                                              { static_cast<bool>(in.registerPlaybackRefetch), "registerPlaybackRefetch" },
                                              { static_cast<bool>(in.undoHistoryStepCount), "undoHistoryStepCount" },
                                              { static_cast<bool>(in.loadCompressorMeter), "loadCompressorMeter" },
                                              { static_cast<bool>(in.loadEqWaveform), "loadEqWaveform" },
                                              { static_cast<bool>(in.loadStereoScope), "loadStereoScope" } });
}

// Answers for an edit callback that is absent. The caller gets a task that fails with the
// callback's name, where calling an empty std::function would throw on the spot and not through
// the task.
template <typename T>
async::Task<T> notGiven(const char* name)
{
    return async::Task<T>::failed(std::make_exception_ptr(std::logic_error(std::string("the panel was given no ") + name)));
}
} // namespace

// The first string carries the row number, so row(3) gives "row:3"; the second is the same for all
// rows and tells a row's chain from the master's.
EffectChainScope EffectChainScope::row(std::int64_t row) { return { "row:" + std::to_string(row), "device_effect_" }; }
EffectChainScope EffectChainScope::master() { return { "master", "master_effect_" }; }
bool EffectChainScope::isMaster() const { return tileKeyPrefix == master().tileKeyPrefix; }

// Builds the three helpers with lambdas that capture this and read the inputs when they run, so
// they follow update() and the object must stay at its address. The order counts: pageLoader is
// given the raw pointer of values, so values must exist first. The chain itself is first read in
// start().
RowEffectsPanelState::RowEffectsPanelState(RowEffectsPanelInputs inputs, EffectChainScope scope, RowEffectsPanelDialogs d,
                                           std::function<void()> changedCallback)
    : in(std::move(inputs)), chainScope(std::move(scope)), dialogs(std::move(d)), onChanged(std::move(changedCallback))
{
    requireRowEffectsPanelInputs(in);
    // Tested here once, because update() replaces the inputs only.
    if (! dialogs.confirmDelete || ! dialogs.openAddEffect || ! dialogs.flashHalos || ! dialogs.confirmPreset || ! dialogs.showPresetProgress
        || ! onChanged)
        throw std::invalid_argument("RowEffectsPanelState needs its dialogs, its halo flash and its change notification");
    shownMutable = in.canMutateProject();
    values = std::make_unique<EffectParamValues>(
        EffectParamValues::Services {
            .canMutateProject = [this] { return in.canMutateProject(); },
            // A page offers editing only when both are given (offersParamEdits).
            .onEffectParamLive = [this](Row r, std::int64_t i, const std::string& n, const EncodableValue& v) {
                // An edit may change what the open effect's picture shows, so the polls are woken
                // before the value goes out; both kinds of commit do the same.
                visuals->wake();
                return in.onEffectParamLive ? in.onEffectParamLive(r, i, n, v) : notGiven<void>("onEffectParamLive");
            },
            .onEffectParamCommitted = [this](Row r, std::int64_t i, const std::string& n, const EncodableValue& before, const EncodableValue& after) {
                visuals->wake();
                return in.onEffectParamCommitted ? in.onEffectParamCommitted(r, i, n, before, after) : notGiven<void>("onEffectParamCommitted");
            },
            .onEffectParamsCommitted = [this](Row r, std::int64_t i, std::vector<EffectParamChange> changes, std::string description) {
                visuals->wake();
                return in.onEffectParamsCommitted ? in.onEffectParamsCommitted(r, i, std::move(changes), std::move(description))
                                                  : notGiven<void>("onEffectParamsCommitted");
            },
            .refetchAll = [this] { async::runDetached(refetchAll()); },
            .refetchForPlayback = [this] { async::runDetached(refetchParamsForPlayback()); },
            .historyStepCount = [this] { return in.undoHistoryStepCount(); },
        },
        async::Scheduler::current());
    pageLoader = std::make_unique<ParamPageLoader>(
        ParamPageLoader::Host {
            .effectNames = [this] { return names; },
            .stableEffectKeys = [this] { return keys; },
            .loadEffects = [this] { return loadEffects(true); },
            // Where plug-in windows cannot open, a hosted slot gets a page.
            .isLikelyExternalEffectSlot = [this](std::int64_t i) { return in.onOpenEffectEditor && isLikelyExternalEffectSlot(i); },
            .canMutateProject = [this] { return in.canMutateProject(); },
            .tryOpenPluginEditor = [this](std::int64_t i) { return tryOpenTrackPluginEditor(i); },
            .loadEffectParameters = [this](std::int64_t i) {
                // Without a loader the page opens with an empty parameter list; a loader that
                // fails ends the same way through parametersOrEmpty().
                if (! in.loadEffectParameters)
                    return async::Task<std::vector<ParameterDescription>>::completed({});
                return parametersOrEmpty(in.loadEffectParameters(in.rowIndex, i));
            },
            .closeChainMenu = [this] { menuOpen = false; },
            .rebuild = [this] { changed(); },
            .stopVisualPolls = [this] { visuals->stopAll(); },
            .syncVisualPolls = [this](std::int64_t i, const std::string& name) { visuals->syncForEffect(i, name); },
            .endHeldDrag = [this] { endHeldDrag(); },
            .rowIndex = [this] { return in.rowIndex; },
            .resolveLiveEffectIndex = [this](std::int64_t i) { return resolveLiveEffectIndex(i); },
            .onEffectOpened = {},
        },
        values.get());
    makeVisuals();
}

// The choice between row and master is made when these callbacks are built, not when they run.
// That holds because update() keeps a master scope as it is and replaces a row scope only with
// another row's.
void RowEffectsPanelState::makeVisuals()
{
    using Answer = EffectVisualPolls::Answer;
    EffectVisualPolls::Requests r;
    // The row is read anew at every tick: the panel may have been given another.
    r.compressorMeter = [this](std::int64_t i, Answer a) { EffectVisualPolls::answerWith(in.loadCompressorMeter(in.rowIndex, i), std::move(a)); };
    r.eqWaveform = [this](std::int64_t i, std::int64_t count, Answer a) {
        EffectVisualPolls::answerWith(in.loadEqWaveform(in.rowIndex, i, count), std::move(a));
    };
    r.stereoScope = [this](std::int64_t i, std::int64_t count, Answer a) {
        EffectVisualPolls::answerWith(in.loadStereoScope(in.rowIndex, i, count), std::move(a));
    };
    if (chainScope.isMaster())
    {
        // The master needs no row index, so these capture nothing; the row versions capture this
        // to read in.rowIndex.
        r.shaperPreview = [](std::int64_t i, Answer a) { TrameloEngine::readMasterShaperPreview(i, std::move(a)); };
        r.transientShaperVisual = [](std::int64_t i, Answer a) { TrameloEngine::readMasterTransientShaperVisual(i, std::move(a)); };
        r.dynamicSoftenerFrame = [](std::int64_t i, Answer a) { TrameloEngine::readMasterDynamicSoftenerFrame(i, std::move(a)); };
    }
    else
    {
        r.shaperPreview = [this](std::int64_t i, Answer a) { TrameloEngine::readRowShaperPreview(in.rowIndex, i, std::move(a)); };
        r.transientShaperVisual = [this](std::int64_t i, Answer a) { TrameloEngine::readRowTransientShaperVisual(in.rowIndex, i, std::move(a)); };
        r.dynamicSoftenerFrame = [this](std::int64_t i, Answer a) { TrameloEngine::readRowDynamicSoftenerFrame(in.rowIndex, i, std::move(a)); };
    }
    r.hostSampleRate = [] { return TrameloEngine::getHostSampleRate(); };
    visuals = std::make_unique<EffectVisualPolls>(std::move(r),
                                                  EffectVisualPolls::Host {
                                                      .openEffectIndex = [this] { return openEffectIndex(); },
                                                      .effectNames = [this]() -> const std::vector<std::string>& { return names; },
                                                      .rebuild = [this] { changed(); },
                                                  },
                                                  in.appLifecycle, async::Scheduler::current());
}

RowEffectsPanelState::~RowEffectsPanelState() { dispose(); }

void RowEffectsPanelState::setVisualsOnstage(bool onstage) { visuals->setOnstage(onstage); }

// Starts the first load and hands the host the callbacks through which it reaches back in. The
// host may keep them longer than the panel lives, so each holds a token and tests it before
// touching this.
void RowEffectsPanelState::start()
{
    async::runDetached(loadEffects(true));
    if (in.registerRefetch)
        in.registerRefetch([this, alive = lifetime.token()] {
            if (! alive.isCancelled())
                async::runDetached(refetchAll());
        });
    // Called without a test, unlike its two neighbours, because requireRowEffectsPanelInputs()
    // names it as required.
    in.registerPlaybackRefetch([this, alive = lifetime.token()] {
        if (! alive.isCancelled())
            async::runDetached(refetchParamsForPlayback());
    });
    if (in.registerParameterReveal)
        in.registerParameterReveal([this, alive = lifetime.token()](std::int64_t index, std::string name) {
            // A reveal asked for after the panel is gone ends as done and not as an error, so a
            // host waiting for it carries on.
            return alive.isCancelled() ? async::Task<>::completed() : revealParameter(index, std::move(name));
        });
}

namespace
{
// What the views show of the inputs: which edits are offered and the flags.
std::vector<bool> shownInputs(const RowEffectsPanelInputs& i)
{
    // Two std::function objects cannot be compared, so a callback counts only as given or not
    // given: swapping one for another rebuilds nothing. The row, the focused index and the tempo
    // are compared by update() itself.
    return { static_cast<bool>(i.onBypassEffect), static_cast<bool>(i.onReorderEffects), static_cast<bool>(i.onRemoveEffect),
             static_cast<bool>(i.onInsertEffect), static_cast<bool>(i.onReorderProjectEffectSlots), static_cast<bool>(i.onRemoveUnavailableEffect),
             static_cast<bool>(i.onCopyEffects), static_cast<bool>(i.onPasteEffects), static_cast<bool>(i.onClearEffects),
             static_cast<bool>(i.onEffectSelected), i.hasCopiedEffects, i.deviceLayout, i.paramsOnly, i.openParamsOnSelect };
}
} // namespace

// Whatever compares the old inputs with the new has to be worked out before in is overwritten;
// what needs the new row comes after that.
void RowEffectsPanelState::update(RowEffectsPanelInputs next)
{
    requireRowEffectsPanelInputs(next);
    const bool rowChanged = next.rowIndex != in.rowIndex;
    // The row kept its id but sits at another index, for example id 12 at index 3 and then at 2
    // after a row above it went away. A negative id names no row, so two of those do not count as
    // the same one.
    const bool rowMoved = rowChanged && next.rowId >= 0 && next.rowId == in.rowId;
    const bool focusChanged = next.focusedEffectIndex != in.focusedEffectIndex || next.paramsOnly != in.paramsOnly;
    // A host rebuilds often; the views are built again only when something they show changed.
    const bool mutableNow = next.canMutateProject();
    // A new tempo relabels the delay row's division.
    const bool shownChanged = rowChanged || focusChanged || shownInputs(next) != shownInputs(in) || next.tempoBpm != in.tempoBpm
                              || mutableNow != std::exchange(shownMutable, mutableNow);
    // The shapers' cycles follow the tempo.
    if (next.tempoBpm != in.tempoBpm)
        visuals->wake();
    in = std::move(next);
    if (rowChanged)
    {
        chainScope = chainScope.isMaster() ? chainScope : EffectChainScope::row(in.rowIndex);
        // Another row's effects sit at those indices now.
        values->clearOverrides();
        // The page is made for the row anew: a drag held on the old one
        // never ends. Its values went to the row shown before: another row's
        // are dropped with it, the same row's, moved, are committed where it
        // is now.
        if (rowMoved && heldDragSend.has_value())
            heldDragSend->row = in.rowIndex;
        // The drag is settled before refetchAll(), which puts off reading the parameters while a
        // value is held.
        if (rowMoved)
            endHeldDrag();
        else
            dropHeldDrag();
        async::runDetached(refetchAll());
    }
    // Forced, because after a change of row the same index names another effect: a focus of 1
    // before and after must still open the page anew.
    if (rowChanged || focusChanged)
        syncExternallySelectedEffect(true);
    // Comes last, so that the views are built from the new inputs and with the old drag settled.
    if (shownChanged)
        changed();
}

void RowEffectsPanelState::dispose()
{
    // The page's sliders go with the panel: a held drag is committed while
    // the panel still holds its parameter, as its values reached the engine.
    if (shown())
        endHeldDrag();
    // From here on the tokens handed out read as cancelled, so the callbacks registered in start()
    // and the waiting coroutines that test theirs return early. This happens before the helpers
    // are disposed of.
    lifetime.cancel();
    // The scheduler keeps the timer, so it would otherwise fire after the panel is gone. The
    // exchange empties the handle, so it is cancelled once at most.
    if (returnHighlightTimer)
        async::Scheduler::current().cancelTimer(*std::exchange(returnHighlightTimer, std::nullopt));
    values->dispose();
    visuals->dispose();
}

// Callers finish writing their fields first, as the callback may build the views from them at
// once.
void RowEffectsPanelState::changed()
{
    if (shown())
        onChanged();
}

bool RowEffectsPanelState::canMutate() const { return in.canMutateProject(); }

// The page's state lives in the loader alone; these accessors read through to it, so there is no
// second copy to keep in step.
std::optional<std::int64_t> RowEffectsPanelState::openEffectIndex() const noexcept { return pageLoader->page().openEffectIndex; }
const std::vector<ParameterDescription>& RowEffectsPanelState::openEffectParams() const noexcept { return pageLoader->page().openEffectParams; }
bool RowEffectsPanelState::paramsLoading() const noexcept { return pageLoader->page().loadingParams; }

// ---- Index spaces

bool RowEffectsPanelState::hasUnavailableEffects() const
{
    // Decides which index space positions are in. If no slot lacks a live index, or there are no
    // slots, a position equals the engine's index; otherwise positions count slots. Slots with
    // live 0, none and live 1 make three positions for two engine effects.
    return std::any_of(slots.begin(), slots.end(), [](const ProjectEffectSlot& s) { return ! s.liveIndex.has_value(); });
}

std::int64_t RowEffectsPanelState::displayEffectCount() const
{
    return static_cast<std::int64_t>(hasUnavailableEffects() ? slots.size() : names.size());
}

// Turns a place in the strip into the engine's index. With slots live 0, none, live 1, position 2
// gives 1, and position 1, the unavailable effect, gives nothing. Without unavailable effects the
// position comes back unchecked, so callers test the range themselves.
std::optional<std::int64_t> RowEffectsPanelState::nativeEffectIndex(std::int64_t position) const
{
    if (! hasUnavailableEffects())
        return position;
    if (position < 0 || position >= static_cast<std::int64_t>(slots.size()))
        return std::nullopt;
    return slots[static_cast<std::size_t>(position)].liveIndex;
}

// The way back: in a chain of live 0, none, live 1, the engine's index 1 sits at position 2. An
// answer of -1 means that no slot holds the index.
std::int64_t RowEffectsPanelState::displayEffectIndex(std::int64_t live) const
{
    if (! hasUnavailableEffects())
        return live;
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].liveIndex == live)
            return static_cast<std::int64_t>(i);
    return -1;
}

// The entries of unavailable effects point into slots, so they hold only until the next load
// replaces that list; take them anew for each build and do not store them.
std::vector<EffectChainEntry> RowEffectsPanelState::displayEntries() const
{
    const auto count = static_cast<std::int64_t>(names.size());
    std::vector<EffectChainEntry> entries;
    if (! hasUnavailableEffects())
    {
        // Needs a key for each name; loadBody() therefore passes the key builder exactly one id
        // per name.
        for (std::int64_t i = 0; i < count; ++i)
            entries.push_back({ keys[static_cast<std::size_t>(i)], i, nullptr });
        return entries;
    }
    // Counts the unavailable effects by id, so that two of the same kind get different keys: ids
    // X, Y, X give "unavailable:X#1", "unavailable:Y#1" and "unavailable:X#2".
    std::map<std::string, int> seen;
    for (const auto& slot : slots)
    {
        // A live slot whose index lies outside the chain gets no entry, as reading its key would
        // go past the end.
        if (slot.liveIndex.has_value() && *slot.liveIndex >= 0 && *slot.liveIndex < count)
            entries.push_back({ keys[static_cast<std::size_t>(*slot.liveIndex)], slot.liveIndex, nullptr });
        else if (! slot.liveIndex.has_value())
            entries.push_back({ "unavailable:" + slot.snapshot.effectId + "#" + std::to_string(++seen[slot.snapshot.effectId]), std::nullopt, &slot });
    }
    return entries;
}

std::string RowEffectsPanelState::rawEffectIdAt(std::int64_t live) const
{
    if (live < 0 || live >= static_cast<std::int64_t>(keys.size()))
        return {};
    return rawEffectIdOfKey(keys[static_cast<std::size_t>(live)]);
}

std::string RowEffectsPanelState::effectInstanceAtPosition(std::int64_t position) const
{
    const auto live = nativeEffectIndex(position);
    // The instance ids are dropped as a whole when they do not fit the chain, so an empty answer
    // can also mean that the instance is unknown.
    return live.has_value() ? keyAt(instances, *live) : std::string();
}

// Judges by text alone: where id and name agree the slot counts as not external, and where they
// differ, say id "x1" and name "Echo", as external. Both are trimmed, so blanks at the ends make
// no difference. An empty id, which is also the answer for an index past the end, counts as not
// external.
bool RowEffectsPanelState::isLikelyExternalEffectSlot(std::int64_t live) const
{
    const auto raw = trimmed(rawEffectIdAt(live));
    if (raw.empty())
        return false;
    const auto name = live >= 0 && live < static_cast<std::int64_t>(names.size()) ? trimmed(names[static_cast<std::size_t>(live)]) : std::string();
    return raw != name;
}

std::vector<std::string> RowEffectsPanelState::effectHaloKeys(std::int64_t live, const std::string& name) const
{
    // The namespace is needed: the bare name would find this member, which hides the free
    // function.
    return widgets::effectHaloKeys(chainScope.haloScope, live, name);
}

bool RowEffectsPanelState::isSelected(std::int64_t live) const
{
    // The host's focus counts only if the host takes selections; otherwise the open page alone
    // marks an effect.
    return openEffectIndex() == live || (in.onEffectSelected && in.focusedEffectIndex == live);
}

bool RowEffectsPanelState::isActive(std::int64_t live) const
{
    // An index without a flag counts as active, so an effect does not appear bypassed before its
    // flag has been read.
    return live < 0 || live >= static_cast<std::int64_t>(bypass.size()) || ! bypass[static_cast<std::size_t>(live)];
}

bool RowEffectsPanelState::offersAdd() const { return static_cast<bool>(in.onInsertEffect) && canMutate(); }
bool RowEffectsPanelState::offersRemove() const { return static_cast<bool>(in.onRemoveEffect) && canMutate(); }
bool RowEffectsPanelState::offersBypass() const { return static_cast<bool>(in.onBypassEffect); }

bool RowEffectsPanelState::offersReorder() const
{
    if (! canMutate())
        return false;
    // Has to use the same test as reorder(), which picks its callback by it: with an unavailable
    // effect in the chain, a host that gave only onReorderEffects offers no reordering.
    return hasUnavailableEffects() ? static_cast<bool>(in.onReorderProjectEffectSlots) : static_cast<bool>(in.onReorderEffects);
}

bool RowEffectsPanelState::offersMenuAction(RowEffectsMenuAction action) const
{
    switch (action)
    {
        case RowEffectsMenuAction::copy: return static_cast<bool>(in.onCopyEffects);
        case RowEffectsMenuAction::paste: return static_cast<bool>(in.onPasteEffects);
        case RowEffectsMenuAction::clear: return static_cast<bool>(in.onClearEffects);
    }
    return false;
}

bool RowEffectsPanelState::offersMenu() const
{
    return offersMenuAction(RowEffectsMenuAction::copy) || offersMenuAction(RowEffectsMenuAction::paste) || offersMenuAction(RowEffectsMenuAction::clear);
}

// Differs from offersMenuAction() in paste alone: with nothing copied, paste is still offered but
// cannot be run. menuBody() asks this again before it acts.
bool RowEffectsPanelState::menuActionEnabled(RowEffectsMenuAction action) const
{
    switch (action)
    {
        case RowEffectsMenuAction::copy: return static_cast<bool>(in.onCopyEffects);
        case RowEffectsMenuAction::paste: return in.hasCopiedEffects && static_cast<bool>(in.onPasteEffects);
        case RowEffectsMenuAction::clear: return static_cast<bool>(in.onClearEffects);
    }
    return false;
}

// ---- Loading

async::Task<> RowEffectsPanelState::loadEffects(bool showLoading) { return loadBody(showLoading, ++latestLoad, lifetime.token()); }

// Reads the whole chain into locals and stores it only after the last wait, so no half-read chain
// is shown. The number is what latestLoad became when this load was asked for: if load 5 is still
// reading when 6 begins, 5 finds 6 there and leaves without writing.
async::Task<> RowEffectsPanelState::loadBody(bool showLoading, std::uint64_t number, async::CancellationToken alive)
{
    // While a page is open the chain is read without the loading state, whatever showLoading says.
    if (! openEffectIndex().has_value() && showLoading)
    {
        for (const auto kind : { EffectVisualKind::eqWaveform, EffectVisualKind::stereoScope, EffectVisualKind::shaperPreview,
                                 EffectVisualKind::dynamicSoftener, EffectVisualKind::transientShaperVisual })
            visuals->stop(kind);
        if (! loading)
        {
            loading = true;
            changed();
        }
    }
    // Held for the whole load, so that all its reads ask for the same row even if update() changes
    // the row between two of them.
    const auto row = in.rowIndex;
    auto freshNames = co_await in.loadEffectNames(row);
    auto ids = co_await in.loadEffectIds(row);
    auto freshInstances = co_await in.loadEffectInstanceIds(row);
    // Instance ids are matched to effects by index, so a list of another length cannot be assigned
    // and is dropped whole.
    if (freshInstances.size() != freshNames.size())
        freshInstances.clear();
    std::vector<ProjectEffectSlot> freshSlots;
    if (in.loadProjectEffectSlots)
        freshSlots = co_await in.loadProjectEffectSlots();
    // The keys need one id per effect; if the lengths differ, the names stand in for the ids.
    if (ids.size() != freshNames.size())
        ids = freshNames;
    // The slots are used only if those with a live index are as many as the engine's effects.
    // Three slots with one unavailable fit a chain of two; against a chain of three they are
    // dropped, and the panel shows the engine's effects alone.
    const auto liveSlots = std::count_if(freshSlots.begin(), freshSlots.end(), [](const ProjectEffectSlot& s) { return s.liveIndex.has_value(); });
    const bool slotsMatch = static_cast<std::size_t>(liveSlots) == freshNames.size();
    auto freshKeys = buildStableEffectKeys(ids);
    std::vector<bool> flags;
    flags.reserve(freshNames.size());
    // One wait per effect, and each of them lets a newer load begin, so the test for the newest
    // load has to stand after this loop.
    for (std::size_t i = 0; i < freshNames.size(); ++i)
        flags.push_back(co_await in.loadEffectBypass(row, static_cast<std::int64_t>(i)));
    // Only the newest load writes: an older one finishing last would put back a stale chain.
    if (alive.isCancelled() || number != latestLoad)
        co_return;
    slots = slotsMatch ? std::move(freshSlots) : std::vector<ProjectEffectSlot> {};
    names = std::move(freshNames);
    // Another effect's controls replace the page's: a drag under way goes
    // with them, and its start would hold off every playback read-back.
    if (const auto open = openEffectIndex(); open.has_value())
        if (const auto now = effectPlaceNow(*open, freshKeys, freshInstances); now != *open)
            followOpenEffect(now);
    // The held effect left its place: the strip drops the drag, and no block keeps its look.
    if (dragging.has_value() && effectPlaceNow(*dragging, freshKeys, freshInstances) != *dragging)
        dragging.reset();
    // Stored only now, since the moves empty the fresh lists that the place lookups above still
    // read.
    keys = std::move(freshKeys);
    instances = std::move(freshInstances);
    bypass = std::move(flags);
    loading = false;
    bool closed = false;
    // The open page's place no longer exists, as when it shows index 2 and the chain now has two
    // effects. This needs names to hold the new chain already.
    if (const auto open = openEffectIndex(); open.has_value() && *open >= static_cast<std::int64_t>(names.size()))
    {
        closePage();
        closed = true;
    }
    if (dragging.has_value() && *dragging >= static_cast<std::int64_t>(names.size()))
        dragging.reset();
    changed();
    // Told after the views were notified, and only in params-only mode.
    if (closed && in.paramsOnly && in.onEffectParamsClosed)
    {
        in.onEffectParamsClosed();
        // The host may have rebuilt its body, and this panel with it, inside the call.
        if (alive.isCancelled())
            co_return;
    }
    // Not forced: the page is opened anew only if it differs from the host's focus or is still
    // loading.
    syncExternallySelectedEffect(false);
}

// A read anew follows a change elsewhere (undo, a preset, another view's edit)
// that may move a live visual's frame.
async::Task<> RowEffectsPanelState::refetchAll()
{
    visuals->wake();
    return refetchBody(lifetime.token());
}

// Reads the open effect's parameters again, or only the chain when no page is open. The page may
// close, change or move during each wait, so the code checks afterwards that the answer still
// belongs to it before storing anything.
async::Task<> RowEffectsPanelState::refetchBody(async::CancellationToken alive)
{
    if (alive.isCancelled())
        co_return;
    auto& page = pageLoader->page();
    // A read now would undo what the user is dragging; it runs when the hold
    // ends. The chain is read at once all the same: the drag sends to the
    // page's place, which may now hold another effect.
    if (values->isHeld())
    {
        const bool dragHeld = page.openEffectIndex.has_value() && (page.sliderDragStartValue || page.faderDragStartValue);
        if (dragHeld)
            co_await loadEffects(false);
        if (alive.isCancelled())
            co_return;
        // Without a drag on the page, or with one still going after the chain was read, the read
        // is put off. If the load ended the drag because its effect had left the place, nothing is
        // left to protect and the page is read now.
        if (! dragHeld || page.sliderDragStartValue || page.faderDragStartValue)
        {
            values->scheduleDeferredRefresh(false);
            co_return;
        }
    }
    if (! page.openEffectIndex.has_value())
    {
        co_await loadEffects(false);
        co_return;
    }
    const auto a = *page.openEffectIndex;
    // closePage() raises this number, so a page closed during a wait is noticed even if the same
    // index has been opened again.
    const auto request = page.paramsRequestGeneration;
    const auto row = in.rowIndex;
    // The token is tested first, because the other terms read the panel and its loader.
    const auto samePage = [&] {
        return ! alive.isCancelled() && page.paramsRequestGeneration == request && in.rowIndex == row && page.openEffectIndex == a;
    };
    // Resolving reads the chain again when it moved under the page (an undone
    // reorder keeps its length): the page then shows what its slot holds now.
    const auto live = co_await resolveLiveEffectIndex(a);
    if (! samePage())
        co_return;
    // The place is gone from the chain; the load closes the page if its index lies past the end.
    if (live < 0)
    {
        co_await loadEffects(false);
        co_return;
    }
    if (! in.loadEffectParameters)
        co_return;
    const auto key = keyAt(keys, a);
    // Stricter than samePage(): the place must also still hold the effect whose parameters were
    // asked for, since the chain can change during the wait while page and row stay the same.
    const auto current = [&] {
        return samePage() && a < static_cast<std::int64_t>(keys.size()) && keys[static_cast<std::size_t>(a)] == key;
    };
    auto params = co_await parametersOrEmpty(in.loadEffectParameters(row, live));
    if (! current())
        co_return;
    const auto name = live < static_cast<std::int64_t>(names.size()) ? names[static_cast<std::size_t>(live)]
                      : a < static_cast<std::int64_t>(names.size()) ? names[static_cast<std::size_t>(a)]
                                                                     : std::string();
    page.openEffectParams = values->mergePendingOverrides(keys, live, exposedEffectParameters(name, std::move(params), parameterName));
    page.openEffectIndex = live;
    changed();
}

// Called while the transport plays: a live visual keeps its own pace.
async::Task<> RowEffectsPanelState::refetchParamsForPlayback()
{
    visuals->wake();
    return pageLoader->refetchParamsForPlayback();
}

// ---- Selection

async::Task<std::int64_t> RowEffectsPanelState::resolveLiveEffectIndex(std::int64_t live) { return resolveBody(live, lifetime.token()); }

async::Task<std::int64_t> RowEffectsPanelState::resolveBody(std::int64_t live, async::CancellationToken alive)
{
    // An index outside the known chain is refused without asking the host.
    if (live < 0 || live >= static_cast<std::int64_t>(names.size()))
        co_return -1;
    // A chain changed elsewhere (an undo, the assistant) is read again, even
    // at the same length, so the index names what the slot holds now.
    if (co_await in.loadEffectNames(in.rowIndex) == names)
        co_return live;
    co_await loadEffects(false);
    if (alive.isCancelled())
        co_return -1;
    // Tested against the chain just read: index 2 in a chain that shrank to two effects gives -1.
    co_return live < static_cast<std::int64_t>(names.size()) ? live : -1;
}

async::Task<> RowEffectsPanelState::handleEffectSelected(std::int64_t live) { return selectBody(live, lifetime.token()); }

async::Task<> RowEffectsPanelState::selectBody(std::int64_t i, async::CancellationToken alive)
{
    const auto live = co_await resolveLiveEffectIndex(i);
    if (alive.isCancelled())
        co_return;
    if (live >= 0)
        i = live;
    if (in.onEffectSelected)
        in.onEffectSelected(i);
    // If the project may not be changed, the parameter page opens whatever openParamsOnSelect
    // says.
    if (in.openParamsOnSelect || ! canMutate())
        co_await pageLoader->openPluginParams(i);
}

// Tells neither the views nor the host: callers follow with changed() and, where it applies, with
// onEffectParamsClosed.
void RowEffectsPanelState::closePage()
{
    // The page's sliders go: a click still waiting for its double click, or a
    // drag whose release never comes, is committed while the page still
    // holds its parameter, as its values reached the engine.
    endHeldDrag();
    // Every way of closing the page stops all six polls, the meter's too.
    visuals->stopAll();
    auto& page = pageLoader->page();
    // Makes waiting reads stale: a refetch begun at 4 finds 5 here and drops its answer.
    ++page.paramsRequestGeneration;
    page.openEffectIndex.reset();
    page.openEffectParams.clear();
    page.loadingParams = false;
}

void RowEffectsPanelState::closeOpenEffect()
{
    // With no page and no parameters left over there is nothing to close, so neither the views nor
    // the host are called.
    if (! openEffectIndex().has_value() && openEffectParams().empty())
        return;
    closePage();
    changed();
    if (in.onEffectParamsClosed)
        in.onEffectParamsClosed();
}

// In params-only mode the host's focus decides which page is open. The work waits for the next
// frame, so update() and loadBody() finish first. With force the page is opened anew even at the
// same index.
void RowEffectsPanelState::syncExternallySelectedEffect(bool force)
{
    if (! in.paramsOnly)
        return;
    const auto f = in.focusedEffectIndex;
    if (! f.has_value() || *f < 0)
    {
        if (! openEffectIndex().has_value() && openEffectParams().empty())
            return;
        async::FrameScheduler::current().callAfterNextFrame([this, alive = lifetime.token()] {
            // Asked again, because the host may have set a focus within that frame, and closing
            // would then take down a page that is wanted.
            if (alive.isCancelled() || (in.focusedEffectIndex.has_value() && *in.focusedEffectIndex >= 0))
                return;
            closePage();
            changed();
        });
        return;
    }
    // Without force, a loaded page that already shows the focus is left alone; loadBody() ends
    // here, so each load would otherwise open the page again.
    if (force || openEffectIndex() != f || paramsLoading())
        async::FrameScheduler::current().callAfterNextFrame([this, alive = lifetime.token(), wanted = *f] {
            if (! alive.isCancelled())
                async::runDetached(pageLoader->openPluginParams(wanted));
        });
}

// ---- Removal

async::Task<> RowEffectsPanelState::confirmRemove(std::int64_t live) { return removeBody(live, lifetime.token()); }

async::Task<> RowEffectsPanelState::removeBody(std::int64_t i, async::CancellationToken alive)
{
    if (! in.onRemoveEffect || ! canMutate())
        co_return;
    // Taken before the question is asked, because the index alone cannot tell afterwards which
    // effect was meant.
    const auto confirmedKey = keyAt(keys, i);
    const bool confirmed = co_await dialogs.confirmDelete(std::string());
    if (! confirmed || alive.isCancelled())
        co_return;
    const auto live = co_await resolveLiveEffectIndex(i);
    if (live < 0 || alive.isCancelled() || i >= static_cast<std::int64_t>(names.size()))
        co_return;
    // An undo or the assistant may have changed the chain while the question
    // was open: the slot may hold another effect now, and that one is not
    // what was confirmed (the resolve has read the chain again).
    if (keyAt(keys, live) != confirmedKey)
        co_return;
    const auto name = names[static_cast<std::size_t>(i)];
    co_await in.onRemoveEffect(in.rowIndex, live, name, false);
    if (alive.isCancelled())
        co_return;
    // The host changed the engine's chain and not these lists; the load brings them in line.
    co_await loadEffects(true);
}

std::function<async::Task<>()> RowEffectsPanelState::unavailableRemover(EffectSnapshot snapshot)
{
    // Whoever keeps this function may outlive the panel, so the token is tested before this is
    // used. Each call passes a copy of the snapshot, so the function can be run again.
    return [this, alive = lifetime.token(), snapshot = std::move(snapshot)] {
        return alive.isCancelled() ? async::Task<>::completed() : removeUnavailableBody(snapshot, alive);
    };
}

async::Task<> RowEffectsPanelState::removeUnavailableBody(EffectSnapshot snapshot, async::CancellationToken alive)
{
    if (! in.onRemoveUnavailableEffect || ! canMutate())
        co_return;
    // An unavailable effect has no engine index, so the snapshot is what names it to the host.
    co_await in.onRemoveUnavailableEffect(snapshot);
    if (! alive.isCancelled())
        co_await loadEffects(false);
}

// ---- Bypass

async::Task<> RowEffectsPanelState::toggleDeviceBypass(std::int64_t live) { return bypassBody(live, lifetime.token()); }

async::Task<> RowEffectsPanelState::bypassBody(std::int64_t i, async::CancellationToken alive)
{
    // The index is tested against the flags: before the first load there are none, and the call
    // does nothing.
    if (! in.onBypassEffect || ! canMutate() || i < 0 || i >= static_cast<std::int64_t>(bypass.size()))
        co_return;
    const bool old = bypass[static_cast<std::size_t>(i)];
    // Shown at once, before the engine answers. For an active effect the flag goes from false to
    // true and true is sent; if the edit fails, false is put back.
    bypass[static_cast<std::size_t>(i)] = ! old;
    changed();
    const bool failed = ! co_await succeeded(in.onBypassEffect(in.rowIndex, i, ! old));
    // The size is tested again, since a load during the wait may have brought a shorter list.
    if (failed && ! alive.isCancelled() && i < static_cast<std::int64_t>(bypass.size()))
    {
        bypass[static_cast<std::size_t>(i)] = old;
        changed();
    }
}

// ---- Reorder

std::optional<std::int64_t> RowEffectsPanelState::selectedEffectIndexAfterReorder(std::int64_t from, std::int64_t to) const
{
    // The host's focus comes before the open page. With focus 2 and a move from 0 to 2, the answer
    // is 1.
    const auto s = in.focusedEffectIndex.has_value() ? in.focusedEffectIndex : openEffectIndex();
    if (! s.has_value())
        return std::nullopt;
    return movedIndex(*s, from, to);
}

void RowEffectsPanelState::applyLocalReorder(std::int64_t from, std::int64_t to)
{
    // Names and keys are read with the same index, so they have to move together.
    moveEntry(names, from, to);
    moveEntry(keys, from, to);
    moveEntry(bypass, from, to);
    // Empty when the engine gave none: nothing to move then.
    moveEntry(instances, from, to);
    // The page's index follows the same move, so the page stays on its effect; edits made there
    // are sent to this index.
    if (auto& open = pageLoader->page().openEffectIndex; open.has_value())
        open = movedIndex(*open, from, to);
}

async::Task<> RowEffectsPanelState::reorder(std::int64_t from, std::int64_t to)
{
    // Here from is the dragged block's place and to the gap it was dropped in, counted before the
    // block is taken out. With unavailable effects both count slots, otherwise engine indices, so
    // each case has its own body and host callback.
    if (hasUnavailableEffects())
        return projectReorderBody(from, to, lifetime.token());
    return reorderBody(from, to, lifetime.token());
}

async::Task<> RowEffectsPanelState::projectReorderBody(std::int64_t from, std::int64_t to, async::CancellationToken alive)
{
    if (! in.onReorderProjectEffectSlots || ! canMutate())
        co_return;
    // A gap behind the block moves down by one once the block is taken out: from 1, gap 3 gives
    // place 2. Gaps 1 and 2 both give 1, the block's own place, and nothing is sent.
    const auto target = from < to ? to - 1 : to;
    if (target == from)
        co_return;
    // Nothing is moved ahead of the answer here; the strip changes with the load that follows.
    co_await in.onReorderProjectEffectSlots(from, target);
    if (! alive.isCancelled())
        co_await loadEffects(false);
}

async::Task<> RowEffectsPanelState::reorderBody(std::int64_t from, std::int64_t to, async::CancellationToken alive)
{
    const auto count = static_cast<std::int64_t>(names.size());
    if (! in.onReorderEffects || ! canMutate() || from < 0 || from >= count)
        co_return;
    // The gap is read as in projectReorderBody() and then kept inside the chain: with four
    // effects, dragging 1 to gap 9 gives 8 and so place 3.
    const auto target = std::clamp<std::int64_t>(from < to ? to - 1 : to, 0, count - 1);
    if (target == from)
        co_return;
    // Kept for a failed edit, to tell a host that has not moved its focus from a user who has
    // picked another effect.
    const auto focusBefore = in.focusedEffectIndex;
    const auto selected = selectedEffectIndexAfterReorder(from, target);
    applyLocalReorder(from, target);
    changed();
    // The host is told only if the focus changes: with focus 1, a move from 1 to 2 sends 2, while
    // with focus 0 the same move sends nothing.
    const bool focusMoved = selected.has_value() && selected != in.focusedEffectIndex && in.onEffectSelected;
    if (focusMoved)
        in.onEffectSelected(*selected);
    const bool failed = ! co_await succeeded(in.onReorderEffects(in.rowIndex, from, target));
    if (! failed || alive.isCancelled())
        co_return;
    // The engine kept its order: the tiles, the open page and the focus go
    // back with the dragged effect, or the page's edits and the focus would
    // reach whichever effect holds its new place there. A focus the user
    // moved meanwhile is theirs.
    applyLocalReorder(target, from);
    changed();
    // The same move backwards: a focus sent from 1 to 2 returns to 1.
    if (focusMoved && in.onEffectSelected && (in.focusedEffectIndex == selected || in.focusedEffectIndex == focusBefore))
        in.onEffectSelected(movedIndex(*selected, target, from));
    // The host may rebuild its body, and this panel with it, inside the call.
    if (! alive.isCancelled())
        co_await loadEffects(false);
}

void RowEffectsPanelState::dragStarted(std::int64_t position)
{
    // The strip counts positions, while dragging holds the engine's index. An unavailable effect
    // has no such index, so grabbing its block marks nothing.
    const auto live = nativeEffectIndex(position);
    if (! live.has_value() || *live < 0 || *live >= static_cast<std::int64_t>(names.size()))
        return;
    dragging = live;
    changed();
}

void RowEffectsPanelState::dragEnded()
{
    // A load may already have dropped the drag; then there is nothing left to redraw.
    if (dragging.has_value())
    {
        dragging.reset();
        changed();
    }
}

// ---- Adding

async::Task<> RowEffectsPanelState::showAddEffectModal() { return addEffectBody(lifetime.token()); }

async::Task<> RowEffectsPanelState::addEffectBody(async::CancellationToken alive)
{
    if (! offersAdd())
        co_return;
    std::vector<Json> plugins;
    if (in.desktopPluginsForPicker)
    {
        try
        {
            plugins = co_await in.desktopPluginsForPicker();
        }
        catch (const async::Cancelled&)
        {
            throw;
        }
        catch (const std::exception&)
        {
            // A list that cannot be read does not stop the dialog: it opens with no plug-ins to
            // offer.
            plugins.clear();
        }
    }
    if (alive.isCancelled())
        co_return;
    AddEffectDialogRequest request;
    request.plugins = effectPluginsOnly(plugins);
    // The dialog may still be open when the panel is gone, so the token is tested before an
    // insertion begins. The flag tells insertBody() whether a plug-in was picked, in which case it
    // also tries to open the editor.
    request.pickBuiltIn = [this, alive](const std::string& name) {
        if (! alive.isCancelled())
            async::runDetached(insertBody(name, false, alive));
    };
    request.pickOnDevice = [this, alive](const std::string& id) {
        if (! alive.isCancelled())
            async::runDetached(insertBody(id, true, alive));
    };
    request.toggleFavorite = in.onToggleDesktopPluginFavorite;
    request.showPluginManager = in.onShowPluginManager;
    dialogs.openAddEffect(std::move(request));
}

async::Task<> RowEffectsPanelState::insertBody(std::string effect, bool hosted, async::CancellationToken alive)
{
    if (! in.onInsertEffect || alive.isCancelled())
        co_return;
    const auto row = in.rowIndex;
    // The count decides whether anything was added: with 3 effects before and 4 after, the new one
    // is taken to be the last, at index 3; with 3 after, the code stops.
    const auto before = names.size();
    co_await in.onInsertEffect(row, effect);
    if (alive.isCancelled())
        co_return;
    co_await loadEffects(true);
    // A plug-in the engine refused added nothing: the last effect is another's.
    if (alive.isCancelled() || names.size() <= before)
        co_return;
    const auto last = static_cast<std::int64_t>(names.size()) - 1;
    if (hosted)
        co_await tryOpenTrackPluginEditor(last);
    // The length is tested again, because another load may have shortened the chain while the
    // editor was being opened.
    if (! alive.isCancelled() && in.onOnboardingEffectAdded && last < static_cast<std::int64_t>(names.size()))
        in.onOnboardingEffectAdded(row, last, names[static_cast<std::size_t>(last)]);
}

async::Task<> RowEffectsPanelState::tryOpenTrackPluginEditor(std::int64_t live) { return openEditorBody(live, lifetime.token()); }

async::Task<> RowEffectsPanelState::openEditorBody(std::int64_t live, async::CancellationToken)
{
    // Returns without an error when there is no editor to open, so callers need not test the slot
    // first.
    if (! canMutate() || ! in.onOpenEffectEditor || ! isLikelyExternalEffectSlot(live))
        co_return;
    co_await in.onOpenEffectEditor(in.rowIndex, live);
}

// ---- The chain menu

void RowEffectsPanelState::toggleMenu()
{
    menuOpen = ! menuOpen;
    changed();
}

void RowEffectsPanelState::closeMenu()
{
    // Closing a menu that is already closed causes no rebuild.
    if (std::exchange(menuOpen, false))
        changed();
}

async::Task<> RowEffectsPanelState::handleMenuAction(RowEffectsMenuAction action) { return menuBody(action, lifetime.token()); }

async::Task<> RowEffectsPanelState::menuBody(RowEffectsMenuAction action, async::CancellationToken alive)
{
    if (! menuActionEnabled(action))
        co_return;
    // Closed before the action runs, so that the menu does not stay open while a paste or a clear
    // is awaited.
    closeMenu();
    switch (action)
    {
        case RowEffectsMenuAction::copy:
            in.onCopyEffects();
            changed();
            co_return;
        case RowEffectsMenuAction::paste: co_await in.onPasteEffects(); break;
        case RowEffectsMenuAction::clear: co_await in.onClearEffects(); break;
    }
    // Paste and clear may have changed the chain, so it is read again; copy has returned above.
    if (! alive.isCancelled())
        co_await loadEffects(false);
}

// ---- Height

void RowEffectsPanelState::reportHeight(double laidOutHeight)
{
    // A height that is not a number has to be stopped here: its comparison below would be false,
    // and it would be reported every time.
    if (! shown() || ! std::isfinite(laidOutHeight))
        return;
    // Content lower than the minimum counts as the minimum, so changes below it report nothing
    // new.
    const auto height = std::max(laidOutHeight, in.minHeight);
    // A stable panel triggers no host relayout.
    if (lastReportedHeight.has_value() && std::abs(*lastReportedHeight - height) <= 0.5)
        return;
    // The comparison is with the last height reported, not the last one measured, so small steps
    // add up: after 240, a height of 240.4 is held back and 240.8 is reported. It is stored before
    // the call, so that a report made from inside the call is compared with this one.
    lastReportedHeight = height;
    in.onContentHeightChanged(height);
}

} // namespace tramelo::widgets
