/*
 * Runs the engine's static calls against scripted replies, then checks how a meter frame decays
 * without any engine. An engine test stores a reply in answers under a method name, makes the
 * call, and looks at the returned value, the thrown error or the argument map that the fake
 * recorded in calls. A method with no entry in answers still completes, which the row meter and
 * play tests use for their defaults. Recorded calls pile up in order within a test, so the indexes
 * into calls follow the order of the statements above them.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/engine_missing_implementation_error.h"
#include "tramelo_engine/engine_platform_error.h"
#include "tramelo_engine/engine_reply_type_error.h"
#include "tramelo_engine/meter_frame.h"

#include <gmock/gmock.h>

#include <cmath>

namespace tramelo
{
namespace
{
using ::testing::ElementsAre;

class TransportAndMeterOperationsTest : public testing::FakeEngineTest
{
};

TEST_F(TransportAndMeterOperationsTest, AllMeterValuesReadOnlyListsOfNumbers)
{
    // A null reply and a reply of the wrong container type both read as an empty list here, with
    // no error.
    answers["getAllMeterValues"] = success(EncodableValue());
    EXPECT_TRUE(valueOf(TrameloEngine::getAllMeterValues()).empty());

    answers["getAllMeterValues"] = success(EncodableMap { { "master", 1.0 } });
    EXPECT_TRUE(valueOf(TrameloEngine::getAllMeterValues()).empty());

    // The integer 1 between the doubles comes back as 1.0, so whole numbers in a mixed list are
    // widened.
    answers["getAllMeterValues"] = success(EncodableList { 0.5, 1, 0.0, 0.25, 1.0 });
    EXPECT_THAT(valueOf(TrameloEngine::getAllMeterValues()), ElementsAre(0.5, 1.0, 0.0, 0.25, 1.0));

    answers["getAllMeterValues"] = success(std::vector<double> { 0.1, 0.2 });
    EXPECT_THAT(valueOf(TrameloEngine::getAllMeterValues()), ElementsAre(0.1, 0.2));

    // One element that is not a number fails the whole call; it is neither skipped nor read as
    // zero.
    answers["getAllMeterValues"] = success(EncodableList { 0.5, "loud" });
    EXPECT_THROW(finish(TrameloEngine::getAllMeterValues()).rethrowIfFailed(), EngineReplyTypeError);
}

TEST_F(TransportAndMeterOperationsTest, AllMeterValuesLetEveryFailureThrough)
{
    // The error reaches the caller and nothing is logged, unlike the row meters below, which turn
    // the same error into zeros.
    answers["getAllMeterValues"] = platformError();
    EXPECT_THROW(finish(TrameloEngine::getAllMeterValues()).rethrowIfFailed(), EnginePlatformError);
    EXPECT_TRUE(debug.lines().empty());
}

TEST_F(TransportAndMeterOperationsTest, RowMeterValuesDefaultToFourZeros)
{
    EXPECT_THAT(valueOf(TrameloEngine::getRowMeterValues(2)), ElementsAre(0.0, 0.0, 0.0, 0.0));
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { "row", 2 } }));

    // A short list is passed on as it is: two values stay two and are not padded to four.
    answers["getRowMeterValues"] = success(EncodableList { 0.5, 0.25 });
    EXPECT_THAT(valueOf(TrameloEngine::getRowMeterValues(2)), ElementsAre(0.5, 0.25));

    answers["getRowMeterValues"] = platformError();
    EXPECT_THAT(valueOf(TrameloEngine::getRowMeterValues(2)), ElementsAre(0.0, 0.0, 0.0, 0.0));

    // Only a missing value or a platform error gives the four zeros. A reply that is not a list
    // still throws, where the all-meters call would return an empty list for a map.
    answers["getRowMeterValues"] = success(0.5);
    EXPECT_THROW(finish(TrameloEngine::getRowMeterValues(2)).rethrowIfFailed(), EngineReplyTypeError);
}

TEST_F(TransportAndMeterOperationsTest, ArgumentMapsOfTheSetters)
{
    valueOf(TrameloEngine::setRowMonitorTarget(1, {}, 0, 2));
    valueOf(TrameloEngine::setLoopRegion(true, 1.0, 5.0));
    valueOf(TrameloEngine::setMetronomeTimeSignature(6, 8));
    valueOf(TrameloEngine::setMetronomeTransportMs(1500.0));
    valueOf(TrameloEngine::setRowGainAutomationPoints(3, { EncodableMap { { "x", 0.0 }, { "value", 0.5 } } }));
    valueOf(TrameloEngine::setMasterPanAutomationPoints({}));

    ASSERT_EQ(calls.size(), 6u);
    // The empty device name given as {} is sent as an empty string; its key is not dropped from
    // the map.
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { "row", 1 }, { "inputDeviceName", "" }, { "channelStart", 0 }, { "channelCount", 2 } }));
    EXPECT_EQ(calls[1].arguments, EncodableValue(EncodableMap { { "enabled", true }, { "startSeconds", 1.0 }, { "endSeconds", 5.0 } }));
    EXPECT_EQ(calls[2].arguments, EncodableValue(EncodableMap { { "numerator", 6 }, { "denominator", 8 } }));
    EXPECT_EQ(calls[3].arguments, EncodableValue(EncodableMap { { "ms", 1500.0 } }));
    EXPECT_EQ(calls[4].arguments, EncodableValue(EncodableMap { { "row", 3 }, { "points", EncodableList { EncodableMap { { "x", 0.0 }, { "value", 0.5 } } } } }));
    // Likewise an empty list of points is sent as an empty list under its key.
    EXPECT_EQ(calls[5].arguments, EncodableValue(EncodableMap { { "points", EncodableList {} } }));
}

TEST_F(TransportAndMeterOperationsTest, WithoutAnEngineTheTimeSignatureLogsButTheTempoFails)
{
    // With no engine registered, the two metronome setters part ways: the time signature logs and
    // succeeds, the tempo hands the error to its caller.
    unregisterFakeEngine();
    EXPECT_TRUE(finish(TrameloEngine::setMetronomeTimeSignature(4, 4)).succeeded());
    EXPECT_THAT(debug.lines(), ElementsAre("TrameloEngine.setMetronomeTimeSignature failed: No implementation found for method "
                                           "setMetronomeTimeSignature on channel tramelo_engine"));
    EXPECT_THROW(finish(TrameloEngine::setMetronomeBpm(120.0)).rethrowIfFailed(), EngineMissingImplementationError);
}

TEST_F(TransportAndMeterOperationsTest, PlayAndPreparationAnswerFalseOnNull)
{
    EXPECT_FALSE(valueOf(TrameloEngine::play()));
    EXPECT_FALSE(valueOf(TrameloEngine::preparePlaybackGraph("projectLoad")));
    answers["play"] = success(true);
    EXPECT_TRUE(valueOf(TrameloEngine::play()));
    // A platform error gives the same false as a null reply, so a caller of play() cannot tell
    // them apart.
    answers["play"] = platformError();
    EXPECT_FALSE(valueOf(TrameloEngine::play()));
    EXPECT_EQ(calls[1].arguments, EncodableValue(EncodableMap { { "reason", "projectLoad" } }));
}

TEST(MeterFrameTest, DecayStepScalesFloorsAndClearsTheClip)
{
    // Each level is multiplied by 0.82: 1.0 gives 0.82 and 0.5 gives 0.41. The third would be
    // 0.0012 x 0.82 = 0.000984, which is small enough to be cut to exactly 0.
    const MeterFrame frame { { 1.0, 0.5, 0.0012, 0.0 }, true };
    const auto next = frame.decayed();
    EXPECT_DOUBLE_EQ(next.levels[0], 0.82);
    EXPECT_DOUBLE_EQ(next.levels[1], 0.41);
    EXPECT_EQ(next.levels[2], 0.0);
    EXPECT_EQ(next.levels[3], 0.0);
    EXPECT_FALSE(next.clipped);
    EXPECT_TRUE(frame.clipped); // the given frame is left alone

    // NaN compares false with every number, so this pins that the cut to zero does not swallow it.
    const MeterFrame notANumber { { std::nan(""), 0.0, 0.0, 0.0 }, false };
    EXPECT_TRUE(std::isnan(notANumber.decayed().levels[0]));
}

TEST(MeterFrameTest, FullLevelReachesZeroAtTheThirtyFifthStep)
{
    MeterFrame frame { { 1.0, 1.0, 1.0, 1.0 }, false };
    int steps = 0;
    // The loop ends only because small levels are cut to zero; multiplying alone would not get
    // there in 35 steps.
    while (! frame.isSilent())
    {
        frame = frame.decayed();
        ++steps;
        // 0.82 to the power 34 is about 0.00117 and still counts; one step more gives about
        // 0.00096, which becomes 0.
        if (steps == 34)
        {
            EXPECT_GT(frame.levels[0], 0.0);
        }
    }
    EXPECT_EQ(steps, 35);
}

} // namespace
} // namespace tramelo
