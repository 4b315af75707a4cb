#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_timing.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tramelo
{
namespace
{
using std::chrono::milliseconds;

EditorClip clipAt(double startSec, std::int64_t lengthMs, std::int64_t rowIndex, std::int64_t rowId = -1,
                  std::int64_t engineId = -1, std::string clipId = {})
{
    AudioTrack clip;
    clip.offset = startSec;
    clip.trimEndRequested = milliseconds(lengthMs);
    clip.sourceLength = milliseconds(lengthMs);
    clip.rowIndex = rowIndex;
    clip.rowId = rowId;
    clip.engineClipId = engineId;
    clip.clipId = std::move(clipId);
    return EditorClip(std::move(clip));
}

TimelineRow indexedRow(std::int64_t id)
{
    TimelineRow r;
    r.rowId = id;
    return r;
}

class ClipOperationIndexTest : public ::testing::Test
{
protected:
    ClipOperationIndex makeIndex()
    {
        return ClipOperationIndex(clips, fields,
                                  { [this](const AudioTrack& clip) { return clipRowIdForFadeSync(clip, rows); },
                                    [](const AudioTrack& clip) { return clipEndMs(clip, {}); } });
    }

    std::vector<EditorClip> clips;
    std::vector<TimelineRow> rows { indexedRow(10), indexedRow(11) };
    EditorClipFields fields;
};

TEST_F(ClipOperationIndexTest, FilesClipsLazilyPerRowAndKeepsEndCounts)
{
    auto index = makeIndex();
    clips = { clipAt(0, 1000, 0, 10), clipAt(0.5, 500, 1), clipAt(2, 500, 7, 99) };
    index.indexClip(clips[0]);   // unbuilt: nothing happens
    EXPECT_FALSE(fields.clipOperationIndexesInitialized);
    EXPECT_TRUE(fields.clipEndCounts.empty());

    EXPECT_EQ(index.clipsOnRow(10).size(), 1u);
    // Row id 99 does not exist and row index 7 is limited to the last row.
    EXPECT_EQ(index.clipsOnRow(11).size(), 2u);
    EXPECT_EQ(fields.clipEndCounts, (std::map<std::int64_t, std::int64_t> { { 1000, 2 }, { 2500, 1 } }));
    EXPECT_EQ(index.lastClipEndMs(), 2500);

    const auto first = clips[0];
    const auto second = clips[1];
    clips.erase(clips.begin(), clips.begin() + 2);
    index.removeClip(first);
    EXPECT_EQ(fields.clipEndCounts.at(1000), 1);
    index.removeClip(second);
    EXPECT_EQ(fields.clipEndCounts.count(1000), 0u);
    EXPECT_TRUE(index.isCurrent());
    EXPECT_FALSE(index.rowHasClips(10));
    EXPECT_EQ(index.clipsOnRow(11).size(), 1u);
}

TEST_F(ClipOperationIndexTest, WithoutRowsClipsAreFiledWithoutARow)
{
    rows.clear();
    clips = { clipAt(0, 1000, 0, 10) };
    auto index = makeIndex();
    EXPECT_FALSE(index.rowHasClips(10));
    EXPECT_EQ(index.lastClipEndMs(), 1000);
}

TEST_F(ClipOperationIndexTest, EngineClipIdsAreReusedLowestFirstAndRetiredNever)
{
    auto index = makeIndex();
    struct Step
    {
        const char* what;
        std::function<std::int64_t()> run;
        std::int64_t expected;
    };
    std::vector<std::int64_t> got;
    const auto allocate = [&] { return index.allocateEngineClipId(); };
    const auto fileWith = [&](std::int64_t id) {
        clips.push_back(clipAt(0, 100, 0, 10, id));
        index.indexClip(clips.back());
        index.releaseReservedEngineClipId(id, true);
        return id;
    };
    const auto unfile = [&](std::int64_t id) {
        for (auto it = clips.begin(); it != clips.end(); ++it)
            if ((*it)->engineClipId == id)
            {
                index.removeClip(*it);
                clips.erase(it);
                break;
            }
        return id;
    };
    const Step steps[] = {
        { "first id", allocate, 0 },
        { "file 0", [&] { return fileWith(0); }, 0 },
        { "second id", allocate, 1 },
        { "file 1", [&] { return fileWith(1); }, 1 },
        { "third id", allocate, 2 },
        { "file 2", [&] { return fileWith(2); }, 2 },
        { "unfile 2", [&] { return unfile(2); }, 2 },
        { "unfile 0", [&] { return unfile(0); }, 0 },
        { "freed 0 comes back first", allocate, 0 },
        { "retire it", [&] { index.releaseReservedEngineClipId(0, false); return std::int64_t { 0 }; }, 0 },
        { "then freed 2", allocate, 2 },
        { "release 2 for reuse", [&] { index.releaseReservedEngineClipId(2, true); return std::int64_t { 2 }; }, 2 },
        { "rebuild", [&] { index.rebuild(); return std::int64_t { 0 }; }, 0 },
        { "2 again, never the retired 0", allocate, 2 },
        { "then a new id", allocate, 3 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.run(), step.expected);
    }
    EXPECT_EQ(fields.freeEngineClipIds.count(0), 0u);
    EXPECT_EQ(index.clipForEngineId(1)->get(), clips[0].get());
}

TEST_F(ClipOperationIndexTest, AllocationAnswersMinusOnePastTheLargestId)
{
    auto index = makeIndex();
    fields.nextEngineClipId = ClipOperationIndex::maxEngineClipId;
    EXPECT_EQ(index.allocateEngineClipId(), ClipOperationIndex::maxEngineClipId);
    EXPECT_EQ(index.allocateEngineClipId(), -1);
    EXPECT_EQ(fields.reservedEngineClipIds.size(), 1u);
    index.releaseReservedEngineClipId(ClipOperationIndex::maxEngineClipId, true);
    EXPECT_EQ(index.allocateEngineClipId(), ClipOperationIndex::maxEngineClipId);
}

TEST_F(ClipOperationIndexTest, RebuildRaisesTheNextIdAboveLiveClips)
{
    clips = { clipAt(0, 100, 0, 10, 41) };
    auto index = makeIndex();
    index.ensure();
    EXPECT_EQ(fields.nextEngineClipId, 42);
    EXPECT_EQ(index.allocateEngineClipId(), 42);
}

TEST_F(ClipOperationIndexTest, RepeatedMovesOfOneClipLeaveOneMutation)
{
    clips = { clipAt(0, 100, 0, 10), clipAt(1, 100, 0, 10) };
    auto index = makeIndex();
    index.ensure();
    const auto base = fields.clipLayoutRevision;
    for (int move = 1; move <= 10; ++move)
    {
        clips[0]->offset = move;
        index.indexClip(clips[0]);
    }
    ASSERT_EQ(index.pendingLayoutMutations().size(), 1u);
    EXPECT_EQ(index.pendingLayoutMutations().back().sequence, base + 10);
    EXPECT_EQ(fields.clipLayoutMutationBaseRevision, base);

    const auto waveformBefore = fields.clipWaveformRevision;
    index.indexClip(clips[0]);   // unchanged: only the look
    EXPECT_EQ(fields.clipLayoutRevision, base + 10);
    EXPECT_EQ(fields.clipWaveformRevision, waveformBefore + 1);
}

TEST_F(ClipOperationIndexTest, MutationListKeepsTheNewest128)
{
    for (int i = 0; i < 129; ++i)
        clips.push_back(clipAt(i, 100, 0, 10));
    auto index = makeIndex();
    index.ensure();
    const auto base = fields.clipLayoutRevision;
    for (auto& clip : clips)
    {
        clip->offset += 0.5;
        index.indexClip(clip);
    }
    EXPECT_EQ(index.pendingLayoutMutations().size(), 128u);
    EXPECT_EQ(fields.clipLayoutMutationBaseRevision, base + 1);
    EXPECT_TRUE(index.pendingLayoutMutations().front().clip.isSameObject(clips[1]));

    index.removeClip(clips[5]);   // a topology change clears the list
    EXPECT_TRUE(index.pendingLayoutMutations().empty());
    EXPECT_EQ(fields.clipLayoutMutationBaseRevision, fields.clipLayoutRevision);
}

TEST_F(ClipOperationIndexTest, RevisionsWrapAt2To30)
{
    auto index = makeIndex();
    fields.clipWaveformRevision = ClipOperationIndex::revisionModulus - 1;
    fields.clipLayoutRevision = ClipOperationIndex::revisionModulus - 1;
    fields.clipTopologyRevision = ClipOperationIndex::revisionModulus - 1;
    index.markVisualMutation(false, nullptr, true);
    EXPECT_EQ(fields.clipWaveformRevision, 0);
    EXPECT_EQ(fields.clipLayoutRevision, 0);
    EXPECT_EQ(fields.clipTopologyRevision, 0);
}

TEST(ClipLookups, ResolveByIdFallsBackToTheIndexOnlyWithoutAnId)
{
    const std::vector<EditorClip> clips { clipAt(0, 100, 0, -1, -1, "a"), clipAt(0, 100, 0, -1, -1, "b") };
    struct Case
    {
        std::int64_t index;
        const char* clipId;
        const AudioTrack* expected;
    } const cases[] = {
        { 0, " b ", clips[1].get() },
        { 0, "gone", nullptr },
        { 1, "  ", clips[1].get() },
        { 5, "", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto found = resolveClip(clips, c.index, c.clipId);
        EXPECT_EQ(found ? found->get() : nullptr, c.expected) << c.index << " '" << c.clipId << "'";
    }
    EXPECT_EQ(clipIndexForPersistentId(clips, " a"), 0);
    EXPECT_EQ(clipIndexForPersistentId(clips, " "), -1);
}

TEST(ClipLookups, SelectionOrder)
{
    const std::vector<EditorClip> clips { clipAt(3, 100, 1), clipAt(1, 100, 1), clipAt(1, 100, 0), clipAt(1, 100, 1) };
    EXPECT_EQ(pickPreferredClipIndex(clips, {}, { 3, 1 }), 1);   // same start, smaller index
    EXPECT_EQ(pickPreferredClipIndex(clips, { { 0, 3 }, -1 }, { 1, 3 }), 3);
    EXPECT_EQ(pickPreferredClipIndex(clips, { {}, 1 }, { 1, 3 }), 1);
    EXPECT_EQ(pickPreferredClipIndex(clips, {}, {}), std::nullopt);
    EXPECT_EQ(captureDeckSelectedClipIndices(clips, { { 0, 2, 1, 2, 9 }, -1 }), (std::vector<std::int64_t> { 2, 1, 0 }));
    EXPECT_EQ(captureDeckSelectedClipIndices(clips, { { 7, -1 }, 3 }), (std::vector<std::int64_t> { 3 }));
}

} // namespace
} // namespace tramelo
