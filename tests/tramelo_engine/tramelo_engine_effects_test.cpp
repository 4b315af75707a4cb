#include "tramelo_engine/tramelo_engine.h"

#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/engine_missing_implementation_error.h"
#include "tramelo_engine/engine_reply_type_error.h"

#include <gmock/gmock.h>

#include <cmath>

namespace tramelo
{
namespace
{
using ::testing::ElementsAre;

class EffectOperationsTest : public testing::FakeEngineTest
{
};

TEST_F(EffectOperationsTest, OptionalFlagsTravelOnlyWhenTrue)
{
    valueOf(TrameloEngine::getTrackEffectIdsForRow(2, true, true));
    valueOf(TrameloEngine::getTrackEffectIdsForRow(2));
    valueOf(TrameloEngine::getMasterEffectIds());
    valueOf(TrameloEngine::getMasterEffectIds(true));
    valueOf(TrameloEngine::getMasterEffects());
    valueOf(TrameloEngine::setTrackEffect(1, 0, "Mix", 50.0, true));

    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].arguments,
              EncodableValue(EncodableMap { { "row", 2 }, { "modelIdentity", true }, { "forceIndividualRow", true } }));
    EXPECT_EQ(calls[1].arguments, EncodableValue(EncodableMap { { "row", 2 } }));
    EXPECT_EQ(calls[2].arguments, EncodableValue(EncodableMap {})) << "an empty map, not no value";
    EXPECT_EQ(calls[3].arguments, EncodableValue(EncodableMap { { "modelIdentity", true } }));
    EXPECT_TRUE(calls[4].arguments.isNull());
    EXPECT_EQ(calls[5].arguments, EncodableValue(EncodableMap { { "row", 1 }, { "effect", 0 }, { "paramId", "Mix" },
                                                                { "value", 50.0 }, { "forceIndividualRow", true } }));
}

TEST_F(EffectOperationsTest, RepliesAndTheirDefaults)
{
    answers["getTrackEffectState"] = success(" 12.abc\n");
    answers["getMidiClipPluginState"] = success(" 12.abc\n");
    EXPECT_EQ(valueOf(TrameloEngine::getTrackEffectState(0, 0)), "12.abc");
    EXPECT_EQ(valueOf(TrameloEngine::getMidiClipPluginState(3)), " 12.abc\n");

    EXPECT_FALSE(valueOf(TrameloEngine::insertTrackEffect(0, "Reverb"))) << "null gives false";
    EXPECT_TRUE(valueOf(TrameloEngine::getMasterPluginParameters(0)).empty());
    answers["getMasterPluginParameters"] = success(EncodableList { EncodableMap { { "id", "mix" } } });
    const auto described = valueOf(TrameloEngine::getMasterPluginParameters(0));
    ASSERT_EQ(described.size(), 1u);
    EXPECT_EQ(described[0].at(EncodableValue("id")), EncodableValue("mix"));

    answers["insertTrackEffect"] = platformError();
    EXPECT_FALSE(valueOf(TrameloEngine::insertTrackEffect(0, "Reverb")));
    EXPECT_THAT(debug.lines(),
                ElementsAre("TrameloEngine.insertTrackEffect failed: PlatformError(ENGINE, engine refused, null)"));

    answers["getTrackEffectsForRow"] = success(EncodableList { EncodableValue("Gain"), EncodableValue(3) });
    EXPECT_THROW(finish(TrameloEngine::getTrackEffectsForRow(0)).rethrowIfFailed(), EngineReplyTypeError);
}

TEST_F(EffectOperationsTest, ClipParameterClampAndPolicies)
{
    valueOf(TrameloEngine::setMidiClipPluginParameter(3, "cutoff", 1.7));
    valueOf(TrameloEngine::setMidiClipPluginParameter(3, "cutoff", -0.2));
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { "clip", 3 }, { "paramId", "cutoff" }, { "value", 1.0 } }));
    EXPECT_EQ(calls[1].arguments.as<EncodableMap>().at(EncodableValue("value")), EncodableValue(0.0));
    valueOf(TrameloEngine::setMidiClipPluginParameter(3, "cutoff", std::nan("")));
    EXPECT_EQ(calls.size(), 2u) << "a NaN moves no control";

    unregisterFakeEngine();
    EXPECT_TRUE(finish(TrameloEngine::setTrackEffect(0, 0, "Mix", 1.0)).succeeded());
    EXPECT_EQ(debug.lines().size(), 1u) << "policy C: one debug line";
    EXPECT_THROW(finish(TrameloEngine::setTrackEffectAutomationPoints(0, 0, "Mix", 0.0, 100.0, {})).rethrowIfFailed(),
                 EngineMissingImplementationError);
    EXPECT_THROW(finish(TrameloEngine::getMasterEqWaveform(0, 1024)).rethrowIfFailed(), EngineMissingImplementationError);
}

TEST_F(EffectOperationsTest, VisualFramesFixTheirCountsAndDefaults)
{
    EXPECT_EQ(valueOf(TrameloEngine::getRowCompressorMeter(0, 1)), std::vector<double>(5, 0.0));
    answers["getRowCompressorMeter"] = success(EncodableList { EncodableValue(1), EncodableValue(2.5) });
    EXPECT_EQ(valueOf(TrameloEngine::getRowCompressorMeter(0, 1)), (std::vector<double> { 1.0, 2.5 }));
    answers["getRowCompressorMeter"] = platformError();
    EXPECT_EQ(valueOf(TrameloEngine::getRowCompressorMeter(0, 1)), std::vector<double>(5, 0.0));

    valueOf(TrameloEngine::getMasterTransientShaperVisual(3));
    valueOf(TrameloEngine::getRecentMasterStereoWaveform());
    EXPECT_EQ(calls[3].arguments, EncodableValue(EncodableMap { { "effect", 3 }, { "pointCount", 192 } }));
    EXPECT_EQ(calls[4].arguments, EncodableValue(EncodableMap { { "sampleCount", 2048 } }));

    answers["getRowStereoScope"] = success(EncodableList { EncodableValue("x") });
    EXPECT_THROW(finish(TrameloEngine::getRowStereoScope(0, 0, 256)).rethrowIfFailed(), EngineReplyTypeError);
}

} // namespace
} // namespace tramelo
