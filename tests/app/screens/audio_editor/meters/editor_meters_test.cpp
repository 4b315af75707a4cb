/*
 * Checks when the meters ask the engine for levels, when they stop, and how the shown levels then
 * fall to zero. A test sets the fake engine's answer, starts the polling and moves the fake clock,
 * usually by one poll interval. The recorded calls then tell what was asked, and the bus tells
 * which replies were taken. The doubles stand in for the editor around the meters: their flags
 * decide whether polling is wanted, and halos, notices and lane closes are read back from them.
 */
#include "app/screens/audio_editor/meters/editor_meters.h"

#include "app/ui/app_haptics.h"
#include "tests/app/screens/audio_editor/meters/editor_meter_doubles.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace tramelo::testing
{
namespace
{

using std::chrono::milliseconds;

// The meters area against a fake engine behind the real channel, on fake time.
class EditorMetersTest : public FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        meters = makeMeters();
        // Two rows and the master make three groups, the number meterList sends by default.
        meters->syncToRowCount(2);
    }

    void TearDown() override
    {
        // The meters work on services built over the base fixture's scheduler, so they go before
        // the base is torn down.
        meters.reset();
        FakeEngineTest::TearDown();
    }

    std::unique_ptr<EditorMeters> makeMeters() { return std::make_unique<EditorMeters>(doubles.store(), doubles.services()); }

    // Builds the packed reply: five values a group, in the order peak left, peak right, RMS left,
    // RMS right and clip flag, with the master's group first. The default three groups give 15
    // values, and the clip flag stays at 0.
    static EncodableValue meterList(double level, int groups = 3)
    {
        EncodableList list;
        for (int g = 0; g < groups; ++g)
            for (const double v : { level, level, level, level, 0.0 })
                list.emplace_back(v);
        return EncodableValue(list);
    }

    void answerMeters(double level) { answers["getAllMeterValues"] = success(meterList(level)); }

    // Moves the clock, then lets the requests and replies this caused run to their end, so a test
    // can read the bus right after. The default step is one tick. A failed assertion in here
    // leaves only this helper, not the test that called it.
    void step(milliseconds by = EditorMeters::pollInterval)
    {
        scheduler.advance(by);
        ASSERT_TRUE(settle());
    }

    int callCount(const std::string& method) const
    {
        int n = 0;
        for (const auto& call : calls)
            n += call.method == method ? 1 : 0;
        return n;
    }

    // Gives the enabled argument of each master switch call in call order, so one comparison
    // checks both the number of switches and their direction.
    std::vector<bool> meteringSwitches() const
    {
        std::vector<bool> switched;
        for (const auto& call : calls)
            if (call.method == "setMasterMeterEnabled")
                switched.push_back(call.arguments.as<EncodableMap>().at(EncodableValue("enabled")).as<bool>());
        return switched;
    }

    // Declared before the meters, and so destroyed after them. The two references below let a test
    // set the doubles' own flags under short names.
    EditorMeterDoubles doubles { scheduler };
    bool& playing = doubles.playing;
    bool& pianoRollMaximised = doubles.pianoRollMaximised;
    std::unique_ptr<EditorMeters> meters;
};

TEST_F(EditorMetersTest, PollsEveryThirtyThreeMillisecondsWhileWanted)
{
    answerMeters(0.5);
    // The visibility check alone starts the polling here; startMeterPolling is not called.
    meters->syncMeterPollingForVisibility();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(meters->pollingActive());
    EXPECT_EQ(callCount("getAllMeterValues"), 0) << "the first tick comes 33 ms after the start";
    // 32 ms and then 1 ms more pin the tick to exactly 33 ms: one that came early or late would
    // fail one of the two counts.
    step(milliseconds(32));
    EXPECT_EQ(callCount("getAllMeterValues"), 0);
    step(milliseconds(1));
    EXPECT_EQ(callCount("getAllMeterValues"), 1);
    EXPECT_EQ(meters->meters().master()->peakLeft(), 0.5);
    EXPECT_EQ(meters->meters().rows()[1]->rmsRight(), 0.5);
    step();
    step();
    EXPECT_EQ(callCount("getAllMeterValues"), 3);
    // After three polls there is still one switch call of each kind: metering is turned on per
    // start, not per tick.
    EXPECT_EQ(meteringSwitches(), std::vector<bool> { true });
    EXPECT_EQ(callCount("setRowMetersEnabled"), 1);
}

