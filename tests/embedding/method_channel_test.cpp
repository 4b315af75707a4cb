/*
 * Drives method calls between the two ends of one link: a handler is set on the platform end, a
 * call goes out from the application end, and the reply comes back while the test pumps the
 * message loop. The tests cover how replies are sorted into kinds, turn order and threads, the
 * bytes on the wire, a link that is destroyed, and repeated answers. Handlers and reply callbacks
 * write to locals captured by reference, so a test pumps until the result is there before it reads
 * them.
 */
#include "embedding/debug_output.h"
#include "embedding/method_channel.h"
#include "embedding/typed_reply.h"
#include "tests/embedding/channel_test_fixture.h"

#include <functional>
#include <stdexcept>
#include <thread>

namespace
{
using namespace tramelo::embedding;
using MethodChannelTest = tramelo::embedding::testing::ChannelTest;
using Handler = MethodChannel::MethodCallHandler;

const StandardMethodCodec& methodCodec = StandardMethodCodec::getInstance();

// One handler's behaviour with two readings of its answer: the raw MethodReply, and the kind and
// value that readReplyAs<bool> makes of it.
struct ErrorKindCase
{
    std::string name;
    Handler handler; // empty: nothing listens on the channel
    ReplyKind expectedKind;
    MethodReply expectedReply;
    // Set for the bool reply alone. A null reply also has the kind value, yet it carries no bool,
    // so this stays empty there.
    std::optional<bool> expectedValue = {};
};

TEST_F(MethodChannelTest, CallerTellsTheFailureKindsApart)
{
    const EncodableValue details = EncodableMap { { "row", int32_t { 9 } } };
    // Raw and typed expectations differ in the wrong-type rows: success(int32_t 1) arrives as a
    // plain success, and reading it as bool gives wrongType, with no conversion of 1 to true. In
    // the last two rows the handler gives no answer itself, and the error comes from releasing the
    // result.
    const std::vector<ErrorKindCase> cases {
        { "error reply with details",
          [&](const MethodCall&, std::unique_ptr<MethodResult> result) { result->error("BAD_ROW", "Row 9 does not exist", details); },
          ReplyKind::error, MethodReply::makeError("BAD_ROW", "Row 9 does not exist", details) },
        { "no handler on the channel", nullptr, ReplyKind::notImplemented, MethodReply::makeNotImplemented() },
        { "handler does not implement the method",
          [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->notImplemented(); },
          ReplyKind::notImplemented, MethodReply::makeNotImplemented() },
        { "reply of the wrong type",
          [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success("yes"); },
          ReplyKind::wrongType, MethodReply::makeSuccess("yes") },
        { "an int32 is not a bool either",
          [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success(int32_t { 1 }); },
          ReplyKind::wrongType, MethodReply::makeSuccess(int32_t { 1 }) },
        { "null reply is a value",
          [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success(); },
          ReplyKind::value, MethodReply::makeSuccess({}) },
        { "bool reply",
          [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success(true); },
          ReplyKind::value, MethodReply::makeSuccess(true), true },
        { "result released unanswered",
          [](const MethodCall&, std::unique_ptr<MethodResult>) {},
          ReplyKind::error, MethodReply::makeError(MethodResult::unansweredErrorCode, "\"play\" was released without an answer") },
        { "handler throws before answering",
          [](const MethodCall&, std::unique_ptr<MethodResult>) { throw std::runtime_error("engine fault"); },
          ReplyKind::error, MethodReply::makeError(MethodResult::unansweredErrorCode, "\"play\" was released without an answer") },
    };

    // Swallows debug text during the cases; the context is null because the lambda ignores it. The
    // previous target is kept so it can be put back after the loop.
    const auto previousSink = tramelo::setDebugOutputTarget({ [](void*, std::string_view) {}, nullptr });
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // The channel is a temporary, so the handler has to stay registered with the messenger
        // after the channel is gone. Each pass replaces the handler of the case before, and an
        // empty one leaves the name without a listener.
        MethodChannel(link->platform(), "tramelo_engine").setMethodCallHandler(testCase.handler);

        std::optional<MethodReply> reply;
        MethodChannel(link->application(), "tramelo_engine").invokeMethod("play", {}, storeReplyIn(reply));
        // The reply is filled in while awaitReply turns the loop. The assertion guards the
        // dereferences below.
        ASSERT_TRUE(awaitReply(reply).has_value());

        EXPECT_EQ(*reply, testCase.expectedReply);
        const TypedReply<bool> typed = readReplyAs<bool>(*reply);
        EXPECT_EQ(typed.kind, testCase.expectedKind);
        EXPECT_EQ(typed.value, testCase.expectedValue);
    }
    tramelo::setDebugOutputTarget(previousSink);
}

