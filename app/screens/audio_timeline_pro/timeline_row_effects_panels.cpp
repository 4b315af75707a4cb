/*
 * Hosts a row's effects panel in the timeline and turns the timeline description's callbacks into
 * the inputs the panel works with. The host component keeps the latest inputs, and most handlers
 * ask the description for its callbacks at the moment they are called, so a rebuilt description
 * takes effect without a new panel. Handlers that a preset load may still call after the panel has
 * gone hold the description getter and the row's id instead of the host. Where a row may have
 * moved, its id is looked up again before the call is passed on. The inputs are built anew on
 * construction and on each update.
 */
#include "app/screens/audio_timeline_pro/timeline_row_effects_panels.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"
#include "app/widgets/effects_panel/row_effects_panel.h"
#include "embedding/async/run_detached.h"
#include "embedding/common/required_services.h"

#include <algorithm>

#include <stdexcept>

namespace tramelo
{
namespace
{
using widgets::ProjectEffectSlot;
using widgets::RowEffectsPanelInputs;
using Row = std::int64_t;

// What the timeline gives every row's panel, checked again on each update:
// the panel calls them without a check.
void requireRowEffectsPanelServices(const TimelineRowEffectsPanelInputs& in)
{
    requireServices("A row's effects panel", { { static_cast<bool>(in.description), "description" },
                                               { static_cast<bool>(in.canMutateProject), "canMutateProject" },
                                               { static_cast<bool>(in.onHeightChanged), "onHeightChanged" },
                                               { static_cast<bool>(in.registerRefresh), "registerRefresh" },
                                               { static_cast<bool>(in.registerParameterRevealer), "registerParameterRevealer" },
                                               { static_cast<bool>(in.onEffectSelected), "onEffectSelected" } });
}

// Gives a task that has already failed instead of throwing, so the error comes out where the panel
// awaits the result. For "loadRowEffects" the message reads "the timeline has no loadRowEffects".
template <typename T>
async::Task<T> missing(const char* name)
{
    return async::Task<T>::failed(std::make_exception_ptr(std::logic_error(std::string("the timeline has no ") + name)));
}

// A description's text-keyed numbers, truth values and texts, kept as their kinds.
widgets::ParameterDescription descriptionOf(const Json& description)
{
    // Anything but a JSON object yields an empty description.
    widgets::ParameterDescription out;
    if (! description.is_object())
        return out;
    for (const auto& [key, value] : description.items())
    {
        // Integers are tested before numbers in general, because is_number also accepts integers
        // and would turn them into doubles. From {"min": 0, "max": 1.5, "unit": null} come an
        // integer 0 and a double 1.5; null, arrays and nested objects match no branch and are left
        // out.
        if (value.is_boolean())
            out[embedding::EncodableValue(key)] = embedding::EncodableValue(value.get<bool>());
        else if (value.is_number_integer())
            out[embedding::EncodableValue(key)] = embedding::EncodableValue(value.get<std::int64_t>());
        else if (value.is_number())
            out[embedding::EncodableValue(key)] = embedding::EncodableValue(value.get<double>());
        else if (value.is_string())
            out[embedding::EncodableValue(key)] = embedding::EncodableValue(value.get<std::string>());
    }
    return out;
}

// The task is taken by value so that the coroutine's own frame holds it while it is suspended. The
// results keep the order in which they were read.
async::Task<std::vector<widgets::ParameterDescription>> descriptionsOf(async::Task<std::vector<Json>> read)
{
    const auto descriptions = co_await read;
    std::vector<widgets::ParameterDescription> out;
    out.reserve(descriptions.size());
    for (const auto& description : descriptions)
        out.push_back(descriptionOf(description));
    co_return out;
}

// Where the row with that id is in the description now, -1 once it went (or
// with the description); a row without an id is taken at the place asked.
Row placeNow(const AudioCanvasTimeline* view, std::int64_t rowId, Row asked)
{
    // This test comes first, so a row without an id keeps its asked place even when there is no
    // description. With an id the asked place plays no part: among rows with ids 7, 9 and 4, id 4
    // gives 2.
    if (rowId < 0)
        return asked;
    if (view == nullptr)
        return -1;
    const auto found = std::find_if(view->rows.begin(), view->rows.end(), [rowId](const TimelineRow& r) { return r.rowId == rowId; });
    return found == view->rows.end() ? -1 : static_cast<Row>(found - view->rows.begin());
}

// Reads the slots from JSON in order. An entry that fromJson gives nothing for is skipped, so the
// result can be shorter than the list that was read.
async::Task<std::vector<ProjectEffectSlot>> slotsOf(async::Task<std::vector<Json>> read)
{
    const auto entries = co_await read;
    std::vector<ProjectEffectSlot> slots;
    for (const auto& json : entries)
        if (auto slot = ProjectEffectSlot::fromJson(json))
            slots.push_back(std::move(*slot));
    co_return slots;
}

// The component the timeline places on a row. It fills itself with the effects panel, and it is
// the object that handlers capturing this reach back to, so those must not run after it is
// destroyed.
class HostedRowEffectsPanel : public TimelineRowEffectsPanel
{
public:
    explicit HostedRowEffectsPanel(const TimelineRowEffectsPanelInputs& inputs) : given(inputs)
    {
        // The check has to come before the next lines, which call the description getter and build
        // the panel from the same inputs.
        requireRowEffectsPanelServices(given);
        const auto* view = given.description();
        // The highlighter is handed over only here; update() passes the panel new inputs but not a
        // new highlighter.
        panel = std::make_unique<widgets::RowEffectsPanel>(panelInputs(), view != nullptr ? view->mixHighlighter : nullptr);
        addAndMakeVisible(*panel);
        setComponentID("effect_panel_row_" + juce::String(given.rowId));
    }

