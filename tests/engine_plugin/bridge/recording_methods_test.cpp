/*
 * Exercises recording over the method channel against a virtual audio device that plays a test
 * tone as its input. A take usually goes through prepareRecordingSession, which returns a token
 * and a generation, then activatePreparedRecording with both, then stopRecording or
 * releasePreparedRecording. Refusals come back as successful replies holding null, false or a map
 * with a diagnosticCode, so the tests look at values rather than at error replies. Device options
 * and the preferences folder are process-wide state, which the fixture saves and puts back.
 * Replies arrive through the message loop, so the tests have to pump it while they wait.
 */
#include "embedding/event_channel_listener.h"
#include "embedding/method_result_functions.h"
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"
#include "engine_plugin/engine/metronome_audio_callback.h"
#include "tests/support/blocking_call_probe.h"
#include "tests/support/temporary_folder.h"

#include <cstdlib>
#include <fstream>
#include <thread>

namespace tramelo_engine::testing
{
namespace
{
using tramelo::embedding::EventChannelListener;

// Points the user's preferences (and so the microphone consent) at a folder of the test.
class ScopedConfigHome
{
public:
    explicit ScopedConfigHome(const std::filesystem::path& folder)
    {
        // Copied into a string before the overwrite, because setenv may invalidate the pointer
        // that getenv returned.
        if (const char* value = std::getenv("XDG_CONFIG_HOME"))
            previous = value;
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        // An output stream creates no folders, so without this denyMicrophone would write nothing
        // and report nothing. The preferences file itself is not created here; tests start without
        // one, which counts as consent.
        std::filesystem::create_directories(folder / "tramelo");
        preferences = folder / "tramelo" / "preferences.json";
    }
    // A variable that was unset must be unset again. Setting it to an empty string would leave a
    // different environment behind.
    ~ScopedConfigHome()
    {
        if (previous)
            ::setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    // The stream is a temporary, closed at the end of the statement, so the denial is on disk
    // before the next call is made. It replaces the whole file.
    void denyMicrophone() const { std::ofstream(preferences) << R"({"microphoneAccess": "Deny"})"; }

private:
    // Empty when the variable was not set at all, which is not the same as set to an empty string.
    std::optional<std::string> previous;
    std::filesystem::path preferences;
};

// Gives null for a reply that is no map as well as for a missing key, so refusals that answer null
// can be queried too. The result refers into the reply: copy it, or use it within the same
// statement, when the reply is a temporary.
const EncodableValue& field(const EncodableValue& reply, const char* key)
{
    static const EncodableValue null;
    const auto* map = reply.getIf<EncodableMap>();
    if (map == nullptr)
        return null;
    const auto found = map->find(EncodableValue(key));
    return found != map->end() ? found->second : null;
}

// The engine on the virtual device in real time, its input a test tone, and
// the plug-in on the engine's own readiness source.
class RecordingMethodsTest : public EngineChannelTest
{
protected:
    void SetUp() override
    {
        // Saved before anything changes, so TearDown can hand the next test the options it would
        // have had.
        savedOptions = VirtualAudioIODeviceType::getOptions();
        auto options = savedOptions;
        options.pacing = pacing;
        options.input = VirtualAudioDeviceOptions::Input::testTone;
        // Must be in place before the engine is initialised at the end of SetUp, so that the
        // device it opens uses this pacing and input.
        VirtualAudioIODeviceType::setOptions(options);
        EngineChannelTest::SetUp();
        {
            const EngineLogCapture quiet;
            // The old registrar goes first, so its plug-in and the new one are not registered on
            // the same link together.
            registrar.reset();
            registrar = std::make_unique<tramelo::embedding::PluginRegistrar>(link.platform());
            TrameloEnginePlugin::registerWithRegistrar(*registrar, juceEngineReadinessSource());
        }
        ASSERT_TRUE(pumpPending());
        ASSERT_EQ(callQuietly("initialise").kind, MethodReply::Kind::success);
    }

    void TearDown() override
    {
        // The base class finishes with the engine while this test's options still apply; they are
        // put back only afterwards.
        EngineChannelTest::TearDown();
        VirtualAudioIODeviceType::setOptions(savedOptions);
    }

    JuceEngine& engine() { return JuceEngine::getInstance(); }

