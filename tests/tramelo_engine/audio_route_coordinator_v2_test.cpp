/*
 * Drives an AudioRouteCoordinatorV2 against a fake engine on a scheduler's clock and checks the
 * states, callbacks, engine calls and results that come out. ChannelRouteEngine turns the
 * coordinator's requests into channel calls; the fixture's handler records each call, then holds
 * it or answers it from the test's script or with a default success. The reply is read back into a
 * result, and the coordinator's callbacks write what it did into the fixture's vectors. Many tests
 * are tables whose rows share one fixture, so history, held methods and scripted answers must be
 * reset or set again for each row.
 */
#include "tramelo_engine/audio_route_coordinator_v2.h"

#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/engine_channel.h"
#include "tramelo_engine/reply_values.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace tramelo
{
namespace
{
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = AudioRouteCoordinatorStateV2;
using Intent = AudioRouteIntentV2;
using Status = AudioRouteTransitionStatusV2;
using Result = AudioRouteTransitionResultV2;
using namespace std::chrono_literals;

// Must not be 0: makeCoordinator reads an initial generation of 0 as "not given" and puts this
// value in. The tests reach an older generation as 3 - 1 = 2 and a newer one as 3 + 1 = 4.
constexpr int64_t startGeneration = 3;

// Route requests sent over the real engine channel, as an engine serving V2
// routes would take them. The reply map is this test's own: the client never
// reads transition results from the wire on this platform.
class ChannelRouteEngine final : public AudioRouteEngineV2
{
public:
    // Sends all six keys on every request, so a test can compare the whole argument map at once.
    // The count comes before the start here, while transitionIntent takes the start first.
    async::Task<Result> setAudioRouteIntentV2(Intent intent, int64_t generation, std::optional<int64_t> monitoringTargetRow,
                                              AudioRouteIntentOperationV2 operation, std::optional<int64_t> recordingChannelCount,
                                              std::optional<int64_t> recordingChannelStart) const override
    {
        // An absent value travels as an empty EncodableValue under its key; the key itself is
        // never left out.
        const auto optional = [](std::optional<int64_t> value) { return value ? embedding::EncodableValue(*value) : embedding::EncodableValue(); };
        return send("setAudioRouteIntentV2", { { "intent", toString(intent) },
                                               { "generation", generation },
                                               { "monitoringTargetRow", optional(monitoringTargetRow) },
                                               { "operation", toString(operation) },
                                               { "recordingChannelCount", optional(recordingChannelCount) },
                                               { "recordingChannelStart", optional(recordingChannelStart) } });
    }

    async::Task<Result> applyAudioRouteConfigurationV2(int64_t generation, const std::optional<std::string>& outputId) const override
    {
        return send("applyAudioRouteConfigurationV2",
                    { { "generation", generation }, { "outputId", outputId ? embedding::EncodableValue(*outputId) : embedding::EncodableValue() } });
    }

    // Waits for the reply but does not look into it, so an error the engine answers with is not
    // turned into a failure here.
    async::Task<> stopAudioRouteMonitoringV2() const override
    {
        return EngineChannel::invoke("stopAudioRouteMonitoringV2", {}).then([](const embedding::MethodReply&) {});
    }

private:
    // A coroutine that outlives the caller's statement: method and arguments are taken by value so
    // they live in its frame across the co_await. As references they would point at temporaries of
    // the calling expression, gone before the reply comes.
    static async::Task<Result> send(std::string method, embedding::EncodableMap arguments)
    {
        const auto reply = co_await EngineChannel::invoke(method, embedding::EncodableValue(arguments));
        const auto* map = EngineChannel::successValue(reply, method).getIf<embedding::EncodableMap>();
        // A reply that is no map, such as the text "done", ends in this exception. The transition
        // table expects the coordinator to turn it into a failure with the code
        // actual_state_unavailable.
        if (map == nullptr)
            throw std::runtime_error("no route result");

        const auto at = [map](const char* key) -> const embedding::EncodableValue& { return reply::entry(*map, key); };
        const auto status = route_wire::nullableText(at("status")).value_or("");
        Result result;
        // Only the two exact words count; a missing, null or unknown status is read as a failure.
        result.status = status == "success" ? Status::success : status == "fallback" ? Status::fallback : Status::failure;
        // A reply without a generation reads as -1, which equals no generation used in these
        // tests, so it cannot pass for an answer to the current one. A missing transition id reads
        // as 0, the id that refusals made without the engine carry too.
        result.generation = route_wire::nullableInt(at("generation")).value_or(-1);
        result.transitionId = route_wire::nullableInt(at("transitionId")).value_or(0);
        result.code = route_wire::nullableText(at("code")).value_or("");
        result.snapshot = AudioRouteSnapshotV2::fromMap(route_wire::mapValue(at("snapshot")).value_or(embedding::EncodableMap()));
        co_return result;
    }
};

// The fixture of all tests here. Its coordinator's callbacks fill a vector per kind (states,
// transitions, attempts) for exact comparison, and also one shared log, the only record of the
// order between different kinds of callback.
class RouteCoordinatorTest : public testing::FakeEngineTest
{
protected:
    using Options = AudioRouteCoordinatorV2::Options;
    using Rule = std::function<std::optional<MethodReply>(const std::string& method, const EncodableMap& arguments)>;

    // The base set up comes first, since the handler installed here then takes every engine call.
    // It decides in a fixed order: a held method waits, then the rule is asked, then scripted or
    // queued answers, and last the default success.
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        // The fake engine serves every route request for the generation it
        // was asked for, unless a test scripts another answer.
        engineChannel().setMethodCallHandler([this](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
            // Recorded before the check for held methods, so a call counts as made while its
            // answer is still out. calls and callTimes grow together: the same index in both is
            // the same call.
            calls.push_back({ call.method(), call.arguments() });
            callTimes.push_back(scheduler.now());
            if (held.count(call.method()) != 0)
            {
                // The reply object is kept and not answered, which leaves the coordinator's
                // request in flight until the test releases it. This is how a test gets something
                // to happen between a request and its answer.
                heldResults.push_back(std::move(result));
                return;
            }
            // A call may come without a map, as the monitoring stop does; the rule and the default
            // answer then see an empty map.
            const auto* arguments = call.arguments().getIf<EncodableMap>();
            const auto map = arguments != nullptr ? *arguments : EncodableMap();
            // A rule that returns nullopt passes the call on to the answers below, so it needs to
            // handle only the requests it cares about.
            if (rule)
                if (auto scripted = rule(call.method(), map))
                    return result->reply(*scripted);
            const bool scripted = answers.count(call.method()) != 0 || ! queuedAnswers[call.method()].empty();
            result->reply(scripted ? answerFor(call.method()) : servedFor(call.method(), map));
        });
    }

    void TearDown() override
    {
        // Nothing the coordinator started may fail unseen.
        settle();
        EXPECT_THAT(asyncErrors, IsEmpty());
        // Rules capture locals of the test body by reference, such as a counter or the current
        // table row. Those are gone by now, so no call made during the base tear down may reach
        // one.
        rule = nullptr;
        FakeEngineTest::TearDown();
    }

    static int64_t generationOf(const EncodableMap& arguments)
    {
        return route_wire::nullableInt(reply::entry(arguments, "generation")).value_or(-1);
    }

    // Echoes the generation of the request rather than startGeneration. A recovery that has moved
    // on to generation 5 is therefore answered for 5 and succeeds, where a fixed 3 would make the
    // answer stale.
    static MethodReply servedFor(const std::string& method, const EncodableMap& arguments)
    {
        if (method == "setAudioRouteIntentV2" || method == "applyAudioRouteConfigurationV2")
            return routeAnswer("success", generationOf(arguments));
        return success({});
    }

    // A device open for playback only: the fallback a failed input route may leave.
    static EncodableMap playbackSnapshot(bool callbackAttached = true)
    {
        // The coordinator judges a fallback by these facts. With the callback attached, a failed
        // monitoring request ends stable on playbackOnly; with it detached, the same failure ends
        // failed on the old intent. Tests that want no fallback at all pass an empty snapshot.
        return { { "implementation", "v2" },
                 { "intent", "playbackOnly" },
                 { "juce", EncodableMap { { "deviceOpen", true },
                                          { "activeInputChannels", 0 },
                                          { "activeOutputChannels", 2 },
                                          { "audioCallbackAttached", callbackAttached } } } };
    }

    // Mind the defaults: the snapshot shows working playback, so a "failure" built without an
    // explicit snapshot can still end stable on a fallback. The default transition id is not 0,
    // because 0 marks an answer made without a transition, which a recovery does not adopt a
    // generation from.
    static MethodReply routeAnswer(const char* status, int64_t generation, const char* code = "",
                                   EncodableMap snapshot = playbackSnapshot(), int64_t transitionId = 11)
    {
        return success(EncodableMap { { "status", status },
                                      { "generation", generation },
                                      { "transitionId", transitionId },
                                      { "code", code },
                                      { "snapshot", std::move(snapshot) } });
    }

    // Callbacks that only take their calls, for tests that watch something else.
    static AudioRouteCoordinatorV2::Callbacks quietCallbacks()
    {
        // All four are set, because create throws when one is missing. The leave callback returns
        // a finished task, so nothing waits on it.
        AudioRouteCoordinatorV2::Callbacks callbacks;
        callbacks.state = [](State) {};
        callbacks.transition = [](const Result&) {};
        callbacks.recoveryAttempt = [](const std::string&, int, const Result&) {};
        callbacks.leaveRecordingReady = [] { return async::Task<>::completed(); };
        return callbacks;
    }

    // Options are written by position throughout: whether recovery may adopt a newer generation,
    // the initial state, the initial intent, the initial generation. Rows mostly leave the last
    // one out and get startGeneration.
    std::shared_ptr<AudioRouteCoordinatorV2> makeCoordinator(Options options = {})
    {
        if (options.initialGeneration == 0)
            options.initialGeneration = startGeneration;
        AudioRouteCoordinatorV2::Callbacks callbacks;
        callbacks.state = [this](State state) {
            states.push_back(state);
            log.push_back(toString(state));
        };
        callbacks.transition = [this](const Result& result) {
            transitions.push_back(result);
            log.push_back("transition " + result.code);
        };
        // Stores the clock's reading with each attempt, so one comparison checks trigger, number,
        // code and the wait before it.
        callbacks.recoveryAttempt = [this](const std::string& trigger, int attempt, const Result& result) {
            attempts.emplace_back(trigger, attempt, result.code, scheduler.now());
            log.push_back("attempt " + std::to_string(attempt));
        };
        // Writes down the intent and the number of engine calls at the moment it is called. "leave
        // while AudioRouteIntentV2.recordingReady after 0 calls" thus proves that it ran before
        // the intent moved and before the engine was asked for anything.
        callbacks.leaveRecordingReady = [this]() {
            log.push_back("leave while " + toString(coordinator->currentIntent()) + " after "
                          + std::to_string(calls.size()) + " calls");
            // Stays open until the test completes the gate. An output selection made from
            // recordingReady waits on it, so a test that starts one must complete it.
            return leaveGate.task();
        };
        coordinator = AudioRouteCoordinatorV2::create(std::move(callbacks), options, routeEngine);
        // Without this a recovery ends at once as coordinator_disposed with no attempt, and
        // dispose sends no stop request.
        coordinator->markMonitoringStarted();
        return coordinator;
    }

    // A fresh coordinator and history for one row of a table; the engine
    // answers the method with the answer when one is given.
    void startRow(Options options = {}, const std::string& method = {}, const std::optional<MethodReply>& answer = {})
    {
        // Leaves held and rule alone. Callers may therefore set held before calling this, as the
        // output selection and reported change tables do, and it still applies to the new row.
        forgetHistory();
        answers.clear();
        if (answer.has_value())
            answers[method] = *answer;
        makeCoordinator(options);
    }

    // Clears only what was recorded. The scheduler's clock runs on, so a later row starts at a
    // later time; tests that compare absolute times such as 250ms use a single coordinator from
    // the start of the clock.
    void forgetHistory()
    {
        calls.clear();
        callTimes.clear();
        states.clear();
        transitions.clear();
        attempts.clear();
        log.clear();
        startsRun = 0;
    }

    // The generations in the order sent, one for each call of that method. Use it only for methods
    // sent with a map, because the pointer from getIf is followed unchecked.
    std::vector<int64_t> generationsSent(const std::string& method) const
    {
        std::vector<int64_t> sent;
        for (const auto& call : calls)
            if (call.method == method)
                sent.push_back(generationOf(*call.arguments.getIf<EncodableMap>()));
        return sent;
    }

    // An index past the last call throws through at(); a call sent without a map must not be asked
    // for.
    const EncodableMap& argumentsOf(size_t index) const { return *calls.at(index).arguments.getIf<EncodableMap>(); }

    // Compares neighbours only: reconfiguring, stable, reconfiguring passes, while stable, stable
    // does not. An empty sequence passes.
    static bool noStateRepeats(const std::vector<State>& sequence)
    {
        return std::adjacent_find(sequence.begin(), sequence.end()) == sequence.end();
    }

    // Starts a take through the engine's activation call, counting the starts.
    std::function<async::Task<PreparedRecordingStartResult>()> startOnChannel()
    {
        // The count goes up when the coordinator runs the function, not when the engine answers. A
        // refused activation therefore leaves it at 0, and one whose answer is later thrown away
        // still shows 1.
        return [this] {
            ++startsRun;
            return EngineChannel::invoke("activatePreparedRecording", EncodableMap { { "token", "take-1" } })
                .then([](const MethodReply& reply) {
                    const auto* map = reply.value.getIf<EncodableMap>();
                    // A success reply without a map cannot say whether the take began, so it
                    // counts as a failed start.
                    if (map == nullptr)
                        return PreparedRecordingStartResult::constantFailure();
                    return PreparedRecordingStartResult { reply::isExactlyTrue(reply::entry(*map, "success")),
                                                          route_wire::nullableText(reply::entry(*map, "diagnosticCode")).value_or("") };
                });
        };
    }

    // The generation is the part the tests vary: a session made for generation 2 is refused by a
    // coordinator at 3. The token is the one startOnChannel sends.
    static PreparedRecordingSession sessionOf(int64_t generation) { return { "take-1", generation, "take.wav", 0, 2 }; }

    // Declared before the coordinator, so it is destroyed after the fixture has let go of its
    // pointer to it.
    ChannelRouteEngine routeEngine;
    std::shared_ptr<AudioRouteCoordinatorV2> coordinator;
    // Asked first for each call that is not held, and stays in force across rows until it is
    // replaced or the test is torn down.
    Rule rule;
    // Completes once only, so a table whose rows each wait on it has to put in a new one for every
    // row.
    async::Completer<> leaveGate { "leave recording ready" };
    std::vector<std::chrono::milliseconds> callTimes;
    std::vector<State> states;
    std::vector<Result> transitions;
    // Trigger, attempt number counted from 1, result code, and the clock's reading when the
    // callback ran.
    std::vector<std::tuple<std::string, int, std::string, std::chrono::milliseconds>> attempts;
    std::vector<std::string> log;
    int startsRun = 0;
};

// ---- Intent transitions --------------------------------------------------------------

TEST_F(RouteCoordinatorTest, EachIntentTransitionGivesItsStateSequence)
{
    // Requests for an input route report preparingInput first, requests for playbackOnly report
    // reconfiguring. A failure keeps the old intent and ends failed, unless the request was for
    // input and the snapshot shows usable playback: then the intent becomes playbackOnly and the
    // state stable. The result still carries the failure's code, so a stable state alone does not
    // mean the request was granted.
    struct Case
    {
        const char* name;
        Intent from;
        State initialState;
        Intent requested;
        std::optional<MethodReply> answer; // none: the engine serves the request
        std::vector<State> expectedStates;
        Intent expectedIntent;
        const char* expectedCode;
    };
    const auto gen = startGeneration;
    // Two kinds of staleness differ here. The engine's own stale_generation code is handled like
    // other failures and may end on the fallback. A success for generation 3 + 1 = 4 is refused by
    // the coordinator itself and ends failed, although its snapshot shows healthy playback.
    const Case cases[] = {
        { "playback to monitoring", Intent::playbackOnly, State::stable, Intent::monitoring, std::nullopt,
          { State::preparingInput, State::stable }, Intent::monitoring, "" },
        { "monitoring to playback", Intent::monitoring, State::stable, Intent::playbackOnly, std::nullopt,
          { State::reconfiguring, State::stable }, Intent::playbackOnly, "" },
        { "playback to recording ready", Intent::playbackOnly, State::stable, Intent::recordingReady, std::nullopt,
          { State::preparingInput, State::stable }, Intent::recordingReady, "" },
        { "recording ready to preparing recording", Intent::recordingReady, State::stable, Intent::preparingRecording, std::nullopt,
          { State::preparingInput, State::stable }, Intent::preparingRecording, "" },
        { "out of a failed route", Intent::playbackOnly, State::failed, Intent::monitoring, std::nullopt,
          { State::preparingInput, State::stable }, Intent::monitoring, "" },
        { "engine moved to a fallback output", Intent::playbackOnly, State::stable, Intent::monitoring,
          routeAnswer("fallback", gen), { State::preparingInput, State::stable }, Intent::monitoring, "" },
        { "failure without a usable route", Intent::playbackOnly, State::stable, Intent::preparingRecording,
          routeAnswer("failure", gen, "no_output", {}), { State::preparingInput, State::failed }, Intent::playbackOnly, "no_output" },
        { "recording failure falls back to playback", Intent::monitoring, State::stable, Intent::recordingReady,
          routeAnswer("failure", gen, "no_output"), { State::preparingInput, State::stable }, Intent::playbackOnly, "no_output" },
        { "monitoring fallback needs the callback", Intent::recordingReady, State::stable, Intent::monitoring,
          routeAnswer("failure", gen, "no_output", playbackSnapshot(false)), { State::preparingInput, State::failed },
          Intent::recordingReady, "no_output" },
        { "monitoring failure with a healthy fallback", Intent::recordingReady, State::stable, Intent::monitoring,
          routeAnswer("failure", gen, "no_output"), { State::preparingInput, State::stable }, Intent::playbackOnly, "no_output" },
        { "playback has no fallback", Intent::monitoring, State::stable, Intent::playbackOnly,
          routeAnswer("failure", gen, "juce_reopen_failed"), { State::reconfiguring, State::failed }, Intent::monitoring,
          "juce_reopen_failed" },
        { "engine stale code kept with a fallback", Intent::playbackOnly, State::stable, Intent::recordingReady,
          routeAnswer("failure", gen, "stale_generation"), { State::preparingInput, State::stable }, Intent::playbackOnly,
          "stale_generation" },
        { "engine stale code without a fallback", Intent::playbackOnly, State::stable, Intent::recordingReady,
          routeAnswer("failure", gen, "stale_generation", {}), { State::preparingInput, State::failed }, Intent::playbackOnly,
          "stale_generation" },
        { "answer for another generation", Intent::playbackOnly, State::stable, Intent::monitoring,
          routeAnswer("success", gen + 1), { State::preparingInput, State::failed }, Intent::playbackOnly, "stale_generation" },
        { "engine error", Intent::playbackOnly, State::stable, Intent::monitoring, platformError(),
          { State::preparingInput, State::failed }, Intent::playbackOnly, "actual_state_unavailable" },
        { "reply the client cannot read", Intent::playbackOnly, State::stable, Intent::monitoring, success("done"),
          { State::preparingInput, State::failed }, Intent::playbackOnly, "actual_state_unavailable" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        startRow({ false, c.initialState, c.from }, "setAudioRouteIntentV2", c.answer);

        // The last two arguments are the channel start, 0, and then the count, 2: the opposite
        // order from the engine interface. The map compared below names both, so swapping them on
        // the way would show.
        const auto transition = coordinator->transitionIntent(c.requested, 4, AudioRouteIntentOperationV2::systemSelectedRecording, 0, 2);
        // Set before the loop has run at all, so a caller can see the requested intent as soon as
        // the call returns. It is empty again once the result is there.
        EXPECT_EQ(coordinator->inFlightIntent(), c.requested);
        const auto result = valueOf(transition);

        EXPECT_EQ(states, c.expectedStates);
        EXPECT_EQ(coordinator->currentIntent(), c.expectedIntent);
        EXPECT_EQ(coordinator->inFlightIntent(), std::nullopt);
        EXPECT_EQ(result.code, c.expectedCode);
        EXPECT_THAT(transitions, IsEmpty()) << "intent transitions do not report through the transition callback";
        // One call even in the failing rows: an intent transition does not retry, unlike a
        // recovery. It is an ASSERT because argumentsOf(0) needs that call.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(argumentsOf(0), (EncodableMap { { "intent", toString(c.requested) },
                                                  { "generation", startGeneration },
                                                  { "monitoringTargetRow", int64_t { 4 } },
                                                  { "operation", "AudioRouteIntentOperationV2.systemSelectedRecording" },
                                                  { "recordingChannelCount", int64_t { 2 } },
                                                  { "recordingChannelStart", int64_t { 0 } } }));
    }
}

