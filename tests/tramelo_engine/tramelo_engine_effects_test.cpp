/*
 * Covers effect calls and the frame reads that feed live visuals, both in the arguments they send
 * and in the way they treat replies. The first group of tests runs operations as tasks and looks
 * at calls by index, so the order of the calls within a test matters. The second group is driven
 * by one table of callback reads, which the tests loop over so that the same rules hold for row
 * and master variants. The last test builds a RepeatedEngineCall directly and needs no engine.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tests/support/expect_refused.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/engine_missing_implementation_error.h"
#include "tramelo_engine/engine_reply_type_error.h"
#include "tramelo_engine/reply_values.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <optional>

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
    // The six calls run in the order the indexes below expect. A flag that is false or left at its
    // default is absent from the map; it is not sent as false.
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
    // This operation sends no value at all, while getMasterEffectIds without its flag sends an
    // empty map. The two are different on the wire and must stay so.
    EXPECT_TRUE(calls[4].arguments.isNull());
    EXPECT_EQ(calls[5].arguments, EncodableValue(EncodableMap { { "row", 1 }, { "effect", 0 }, { "paramId", "Mix" },
                                                                { "value", 50.0 }, { "forceIndividualRow", true } }));
}

TEST_F(EffectOperationsTest, RepliesAndTheirDefaults)
{
    // The same padded reply goes to two operations to show that they differ: the track effect
    // state is trimmed to "12.abc", and the clip plugin state comes back byte for byte.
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

    // A platform error gives the same false as a null reply, so the debug line is what tells the
    // two apart.
    answers["insertTrackEffect"] = platformError();
    EXPECT_FALSE(valueOf(TrameloEngine::insertTrackEffect(0, "Reverb")));
    EXPECT_THAT(debug.lines(),
                ElementsAre("TrameloEngine.insertTrackEffect failed: PlatformError(ENGINE, engine refused, null)"));

    // The wrong type inside the list is not covered by the default: the 3 after "Gain" makes the
    // call fail.
    answers["getTrackEffectsForRow"] = success(EncodableList { EncodableValue("Gain"), EncodableValue(3) });
    EXPECT_THROW(finish(TrameloEngine::getTrackEffectsForRow(0)).rethrowIfFailed(), EngineReplyTypeError);
}

TEST_F(EffectOperationsTest, ClipParameterClampAndPolicies)
{
    // The value is held to 0 through 1 before it is sent: 1.7 goes out as 1.0 and -0.2 as 0.0. NaN
    // has no place in that range and sends nothing, which is why calls stays at two entries.
    valueOf(TrameloEngine::setMidiClipPluginParameter(3, "cutoff", 1.7));
    valueOf(TrameloEngine::setMidiClipPluginParameter(3, "cutoff", -0.2));
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { "clip", 3 }, { "paramId", "cutoff" }, { "value", 1.0 } }));
    EXPECT_EQ(calls[1].arguments.as<EncodableMap>().at(EncodableValue("value")), EncodableValue(0.0));
    valueOf(TrameloEngine::setMidiClipPluginParameter(3, "cutoff", std::nan("")));
    EXPECT_EQ(calls.size(), 2u) << "a NaN moves no control";

    // With no engine registered the operations part ways. Setting a parameter still succeeds and
    // leaves a line, while writing automation points or reading the EQ waveform throws, so their
    // callers must be ready for the failure.
    unregisterFakeEngine();
    EXPECT_TRUE(finish(TrameloEngine::setTrackEffect(0, 0, "Mix", 1.0)).succeeded());
    EXPECT_EQ(debug.lines().size(), 1u) << "policy C: one debug line";
    EXPECT_THROW(finish(TrameloEngine::setTrackEffectAutomationPoints(0, 0, "Mix", 0.0, 100.0, {})).rethrowIfFailed(),
                 EngineMissingImplementationError);
    EXPECT_THROW(finish(TrameloEngine::getMasterEqWaveform(0, 1024)).rethrowIfFailed(), EngineMissingImplementationError);
}

TEST_F(EffectOperationsTest, VisualFramesFixTheirCountsAndDefaults)
{
    // Five zeros stand in when the reply is null or a platform error. A real list keeps its own
    // length, so the two numbers below come back as two and are not padded to five.
    EXPECT_EQ(valueOf(TrameloEngine::getRowCompressorMeter(0, 1)), std::vector<double>(5, 0.0));
    answers["getRowCompressorMeter"] = success(EncodableList { EncodableValue(1), EncodableValue(2.5) });
    EXPECT_EQ(valueOf(TrameloEngine::getRowCompressorMeter(0, 1)), (std::vector<double> { 1.0, 2.5 }));
    answers["getRowCompressorMeter"] = platformError();
    EXPECT_EQ(valueOf(TrameloEngine::getRowCompressorMeter(0, 1)), std::vector<double>(5, 0.0));

    valueOf(TrameloEngine::getMasterTransientShaperVisual(3));
    valueOf(TrameloEngine::getRecentMasterStereoWaveform());
    // Indexes 0 to 2 are the three compressor meter reads above, so these are calls 3 and 4.
    // Neither caller gave a count: 192 points and 2048 samples are the defaults.
    EXPECT_EQ(calls[3].arguments, EncodableValue(EncodableMap { { "effect", 3 }, { "pointCount", 192 } }));
    EXPECT_EQ(calls[4].arguments, EncodableValue(EncodableMap { { "sampleCount", 2048 } }));

    answers["getRowStereoScope"] = success(EncodableList { EncodableValue("x") });
    EXPECT_THROW(finish(TrameloEngine::getRowStereoScope(0, 0, 256)).rethrowIfFailed(), EngineReplyTypeError);
}

// The frame reads the live visuals poll: each as an operation of its own,
// with the ids it sends.
struct FrameRead
{
    // The engine method name, used to set answers, to filter the recorded calls and to label
    // failures.
    const char* method;
    // True when the call sends a "row" entry. The master reads take a row through the shared
    // signature below but ignore it.
    bool row;
    // True when the call sends "pointCount", which is 192 for the reads in this table.
    bool pointCount;
    // One signature for row and master reads, so that a test can loop over the table without
    // knowing which kind it has.
    std::function<void(std::int64_t row, std::int64_t effect, TrameloEngine::FrameAnswer)> read;
};

// The table is built on the first call and lives until the program ends, so the reference returned
// here stays valid. A new frame read gets the checks below by being added here with flags that
// match what it sends.
const std::vector<FrameRead>& frameReads()
{
    static const std::vector<FrameRead> reads {
        { "getRowShaperPreview", true, true, [](auto r, auto e, auto a) { TrameloEngine::readRowShaperPreview(r, e, std::move(a)); } },
        { "getMasterShaperPreview", false, true, [](auto, auto e, auto a) { TrameloEngine::readMasterShaperPreview(e, std::move(a)); } },
        { "getRowTransientShaperVisual", true, true,
          [](auto r, auto e, auto a) { TrameloEngine::readRowTransientShaperVisual(r, e, std::move(a)); } },
        { "getMasterTransientShaperVisual", false, true,
          [](auto, auto e, auto a) { TrameloEngine::readMasterTransientShaperVisual(e, std::move(a)); } },
        { "getRowDynamicSoftenerFrame", true, false,
          [](auto r, auto e, auto a) { TrameloEngine::readRowDynamicSoftenerFrame(r, e, std::move(a)); } },
        { "getMasterDynamicSoftenerFrame", false, false,
          [](auto, auto e, auto a) { TrameloEngine::readMasterDynamicSoftenerFrame(e, std::move(a)); } },
    };
    return reads;
}

class FrameReadTest : public testing::FakeEngineTest
{
protected:
    // Starts one read and waits until its callback has stored an outcome. The callback writes into
    // a local of this method, so the wait has to come before the return. If no answer comes, the
    // expectation fails and the result is empty, so a caller must test it before use.
    std::optional<async::Outcome<std::vector<double>>> readOnce(const FrameRead& r, std::int64_t row, std::int64_t effect)
    {
        std::optional<async::Outcome<std::vector<double>>> answered;
        r.read(row, effect, [&](async::Outcome<std::vector<double>> outcome) { answered.emplace(std::move(outcome)); });
        EXPECT_TRUE(runUntil([&] { return answered.has_value(); })) << r.method << " never answered";
        return answered;
    }
};

// A call kept and sent again must still carry the ids it is sent for.
TEST_F(FrameReadTest, AReadSentAgainCarriesTheIdsOfEachRead)
{
    // The repeated pair shows that an unchanged call is sent again, and the step to 2, 5 and back
    // to 1, 0 shows that old ids do not linger. 3000000000 is above 2147483647, the largest 32-bit
    // signed integer, so the row has to go out in a wider integer. Master reads see just the
    // second numbers: 0, 0, 5, 0, 7.
    const std::pair<std::int64_t, std::int64_t> ids[] { { 1, 0 }, { 1, 0 }, { 2, 5 }, { 1, 0 }, { 3000000000LL, 7 } };
    for (const auto& r : frameReads())
    {
        SCOPED_TRACE(r.method);
        calls.clear();
        for (const auto& [row, effect] : ids)
            readOnce(r, row, effect);
        const auto sent = callsOf(r.method);
        ASSERT_EQ(sent.size(), std::size(ids));
        for (size_t i = 0; i < sent.size(); ++i)
        {
            // The expected map is built with reply::wireInteger so that the integers have the
            // width the wire uses for their size. The row and point count are added by the table's
            // flags, and as whole maps are compared, an extra entry fails too.
            EncodableMap expected { { EncodableValue("effect"), reply::wireInteger(ids[i].second) } };
            if (r.row)
                expected[EncodableValue("row")] = reply::wireInteger(ids[i].first);
            if (r.pointCount)
                expected[EncodableValue("pointCount")] = EncodableValue(192);
            EXPECT_EQ(sent[i].arguments, EncodableValue(expected)) << "read " << i;
        }
    }
}

// Frames read straight from the reply's bytes are the frames the reply's
// value gives; every other reply is read as any reply is.
TEST_F(FrameReadTest, EveryReplyGivesTheFrameItsValueGives)
{
    struct Case
    {
        const char* name;
        MethodReply reply;
        std::optional<std::vector<double>> frame; // none: the read fails
    };
    // Single precision values are widened, not rounded: 0.001f as a double is not 0.001, so the
    // expected numbers are cast from float. Null and a platform error both give an empty frame
    // that counts as a success, unlike the five zeros of the compressor meter. A list of texts is
    // the one case here that fails.
    const Case cases[] {
        { "float32 list", success(EncodableValue(std::vector<float> { 0.5f, 0.001f, -3.25f, 1.0e-30f })),
          std::vector<double> { 0.5, static_cast<double>(0.001f), -3.25, static_cast<double>(1.0e-30f) } },
        { "float64 list", success(EncodableValue(std::vector<double> { 0.1, -2.0 })), std::vector<double> { 0.1, -2.0 } },
        { "empty float32 list", success(EncodableValue(std::vector<float> {})), std::vector<double> {} },
        { "boxed numbers", success(EncodableList { EncodableValue(1), EncodableValue(2.5) }), std::vector<double> { 1.0, 2.5 } },
        { "null", success({}), std::vector<double> {} },
        { "platform error", platformError(), std::vector<double> {} },
        { "a list of texts", success(EncodableList { EncodableValue("x") }), std::nullopt },
    };
    for (const auto& r : frameReads())
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(r.method) + ", " + c.name);
            // The answer is replaced before each read, so no case sees the reply of the one before
            // it.
            answers[r.method] = c.reply;
            const auto outcome = readOnce(r, 0, 1);
            ASSERT_TRUE(outcome.has_value());
            // This has to stop the test on a mismatch, because value() below is meant for an
            // outcome that succeeded.
            ASSERT_EQ(outcome->succeeded(), c.frame.has_value());
            if (c.frame.has_value())
                EXPECT_EQ(outcome->value(), *c.frame);
        }
}

// A read nobody answers would drop its frame, or its failure, unseen: it is
// refused before anything is sent.
TEST_F(FrameReadTest, AReadWithoutAnAnswerIsRefusedAndSendsNothing)
{
    for (const auto& r : frameReads())
    {
        SCOPED_TRACE(r.method);
        calls.clear();
        // The null pointer becomes an empty FrameAnswer. The refusal has to come before the send,
        // which the empty list of calls for this method confirms.
        testing::expectRefusedWithout("its answer", [&] { r.read(1, 0, nullptr); });
        EXPECT_TRUE(callsOf(r.method).empty());
    }
}

TEST(RepeatedEngineCallTest, ACallWithoutItsConversionOrItsDirectReadIsRefused)
{
    using Call = RepeatedEngineCall<std::vector<double>>;
    // Both functions are valid, so each construction below lacks exactly one part and the refusal
    // can be put down to that part.
    const Call::Convert convert = [](const embedding::EncodableValue&) { return std::vector<double>(); };
    const Call::Direct direct = [](std::span<const uint8_t>) { return std::optional<std::vector<double>>(); };
    // The refusal comes from the constructor itself; no call is ever started.
    testing::expectRefusedWithout("its direct read", [&] { Call("read", ErrorPolicy::A, {}, convert, {}, nullptr); });
    testing::expectRefusedWithout("its conversion", [&] { Call("read", ErrorPolicy::A, {}, nullptr, {}, direct); });
}

} // namespace
} // namespace tramelo
