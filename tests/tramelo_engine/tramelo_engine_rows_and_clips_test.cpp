/*
 * Checks the row, clip and batch operations of TrameloEngine by comparing the exact argument maps
 * they send and the values they make of the replies. A test scripts replies in answers, runs an
 * operation to its end with valueOf or finish, then reads calls and debug. Input that can be
 * judged locally, such as a negative clip id or an empty batch, settles before anything is sent.
 * The fade batch has a second path: when the batch call fails or is not implemented, it goes on
 * with one setClipFades call per update.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/engine_missing_implementation_error.h"
#include "tramelo_engine/engine_reply_type_error.h"

#include <gmock/gmock.h>

namespace tramelo
{
namespace
{
using ::testing::ElementsAre;

class RowAndClipOperationsTest : public testing::FakeEngineTest
{
};

TEST_F(RowAndClipOperationsTest, RowCreationSendsThePreferredIdOnlyWhenGiven)
{
    valueOf(TrameloEngine::addRow("Drums", 2));
    valueOf(TrameloEngine::insertRowBelow(7, "Bass", 3, 12));

    // Fatal, since the lines below index into calls.
    ASSERT_EQ(calls.size(), 2u);
    // Without a preferred id the key is absent from the map, not sent as null.
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { "name", "Drums" }, { "iconId", 2 } }));
    EXPECT_EQ(calls[1].method, "insertRowBelow");
    EXPECT_EQ(calls[1].arguments, EncodableValue(EncodableMap {
                                      { "referenceRowId", 7 }, { "name", "Bass" }, { "iconId", 3 }, { "preferredRowId", 12 } }));
}

TEST_F(RowAndClipOperationsTest, RowCreationAnswersTheIdOrMinusOne)
{
    // A row id of 0 is valid and must not be mistaken for a missing one; only a null reply or an
    // error gives -1. The id 9,000,000,000 does not fit 32 bits, so it has to stay 64 bits wide
    // all the way.
    const struct
    {
        MethodReply reply;
        int64_t expected;
    } cases[] = {
        { success(EncodableValue()), -1 },
        { success(0), 0 },
        { success(int64_t { 9'000'000'000 }), 9'000'000'000 },
        { platformError(), -1 },
    };
    for (const auto& row : cases)
    {
        answers["addRow"] = row.reply;
        EXPECT_EQ(valueOf(TrameloEngine::addRow("Row", 0)), row.expected);
    }
    // One line for four cases: the platform error is logged, while the null reply turns into -1
    // silently.
    EXPECT_THAT(debug.lines(), ElementsAre("TrameloEngine.addRow failed: PlatformError(ENGINE, engine refused, null)"));
}

TEST_F(RowAndClipOperationsTest, ClipCallsSendTheRowIdTwice)
{
    answers["loadClipDetailed"] = success(0);
    EXPECT_EQ(valueOf(TrameloEngine::loadClipDetailed(4, 11, "/audio/kick.wav", 1.0, 2.5, 0.0)), JuceMutationResult::success);
    valueOf(TrameloEngine::moveClipToRow(4, 12));

    ASSERT_EQ(calls.size(), 2u);
    // The single row argument, 11, goes out under both "rowId" and "row", so a change to one key
    // must be made to the other.
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { "clip", 4 }, { "rowId", 11 }, { "row", 11 },
                                                                { "path", "/audio/kick.wav" }, { "startSec", 1.0 },
                                                                { "lengthSec", 2.5 }, { "inFileOffsetSec", 0.0 } }));
    EXPECT_EQ(calls[1].arguments, EncodableValue(EncodableMap { { "clip", 4 }, { "rowId", 12 }, { "row", 12 } }));
}

TEST_F(RowAndClipOperationsTest, LoadClipMapsTheEnginesCode)
{
    answers["loadClipDetailed"] = success(2);
    EXPECT_EQ(valueOf(TrameloEngine::loadClipDetailed(1, 1, "a.wav", 0, 1, 0)), JuceMutationResult::missingMedia);
    // A code with no result of its own, here 9, becomes internalFailure and not an error for the
    // caller.
    answers["loadClipDetailed"] = success(9);
    EXPECT_EQ(valueOf(TrameloEngine::loadClipDetailed(1, 1, "a.wav", 0, 1, 0)), JuceMutationResult::internalFailure);
}

TEST_F(RowAndClipOperationsTest, UnloadSendsDistinctIdsAndSucceedsOnlyOnTheirCount)
{
    // The ids used below, 4, 4 and 7, name two distinct clips, so the integer 2 is the one reply
    // that means success. A count of 1 means a clip was left loaded, and true or null is no count.
    const struct
    {
        EncodableValue reply;
        JuceMutationResult expected;
    } cases[] = {
        { EncodableValue(2), JuceMutationResult::success },
        { EncodableValue(1), JuceMutationResult::internalFailure },
        { EncodableValue(true), JuceMutationResult::internalFailure },
        { EncodableValue(), JuceMutationResult::internalFailure },
    };
    for (const auto& row : cases)
    {
        // Starts each round with an empty record, so the size check and calls[0] refer to this
        // round's call.
        calls.clear();
        answers["unloadClips"] = success(row.reply);
        EXPECT_EQ(valueOf(TrameloEngine::unloadClipsDetailed({ 4, 4, 7 })), row.expected);
        ASSERT_EQ(calls.size(), 1u);
        // The repeated 4 is dropped before sending; otherwise the engine's count could not be
        // compared with the number of ids.
        EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { "clips", EncodableList { 4, 7 } } }));
    }
}

TEST_F(RowAndClipOperationsTest, UnloadChecksSettleWithoutACall)
{
    // One negative id rejects the whole list; clip 3 is not unloaded on its own.
    EXPECT_EQ(valueOf(TrameloEngine::unloadClipsDetailed({ 3, -1 })), JuceMutationResult::invalidInput);
    // Nothing to unload counts as success, in contrast to the invalid ids around it.
    EXPECT_EQ(valueOf(TrameloEngine::unloadClipsDetailed({})), JuceMutationResult::success);
    EXPECT_EQ(valueOf(TrameloEngine::unloadClipDetailed(-1)), JuceMutationResult::invalidInput);
    // Zero as the second argument is refused, and so is a negative first one on the next line;
    // both answer false rather than fail.
    EXPECT_EQ(valueOf(TrameloEngine::cancelMidiClipLoad(3, 0)), false);
    EXPECT_EQ(valueOf(TrameloEngine::cancelMidiClipLoad(-1, 5)), false);
    // An empty batch has changed 0 clips, whether it is given as a list or as columns.
    EXPECT_EQ(valueOf(TrameloEngine::updateClipTimelineBatch(EncodableList {})), 0);
    EXPECT_EQ(valueOf(TrameloEngine::updateClipFadesBatch(EncodableList {})), 0);
    EXPECT_EQ(valueOf(TrameloEngine::updateClipTimelineBatch(embedding::RecordColumns {})), 0);
    EXPECT_EQ(valueOf(TrameloEngine::updateClipFadesBatch(embedding::RecordColumns {})), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(RowAndClipOperationsTest, UnloadFailuresLogUnderTheOperationsName)
{
    answers["unloadClips"] = platformError();
    // Unloading one clip is logged as unloadClipsDetailed: it shares the list operation, and the
    // line carries that operation's name rather than the channel method "unloadClips".
    EXPECT_EQ(valueOf(TrameloEngine::unloadClipDetailed(5)), JuceMutationResult::internalFailure);
    EXPECT_THAT(debug.lines(), ElementsAre("TrameloEngine.unloadClipsDetailed failed: PlatformError(ENGINE, engine refused, null)"));

    unregisterFakeEngine();
    EXPECT_EQ(valueOf(TrameloEngine::unloadClipDetailed(5)), JuceMutationResult::internalFailure);
    // Still the one line from before: a missing handler gives the same result as the error but is
    // not logged.
    EXPECT_EQ(debug.lines().size(), 1u);
}

TEST_F(RowAndClipOperationsTest, FadeBatchFallsBackToSingleCallsInOrder)
{
    // Not implemented is the reply that sends the batch down the path of single calls.
    answers["updateClipFadesBatch"] = MethodReply::makeNotImplemented();
    // Keeping these replies back makes it visible whether the single calls are sent one at a time.
    held.insert("setClipFades");
    // The updates are uneven on purpose: the first has an integer fade-out, which is sent as the
    // real 1.0, and the second has only a clip, 2.9, which is cut to 2 with the absent fades and
    // curve filled in as 0.
    const EncodableList updates {
        EncodableMap { { "clip", 1 }, { "fadeInSec", 0.5 }, { "fadeOutSec", 1 }, { "fadeCurve", 2 } },
        EncodableMap { { "clip", 2.9 } },
        EncodableMap { { "clip", 3 }, { "fadeOutSec", 0.25 } },
    };
    const auto task = TrameloEngine::updateClipFadesBatch(updates);

    // Each single call waits for the previous reply.
    for (size_t sent = 1; sent <= 3; ++sent)
    {
        settle();
        // The extra one is the batch call itself, so the rounds see 2, 3 and 4 calls. Sending the
        // single calls together would show 4 in the first round.
        EXPECT_EQ(calls.size(), sent + 1);
        releaseHeld();
    }
    EXPECT_EQ(valueOf(task), 3);
    EXPECT_THAT(methodsCalled(), ElementsAre("updateClipFadesBatch", "setClipFades", "setClipFades", "setClipFades"));
    EXPECT_EQ(calls[1].arguments, EncodableValue(EncodableMap { { "clip", 1 }, { "fadeInSec", 0.5 }, { "fadeOutSec", 1.0 }, { "fadeCurve", 2 } }));
    EXPECT_EQ(calls[2].arguments, EncodableValue(EncodableMap { { "clip", 2 }, { "fadeInSec", 0.0 }, { "fadeOutSec", 0.0 }, { "fadeCurve", 0 } }));
    // Falling back because the batch is not implemented is treated as normal and leaves no debug
    // line.
    EXPECT_TRUE(debug.lines().empty());
}

TEST_F(RowAndClipOperationsTest, AColumnFadeBatchGoesAsColumnsAndFallsBackToTheSameSingleCalls)
{
    // Entries with the same index in each column form one update: index 1 is clip 3 with fade-in
    // 0.0, fade-out 0.25 and curve 0.
    embedding::RecordColumns updates;
    updates.integers("clip") = { 1, 3 };
    updates.reals("fadeInSec") = { 0.5, 0.0 };
    updates.reals("fadeOutSec") = { 1.0, 0.25 };
    updates.integers("fadeCurve") = { 2, 0 };
    // Taken before updates is moved into the call, after which its contents can no longer be
    // relied on.
    const EncodableValue columns(updates.columns());
    answers["updateClipFadesBatch"] = MethodReply::makeNotImplemented();
    EXPECT_EQ(valueOf(TrameloEngine::updateClipFadesBatch(std::move(updates))), 2);
    EXPECT_THAT(methodsCalled(), ElementsAre("updateClipFadesBatch", "setClipFades", "setClipFades"));
    // Columns travel under their own key, "updateColumns", and are not unpacked into a list of
    // maps for the batch call.
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { "updateColumns", columns } }));
    EXPECT_EQ(calls[1].arguments, EncodableValue(EncodableMap { { "clip", 1 }, { "fadeInSec", 0.5 }, { "fadeOutSec", 1.0 }, { "fadeCurve", 2 } }));
    EXPECT_EQ(calls[2].arguments, EncodableValue(EncodableMap { { "clip", 3 }, { "fadeInSec", 0.0 }, { "fadeOutSec", 0.25 }, { "fadeCurve", 0 } }));

    // The first half left three calls behind, which would spoil the count below.
    calls.clear();
    answers["updateClipTimelineBatch"] = success(2);
    embedding::RecordColumns timeline;
    timeline.integers("clip") = { 1, 3 };
    // Flags are stored as 1 and 0, one per clip.
    timeline.flags("muted") = { 1, 0 };
    const EncodableValue timelineColumns(timeline.columns());
    // This 2 is the engine's own count, and as the batch was answered, no single calls follow.
    EXPECT_EQ(valueOf(TrameloEngine::updateClipTimelineBatch(std::move(timeline))), 2);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { "updateColumns", timelineColumns } }));
}

TEST_F(RowAndClipOperationsTest, FadeBatchAnswersTheEnginesCountOrFallsBackAfterAnError)
{
    // An answered batch returns the engine's number as it is.
    answers["updateClipFadesBatch"] = success(1);
    EXPECT_EQ(valueOf(TrameloEngine::updateClipFadesBatch({ EncodableMap { { "clip", 1 } } })), 1);

    answers["updateClipFadesBatch"] = platformError();
    answers["setClipFades"] = platformError();
    // The result is 2 although both single calls are refused: on this path it counts the updates
    // worked through, not those the engine accepted. One refused batch and two refused single
    // calls make the three debug lines.
    EXPECT_EQ(valueOf(TrameloEngine::updateClipFadesBatch({ EncodableMap { { "clip", 1 } }, EncodableMap { { "clip", 2 } } })), 2);
    EXPECT_EQ(debug.lines().size(), 3u);

    // Under the common policy the single call's missing handler reaches the caller.
    unregisterFakeEngine();
    EXPECT_THROW(finish(TrameloEngine::updateClipFadesBatch({ EncodableMap { { "clip", 1 } } })).rethrowIfFailed(),
                 EngineMissingImplementationError);
}

TEST_F(RowAndClipOperationsTest, BracketsAndGroupsFollowTheirPolicies)
{
    // Without a handler the operations part ways: endProjectClipLoadDetailed answers
    // internalFailure, the graph batch and track groups complete as if done, and
    // beginProjectClipLoad and setClipGain pass the error to the caller. None of them logs.
    unregisterFakeEngine();
    EXPECT_EQ(valueOf(TrameloEngine::endProjectClipLoadDetailed()), JuceMutationResult::internalFailure);
    EXPECT_TRUE(finish(TrameloEngine::beginGraphMutationBatch()).succeeded());
    EXPECT_TRUE(finish(TrameloEngine::configureTrackGroups({})).succeeded());
    EXPECT_THROW(finish(TrameloEngine::beginProjectClipLoad()).rethrowIfFailed(), EngineMissingImplementationError);
    EXPECT_THROW(finish(TrameloEngine::setClipGain(1, 2.0)).rethrowIfFailed(), EngineMissingImplementationError);
    EXPECT_TRUE(debug.lines().empty());
}

TEST_F(RowAndClipOperationsTest, MidiClipAndRowListArguments)
{
    const EncodableList notes { EncodableMap { { "id", "n1" }, { "pitch", 60 }, { "startBeat", 0.0 }, { "lengthBeats", 1.0 }, { "velocity", 0.8 } } };
    const EncodableMap params { { "cutoff", 0.5 } };
    answers["loadMidiClip"] = success(true);
    EXPECT_TRUE(valueOf(TrameloEngine::loadMidiClip(3, 8, "synth", "Synth", notes, params, 120.0, 0.0, 4.0, 0.0, 17)));
    // Notes and params are passed on unchanged, while the row id is again doubled, here as 8 under
    // two keys.
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap {
                                      { "clip", 3 }, { "rowId", 8 }, { "row", 8 }, { "instrumentId", "synth" },
                                      { "instrumentName", "Synth" }, { "notes", notes }, { "params", params },
                                      { "sourceTempoBpm", 120.0 }, { "startSec", 0.0 }, { "lengthSec", 4.0 },
                                      { "inFileOffsetSec", 0.0 }, { "loadRequestId", 17 } }));

    answers["getRows"] = success(EncodableList { EncodableMap { { "id", 1 } }, EncodableMap { { "id", 2 } } });
    EXPECT_EQ(valueOf(TrameloEngine::getRows()).size(), 2u);
    // A row keyed by an integer cannot become a text-keyed map, so the whole reply is refused
    // instead of the row being skipped.
    answers["getRows"] = success(EncodableList { EncodableMap { { 1, "not a text key" } } });
    EXPECT_THROW(finish(TrameloEngine::getRows()).rethrowIfFailed(), EngineReplyTypeError);
}

} // namespace
} // namespace tramelo