TEST_F(MethodChannelTest, NeitherHandlerNorReplyRunsInsideTheCallersStack)
{
    std::vector<std::string> steps;
    MethodChannel(link->platform(), "tramelo_engine").setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        steps.push_back("handler " + call.method());
        // Echoes the argument, so the final check also shows that int32_t 3 crossed the link in
        // both directions with its type kept.
        result->success(call.arguments());
        steps.push_back("handler answered");
    });

    std::optional<MethodReply> reply;
    MethodChannel(link->application(), "tramelo_engine").invokeMethod("getRowList", int32_t { 3 }, storeReplyIn(reply));
    // Expected as the first entry: invokeMethod must only queue the call, and the handler gets its
    // turn once awaitReply pumps the loop.
    steps.push_back("invokeMethod returned");
    ASSERT_TRUE(awaitReply(reply).has_value());
    steps.push_back("reply");

    EXPECT_EQ(steps, (std::vector<std::string> { "invokeMethod returned", "handler getRowList", "handler answered", "reply" }));
    EXPECT_EQ(*reply, MethodReply::makeSuccess(int32_t { 3 }));
}

TEST_F(MethodChannelTest, CallsAndAnswersFromOtherThreadsLandOnTheMessageThread)
{
    // The handler adds to this on the message thread, which is also the thread that joins the
    // workers below, so the vector needs no lock.
    std::vector<std::thread> workers;
    bool handlerOnMessageThread = false;
    MethodChannel(link->platform(), "tramelo_engine").setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
        handlerOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        // The answer comes from a job on another thread, as the engine's asset loads do.
        workers.emplace_back([owned = std::move(result)] { owned->success(int64_t { 42 }); });
    });

    bool replyOnMessageThread = false;
    std::optional<MethodReply> reply;
    std::thread caller([&] {
        MethodChannel(link->application(), "tramelo_engine")
            .invokeMethod("loadClip", {}, MethodResultFunctions::forReply([&](MethodReply received) {
                              replyOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                              reply = std::move(received);
                          }));
    });
    // Waits for the call to be sent, not for its reply. Nothing pumps the loop during the join, so
    // an invokeMethod that waited for the message thread would hang here.
    caller.join();

    ASSERT_TRUE(awaitReply(reply).has_value());
    // The reply shows that the worker has called success, but its thread may still be finishing,
    // and destroying a std::thread that is still joinable ends the process.
    for (auto& worker : workers)
        worker.join();
    EXPECT_TRUE(handlerOnMessageThread);
    EXPECT_TRUE(replyOnMessageThread);
    EXPECT_EQ(*reply, MethodReply::makeSuccess(int64_t { 42 }));
}

