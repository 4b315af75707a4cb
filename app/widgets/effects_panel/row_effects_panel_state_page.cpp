// The open page's operations of RowEffectsPanelState: edits of its
// parameters, Back with the return highlight, the EQ tab, halos, the reveal
// and the automation request.
#include "app/widgets/effects_panel/row_effects_panel_state.h"

#include "app/core/text_units.h"
#include "app/widgets/effects_panel/effect_chain_keys.h"
#include "app/widgets/effects_panel/effect_param_page_rules.h"
#include "app/widgets/effects_panel/effect_param_values.h"
#include "app/widgets/effects_panel/param_page_loader.h"
#include "embedding/async/context_key.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/waits.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace tramelo::widgets
{
namespace
{
// Goes through juce::String so that UTF-8 text is lower-cased by character rather than by byte.
std::string lowerOf(const std::string& text) { return juce::String::fromUTF8(text.c_str()).toLowerCase().toStdString(); }

// The commits made inside a one-step body, seen only by the work that body
// started: a slider released elsewhere meanwhile still commits on its own.
struct OneStepCommits
{
    // Compared with this by address in commitParamValue, not used to reach the panel.
    const RowEffectsPanelState* panel;
    std::int64_t index;
    std::vector<EffectParamChange> changes;
};
const async::ContextKey<std::shared_ptr<OneStepCommits>> oneStepCommits;

// A drag that ends where it began is no undo step.
bool draggedAway(double start, const EncodableValue& sent)
{
    // A value that is not a double cannot be measured against the start, so it counts as moved.
    // From a start of 0.5, a last value of 0.5000001 makes no step and 0.51 makes one.
    const auto* now = sent.getIf<double>();
    return now == nullptr || std::abs(*now - start) >= 0.000001;
}
} // namespace

bool RowEffectsPanelState::hasOpenParam(std::int64_t index, const std::string& name) const
{
    // openEffectIndex() is empty while no page is open, and an empty optional equals no index, so
    // a closed page answers false without a check of its own.
    return shown() && openEffectIndex() == index && paramByName(openEffectParams(), name) != nullptr;
}

void RowEffectsPanelState::writeLocalParamValue(std::int64_t index, const std::string& name, const EncodableValue& value)
{
    if (shown())
        pageLoader->writeLocalValue(index, name, value);
}

// The first send of a drag claims heldDragSend and later sends of the same parameter overwrite it:
// after 0.4 and then 0.6 it holds 0.6. endHeldDrag and followOpenEffect take the value to commit
// from there.
void RowEffectsPanelState::sendParamValue(std::int64_t index, const std::string& name, const EncodableValue& value)
{
    // A dialog may answer after a read-back replaced or removed the parameter.
    if (! hasOpenParam(index, name))
        return;
    // The held drag's own parameter only: another control's send meanwhile
    // (a second pointer, a click's choice) is committed by that control.
    if ((sliderDragStart() || faderDragStart())
        && (! heldDragSend.has_value() || (heldDragSend->index == index && heldDragSend->name == name)))
        heldDragSend = HeldDragSend { in.rowIndex, index, name, value };
    // Nobody waits for this send. The value was noted above before it starts, so a drag that ends
    // while it is pending still knows its last value.
    async::runDetached(values->setTrackEffectParam(keys, in.rowIndex, index, name, value));
}

void RowEffectsPanelState::commitParamValue(std::int64_t index, const std::string& name, const EncodableValue& oldValue,
                                            const EncodableValue& newValue)
{
    if (! hasOpenParam(index, name))
        return;
    // Outside a one-step body currentOr gives null. A commit made in the body for another panel or
    // another effect is not gathered either; it goes on to its own commit below.
    if (const auto step = oneStepCommits.currentOr(nullptr); step != nullptr && step->panel == this && step->index == index)
    {
        step->changes.push_back({ name, oldValue, newValue });
        return;
    }
    values->commitTrackEffectParam(in.rowIndex, index, name, oldValue, newValue);
}

// Gathers what body commits for the open effect and hands it on as one list under description. The
// work is in a separate coroutine so that the token is taken here, at the call.
async::Task<> RowEffectsPanelState::commitAsOneUndoStep(std::string description, std::function<async::Task<>()> body)
{
    return oneUndoStepBody(std::move(description), std::move(body), lifetime.token());
}

async::Task<> RowEffectsPanelState::oneUndoStepBody(std::string description, std::function<async::Task<>()> body,
                                                    [[maybe_unused]] async::CancellationToken alive)
{
    // The index is read before body runs, so the step stays with the effect that was open at the
    // start. With no host callback or no open effect nothing is gathered, and the commits in body
    // go out one by one.
    const auto index = openEffectIndex();
    if (! in.onEffectParamsCommitted || ! index.has_value())
    {
        co_await body();
        co_return;
    }
    // The step is recorded once, after the body, rather than by holding an
    // undo capture open while the engine answers the body's sends: other
    // edits made meanwhile would be refused by that capture.
    const auto step = std::make_shared<OneStepCommits>(OneStepCommits { this, *index, {} });
    // Declared outside the block because the binding must cover the call to body() but not the
    // wait for it: inStep ends with the block, so whatever else runs during the wait does not see
    // the step.
    async::Task<> running;
    {
        const auto inStep = oneStepCommits.bind(step);
        running = body();
    }
    co_await running;
    // Reached only after body has finished, when its commits are in the list in the order they
    // were made.
    co_await values->commitTrackEffectParams(in.rowIndex, step->index, std::move(step->changes), std::move(description));
}

std::optional<double> RowEffectsPanelState::sliderDragStart() const noexcept { return pageLoader->page().sliderDragStartValue; }
void RowEffectsPanelState::setSliderDragStart(std::optional<double> v) noexcept
{
    // Drops the last value of an earlier drag. Otherwise a drag from 0.2 that sent nothing could
    // be committed with an earlier drag's 0.8 as its end.
    heldDragSend.reset();
    pageLoader->page().sliderDragStartValue = v;
}
std::optional<double> RowEffectsPanelState::faderDragStart() const noexcept { return pageLoader->page().faderDragStartValue; }
void RowEffectsPanelState::setFaderDragStart(std::optional<double> v) noexcept
{
    // Slider and fader share one heldDragSend, so a new start of either kind clears it.
    heldDragSend.reset();
    pageLoader->page().faderDragStartValue = v;
}

// Forgets the drag without committing it. followOpenEffect and endHeldDrag copy the start and the
// last send first, as nothing is left to read afterwards.
void RowEffectsPanelState::dropHeldDrag()
{
    auto& page = pageLoader->page();
    page.sliderDragStartValue.reset();
    page.faderDragStartValue.reset();
    heldDragSend.reset();
}

// Finds where the effect at the old index live stands in freshly read lists, or -1 when it is
// gone. With old instances a, b and fresh ones b, a, the effect at 0 is now at 1.
std::int64_t RowEffectsPanelState::effectPlaceNow(std::int64_t live, const std::vector<std::string>& freshKeys,
                                                  const std::vector<std::string>& freshInstances) const
{
    const auto at = [live](const std::vector<std::string>& list) {
        // An index outside the list gives an empty string, which the steps below read as "not
        // known".
        return live >= 0 && live < static_cast<std::int64_t>(list.size()) ? list[static_cast<std::size_t>(live)] : std::string();
    };
    const auto placeOf = [](const std::vector<std::string>& list, const std::string& wanted) -> std::int64_t {
        const auto found = std::find(list.begin(), list.end(), wanted);
        return found == list.end() ? -1 : static_cast<std::int64_t>(found - list.begin());
    };
    // Once both sides have instances they decide alone, even when the answer is -1: another effect
    // with the same key must not stand in for a removed one.
    if (const auto instance = at(instances); ! instance.empty() && ! freshInstances.empty())
        return placeOf(freshInstances, instance);
    // Without instances a key that is still at its old place keeps it. With two equal keys and
    // live 1 the answer stays 1, where a search would return 0.
    const auto key = at(keys);
    if (key.empty() || at(freshKeys) == key)
        return live;
    // Gives the first match, since equal keys cannot be told apart here.
    return placeOf(freshKeys, key);
}

// Settles a drag cut short because the open effect moved to now or, below 0, left the chain. It
// commits through values directly, because commitParamValue ignores an index the page is not open
// at.
void RowEffectsPanelState::followOpenEffect(std::int64_t now)
{
    const auto& page = pageLoader->page();
    // A copy, like sent below, because dropHeldDrag clears the originals. The slider's start is
    // preferred if both are set.
    const auto start = page.sliderDragStartValue ? page.sliderDragStartValue : page.faderDragStartValue;
    const auto sent = heldDragSend;
    dropHeldDrag();
    if (! start)
        return;
    // Raised for every interrupted drag, also when the checks below find nothing to commit.
    ++pageLoader->page().controlsGeneration;
    // For an effect dragged at 2 and now at 1, the step is recorded at 1, not at the index the
    // values were sent to.
    if (now < 0 || ! sent || sent->row != in.rowIndex || ! draggedAway(*start, sent->value))
        return;
    // Its values reached the effect until it moved: the step is its own, where it is now.
    values->commitTrackEffectParam(in.rowIndex, now, sent->name, EncodableValue(*start), sent->value);
}

// Commits a held drag from its start to the last value sent. A drag that sent nothing leaves no
// step.
void RowEffectsPanelState::endHeldDrag()
{
    const auto& page = pageLoader->page();
    const auto start = page.sliderDragStartValue ? page.sliderDragStartValue : page.faderDragStartValue;
    const auto sent = heldDragSend;
    // Cleared before the commit, so a second call finds no drag and cannot record the step twice.
    dropHeldDrag();
    // Only where the values went: a row changed meanwhile shows another chain.
    if (! start || ! sent || sent->row != in.rowIndex || ! draggedAway(*start, sent->value))
        return;
    commitParamValue(sent->index, sent->name, EncodableValue(*start), sent->value);
}

void RowEffectsPanelState::setEqParametricTabIndex(int tab)
{
    // Choosing the tab already shown must not announce a change.
    if (tab == eqTab)
        return;
    eqTab = tab;
    changed();
}

std::optional<std::int64_t> RowEffectsPanelState::returnHighlightIndex() const noexcept { return pageLoader->page().returnHighlightIndex; }

void RowEffectsPanelState::returnToEffectsList(std::int64_t index)
{
    if (! shown())
        return;
    // Closing the page stops the six visual polls in their order.
    closePage();
    // Announced before the host is called, since this panel may no longer exist after that call.
    changed();
    // The host may rebuild its body, and this panel with it, inside the call.
    const auto alive = lifetime.token();
    if (in.onEffectParamsClosed)
        in.onEffectParamsClosed();
    // From here on this may be gone, so only the local token may be read until it has answered.
    if (alive.isCancelled())
        return;
    in.onContentHeightChanged(in.minHeight);
    // Another effect may be opened before the callback runs. openEffectIndex() then has a value
    // and the highlight is skipped.
    async::FrameScheduler::current().callAfterNextFrame([this, alive, index] {
        if (! alive.isCancelled() && ! openEffectIndex().has_value())
            setReturnHighlight(index);
    });
}

void RowEffectsPanelState::setReturnHighlight(std::int64_t index)
{
    auto& scheduler = async::Scheduler::current();
    // The exchange empties the member as it hands over the id, so a cancelled timer is not kept.
    // Without the cancel, highlighting the same index twice would let the first timer end the
    // second highlight early, as its index check would pass.
    if (returnHighlightTimer)
        scheduler.cancelTimer(*std::exchange(returnHighlightTimer, std::nullopt));
    if (! shown())
        return;
    pageLoader->page().returnHighlightIndex = index;
    changed();
    returnHighlightTimer = scheduler.postAfter(returnHighlightLength, [this, alive = lifetime.token(), index] {
        if (alive.isCancelled())
            return;
        returnHighlightTimer.reset();
        // The timer clears only the highlight it was started for, not one set for another index.
        if (pageLoader->page().returnHighlightIndex != index)
            return;
        pageLoader->page().returnHighlightIndex.reset();
        changed();
    });
}

std::vector<std::string> RowEffectsPanelState::paramHaloKeys(std::int64_t index, const std::string& name) const
{
    // The qualifier is needed: inside this method the bare name would find the member itself, not
    // the free function.
    return widgets::paramHaloKeys(chainScope.haloScope, index, name);
}

void RowEffectsPanelState::triggerHalos(const std::vector<std::string>& keys, std::chrono::milliseconds duration)
{
    // Keys are trimmed and blank ones dropped, and with none left the dialogs are not called.
    // Duplicates stay in; revealBody removes them beforehand.
    std::vector<std::string> kept;
    for (const auto& k : keys)
        if (auto t = trimmed(k); ! t.empty())
            kept.push_back(std::move(t));
    if (! kept.empty())
        dialogs.flashHalos(kept, duration);
}

async::Task<> RowEffectsPanelState::requestAutomation(std::int64_t index, std::string effectName, std::vector<std::string> haloKeys,
                                                      std::string id, std::string name)
{
    // The halos flash even when the host takes no automation requests.
    triggerHalos(haloKeys);
    if (! in.onRequestEffectAutomation || ! shown())
        co_return;
    co_await in.onRequestEffectAutomation(in.rowIndex, index, effectName, id, name);
}

async::Task<> RowEffectsPanelState::revealParameter(std::int64_t index, std::string wanted)
{
    // The coroutine gets its own copy of the token, which it can still ask after the panel is
    // gone.
    return revealBody(index, std::move(wanted), lifetime.token());
}

// Opens effect i, finds the wanted parameter and flashes its halos. The panel can go away during
// any wait, so each co_await that more work follows is checked against alive before a member is
// touched.
async::Task<> RowEffectsPanelState::revealBody(std::int64_t i, std::string wanted, async::CancellationToken alive)
{
    if (alive.isCancelled() || i < 0)
        co_return;
    if (i >= static_cast<std::int64_t>(names.size()))
    {
        // The index may belong to an effect the list does not hold yet, so the list is reloaded
        // once. With two names, i = 2 goes on only if the reload brings a third.
        co_await loadEffects(true);
        if (alive.isCancelled() || i >= static_cast<std::int64_t>(names.size()))
            co_return;
    }
    co_await pageLoader->openPluginParams(i);
    if (alive.isCancelled())
        co_return;
    const auto t = trimmed(wanted);
    const auto* match = matchRevealedParameter(openEffectParams(), t);
    // Without a match the trimmed text serves as both name and id, so halos are still tried for
    // it.
    std::string revealedName = t, revealedId = t;
    if (match != nullptr)
    {
        revealedName = trimmed(automatableParamName(*match));
        const auto id = automatableParamId(*match);
        revealedId = id.empty() ? revealedName : id;
    }
    // The bounds are checked again because names may have changed while the page was opening.
    if (match != nullptr && i < static_cast<std::int64_t>(names.size()) && names[static_cast<std::size_t>(i)] == "EQ Parametric")
        setEqParametricTabIndex(eqParametricTabFor(revealedName));

    std::vector<std::string> collected;
    // Keeps the first of equal keys and their order. The comparison is exact, so keys differing
    // only in case both stay.
    const auto add = [&](const std::vector<std::string>& more) {
        for (const auto& k : more)
            if (auto key = trimmed(k); ! key.empty() && std::find(collected.begin(), collected.end(), key) == collected.end())
                collected.push_back(std::move(key));
    };
    add(paramHaloKeys(i, revealedName));
    if (! revealedId.empty() && lowerOf(revealedId) != lowerOf(revealedName))
        add(paramHaloKeys(i, revealedId));
    // The text asked for adds keys only if it differs from name and id by more than case. For
    // "mix" matched to the name "Mix" with the id "p3", keys are made for "Mix" and "p3" only.
    if (! t.empty() && lowerOf(t) != lowerOf(revealedName) && lowerOf(t) != lowerOf(revealedId))
        add(paramHaloKeys(i, t));
    if (chainScope.tileKeyPrefix != EffectChainScope::master().tileKeyPrefix)
    {
        const auto rowPrefix = chainScope.haloScope + ":param:";
        std::vector<std::string> rowKeys;
        // Each text is tried as it stands and as a slug: with the haloScope "row1", the name "Mix"
        // gives "row1:param:Mix" first. Where both forms are equal, add drops the second.
        for (const auto& last : { revealedName, testKeySlug(revealedName), t, testKeySlug(t) })
            if (! last.empty())
                rowKeys.push_back(rowPrefix + last);
        add(rowKeys);
    }
    if (collected.empty())
        co_return;
    // The page was opened only just above, so a frame passes before the first flash. The same keys
    // flash again 120 ms later and once more 160 ms after that, 280 ms from first to last.
    co_await async::nextFrame();
    if (alive.isCancelled())
        co_return;
    triggerHalos(collected);
    co_await async::delay(std::chrono::milliseconds(120));
    if (alive.isCancelled())
        co_return;
    triggerHalos(collected);
    co_await async::delay(std::chrono::milliseconds(160));
    if (alive.isCancelled())
        co_return;
    triggerHalos(collected);
}

} // namespace tramelo::widgets
