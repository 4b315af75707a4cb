/*
 * Checks how recording replies are judged and converted, from preparing a session to stopping it.
 * The first tests pass maps straight to the two fromMap functions, and the rest go through the
 * engine calls that use such replies. A prepared session is accepted just when the reply confirms
 * the request in full, and a refused one has its token released before the caller gets an answer.
 * The small map helpers build one good reply and change a single entry, so that a case fails for
 * one reason.
 */
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/engine_platform_error.h"
#include "tramelo_engine/engine_reply_type_error.h"

#include <cmath>
#include <limits>

namespace tramelo::testing
{
namespace
{
using embedding::EncodableMap;
using embedding::EncodableValue;

// Lets the tests write entries with plain text keys. If a key is listed twice, the later value
// replaces the earlier one.
EncodableMap map(std::initializer_list<std::pair<const char*, EncodableValue>> entries)
{
    EncodableMap result;
    for (const auto& [key, value] : entries)
        result[EncodableValue(key)] = value;
    return result;
}

// A reply that passes for a request of two channels. A test that asks for another count must
// change channelCount as well, or the mismatch refuses the session whatever else it checks.
EncodableMap confirmedReply()
{
    return map({ { "success", true },
                 { "token", "0123456789abcdef0123456789abcdef" },
                 { "generation", int64_t { 3 } },
                 { "sampleRate", 48000.0 },
                 { "bufferFrames", int32_t { 256 } },
                 { "channelCount", int32_t { 2 } } });
}

// Takes the map by value and hands back the changed copy, so the caller's map stays as it was. The
// entry is replaced if the key exists and added if not.
EncodableMap with(EncodableMap reply, const char* key, EncodableValue value)
{
    reply[EncodableValue(key)] = std::move(value);
    return reply;
}

TEST(PreparedRecordingSessionFromMap, AcceptsOnlyAFullConfirmationOfTheRequest)
{
    struct Case
    {
        const char* name;
        EncodableMap reply;
        // What the caller asked for, which the reply's channelCount has to match.
        int64_t requestedCount;
        int64_t requestedStart;
        bool gives;
    };
    // Agreement alone is not enough: three channels asked and confirmed are still refused, and so
    // is a negative start. Types count too. The generation must be an integer, so 3.0 is refused,
    // while the sample rate may be either kind, so the integer 44100 passes. A rate of 1000 or
    // NaN, an empty token and a buffer of zero frames are refused although their types are right.
    const Case cases[] = {
        { "the confirmation", confirmedReply(), 2, 4, true },
        { "one channel asked", confirmedReply(), 1, 0, false },
        { "three channels asked", with(confirmedReply(), "channelCount", int32_t { 3 }), 3, 0, false },
        { "negative start asked", confirmedReply(), 2, -1, false },
        { "success a text", with(confirmedReply(), "success", "true"), 2, 0, false },
        { "empty token", with(confirmedReply(), "token", ""), 2, 0, false },
        { "token a number", with(confirmedReply(), "token", int32_t { 7 }), 2, 0, false },
        { "negative generation", with(confirmedReply(), "generation", int32_t { -1 }), 2, 0, false },
        { "generation a real", with(confirmedReply(), "generation", 3.0), 2, 0, false },
        { "rate 1000", with(confirmedReply(), "sampleRate", 1000.0), 2, 0, false },
        { "rate NaN", with(confirmedReply(), "sampleRate", std::nan("")), 2, 0, false },
        { "rate an integer", with(confirmedReply(), "sampleRate", int32_t { 44100 }), 2, 0, true },
        { "no buffer frames", with(confirmedReply(), "bufferFrames", EncodableValue()), 2, 0, false },
        { "zero buffer frames", with(confirmedReply(), "bufferFrames", int32_t { 0 }), 2, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto session = PreparedRecordingSession::fromMap(c.reply, c.requestedCount, c.requestedStart, "/take.wav");
        // Stops the test on a mismatch. The check that follows is still needed, since most cases
        // rightly give no session to look into.
        ASSERT_EQ(session.has_value(), c.gives);
        if (session)
        {
            EXPECT_EQ(session->token, "0123456789abcdef0123456789abcdef");
            EXPECT_EQ(session->generation, 3);
            // The reply has no path and no channel start, so both come from the request: the first
            // case asks for start 4 and must get 4 back.
            EXPECT_EQ(session->path, "/take.wav");
            EXPECT_EQ(session->channelStart, c.requestedStart);
            EXPECT_EQ(session->channelCount, c.requestedCount);
        }
    }
}

TEST(RecordingCaptureResultFromMap, ReadsNumbersOrNullsAndRefusesAnythingElse)
{
    // The numbers come as integers and reals on purpose. A real sample count loses its fraction,
    // so 4800.9 gives 4800 and is not rounded up, and an integer rate becomes 48000.0. A negative
    // start time is valid and kept.
    const auto full = map({ { "success", true },
                            { "diagnosticCode", "ok" },
                            { "acceptedSamples", 4800.9 },
                            { "actualSampleRate", int32_t { 48000 } },
                            { "timelineStartMs", -12.5 },
                            { "recordingLatencyMs", 3.0 },
                            { "attemptedSamples", int64_t { 4800 } } });
    const auto result = RecordingCaptureResult::fromMap(full);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.acceptedSamples, 4800);
    EXPECT_EQ(result.actualSampleRate, 48000.0);
    EXPECT_EQ(result.timelineStartMs, -12.5);
    EXPECT_EQ(result.recordingLatencyMs, 3.0);

    // A null count becomes 0, but a null start time stays absent, because 0 would be a real
    // position. The text "yes" is not a true success and gives false without an error.
    const auto nulls = RecordingCaptureResult::fromMap(
        map({ { "success", "yes" }, { "acceptedSamples", EncodableValue() }, { "timelineStartMs", EncodableValue() } }));
    EXPECT_FALSE(nulls.success);
    EXPECT_EQ(nulls.acceptedSamples, 0);
    EXPECT_FALSE(nulls.timelineStartMs.has_value());

    // A number sent as a text is refused even when it could be parsed. droppedSamples and
    // channelCount are not in the full map, so with() adds them here.
    for (const char* key : { "acceptedSamples", "droppedSamples", "channelCount", "timelineStartMs" })
    {
        SCOPED_TRACE(key);
        EXPECT_THROW(RecordingCaptureResult::fromMap(with(full, key, "10")), EngineReplyTypeError);
    }
}

using TrameloEngineRecordingTest = FakeEngineTest;

TEST_F(TrameloEngineRecordingTest, APreparationSendsItsArgumentsAndKeepsTheRequestedValues)
{
    // The confirmed count is set to 1 to match the request. With the usual 2 the session would be
    // refused and a release would follow, making two calls.
    answers["prepareRecordingSession"] = success(with(confirmedReply(), "channelCount", int32_t { 1 }));
    const auto session = valueOf(TrameloEngine::prepareRecordingSession("/tmp/x.wav", 0, 1, 1));
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->path, "/tmp/x.wav");
    EXPECT_EQ(session->channelStart, 1);
    ASSERT_EQ(calls.size(), 1u);
    // The generation sent is the caller's 0, although the reply carries 3; the two need not be
    // equal for the session to be accepted.
    EXPECT_EQ(calls[0].arguments, EncodableValue(map({ { "path", "/tmp/x.wav" },
                                                        { "generation", int32_t { 0 } },
                                                        { "channelStart", int32_t { 1 } },
                                                        { "channelCount", int32_t { 1 } } })));
}

TEST_F(TrameloEngineRecordingTest, ARefusedReplyReleasesItsTokenBeforeAnswering)
{
    // Confirmed for two channels, asked for one: the session is not taken.
    answers["prepareRecordingSession"] = success(confirmedReply());
    EXPECT_FALSE(valueOf(TrameloEngine::prepareRecordingSession("/t.wav", 0, 0, 1)).has_value());
    // The release is already on record when the caller has its empty answer, so the engine is not
    // left holding a session that nobody owns.
    ASSERT_EQ(methodsCalled(), (std::vector<std::string> { "prepareRecordingSession", "releasePreparedRecording" }));
    EXPECT_EQ(calls[1].arguments, EncodableValue(map({ { "token", "0123456789abcdef0123456789abcdef" } })));
}

TEST_F(TrameloEngineRecordingTest, AWriterFailureIsAPlatformErrorWithoutARelease)
{
    // The reply says why it failed and carries no token, so there is nothing to release. This case
    // is an error for the caller, while a reply that merely does not match gives an empty session.
    answers["prepareRecordingSession"] =
        success(map({ { "success", false }, { "diagnosticCode", "writer_prepare_failed" } }));
    // The task is kept in a local so that it outlives the outcome reference used below.
    const auto task = TrameloEngine::prepareRecordingSession("/t.wav", 0, 0, 1);
    const auto& outcome = finish(task);
    try
    {
        outcome.rethrowIfFailed();
        ADD_FAILURE() << "no failure";
    }
    catch (const EnginePlatformError& error)
    {
        // The engine's diagnostic code becomes the error's code, and the message is a fixed text
        // from the client.
        EXPECT_EQ(error.code, "writer_prepare_failed");
        EXPECT_EQ(error.message, std::optional<std::string>("Could not prepare temporary recording storage."));
    }
    EXPECT_EQ(methodsCalled(), std::vector<std::string> { "prepareRecordingSession" });

    // A null reply is no session and no error.
    answers["prepareRecordingSession"] = success({});
    EXPECT_FALSE(valueOf(TrameloEngine::prepareRecordingSession("/t.wav", 0, 0, 1)).has_value());
}

TEST_F(TrameloEngineRecordingTest, RepliesConvertAsEachOperationSays)
{
    // Built by hand, so no preparation is needed before the activation; its token and generation
    // are what the call must send.
    const PreparedRecordingSession session { "tok", 4, "/t.wav", 0, 1 };
    answers["activatePreparedRecording"] = success(map({ { "success", true }, { "diagnosticCode", "ok" } }));
    const auto started = valueOf(TrameloEngine::activatePreparedRecording(
        session, "take-1", PreparedRecordingTransport::startAtLoopStart, 1.5));
    EXPECT_TRUE(started.success);
    // The transport mode goes over the wire as a number, and startAtLoopStart is 2. Reordering the
    // enumeration would change what the engine is told.
    EXPECT_EQ(calls.back().arguments, EncodableValue(map({ { "token", "tok" },
                                                            { "generation", int32_t { 4 } },
                                                            { "takeId", "take-1" },
                                                            { "transportMode", int32_t { 2 } },
                                                            { "positionSeconds", 1.5 } })));
    answers["activatePreparedRecording"] = success({});
    EXPECT_EQ(valueOf(TrameloEngine::activatePreparedRecording(session, "t", PreparedRecordingTransport::punchIn, 0.0))
                  .diagnosticCode,
              "actual_state_unavailable");
    // The integer 1 is not true, and a code that is no text is replaced by the same fallback a
    // null reply gets. A malformed activation reply thus reads as a failed start and does not
    // throw.
    answers["activatePreparedRecording"] = success(map({ { "success", 1 }, { "diagnosticCode", 5 } }));
    const auto odd = valueOf(TrameloEngine::activatePreparedRecording(session, "t", PreparedRecordingTransport::punchIn, 0.0));
    EXPECT_FALSE(odd.success);
    EXPECT_EQ(odd.diagnosticCode, "actual_state_unavailable");

    answers["stopRecording"] = success({});
    EXPECT_FALSE(valueOf(TrameloEngine::stopRecording()).success);
    // Null gives a result without success, but a count sent as a text throws, so the strictness of
    // RecordingCaptureResult::fromMap reaches the caller of stopRecording.
    answers["stopRecording"] = success(map({ { "acceptedSamples", "10" } }));
    const auto stop = TrameloEngine::stopRecording();
    EXPECT_THROW(rethrowFailure(finish(stop)), EngineReplyTypeError);

    // These queries fall back in silence: an integer 1 is not taken for true, a platform error on
    // the route gives false, and null gives a peak of 0.0 or a start that did not happen.
    answers["hasRetainedRecordingInput"] = success(int32_t { 1 });
    EXPECT_FALSE(valueOf(TrameloEngine::hasRetainedRecordingInput()));
    answers["isNonBluetoothRecordingRoute"] = platformError();
    EXPECT_FALSE(valueOf(TrameloEngine::isNonBluetoothRecordingRoute()));
    answers["getRecordingPeak"] = success({});
    EXPECT_EQ(valueOf(TrameloEngine::getRecordingPeak()), 0.0);
    answers["startRecording"] = success({});
    EXPECT_FALSE(valueOf(TrameloEngine::startRecording("/t.wav", 0, 1)));

    // With these two flags the abort has nothing to ask of the engine: the task is done when it is
    // returned, without waiting, and the number of calls must not change.
    const auto before = calls.size();
    EXPECT_TRUE(TrameloEngine::abortRecordingV2(true, false).isDone());
    EXPECT_EQ(calls.size(), before);
}

} // namespace
} // namespace tramelo::testing
