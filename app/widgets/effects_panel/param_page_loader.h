#pragma once

// Opening an effect's parameter page and reading it back during playback,
// for either panel: only the newest request for the slot still at that
// place fills the page. A read is current while the panel is shown, no newer
// opening started, the row is the same, the same index is open and the slot
// key there is unchanged; every wait is followed by that test. A hosted
// plug-in slot gets no page: its own editor window opens instead.
//
// Message thread only. The panel owns this; nothing of it runs once the
// panel is gone.

#include "app/widgets/effects_panel/effect_param_values.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{

// The page's fields, shared by the page and its editors.
struct ParamPageFields
{
    std::optional<std::int64_t> openEffectIndex;
    bool loadingParams = false;
    std::vector<ParameterDescription> openEffectParams;
    std::uint64_t paramsRequestGeneration = 0;
    std::optional<std::int64_t> returnHighlightIndex;
    // The value at the start of the current slider or fader drag; none between drags.
    std::optional<double> sliderDragStartValue, faderDragStartValue;
    // Raised when the page's controls are made anew under a press still down:
    // the effect they edit left the page's place.
    std::uint64_t controlsGeneration = 0;
};

class ParamPageLoader
{
public:
    using Index = std::int64_t;

    struct Host
    {
        // Required.
        std::function<std::vector<std::string>()> effectNames;
        std::function<std::vector<std::string>()> stableEffectKeys;
        // The chain reloaded with the list's loading state.
        std::function<async::Task<>()> loadEffects;
        std::function<bool(Index)> isLikelyExternalEffectSlot;
        std::function<bool()> canMutateProject;
        std::function<async::Task<>(Index)> tryOpenPluginEditor;
        // The row's read binds the row itself; an empty list on failure.
        std::function<async::Task<std::vector<ParameterDescription>>(Index)> loadEffectParameters;
        std::function<void()> closeChainMenu;
        // The page's fields changed: draw them.
        std::function<void()> rebuild;
        // The live visuals: all six stopped, in their order; or started and
        // stopped by the effect's name.
        std::function<void()> stopVisualPolls;
        std::function<void(Index, const std::string& effectName)> syncVisualPolls;
        // The page's controls are made anew: a drag held on them ends.
        std::function<void()> endHeldDrag;

        // The row panel's: its row, and the index the engine's chain now has
        // for an open one (-1 when it is gone). None on the master panel.
        std::function<std::int64_t()> rowIndex;
        std::function<async::Task<Index>(Index)> resolveLiveEffectIndex;
        // Optional: the tour's hook (row, index, name).
        std::function<void(std::int64_t, Index, const std::string&)> onEffectOpened;
    };

    static constexpr int emptyReadRetries = 6;
    static constexpr std::chrono::milliseconds emptyReadPause { 120 };

    // values: the row panel's; null on the master panel, which keeps no overrides.
    ParamPageLoader(Host host, EffectParamValues* values);
    ~ParamPageLoader();

    ParamPageLoader(const ParamPageLoader&) = delete;
    ParamPageLoader& operator=(const ParamPageLoader&) = delete;

    const ParamPageFields& page() const noexcept { return fields; }
    ParamPageFields& page() noexcept { return fields; }

    async::Task<> openPluginParams(Index index);
    async::Task<> refetchParamsForPlayback();

    // A local edit of the open page: the value of the description found
    // again by index and name; one gone meanwhile is left alone.
    void writeLocalValue(Index index, const std::string& name, const EncodableValue& value);

private:
    struct Capture
    {
        std::uint64_t generation;
        std::optional<std::int64_t> row;
        Index index;
        std::string slotKey;
    };

    bool isCurrent(const Capture& c, const async::CancellationToken& alive) const;
    std::optional<std::int64_t> currentRow() const;
    std::string effectNameAt(Index index) const;
    async::Task<> openBody(Index index, async::CancellationToken alive);
    async::Task<> playbackBody(async::CancellationToken alive);
    // A slider or fader of the page is held, or holds a click.
    bool dragging() const noexcept;

    Host host;
    EffectParamValues* values;
    ParamPageFields fields;
    std::optional<std::chrono::milliseconds> lastMasterPlayback;
    bool masterPlaybackInFlight = false;
    async::CancellationSource lifetime;
};

} // namespace tramelo::widgets
