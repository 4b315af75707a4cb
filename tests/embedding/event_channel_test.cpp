/*
 * Drives both ends of one event channel over the fixture's link: a stream handler on the platform
 * side and a listener on the application side. The handler logs its calls and keeps its sinks in
 * side; what a test writes to a sink comes back as text in received. Delivery needs pumping, so
 * tests wait for the expected items first, then pump what is pending so that an unwanted extra
 * would show up before the comparison.
 */
#include "embedding/event_channel.h"
#include "embedding/event_channel_listener.h"
#include "embedding/method_channel.h"
#include "embedding/stream_handler_functions.h"
#include "tests/embedding/channel_test_fixture.h"

namespace
{
using namespace tramelo::embedding;
using EventChannelTest = tramelo::embedding::testing::ChannelTest;

// What the stream side saw, and the sinks it was given.
struct StreamSide
{
    std::vector<std::string> calls;
    // Sinks stay here after their stream is cancelled, replaced or refused, so a test can still
    // write to a dead one. Index 0 belongs to the first listen.
    std::vector<std::unique_ptr<EventSink>> sinks;
    // Returned from every listen: empty accepts the stream, a value refuses it.
    std::optional<StreamHandlerError> listenError;
};

// What the listening side received, as text in arrival order.
struct Received
{
    std::vector<std::string> items;

    // The callbacks hold a pointer to this object, so it must stay in place for as long as a
    // listener may call them.
    EventChannelListener::Callbacks callbacks()
    {
        return { [this](const EncodableValue& event) { items.push_back("event " + ::testing::PrintToString(event)); },
                 [this](const std::string& code, const std::optional<std::string>& message, const EncodableValue& details) {
                     items.push_back("error " + code + " " + message.value_or("<null>") + " " + ::testing::PrintToString(details));
                 },
                 [this] { items.push_back("end"); } };
    }
};

// Set when the callbacks given to the first listen are destroyed; globals, so
// a callback can read them after its own captures would be gone.
bool firstCallbacksDestroyed = false;
// Empty until the first callback gets past its nested listen, then holds what
// firstCallbacksDestroyed was at that moment.
std::optional<bool> destroyedWhileRunning;

// Held through a shared_ptr, so copying the callback does not trip the flag; it is set when the
// last copy is gone.
struct DestructionFlag
{
    ~DestructionFlag() { firstCallbacksDestroyed = true; }
};

class EventStreams : public EventChannelTest
{
protected:
    void SetUp() override
    {
        EventChannelTest::SetUp();
        // The channel object is a temporary that dies at the end of this statement, so the tests
        // rely on the handler staying registered without it.
        EventChannel(link->platform(), "tramelo_engine/events")
            .setStreamHandler(std::make_unique<StreamHandlerFunctions>(
                [this](const EncodableValue& arguments, std::unique_ptr<EventSink> sink) {
                    side.calls.push_back("listen " + ::testing::PrintToString(arguments));
                    // Stored before the answer is given, so a refused listen leaves its sink here
                    // too.
                    side.sinks.push_back(std::move(sink));
                    return side.listenError;
                },
                [this](const EncodableValue& arguments) -> std::optional<StreamHandlerError> {
                    side.calls.push_back("cancel " + ::testing::PrintToString(arguments));
                    return std::nullopt;
                }));
        listener = std::make_unique<EventChannelListener>(link->application(), "tramelo_engine/events");
    }

    void TearDown() override
    {
        // Both ends are released before the base fixture's tear-down; left to the member
        // destructors, they would go only after it.
        listener.reset();
        side.sinks.clear();
        EventChannelTest::TearDown();
    }

    MethodReply listen(const EncodableValue& arguments = {})
    {
        std::optional<MethodReply> answer;
        listener->listen(arguments, received.callbacks(), storeReplyIn(answer));
        // A missing reply turns into an error reply, so the caller's comparison fails with a
        // readable value instead of reading an empty optional.
        return awaitReply(answer).value_or(MethodReply::makeError("no answer"));
    }

    MethodReply cancel()
    {
        std::optional<MethodReply> answer;
        listener->cancel({}, storeReplyIn(answer));
        return awaitReply(answer).value_or(MethodReply::makeError("no answer"));
    }