TEST_F(EditorMetersTest, PollsOnlyWhileMetersAreWanted)
{
    struct Case
    {
        const char* name;
        bool playing;
        bool pianoRollMaximised;
        bool wanted;
    };
    const Case cases[] = {
        { "playing", true, false, true },
        { "stopped", false, false, false },
        { "piano roll fills the screen", true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The assignment destroys the meters of the case before. The calls are cleared after it,
        // so nothing recorded until then counts for the new case.
        meters = makeMeters();
        calls.clear();
        playing = c.playing;
        pianoRollMaximised = c.pianoRollMaximised;
        // An explicit start is no override: where the flags say no, it neither polls nor switches
        // the engine's metering on.
        meters->startMeterPolling();
        step();
        EXPECT_EQ(meters->pollingActive(), c.wanted);
        EXPECT_EQ(callCount("getAllMeterValues"), c.wanted ? 1 : 0);
        EXPECT_EQ(meteringSwitches(), c.wanted ? std::vector<bool> { true } : std::vector<bool> {});
    }
    // The last case sent no switch call, so the list checked below holds just the on and off of
    // this part.
    playing = true;
    pianoRollMaximised = false;
    meters->startMeterPolling();
    // Changing the flag does nothing by itself in this test; the sync call after it makes the
    // meters look again.
    pianoRollMaximised = true;
    meters->syncMeterPollingForVisibility();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(meters->pollingActive());
    EXPECT_EQ(meteringSwitches(), (std::vector<bool> { true, false }));
    // One call turned the row meters on and one turned them off.
    EXPECT_EQ(callCount("setRowMetersEnabled"), 2);
}

TEST_F(EditorMetersTest, AStopDecaysAFullScaleFrameToZeroOnTheThirtyFifthTick)
{
    answerMeters(1.0);
    meters->startMeterPolling();
    step();
    ASSERT_EQ(meters->meters().master()->peakLeft(), 1.0);
    meters->stopMeterPolling();
    ASSERT_TRUE(meters->decaying());
    int ticks = 0;
    // The limit of 100 ends the loop if the levels never reach zero; the count of 35 then fails
    // instead of the test hanging.
    while (! meters->meters().isAllZero() && ticks < 100)
    {
        step();
        ++ticks;
    }
    EXPECT_EQ(ticks, 35);
    EXPECT_FALSE(meters->decaying()) << "the timer ends after the first all-zero tick";
    // The one call is the poll before the stop: the decay works on the frames already there and
    // asks the engine for nothing.
    EXPECT_EQ(callCount("getAllMeterValues"), 1);
    // Key -1 is the master. Its hold has gone with the silence and does not wait for its own slow
    // fall.
    EXPECT_EQ(meters->heldPeakDbForRow(-1, *meters->meters().master()), -std::numeric_limits<double>::infinity());
}

TEST_F(EditorMetersTest, PollingDuringADecayCancelsIt)
{
    answerMeters(1.0);
    meters->startMeterPolling();
    step();
    meters->stopMeterPolling();
    step();
    step();
    // The level is copied as a number, so it can still be compared after the bus has moved on to
    // other frames.
    const auto decayed = meters->meters().master()->peakLeft();
    ASSERT_LT(decayed, 1.0);

    answerMeters(0.25);
    // The new start ends the decay timer but does not zero the frames, so the picture has no gap
    // before the first reply 33 ms later.
    meters->startMeterPolling();
    EXPECT_FALSE(meters->decaying());
    step(milliseconds(32));
    EXPECT_EQ(meters->meters().master()->peakLeft(), decayed) << "the meters continue from their decayed values";
    step(milliseconds(1));
    EXPECT_EQ(meters->meters().master()->peakLeft(), 0.25);
}

TEST_F(EditorMetersTest, ATickWithARequestOutIsSkippedAndALateReplyIsDropped)
{
    // Replies to this method are kept back until releaseHeld, which leaves the first request open
    // over the next two ticks.
    held.insert("getAllMeterValues");
    meters->startMeterPolling();
    step();
    step();
    step();
    EXPECT_EQ(callCount("getAllMeterValues"), 1) << "ticks are skipped, never queued";

    // Answered after the stop: it must not overwrite the decay.
    meters->stopMeterPolling();
    // No reply had come before the stop, so the frames were still zero and there was nothing to
    // decay. Had the 0.9 been taken, it would show here.
    releaseHeld(success(meterList(0.9)));
    ASSERT_TRUE(settle());
    EXPECT_EQ(meters->meters().master(), MeterBus::zeroFrame());

    // Nor does a reply of an earlier run land in a later one.
    held.insert("getAllMeterValues");
    meters->startMeterPolling();
    step();
    meters->stopMeterPolling();
    // Polling is active again when the old reply arrives, so a check for active polling would let
    // it through. The reply has to be matched to the run that asked for it.
    meters->startMeterPolling();
    releaseHeld(success(meterList(0.7)));
    ASSERT_TRUE(settle());
    EXPECT_EQ(meters->meters().master()->peakLeft(), 0.0);
    held.clear();
    answerMeters(0.3);
    step();
    EXPECT_EQ(meters->meters().master()->peakLeft(), 0.3) << "the new run's request went out";
}

TEST_F(EditorMetersTest, EngineFailuresAndEmptyRepliesKeepTheFrames)
{
    answerMeters(0.5);
    meters->startMeterPolling();
    step();
    // Keeping the frame pointer lets the loop check that the very same object stays, not just an
    // equal one.
    const auto frame = meters->meters().master();
    // An error, an empty list and a null value are the three replies without levels. None of them
    // may zero the meters or end the polling.
    for (const auto& reply : { platformError(), success(EncodableValue(EncodableList {})), success(EncodableValue()) })
    {
        answers["getAllMeterValues"] = reply;
        step();
        EXPECT_EQ(meters->meters().master(), frame);
    }
    answerMeters(0.6);
    step();
    EXPECT_EQ(meters->meters().master()->peakLeft(), 0.6) << "the next tick tries again";
}

TEST_F(EditorMetersTest, AStopWithoutDecayZeroesAtOnce)
{
    answerMeters(1.0);
    meters->startMeterPolling();
    step();
    // With false the frames go to zero in this call, with no tick needed.
    meters->stopMeterPolling(false);
    EXPECT_TRUE(meters->meters().isAllZero());
    EXPECT_FALSE(meters->decaying());
    EXPECT_FALSE(meters->pollingActive());
}

TEST_F(EditorMetersTest, ARowCountChangeReplacesTheBus)
{
    answerMeters(0.5);
    meters->startMeterPolling();
    step();
    MeterBus* before = &meters->meters();
    meters->syncToRowCount(2);
    EXPECT_EQ(&meters->meters(), before) << "the same count keeps the bus";
    // Polling is left running across the change, and the new bus starts from zero frames.
    meters->syncToRowCount(1);
    EXPECT_NE(&meters->meters(), before);
    EXPECT_EQ(meters->meters().rowCount(), 1);
    EXPECT_EQ(meters->meters().rows()[0], MeterBus::zeroFrame());
    // The answer still carries three groups; the bus for one row takes the first two and ignores
    // the last.
    step();
    EXPECT_EQ(meters->meters().rows()[0]->peakLeft(), 0.5) << "the new bus is the one polled";
    EXPECT_EQ(doubles.heldDb.count(0), 1u) << "its holds are the row table's";
}

TEST_F(EditorMetersTest, CollapsingTheMasterMeterClosesItsAutomationLane)
{
    meters->setMasterMeterExpandedState(true);
    EXPECT_TRUE(meters->masterMeterExpanded());
    // Expanding must not close the lane, so the count is checked before the collapse too.
    EXPECT_EQ(doubles.laneCloses, 0);
    meters->setMasterMeterExpandedState(false);
    EXPECT_FALSE(meters->masterMeterExpanded());
    EXPECT_EQ(doubles.laneCloses, 1);
}

TEST_F(EditorMetersTest, MasterHalosLightTheTrimmedKeysForEightHundredMilliseconds)
{
    const auto lit = [this](const char* key) { return doubles.highlighter.activeKeys.value().contains(widgets::HaloKey(key)); };
    // Of the four keys two are blank. The other two are lit under their trimmed names, so the
    // spaces around the first must not become part of its key.
    meters->triggerMasterHalos({ " master:gain ", "", "  ", "master:param:gain" });
    EXPECT_TRUE(lit("master:gain"));
    EXPECT_TRUE(lit("master:param:gain"));
    EXPECT_EQ(doubles.highlighter.pendingExpiries(), 2u) << "blank keys are dropped";
    step(milliseconds(799));
    EXPECT_TRUE(lit("master:gain"));
    step(milliseconds(1));
    EXPECT_FALSE(lit("master:gain"));
    EXPECT_FALSE(lit("master:param:gain"));

    // The earlier two keys have already run out, so a count of 0 shows that this call added none.
    meters->triggerMasterHalos({ " ", "" });
    EXPECT_EQ(doubles.highlighter.pendingExpiries(), 0u) << "no key left, no trigger";
}

// The long press on the master gain or pan: a tap and the halos always; the
// request only where the project may change, a notice without rows.
TEST_F(EditorMetersTest, TheMasterAutomationSheetTapsLightsAndChecksTheRows)
{
    struct Case
    {
        const char* name;
        bool mayChangeProject;
        std::size_t rows;
        std::vector<std::string> notices;
    };
    // The viewer case has no rows either and yet gets no notice: the permission is checked before
    // the rows.
    const Case cases[] = {
        { "no rows", true, 0, { "Add a row before automating parameters." } },
        { "a viewer", false, 0, {} },
        { "rows", true, 3, {} },
    };
    std::vector<ui::HapticRequest> taps;
    // The sink is shared by the whole program and this one refers to a local vector. The previous
    // sink is therefore kept, and put back before the vector goes.
    const auto previousSink = ui::AppHaptics::setSink([&](ui::HapticRequest r) { taps.push_back(r); });
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        taps.clear();
        doubles.notices.clear();
        // Halos left from the case before would make the checks below pass without a new trigger.
        doubles.highlighter.clear();
        doubles.mayChangeProject = c.mayChangeProject;
        doubles.projectRows = c.rows;
        EXPECT_TRUE(finish(meters->showMasterMixAutomationSheet({ "master:pan", "master:param:pan" }, "pan")).succeeded());
        EXPECT_EQ(taps, std::vector<ui::HapticRequest> { ui::HapticRequest::mediumImpact });
        EXPECT_TRUE(doubles.highlighter.activeKeys.value().contains(widgets::HaloKey("master:pan")));
        EXPECT_TRUE(doubles.highlighter.activeKeys.value().contains(widgets::HaloKey("master:param:pan")));
        EXPECT_EQ(doubles.notices, c.notices);
    }
    ui::AppHaptics::setSink(previousSink);
    EXPECT_TRUE(calls.empty()) << "nothing reaches the engine";
}

