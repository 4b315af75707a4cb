// The row page's value state on fake time: overrides over stale read-backs,
// the refresh hold, the deferred refresh that is never downgraded, and the
// spacing of playback read-backs.
#include "app/widgets/effects_panel/effect_param_values.h"

#include "embedding/async/run_detached.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "tramelo_engine/reply_values.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;
using namespace std::chrono_literals;

// Runs the value state against recording services and a fake clock, so holds and expiries are
// checked to the millisecond without waiting. Each service call is written down as text, and the
// tests compare those lists.
class EffectParamValuesTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        EffectParamValues::Services s;
        // The services capture the fixture and read its fields when called, so a test can change
        // mutable_ or historySteps midway and the next call sees it.
        s.canMutateProject = [this] { return mutable_; };
        s.onEffectParamLive = [this](std::int64_t row, std::int64_t index, const std::string& name, const EncodableValue& v) -> async::Task<> {
            sent.push_back(std::to_string(row) + "/" + std::to_string(index) + " " + name + " = " + reply::textForm(v));
            co_return;
        };
        // The record leaves out row and index; a commit is checked by its name and its old and new
        // value.
        s.onEffectParamCommitted = [this](std::int64_t, std::int64_t, const std::string& name, const EncodableValue& a,
                                          const EncodableValue& b) -> async::Task<> {
            commits.push_back(name + " " + reply::textForm(a) + " -> " + reply::textForm(b));
            co_return;
        };
        s.refetchAll = [this] { refetches.push_back("full"); };
        s.refetchForPlayback = [this] { refetches.push_back("playback"); };
        s.historyStepCount = [this] { return historySteps; };
        values = std::make_unique<EffectParamValues>(s, scheduler);
    }

    void TearDown() override
    {
        // The value state works on the fixture's scheduler, so it is destroyed before the base
        // class tears down.
        values.reset();
        FakeTimeTest::TearDown();
    }

    // Sends one live edit on row 3 and lets the detached task settle, so that a test can look at
    // what was sent right after the call.
    void live(std::int64_t index, const std::string& name, EncodableValue v)
    {
        async::runDetached(values->setTrackEffectParam(keys, 3, index, name, std::move(v)));
        settle();
    }

    EncodableValue shownValue(const std::vector<ParameterDescription>& read, std::size_t i) const
    {
        return parameterEntry(read[i], "value");
    }

    // Slot keys by effect index. Overrides are stored under these strings and not under the index,
    // which is how they stay with an effect that moves.
    std::vector<std::string> keys { "Reverb#1", "Compressor#1" };
    bool mutable_ = true;
    std::uint64_t historySteps = 0;
    std::vector<std::string> sent, commits, refetches;
    std::unique_ptr<EffectParamValues> values;
};

TEST_F(EffectParamValuesTest, ADragDuringPlaybackKeepsItsValueUntilTheEngineReportsIt)
{
    const std::vector<ParameterDescription> stale { testing::describeParameter({ { "name", "Mix" }, { "value", 0.2 } }) };
    live(0, "Mix", 0.4);
    // A refused request is not lost: it leaves a deferred refresh behind, of the playback kind
    // until something asks for a full one.
    EXPECT_FALSE(values->beginPlaybackRefetch()) << "held: no read-back while the drag runs";
    EXPECT_TRUE(values->hasDeferredRefresh());
    EXPECT_TRUE(values->deferredRefreshIsPlayback());
    scheduler.advance(300ms);
    live(0, "Mix", 0.5);
    // The commit restarts the hold. It comes 300 ms after the first edit, so the refresh is due at
    // 1200 ms on the fake clock, not at 900.
    values->commitTrackEffectParam(3, 0, "Mix", 0.2, 0.5);
    settle();
    EXPECT_EQ(sent, (std::vector<std::string> { "3/0 Mix = 0.4", "3/0 Mix = 0.5" }));
    EXPECT_EQ(commits, (std::vector<std::string> { "Mix 0.2 -> 0.5" }));
    EXPECT_FALSE(values->deferredRefreshIsPlayback()) << "the commit upgrades it to full";

    // The engine's list still says 0.2, and the merge replaces that with the pending 0.5.
    EXPECT_EQ(shownValue(values->mergePendingOverrides(keys, 0, stale), 0), EncodableValue(0.5)) << "no jump back";
    scheduler.advance(899ms);
    EXPECT_TRUE(refetches.empty());
    scheduler.advance(1ms);
    EXPECT_EQ(refetches, (std::vector<std::string> { "full" })) << "900 ms after the commit";

    // The difference of 0.0000004 is inside the tolerance, so the engine's own figure is shown and
    // the override dropped. Only 900 ms have passed since the edit, less than the 2 s an override
    // lasts, so it is the confirmation that ends it.
    const std::vector<ParameterDescription> caughtUp { testing::describeParameter({ { "name", "Mix" }, { "value", 0.5000004 } }) };
    EXPECT_EQ(shownValue(values->mergePendingOverrides(keys, 0, caughtUp), 0), EncodableValue(0.5000004));
    EXPECT_TRUE(values->pendingOverrides().empty()) << "confirmed within 0.000001";
}