    void update(const TimelineRowEffectsPanelInputs& inputs) override
    {
        // The new inputs are checked before they replace the old ones.
        requireRowEffectsPanelServices(inputs);
        given = inputs;
        setComponentID("effect_panel_row_" + juce::String(given.rowId));
        // The panel stays and gets a full new set of inputs. This also renews the handlers that
        // captured the row's index by value, which would otherwise go on naming the old place
        // after a move.
        panel->update(panelInputs());
    }

    void setVisualsActive(bool active) override { panel->setVisualsActive(active); }
    // The height the panel last reported wins; before the first report its own current height is
    // used.
    double contentHeight() const override { return reported.value_or(panel->contentHeight()); }
    void resized() override { panel->setBounds(getLocalBounds()); }

private:
    // Looked up for each use and not stored, since the description may be replaced between calls.
    // Callers have to handle null, which means there is no description.
    const TimelineCallbacks* callbacks() const
    {
        const auto* view = given.description();
        return view != nullptr ? &view->callbacks : nullptr;
    }

    // Where the panel's row is in the description now, -1 once it went; a
    // row without an id is taken at the index asked.
    Row rowNow(Row asked) const
    {
        const auto* view = given.description();
        // Without a description this returns the asked index, where placeNow would give -1 for a
        // row with an id. The handlers that use it have already returned by then if they found no
        // callbacks.
        return view == nullptr ? asked : placeNow(view, given.rowId, asked);
    }