TEST_F(RouteCoordinatorTest, AStateIsNeverReportedTwiceInARow)
{
    // The coordinator skips a state equal to the one it is in. A playback request normally gives
    // reconfiguring, then stable; begun in reconfiguring, only stable is reported.
    struct Case
    {
        const char* name;
        State initialState;
        std::function<void()> act;
        std::vector<State> expectedStates;
    };
    const Case cases[] = {
        { "already reconfiguring", State::reconfiguring,
          [this] { valueOf(coordinator->transitionIntent(Intent::playbackOnly)); }, { State::stable } },
        { "already preparing input", State::preparingInput,
          [this] { valueOf(coordinator->transitionIntent(Intent::monitoring)); }, { State::stable } },
        { "two output changes", State::stable,
          [this] {
              valueOf(coordinator->selectPlaybackOutput("out-1"));
              valueOf(coordinator->selectPlaybackOutput("out-2"));
          },
          { State::reconfiguring, State::stable, State::reconfiguring, State::stable } },
        { "reported change while stable", State::stable,
          [this] {
              // The change is applied after a settling delay, so the row waits for the transition
              // callback to know it has gone through. It began and ended stable, hence no state is
              // expected.
              coordinator->recordRouteChange(startGeneration, {});
              runUntil([this] { return ! transitions.empty(); });
          },
          {} },
        { "reported failures while failed", State::failed,
          [this] {
              answers["applyAudioRouteConfigurationV2"] = routeAnswer("failure", startGeneration, "no_output", {});
              // The first change must be through before the second is reported: a report made
              // during the delay would replace the pending one and only one transition would come.
              // Both fail, but the state was failed already, so nothing is reported.
              for (int i = 0; i < 2; ++i)
              {
                  coordinator->recordRouteChange(startGeneration, {});
                  runUntil([this, i] { return transitions.size() == static_cast<size_t>(i + 1); });
              }
          },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        startRow({ false, c.initialState });
        // Scripted answers are set inside act, since startRow has just cleared those of the row
        // before.
        c.act();
        EXPECT_EQ(states, c.expectedStates);
        EXPECT_TRUE(noStateRepeats(states));
    }
}

// A refusal is a result, not an error: a failure the coordinator makes itself, with route_unstable
// as its code, transition id 0 and a snapshot that says why no real one was read.
TEST_F(RouteCoordinatorTest, RefusalsAreMadeOnTheSpotAndChangeNothing)
{
    makeCoordinator({ false, State::stable, Intent::monitoring });
    coordinator->setMediaServicesAvailable(false);

    const auto refused = coordinator->transitionIntent(Intent::recordingReady);
    // Checked before any settling, so the refusal has to be complete when the call returns.
    ASSERT_TRUE(refused.isDone());
    const auto result = refused.outcome().value();
    EXPECT_EQ(result.status, Status::failure);
    EXPECT_EQ(result.code, "route_unstable");
    EXPECT_EQ(result.generation, startGeneration);
    EXPECT_EQ(result.transitionId, 0);
    EXPECT_EQ(result.elapsedMs, 0);
    EXPECT_EQ(result.snapshot.implementation, BluetoothImplementationV2::v2);
    // The intent in the snapshot is the requested one, recordingReady; the coordinator's own
    // intent stays monitoring, as checked at the end.
    EXPECT_EQ(result.snapshot.intent, Intent::recordingReady);
    EXPECT_EQ(result.snapshot.captureConsistency, AudioRouteCaptureConsistencyV2::unavailable);
    EXPECT_EQ(result.snapshot.unavailableReasons, (std::map<std::string, std::string> { { "coordinator", "route_unstable" } }));
    // The result names generation 3 but its snapshot names none, so the snapshot cannot be taken
    // for a report of the engine's generation.
    EXPECT_EQ(result.snapshot.generation, std::nullopt);

    settle();
    EXPECT_THAT(calls, IsEmpty());
    EXPECT_THAT(log, IsEmpty());
    EXPECT_EQ(coordinator->state(), State::stable);
    EXPECT_EQ(coordinator->currentIntent(), Intent::monitoring);
}

// The same monitoring request is made twice: refused during the interruption, then served after a
// reconciling playback request has succeeded. Nobody calls setInterrupted(false) in between, so it
// is that success which lifts the interruption.
TEST_F(RouteCoordinatorTest, InterruptionsAdmitOnlyTheReconcilingRequest)
{
    makeCoordinator();
    coordinator->setInterrupted(true);
    EXPECT_EQ(valueOf(coordinator->transitionIntent(Intent::monitoring)).code, "route_unstable");

    // The operation, not the playback intent, is what sets this request apart: it carries
    // reconcilePlayback.
    const auto reconciled = valueOf(coordinator->transitionIntent(Intent::playbackOnly, std::nullopt,
                                                                  AudioRouteIntentOperationV2::reconcilePlayback));
    EXPECT_EQ(reconciled.status, Status::success);
    // Both states belong to the reconciling request; the refused one before it reported nothing.
    EXPECT_THAT(states, ElementsAre(State::reconfiguring, State::stable));
    // Its success ended the interruption.
    EXPECT_EQ(valueOf(coordinator->transitionIntent(Intent::monitoring)).status, Status::success);
}

// ---- One change at a time --------------------------------------------------------------

TEST_F(RouteCoordinatorTest, ASecondRequestWhileOneRunsIsRefusedAtOnce)
{
    // What already occupies the coordinator. A reported change counts in both its phases: while it
    // waits out its delay, with no engine call made, and while its engine call is unanswered.
    enum class Running
    {
        intentTransition,
        outputChange,
        reportedChangeApplying,
        reportedChangePending
    };
    enum class Second
    {
        transition,
        outputSelection,
        activation
    };
    struct Case
    {
        const char* name;
        Running running;
        Second second;
    };
    const Case cases[] = {
        { "transition during a transition", Running::intentTransition, Second::transition },
        { "output during a transition", Running::intentTransition, Second::outputSelection },
        { "activation during a transition", Running::intentTransition, Second::activation },
        { "transition during an output change", Running::outputChange, Second::transition },
        { "output during an output change", Running::outputChange, Second::outputSelection },
        { "transition while a reported change applies", Running::reportedChangeApplying, Second::transition },
        { "output while a reported change applies", Running::reportedChangeApplying, Second::outputSelection },
        { "activation while a reported change applies", Running::reportedChangeApplying, Second::activation },
        { "transition with a change pending", Running::reportedChangePending, Second::transition },
        { "output with a change pending", Running::reportedChangePending, Second::outputSelection },
        { "activation with a change pending", Running::reportedChangePending, Second::activation },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        forgetHistory();
        // Both request methods are held, so whichever change comes first cannot finish before the
        // second request is made.
        held = { "setAudioRouteIntentV2", "applyAudioRouteConfigurationV2" };
        // The output selection needs the playback intent, the activation one with input.
        makeCoordinator({ false, State::stable, c.second == Second::activation ? Intent::monitoring : Intent::playbackOnly });

        // Stays empty for reported changes, which are followed through the held engine call or the
        // pending change and not through a task.
        std::optional<async::Task<Result>> first;
        switch (c.running)
        {
            case Running::intentTransition: first = coordinator->transitionIntent(Intent::recordingReady); break;
            case Running::outputChange: first = coordinator->selectPlaybackOutput("out-1"); break;
            case Running::reportedChangeApplying:
                coordinator->recordRouteChange(startGeneration, {});
                // Carries the change past its delay until the engine has been asked. The pending
                // case below leaves this out, and settle does not move the clock, so there the
                // change keeps waiting.
                runUntil([this] { return ! heldResults.empty(); });
                break;
            case Running::reportedChangePending: coordinator->recordRouteChange(startGeneration, {}); break;
        }
        settle();
        // Taken after the first change has reported its opening state, so what differs afterwards
        // can only come from the second request.
        const auto stateBefore = coordinator->state();
        const auto intentBefore = coordinator->currentIntent();
        const auto callsBefore = calls.size();
        const auto logBefore = log.size();

        switch (c.second)
        {
            case Second::transition:
            {
                const auto second = coordinator->transitionIntent(Intent::recordingReady);
                ASSERT_TRUE(second.isDone());
                EXPECT_EQ(second.outcome().value().code, "route_unstable");
                break;
            }
            case Second::outputSelection:
            {
                const auto second = coordinator->selectPlaybackOutput("out-2");
                ASSERT_TRUE(second.isDone());
                EXPECT_EQ(second.outcome().value().code, "route_unstable");
                break;
            }
            case Second::activation:
            {
                // An activation has its own result type and is refused with
                // actual_state_unavailable, not route_unstable. The start function must not have
                // run, since it would begin a take on a route about to change.
                const auto second = coordinator->activatePreparedRecording(sessionOf(startGeneration), startOnChannel());
                ASSERT_TRUE(second.isDone());
                EXPECT_FALSE(second.outcome().value().success);
                EXPECT_EQ(second.outcome().value().diagnosticCode, "actual_state_unavailable");
                EXPECT_EQ(startsRun, 0);
                break;
            }
        }
        settle();
        EXPECT_EQ(calls.size(), callsBefore);
        EXPECT_EQ(log.size(), logBefore);
        EXPECT_EQ(coordinator->state(), stateBefore);
        EXPECT_EQ(coordinator->currentIntent(), intentBefore);

        // Emptied before the release, so that calls made as a consequence are answered and not
        // held in turn.
        held.clear();
        releaseHeld(routeAnswer("success", startGeneration));
        if (first.has_value())
        {
                EXPECT_EQ(valueOf(*first).status, Status::success);
        }
        // Drops a change that is still pending, which could otherwise reach the engine during the
        // next row.
        valueOf(coordinator->dispose());
    }
}

// Two recoveries asked for during a transition wait for it and then share one run: one engine
// request and one attempt. The run carries the first caller's trigger, "routeLost"; "deviceReset"
// shows up nowhere, yet its caller gets the same success.
TEST_F(RouteCoordinatorTest, RecoveryWaitsForTheRunningChangeAndCallersShareOneRun)
{
    makeCoordinator({ false, State::stable, Intent::monitoring });
    held = { "setAudioRouteIntentV2" };
    const auto running = coordinator->transitionIntent(Intent::recordingReady);
    settle();

    const auto first = coordinator->recoverPlaybackAfterIntentInvalidation(false, "routeLost");
    const auto second = coordinator->recoverPlaybackAfterIntentInvalidation(false, "deviceReset");
    settle();
    EXPECT_THAT(methodsCalled(), ElementsAre("setAudioRouteIntentV2"));

    held.clear();
    releaseHeld(routeAnswer("success", startGeneration));
    EXPECT_EQ(valueOf(running).status, Status::success);
    EXPECT_EQ(valueOf(first).status, Status::success);
    EXPECT_EQ(valueOf(second).status, Status::success);

    EXPECT_THAT(methodsCalled(), ElementsAre("setAudioRouteIntentV2", "setAudioRouteIntentV2"));
    // The second request is the recovery's and not a repeat of the transition: it reconciles
    // playback. So the session ends on playbackOnly, although the transition to recordingReady
    // succeeded just before.
    EXPECT_EQ(reply::entry(argumentsOf(1), "operation"), EncodableValue("AudioRouteIntentOperationV2.reconcilePlayback"));
    EXPECT_THAT(attempts, ElementsAre(std::make_tuple("routeLost", 1, "", 0ms)));
    EXPECT_EQ(coordinator->currentIntent(), Intent::playbackOnly);
}

// ---- Stale answers ---------------------------------------------------------------------

TEST_F(RouteCoordinatorTest, AnAnswerAcrossAGenerationOrInterruptionIsStale)
{
    // Each event happens after the request has gone out and before its answer is released. The
    // engine's success is then refused, because what it was asked under no longer holds.
    struct Case
    {
        const char* name;
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        { "generation moved", [this] { coordinator->setGeneration(startGeneration + 1); } },
        { "interruption epoch moved", [this] { coordinator->advanceInterruptionEpoch(); } },
        { "media services lost", [this] { coordinator->setMediaServicesAvailable(false); } },
    };
    for (const bool adopt : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (adopt ? " (adopting)" : ""));
            forgetHistory();
            held = { "setAudioRouteIntentV2" };
            makeCoordinator({ adopt, State::stable, Intent::playbackOnly });
            const auto transition = coordinator->transitionIntent(Intent::monitoring);
            settle();
            c.meanwhile();
            // Read after the event, so it is 4 in the row that moves the generation and 3 in the
            // others. The answer must not change it, even with adopting allowed.
            const auto generationBefore = coordinator->generation();
            releaseHeld(routeAnswer("success", startGeneration, "", playbackSnapshot(), 12));
            held.clear();

            const auto result = valueOf(transition);
            EXPECT_EQ(result.code, "stale_generation");
            // The engine answered with transition id 12; an id of 0 shows that the result is the
            // coordinator's own and that nothing of the answer was passed on.
            EXPECT_EQ(result.transitionId, 0);
            EXPECT_THAT(states, ElementsAre(State::preparingInput, State::failed));
            EXPECT_EQ(coordinator->currentIntent(), Intent::playbackOnly);
            EXPECT_EQ(coordinator->generation(), generationBefore) << "only recovery runs adopt a generation";
        }
}

