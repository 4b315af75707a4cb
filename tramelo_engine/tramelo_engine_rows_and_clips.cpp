/*
 * Edits the engine's rows and clips by turning typed arguments into named channel calls and
 * replies into plain results. callEngine is given a call and, where a value is expected, a reply
 * converter and a fallback value. Row creation goes through createRow, and both fade batch
 * overloads go through sendClipFadesBatch, which can retry record by record. Clip loading and
 * graph changes have begin and end calls; withinProjectClipLoad ties the load pair together around
 * a caller's work.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/engine_missing_implementation_error.h"
#include "tramelo_engine/engine_platform_error.h"
#include "tramelo_engine/engine_reply_type_error.h"
#include "tramelo_engine/reply_conversions.h"
#include "tramelo_engine/reply_values.h"

#include <algorithm>
#include <unordered_set>

namespace tramelo
{

using async::Task;
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;

namespace
{

// Shared by muteRow and muteRowTaken, so both send the same request and differ just in how they
// treat the reply.
EngineCall muteRowCall(int64_t rowIndex, bool mute)
{
    return { "muteRow", ErrorPolicy::A, { { "row", reply::wireInteger(rowIndex) }, { "mute", mute } } };
}

// -1 stands for no row id, here and as the call's own fallback in createRow, so callers must test
// for it before using the id.
int64_t rowIdReply(const EncodableValue& value)
{
    return reply::integerReply(value, -1);
}

int64_t countReply(const EncodableValue& value)
{
    return reply::integerReply(value, 0);
}

// Builds the request for all three ways of adding a row. addRow passes nullopt as the reference,
// so the key is absent rather than null, while insertRowAbove(4, ...) sends referenceRowId 4.
// Above or below is told by the method name alone.
async::Task<int64_t> createRow(const char* method, std::optional<int64_t> referenceRowId, const std::string& name,
                               int64_t iconId, std::optional<int64_t> preferredRowId)
{
    EncodableMap arguments;
    if (referenceRowId.has_value())
        arguments[EncodableValue("referenceRowId")] = reply::wireInteger(*referenceRowId);
    arguments[EncodableValue("name")] = EncodableValue(name);
    arguments[EncodableValue("iconId")] = reply::wireInteger(iconId);
    // Sent only when given: the engine picks an id otherwise.
    if (preferredRowId.has_value())
        arguments[EncodableValue("preferredRowId")] = reply::wireInteger(*preferredRowId);
    return callEngine<int64_t>({ method, ErrorPolicy::A, std::move(arguments) }, rowIdReply, -1);
}
} // namespace

Task<int64_t> TrameloEngine::addRow(const std::string& name, int64_t iconId, std::optional<int64_t> preferredRowId)
{
    return createRow("addRow", std::nullopt, name, iconId, preferredRowId);
}

Task<int64_t> TrameloEngine::insertRowAbove(int64_t referenceRowId, const std::string& name, int64_t iconId,
                                             std::optional<int64_t> preferredRowId)
{
    return createRow("insertRowAbove", referenceRowId, name, iconId, preferredRowId);
}

Task<int64_t> TrameloEngine::insertRowBelow(int64_t referenceRowId, const std::string& name, int64_t iconId,
                                             std::optional<int64_t> preferredRowId)
{
    return createRow("insertRowBelow", referenceRowId, name, iconId, preferredRowId);
}

// A false answer does not tell a refusal from a failed call, since the reply and the fallback can
// both yield it. The same holds for moveRowOrder, renameRow and setRowIcon.
Task<bool> TrameloEngine::removeRow(int64_t rowId)
{
    return callEngine<bool>({ "removeRow", ErrorPolicy::A, { { "rowId", reply::wireInteger(rowId) } } }, reply::flagOrFalse, false);
}

Task<bool> TrameloEngine::moveRowOrder(int64_t fromIndex, int64_t toIndex)
{
    return callEngine<bool>({ "moveRowOrder", ErrorPolicy::A, { { "from", reply::wireInteger(fromIndex) }, { "to", reply::wireInteger(toIndex) } } },
                            reply::flagOrFalse, false);
}

Task<bool> TrameloEngine::renameRow(int64_t rowId, const std::string& name)
{
    return callEngine<bool>({ "renameRow", ErrorPolicy::A, { { "rowId", reply::wireInteger(rowId) }, { "name", name } } }, reply::flagOrFalse, false);
}

Task<bool> TrameloEngine::setRowIcon(int64_t rowId, int64_t iconId)
{
    return callEngine<bool>({ "setRowIcon", ErrorPolicy::A, { { "rowId", reply::wireInteger(rowId) }, { "iconId", reply::wireInteger(iconId) } } },
                            reply::flagOrFalse, false);
}

Task<> TrameloEngine::muteRow(int64_t rowIndex, bool mute)
{
    return callEngine(muteRowCall(rowIndex, mute));
}

// True means a reply came back, whatever its content, even null; false is the fallback. muteRow
// sends the same call but gives its caller no such sign.
Task<bool> TrameloEngine::muteRowTaken(int64_t rowIndex, bool mute)
{
    return callEngine<bool>(muteRowCall(rowIndex, mute), [](const EncodableValue&) { return true; }, false);
}

// Takes a row index, as muteRow does, whereas renameRow and setRowIcon take a row id. Both are
// int64_t, so the compiler will not catch a mix-up.
Task<> TrameloEngine::setRowGain(int64_t rowIndex, double gain)
{
    return callEngine({ "setRowGain", ErrorPolicy::A, { { "row", reply::wireInteger(rowIndex) }, { "gain", gain } } });
}

Task<> TrameloEngine::setRowPan(int64_t rowIndex, double pan)
{
    return callEngine({ "setRowPan", ErrorPolicy::A, { { "row", reply::wireInteger(rowIndex) }, { "pan", pan } } });
}

Task<> TrameloEngine::configureTrackGroups(const EncodableList& groups)
{
    return callEngine({ "configureTrackGroups", ErrorPolicy::B, { { "groups", groups } } });
}

Task<> TrameloEngine::setTrackGroupMixState(const std::string& groupId, double gain, double pan, bool muted, bool soloed)
{
    return callEngine({ "setTrackGroupMixState", ErrorPolicy::B,
                        { { "groupId", groupId }, { "gain", gain }, { "pan", pan }, { "muted", muted }, { "soloed", soloed } } });
}

Task<std::vector<EncodableMap>> TrameloEngine::getRows()
{
    return callEngine<std::vector<EncodableMap>>(callWithoutArguments("getRows", ErrorPolicy::A), reply::mapListReply, {});
}

// The row id is sent under both rowId and row. In setRowGain and its neighbours the key row
// carries an index instead, so the two uses must not be confused.
Task<JuceMutationResult> TrameloEngine::loadClipDetailed(int64_t clipId, int64_t rowId, const std::string& path,
                                                         double startSec, double lengthSec, double inFileOffsetSec)
{
    return callEngine<JuceMutationResult>({ "loadClipDetailed", ErrorPolicy::B,
                                            { { "clip", reply::wireInteger(clipId) },
                                              { "rowId", reply::wireInteger(rowId) },
                                              { "row", reply::wireInteger(rowId) },
                                              { "path", path },
                                              { "startSec", startSec },
                                              { "lengthSec", lengthSec },
                                              { "inFileOffsetSec", inFileOffsetSec } } },
                                          mutationResultFromReply, JuceMutationResult::internalFailure);
}

Task<JuceMutationResult> TrameloEngine::unloadClipDetailed(int64_t clipId)
{
    if (clipId < 0)
        return Task<JuceMutationResult>::completed(JuceMutationResult::invalidInput);
    return unloadClipsDetailed({ clipId });
}

Task<JuceMutationResult> TrameloEngine::unloadClipsDetailed(const std::vector<int64_t>& clipIds)
{
    // In first-seen order, in linear time: a selection of everything sends every clip.
    std::vector<int64_t> distinct;
    // insert().second is true just the first time an id is seen, so {7, 3, 7} becomes {7, 3}.
    // Without this the count compared with the reply would be 3 for two clips.
    std::unordered_set<int64_t> seen;
    for (const auto id : clipIds)
        if (seen.insert(id).second)
            distinct.push_back(id);

    // One negative id rejects the whole batch before anything is sent, so {7, -1} unloads nothing.
    if (std::any_of(distinct.begin(), distinct.end(), [](int64_t id) { return id < 0; }))
        return Task<JuceMutationResult>::completed(JuceMutationResult::invalidInput);
    if (distinct.empty())
        return Task<JuceMutationResult>::completed(JuceMutationResult::success);

    EncodableList ids;
    for (const auto id : distinct)
        ids.push_back(reply::wireInteger(id));

    // Success only when the engine unloaded every one of them.
    const auto expected = static_cast<int64_t>(distinct.size());
    return callEngine<JuceMutationResult>(
        { "unloadClips", ErrorPolicy::B, { { "clips", std::move(ids) } }, true, "unloadClipsDetailed" },
        [expected](const EncodableValue& value) {
            // The reply must be an integer of either width and equal the number of distinct ids.
            // For {7, 3, 7} a reply of 2 is success, while 1, null or a floating 2.0 gives
            // internalFailure. expected is at least 1 here, so the -1 fallback can never match.
            const bool allUnloaded = (value.is<int32_t>() || value.is<int64_t>()) && reply::integerOr(value, -1) == expected;
            return allUnloaded ? JuceMutationResult::success : JuceMutationResult::internalFailure;
        },
        JuceMutationResult::internalFailure);
}

Task<> TrameloEngine::setClipTime(int64_t clipId, double startSec, double lengthSec, double inFileOffsetSec)
{
    return callEngine({ "setClipTime", ErrorPolicy::A,
                        { { "clip", reply::wireInteger(clipId) }, { "startSec", startSec }, { "lengthSec", lengthSec },
                          { "inFileOffsetSec", inFileOffsetSec } } });
}

Task<> TrameloEngine::moveClipToRow(int64_t clipId, int64_t rowId)
{
    return callEngine({ "moveClipToRow", ErrorPolicy::A,
                        { { "clip", reply::wireInteger(clipId) }, { "rowId", reply::wireInteger(rowId) }, { "row", reply::wireInteger(rowId) } } });
}

Task<> TrameloEngine::setClipGain(int64_t clipId, double gain)
{
    return callEngine({ "setClipGain", ErrorPolicy::A, { { "clip", reply::wireInteger(clipId) }, { "gain", gain } } });
}

Task<> TrameloEngine::setClipExtraGainLinear(int64_t clipId, double gain)
{
    return callEngine({ "setClipExtraGainLinear", ErrorPolicy::A, { { "clip", reply::wireInteger(clipId) }, { "gain", gain } } });
}

Task<> TrameloEngine::setClipPitch(int64_t clipId, double semitones)
{
    return callEngine({ "setClipPitch", ErrorPolicy::A, { { "clip", reply::wireInteger(clipId) }, { "semitones", semitones } } });
}

Task<> TrameloEngine::setClipReversed(int64_t clipId, bool reversed)
{
    return callEngine({ "setClipReversed", ErrorPolicy::A, { { "clip", reply::wireInteger(clipId) }, { "reversed", reversed } } });
}

Task<> TrameloEngine::setClipStretchOptions(int64_t clipId, double tempoRatio, bool preservePitch)
{
    return callEngine({ "setClipStretchOptions", ErrorPolicy::A,
                        { { "clip", reply::wireInteger(clipId) }, { "tempoRatio", tempoRatio }, { "preservePitch", preservePitch } } });
}

// Also the per-record step of the sendClipFadesBatch fallback, so a change to these arguments must
// be matched there.
Task<> TrameloEngine::setClipFades(int64_t clipId, double fadeInSec, double fadeOutSec, int64_t fadeCurve)
{
    return callEngine({ "setClipFades", ErrorPolicy::A,
                        { { "clip", reply::wireInteger(clipId) }, { "fadeInSec", fadeInSec }, { "fadeOutSec", fadeOutSec },
                          { "fadeCurve", reply::wireInteger(fadeCurve) } } });
}

namespace
{
// Sends one fade batch (its records as a list or as columns); an engine
// without the batch, or one that fails it, gets the records one by one, in
// order. Only those two failures get the single calls.
Task<int64_t> sendClipFadesBatch(EncodableMap arguments, std::function<EncodableList()> records)
{
    // Named, not literals: g++ 12 cannot keep array temporaries across a co_await.
    const std::string method = "updateClipFadesBatch";
    // records is called only after one of the two catches below, so a batch that succeeds never
    // rebuilds its list.
    try
    {
        // arguments is moved away here, so the fallback cannot read the updates back from it and
        // needs records as a separate source.
        const auto answer = co_await EngineChannel::invoke(method, EncodableValue(std::move(arguments)));
        // The await and the unpacking of the answer are both inside the try, so a platform error
        // raised by either leads to the fallback. Exceptions of other types leave the coroutine.
        co_return countReply(EngineChannel::successValue(answer, method));
    }
    catch (const EnginePlatformError& error)
    {
        logEngineFailure(method, error.what());
    }
    catch (const EngineMissingImplementationError&)
    {
        // No batch on this engine: no line, the single calls below.
    }

    // No co_await is allowed inside a catch.
    const auto updates = records();
    for (const auto& update : updates)
    {
        const auto fields = reply::stringKeyedMap(update);
        const auto& clip = reply::entry(fields, "clip");
        // The clip id gets no default, unlike the fades below. Records before the bad one have
        // already gone out: if the third of five lacks its id, two were sent and the last two
        // never are.
        if (clip.isNull())
            throw EngineReplyTypeError("fade update without a clip id");
        // Awaiting each call before the next keeps the records in order. An absent fade length is
        // read as 0.0 and an absent curve as 0.
        co_await TrameloEngine::setClipFades(reply::integerOr(clip, 0),
                                             reply::realOr(reply::entry(fields, "fadeInSec"), 0.0),
                                             reply::realOr(reply::entry(fields, "fadeOutSec"), 0.0),
                                             reply::integerOr(reply::entry(fields, "fadeCurve"), 0));
    }
    // Counts the records sent, since setClipFades gives no result; the batch path returns the
    // count from the engine's reply instead.
    co_return static_cast<int64_t>(updates.size());
}

// Large batches go as columns under "updateColumns" instead of "updates".
EncodableMap columnArguments(const embedding::RecordColumns& updates)
{
    EncodableMap arguments;
    arguments.emplace(EncodableValue("updateColumns"), EncodableValue(updates.columns()));
    return arguments;
}
} // namespace

Task<int64_t> TrameloEngine::updateClipFadesBatch(EncodableList updates)
{
    if (updates.empty())
        return Task<int64_t>::completed(0);
    // One copy goes to the wire; the list stays for the one-by-one fallback.
    EncodableMap arguments;
    arguments.emplace(EncodableValue("updates"), EncodableValue(updates));
    return sendClipFadesBatch(std::move(arguments), [kept = std::move(updates)] { return kept; });
}

Task<int64_t> TrameloEngine::updateClipFadesBatch(embedding::RecordColumns updates)
{
    if (updates.empty())
        return Task<int64_t>::completed(0);
    // Must be built before updates is moved into the closure below, or the request would be made
    // from a moved-from object.
    auto arguments = columnArguments(updates);
    return sendClipFadesBatch(std::move(arguments), [kept = std::move(updates)] {
        // Records are rebuilt from the columns on demand. Columns that cannot be turned back yield
        // an empty list, so the fallback then sends nothing and the result is 0.
        return embedding::recordsOfColumns(EncodableValue(kept.columns())).value_or(EncodableList {});
    });
}

// Unlike the fade batch, this has no record-by-record retry, just the fallback value 0. The list
// can therefore be moved into the request with no copy kept.
Task<int64_t> TrameloEngine::updateClipTimelineBatch(EncodableList updates)
{
    if (updates.empty())
        return Task<int64_t>::completed(0);
    EngineCall call { "updateClipTimelineBatch", ErrorPolicy::A, {} };
    call.arguments.emplace(EncodableValue("updates"), EncodableValue(std::move(updates)));
    return callEngine<int64_t>(std::move(call), countReply, 0);
}

Task<int64_t> TrameloEngine::updateClipTimelineBatch(embedding::RecordColumns updates)
{
    if (updates.empty())
        return Task<int64_t>::completed(0);
    return callEngine<int64_t>({ "updateClipTimelineBatch", ErrorPolicy::A, columnArguments(updates) }, countReply, 0);
}

// loadRequestId is the value cancelMidiClipLoad takes to name a load. It is sent unchecked here,
// but the cancel accepts only values from 1 up, so a load sent with 0 cannot be cancelled through
// it.
Task<bool> TrameloEngine::loadMidiClip(int64_t clipId, int64_t rowId, const std::string& instrumentId,
                                       const std::string& instrumentName, const EncodableList& notes, const EncodableMap& params,
                                       double sourceTempoBpm, double startSec, double lengthSec, double inFileOffsetSec,
                                       int64_t loadRequestId)
{
    return callEngine<bool>({ "loadMidiClip", ErrorPolicy::A,
                              { { "clip", reply::wireInteger(clipId) },
                                { "rowId", reply::wireInteger(rowId) },
                                { "row", reply::wireInteger(rowId) },
                                { "instrumentId", instrumentId },
                                { "instrumentName", instrumentName },
                                { "notes", notes },
                                { "params", params },
                                { "sourceTempoBpm", sourceTempoBpm },
                                { "startSec", startSec },
                                { "lengthSec", lengthSec },
                                { "inFileOffsetSec", inFileOffsetSec },
                                { "loadRequestId", reply::wireInteger(loadRequestId) } } },
                            reply::flagOrFalse, false);
}

Task<bool> TrameloEngine::updateMidiClipEvents(int64_t clipId, const std::string& instrumentId, const std::string& instrumentName,
                                               const EncodableList& notes, const EncodableMap& params, double sourceTempoBpm)
{
    return callEngine<bool>({ "updateMidiClipEvents", ErrorPolicy::A,
                              { { "clip", reply::wireInteger(clipId) },
                                { "instrumentId", instrumentId },
                                { "instrumentName", instrumentName },
                                { "notes", notes },
                                { "params", params },
                                { "sourceTempoBpm", sourceTempoBpm } } },
                            reply::flagOrFalse, false);
}

Task<bool> TrameloEngine::cancelMidiClipLoad(int64_t clipId, int64_t loadRequestId)
{
    // The lowest accepted clip id is 0 and the lowest request id is 1, so cancelling (5, 0) is
    // answered false with no call.
    if (clipId < 0 || loadRequestId < 1)
        return Task<bool>::completed(false);
    return callEngine<bool>({ "cancelMidiClipLoad", ErrorPolicy::B,
                              { { "clip", reply::wireInteger(clipId) }, { "loadRequestId", reply::wireInteger(loadRequestId) } } },
                            reply::flagOrFalse, false);
}

Task<double> TrameloEngine::getTrackDuration(int64_t clipId)
{
    // The clip id goes out under the key track, not clip. A result of 0.0 can also be the
    // fallback, so it does not prove a zero length.
    return callEngine<double>({ "getTrackDuration", ErrorPolicy::A, { { "track", reply::wireInteger(clipId) } } },
                              [](const EncodableValue& value) { return reply::realReply(value, 0.0); }, 0.0);
}

Task<> TrameloEngine::beginProjectClipLoad()
{
    return callEngine(callWithoutArguments("beginProjectClipLoad", ErrorPolicy::A));
}

Task<> TrameloEngine::endProjectClipLoad()
{
    return callEngine(callWithoutArguments("endProjectClipLoad", ErrorPolicy::A));
}

// Has its own method name on the wire and, unlike endProjectClipLoad, tells the caller how the end
// went.
Task<JuceMutationResult> TrameloEngine::endProjectClipLoadDetailed()
{
    return callEngine<JuceMutationResult>(callWithoutArguments("endProjectClipLoadDetailed", ErrorPolicy::B),
                                          mutationResultFromReply, JuceMutationResult::internalFailure);
}

// Callers must inspect the outcome, because an exception from work other than Cancelled is not
// thrown on. If work throws after loading two clips, the end is still sent, and the outcome holds
// the end's result together with that exception.
Task<TrameloEngine::ProjectClipLoadOutcome> TrameloEngine::withinProjectClipLoad(std::function<Task<>()> work)
{
    // Sent before anything can fail, so the end below always has its begin.
    auto opening = beginProjectClipLoad();
    // Two slots because the endings differ: a cancellation is thrown again after the close, any
    // other failure is handed back in the outcome.
    std::exception_ptr failure;
    std::exception_ptr cancelled;
    try
    {
        // Awaited inside the try, so a failed begin is recorded too; work is then skipped but the
        // end is still sent.
        co_await opening;
        auto running = work();
        co_await running;
    }
    catch (const async::Cancelled&)
    {
        cancelled = std::current_exception();
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // Left open, the bracket would keep the engine's audio callback detached
    // and its graph work deferred for good.
    auto closing = endProjectClipLoadDetailed();
    const auto closed = co_await closing;
    // Comes after the end has been awaited, so a cancelled load closes its bracket before the
    // caller sees the cancellation.
    if (cancelled != nullptr)
        std::rethrow_exception(cancelled);
    co_return ProjectClipLoadOutcome { closed, failure };
}

// Nothing here pairs this with endGraphMutationBatch, so the caller must send the end on its
// failure paths too.
Task<> TrameloEngine::beginGraphMutationBatch()
{
    return callEngine(callWithoutArguments("beginGraphMutationBatch", ErrorPolicy::B));
}

Task<> TrameloEngine::endGraphMutationBatch()
{
    return callEngine(callWithoutArguments("endGraphMutationBatch", ErrorPolicy::B));
}

} // namespace tramelo