    // Builds the inputs in two parts. The loaders and registrations are set regardless and fail
    // when called without a callback; the rest are set only if their callback exists now, so the
    // panel can see from an empty handler that an operation isn't offered. Those still look the
    // callback up again when called, as it may have gone since.
    RowEffectsPanelInputs panelInputs()
    {
        RowEffectsPanelInputs in;
        in.rowIndex = given.row;
        in.rowId = given.rowId;
        in.minHeight = TimelineRowEffectsPanelInputs::minimumHeight;
        in.deviceLayout = true;
        in.focusedEffectIndex = given.selectedEffect;
        in.canMutateProject = given.canMutateProject;
        in.onContentHeightChanged = [this](double h) {
            // Stored before the host is told, so a host that asks for contentHeight() during the
            // call gets the new height.
            reported = h;
            given.onHeightChanged(h);
        };
        in.loadEffectNames = [this](Row r) {
            const auto* c = callbacks();
            return c != nullptr && c->loadRowEffects ? c->loadRowEffects(r) : missing<std::vector<std::string>>("loadRowEffects");
        };
        in.loadEffectIds = [this](Row r) {
            const auto* c = callbacks();
            return c != nullptr && c->loadRowEffectIds ? c->loadRowEffectIds(r) : missing<std::vector<std::string>>("loadRowEffectIds");
        };
        in.loadEffectInstanceIds = [this](Row r) {
            const auto* c = callbacks();
            return c != nullptr && c->loadRowEffectInstanceIds ? c->loadRowEffectInstanceIds(r)
                                                               : missing<std::vector<std::string>>("loadRowEffectInstanceIds");
        };
        in.loadEffectBypass = [this](Row r, std::int64_t i) {
            const auto* c = callbacks();
            return c != nullptr && c->loadRowEffectBypass ? c->loadRowEffectBypass(r, i) : missing<bool>("loadRowEffectBypass");
        };
        // The host keeps both refreshes of a row together; each registration hands it the pair so far.
        in.registerRefetch = [this](std::function<void()> refetch) {
            // Kept here because the two arrive separately: when this one comes first, the host
            // gets it with an empty playback refresh, and gets both once the other is registered.
            registeredRefetch = std::move(refetch);
            given.registerRefresh(registeredRefetch, registeredPlaybackRefetch);
        };
        in.registerPlaybackRefetch = [this](std::function<void()> refetch) {
            registeredPlaybackRefetch = std::move(refetch);
            given.registerRefresh(registeredRefetch, registeredPlaybackRefetch);
        };
        in.onEffectSelected = given.onEffectSelected;
        // The owner reveals an effect parameter's automation target through the row's page.
        in.registerParameterReveal = [this](std::function<async::Task<>(std::int64_t, std::string)> reveal) {
            // The host's revealer returns nothing, so the task is started detached. The reveal
            // function takes the parameter's id by value, which gives the running task its own
            // copy of the text.
            given.registerParameterRevealer([reveal = std::move(reveal)](std::int64_t effect, const std::string& parameter) {
                async::runDetached(reveal(effect, parameter));
            });
        };
        in.loadCompressorMeter = [this](Row r, std::int64_t i) {
            const auto* c = callbacks();
            return c != nullptr && c->loadRowCompressorMeter ? c->loadRowCompressorMeter(r, i) : missing<std::vector<double>>("loadRowCompressorMeter");
        };
        in.loadEqWaveform = [this](Row r, std::int64_t i, std::int64_t count) {
            const auto* c = callbacks();
            return c != nullptr && c->loadRowEqWaveform ? c->loadRowEqWaveform(r, i, count) : missing<std::vector<double>>("loadRowEqWaveform");
        };
        in.loadStereoScope = [this](Row r, std::int64_t i, std::int64_t count) {
            const auto* c = callbacks();
            return c != nullptr && c->loadRowStereoScope ? c->loadRowStereoScope(r, i, count) : missing<std::vector<double>>("loadRowStereoScope");
        };
        if (const auto* view = given.description())
            in.appLifecycle = view->appLifecycle;
        in.undoHistoryStepCount = [this] {
            const auto* c = callbacks();
            // This handler returns a plain count and has no task to carry a failure, so a missing
            // callback throws directly.
            if (c == nullptr || ! c->undoHistoryStepCount)
                throw std::logic_error("the timeline has no undoHistoryStepCount");
            return c->undoHistoryStepCount();
        };

        // Read only while the inputs are built, to decide which operations to offer; the handlers
        // don't keep this pointer. Without a description the panel gets just the inputs set so
        // far.
        const auto* c = callbacks();
        if (c == nullptr)
            return in;
        // For handlers whose panel side passes no row. They use the index from this build until
        // the next update() replaces them.
        const auto row = given.row;
        if (c->rowProjectEffectSlots)
            in.loadProjectEffectSlots = [this, row] {
                const auto* now = callbacks();
                return now != nullptr && now->rowProjectEffectSlots ? slotsOf(now->rowProjectEffectSlots(row))
                                                                    : missing<std::vector<ProjectEffectSlot>>("rowProjectEffectSlots");
            };
        if (c->onRemoveUnavailableRowEffect)
            in.onRemoveUnavailableEffect = [this, row](const EffectSnapshot& snapshot) {
                if (const auto* now = callbacks(); now != nullptr && now->onRemoveUnavailableRowEffect)
                    now->onRemoveUnavailableRowEffect(row, snapshot.toJson());
                // The host's callback returns nothing to wait for, so the panel gets a task that
                // is already complete, also when the callback has gone in the meantime.
                return async::Task<>::completed();
            };
        if (c->onReorderRowProjectEffectSlots)
            in.onReorderProjectEffectSlots = [this, row](std::int64_t from, std::int64_t to) {
                if (const auto* now = callbacks(); now != nullptr && now->onReorderRowProjectEffectSlots)
                    now->onReorderRowProjectEffectSlots(row, from, to);
                return async::Task<>::completed();
            };
        if (c->onBypassRowEffect)
            in.onBypassEffect = [this](Row r, std::int64_t i, bool b) {
                const auto* now = callbacks();
                // Here the panel waits for the host's own task, so a callback that has gone is
                // reported as a failure and not as a finished bypass.
                return now != nullptr && now->onBypassRowEffect ? now->onBypassRowEffect(r, i, b) : missing<void>("onBypassRowEffect");
            };
        if (c->onReorderRowEffects)
            in.onReorderEffects = [this](Row r, std::int64_t from, std::int64_t to) {
                const auto* now = callbacks();
                return now != nullptr && now->onReorderRowEffects ? now->onReorderRowEffects(r, from, to) : missing<void>("onReorderRowEffects");
            };
        // A preset load empties the chain through this and outlives the panel:
        // it holds the description and the row's id, not the panel.
        if (c->onRemoveRowEffect)
            in.onRemoveEffect = [describe = given.description, rowId = given.rowId](Row r, std::int64_t i, const std::string& name, bool engineOnly) {
                const auto* view = describe();
                if (view == nullptr || ! view->callbacks.onRemoveRowEffect)
                    return missing<void>("onRemoveRowEffect");
                r = placeNow(view, rowId, r);
                // A row that has gone counts as done, not as an error, so a load that is still
                // emptying its chain can run on to its end.
                return r < 0 ? async::Task<>::completed() : view->callbacks.onRemoveRowEffect(r, i, name, engineOnly);
            };
        if (c->onInsertRowEffect)
            in.onInsertEffect = [this](Row r, const std::string& effect) {
                const auto* now = callbacks();
                return now != nullptr && now->onInsertRowEffect ? now->onInsertRowEffect(r, effect) : missing<void>("onInsertRowEffect");
            };
        // The page's edits: both, or the page shows its values read-only.
        // A drag's end may come as the panel goes with its deleted row: the
        // edits go to the panel's row wherever it is, and to nothing once it went.
        if (c->onRowEffectParamLive && c->onRowEffectParamCommitted)
        {
            // A preset load sets its values through this once the panel went.
            in.onEffectParamLive = [describe = given.description, rowId = given.rowId](Row r, std::int64_t i, const std::string& id,
                                                                                       const embedding::EncodableValue& v) {
                const auto* view = describe();
                if (view == nullptr || ! view->callbacks.onRowEffectParamLive)
                    return missing<void>("onRowEffectParamLive");
                // The index the panel passes may be out of date. If the row was at 2 and another
                // was put in above it, the id finds it at 3 and the value goes there.
                r = placeNow(view, rowId, r);
                return r < 0 ? async::Task<>::completed() : view->callbacks.onRowEffectParamLive(r, i, id, v);
            };
            in.onEffectParamCommitted = [this](Row r, std::int64_t i, const std::string& id, const embedding::EncodableValue& before,
                                               const embedding::EncodableValue& after) {
                const auto* now = callbacks();
                if (now == nullptr || ! now->onRowEffectParamCommitted)
                    return missing<void>("onRowEffectParamCommitted");
                // The committed edit carries the values before and after, and it has to land on
                // the row that was edited, so the row is found by its id here too.
                r = rowNow(r);
                return r < 0 ? async::Task<>::completed() : now->onRowEffectParamCommitted(r, i, id, before, after);
            };
        }
        if (c->onRowEffectParamsCommitted)
            in.onEffectParamsCommitted = [this](Row r, std::int64_t i, std::vector<EffectParamChange> changes, std::string description) {
                const auto* now = callbacks();
                if (now == nullptr || ! now->onRowEffectParamsCommitted)
                    return missing<void>("onRowEffectParamsCommitted");
                r = rowNow(r);
                // The list of changes and its description are moved into the host's call; neither
                // is used here afterwards.
                return r < 0 ? async::Task<>::completed() : now->onRowEffectParamsCommitted(r, i, std::move(changes), std::move(description));
            };
        if (c->loadRowEffectParameters)
            in.loadEffectParameters = [this](Row r, std::int64_t i) {
                const auto* now = callbacks();
                return now != nullptr && now->loadRowEffectParameters ? descriptionsOf(now->loadRowEffectParameters(r, i))
                                                                      : missing<std::vector<widgets::ParameterDescription>>("loadRowEffectParameters");
            };
        // The preset strip: all of its host's operations, or no strip. A load
        // outlives a panel rebuilt under it, so these reach the description, not
        // the panel, and find the row by its id at each step: a build during the
        // load may have moved it.
        if (c->onRowPresetLoaded && c->beginEffectGraphBatch && c->endEffectGraphBatch && c->captureRowPresetChain && c->restoreRowPresetChain
            && c->onInsertRowPresetEffect)
        {
            // Throws once there is no description, which stops the step that asked. The written
            // return type matters: without it the lambda would return a copy of the callbacks
            // instead of a reference to them.
            const auto now = [describe = given.description]() -> const TimelineCallbacks& {
                const auto* view = describe();
                if (view == nullptr)
                    throw std::logic_error("the timeline has gone");
                return view->callbacks;
            };
            in.beginGraphMutationBatch = [now] { return now().beginEffectGraphBatch(); };
            in.endGraphMutationBatch = [now] { return now().endEffectGraphBatch(); };
            // Captures the getter and the id and asks again on each call, so two steps of the same
            // load can get different indexes for the same row.
            const auto rowOf = [describe = given.description, rowId = given.rowId](Row asked) { return placeNow(describe(), rowId, asked); };
            in.captureSavedEffects = [now, rowOf](Row r) {
                r = rowOf(r);
                // A missing row is a failure here, unlike in the restore and insert steps: those
                // can do nothing and be done, but this one has to return a snapshot and has none
                // to give.
                return r < 0 ? async::Task<RowEffectsSnapshot>::failed(std::make_exception_ptr(std::runtime_error("the row has gone")))
                             : now().captureRowPresetChain(r);
            };
            // The chain captured at the load's start goes back to where its row is now.
            in.restoreSavedEffects = [now, rowOf](RowEffectsSnapshot before) {
                // The snapshot is taken by value so that its row can be rewritten before it is
                // moved on to the host.
                before.row = rowOf(before.row);
                return before.row < 0 ? async::Task<>::completed() : now().restoreRowPresetChain(std::move(before));
            };
            in.onInsertPresetEffect = [now, rowOf](Row r, const std::string& effect) {
                r = rowOf(r);
                // Inserting into a row that has gone completes without doing anything, so the
                // remaining steps of the load can still run.
                return r < 0 ? async::Task<>::completed() : now().onInsertRowPresetEffect(r, effect);
            };
            in.onPresetLoaded = [now](const RowEffectsSnapshot& before, const RowEffectsSnapshot& after) {
                return now().onRowPresetLoaded(before, after);
            };
        }
        if (c->desktopPluginsForPicker)
            in.desktopPluginsForPicker = [this] {
                const auto* now = callbacks();
                // The host returns the list directly, so it is wrapped in a completed task. If the
                // callback has gone the picker gets an empty list, not an error.
                return async::Task<std::vector<Json>>::completed(now != nullptr && now->desktopPluginsForPicker ? now->desktopPluginsForPicker()
                                                                                                               : std::vector<Json> {});
            };
        if (c->onToggleDesktopPluginFavorite)
            in.onToggleDesktopPluginFavorite = [this](const std::string& id) {
                if (const auto* now = callbacks(); now != nullptr && now->onToggleDesktopPluginFavorite)
                    now->onToggleDesktopPluginFavorite(id);
                return async::Task<>::completed();
            };
        if (c->onShowPluginManager)
            in.onShowPluginManager = [this] {
                if (const auto* now = callbacks(); now != nullptr && now->onShowPluginManager)
                    now->onShowPluginManager();
                return async::Task<>::completed();
            };
        if (c->onOpenRowEffectEditor)
            in.onOpenEffectEditor = [this](Row r, std::int64_t i) {
                const auto* now = callbacks();
                // With no callback left, the answer is false and not a failed task.
                return now != nullptr && now->onOpenRowEffectEditor ? now->onOpenRowEffectEditor(r, i) : async::Task<bool>::completed(false);
            };
        // The panel also passes the effect's index; it is left unnamed because the host's callback
        // takes only the row and the name.
        if (c->onOnboardingEffectAdded)
            in.onOnboardingEffectAdded = [this](Row r, std::int64_t, const std::string& name) {
                if (const auto* now = callbacks(); now != nullptr && now->onOnboardingEffectAdded)
                    now->onOnboardingEffectAdded(r, name);
            };
        if (c->onCopyRowEffects)
            in.onCopyEffects = [this, row] {
                if (const auto* now = callbacks(); now != nullptr && now->onCopyRowEffects)
                    now->onCopyRowEffects(row);
            };
        if (c->onPasteRowEffects)
            in.onPasteEffects = [this, row] {
                if (const auto* now = callbacks(); now != nullptr && now->onPasteRowEffects)
                    now->onPasteRowEffects(row);
                return async::Task<>::completed();
            };
        if (c->onClearRowEffects)
            in.onClearEffects = [this, row] {
                if (const auto* now = callbacks(); now != nullptr && now->onClearRowEffects)
                    now->onClearRowEffects(row);
                return async::Task<>::completed();
            };
        const auto* view = given.description();
        // Read once for this set of inputs, so a copy made on another row reaches this panel with
        // the next update().
        in.hasCopiedEffects = view != nullptr && view->hasCopiedRowEffects;
        if (view != nullptr)
            in.tempoBpm = view->tempoBpm;
        return in;
    }

    // Handlers that capture this read these inputs when they are called, so what update() stores
    // applies to them at once.
    TimelineRowEffectsPanelInputs given;
    std::function<void()> registeredRefetch, registeredPlaybackRefetch;
    // Declared after the inputs and the two refreshes, so it is destroyed before them. A handler
    // the panel calls while it is going away, such as the commit at a drag's end, still finds them
    // alive.
    std::unique_ptr<widgets::RowEffectsPanel> panel;
    // Empty until the panel first reports a height.
    std::optional<double> reported;
};
} // namespace

std::unique_ptr<TimelineRowEffectsPanel> TimelineRowEffectsPanels::makeEffectsPanel(const TimelineRowEffectsPanelInputs& inputs)
{
    return std::make_unique<HostedRowEffectsPanel>(inputs);
}

} // namespace tramelo