// In the adopting row the request for 3 comes back stale with transition id 21 and a snapshot
// naming 5. As 5 is newer than 3, the next attempt asks for 5 and is served: requests 3, 5. If one
// condition is missing, all three attempts ask for 3 and the run ends failed.
TEST_F(RouteCoordinatorTest, RecoveryAdoptsANewerGenerationOnlyWhenAskedTo)
{
    // The engine has moved on to generation 5: it refuses older requests with
    // its own stale answer and serves requests for 5.
    struct Case
    {
        const char* name;
        bool adopt;
        std::optional<int64_t> reportedGeneration;
        int64_t transitionId;
        std::vector<int64_t> expectedGenerationsSent;
        int64_t expectedGeneration;
        const char* expectedCode;
        State expectedState;
    };
    const Case cases[] = {
        { "adopting", true, 5, 21, { 3, 5 }, 5, "", State::stable },
        { "not adopting", false, 5, 21, { 3, 3, 3 }, 3, "stale_generation", State::failed },
        { "answer made without a transition", true, 5, 0, { 3, 3, 3 }, 3, "stale_generation", State::failed },
        { "snapshot without a generation", true, std::nullopt, 21, { 3, 3, 3 }, 3, "stale_generation", State::failed },
        { "reported generation not newer", true, 3, 21, { 3, 3, 3 }, 3, "stale_generation", State::failed },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        forgetHistory();
        rule = [&c](const std::string& method, const EncodableMap& arguments) -> std::optional<MethodReply> {
            const auto asked = generationOf(arguments);
            // Requests for 5 or later fall through to the default answer, a success for the
            // generation asked.
            if (method != "setAudioRouteIntentV2" || asked >= 5)
                return std::nullopt;
            // This snapshot shows working playback, yet the rows that do not adopt end failed:
            // recovery asks for playbackOnly, and a playback request has no fallback.
            auto snapshot = playbackSnapshot();
            if (c.reportedGeneration.has_value())
                snapshot[EncodableValue("generation")] = *c.reportedGeneration;
            return routeAnswer("failure", asked, "stale_generation", snapshot, c.transitionId);
        };
        makeCoordinator({ c.adopt, State::stable, Intent::monitoring });

        const auto result = valueOf(coordinator->recoverPlaybackAfterIntentInvalidation(false, "staleRoute"));
        EXPECT_EQ(generationsSent("setAudioRouteIntentV2"), c.expectedGenerationsSent);
        EXPECT_EQ(coordinator->generation(), c.expectedGeneration);
        EXPECT_EQ(result.code, c.expectedCode);
        EXPECT_EQ(coordinator->state(), c.expectedState);
        EXPECT_EQ(attempts.size(), c.expectedGenerationsSent.size());
    }
}