TEST_F(MethodChannelTest, CallsArriveInTheOrderSent)
{
    std::vector<std::string> handled;
    MethodChannel(link->platform(), "tramelo_engine").setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        handled.push_back(call.method());
        result->success(call.method());
    });

    // Each reply carries the name of its own method, so this list records the order of the answers
    // and can be compared with handled directly.
    std::vector<std::string> answered;
    // The one client sends all three calls before the loop is pumped, so they wait in the queue
    // together.
    const MethodChannel client(link->application(), "tramelo_engine");
    for (const char* method : { "beginGraphMutationBatch", "addRow", "endGraphMutationBatch" })
        client.invokeMethod(method, {}, MethodResultFunctions::forReply([&](MethodReply reply) { answered.push_back(reply.value.as<std::string>()); }));

    // Waits on the answers because they come last: three answers mean that three calls were
    // handled.
    ASSERT_TRUE(pumpUntil([&] { return answered.size() == 3; }));
    EXPECT_EQ(handled, answered);
    // The comparison above would also hold if both lists were shuffled alike, so one of them is
    // pinned to the sending order.
    EXPECT_EQ(handled, (std::vector<std::string> { "beginGraphMutationBatch", "addRow", "endGraphMutationBatch" }));
}

TEST_F(MethodChannelTest, CarriesTheCodecsExactBytes)
{
    std::vector<uint8_t> received;
    // A raw message handler takes the place of a MethodChannel on this end, which gives the test
    // the call's bytes before anything decodes them.
    link->platform().setMessageHandler("tramelo_engine", [&](std::span<const uint8_t> message, BinaryReply reply) {
        // The span does not own its bytes, so they are copied for the check made after the handler
        // has returned.
        received.assign(message.begin(), message.end());
        // The envelope is encoded by hand, and the calling channel has to decode it into
        // success(0.75).
        reply(methodCodec.encodeSuccessEnvelope(0.75));
    });

    std::optional<MethodReply> reply;
    MethodChannel(link->application(), "tramelo_engine").invokeMethod("seek", 1.5, storeReplyIn(reply));
    ASSERT_TRUE(awaitReply(reply).has_value());
    EXPECT_EQ(received, methodCodec.encodeMethodCall(MethodCall("seek", 1.5)));
    EXPECT_EQ(*reply, MethodReply::makeSuccess(0.75));
}

TEST_F(MethodChannelTest, MalformedBytesBecomeCodecErrors)
{
    bool handlerRan = false;
    MethodChannel(link->platform(), "tramelo_engine").setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
        handlerRan = true;
        result->success();
    });
    std::optional<MethodReply> callAnswer;
    // Goes through the messenger and not through a channel, so nothing encodes these bytes as a
    // method call. The receiving channel has to reject them itself and still send an encoded
    // reply, which the callback decodes.
    link->application().send("tramelo_engine", { 0x03, 0x01, 0x00, 0x00, 0x00, 0x00 },
                             [&](std::span<const uint8_t> bytes) { callAnswer = methodCodec.decodeReply(bytes); });

    // The opposite direction: the call is well formed and the reply is not, so the error has to
    // arise on the calling side. A channel name of its own keeps this handler apart from the first
    // one.
    link->platform().setMessageHandler("garbled", [](std::span<const uint8_t>, BinaryReply reply) { reply(std::vector<uint8_t> { 0x02 }); });
    std::optional<MethodReply> garbledReply;
    MethodChannel(link->application(), "garbled").invokeMethod("play", {}, storeReplyIn(garbledReply));

    ASSERT_TRUE(pumpUntil([&] { return callAnswer.has_value() && garbledReply.has_value(); }));
    // The handler would have answered with success, so the codec error must be given without
    // running it.
    EXPECT_FALSE(handlerRan);
    EXPECT_EQ(callAnswer->kind, MethodReply::Kind::error);
    EXPECT_EQ(callAnswer->errorCode, MethodResult::codecErrorCode);
    EXPECT_EQ(garbledReply->kind, MethodReply::Kind::error);
    EXPECT_EQ(garbledReply->errorCode, MethodResult::codecErrorCode);
}

