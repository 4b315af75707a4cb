#include "tests/app/screens/audio_timeline_pro/timeline_clip_gestures_fixture.h"

#include <functional>
#include <set>

namespace tramelo
{
namespace
{
// Three rows of two clips, 0..5 (clip k on row k / 2), each 1000 ms at k x 2000.
class TimelineClipIndexUpkeep : public testing::TimelineClipGesturesTest
{
public:
    void SetUp() override { fresh(); }

    // The six clips again, in a new topology, indexed.
    void fresh()
    {
        gestures.resetTrimInteractionState();
        view.clips.clear();
        measures.clear();
        changeTopology();
        setRows(3);
        for (int k = 0; k < 6; ++k)
            addClip(k / 2, 2000.0 * k, 1000.0);
        gestures.ensureClipSpatialIndex();
    }

    const TimelineClipRowSpatialIndex* row(int r) const { return gestures.clipIndex().rowIndex(r); }

    std::vector<int> at(int r, double timeMs) const
    {
        const auto* index = row(r);
        return index == nullptr ? std::vector<int> {} : index->indicesAt(timeMs);
    }

    using Snapshot = std::unordered_map<int, TimelineClipIndex::RowIndex>;

    // Holding the row indexes keeps their addresses from being reused.
    Snapshot snapshot() const { return gestures.clipIndex().clipSpatialIndexByRow(); }