// ---- Playback recovery -----------------------------------------------------------------

TEST_F(RouteCoordinatorTest, ThreeFailingAttemptsWaitBetweenThemAndEndWithTheThird)
{
    // The waits are 250 ms after the first failure and 750 ms after the second, so the attempts
    // fall at 0, 250 and 250 + 750 = 1000 ms. Each wait is approached to one millisecond short and
    // then completed, which catches a timer that fires early as well as one that fires late.
    makeCoordinator({ false, State::stable, Intent::monitoring });
    int served = 0;
    rule = [&served](const std::string& method, const EncodableMap& arguments) -> std::optional<MethodReply> {
        if (method != "setAudioRouteIntentV2")
            return std::nullopt;
        // Numbers the answers 31, 32 and 33, so the result shows which attempt it came from
        // although all fail with the same code.
        return routeAnswer("failure", generationOf(arguments), "no_output", {}, 30 + ++served);
    };

    const auto recovery = coordinator->recoverPlaybackAfterIntentInvalidation(false, "outputLost");
    settle();
    EXPECT_EQ(attempts.size(), 1u);
    scheduler.advance(249ms);
    settle();
    EXPECT_EQ(attempts.size(), 1u) << "the second attempt waits 250 ms";
    scheduler.advance(1ms);
    settle();
    EXPECT_EQ(attempts.size(), 2u);
    scheduler.advance(749ms);
    settle();
    EXPECT_EQ(attempts.size(), 2u) << "the third attempt waits 750 ms";
    scheduler.advance(1ms);
    settle();

    ASSERT_TRUE(recovery.isDone());
    const auto result = recovery.outcome().value();
    EXPECT_EQ(result.transitionId, 33) << "the run ends with the third result";
    EXPECT_EQ(result.code, "no_output");
    EXPECT_THAT(attempts, ElementsAre(std::make_tuple("outputLost", 1, "no_output", 0ms),
                                      std::make_tuple("outputLost", 2, "no_output", 250ms),
                                      std::make_tuple("outputLost", 3, "no_output", 1000ms)));
    EXPECT_THAT(callTimes, ElementsAre(0ms, 250ms, 1000ms));
    EXPECT_EQ(coordinator->state(), State::failed);
    EXPECT_FALSE(scheduler.nextTimerDue().has_value()) << "no timer is left behind";
}

