#pragma once

#include "app/models/automation_point.h"
#include "app/models/timeline_row.h"
#include "app/screens/audio_editor/project_model.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace tramelo
{

// The editor-only state of one row (the saved state is RowMixState).
struct RowLocalState
{
    std::optional<bool> muteApplied;            // last effective mute sent to the engine
    bool expanded = false;
    std::int64_t panelTab = 0;
    double bypassSavedGain = 2.0;               // kept by the global effect bypass
    double bypassSavedPan = 0.5;
    AutomationPoints bypassSavedAutomation;

    bool operator==(const RowLocalState&) const = default;
};

// Keeps every per-row list exactly as long as the project's rows, in row
// order, and the per-row maps keyed by valid row indexes only. Rows are
// changed through it so that their state travels with them.
class EditorRowTable
{
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // The meter bus follows the row count through syncMeters and the rows'
    // new places through placeMeters (row i stood at previousIndexOf[i]);
    // both required (std::invalid_argument without one).
    using PlaceMeters = std::function<void(std::span<const std::optional<std::size_t>> previousIndexOf)>;
    EditorRowTable(ProjectModel& project, std::int64_t& selectedRowIndex, std::function<void(std::size_t rowCount)> syncMeters,
                   PlaceMeters placeMeters);

    // The state of a row that has none saved: gain 2.0, pan 0.5, volume
    // automation (0 ms, 0.75), "volume" selected, not muted or soloed.
    static RowMixState newRowMixState();

    std::size_t rowCount() const noexcept { return project.rows.size(); }
    const std::vector<RowLocalState>& localStates() const noexcept { return local; }
    RowLocalState& localState(std::size_t row) { return local.at(row); }

    void appendRow(TimelineRow row);
    void insertRow(std::size_t index, TimelineRow row);
    void removeRow(std::size_t index);
    void moveRow(std::size_t from, std::size_t to);

    // After the row list was replaced as a whole: new rows get the new-row
    // state, lists are cut to the row count, the selection is brought into
    // range, the meter bus gets the count and map entries of rows that no
    // longer exist are dropped.
    void syncRowLocalStateToRowCount();
    // After the row list was replaced by the same rows in another order (or
    // some of them new): the meters' frames follow their rows as the holds do.
    void placeMeterFrames(std::span<const std::optional<std::size_t>> previousIndexOf) { placeMeters(previousIndexOf); }

    // Meter peak hold by row index; -1 is the master.
    std::map<std::int64_t, double> heldPeakDb;
    std::map<std::int64_t, TimePoint> peakHoldLastUpdate;
    std::map<std::int64_t, TimePoint> peakHoldFreezeUntil;

private:
    template <typename Edit>
    void reindexByRow(Edit newIndexOf);   // the maps keyed by row index

    ProjectModel& project;
    std::int64_t& selectedRowIndex;
    std::function<void(std::size_t rowCount)> syncMeters;
    PlaceMeters placeMeters;
    std::vector<RowLocalState> local;
};

} // namespace tramelo
