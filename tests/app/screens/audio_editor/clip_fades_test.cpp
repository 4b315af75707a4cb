#include "app/screens/audio_editor/clip_fades.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/reply_values.h"
#include "tests/support/clip_batch_records.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tramelo
{
namespace
{
using std::chrono::milliseconds;

EditorClip clip(std::int64_t engineId, double startSec, double endSec, std::int64_t rowId = 1,
                ClipKind kind = ClipKind::audio, std::int64_t rowIndex = 0)
{
    AudioTrack track;
    track.engineClipId = engineId;
    track.offset = startSec;
    track.trimEndRequested = milliseconds(static_cast<std::int64_t>((endSec - startSec) * 1000.0));
    track.rowId = rowId;
    track.rowIndex = rowIndex;
    track.clipKind = kind;
    return EditorClip(std::move(track));
}

TimelineRow row(std::int64_t id)
{
    TimelineRow r;
    r.rowId = id;
    return r;
}

struct FadeCase
{
    const char* name;
    std::vector<EditorClip> clips;
    const char* mode;
    ResolvedClipFadeMap expected;
};

TEST(ClipFades, ResolutionFromTheLayout)
{
    const FadeCase cases[] = {
        { "overlap, equal power", { clip(1, 0, 4), clip(2, 3, 6) }, "equal_power", { { 1, { 1, 0, 1 } }, { 2, { 1, 1, 0 } } } },
        { "overlap, linear", { clip(1, 0, 4), clip(2, 3, 6) }, "linear", { { 1, { 0, 0, 1 } }, { 2, { 0, 1, 0 } } } },
        { "overlap, S-curve", { clip(1, 0, 4), clip(2, 3, 6) }, "s_curve", { { 1, { 2, 0, 1 } }, { 2, { 2, 1, 0 } } } },
        { "mode off", { clip(1, 0, 4), clip(2, 3, 6) }, "off", { { 1, {} }, { 2, {} } } },
        { "mode cut", { clip(1, 0, 4), clip(2, 3, 6) }, "cut", { { 1, {} }, { 2, {} } } },
        { "touching", { clip(1, 0, 4), clip(2, 4, 6) }, "equal_power", { { 1, {} }, { 2, {} } } },
        { "1 ms overlap", { clip(1, 0, 4), clip(2, 3.999, 6) }, "equal_power", { { 1, {} }, { 2, {} } } },
        { "inside a longer clip", { clip(1, 0, 10), clip(2, 2, 4) }, "equal_power", { { 1, { 1, 0, 2 } }, { 2, { 1, 2, 0 } } } },
        { "chain compares neighbours only",
          { clip(1, 0, 10), clip(2, 1, 3), clip(3, 2, 5) },
          "equal_power",
          { { 1, { 1, 0, 2 } }, { 2, { 1, 2, 1 } }, { 3, { 1, 1, 0 } } } },
        { "MIDI never fades and never separates",
          { clip(1, 0, 4), clip(5, 2, 3, 1, ClipKind::midi), clip(2, 3, 6) },
          "equal_power",
          { { 1, { 1, 0, 1 } }, { 2, { 1, 1, 0 } }, { 5, {} } } },
        { "other rows do not crossfade", { clip(1, 0, 4), clip(2, 3, 6, 2) }, "equal_power", { { 1, {} }, { 2, {} } } },
        { "row id -1 goes with the row at its index",
          { clip(1, 0, 4), clip(2, 3, 6, -1, ClipKind::audio, 0) },
          "equal_power",
          { { 1, { 1, 0, 1 } }, { 2, { 1, 1, 0 } } } },
        { "unloaded clips are skipped", { clip(-1, 0, 4), clip(2, 3, 6) }, "equal_power", { { 2, {} } } },
    };
    const std::vector<TimelineRow> rows { row(1), row(2) };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto resolved = resolveClipFades(c.clips, rows, c.mode, {});
        ASSERT_EQ(resolved.size(), c.expected.size());
        for (const auto& [id, fades] : c.expected)
        {
            SCOPED_TRACE(id);
            EXPECT_EQ(resolved.at(id).fadeCurve, fades.fadeCurve);
            EXPECT_NEAR(resolved.at(id).fadeInSec, fades.fadeInSec, 1e-9);
            EXPECT_NEAR(resolved.at(id).fadeOutSec, fades.fadeOutSec, 1e-9);
        }
    }
}

class ClipFadesEngineTest : public testing::FakeEngineTest
{
};

TEST_F(ClipFadesEngineTest, OneBatchCallWithEveryEntryElseOneCallPerClip)
{
    const std::vector<TimelineRow> rows { row(1) };
    const auto fades = resolveClipFades({ clip(4, 0, 4), clip(9, 3, 6) }, rows, "equal_power", {});

    ASSERT_TRUE(finish(applyClipFadesToEngine(fades)).succeeded());
    ASSERT_EQ(methodsCalled(), (std::vector<std::string> { "updateClipFadesBatch" }));
    const auto updates = testing::clipBatchRecords(calls[0].arguments);
    ASSERT_EQ(updates.size(), 2u);
    const auto second = reply::stringKeyedMap(updates[1]);
    EXPECT_EQ(reply::integerOr(reply::entry(second, "clip"), -1), 9);
    EXPECT_EQ(reply::realOr(reply::entry(second, "fadeInSec"), -1), 1.0);
    EXPECT_EQ(reply::realOr(reply::entry(second, "fadeOutSec"), -1), 0.0);
    EXPECT_EQ(reply::integerOr(reply::entry(second, "fadeCurve"), -1), 1);

    calls.clear();
    answers["updateClipFadesBatch"] = platformError();
    ASSERT_TRUE(finish(applyClipFadesToEngine(fades)).succeeded());
    EXPECT_EQ(methodsCalled(), (std::vector<std::string> { "updateClipFadesBatch", "setClipFades", "setClipFades" }));

    calls.clear();
    ASSERT_TRUE(finish(applyClipFadesToEngine({})).succeeded());
    EXPECT_TRUE(calls.empty());
}

} // namespace
} // namespace tramelo
