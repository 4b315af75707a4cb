/*
 * Derives track groups and their colours from the rows, puts the groups into the engine's form,
 * reads row numbers, and runs the two engine operations that must not half succeed. The functions
 * up to the row number parser return new values and leave their arguments as they were. The last
 * two are coroutines that report failure by throwing, with a code at the start of the message
 * where the error is their own.
 */
#include "app/screens/audio_editor/editor_row_rules.h"

#include "app/core/text_units.h"
#include "app/helpers/timeline/track_group_reconciler.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "tramelo_engine/reply_values.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <set>

namespace tramelo
{
namespace
{

// A null pointer is a valid input and gives "null", which in the combined message of a failed
// rollback means that this step raised no error.
std::string rowCreationErrorText(const std::exception_ptr& error)
{
    if (error == nullptr)
        return "null";
    try
    {
        std::rethrow_exception(error);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (...)
    {
        return "unknown error";
    }
}

} // namespace

double carriedRowGain(double gain)
{
    // NaN is tested first because std::clamp would hand it back unchanged: both of its comparisons
    // are false for NaN.
    return std::isnan(gain) ? 2.0 : std::clamp(gain, 0.0, 3.0);
}

std::vector<TrackGroup> deriveTrackGroupsFromRows(const std::vector<TimelineRow>& rows)
{
    // A default group per id in order of first appearance; reconciling keeps
    // those with two members or more.
    std::vector<TrackGroup> candidates;
    std::set<std::string, std::less<>> seen;
    for (const auto& row : rows)
    {
        auto id = trimmed(row.groupId);
        // A row with a negative id cannot start a group. The insert below copies the id before it
        // is moved into the group, so the two lines cannot be swapped.
        if (row.rowId < 0 || id.empty() || seen.count(id) != 0)
            continue;
        seen.insert(id);
        TrackGroup group;
        group.id = std::move(id);
        candidates.push_back(std::move(group));
    }
    return reconcileTrackGroupsForRows(candidates, rows).groups;
}

std::int64_t deriveTrackGroupColorFromRows(const std::vector<std::int64_t>& memberRowIds,
                                           const std::vector<TimelineRow>& rows)
{
    const std::set<std::int64_t> members(memberRowIds.begin(), memberRowIds.end());
    // Row order decides, not the order of memberRowIds. Colour 0 counts as no colour and the
    // search goes on: members 5 and 7 with row 7 first at colour 0 give the colour of row 5.
    for (const auto& row : rows)
        if (members.count(row.rowId) != 0 && row.color != 0)
            return row.color;
    return 0;
}

TrackGroup trackGroupWithColor(const TrackGroup& group, std::int64_t color)
{
    auto recoloured = group;
    recoloured.color = color;
    return recoloured;
}

std::optional<std::vector<TrackGroup>> trackGroupsRecolouredFromRows(const std::vector<TrackGroup>& groups,
                                                                     const std::vector<TimelineRow>& rows)
{
    bool changed = false;
    std::vector<TrackGroup> recoloured;
    recoloured.reserve(groups.size());
    for (const auto& group : groups)
    {
        // A group without a coloured member gets 0, which counts as a change if it had a colour
        // before.
        const auto color = deriveTrackGroupColorFromRows(group.rowIds, rows);
        changed = changed || color != group.color;
        recoloured.push_back(trackGroupWithColor(group, color));
    }
    if (! changed)
        return std::nullopt;
    return recoloured;
}

embedding::EncodableList trackGroupsForEngine(const std::vector<TrackGroup>& groups)
{
    using embedding::EncodableValue;
    embedding::EncodableList list;
    for (const auto& group : groups)
    {
        embedding::EncodableList rowIds;
        for (const auto id : group.rowIds)
            rowIds.push_back(reply::wireInteger(id));
        list.emplace_back(embedding::EncodableMap {
            { EncodableValue("id"), EncodableValue(group.id) },
            { EncodableValue("rowIds"), EncodableValue(std::move(rowIds)) },
            { EncodableValue("gain"), EncodableValue(group.gain) },
            { EncodableValue("pan"), EncodableValue(group.pan) },
            { EncodableValue("muted"), EncodableValue(group.muted) },
            { EncodableValue("soloed"), EncodableValue(group.soloed) },
        });
    }
    return list;
}

// Holds the same fields as trackGroupsForEngine; a field added there is needed here too, or a
// change in it would leave the signature equal. A group's colour is in neither, so recolouring
// does not alter the signature.
std::string trackGroupEngineSignature(const std::vector<TrackGroup>& groups)
{
    Json list = Json::array();
    for (const auto& group : groups)
        list.push_back(Json { { "id", group.id },
                              { "rowIds", group.rowIds },
                              { "gain", group.gain },
                              { "pan", group.pan },
                              { "muted", group.muted },
                              { "soloed", group.soloed } });
    return writeJsonText(list);
}

std::optional<std::int64_t> parseRowIndexValue(const Json& value, bool preferOneBased, std::int64_t rowCount)
{
    std::optional<double> number;
    if (value.is_number())
        number = value.get<double>();
    else if (value.is_string())
    {
        const auto text = trimmed(value.get<std::string>());
        char* end = nullptr;
        const double parsed = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
        // The number must use up the whole trimmed text: "3" is read, "3 rows" is not.
        if (! text.empty() && end == text.c_str() + text.size())
            number = parsed;
    }
    // Rejects NaN and infinity, which strtod accepts as text, and sizes whose cast to a 64-bit
    // integer would be undefined.
    if (! number.has_value() || ! std::isfinite(*number) || std::fabs(*number) > 9.0e15)
        return std::nullopt;
    const auto v = static_cast<std::int64_t>(std::round(*number));
    const auto valid = [rowCount](std::int64_t index) { return index >= 0 && index < rowCount; };
    // The preferred reading is tried first and the other one is the fallback. With 3 rows and
    // one-based preferred, 1 gives 0, 3 gives 2, 0 falls back to 0 and 4 gives nothing. Otherwise
    // 2 stays 2 and 3 falls back to 2.
    if (preferOneBased)
    {
        if (v > 0 && valid(v - 1))
            return v - 1;
        if (valid(v))
            return v;
        return std::nullopt;
    }
    if (valid(v))
        return v;
    if (v > 0 && valid(v - 1))
        return v - 1;
    return std::nullopt;
}

async::Task<> requireNativeClipRemoval(std::vector<std::int64_t> engineClipIds)
{
    std::erase_if(engineClipIds, [](std::int64_t id) { return id < 0; });
    // With no id left there is nothing to confirm, so this succeeds without asking the engine.
    if (engineClipIds.empty())
        co_return;
    // The client drops repeated ids.
    auto unloading = TrameloEngine::unloadClipsDetailed(engineClipIds);
    const auto result = co_await unloading;
    if (! succeeded(result))
    {
        auto name = toString(result);
        // Keeps what follows the first dot, so a name of the form "Kind.code" is reported as
        // "code".
        if (const auto dot = name.find('.'); dot != std::string::npos)
            name.erase(0, dot + 1);
        throw EditorStateError("native_clip_removal_failed:" + name);
    }
}

// The steps are taken by value so that the functions, and whatever they capture, live in the
// coroutine while their tasks are suspended.
async::Task<std::int64_t> createEditorRowAtomically(EditorRowCreationSteps steps, async::CancellationToken alive)
{
    auto creating = steps.createEngineRow();
    const auto rowId = co_await creating;
    // Stands outside the try block, so a cancellation goes straight to the caller and starts no
    // rollback step.
    alive.throwIfCancelled();
    if (rowId < 0)
        co_return rowId;

    std::exception_ptr applyError;
    try
    {
        auto applying = steps.applyEditorRow(rowId);
        co_await applying;
        co_return rowId;
    }
    catch (...)
    {
        // The error is only stored here because co_await is not allowed inside a catch handler;
        // the rollback therefore runs after it.
        applyError = std::current_exception();
    }

    std::exception_ptr rollbackError;
    try
    {
        auto removing = steps.removeEngineRow(rowId);
        // A refused removal is turned into an error so that it counts as a failed rollback. The
        // restore is then skipped and the rebuild from the engine takes over.
        if (! co_await removing)
            throw EditorStateError("native_row_create_rollback_failed");
        auto restoring = steps.restoreEditorRows();
        co_await restoring;
    }
    catch (...)
    {
        rollbackError = std::current_exception();
    }
    // Rethrowing the stored pointer keeps the type of the editor's error for the caller.
    if (rollbackError == nullptr)
        std::rethrow_exception(applyError);

    std::exception_ptr reconcileError;
    try
    {
        auto reconciling = steps.reconcileFromEngine();
        co_await reconciling;
    }
    catch (...)
    {
        reconcileError = std::current_exception();
    }
    // Thrown even when the rebuild worked, as the row was still not created. A refused removal
    // followed by a good rebuild reads
    // "row_create_rollback_failed:native_row_create_rollback_failed; reconciliation:null;
    // original:" and then the editor's error.
    throw EditorStateError("row_create_rollback_failed:" + rowCreationErrorText(rollbackError) + "; reconciliation:"
                           + rowCreationErrorText(reconcileError) + "; original:" + rowCreationErrorText(applyError));
}

} // namespace tramelo