TEST_F(MethodChannelTest, NothingRunsForADestroyedLink)
{
    int handlerRuns = 0;
    // Keeps the first call open past the end of the link. If the handler let its result go, the
    // call would be answered at once with the unanswered error.
    std::unique_ptr<MethodResult> heldResult;
    MethodChannel(link->platform(), "tramelo_engine").setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
        ++handlerRuns;
        heldResult = std::move(result);
    });

    int replies = 0;
    // Makes a separate result for each call, all raising the same counter, so replies stays 0 only
    // if none of the three calls is answered, be it with a value or an error.
    auto countReply = [&] { return MethodResultFunctions::forReply([&](MethodReply) { ++replies; }); };
    const MethodChannel client(link->application(), "tramelo_engine");
    client.invokeMethod("first", {}, countReply());
    ASSERT_TRUE(pumpUntil([&] { return handlerRuns == 1; }));
    // Not pumped yet, so this call is still queued when the link is destroyed, and its handler
    // must not run afterwards.
    client.invokeMethod("second", {}, countReply());

    // The client was made from this link's messenger and is used again below, so a channel has to
    // tolerate outliving its link.
    link.reset();
    heldResult->success(true); // answered after the link is gone
    // Released before the pump, so whatever its destruction might post would still run and be
    // counted.
    heldResult.reset();
    client.invokeMethod("third", {}, countReply());
    // There is no reply to wait for. Running what is queued gives a stray call or reply the chance
    // to show up in the counters.
    ASSERT_TRUE(pumpPending());

    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(replies, 0);
}

TEST_F(MethodChannelTest, OnlyTheFirstAnswerCounts)
{
    // A reply forwarded whole, moved or not, claims the answer like the
    // three single answers do.
    const std::vector<float> frames { 0.25f, -0.5f, 1.0f };
    // Const, so reply(kept) cannot move out of it, while the makeSuccess temporaries can be moved
    // from. It is a late answer in the second case and the winning one in the third.
    const MethodReply kept = MethodReply::makeError("LATE");
    const struct
    {
        std::string name;
        Handler handler;
        MethodReply expected;
    } cases[] = {
        { "single answers",
          [](const MethodCall&, std::unique_ptr<MethodResult> result) {
              result->success(int32_t { 1 });
              result->error("LATE");
              result->notImplemented();
          },
          MethodReply::makeSuccess(int32_t { 1 }) },
        { "a moved reply first",
          [&](const MethodCall&, std::unique_ptr<MethodResult> result) {
              result->reply(MethodReply::makeSuccess(EncodableValue(frames)));
              result->reply(kept);
              result->success(int32_t { 1 });
          },
          MethodReply::makeSuccess(EncodableValue(frames)) },
        { "a kept reply first",
          [&](const MethodCall&, std::unique_ptr<MethodResult> result) {
              result->reply(kept);
              result->reply(MethodReply::makeSuccess(EncodableValue(frames)));
          },
          kept },
        { "not implemented, moved",
          [](const MethodCall&, std::unique_ptr<MethodResult> result) {
              // Both answers are equal, so the reply alone cannot show that a second one was
              // tried; the debug text checked below does.
              result->reply(MethodReply::makeNotImplemented());
              result->reply(MethodReply::makeNotImplemented());
          },
          MethodReply::makeNotImplemented() },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // Fresh for each case, so a message from an earlier case cannot satisfy the check for this
        // one.
        std::string debugText;
        // The lambda captures nothing and reaches debugText through the context pointer, so the
        // old target has to be back before the string goes out of scope.
        const auto previousSink = tramelo::setDebugOutputTarget(
            { [](void* context, std::string_view text) { static_cast<std::string*>(context)->append(text); }, &debugText });

        MethodChannel(link->platform(), "tramelo_engine").setMethodCallHandler(testCase.handler);
        std::optional<MethodReply> reply;
        MethodChannel(link->application(), "tramelo_engine").invokeMethod("play", {}, storeReplyIn(reply));
        ASSERT_TRUE(awaitReply(reply).has_value());
        // Runs anything the later answers may have queued, so a second delivery would happen
        // before the reply is checked.
        ASSERT_TRUE(pumpPending());
        tramelo::setDebugOutputTarget(previousSink);

        EXPECT_EQ(*reply, testCase.expected);
        // Each case answers at least twice, and the surplus answers must be reported as well as
        // dropped.
        EXPECT_NE(debugText.find("answered twice"), std::string::npos);
    }
}
} // namespace
