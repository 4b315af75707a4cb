/*
 * Checks what the plug-in sends on its event channels and how it starts, stops and goes away. The
 * readiness tests move a generation number in a fake source, ask for a check, and compare the
 * events that reach a listener. Messages travel only while the loop is pumped, so a listen or a
 * check is followed by a pump before its effect is tested. Other tests initialise and shut down
 * the engine through the channel, or destroy the plug-in while a recording job is still running.
 * The last fixture registers the plug-in without a fake, so its events follow the engine's
 * recorder.
 */
#include "embedding/event_channel_listener.h"
#include "engine_plugin/bridge/engine_assets_root.h"
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
using tramelo::embedding::EventChannelListener;

// Builds the complete expected event, so that a missing or additional key fails a comparison as
// well as a wrong generation does.
EncodableValue readinessEvent(std::int64_t generation)
{
    EncodableMap event;
    event[EncodableValue("event")] = EncodableValue("recordingReadinessChanged");
    event[EncodableValue("generation")] = EncodableValue(generation);
    return EncodableValue(event);
}

class ReadinessEventsTest : public EngineChannelTest
{
protected:
    // The callback holds a reference to the vector, so the vector must exist for as long as events
    // are being pumped to it.
    EventChannelListener::Callbacks collectInto(std::vector<EncodableValue>& events)
    {
        return { [&events](const EncodableValue& event) { events.push_back(event); }, {}, {} };
    }

    // The engine's "check now" request, and everything it sends, delivered.
    void requestCheck()
    {
        readiness.changed();
        // The first pump runs the check, which may send an event. The second carries that event to
        // the listener.
        ASSERT_TRUE(pumpPending());
        ASSERT_TRUE(pumpPending());
    }

    EventChannelListener events { link.application(), TrameloEnginePlugin::eventsChannelName };
};

TEST_F(ReadinessEventsTest, OneEventPerChangeCarryingTheLatestGeneration)
{
    std::vector<EncodableValue> received;
    events.listen({}, collectInto(received));
    ASSERT_TRUE(pumpPending());

    requestCheck();
    EXPECT_TRUE(received.empty()) << "the state at construction is no event";

    // bump(false) moves the generation without asking for a check, while bump(true) asks for one
    // too. Two silent steps followed by a check give one event with generation 2, and the second
    // check finds nothing new to report.
    readiness.bump(false);
    readiness.bump(false);
    requestCheck();
    requestCheck();
    EXPECT_EQ(received, std::vector<EncodableValue> { readinessEvent(2) });

    // Nothing looks unasked (at rest the plug-in wakes for nothing); the
    // next request reports the change.
    readiness.bump(false);
    ASSERT_TRUE(pumpPending());
    EXPECT_EQ(received.size(), 1u);
    requestCheck();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received.back(), readinessEvent(3));
}

TEST_F(ReadinessEventsTest, AChangeWithoutListenerCountsAsSeen)
{
    // Generation 1 is reached and checked while nobody listens. It then counts as reported, so a
    // later listener gets no event for it, even when a check is requested.
    readiness.bump(true);
    ASSERT_TRUE(pumpPending());

    std::vector<EncodableValue> received;
    events.listen({}, collectInto(received));
    ASSERT_TRUE(pumpPending());
    requestCheck();
    EXPECT_TRUE(received.empty());

    readiness.bump(true);
    // No requestCheck is needed here, because bump(true) asks for the check itself.
    ASSERT_TRUE(pumpUntil([&] { return ! received.empty(); }));
    EXPECT_EQ(received, std::vector<EncodableValue> { readinessEvent(2) });
}

TEST_F(ReadinessEventsTest, ASecondListenReplacesTheFirst)
{
    std::vector<EncodableValue> first, second;
    events.listen({}, collectInto(first));
    ASSERT_TRUE(pumpPending());
    // Listening again without a cancel in between moves the events to the second collector, and
    // the first receives nothing more.
    events.listen({}, collectInto(second));
    ASSERT_TRUE(pumpPending());

    readiness.bump(false);
    requestCheck();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, std::vector<EncodableValue> { readinessEvent(1) });

    events.cancel();
    ASSERT_TRUE(pumpPending());
    events.cancel(); // nobody listens: still no error
    ASSERT_TRUE(pumpPending());
}

TEST_F(ReadinessEventsTest, LogsAcceptAListenerAndNeverSend)
{
    std::vector<EncodableValue> logged;
    std::optional<MethodReply> answer;
    EventChannelListener logs(link.application(), TrameloEnginePlugin::logsChannelName);
    // The reply to the listen request is kept, so that the test can tell an accepted listener from
    // one that was refused or is still waiting.
    logs.listen({}, collectInto(logged),
                tramelo::embedding::MethodResultFunctions::forReply([&answer](MethodReply r) { answer = r; }));
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, MethodReply::makeSuccess({}));

    // This change would produce an event on the readiness channel. Nothing of it may show up on
    // the logs channel.
    readiness.bump(true);
    requestCheck();
    EXPECT_TRUE(logged.empty());
}