// The failure code decides. Those that may pass get up to three attempts; an unsupported route or
// a denied microphone ends the run after one. An engine error is retried too, and a fallback
// answer counts as an end like success.
TEST_F(RouteCoordinatorTest, OnlyRetryableFailuresGetAnotherAttempt)
{
    struct Case
    {
        std::optional<MethodReply> answer;
        size_t expectedAttempts;
    };
    const auto gen = startGeneration;
    const std::pair<const char*, Case> cases[] = {
        { "no_output", { routeAnswer("failure", gen, "no_output", {}), 3 } },
        { "route_unstable", { routeAnswer("failure", gen, "route_unstable", {}), 3 } },
        { "juce_reopen_failed", { routeAnswer("failure", gen, "juce_reopen_failed", {}), 3 } },
        { "stale_generation", { routeAnswer("failure", gen, "stale_generation", {}), 3 } },
        { "engine error", { platformError(), 3 } },
        { "recording_route_unsupported", { routeAnswer("failure", gen, "recording_route_unsupported", {}), 1 } },
        { "microphone_permission_denied", { routeAnswer("failure", gen, "microphone_permission_denied", {}), 1 } },
        { "success", { std::nullopt, 1 } },
        { "fallback", { routeAnswer("fallback", gen), 1 } },
    };
    for (const auto& [name, c] : cases)
    {
        SCOPED_TRACE(name);
        startRow({ false, State::stable, Intent::monitoring }, "setAudioRouteIntentV2", c.answer);
        const auto recovery = coordinator->recoverPlaybackAfterIntentInvalidation(false, "check");
        // Three attempts need 1000 ms on the scheduler's clock, so this has to run past both waits
        // before the attempts are counted.
        EXPECT_TRUE(runUntil([&] { return recovery.isDone(); }));
        EXPECT_EQ(attempts.size(), c.expectedAttempts);
    }
}

