/*
 * Sends method calls from one side of a real messenger link to a handler on the other and awaits
 * the replies as tasks. Each test installs a handler, starts its calls, then drives the fake
 * scheduler with runUntil or settle, and reads an outcome only once the task is done. The handler
 * decides when the reply comes: at once, in a batch, late or not at all. That is how reply kinds,
 * ordering, time-outs, a lost link and cancellation are brought about without a real engine.
 */
#include "embedding/async/async.h"
#include "embedding/async/channel_awaitables.h"
#include "embedding/messenger_link.h"
#include "tests/support/fake_time.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace tramelo::async;
using namespace tramelo::embedding;
using namespace std::chrono_literals;

// A real channel between the two sides of a link, with an engine-like
// handler on the platform side.
class ChannelAwaitablesTest : public tramelo::testing::FakeTimeTest
{
protected:
    void TearDown() override
    {
        // The link goes before the base is torn down, so whatever its destruction sets off happens
        // while the fixture is still whole. Where a test has already dropped the link, this does
        // nothing.
        link.reset();
        FakeTimeTest::TearDown();
    }

    // Declared before the channels because their initialisers take a messenger from it.
    std::unique_ptr<MessengerLink> link = std::make_unique<MessengerLink>();
    MethodChannel caller { link->application(), "tramelo_engine" };
    MethodChannel engine { link->platform(), "tramelo_engine" };
};

TEST_F(ChannelAwaitablesTest, TheReplyTellsValueErrorAndNotImplementedApart)
{
    const EncodableValue details = EncodableMap { { "row", int32_t { 9 } } };
    engine.setMethodCallHandler([&details](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method() == "getTempo")
            result->success(120.0);
        else if (call.method() == "removeRow")
            result->error("BAD_ROW", "Row 9 does not exist", details);
        else
            result->notImplemented();
    });

    const auto tempo = awaitMethodCall(caller, "getTempo");
    const auto removed = awaitMethodCall(caller, "removeRow", EncodableMap { { "row", int32_t { 9 } } });
    const auto unknown = awaitMethodCall(caller, "warp");
    // The engine answers with the double 120.0, so asking for a bool ends in a reply of kind
    // wrongType. The task itself still succeeds, which is why value() can be read below.
    const auto wrongType = awaitMethodCallAs<bool>(caller, "getTempo");
    ASSERT_TRUE(runUntil([&] { return tempo.isDone() && removed.isDone() && unknown.isDone() && wrongType.isDone(); }));

    EXPECT_EQ(tempo.outcome().value(), MethodReply::makeSuccess(120.0));
    EXPECT_EQ(removed.outcome().value(), MethodReply::makeError("BAD_ROW", "Row 9 does not exist", details));
    EXPECT_EQ(unknown.outcome().value(), MethodReply::makeNotImplemented());
    EXPECT_EQ(wrongType.outcome().value().kind, ReplyKind::wrongType);
}

// Makes all three calls before its first co_await, so none waits for another's reply. The
// coroutine keeps only a reference to the channel, which must outlive the task.
Task<std::vector<std::string>> loadThreeRows(const MethodChannel& channel)
{
    std::vector<Task<MethodReply>> calls;
    for (int32_t row = 0; row < 3; ++row)
        calls.push_back(awaitMethodCall(channel, "getRowName", EncodableMap { { "row", row } }));

    std::vector<std::string> names;
    // The replies come in the order of the calls, not of their arrival, so the first name belongs
    // to row 0 even when row 2 is answered first.
    for (const auto& reply : co_await whenAll(std::move(calls)))
        names.push_back(reply.value.as<std::string>());
    co_return names;
}

TEST_F(ChannelAwaitablesTest, SeveralCallsAreInFlightAtOnceAndAnsweredOutOfOrder)
{
    // The engine holds every result and answers only once all three calls have arrived, last first.
    std::vector<std::pair<int32_t, std::unique_ptr<MethodResult>>> held;
    engine.setMethodCallHandler([&held](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        const auto row = call.arguments().as<EncodableMap>().at(EncodableValue("row")).as<int32_t>();
        // Keeping the result leaves the call open after the handler has returned.
        held.emplace_back(row, std::move(result));
        // With one or two results held nothing is answered. If the calls were awaited one by one,
        // the first would never get its reply and the test would stop at runUntil.
        if (held.size() == 3)
            for (auto entry = held.rbegin(); entry != held.rend(); ++entry)
                entry->second->success("row " + std::to_string(entry->first));
    });

    const auto names = loadThreeRows(caller);
    ASSERT_TRUE(runUntil([&] { return names.isDone(); }));
    EXPECT_EQ(names.outcome().value(), (std::vector<std::string> { "row 0", "row 1", "row 2" }));
}

TEST_F(ChannelAwaitablesTest, ACallWhoseLinkGoesFailsAndATimeOutEndsAWaitForASilentEngine)
{
    std::unique_ptr<MethodResult> neverAnswered;
    engine.setMethodCallHandler([&neverAnswered](const MethodCall&, std::unique_ptr<MethodResult> result) {
        // The "stop" call below replaces the result held for "play", which by then has timed out.
        neverAnswered = std::move(result);
    });

    const auto timed = withTimeout(awaitMethodCall(caller, "play"), 2s);
    ASSERT_TRUE(runUntil([&] { return timed.isDone(); }));
    EXPECT_THROW(timed.outcome().rethrowIfFailed(), TimeoutError);
    // The clock stands exactly at the time-out, so the wait ended neither early nor late.
    EXPECT_EQ(scheduler.now(), 2s);

    const auto orphaned = awaitMethodCall(caller, "stop");
    // Gives "stop" the chance to reach the engine before the link goes.
    ASSERT_TRUE(settle());
    // The link goes, then the engine drops the call it held: no answer can come back.
    link.reset();
    neverAnswered.reset();
    ASSERT_TRUE(runUntil([&] { return orphaned.isDone(); }));
    EXPECT_THROW(orphaned.outcome().rethrowIfFailed(), AbandonedError);
}
// The body never reads the token, yet cancelling its source ends this task. The parameter is
// therefore needed although it looks unused.
Task<MethodReply> callWithToken(const MethodChannel& channel, CancellationToken token)
{
    co_return co_await awaitMethodCall(channel, "exportMix");
}

TEST_F(ChannelAwaitablesTest, ACancelledCallerStopsWaitingAndTheLateReplyIsDropped)
{
    std::unique_ptr<MethodResult> held;
    engine.setMethodCallHandler([&held](const MethodCall&, std::unique_ptr<MethodResult> result) { held = std::move(result); });
    CancellationSource source;
    const auto task = callWithToken(caller, source.token());
    // Cancelling only once the engine holds the result makes sure that the task is cancelled in
    // the middle of its wait.
    ASSERT_TRUE(runUntil([&] { return held != nullptr; }));

    source.cancel();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(task.outcome().wasCancelled());

    // The engine knows nothing of the cancellation and still answers. The reply must neither
    // change the settled outcome nor be reported as an error.
    held->success(true);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(task.outcome().wasCancelled());
    EXPECT_TRUE(asyncErrors.empty());
}
} // namespace