TEST_F(ReadinessEventsTest, AFloodFromADeviceThreadSendsOneEventWithTheLatestGeneration)
{
    std::vector<EncodableValue> received;
    events.listen({}, collectInto(received));
    ASSERT_TRUE(pumpPending());

    // The message thread is busy (not pumping) while the device thread
    // reports change after change.
    constexpr int changes = 500;
    // The loop bound is a compile-time constant used only by value, so the lambda needs no capture
    // for it.
    std::thread device([this] {
        for (int i = 0; i < changes; ++i)
            readiness.bump(true);
    });
    // Joining before the first pump ensures that all 500 changes are in place when the loop runs
    // again. The 500 requests must then collapse into one event that carries generation 500.
    device.join();
    ASSERT_TRUE(pumpPending());
    ASSERT_TRUE(pumpPending());

    EXPECT_EQ(received, std::vector<EncodableValue> { readinessEvent(changes) });
}

TEST_F(EngineChannelTest, PublishesTheAssetFolderEvenWhenMissing)
{
    // Only the form of the path is checked: it is absolute and ends in data/assets. Whether the
    // folder exists does not matter.
    const auto root = juce::File(getEngineAssetsRoot());
    EXPECT_TRUE(root.isAbsolutePath(root.getFullPathName()));
    EXPECT_EQ(root.getFileName(), "assets");
    EXPECT_EQ(root.getParentDirectory().getFileName(), "data");
}

TEST_F(EngineChannelTest, InitialiseShutdownInitialise)
{
    auto& engine = JuceEngine::getInstance();
    EXPECT_EQ(callQuietly("shutdown"), MethodReply::makeSuccess({})) << "before any initialise";

    EXPECT_EQ(callQuietly("initialise"), MethodReply::makeSuccess({}));
    EXPECT_TRUE(engine.isInitialised());
    // Initialising a running engine succeeds again, and a list in place of an argument map does no
    // harm.
    EXPECT_EQ(callQuietly("initialise", EncodableValue(EncodableList {})), MethodReply::makeSuccess({}));

    EXPECT_EQ(callQuietly("shutdown"), MethodReply::makeSuccess({}));
    EXPECT_FALSE(engine.isInitialised());
    EXPECT_EQ(callQuietly("initialise"), MethodReply::makeSuccess({}));
    EXPECT_TRUE(engine.isInitialised());
}

TEST_F(EngineChannelTest, InitialiseWithoutAnOutputDeviceAnswersTheError)
{
    ASSERT_EQ(callQuietly("initialise"), MethodReply::makeSuccess({}));
    // Closes the device behind the engine's back. The engine still counts as initialised, so the
    // second call has to notice the missing output by itself.
    JuceEngine::getInstance().getDeviceManager().closeAudioDevice();

    EXPECT_EQ(callQuietly("initialise"),
              MethodReply::makeError("audio_output_unavailable", std::string("Windows could not open an audio output device")));
}

TEST_F(EngineChannelTest, DestroyingThePluginShutsTheEngineDown)
{
    ASSERT_EQ(callQuietly("initialise"), MethodReply::makeSuccess({}));
    {
        const EngineLogCapture quiet;
        // Letting go of the registrar destroys the plug-in, and that has to shut the engine down.
        registrar.reset();
    }
    EXPECT_FALSE(JuceEngine::getInstance().isInitialised());
    // Messages may still be queued at this point, and the loop must get through them without the
    // plug-in.
    EXPECT_TRUE(pumpPending());
}
// A result that tells when it is answered or released.
class TrackedResult final : public tramelo::embedding::MethodResult
{
public:
    // Kept apart from the result and shared with it, because the plug-in owns the result and
    // destroys it before the test looks at the marks.
    struct Marks
    {
        std::atomic<bool> answered { false };
        juce::WaitableEvent released;
    };

    explicit TrackedResult(std::shared_ptr<Marks> resultMarks) : marks(std::move(resultMarks)) {}
    // Signals on destruction, whether or not an answer was given, so a result dropped in silence
    // can be noticed.
    ~TrackedResult() override { marks->released.signal(); }

protected:
    // Each of the three possible outcomes counts as an answer.
    void onSuccess(const EncodableValue&) override { marks->answered = true; }
    void onError(const std::string&, const std::optional<std::string>&, const EncodableValue&) override { marks->answered = true; }
    void onNotImplemented() override { marks->answered = true; }

private:
    std::shared_ptr<Marks> marks;
};

