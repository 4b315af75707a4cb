/*
 * Fills one shared set of page fields from asynchronous reads of an effect's parameters, and drops
 * an answer when the page has moved on while it was awaited. An opening raises the request
 * generation, draws the page as loading, awaits the parameters and draws again. A playback
 * read-back works on the page already open, raises no generation and gives way to loading and to a
 * held drag. Both keep a Capture of generation, row, index and slot key and test it with isCurrent
 * after reading. Both pass the answer through exposedEffectParameters and, with values set,
 * through the pending overrides before it reaches the fields.
 */
#include "app/widgets/effects_panel/param_page_loader.h"

#include "embedding/common/required_services.h"
#include "app/helpers/effect_chains/effect_parameter_exposure.h"
#include "embedding/async/waits.h"

namespace tramelo::widgets
{
namespace
{
ParamPageLoader::Host requiredPageHost(ParamPageLoader::Host h)
{
    // The last entry compares two presences: rowIndex and resolveLiveEffectIndex must be both set
    // or both empty. onEffectOpened is not listed because openBody tests it before calling.
    requireServices("The parameter page", {
        { static_cast<bool>(h.effectNames), "effectNames" },
        { static_cast<bool>(h.stableEffectKeys), "stableEffectKeys" },
        { static_cast<bool>(h.loadEffects), "loadEffects" },
        { static_cast<bool>(h.isLikelyExternalEffectSlot), "isLikelyExternalEffectSlot" },
        { static_cast<bool>(h.canMutateProject), "canMutateProject" },
        { static_cast<bool>(h.tryOpenPluginEditor), "tryOpenPluginEditor" },
        { static_cast<bool>(h.loadEffectParameters), "loadEffectParameters" },
        { static_cast<bool>(h.closeChainMenu), "closeChainMenu" },
        { static_cast<bool>(h.rebuild), "rebuild" },
        { static_cast<bool>(h.stopVisualPolls), "stopVisualPolls" },
        { static_cast<bool>(h.syncVisualPolls), "syncVisualPolls" },
        { static_cast<bool>(h.endHeldDrag), "endHeldDrag" },
        { static_cast<bool>(h.rowIndex) == static_cast<bool>(h.resolveLiveEffectIndex), "rowIndex with resolveLiveEffectIndex" },
    });
    return h;
}

// The index is signed because -1 can stand for an effect that is gone. With three entries 0 to 2
// pass; -1 and 3 fail, and an empty list fails every index.
bool inRange(std::int64_t index, std::size_t size) noexcept
{
    return index >= 0 && index < static_cast<std::int64_t>(size);
}

} // namespace

ParamPageLoader::ParamPageLoader(Host h, EffectParamValues* v) : host(requiredPageHost(std::move(h))), values(v) {}

// Each running body holds its own copy of the token and tests it after a wait, before it touches a
// member again.
ParamPageLoader::~ParamPageLoader() { lifetime.cancel(); }

// Without rowIndex this is none, and none equals none, so the row test in isCurrent passes there.
std::optional<std::int64_t> ParamPageLoader::currentRow() const
{
    return host.rowIndex ? std::optional<std::int64_t>(host.rowIndex()) : std::nullopt;
}

std::string ParamPageLoader::effectNameAt(Index index) const
{
    const auto names = host.effectNames();
    return inRange(index, names.size()) ? names[static_cast<std::size_t>(index)] : std::string();
}

// The token must be tested first: the other tests read members that no longer exist once the
// loader is destroyed.
bool ParamPageLoader::isCurrent(const Capture& c, const async::CancellationToken& alive) const
{
    if (alive.isCancelled() || fields.paramsRequestGeneration != c.generation || currentRow() != c.row || fields.openEffectIndex != c.index)
        return false;
    // The index alone does not prove the slot: with index 1 open, removing effect 0 moves another
    // effect to 1, and only the key shows it.
    const auto keys = host.stableEffectKeys();
    return inRange(c.index, keys.size()) && keys[static_cast<std::size_t>(c.index)] == c.slotKey;
}

async::Task<> ParamPageLoader::openPluginParams(Index index)
{
    return openBody(index, lifetime.token());
}

async::Task<> ParamPageLoader::openBody(Index i, async::CancellationToken alive)
{
    // Raised before the first wait, so an older opening stops itself: it holds 1, finds 2 and
    // returns without touching the page.
    const auto generation = ++fields.paramsRequestGeneration;
    const auto row = currentRow();
    if (! inRange(i, host.effectNames().size()))
    {
        // An index outside the list may only mean the chain is not loaded, so it is reloaded once.
        // isCurrent cannot serve after this wait, since the open index still belongs to the
        // earlier page.
        co_await host.loadEffects();
        if (alive.isCancelled() || fields.paramsRequestGeneration != generation || ! inRange(i, host.effectNames().size()))
            co_return;
    }
    const auto keys = host.stableEffectKeys();
    if (! inRange(i, keys.size()))
        co_return;
    const Capture capture { generation, row, i, keys[static_cast<std::size_t>(i)] };
    // Either way the page's controls are made anew: a drag whose slider went
    // with the old page never ends, and its start would hold off every
    // playback read-back of the page opened now. Its values reached the
    // engine: it is committed here, while the page still holds its parameter.
    host.endHeldDrag();
    // dragging() looks at these two; left set, they would make playbackBody return at every call.
    fields.sliderDragStartValue.reset();
    fields.faderDragStartValue.reset();

    // A likely external slot goes on to the ordinary page below when the project cannot be
    // changed.
    if (host.isLikelyExternalEffectSlot(i) && host.canMutateProject())
    {
        host.stopVisualPolls();
        host.closeChainMenu();
        fields.openEffectIndex.reset();
        fields.loadingParams = false;
        fields.openEffectParams.clear();
        fields.returnHighlightIndex.reset();
        host.rebuild();
        // The copy lives in the coroutine's frame, so the callable outlasts the wait even if the
        // loader and its host go meanwhile.
        const auto open = host.tryOpenPluginEditor;
        co_await open(i);
        co_return;
    }

    const auto name = effectNameAt(i);
    if (host.onEffectOpened && row)
        host.onEffectOpened(*row, i, name);
    host.closeChainMenu();
    // From here the capture can count as current, because isCurrent compares its index with this
    // field.
    fields.openEffectIndex = i;
    fields.loadingParams = true;
    fields.openEffectParams.clear();
    fields.returnHighlightIndex.reset();
    host.rebuild();
    host.syncVisualPolls(i, name);

    const auto load = host.loadEffectParameters;
    auto read = co_await load(i);
    if (! isCurrent(capture, alive))
        co_return;
    // The engine may still be building the effect: an empty answer is asked again.
    for (int retry = 0; retry < emptyReadRetries && read.empty(); ++retry)
    {
        // At most six pauses of 120 ms, 720 ms in all, and seven reads. If the last is empty too,
        // the page is shown empty and no longer loading.
        co_await async::delay(emptyReadPause);
        if (! isCurrent(capture, alive))
            co_return;
        read = co_await load(i);
        if (! isCurrent(capture, alive))
            co_return;
    }
    auto shown = exposedEffectParameters(name, std::move(read), parameterName);
    if (values != nullptr)
        shown = values->mergePendingOverrides(host.stableEffectKeys(), i, std::move(shown));
    if (! isCurrent(capture, alive))
        co_return;
    fields.openEffectParams = std::move(shown);
    fields.loadingParams = false;
    host.rebuild();
}

// Presence counts, not the number: a drag that started at 0.0 is still a drag.
bool ParamPageLoader::dragging() const noexcept
{
    return fields.sliderDragStartValue || fields.faderDragStartValue;
}

async::Task<> ParamPageLoader::refetchParamsForPlayback()
{
    return playbackBody(lifetime.token());
}

async::Task<> ParamPageLoader::playbackBody(async::CancellationToken alive)
{
    if (! fields.openEffectIndex || fields.loadingParams || dragging())
        co_return;
    const auto open = *fields.openEffectIndex;
    const auto keys = host.stableEffectKeys();
    if (! inRange(open, keys.size()))
        co_return;
    // The master's hosted slots read nothing back.
    if (values == nullptr && host.isLikelyExternalEffectSlot(open))
        co_return;
    // The row's gate holds, spaces and serialises; the master's only spaces
    // and serialises, with no hold.
    if (values != nullptr)
    {
        // A refusal returns before the guard below exists, so endPlaybackRefetch is called only
        // for a begin that was granted.
        if (! values->beginPlaybackRefetch())
            co_return;
    }
    else
    {
        const auto now = async::Scheduler::current().now();
        if (masterPlaybackInFlight || (lastMasterPlayback && now - *lastMasterPlayback < EffectParamValues::playbackSpacing))
            co_return;
        // The spacing runs from the start of the last read, not from its end; the flag covers a
        // read that takes longer.
        lastMasterPlayback = now;
        masterPlaybackInFlight = true;
    }
    // Releases the gate on every way out below, a throw included. It tests its own token first,
    // since owner may already be gone.
    struct InFlight
    {
        ParamPageLoader* owner;
        async::CancellationToken alive;
        ~InFlight()
        {
            if (alive.isCancelled())
                return;
            if (owner->values != nullptr)
                owner->values->endPlaybackRefetch();
            owner->masterPlaybackInFlight = false;
        }
    } inFlight { this, alive };
    const Capture capture { fields.paramsRequestGeneration, currentRow(), open, keys[static_cast<std::size_t>(open)] };
    try
    {
        auto live = open;
        if (host.resolveLiveEffectIndex)
        {
            const auto resolve = host.resolveLiveEffectIndex;
            live = co_await resolve(open);
            // The capture is still tested against the index that was open, not against live; a
            // negative live ends the read-back.
            if (! isCurrent(capture, alive) || live < 0)
                co_return;
        }
        const auto names = host.effectNames();
        const auto name = inRange(live, names.size()) ? names[static_cast<std::size_t>(live)] : effectNameAt(open);
        const auto load = host.loadEffectParameters;
        auto read = co_await load(live);
        // A press that began meanwhile plays newer values than this read:
        // taken, the thumb would jump back and its release commit the old value.
        if (! isCurrent(capture, alive) || dragging())
            co_return;
        auto shown = exposedEffectParameters(name, std::move(read), parameterName);
        if (values != nullptr)
            shown = values->mergePendingOverrides(host.stableEffectKeys(), live, std::move(shown));
        if (alive.isCancelled() || ! fields.openEffectIndex)
            co_return;
        // Equal values are not enough to skip the update: an effect moved from 2 to 1 needs the
        // new index, or writeLocalValue would ignore its edits.
        if (sameDisplayedParams(shown, fields.openEffectParams) && fields.openEffectIndex == live)
            co_return;
        fields.openEffectParams = std::move(shown);
        fields.openEffectIndex = live;
        host.rebuild();
    }
    catch (...)
    {
        // A failed read-back ends quietly; the next tick asks again.
    }
}

// Changes only the page's copy and redraws it; nothing is sent from here. The first description
// with that name is taken.
void ParamPageLoader::writeLocalValue(Index index, const std::string& name, const EncodableValue& value)
{
    if (fields.openEffectIndex != index)
        return;
    for (auto& description : fields.openEffectParams)
        if (parameterName(description) == name)
        {
            description[EncodableValue("value")] = value;
            host.rebuild();
            return;
        }
}

} // namespace tramelo::widgets