TEST(EditorMetersServices, EveryServiceIsRequired)
{
    async::FakeScheduler scheduler;
    EditorMeterDoubles doubles { scheduler };
    // Each entry takes away one service, and its name is put into the trace so that a failure
    // tells which one was accepted.
    const std::pair<const char*, std::function<void(EditorMeters::Services&)>> removals[] = {
        { "isPlaying", [](auto& s) { s.isPlaying = nullptr; } },
        { "pianoRollMaximised", [](auto& s) { s.pianoRollMaximised = nullptr; } },
        { "pitchEditorMaximised", [](auto& s) { s.pitchEditorMaximised = nullptr; } },
        { "holdClock", [](auto& s) { s.holdClock = nullptr; } },
        { "closeMasterAutomationLane", [](auto& s) { s.closeMasterAutomationLane = nullptr; } },
        { "highlighter", [](auto& s) { s.highlighter = nullptr; } },
        { "allowProjectMutation", [](auto& s) { s.allowProjectMutation = nullptr; } },
        { "rowCount", [](auto& s) { s.rowCount = nullptr; } },
        { "showSmallNotice", [](auto& s) { s.showSmallNotice = nullptr; } },
    };
    for (const auto& [name, remove] : removals)
    {
        SCOPED_TRACE(name);
        // A fresh, complete set for each entry: just one service is missing at a time, so it alone
        // must cause the throw.
        auto services = doubles.services();
        remove(services);
        EXPECT_THROW(EditorMeters(doubles.store(), std::move(services)), std::invalid_argument);
    }
}

} // namespace
} // namespace tramelo::testing