TEST_F(BridgeLoopTest, DestroyingThePluginWaitsForTheRunningRecordingJobAndDropsTheRest)
{
    FakeReadinessSource readiness;
    auto plugin = std::make_unique<TrameloEnginePlugin>(readiness);

    auto runningMarks = std::make_shared<TrackedResult::Marks>();
    auto queuedMarks = std::make_shared<TrackedResult::Marks>();
    // Both jobs hold references to these locals, so the plug-in has to be destroyed before the
    // test function returns.
    juce::WaitableEvent started, release;
    std::atomic<bool> runningWorkEnded { false }, queuedWorkRan { false }, completionRan { false };

    plugin->runOnRecordingWorker(
        std::make_unique<TrackedResult>(runningMarks),
        [&] {
            started.signal();
            release.wait();
            runningWorkEnded = true;
            return EncodableValue(true);
        },
        [&](EncodableValue&) { completionRan = true; });
    plugin->runOnRecordingWorker(
        std::make_unique<TrackedResult>(queuedMarks),
        [&] {
            queuedWorkRan = true;
            return EncodableValue(true);
        },
        [&](EncodableValue&) { completionRan = true; });
    // Without this wait the plug-in could be destroyed before the first job starts, and both jobs
    // might be dropped as queued ones.
    ASSERT_TRUE(started.wait(5000));

    // The running job is let go only once the queued one has been dropped,
    // so it ends while the plug-in is already going (bounded, so that a
    // queued job wrongly kept fails the checks below instead of hanging).
    std::thread releaser([&] {
        queuedMarks->released.wait(10000);
        release.signal();
    });
    {
        const EngineLogCapture quiet;
        plugin.reset();
    }
    releaser.join();
    ASSERT_TRUE(pumpPending());

    EXPECT_TRUE(runningWorkEnded) << "the running job was waited for";
    EXPECT_FALSE(queuedWorkRan);
    EXPECT_FALSE(completionRan) << "no task runs once the plug-in is gone";
    // wait(0) only polls. The queued job's event is not polled here, since a JUCE event resets
    // itself by default and the releaser's wait has already used it up.
    EXPECT_TRUE(runningMarks->released.wait(0));
    // Both results are let go without an answer, even that of the job that ran to its end.
    EXPECT_FALSE(runningMarks->answered);
    EXPECT_FALSE(queuedMarks->answered);

    EXPECT_FALSE(readiness.changed) << "the engine keeps no callback into the gone plug-in";
}
} // namespace
} // namespace tramelo_engine::testing

namespace tramelo_engine::testing
{
namespace
{
// The plug-in as registered in production: events follow the engine's own
// device epoch.
class EngineReadinessEventsTest : public BridgeLoopTest
{
protected:
    // The engine is one instance that outlives a test. It is shut down first, so that the
    // initialise call in the test really starts a device.
    void SetUp() override
    {
        const EngineLogCapture quiet;
        JuceEngine::getInstance().shutdownEngine();
        TrameloEnginePlugin::registerWithRegistrar(registrar);
        ASSERT_TRUE(pumpPending());
    }

    // Runs before the members are destroyed, so the engine stops while the registrar still exists.
    void TearDown() override
    {
        const EngineLogCapture quiet;
        JuceEngine::getInstance().shutdownEngine();
    }

    // The registrar, channel and listener are built on the link, so it is declared first and
    // destroyed last.
    tramelo::embedding::MessengerLink link;
    tramelo::embedding::PluginRegistrar registrar { link.platform() };
    tramelo::embedding::MethodChannel channel { link.application(), TrameloEnginePlugin::methodChannelName };
    tramelo::embedding::EventChannelListener events { link.application(), TrameloEnginePlugin::eventsChannelName };
};

TEST_F(EngineReadinessEventsTest, ADeviceStartSendsTheNewGeneration)
{
    std::vector<EncodableValue> received;
    events.listen({}, { [&received](const EncodableValue& event) { received.push_back(event); }, {}, {} });
    ASSERT_TRUE(pumpPending());

    const auto before = JuceEngine::getInstance().recorder().getRecordingReadinessGeneration();
    std::optional<MethodReply> reply;
    {
        const EngineLogCapture quiet;
        channel.invokeMethod("initialise", {}, tramelo::embedding::MethodResultFunctions::forReply([&reply](MethodReply r) { reply = r; }));
        ASSERT_TRUE(pumpUntil([&reply] { return reply.has_value(); }));
    }
    const auto after = JuceEngine::getInstance().recorder().getRecordingReadinessGeneration();
    ASSERT_NE(after, before) << "the device start moves the epoch";
    // The reply to initialise may arrive before the event does, so the loop is pumped further
    // until one is there.
    ASSERT_TRUE(pumpUntil([&received] { return ! received.empty(); }));
    // Only the last event is compared, because a device start may move the generation by more than
    // one step.
    EXPECT_EQ(received.back(), readinessEvent(after));
}
} // namespace
} // namespace tramelo_engine::testing