    StreamSide side;
    Received received;
    std::unique_ptr<EventChannelListener> listener;
};

TEST_F(EventStreams, DeliversEventsErrorsAndTheEndInOrder)
{
    EXPECT_EQ(listen("args"), MethodReply::makeSuccess({}));
    ASSERT_EQ(side.sinks.size(), 1u);
    EventSink& sink = *side.sinks.back();
    sink.success(EncodableMap { { "event", "recordingReadinessChanged" }, { "generation", int64_t { 3 } } });
    sink.error("DEVICE_LOST", "Output device went away", int32_t { 2 });
    sink.success();
    sink.endOfStream();
    sink.success(int32_t { 99 }); // after the end: dropped

    ASSERT_TRUE(pumpUntil([&] { return received.items.size() >= 4; }));
    // Four items are already in; this gives the 99 written after the end its chance to arrive
    // wrongly.
    ASSERT_TRUE(pumpPending());
    EXPECT_EQ(side.calls, (std::vector<std::string> { "listen \"args\"" }));
    EXPECT_EQ(received.items, (std::vector<std::string> {
                                  "event map2[\"event\": \"recordingReadinessChanged\", \"generation\": i64:3]",
                                  "error DEVICE_LOST Output device went away i32:2",
                                  "event null",
                                  "end",
                              }));
}

TEST_F(EventStreams, CancelReachesTheHandlerAndSilencesTheSink)
{
    listen();
    EXPECT_EQ(cancel(), MethodReply::makeSuccess({}));
    side.sinks.back()->success(int32_t { 1 });
    ASSERT_TRUE(pumpPending());

    EXPECT_EQ(side.calls, (std::vector<std::string> { "listen null", "cancel null" }));
    EXPECT_TRUE(received.items.empty());
}

TEST_F(EventStreams, SecondListenReplacesTheStream)
{
    listen(int32_t { 1 });
    listen(int32_t { 2 });
    ASSERT_EQ(side.sinks.size(), 2u);
    side.sinks[0]->success("old");
    side.sinks[1]->success("new");
    ASSERT_TRUE(pumpUntil([&] { return ! received.items.empty(); }));
    ASSERT_TRUE(pumpPending());

    // The replaced stream is cancelled before the new one opens, and with null arguments, not the
    // 1 it was opened with.
    EXPECT_EQ(side.calls, (std::vector<std::string> { "listen i32:1", "cancel null", "listen i32:2" }));
    EXPECT_EQ(received.items, (std::vector<std::string> { "event \"new\"" }));
}

TEST_F(EventStreams, CallbackThatListensAgainFinishesOnItsOwnCallbacks)
{
    firstCallbacksDestroyed = false;
    destroyedWhileRunning.reset();
    EventChannelListener::Callbacks first;
    // The nested listen replaces the very callbacks that are running. If they were destroyed at
    // that point, the captures of this lambda would vanish under it, so their release has to wait
    // until it returns.
    first.onEndOfStream = [this, flag = std::make_shared<DestructionFlag>()] {
        listener->listen(int32_t { 2 }, received.callbacks());
        destroyedWhileRunning = firstCallbacksDestroyed;
    };
    listener->listen(int32_t { 1 }, std::move(first));
    // The sink exists only once the handler has seen the listen, so indexing it earlier would read
    // past the end of an empty vector.
    ASSERT_TRUE(pumpUntil([&] { return side.sinks.size() == 1; }));

    side.sinks[0]->endOfStream();
    ASSERT_TRUE(pumpUntil([&] { return destroyedWhileRunning.has_value(); }));
    EXPECT_FALSE(*destroyedWhileRunning);
    EXPECT_TRUE(firstCallbacksDestroyed) << "released once the callback returned";

    ASSERT_TRUE(pumpUntil([&] { return side.sinks.size() == 2; }));
    side.sinks[1]->success("again");
    ASSERT_TRUE(pumpUntil([&] { return ! received.items.empty(); }));
    EXPECT_EQ(side.calls.back(), "listen i32:2");
    EXPECT_EQ(received.items, (std::vector<std::string> { "event \"again\"" }));
}

TEST_F(EventStreams, RefusedListenAnswersTheErrorAndOpensNoStream)
{
    side.listenError = StreamHandlerError { "NO_DEVICE", "No input device", {} };
    EXPECT_EQ(listen(), MethodReply::makeError("NO_DEVICE", "No input device"));
    side.sinks.back()->success("ignored");
    ASSERT_TRUE(pumpPending());
    EXPECT_TRUE(received.items.empty());
}

TEST_F(EventStreams, OtherMethodsAreNotImplemented)
{
    std::optional<MethodReply> answer;
    // A plain method channel on the same name can send a method the listener has no call for.
    MethodChannel(link->application(), "tramelo_engine/events").invokeMethod("pause", {}, storeReplyIn(answer));
    EXPECT_EQ(awaitReply(answer), MethodReply::makeNotImplemented());
}
} // namespace