TEST_F(EffectParamValuesTest, OverridesAreFoundByIdThenNameAndKeepTheirKind)
{
    // A read-back confirms an override when both are numbers within the tolerance, whether integer
    // or real, or when both are equal text. The number 3 against the text "3" differs in kind and
    // confirms nothing, so the pending integer is shown. In the last case the names differ, so the
    // read value passes through and the override stays for its own parameter.
    const struct
    {
        const char* what;
        EncodableValue pending;
        ParameterDescription read;
        EncodableValue shown;
        bool kept;
    } cases[] = {
        { "text confirmed only exactly", "Mode 3", testing::describeParameter({ { "name", "Mode" }, { "value", "Mode 3 " } }), "Mode 3", true },
        { "text confirmed", "Mode 3", testing::describeParameter({ { "name", "Mode" }, { "value", "Mode 3" } }), "Mode 3", false },
        { "switch", true, testing::describeParameter({ { "name", "Mode" }, { "value", false } }), true, true },
        { "number against text", 3, testing::describeParameter({ { "name", "Mode" }, { "value", "3" } }), 3, true },
        { "integer against real", 3, testing::describeParameter({ { "name", "Mode" }, { "value", 3.0000001 } }), 3.0000001, false },
        { "by id first", 0.7, testing::describeParameter({ { "id", "Mode" }, { "name", "Other" }, { "value", 0.1 } }), 0.7, true },
        { "another parameter", 0.7, testing::describeParameter({ { "name", "Modes" }, { "value", 0.1 } }), 0.1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share one value state; without this an override left by a kept case would
        // reach the next one.
        values->clearOverrides();
        // The padded name must be trimmed before it is stored, or it would match none of the
        // descriptions.
        values->rememberPendingOverride(keys, 1, " Mode ", c.pending);
        const auto merged = values->mergePendingOverrides(keys, 1, { c.read });
        EXPECT_EQ(shownValue(merged, 0), c.shown);
        EXPECT_EQ(values->pendingOverrides().size(), c.kept ? 1u : 0u);
    }
}

TEST_F(EffectParamValuesTest, OverridesFollowTheirSlotAndExpire)
{
    // The key is the slot key, a NUL and the trimmed name. The NUL is appended as a character,
    // because a string literal passed as a C string would end at it. An index past the end of the
    // keys falls back to "idx:5".
    EXPECT_EQ(EffectParamValues::overrideKey(keys, 1, " Drive "), std::string("Compressor#1") + '\0' + "Drive");
    EXPECT_EQ(EffectParamValues::overrideKey(keys, 5, "Drive"), std::string("idx:5") + '\0' + "Drive");

    live(1, "Ratio", 4.0);
    // The same two slots swapped. The override was made at index 1 and must now be found at index
    // 0.
    const std::vector<std::string> moved { "Compressor#1", "Reverb#1" };
    const std::vector<ParameterDescription> read { testing::describeParameter({ { "name", "Ratio" }, { "value", 2.0 } }) };
    EXPECT_EQ(shownValue(values->mergePendingOverrides(moved, 0, read), 0), EncodableValue(4.0)) << "the effect moved to index 0";

    scheduler.advance(1500ms);
    live(1, "Ratio", 5.0);
    // 3000 ms after the first edit but 1500 after the second: had the second not restarted the
    // time, the override would be gone by now.
    scheduler.advance(1500ms);
    EXPECT_EQ(shownValue(values->mergePendingOverrides(keys, 1, read), 0), EncodableValue(5.0)) << "the second edit restarted the 2 s";
    // Brings the time since the second edit to 2001 ms, just past the 2 s.
    scheduler.advance(501ms);
    EXPECT_EQ(shownValue(values->mergePendingOverrides(keys, 1, read), 0), EncodableValue(2.0)) << "then the engine's value wins";
    EXPECT_TRUE(values->pendingOverrides().empty());
}

TEST_F(EffectParamValuesTest, AnEngineThatKeepsAnotherValueIsReadAgainWhenTheOverrideExpires)
{
    // The engine snaps -2.3 dB to its 0.5 dB step and keeps reporting -2.5.
    const std::vector<ParameterDescription> snapped { testing::describeParameter({ { "name", "Volume" }, { "value", -2.5 } }) };
    live(0, "Volume", -2.3);
    values->commitTrackEffectParam(3, 0, "Volume", -2.5, -2.3);
    settle();
    scheduler.advance(900ms);
    ASSERT_EQ(refetches, (std::vector<std::string> { "full" }));
    // -2.5 is too far from -2.3 to confirm it, so the merge keeps the override and also arms a
    // playback refresh for the moment it runs out. Without that refresh the page would go on
    // showing a value the engine does not hold.
    EXPECT_EQ(shownValue(values->mergePendingOverrides(keys, 0, snapped), 0), EncodableValue(-2.3)) << "the override still stands";
    EXPECT_TRUE(values->hasDeferredRefresh()) << "a read-back waits for the override to expire";
    EXPECT_TRUE(values->deferredRefreshIsPlayback());

    // 900 + 1100 is exactly 2000 ms since the edit, when the override still stands; the next
    // millisecond ends it and fires the read.
    scheduler.advance(1100ms);
    EXPECT_EQ(refetches.size(), 1u) << "not before the 2 s are over";
    scheduler.advance(1ms);
    EXPECT_EQ(refetches, (std::vector<std::string> { "full", "playback" }));
    EXPECT_EQ(shownValue(values->mergePendingOverrides(keys, 0, snapped), 0), EncodableValue(-2.5)) << "then the engine's value wins";
    EXPECT_TRUE(values->pendingOverrides().empty());
    EXPECT_FALSE(values->hasDeferredRefresh()) << "nothing left to wait for";
}

// The clock does not move in this test, so no override can end by its age. What ends it is that
// the history step count differs from the one at the time of the send.
TEST_F(EffectParamValuesTest, AnUndoOrRedoSinceTheSendEndsItsOverride)
{
    const auto read = [](double v) { return std::vector<ParameterDescription> { testing::describeParameter({ { "name", "Mix" }, { "value", v } }) }; };
    live(0, "Mix", 0.5);
    values->commitTrackEffectParam(3, 0, "Mix", 0.2, 0.5);
    ++historySteps; // the commit undone at once: the engine holds 0.2 again
    EXPECT_EQ(shownValue(values->mergePendingOverrides(keys, 0, read(0.2)), 0), EncodableValue(0.2)) << "the undone value is shown";
    EXPECT_TRUE(values->pendingOverrides().empty());

    live(0, "Mix", 0.6);
    // This edit was sent with the count already at 1, so the earlier undo does not touch it; the
    // next step to 2 does.
    EXPECT_EQ(shownValue(values->mergePendingOverrides(keys, 0, read(0.2)), 0), EncodableValue(0.6)) << "a value sent after the undo stands";
    ++historySteps;
    EXPECT_EQ(shownValue(values->mergePendingOverrides(keys, 0, read(0.5)), 0), EncodableValue(0.5)) << "and a redo ends it too";
}

TEST_F(EffectParamValuesTest, LiveEditsAreGatedAndBlankNamesKeepNothing)
{
    // A refused edit must leave no trace: nothing is sent and no hold starts, since a hold would
    // put off read-backs for a change that was not made.
    mutable_ = false;
    live(0, "Mix", 0.3);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(values->isHeld());
    mutable_ = true;
    // A blank name gives no usable key, so no override is remembered, but the edit is sent and the
    // hold starts as usual.
    live(0, "  ", 0.3);
    EXPECT_EQ(sent.size(), 1u) << "a blank name still reaches the engine";
    EXPECT_TRUE(values->pendingOverrides().empty());
    EXPECT_TRUE(values->isHeld());
}

TEST_F(EffectParamValuesTest, PlaybackReadBacksAreSpacedAndNeverOverlap)
{
    ASSERT_TRUE(values->beginPlaybackRefetch());
    EXPECT_FALSE(values->beginPlaybackRefetch()) << "one in flight";
    // Without this call the read would still count as in flight, and the refusal below would say
    // nothing about the spacing.
    values->endPlaybackRefetch();
    scheduler.advance(50ms);
    EXPECT_FALSE(values->beginPlaybackRefetch()) << "50 ms after the last";
    scheduler.advance(40ms);
    EXPECT_TRUE(values->beginPlaybackRefetch()) << "90 ms after the last";
    values->endPlaybackRefetch();
}

TEST_F(EffectParamValuesTest, AnArmedFullRefreshIsNeverDowngraded)
{
    live(0, "Mix", 0.3);
    EXPECT_FALSE(values->beginPlaybackRefetch());
    EXPECT_TRUE(values->deferredRefreshIsPlayback());
    // Sent during the same hold, the commit turns the waiting playback refresh into a full one.
    // The playback request that follows must not turn it back, or the full read due after a commit
    // would be lost.
    values->commitTrackEffectParam(3, 0, "Mix", 0.2, 0.3);
    EXPECT_FALSE(values->deferredRefreshIsPlayback());
    EXPECT_FALSE(values->beginPlaybackRefetch());
    EXPECT_FALSE(values->deferredRefreshIsPlayback()) << "a later playback request leaves it full";
    scheduler.advance(900ms);
    EXPECT_EQ(refetches, (std::vector<std::string> { "full" }));
    EXPECT_TRUE(values->deferredRefreshIsPlayback()) << "back to playback after firing";

    // True asks for the playback kind. The hold ended 900 ms after the commit, so the delay is
    // zero, and advancing by 0 ms lets a timer that is due now run.
    values->scheduleDeferredRefresh(true);
    scheduler.advance(0ms);
    EXPECT_EQ(refetches.back(), "playback") << "a hold already over fires at once";

    live(0, "Mix", 0.4);
    values->scheduleDeferredRefresh(true);
    values->dispose();
    // Two seconds outlast the 900 ms hold, so a timer that survived disposal would have added a
    // third entry. The overrides are gone because of the disposal, as no merge has run since to
    // drop them.
    scheduler.advance(2s);
    EXPECT_EQ(refetches.size(), 2u) << "disposal cancels the timer";
    EXPECT_TRUE(values->pendingOverrides().empty());
}

TEST_F(EffectParamValuesTest, DisplayedParamsCompareNamesAndValuesOnly)
{
    const auto param = [](const char* name, EncodableValue v, double max) {
        return testing::describeParameter({ { "name", name }, { "value", v }, { "max", max } });
    };
    const std::vector<ParameterDescription> shown { param("Mix", 0.5, 1.0), param("Mode", "A", 1.0) };
    // The maxima differ and Mix is off by 0.0000004, and the lists still count as the same.
    // Another text value, a missing entry or another name makes them differ.
    EXPECT_TRUE(sameDisplayedParams({ param("Mix", 0.5000004, 2.0), param("Mode", "A", 5.0) }, shown));
    EXPECT_FALSE(sameDisplayedParams({ param("Mix", 0.5, 1.0), param("Mode", "B", 1.0) }, shown));
    EXPECT_FALSE(sameDisplayedParams({ param("Mix", 0.5, 1.0) }, shown));
    EXPECT_FALSE(sameDisplayedParams({ param("Mix", 0.5, 1.0), param("Tone", "A", 1.0) }, shown));
}

TEST(EffectParamValuesServices, EveryServiceIsRequired)
{
    async::FakeScheduler scheduler;
    // A default Services holds empty functions, so the constructor must refuse it at once instead
    // of failing later at the first call.
    EXPECT_THROW(EffectParamValues({}, scheduler), std::invalid_argument);
}

} // namespace
} // namespace tramelo