    // A reply of another kind is recorded as a failure and turned into null, so the test runs on
    // without reading a value that is not there. Use it only where success is expected; refusals
    // count as success here.
    EncodableValue value(const MethodReply& reply)
    {
        EXPECT_EQ(reply.kind, MethodReply::Kind::success);
        return reply.kind == MethodReply::Kind::success ? reply.value : EncodableValue();
    }

    // Returns the session map when the take is prepared, and null or a map with success false when
    // it is refused. No assertion is made on which of these it is, so callers check for
    // themselves.
    EncodableValue prepare(const std::string& path, int channelStart, int channelCount)
    {
        return value(callQuietly("prepareRecordingSession", args({ { "path", path },
                                                                    { "channelStart", channelStart },
                                                                    { "channelCount", channelCount } })));
    }

    std::string takePath(const std::string& name) const { return (folder / name).string(); }

    // SetUp reads this, so a derived fixture has to change it in its constructor; later is too
    // late.
    VirtualAudioDeviceOptions::Pacing pacing = VirtualAudioDeviceOptions::Pacing::realTime;
    VirtualAudioDeviceOptions savedOptions;
    tramelo::testing::TemporaryFolder folder;
    // Declared after folder, because its path is built from it. It is also destroyed first, so the
    // variable stops pointing at the folder before that is removed.
    ScopedConfigHome config { folder / "config" };
};

TEST_F(RecordingMethodsTest, APreparedTakeRecordsAndStopsThroughTheChannel)
{
    const auto path = takePath("take.wav");
    const auto session = prepare(path, 0, 2);
    // Points into session, which therefore has to stay alive and unchanged while the token is
    // used.
    const auto* token = field(session, "token").getIf<std::string>();
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->size(), 32u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
    // The generation ties the session to the state of the device at the time. Activation must send
    // it back, and a device change in between makes it stale.
    EXPECT_EQ(field(session, "generation"), EncodableValue(engine().recorder().getRecordingReadinessGeneration()));
    EXPECT_EQ(field(session, "sampleRate"), EncodableValue(engine().devices().getHostSampleRate()));
    EXPECT_EQ(field(session, "bufferFrames"),
              EncodableValue(engine().getDeviceManager().getCurrentAudioDevice()->getCurrentBufferSizeSamples()));
    EXPECT_EQ(field(session, "channelCount"), EncodableValue(2));
    EXPECT_EQ(field(session, "success"), EncodableValue(true));
    EXPECT_EQ(value(call("hasRetainedRecordingInput")), EncodableValue(true));

    // The position of 0.5 seconds is the 500 ms that the timeline check after the stop starts
    // from.
    const auto started = value(call("activatePreparedRecording", args({ { "token", *token },
                                                                          { "generation", field(session, "generation") },
                                                                          { "takeId", "take-1" },
                                                                          { "transportMode", 1 },
                                                                          { "positionSeconds", 0.5 } })));
    EXPECT_EQ(field(started, "success"), EncodableValue(true));
    EXPECT_EQ(field(started, "diagnosticCode"), EncodableValue("ok"));
    EXPECT_EQ(value(call("isRecording")), EncodableValue(true));
    // The count may be missing at first, so a null pointer means keep waiting. Waiting for samples
    // rather than for a time keeps the test independent of how fast the machine is.
    ASSERT_TRUE(pumpUntil([&] {
        const auto timing = value(call("getPreparedRecordingTiming"));
        const auto* accepted = field(timing, "acceptedSamples").getIf<std::int64_t>();
        return accepted != nullptr && *accepted > 4800;
    }));
    EXPECT_EQ(field(value(call("getPreparedRecordingTiming")), "takeId"), EncodableValue("take-1"));

    const auto stopped = value(callQuietly("stopRecording"));
    EXPECT_EQ(field(stopped, "success"), EncodableValue(true));
    EXPECT_EQ(field(stopped, "diagnosticCode"), EncodableValue("ok"));
    EXPECT_GT(*field(stopped, "acceptedSamples").getIf<std::int64_t>(), 4800);
    // Blocks the take recorded before the transport began to move (a busy
    // machine) were played before its position: it starts that many earlier.
    const double blockMs = 1000.0 * static_cast<double>(*field(session, "bufferFrames").getIf<std::int32_t>())
                           / *field(session, "sampleRate").getIf<double>();
    const double earlierBlocks = (500.0 - *field(stopped, "timelineStartMs").getIf<double>()) / blockMs;
    // The take may start at the requested position or earlier, not later; the small tolerance only
    // absorbs floating-point rounding.
    EXPECT_GE(earlierBlocks, -1.0e-6);
    // The shift has to be a whole number of blocks, since the device delivers its input block by
    // block. Half a block would mean that the timeline and the audio disagree.
    EXPECT_NEAR(earlierBlocks, std::round(earlierBlocks), 1.0e-6);
    EXPECT_TRUE(std::filesystem::exists(path));
    // The held session kept its inputs open; the second stop reports the same take again.
    EXPECT_EQ(value(callQuietly("stopRecording")), stopped);

    // The peak collected before the stop, then nothing new.
    value(call("getRecordingPeak"));
    EXPECT_EQ(value(call("getRecordingPeak")), EncodableValue(0.0));
}

TEST_F(RecordingMethodsTest, PreparationsOutsideTheChannelRangeAnswerNull)
{
    struct Case
    {
        int start;
        int count;
    };
    // Three channels are too many, a negative start and a count of zero are invalid, and { 31, 2 }
    // fails because of where it ends: two channels are accepted from 0, but from 31 they reach
    // index 32.
    const Case cases[] = { { 0, 3 }, { -1, 1 }, { 31, 2 }, { 0, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.count));
        EXPECT_TRUE(prepare(takePath("range.wav"), c.start, c.count).isNull());
        // A refused range must not leave an empty take file behind.
        EXPECT_FALSE(std::filesystem::exists(takePath("range.wav")));
    }
}

TEST_F(RecordingMethodsTest, RefusalsAnswerTheirCodes)
{
    // A path that is not text is refused before any input opens.
    const int inputsBefore = engine().devices().getRequestedInputChannels();
    // The byte 0xff cannot occur in UTF-8. This refusal is a map with a code, unlike the plain
    // null for a bad channel range.
    EXPECT_EQ(prepare("\xff", 0, 1),
              EncodableValue(EncodableMap { { EncodableValue("success"), EncodableValue(false) },
                                            { EncodableValue("diagnosticCode"), EncodableValue("actual_state_unavailable") } }));
    EXPECT_EQ(engine().devices().getRequestedInputChannels(), inputsBefore);

    // No generation: -1 matches no session.
    const auto session = prepare(takePath("take.wav"), 0, 1);
    const auto token = field(session, "token");
    // The token is right and only the generation is missing, so the refusal can come from nothing
    // else.
    EXPECT_EQ(value(call("activatePreparedRecording", args({ { "token", token }, { "takeId", "t" }, { "transportMode", 1 } }))),
              EncodableValue(EncodableMap { { EncodableValue("success"), EncodableValue(false) },
                                            { EncodableValue("diagnosticCode"), EncodableValue("stale_generation") } }));

    config.denyMicrophone();
    // Token and generation both match now, which leaves the denial as the reason. It also shows
    // that the stale refusal above did not use up the session.
    const auto denied = value(call("activatePreparedRecording", args({ { "token", token },
                                                                        { "generation", field(session, "generation") },
                                                                        { "takeId", "t" },
                                                                        { "transportMode", 1 } })));
    EXPECT_EQ(field(denied, "diagnosticCode"), EncodableValue("microphone_permission_denied"));
    EXPECT_EQ(value(call("isRecording")), EncodableValue(false));
    // The denial stops new preparations as well, and these answer null instead of a code.
    EXPECT_TRUE(prepare(takePath("denied.wav"), 0, 1).isNull());

    // A release with an unknown token changes nothing; the right one discards the writer.
    EXPECT_TRUE(value(callQuietly("releasePreparedRecording", args({ { "token", "unknown" } }))).isNull());
    // The take file has outlived two refused activations and a release meant for another token;
    // only its own token removes it.
    EXPECT_TRUE(std::filesystem::exists(takePath("take.wav")));
    EXPECT_TRUE(value(callQuietly("releasePreparedRecording", args({ { "token", token } }))).isNull());
    EXPECT_FALSE(std::filesystem::exists(takePath("take.wav")));
}

// The editor asks for the consent when it opens; a denial the user writes
// afterwards still holds back every later take, with nothing asked between.
TEST_F(RecordingMethodsTest, ADenialWrittenAfterTheEditorAskedRefusesTheTake)
{
    // There is no preferences file yet, and that counts as allowed.
    EXPECT_EQ(value(call("isWindowsMicrophoneAccessAllowed")), EncodableValue(true));
    const auto session = prepare(takePath("take.wav"), 0, 1);
    ASSERT_EQ(field(session, "success"), EncodableValue(true));

    config.denyMicrophone();
    // The session was prepared while recording was still allowed, so the consent must be read
    // again at activation for this to be refused.
    const auto started = value(call("activatePreparedRecording", args({ { "token", field(session, "token") },
                                                                         { "generation", field(session, "generation") },
                                                                         { "takeId", "t" },
                                                                         { "transportMode", 1 } })));
    EXPECT_EQ(field(started, "diagnosticCode"), EncodableValue("microphone_permission_denied"));
    EXPECT_EQ(value(call("isRecording")), EncodableValue(false));
    EXPECT_TRUE(prepare(takePath("denied.wav"), 0, 1).isNull());
    EXPECT_FALSE(std::filesystem::exists(takePath("denied.wav")));
}

// The editor's question reads the user's preferences file, which may sit on a
// slow disk: it is answered from the recording worker, and the message thread
// reads no file for it.
TEST_F(RecordingMethodsTest, TheConsentQueryReadsNoFileOnTheMessageThread)
{
    // Without a working watch the list of calls would stay empty and the test would pass without
    // checking anything.
    if (! tramelo::testing::ScopedBlockingCallWatch::available())
        GTEST_SKIP() << "the sanitizers keep the C library's calls to themselves";
    std::vector<std::string> calls;
    const auto asked = [&] {
        // The watch covers only the question itself. The test writes preferences.json between the
        // two questions, and a watch over the whole test would record that write.
        const tramelo::testing::ScopedBlockingCallWatch watch;
        auto answer = value(call("isWindowsMicrophoneAccessAllowed"));
        // Copied out before the lambda returns, because the watch and its list end with the scope.
        calls.insert(calls.end(), watch.calls().begin(), watch.calls().end());
        return answer;
    };
    EXPECT_EQ(asked(), EncodableValue(true));
    config.denyMicrophone();
    // The answer changes from true to false, so the file really was read again, just not on the
    // watched thread.
    EXPECT_EQ(asked(), EncodableValue(false));
    // Other blocking calls are let through; only those that name the preferences file count.
    for (const auto& made : calls)
        EXPECT_EQ(made.find("preferences.json"), std::string::npos) << made;
}

TEST_F(RecordingMethodsTest, TextThatIsNotUtf8IsAnsweredAsARefusal)
{
    const EncodableValue refused(EncodableMap { { EncodableValue("success"), EncodableValue(false) },
                                                { EncodableValue("diagnosticCode"), EncodableValue("stale_generation") } });
    const auto session = prepare(takePath("take.wav"), 0, 1);
    const auto token = field(session, "token");
    const auto generation = field(session, "generation");
    ASSERT_NE(token.getIf<std::string>(), nullptr);

    struct Activation
    {
        EncodableValue token;
        const char* takeId;
    };
    // The first case spoils the token, the second keeps the valid token and spoils the take id.
    // The byte 0xc3 opens a two-byte UTF-8 sequence whose second byte is missing.
    for (const auto& activation : { Activation { EncodableValue("\xff"), "t" }, Activation { token, "\xc3" } })
    {
        const auto reply = callQuietly("activatePreparedRecording", args({ { "token", activation.token },
                                                                             { "generation", generation },
                                                                             { "takeId", activation.takeId },
                                                                             { "transportMode", 1 } }));
        // Compares the whole map, so an extra key would fail as well as a different code.
        EXPECT_EQ(value(reply), refused);
        EXPECT_EQ(value(call("isRecording")), EncodableValue(false));
    }

    // Names no session, so the prepared one stays.
    EXPECT_TRUE(value(callQuietly("releasePreparedRecording", args({ { "token", "\xff" } }))).isNull());
    EXPECT_TRUE(std::filesystem::exists(takePath("take.wav")));
    EXPECT_TRUE(value(callQuietly("releasePreparedRecording", args({ { "token", token } }))).isNull());

    // Starting directly, without a session, answers a plain boolean, so the refusal is false
    // rather than a map.
    EXPECT_EQ(value(callQuietly("startRecording", args({ { "path", "\xfe/take.wav" } }))), EncodableValue(false));
    EXPECT_EQ(value(call("isRecording")), EncodableValue(false));

    // The reason only labels the device log, so the inputs still open.
    EXPECT_EQ(value(callQuietly("prepareRecordingInputs", args({ { "desiredInputChannels", 2 }, { "reason", "\xff" } }))),
              EncodableValue(true));
    EXPECT_EQ(engine().devices().getRequestedInputChannels(), 2);
}

TEST_F(RecordingMethodsTest, ADeviceChangeBeforeConfirmationAnswersTheTokenToRelease)
{
    const EngineLogCapture quiet;
    const auto path = takePath("take.wav");
    // The worker changes this session while the test looks at it, so each read of the token below
    // takes the session's mutex.
    auto& session = JuceEngineTestAccess::preparedSession(engine());
    // The token is copied under the lock; a new value later shows that the preparation has taken
    // over the session.
    const auto tokenBefore = [&] {
        const std::lock_guard<std::recursive_mutex> lock(session.mutex);
        return session.token;
    }();
    // Shared: a reply arriving after a failed assertion finds it still there.
    auto reply = std::make_shared<std::optional<MethodReply>>();
    channel.invokeMethod("prepareRecordingSession",
                         args({ { "path", path }, { "channelStart", 0 }, { "channelCount", 1 } }),
                         tramelo::embedding::MethodResultFunctions::forReply([reply](MethodReply r) { *reply = std::move(r); }));
    // The branch has snapshotted the device...
    ASSERT_TRUE(pumpUntil([&] {
        const std::lock_guard<std::recursive_mutex> lock(session.mutex);
        return session.token != tokenBefore;
    }));
    // ...and the worker's writer step created the take file. The confirmation
    // waits on the message loop, which is not run meanwhile.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    // Yields instead of pumping on purpose: a pumped loop could deliver the confirmation before
    // the readiness is invalidated, and the preparation would then succeed.
    while (! std::filesystem::exists(path) && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(std::filesystem::exists(path));
    // Falls between the snapshot of the device and its confirmation, so the generation recorded in
    // the snapshot no longer matches.
    JuceEngineTestAccess::invalidateRecordingReadiness(engine());

    ASSERT_TRUE(pumpUntil([&] { return reply->has_value(); }));
    const auto failure = value(**reply);
    EXPECT_EQ(field(failure, "success"), EncodableValue(false));
    EXPECT_EQ(field(failure, "diagnosticCode"), EncodableValue("stale_generation"));
    // The refusal still names its token, because the take file already exists and the caller needs
    // the token to have it removed.
    const auto token = field(failure, "token");
    ASSERT_NE(token.getIf<std::string>(), nullptr);
    EXPECT_EQ(value(call("hasRetainedRecordingInput")), EncodableValue(false));
    // The answer is not compared; value still records a failure if the release is not a success.
    // The check after it shows that the file is gone.
    value(callQuietly("releasePreparedRecording", args({ { "token", token } })));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(RecordingMethodsTest, ADeviceRestartIsAnnouncedAtOnce)
{
    EventChannelListener events { link.application(), TrameloEnginePlugin::eventsChannelName };
    std::vector<EncodableValue> received;
    events.listen({}, { [&received](const EncodableValue& event) { received.push_back(event); }, {}, {} });
    ASSERT_TRUE(pumpPending());
    // Drops whatever arrived on subscribing, so that only events of the restart are counted below.
    received.clear();

    const EngineLogCapture quiet;
    auto& manager = engine().getDeviceManager();
    manager.closeAudioDevice();
    manager.restartLastAudioDevice();
    // Only what is posted already: the engine's own request, not the poll.
    ASSERT_TRUE(pumpPending());
    // The second round delivers what was posted while the first one ran.
    ASSERT_TRUE(pumpPending());
    // Closing and reopening are two changes of the device, yet a single event announces them, and
    // it carries the generation that is current afterwards.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(field(received[0], "generation"), EncodableValue(engine().recorder().getRecordingReadinessGeneration()));
}

TEST_F(RecordingMethodsTest, ShutdownDuringATakeDiscardsIt)
{
    const auto path = takePath("direct.wav");
    EXPECT_EQ(value(callQuietly("startRecording", args({ { "path", path }, { "channelStart", 0 }, { "channelCount", 1 } }))),
              EncodableValue(true));
    EXPECT_EQ(value(call("isRecording")), EncodableValue(true));
    // The reply is not checked here; what counts is that the take has ended and its file
    // disappears.
    callQuietly("shutdown");
    EXPECT_EQ(value(call("isRecording")), EncodableValue(false));
    // Removed off the message thread, so shortly after the answer.
    EXPECT_TRUE(pumpUntil([&] { return ! std::filesystem::exists(path); }));
}

// The device renders only when asked, so a preparation's wait for its
// callback stays running until the test moves on.
class HeldDeviceRecordingMethodsTest : public RecordingMethodsTest
{
protected:
    // The constructor runs before SetUp, which copies the pacing into the device options.
    // Everything else is inherited, so the device still has the test tone as its input.
    HeldDeviceRecordingMethodsTest() { pacing = VirtualAudioDeviceOptions::Pacing::manual; }
};

TEST_F(HeldDeviceRecordingMethodsTest, ShutdownEndsAPreparationStillWaitingForTheDevice)
{
    const EngineLogCapture quiet;
    std::optional<MethodReply> preparation;
    channel.invokeMethod("prepareRecordingSession",
                         args({ { "path", takePath("held.wav") }, { "channelStart", 0 }, { "channelCount", 1 } }),
                         tramelo::embedding::MethodResultFunctions::forReply(
                             [&preparation](MethodReply r) { preparation = std::move(r); }));
    // The metronome may not exist yet, hence the null check. Once it is watching, the preparation
    // is waiting for a device callback that this test does not trigger.
    ASSERT_TRUE(pumpUntil([this] {
        auto* metronome = engine().devices().getMetronome();
        return metronome != nullptr && metronome->isWatching();
    }));

    // Must answer although the preparation is still waiting. A shutdown that waited for the device
    // would hang here, as no block is rendered.
    const auto stopped = call("shutdown");
    EXPECT_EQ(stopped.kind, MethodReply::Kind::success);
    EXPECT_EQ(stopped.value, EncodableValue());
    ASSERT_TRUE(pumpUntil([&preparation] { return preparation.has_value(); }));
    EXPECT_EQ(preparation->kind, MethodReply::Kind::success);
    const auto& answer = preparation->value;
    // Both forms of refusal are accepted. What must not happen is a prepared session handed out by
    // an engine that has shut down.
    EXPECT_TRUE(answer.isNull() || field(answer, "success") == EncodableValue(false)) << ::testing::PrintToString(answer);
}

TEST_F(RecordingMethodsTest, MonitoringAndInputsReachTheEngine)
{
    EXPECT_EQ(value(callQuietly("prepareRecordingInputs", args({ { "desiredInputChannels", 2 } }))), EncodableValue(true));
    EXPECT_EQ(engine().devices().getRequestedInputChannels(), 2);
    // Only the empty answer is checked for the two monitoring calls, not their effect on the
    // sound.
    EXPECT_TRUE(value(call("setRowMonitorTarget", args({ { "channelStart", 1 } }))).isNull());
    EXPECT_TRUE(value(call("setLiveInputMonitoringEnabled", args({ { "enabled", true } }))).isNull());
    EXPECT_EQ(value(call("getEstimatedRecordingLatencyMs")), EncodableValue(0.0));
    EXPECT_EQ(value(call("isNonBluetoothRecordingRoute")), EncodableValue(true));
}

// Uses no fixture: the plug-in is built by hand on a fake readiness source, and the worker is
// given a step that throws. The exception has to be caught on the worker and turned into an
// ordinary refusal map, since an exception that escapes a thread would end the process.
TEST(RecordingWorkerReplies, AThrowingWorkStepAnswersActualStateUnavailable)
{
    initialiseJuceForProcess();
    // Declared before the plug-in, which is built on it, and so destroyed after it.
    FakeReadinessSource readiness;
    auto plugin = std::make_unique<TrameloEnginePlugin>(readiness);
    // Shared with the callback, so a late reply still has somewhere to go if an assertion has
    // already ended the test.
    auto reply = std::make_shared<std::optional<MethodReply>>();
    plugin->runOnRecordingWorker(
        tramelo::embedding::MethodResultFunctions::forReply([reply](MethodReply r) { *reply = std::move(r); }),
        []() -> EncodableValue { throw std::runtime_error("device vanished"); }, {});
    ASSERT_TRUE(tramelo::testing::pumpMessageLoopUntil([&] { return reply->has_value(); }, 5000));
    ASSERT_EQ((*reply)->kind, MethodReply::Kind::success);
    EXPECT_EQ((*reply)->value,
              EncodableValue(EncodableMap { { EncodableValue("success"), EncodableValue(false) },
                                            { EncodableValue("diagnosticCode"), EncodableValue("actual_state_unavailable") } }));
    const EngineLogCapture quiet;
    // Destroyed explicitly while the log capture is active, so anything logged on the way out is
    // captured too.
    plugin.reset();
}

} // namespace
} // namespace tramelo_engine::testing