// Some rows are blocked before the first request, others while it is in flight. In the latter the
// engine is asked and even answers with success, but zero attempts are expected: an attempt whose
// answer is thrown away is not reported through the callback.
TEST_F(RouteCoordinatorTest, RecoveryStopsForWhatBlocksIt)
{
    struct Case
    {
        const char* name;
        bool reconcile;
        std::function<void()> before;
        std::function<void()> duringFirstAttempt;
        const char* expectedCode;
        size_t expectedAttempts;
    };
    const auto nothing = [] {};
    // The first row swaps in a coordinator on which markMonitoringStarted was not called, which
    // recovery treats like a disposed one. The two interrupted rows differ only in the reconcile
    // flag, and that alone lets the run go ahead.
    const Case cases[] = {
        { "monitoring not started", false, [this] { coordinator = AudioRouteCoordinatorV2::create(quietCallbacks(), { false, State::stable, Intent::monitoring, startGeneration }, routeEngine); },
          nothing, "coordinator_disposed", 0 },
        { "media services unavailable", false, [this] { coordinator->setMediaServicesAvailable(false); }, nothing,
          "media_services_unavailable", 0 },
        { "interrupted, not reconciling", false, [this] { coordinator->setInterrupted(true); }, nothing, "audio_interrupted", 0 },
        { "interrupted, reconciling", true, [this] { coordinator->setInterrupted(true); }, nothing, "", 1 },
        { "a new interruption during the attempt", false, nothing,
          [this] {
              coordinator->setInterrupted(true);
              coordinator->advanceInterruptionEpoch();
          },
          "audio_interrupted", 0 },
        { "media services lost during the attempt", false, nothing, [this] { coordinator->setMediaServicesAvailable(false); },
          "media_services_unavailable", 0 },
        { "shutdown during the attempt", false, nothing, [this] { coordinator->cancelPendingRecoveryForShutdown(); },
          "coordinator_disposed", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        forgetHistory();
        held.clear();
        makeCoordinator({ false, State::stable, Intent::monitoring });
        c.before();
        // Held only once the coordinator and the row's precondition are in place, so what waits
        // here is the recovery's own first request.
        held = { "setAudioRouteIntentV2" };
        const auto recovery = coordinator->recoverPlaybackAfterIntentInvalidation(c.reconcile, "check");
        settle();
        c.duringFirstAttempt();
        held.clear();
        releaseHeld(routeAnswer("success", startGeneration));

        const auto result = valueOf(recovery);
        EXPECT_EQ(result.code, c.expectedCode);
        EXPECT_EQ(attempts.size(), c.expectedAttempts);
    }
}

// Reconciling lets a run begin during an interruption, but does not carry it across a new one.
// Here the run starts with none, fails once, and the interruption comes during the 250 ms wait;
// when the wait is over the second attempt is not made.
TEST_F(RouteCoordinatorTest, AnInterruptionBeginningBeforeARetryStopsTheRunEvenWhenReconciling)
{
    makeCoordinator({ false, State::stable, Intent::monitoring });
    answers["setAudioRouteIntentV2"] = routeAnswer("failure", startGeneration, "no_output", {});
    const auto recovery = coordinator->recoverPlaybackAfterIntentInvalidation(true, "check");
    settle();
    coordinator->setInterrupted(true);
    coordinator->advanceInterruptionEpoch();
    scheduler.advance(250ms);
    settle();

    ASSERT_TRUE(recovery.isDone());
    EXPECT_EQ(recovery.outcome().value().code, "audio_interrupted");
    EXPECT_EQ(attempts.size(), 1u);
}

// The first attempt is at 0 ms and the second at 250 ms; the shutdown comes 100 ms into the 750 ms
// wait. The run must end at 350 ms without the clock moving again, and its timer must be gone, so
// that nothing fires into a coordinator being shut down.
TEST_F(RouteCoordinatorTest, ShutdownDuringTheLongWaitEndsTheRunAtOnce)
{
    makeCoordinator({ false, State::stable, Intent::monitoring });
    answers["setAudioRouteIntentV2"] = routeAnswer("failure", startGeneration, "no_output", {});
    const auto recovery = coordinator->recoverPlaybackAfterIntentInvalidation(false, "check");
    settle();
    scheduler.advance(250ms);
    settle();
    scheduler.advance(100ms);
    settle();
    ASSERT_EQ(attempts.size(), 2u);
    ASSERT_FALSE(recovery.isDone());

    coordinator->cancelPendingRecoveryForShutdown();
    settle();
    ASSERT_TRUE(recovery.isDone());
    EXPECT_EQ(recovery.outcome().value().code, "coordinator_disposed");
    EXPECT_EQ(scheduler.now(), 350ms);
    EXPECT_EQ(attempts.size(), 2u);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(scheduler.nextTimerDue().has_value());

    // Every later request answers as disposed.
    EXPECT_EQ(valueOf(coordinator->transitionIntent(Intent::playbackOnly)).code, "coordinator_disposed");
    EXPECT_EQ(valueOf(coordinator->selectPlaybackOutput("out-1")).code, "coordinator_disposed");
    EXPECT_EQ(valueOf(coordinator->recoverPlaybackAfterIntentInvalidation(false, "again")).code, "coordinator_disposed");
}

// ---- Output selection and leaving recording-ready ----------------------------------

TEST_F(RouteCoordinatorTest, OutputSelection)
{
    // A stale answer is treated differently here than in an intent transition: the state stays at
    // reconfiguring, with no failed after it, and the transition callback is not called. Ordinary
    // failures do report, and end stable or failed by whether the snapshot shows playback running.
    struct Case
    {
        const char* name;
        std::string outputId;
        std::optional<MethodReply> answer;
        std::function<void()> meanwhile;
        const char* expectedCode;
        std::vector<State> expectedStates;
        size_t expectedTransitionCallbacks;
    };
    const auto gen = startGeneration;
    const auto nothing = [] {};
    // The id is trimmed before use: " out-2\t" reaches the engine as "out-2", and three spaces
    // leave nothing, so that request is refused without a state or a call.
    const Case cases[] = {
        { "served", " out-2\t", std::nullopt, nothing, "", { State::reconfiguring, State::stable }, 1 },
        { "failed with playback still running", "out-2", routeAnswer("failure", gen, "no_output"), nothing, "no_output",
          { State::reconfiguring, State::stable }, 1 },
        { "failed", "out-2", routeAnswer("failure", gen, "no_output", {}), nothing, "no_output",
          { State::reconfiguring, State::failed }, 1 },
        { "engine error", "out-2", platformError(), nothing, "actual_state_unavailable", { State::reconfiguring, State::failed }, 1 },
        { "only spaces", "   ", std::nullopt, nothing, "route_unstable", {}, 0 },
        { "answer for another generation", "out-2", routeAnswer("success", gen + 2), nothing, "stale_generation",
          { State::reconfiguring }, 0 },
        { "engine stale code", "out-2", routeAnswer("success", gen, "stale_generation"), nothing, "stale_generation",
          { State::reconfiguring }, 0 },
        { "interruption meanwhile", "out-2", std::nullopt, [this] { coordinator->advanceInterruptionEpoch(); },
          "stale_generation", { State::reconfiguring }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set before startRow, which does not touch it, so the selection's request waits while the
        // row's event happens.
        held = { "applyAudioRouteConfigurationV2" };
        startRow({});

        const auto selection = coordinator->selectPlaybackOutput(c.outputId);
        settle();
        c.meanwhile();
        held.clear();
        releaseHeld(c.answer.value_or(routeAnswer("success", gen)));

        EXPECT_EQ(valueOf(selection).code, c.expectedCode);
        EXPECT_EQ(states, c.expectedStates);
        EXPECT_EQ(transitions.size(), c.expectedTransitionCallbacks);
        // Only the row with the blank id makes no call and has no arguments to compare.
        if (! calls.empty())
        {
                EXPECT_EQ(argumentsOf(0), (EncodableMap { { "generation", startGeneration }, { "outputId", "out-2" } }));
        }
    }
}

// An output is chosen in the playback intent, so a selection made in recordingReady goes through
// three steps: the leave callback, a move to playbackOnly, then the output itself. The first two
// each have to finish before the next begins.
TEST_F(RouteCoordinatorTest, LeavingRecordingReadyCallsTheLeaveCallbackBeforeTheIntentChanges)
{
    struct Case
    {
        const char* name;
        std::optional<MethodReply> moveAnswer;
        std::vector<std::string> expectedLog;
        std::vector<std::string> expectedMethods;
        const char* expectedCode;
        Intent expectedIntent;
    };
    // In the first row each of the two engine requests gives its own reconfiguring and stable, and
    // only the output change ends in a transition callback, logged with an empty code. When the
    // move fails, the output is never sent and the caller gets route_unstable, not the engine's
    // no_output.
    const Case cases[] = {
        { "move succeeds", std::nullopt,
          { "leave while AudioRouteIntentV2.recordingReady after 0 calls", "AudioRouteCoordinatorStateV2.reconfiguring",
            "AudioRouteCoordinatorStateV2.stable", "AudioRouteCoordinatorStateV2.reconfiguring",
            "AudioRouteCoordinatorStateV2.stable", "transition " },
          { "setAudioRouteIntentV2", "applyAudioRouteConfigurationV2" }, "", Intent::playbackOnly },
        { "move fails", routeAnswer("failure", startGeneration, "no_output", {}),
          { "leave while AudioRouteIntentV2.recordingReady after 0 calls", "AudioRouteCoordinatorStateV2.reconfiguring",
            "AudioRouteCoordinatorStateV2.failed" },
          { "setAudioRouteIntentV2" }, "route_unstable", Intent::recordingReady },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The gate completed in the row before would let this row's move start at once, so each
        // row gets a new one.
        leaveGate = async::Completer<>("leave recording ready");
        startRow({ false, State::stable, Intent::recordingReady }, "setAudioRouteIntentV2", c.moveAnswer);

        const auto selection = coordinator->selectPlaybackOutput("out-2");
        settle();
        // The move waits for the prepared recording to be given up.
        EXPECT_THAT(calls, IsEmpty());
        EXPECT_EQ(coordinator->currentIntent(), Intent::recordingReady);
        leaveGate.complete();

        EXPECT_EQ(valueOf(selection).code, c.expectedCode);
        EXPECT_EQ(log, c.expectedLog);
        EXPECT_EQ(methodsCalled(), c.expectedMethods);
        EXPECT_EQ(coordinator->currentIntent(), c.expectedIntent);
    }
}

// ---- Reported route changes ---------------------------------------------------------

TEST_F(RouteCoordinatorTest, AReportedChangeIsAppliedAfterTheSettlingDelay)
{
    // The reports come at 0 and 60 ms, and the 100 ms delay counts from the second. At 60 + 99 =
    // 159 ms nothing has been sent; at 160 ms one request goes out, for both reports together.
    makeCoordinator();
    coordinator->recordRouteChange(startGeneration, {});
    scheduler.advance(60ms);
    settle();
    // A newer report replaces the first and restarts the delay.
    coordinator->recordRouteChange(startGeneration, AudioRouteSnapshotV2::fromMap({ { "intent", "monitoring" } }));
    scheduler.advance(99ms);
    settle();
    EXPECT_THAT(calls, IsEmpty());

    scheduler.advance(1ms);
    settle();
    EXPECT_THAT(methodsCalled(), ElementsAre("applyAudioRouteConfigurationV2"));
    EXPECT_THAT(callTimes, ElementsAre(160ms));
    // A reported change names no output, so outputId is sent as an empty value.
    EXPECT_EQ(argumentsOf(0), (EncodableMap { { "generation", startGeneration }, { "outputId", EncodableValue() } }));
    EXPECT_FALSE(coordinator->hasPendingRouteChange());
    ASSERT_EQ(transitions.size(), 1u);
    EXPECT_EQ(transitions[0].status, Status::success);
    EXPECT_THAT(states, IsEmpty()) << "stable stays stable";
}

// The 500 ms here are far beyond the delay, yet nothing is sent while the transition runs. The
// delay then counts afresh from the transition's end, so the request comes 100 ms after that and
// not immediately.
TEST_F(RouteCoordinatorTest, AChangeReportedDuringATransitionWaitsUntilItEnds)
{
    makeCoordinator();
    held = { "setAudioRouteIntentV2" };
    const auto transition = coordinator->transitionIntent(Intent::monitoring);
    settle();
    coordinator->recordRouteChange(startGeneration, {});
    scheduler.advance(500ms);
    settle();
    EXPECT_THAT(methodsCalled(), ElementsAre("setAudioRouteIntentV2"));

    held.clear();
    releaseHeld(routeAnswer("success", startGeneration));
    valueOf(transition);
    const auto finishedAt = scheduler.now();
    EXPECT_TRUE(runUntil([this] { return calls.size() == 2; }));
    EXPECT_EQ(callTimes.back(), finishedAt + 100ms);
}

// Answers that no longer apply leave no trace: neither a state nor a transition callback. In each
// row the engine is asked first, even for the change seen at 3 - 1 = 2, and the answer is dropped
// afterwards.
TEST_F(RouteCoordinatorTest, AppliedChangesMoveTheStateUnlessStale)
{
    struct Case
    {
        const char* name;
        int64_t seenAt;
        std::optional<MethodReply> answer;
        std::function<void()> meanwhile;
        std::vector<State> expectedStates;
        std::vector<std::string> expectedCallbackCodes;
    };
    const auto gen = startGeneration;
    const auto nothing = [] {};
    const Case cases[] = {
        { "served", gen, std::nullopt, nothing, {}, { "" } },
        { "failed", gen, routeAnswer("failure", gen, "no_output", {}), nothing, { State::failed }, { "no_output" } },
        { "engine error keeps the reported facts", gen, platformError(), nothing, { State::failed },
          { "actual_state_unavailable" } },
        { "seen at an older generation", gen - 1, std::nullopt, nothing, {}, {} },
        { "engine stale code", gen, routeAnswer("failure", gen, "stale_generation", {}), nothing, {}, {} },
        { "answered for another generation", gen, routeAnswer("failure", gen + 1, "no_output", {}), nothing, {}, {} },
        { "shutdown while applying", gen, routeAnswer("failure", gen, "no_output", {}),
          [this] { coordinator->cancelPendingRecoveryForShutdown(); }, {}, {} },
        { "interrupted while applying", gen, routeAnswer("failure", gen, "no_output", {}),
          [this] { coordinator->setInterrupted(true); }, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        held = { "applyAudioRouteConfigurationV2" };
        startRow({});
        const auto reported = AudioRouteSnapshotV2::fromMap({ { "intent", "monitoring" } });
        coordinator->recordRouteChange(c.seenAt, reported);
        EXPECT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
        c.meanwhile();
        held.clear();
        // Takes the held replies out of the member before answering them. A call held meanwhile
        // would not disturb the loop, and the next row, which waits for heldResults to fill,
        // starts with none.
        for (auto& waiting : std::exchange(heldResults, {}))
            waiting->reply(c.answer.has_value() ? *c.answer : routeAnswer("success", c.seenAt));
        settle();

        EXPECT_EQ(states, c.expectedStates);
        std::vector<std::string> codes;
        for (const auto& result : transitions)
            codes.push_back(result.code);
        EXPECT_EQ(codes, c.expectedCallbackCodes);
        if (! transitions.empty() && transitions[0].code == "actual_state_unavailable")
        {
                // The engine gave no usable snapshot, so this monitoring intent can only come from
                // the one handed to recordRouteChange.
                EXPECT_EQ(transitions[0].snapshot.intent, Intent::monitoring);
        }
    }
}

// The pending change is dropped as soon as the recovery is asked for, not when it finishes. The
// second that passes at the end is well beyond the 100 ms delay, and still no configuration
// request follows.
TEST_F(RouteCoordinatorTest, ARecoveryReplacesAPendingChange)
{
    makeCoordinator({ false, State::stable, Intent::monitoring });
    coordinator->recordRouteChange(startGeneration, {});
    const auto recovery = coordinator->recoverPlaybackAfterIntentInvalidation(false, "check");
    EXPECT_FALSE(coordinator->hasPendingRouteChange());
    EXPECT_EQ(valueOf(recovery).status, Status::success);
    scheduler.advance(1s);
    settle();
    EXPECT_THAT(methodsCalled(), ElementsAre("setAudioRouteIntentV2"));
}

// ---- Prepared recording ----------------------------------------------------------------

TEST_F(RouteCoordinatorTest, APreparedRecordingStartsOnlyWhileTheRouteIsReady)
{
    // A start needs the recordingReady or monitoring intent, a session of the current generation,
    // and neither an interruption nor lost media services. If this fails beforehand, the start
    // function is not run. If it breaks during the start, the engine's success is turned into a
    // failure and the intent stays, although a start was made.
    struct Case
    {
        const char* name;
        Intent intent;
        int64_t sessionGeneration;
        std::function<void()> before;
        std::function<void()> duringStart;
        std::optional<MethodReply> engineAnswer;
        int expectedStarts;
        bool expectedSuccess;
        const char* expectedCode;
        Intent expectedIntent;
    };
    const auto gen = startGeneration;
    const auto nothing = [] {};
    const auto started = success(EncodableMap { { "success", true }, { "diagnosticCode", "ok" } });
    const Case cases[] = {
        { "recording ready", Intent::recordingReady, gen, nothing, nothing, started, 1, true, "ok", Intent::recording },
        { "monitoring", Intent::monitoring, gen, nothing, nothing, started, 1, true, "ok", Intent::recording },
        { "engine refuses", Intent::recordingReady, gen, nothing, nothing,
          success(EncodableMap { { "success", false }, { "diagnosticCode", "microphone_permission_denied" } }), 1, false,
          "microphone_permission_denied", Intent::recordingReady },
        { "playback only", Intent::playbackOnly, gen, nothing, nothing, started, 0, false, "actual_state_unavailable",
          Intent::playbackOnly },
        { "preparing recording", Intent::preparingRecording, gen, nothing, nothing, started, 0, false,
          "actual_state_unavailable", Intent::preparingRecording },
        { "session of an older generation", Intent::recordingReady, gen - 1, nothing, nothing, started, 0, false,
          "actual_state_unavailable", Intent::recordingReady },
        { "interrupted", Intent::recordingReady, gen, [this] { coordinator->setInterrupted(true); }, nothing, started, 0, false,
          "actual_state_unavailable", Intent::recordingReady },
        { "media services unavailable", Intent::recordingReady, gen, [this] { coordinator->setMediaServicesAvailable(false); },
          nothing, started, 0, false, "actual_state_unavailable", Intent::recordingReady },
        { "interruption during the start", Intent::recordingReady, gen, nothing,
          [this] { coordinator->advanceInterruptionEpoch(); }, started, 1, false, "actual_state_unavailable",
          Intent::recordingReady },
        { "generation moved during the start", Intent::recordingReady, gen, nothing,
          [this] { coordinator->setGeneration(gen + 1); }, started, 1, false, "actual_state_unavailable", Intent::recordingReady },
        { "shutdown during the start", Intent::recordingReady, gen, nothing,
          [this] { coordinator->cancelPendingRecoveryForShutdown(); }, started, 1, false, "actual_state_unavailable",
          Intent::recordingReady },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        forgetHistory();
        // Holds the engine's answer to the start, so that the row's event falls between the start
        // and its result.
        held = { "activatePreparedRecording" };
        makeCoordinator({ false, State::stable, c.intent });
        c.before();

        const auto activation = coordinator->activatePreparedRecording(sessionOf(c.sessionGeneration), startOnChannel());
        settle();
        // Rows refused beforehand have nothing in flight. In the others the activation occupies
        // the coordinator like a route change, so even a request for playback is turned away until
        // the engine has answered.
        if (startsRun > 0)
        {
            EXPECT_EQ(coordinator->inFlightIntent(), Intent::recording);
            EXPECT_EQ(valueOf(coordinator->transitionIntent(Intent::playbackOnly)).code, "route_unstable");
        }
        c.duringStart();
        held.clear();
        releaseHeld(*c.engineAnswer);

        const auto result = valueOf(activation);
        EXPECT_EQ(startsRun, c.expectedStarts);
        EXPECT_EQ(result.success, c.expectedSuccess);
        EXPECT_EQ(result.diagnosticCode, c.expectedCode);
        EXPECT_EQ(coordinator->currentIntent(), c.expectedIntent);
        EXPECT_EQ(coordinator->inFlightIntent(), std::nullopt);
        EXPECT_THAT(states, IsEmpty()) << "an activation sets no state";
    }
}

// ---- Callback errors, disposal, this platform ---------------------------------------

TEST_F(RouteCoordinatorTest, ACallbackErrorReachesTheCallerAndLeavesTheCoordinatorUsable)
{
    // An exception from a callback, or a failed start, reaches the caller through the task.
    // Afterwards the coordinator must not still count the broken change as running, or it would
    // refuse every later request with route_unstable; so each failure here is followed by a
    // request that has to succeed.
    auto callbacks = quietCallbacks();
    bool throwOnce = true;
    callbacks.state = [&throwOnce](State state) {
        // The exchange is evaluated only for preparingInput, so the first such report throws and
        // later ones pass.
        if (state == State::preparingInput && std::exchange(throwOnce, false))
            throw std::runtime_error("editor failed");
    };
    coordinator = AudioRouteCoordinatorV2::create(std::move(callbacks), { false, State::stable, Intent::playbackOnly, startGeneration },
                                                  routeEngine);
    coordinator->markMonitoringStarted();

    EXPECT_THROW(finish(coordinator->transitionIntent(Intent::monitoring)).rethrowIfFailed(), std::runtime_error);
    EXPECT_EQ(coordinator->inFlightIntent(), std::nullopt);
    EXPECT_EQ(valueOf(coordinator->transitionIntent(Intent::monitoring)).status, Status::success);

    const auto failingStart = [] () -> async::Task<PreparedRecordingStartResult> {
        // The start fails through its task and does not throw when called, the way an asynchronous
        // start would fail.
        return async::Task<PreparedRecordingStartResult>::failed(std::make_exception_ptr(std::runtime_error("start failed")));
    };
    EXPECT_THROW(finish(coordinator->activatePreparedRecording(sessionOf(startGeneration), failingStart)).rethrowIfFailed(),
                 std::runtime_error);
    EXPECT_EQ(valueOf(coordinator->transitionIntent(Intent::playbackOnly)).status, Status::success);
}

// Both a route event subscription and a pending change are in place beforehand, so disposal has
// something of each to end. After two calls to dispose the engine has still been asked to stop
// monitoring just once.
TEST_F(RouteCoordinatorTest, DisposeStopsEverythingOnce)
{
    makeCoordinator();
    bool subscriptionCancelled = false;
    coordinator->adoptRouteEventSubscription(async::Subscription([&subscriptionCancelled] { subscriptionCancelled = true; }));
    coordinator->recordRouteChange(startGeneration, {});

    const auto first = coordinator->dispose();
    const auto second = coordinator->dispose();
    EXPECT_TRUE(second.isDone()) << "a second dispose completes at once";
    valueOf(first);
    EXPECT_TRUE(subscriptionCancelled);
    EXPECT_FALSE(coordinator->hasPendingRouteChange());

    // Moves past the 100 ms delay of the change reported above, to show that it was dropped and
    // not merely late.
    scheduler.advance(1s);
    settle();
    EXPECT_THAT(methodsCalled(), ElementsAre("stopAudioRouteMonitoringV2"));
    EXPECT_EQ(valueOf(coordinator->transitionIntent(Intent::monitoring)).code, "coordinator_disposed");
    EXPECT_FALSE(valueOf(coordinator->activatePreparedRecording(sessionOf(startGeneration), startOnChannel())).success);
    EXPECT_EQ(startsRun, 0);

    // A coordinator whose monitoring never started has none to stop.
    forgetHistory();
    coordinator = AudioRouteCoordinatorV2::create(quietCallbacks(), {}, routeEngine);
    valueOf(coordinator->dispose());
    EXPECT_THAT(calls, IsEmpty());
}

TEST_F(RouteCoordinatorTest, EveryCallbackIsRequired)
{
    using Callbacks = AudioRouteCoordinatorV2::Callbacks;
    // Each row takes one callback out of a complete set, so the exception can only be about that
    // one.
    const std::pair<const char*, void (*)(Callbacks&)> missing[] = {
        { "a state callback", [](Callbacks& c) { c.state = nullptr; } },
        { "a transition callback", [](Callbacks& c) { c.transition = nullptr; } },
        { "a recovery-attempt callback", [](Callbacks& c) { c.recoveryAttempt = nullptr; } },
        { "a leave-recording-ready callback", [](Callbacks& c) { c.leaveRecordingReady = nullptr; } },
    };
    for (const auto& [name, drop] : missing)
    {
        SCOPED_TRACE(name);
        auto callbacks = quietCallbacks();
        drop(callbacks);
        EXPECT_THROW(AudioRouteCoordinatorV2::create(std::move(callbacks), {}, routeEngine), std::invalid_argument);
    }
}

TEST_F(RouteCoordinatorTest, OnThisPlatformEveryRequestEndsInTheClientsOwnFailure)
{
    auto callbacks = quietCallbacks();
    callbacks.state = [this](State state) { states.push_back(state); };
    callbacks.recoveryAttempt = [this](const std::string& trigger, int attempt, const Result& result) {
        attempts.emplace_back(trigger, attempt, result.code, scheduler.now());
    };
    // Created without routeEngine, so the coordinator falls back on its own default engine and
    // nothing here goes through ChannelRouteEngine.
    coordinator = AudioRouteCoordinatorV2::create(std::move(callbacks));
    coordinator->markMonitoringStarted();

    EXPECT_EQ(valueOf(coordinator->transitionIntent(Intent::monitoring)).code, "recording_route_unsupported");
    EXPECT_EQ(valueOf(coordinator->selectPlaybackOutput("out-1")).code, "actual_state_unavailable");
    EXPECT_EQ(valueOf(coordinator->recoverPlaybackAfterIntentInvalidation(false, "check")).code, "recording_route_unsupported");
    // One attempt only, at 0 ms: recording_route_unsupported is not among the codes that are tried
    // again.
    EXPECT_THAT(attempts, ElementsAre(std::make_tuple("check", 1, "recording_route_unsupported", 0ms)));
    // Two states for each of the three requests, ending in failed every time. The second and third
    // open with reconfiguring, as an output change and a recovery to playback do.
    EXPECT_THAT(states, ElementsAre(State::preparingInput, State::failed, State::reconfiguring, State::failed,
                                    State::reconfiguring, State::failed));
    valueOf(coordinator->dispose());
    // Covers the disposal as well: monitoring was marked as started, yet no stop request reaches
    // the channel.
    EXPECT_THAT(calls, IsEmpty()) << "no V2 route request reaches the engine here";
}

} // namespace
} // namespace tramelo