    // Which rows got a new index object since the snapshot.
    std::set<int> replacedRows(const Snapshot& before) const
    {
        std::set<int> replaced;
        for (int r = 0; r < static_cast<int>(view.rows.size()); ++r)
        {
            const auto found = before.find(r);
            if (row(r) != (found == before.end() ? nullptr : found->second.get()))
                replaced.insert(r);
        }
        return replaced;
    }
};

TEST_F(TimelineClipIndexUpkeep, DuringATrimThePreGestureLayoutStaysUnlessTheCountOrTopologyChanges)
{
    struct Case
    {
        const char* what;
        std::function<void(TimelineClipIndexUpkeep&)> change;
        bool rebuilt;
    };
    const Case cases[] = {
        { "a live trim of the clip", [](auto&) {}, false },
        { "a clip added", [](auto& t) { t.addClip(2, 9000, 500); }, true },
        { "a new topology", [](auto& t) { t.changeTopology(); }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fresh();
        gestures.trimClipIndex = 0;
        moveClip(0, 500, 0); // the trim moves its start: 500..1500
        c.change(*this);
        gestures.ensureClipSpatialIndex();
        EXPECT_EQ(at(0, 1250), c.rebuilt ? std::vector<int> { 0 } : std::vector<int> {});
        EXPECT_EQ(at(0, 250), c.rebuilt ? std::vector<int> {} : std::vector<int> { 0 });
        // Once the trim ends, the queue brings the index up to date.
        gestures.resetTrimInteractionState();
        gestures.ensureClipSpatialIndex();
        EXPECT_EQ(at(0, 1250), std::vector<int> { 0 });
    }
}

TEST_F(TimelineClipIndexUpkeep, WhatTheQueueCannotExplainRebuildsEveryRow)
{
    struct Case
    {
        const char* what;
        std::function<void(TimelineClipIndexUpkeep&)> change;
        bool rebuilt;
    };
    const Case cases[] = {
        { "one queued move: patched", [](auto& t) { t.moveClip(0, 300, 0); }, false },
        { "a queue whose base is newer than the index",
          [](auto& t) {
              t.moveClip(0, 300, 0);
              t.moveClip(2, 4200, 1);
              t.view.clipLayoutMutations.erase(t.view.clipLayoutMutations.begin());
              t.view.clipLayoutMutationBase = t.view.clipLayoutMutations.front().sequence;
          },
          true },
        { "a last sequence other than the view's revision",
          [](auto& t) {
              t.moveClip(0, 300, 0);
              t.view.clipLayoutRevision += 1;
          },
          true },
        { "a negative revision",
          [](auto& t) {
              t.moveClip(0, 300, 0);
              t.view.clipLayoutRevision = -1;
          },
          true },
        { "a clip whose list position changed",
          [](auto& t) {
              std::swap(t.view.clips[0], t.view.clips[1]);
              t.moveClip(1, 300, 0);
          },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fresh();
        const auto before = snapshot();
        const auto* original = view.clips[0].get();
        c.change(*this);
        gestures.ensureClipSpatialIndex();
        EXPECT_EQ(replacedRows(before), (c.rebuilt ? std::set<int> { 0, 1, 2 } : std::set<int> { 0 }));
        // Either way the moved clip is found where it is now, under its position now.
        const int moved = view.clips[0].get() == original ? 0 : 1;
        EXPECT_EQ(at(0, 800), std::vector<int> { moved });
    }
}

TEST_F(TimelineClipIndexUpkeep, ANegativeRevisionRebuildsAtEveryQuery)
{
    view.clipLayoutRevision = -1;
    gestures.ensureClipSpatialIndex();
    const auto before = snapshot();
    gestures.ensureClipSpatialIndex();
    EXPECT_EQ(replacedRows(before), (std::set<int> { 0, 1, 2 }));
}

TEST_F(TimelineClipIndexUpkeep, TenMovesOfOneClipPatchOnlyTheRowsItLeftAndEntered)
{
    // Clip 0 wanders between rows 0 and 1; row 2 is never touched.
    const auto untouched = row(2);
    for (int move = 0; move < 10; ++move)
    {
        const auto before = snapshot();
        const auto from = static_cast<int>(view.clips[0]->rowIndex);
        const int to = move % 3 == 0 ? 1 - from : from;
        moveClip(0, 100.0 * move, to);
        gestures.ensureClipSpatialIndex();
        const auto replaced = replacedRows(before);
        EXPECT_EQ(replaced, (from == to ? std::set<int> { from } : std::set<int> { from, to })) << "move " << move;
        EXPECT_EQ(at(to, 100.0 * move + 500.0).front(), 0);
    }
    EXPECT_EQ(row(2), untouched);
    // Four changes of row bring it back to row 0 at 900..1900.
    EXPECT_EQ(view.clips[0]->rowIndex, 0);
    EXPECT_EQ(at(0, 1400), std::vector<int> { 0 });
    EXPECT_EQ(at(1, 1300), std::vector<int> {}) << "the clip left row 1";
    EXPECT_EQ(at(1, 4500), std::vector<int> { 2 });
}

TEST_F(TimelineClipIndexUpkeep, AClipLeavingItsRowsLastPlaceRemovesTheRowsIndex)
{
    moveClip(4, 100, 0);
    moveClip(5, 200, 1);
    gestures.ensureClipSpatialIndex();
    EXPECT_EQ(row(2), nullptr);
    EXPECT_EQ(at(0, 600), (std::vector<int> { 0, 4 }));
    EXPECT_EQ(at(1, 700), (std::vector<int> { 5 }));
}

TEST_F(TimelineClipIndexUpkeep, EveryClipOfALongInterleavedListIsFoundAtItsPositionAndPatchesInPlace)
{
    // Enough clips that their addresses collide in the table; rows taken in
    // turn, so no two neighbours in the list share a row.
    view.clips.clear();
    changeTopology();
    for (int k = 0; k < 3000; ++k)
        addClip(k % 3, 1000.0 * (k / 3), 500.0);
    view.clips.push_back(view.clips[7]); // listed twice: the last place counts
    gestures.ensureClipSpatialIndex();
    const auto& index = gestures.clipIndex();
    for (int k = 0; k < 3000; ++k)
    {
        const auto* clip = view.clips[static_cast<std::size_t>(k)].get();
        const int expected = k == 7 ? 3000 : k;
        ASSERT_EQ(index.clipIndexAtLastRebuild(clip), expected) << k;
        ASSERT_NE(index.spatialEntry(clip), nullptr) << k;
        ASSERT_EQ(index.spatialEntry(clip)->clipIndex, expected) << k;
    }
    EXPECT_EQ(index.clipIndexAtLastRebuild(view.clips.front().get() + 1), std::nullopt);
    // Row 1 holds clips 1, 4, 7, ... at 0, 1000, 2000 ms: clip 7 twice.
    EXPECT_EQ(at(1, 2200), (std::vector<int> { 7, 3000 }));
    EXPECT_EQ(at(2, 999 * 1000.0 + 100), (std::vector<int> { 2999 }));

    // A clip deep in the list moves rows through the queue.
    const auto before = snapshot();
    moveClip(2998, 5000.0 * 1000.0, 0);
    gestures.ensureClipSpatialIndex();
    EXPECT_EQ(replacedRows(before), (std::set<int> { 0, 1 }));
    EXPECT_EQ(at(0, 5000.0 * 1000.0 + 100), std::vector<int> { 2998 });
    EXPECT_EQ(at(1, 999 * 1000.0 + 100), std::vector<int> {});
    EXPECT_EQ(index.spatialEntry(view.clips[2998].get())->rowIndex, 0);
}

} // namespace
} // namespace tramelo
