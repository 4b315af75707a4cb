/*
 * Exercises the audio analysis and decoding calls of TrameloEngine against the fake engine. Each
 * test sets an answer, runs the call to its end through valueOf or finish, then checks the result
 * and the arguments recorded in calls. The two groups treat failure differently: the analysis
 * calls turn an unusable reply into an empty map, while the decoding calls end with the error.
 * Recorded calls pile up within a test, so their indexes follow the order of the statements above
 * them.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/engine_missing_implementation_error.h"
#include "tramelo_engine/engine_platform_error.h"
#include "tramelo_engine/engine_reply_type_error.h"

#include <gmock/gmock.h>

namespace tramelo
{
namespace
{
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;
using embedding::MethodReply;
using ::testing::ElementsAre;

class TrameloEngineAnalysisTest : public testing::FakeEngineTest
{
};

EncodableValue analysisKey(const char* text) { return EncodableValue(text); }

TEST_F(TrameloEngineAnalysisTest, StereoRepliesBecomeRealsOrTheEmptyMap)
{
    // One value of each sort: the integer 1 must come back as 1.0, the text as 0.0 with its key
    // kept, and the real unchanged.
    answers["analyzeAudioStereo16k"] = success(EncodableMap { { analysisKey("phase_corr"), EncodableValue(std::int32_t { 1 }) },
                                                              { analysisKey("side_ratio"), EncodableValue("wide") },
                                                              { analysisKey("stereo_imbalance"), EncodableValue(0.25) } });
    const auto values = valueOf(TrameloEngine::analyzeAudioStereo16k("/music/a.wav"));
    EXPECT_EQ(values, (std::map<std::string, double> { { "phase_corr", 1.0 }, { "side_ratio", 0.0 }, { "stereo_imbalance", 0.25 } }));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { analysisKey("path"), EncodableValue("/music/a.wav") } }));

    struct Case
    {
        const char* name;
        MethodReply reply;
        // True only for the platform error; the other replies also give an empty map but must
        // leave no debug line.
        bool logged;
    };
    const Case cases[] = {
        { "a list reply", success(EncodableValue(EncodableList { EncodableValue(1.0) })), false },
        { "null", success(EncodableValue()), false },
        { "not implemented", MethodReply::makeNotImplemented(), false },
        { "a platform error", platformError(), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::DebugCapture capture;
        answers["analyzeAudioStereo16k"] = c.reply;
        answers["analyzeAudioForPrompt"] = c.reply;
        EXPECT_TRUE(valueOf(TrameloEngine::analyzeAudioStereo16k("/music/a.wav")).empty());
        EXPECT_TRUE(valueOf(TrameloEngine::analyzeAudioForPrompt("/music/a.wav")).empty());
        // Both calls run under one capture, so a logged failure counts two lines, one from each.
        EXPECT_EQ(capture.lines().size(), c.logged ? 2u : 0u);
    }
}

TEST_F(TrameloEngineAnalysisTest, PromptAnalysisSendsTheTrimOnlyWhenGiven)
{
    const EncodableMap features { { analysisKey("zcr"), EncodableValue(0.125) }, { analysisKey("low"), EncodableValue(std::int32_t { 3 }) } };
    answers["analyzeAudioForPrompt"] = success(features);
    // The map comes back as the engine sent it: low stays an integer here, where the stereo call
    // would make it a real.
    EXPECT_EQ(valueOf(TrameloEngine::analyzeAudioForPrompt("/a.wav")), features);
    valueOf(TrameloEngine::analyzeAudioForPrompt("/a.wav", 250.0, 1500.0));
    ASSERT_EQ(calls.size(), 2u);
    // Without trim arguments the start still travels, as 0.0, and only the end is left out of the
    // map.
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { analysisKey("path"), EncodableValue("/a.wav") },
                                                                { analysisKey("trimStartMs"), EncodableValue(0.0) } }));
    EXPECT_EQ(calls[1].arguments, EncodableValue(EncodableMap { { analysisKey("path"), EncodableValue("/a.wav") },
                                                                { analysisKey("trimStartMs"), EncodableValue(250.0) },
                                                                { analysisKey("trimEndMs"), EncodableValue(1500.0) } }));
}

TEST_F(TrameloEngineAnalysisTest, DecodesConvertNumbersAndPassEveryFailureOn)
{
    // Mixes a 32-bit integer, a real and a 64-bit integer, which must all end up as floats.
    answers["decodeAudioMono16k"] = success(EncodableList { EncodableValue(std::int32_t { 0 }), EncodableValue(0.5),
                                                            EncodableValue(std::int64_t { 1 }) });
    EXPECT_THAT(valueOf(TrameloEngine::decodeAudioMono16k("/a.wav")), ElementsAre(0.0f, 0.5f, 1.0f));
    EXPECT_THAT(valueOf(TrameloEngine::decodeAudioMono16kForAnalysis("/a.wav", 480000)), ElementsAre(0.0f, 0.5f, 1.0f));
    // The fake engine ignores the limit and answers with all three samples, so the cut to two has
    // to happen on the client side.
    EXPECT_THAT(valueOf(TrameloEngine::decodeAudioMono16kForAnalysis("/a.wav", 2)), ElementsAre(0.0f, 0.5f))
        << "the limit cuts the samples";
    // Zero means no limit: all three samples come back, and the fourth recorded call carries no
    // maxSamples entry.
    EXPECT_THAT(valueOf(TrameloEngine::decodeAudioMono16kForAnalysis("/a.wav", 0)), ElementsAre(0.0f, 0.5f, 1.0f));
    // The engine's typed float list is taken as it is.
    answers["decodeAudioMono16k"] = success(EncodableValue(std::vector<float> { 0.25f, -0.5f }));
    EXPECT_THAT(valueOf(TrameloEngine::decodeAudioMono16kForAnalysis("/a.wav", 480000)), ElementsAre(0.25f, -0.5f));
    // The order is the plain decode, then the limits 480000, 2 and 0, then the typed list; the
    // checks below index calls by it.
    ASSERT_EQ(calls.size(), 5u);
    // The variant for analysis has no engine method of its own; it calls the same one and differs
    // in its arguments.
    EXPECT_EQ(calls[1].method, "decodeAudioMono16k");
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { analysisKey("path"), EncodableValue("/a.wav") } }));
    // The engine is told the limit, so it stops decoding there.
    EXPECT_EQ(calls[1].arguments, EncodableValue(EncodableMap { { analysisKey("path"), EncodableValue("/a.wav") },
                                                                { analysisKey("maxSamples"), EncodableValue(480000) } }));
    EXPECT_EQ(calls[2].arguments, EncodableValue(EncodableMap { { analysisKey("path"), EncodableValue("/a.wav") },
                                                                { analysisKey("maxSamples"), EncodableValue(2) } }));
    EXPECT_EQ(calls[3].arguments, EncodableValue(EncodableMap { { analysisKey("path"), EncodableValue("/a.wav") } }));

    struct Case
    {
        const char* name;
        MethodReply reply;
        // Each case brings its own check because EXPECT_THROW needs the exception type at compile
        // time, so the type can't be stored as plain data in the table.
        std::function<void(const std::exception_ptr&)> check;
    };
    // Null is an error for a decode, unlike for the analysis calls, and a single element that is
    // not a number fails the whole reply.
    const Case cases[] = {
        { "null", success(EncodableValue()), [](auto e) { EXPECT_THROW(std::rethrow_exception(e), EngineReplyTypeError); } },
        { "a text element", success(EncodableList { EncodableValue("x") }),
          [](auto e) { EXPECT_THROW(std::rethrow_exception(e), EngineReplyTypeError); } },
        { "a platform error", platformError(), [](auto e) { EXPECT_THROW(std::rethrow_exception(e), EnginePlatformError); } },
        { "not implemented", MethodReply::makeNotImplemented(),
          [](auto e) { EXPECT_THROW(std::rethrow_exception(e), EngineMissingImplementationError); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::DebugCapture capture;
        answers["decodeAudioMono16k"] = c.reply;
        // Both tasks are created before either is finished, so the answer has to be in place
        // before this line.
        for (auto task : { TrameloEngine::decodeAudioMono16k("/a.wav"), TrameloEngine::decodeAudioMono16kForAnalysis("/a.wav", 480000) })
        {
            // The outcome is a reference into the named task, which stays alive for the whole loop
            // body.
            const auto& outcome = finish(task);
            // Stops before error() is read from an outcome that holds a value.
            ASSERT_FALSE(outcome.succeeded());
            c.check(outcome.error());
        }
        // An error handed to the caller must not be logged as well, even the platform error that
        // the analysis calls do log.
        EXPECT_TRUE(capture.lines().empty());
    }
}

} // namespace
} // namespace tramelo
