/*
 * Drives the visualizer's state without a view, against a fake engine whose answers and clock the
 * test controls. A test sets or holds an answer, makes the state, and advances the scheduler by
 * poll intervals; then it compares the recorded calls, the change count and the samples and
 * spectrum the state shows. Gestures are sent as the separate calls a view would make. The gain
 * that magnifies quiet waveforms is checked on its own at the end.
 */
#include "app/screens/audio_editor/visualizer/top_bar_master_visualizer_state.h"

#include "app/screens/audio_editor/visualizer/top_bar_spectrum_analyzer.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace tramelo::testing
{
namespace
{

using Mode = TopBarVisualizerMode;
using State = TopBarMasterVisualizerState;
// The one key for setting an answer, holding it back and counting the calls, so it must equal the
// name the state really calls.
constexpr auto waveformMethod = "getRecentMasterStereoWaveform";

class TopBarMasterVisualizerStateTest : public FakeEngineTest
{
protected:
    // The state goes before the base fixture takes down the engine and scheduler it polls through.
    void TearDown() override
    {
        state.reset();
        FakeEngineTest::TearDown();
    }

    // Settling runs what the constructor started. An active state has therefore made its first
    // poll on return and, unless the answer is held, has taken it in.
    void make(bool active = true)
    {
        state = std::make_unique<State>(bus, active, lifecycle,
                                        State::Services { .changed = [this] {
                                                             ++changes;
                                                             if (throwOnChange)
                                                             {
                                                                 // Cleared before the throw, so just one notification
                                                                 // fails and the polls after it can show that they
                                                                 // still work.
                                                                 throwOnChange = false;
                                                                 throw std::runtime_error("paint input broke");
                                                             }
                                                         },
                                                          .showModeMenu = [this] { ++menus; } });
        ASSERT_TRUE(settle());
    }

    // 2048 stereo frames of a sine whose phase moves with each block.
    void answerBlock(double amplitude = 0.5)
    {
        EncodableList list;
        for (int i = 0; i < 2048; ++i)
        {
            // 64 full cycles in 2048 frames put the peak in bin 64. A cycle is 32 frames long, so
            // a shift of 7 frames makes the next block differ from this one.
            const double v = amplitude * std::sin(2.0 * std::numbers::pi * (i + blockShift) * 64 / 2048.0);
            list.emplace_back(v);
            list.emplace_back(v);
        }
        blockShift += 7;
        // The answer stays until it is replaced: a step without a new answerBlock brings the very
        // same samples again.
        answers[waveformMethod] = success(EncodableValue(list));
    }

    void step(std::chrono::milliseconds by = State::pollInterval)
    {
        scheduler.advance(by);
        ASSERT_TRUE(settle());
    }

    // Counts only the waveform requests, as other calls, such as the one for the sample rate, are
    // recorded in the same list.
    int polls() const
    {
        int n = 0;
        for (const auto& call : calls)
            n += call.method == waveformMethod ? 1 : 0;
        return n;
    }

    MeterBus bus { 0, [](const MeterBus&) { return false; } };
    ui::AppLifecycle lifecycle;
    std::unique_ptr<State> state;
    int changes = 0;
    int menus = 0;
    bool throwOnChange = false;
    int blockShift = 0;
};

TEST_F(TopBarMasterVisualizerStateTest, FiveTapsCycleThroughEveryModeBackToTheSpectrum)
{
    make(false);
    std::vector<Mode> seen;
    for (int i = 0; i < 5; ++i)
    {
        state->tap();
        seen.push_back(state->mode());
    }
    EXPECT_EQ(seen, (std::vector<Mode> { Mode::bars, Mode::meter, Mode::scope, Mode::waveform, Mode::spectrum }));
}

TEST_F(TopBarMasterVisualizerStateTest, AHoldOpensTheMenuAndTheTapEndingItDoesNotSwitch)
{
    make(false);
    state->tapDown();
    // Stops one millisecond short of the hold, so the next step shows that the menu opens at the
    // limit and not before.
    step(State::holdToOpenMenu - std::chrono::milliseconds(1));
    EXPECT_EQ(menus, 0);
    step(std::chrono::milliseconds(1));
    EXPECT_EQ(menus, 1);
    // The release and the tap arrive as two calls. The hold has marked the gesture, so this tap is
    // used up without switching the mode.
    state->tapUp();
    state->tap();
    EXPECT_EQ(state->mode(), Mode::spectrum);

    // The next plain tap switches again, and a short press opens nothing.
    state->tapDown();
    step(std::chrono::milliseconds(100));
    state->tapUp();
    state->tap();
    // A full hold length after the early release: a timer still running from the press would open
    // the menu now.
    step(State::holdToOpenMenu);
    EXPECT_EQ(state->mode(), Mode::bars);
    EXPECT_EQ(menus, 1);

    state->secondaryTap();
    EXPECT_EQ(menus, 2);
    // A secondary tap leaves no mark behind, so the plain tap after it switches at once.
    state->tap();
    EXPECT_EQ(state->mode(), Mode::meter);
}

TEST_F(TopBarMasterVisualizerStateTest, ChoosingAModeFromTheMenu)
{
    make(false);
    const int before = changes;
    state->chooseMode(Mode::spectrum);
    // Choosing the mode already shown must not cause a repaint.
    EXPECT_EQ(changes, before);
    // Stopped, another mode repaints without polling.
    state->chooseMode(Mode::scope);
    EXPECT_EQ(state->mode(), Mode::scope);
    EXPECT_GT(changes, before);
    step();
    EXPECT_EQ(polls(), 0);
}

TEST_F(TopBarMasterVisualizerStateTest, PollsOneRequestAtATimeForTwoThousandFortyEightFrames)
{
    answerBlock();
    held.insert(waveformMethod);
    make(true);
    EXPECT_EQ(polls(), 1);
    // Two intervals pass while the first request is unanswered, and neither may send a second one.
    step();
    step();
    EXPECT_EQ(polls(), 1);
    EXPECT_EQ(calls.back().arguments, EncodableValue(EncodableMap { { EncodableValue("sampleCount"), EncodableValue(2048) } }));
    held.clear();
    // Clearing the set lets later requests through, but the one already waiting needs its answer
    // handed over here.
    releaseHeld(answers[waveformMethod]);
    ASSERT_TRUE(settle());
    EXPECT_EQ(state->samples().size(), 4096u);
    EXPECT_EQ(state->spectrum().size(), 1025u);
    step();
    EXPECT_EQ(polls(), 2);
}

TEST_F(TopBarMasterVisualizerStateTest, TheMeterModeStopsPollingAndLeavingItPollsAtOnce)
{
    answerBlock();
    make(true);
    state->chooseMode(Mode::bars);
    step();
    const int whilePolling = polls();
    EXPECT_GE(whilePolling, 2);

    state->chooseMode(Mode::meter);
    EXPECT_FALSE(state->polling());
    step();
    step();
    EXPECT_EQ(polls(), whilePolling);
    // The meter mode keeps the last picture.
    EXPECT_FALSE(state->samples().empty());

    state->chooseMode(Mode::bars);
    // No time is advanced, so the extra poll comes from the mode change itself and not from the
    // next interval.
    ASSERT_TRUE(settle());
    EXPECT_EQ(polls(), whilePolling + 1);
}

TEST_F(TopBarMasterVisualizerStateTest, StoppingClearsThePictureAndTheBackgroundKeepsIt)
{
    answerBlock();
    make(true);
    ASSERT_FALSE(state->samples().empty());
    ASSERT_FALSE(state->spectrum().empty());

    lifecycle.setState(ui::AppLifecycleState::hidden);
    EXPECT_FALSE(state->polling());
    const int hiddenPolls = polls();
    step();
    EXPECT_EQ(polls(), hiddenPolls);
    EXPECT_FALSE(state->samples().empty());

    // Polling needs both a visible app and enabled tickers. The tickers go off while the app is
    // hidden, so its return alone must not start the polls again.
    state->setTickersEnabled(false);
    lifecycle.setState(ui::AppLifecycleState::resumed);
    EXPECT_FALSE(state->polling());
    state->setTickersEnabled(true);
    EXPECT_TRUE(state->polling());

    // Only the stop empties the picture; while the app was hidden it was kept for the return.
    state->update(bus, false);
    EXPECT_FALSE(state->polling());
    EXPECT_TRUE(state->samples().empty());
    EXPECT_TRUE(state->spectrum().empty());
}

TEST_F(TopBarMasterVisualizerStateTest, UnchangedSamplesSmoothTowardsTheRawSpectrumThenStopRepainting)
{
    answerBlock();
    make(true);
    // The first poll has nothing to smooth from and takes over the raw spectrum. Smoothing from
    // there towards the same block gives the same values.
    const auto first = state->spectrum();
    step();
    // Same block again: the display moves on from the first poll's copy of the raw spectrum.
    EXPECT_EQ(state->spectrum(), first);
    int settledAt = changes;
    for (int i = 0; i < 5; ++i)
    {
        // Taken again before each step, so the check after the loop concerns the last step alone:
        // by then an unchanged block no longer asks for a repaint.
        settledAt = changes;
        step();
    }
    EXPECT_EQ(changes, settledAt);

    // A silent (failed) answer sinks the spectrum towards the floor.
    answers[waveformMethod] = success(EncodableValue(EncodableList {}));
    step();
    EXPECT_TRUE(state->samples().empty());
    ASSERT_EQ(state->spectrum().size(), first.size());
    EXPECT_LT(state->spectrum()[64], first[64]);
}

TEST_F(TopBarMasterVisualizerStateTest, AFailingPollIsReportedAndPollingGoesOn)
{
    DebugCapture debug;
    answerBlock();
    held.insert(waveformMethod);
    make(true);
    held.clear();
    // Armed only after the state is made, so the failure strikes while the held poll's answer is
    // taken in, not during the start.
    throwOnChange = true;
    releaseHeld(answers[waveformMethod]);
    ASSERT_TRUE(settle());
    EXPECT_NE(debug.text().find("paint input broke"), std::string::npos);
    // The error ends in the debug output and must not also surface as an unhandled asynchronous
    // one.
    EXPECT_TRUE(asyncErrors.empty());
    answerBlock();
    step();
    EXPECT_EQ(polls(), 2);
    EXPECT_EQ(state->samples().size(), 4096u);
}

TEST_F(TopBarMasterVisualizerStateTest, ReadsTheSampleRateOnceAtStart)
{
    answers["getHostSampleRate"] = success(EncodableValue(48000.0));
    make(false);
    EXPECT_EQ(state->sampleRate(), 48000.0);
    EXPECT_EQ(TopBarSpectrumAnalyzer::displayMaxHz(state->sampleRate()), 20000.0);
    // The rate is read when a state is made, so trying another answer takes a new state. The
    // failed read then leaves 44.1 kHz in use.
    state.reset();

    answers["getHostSampleRate"] = MethodReply::makeError("NO_DEVICE", "no device", {});
    make(false);
    EXPECT_EQ(state->sampleRate(), 44100.0);
}

TEST_F(TopBarMasterVisualizerStateTest, FollowsTheMasterFrame)
{
    make(false);
    // The level is the greater of the first two values, 0.6 here, and the last value raises the
    // clip flag.
    bus.updateFromPacked(std::vector<double> { 0.2, 0.6, 0.1, 0.1, 1.0 });
    EXPECT_DOUBLE_EQ(state->level(), 0.6);
    EXPECT_TRUE(state->clipped());
    EXPECT_EQ(state->frame(), bus.master());
}

// A new row count brings a new bus, often made where the old one was.
TEST_F(TopBarMasterVisualizerStateTest, FollowsANewBusMadeWhereTheOldOneWas)
{
    make(false);
    bus.~MeterBus();
    // Built in the storage of the old bus, so its address is the same and comparing addresses
    // would miss the change. The member is again a live object, which the fixture destroys as
    // usual.
    new (&bus) MeterBus(1, [](const MeterBus&) { return false; });
    state->update(bus, false);
    // Five values for the master come first, then five for the single row of the new bus.
    bus.updateFromPacked(std::vector<double> { 0.2, 0.6, 0.1, 0.1, 1.0, 0, 0, 0, 0, 0 });
    EXPECT_DOUBLE_EQ(state->level(), 0.6);
    EXPECT_EQ(state->frame(), bus.master());
}

TEST(TopBarMasterVisualizerGain, MagnifiesQuietBlocksUpToEightTimes)
{
    const struct
    {
        double peak;
        double gain;
    } cases[] = { { 0.1, 8.0 }, { 0.41, 2.0 }, { 0.9, 1.0 }, { 0.00001, 1.0 } };
    for (const auto& c : cases)
        EXPECT_NEAR(State::waveformAutoGain(std::vector<double> { 0.0, -c.peak, c.peak / 2 }), c.gain, 1e-9) << c.peak;
    EXPECT_EQ(State::waveformAutoGain({}), 1.0);
    // Wherever the peak lies in a long block, the odd last sample too, and
    // past a NaN, which counts for nothing.
    for (const std::size_t at : { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 2046 }, std::size_t { 4094 } })
    {
        std::vector<double> block(4095, 0.01);
        block[at] = -0.41;
        // The NaN sits right before the peak, or at index 3 when the peak comes first. Were the
        // peak missed, the remaining 0.01 would give a gain of 8 instead of 2.
        block[at == 0 ? 3 : at - 1] = std::numeric_limits<double>::quiet_NaN();
        EXPECT_NEAR(State::waveformAutoGain(block), 2.0, 1e-9) << at;
    }
}

} // namespace
} // namespace tramelo::testing
