/*
 * Exercises how the controller prepares, hands over and gives up one recording session at a time.
 * The fixture supplies fake preparers and a release callback that write to a shared event list, so
 * tests can check both which calls ran and in what order. Sessions are looked up by key, and they
 * leave the controller by being consumed, replaced, invalidated, outdated by a newer generation or
 * disposed of. Take requests are tested separately through their epoch counter.
 */
#include "app/helpers/recording/recording_readiness_controller.h"
#include "embedding/async/completer.h"
#include "tests/support/awaiting_test.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo::testing
{
namespace
{
using Session = PreparedRecordingSession;

// The token also forms the path, so "a" gives "/a.wav"; the generation is what
// observeNativeGeneration is tested against.
Session sessionOf(const std::string& token, int64_t generation)
{
    return Session { token, generation, "/" + token + ".wav", 0, 1 };
}

// Records the order of preparations and releases; a preparer can be held
// open with a completer, and a release can be made to fail.
class RecordingReadinessControllerTest : public AwaitingTest
{
protected:
    RecordingReadinessController::Preparer preparerGiving(std::optional<Session> session)
    {
        // The event is written when the controller runs the preparer, not when the test builds it,
        // so a preparer that is never run leaves no trace in the list.
        return [this, session]() -> async::Task<std::optional<Session>> {
            events.push_back("prepare " + (session ? session->token : std::string("none")));
            return async::Task<std::optional<Session>>::completed(session);
        };
    }

    RecordingReadinessController::Preparer heldPreparer(async::Completer<std::optional<Session>> completer)
    {
        // The completer is captured by copy, yet completing the test's own gate finishes this
        // task: the copies share one state.
        return [this, completer] {
            events.push_back("prepare held");
            return completer.task();
        };
    }

    // Declared before the controller, and so destroyed after it: the release callback uses both
    // fields through this.
    std::vector<std::string> events;
    bool failReleases = false;
    RecordingReadinessController controller { [this](const Session& session) -> async::Task<> {
        // Logged before the failure check, so a release that fails is still recorded.
        events.push_back("release " + session.token);
        if (failReleases)
            return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("release failed")));
        return async::Task<>::completed();
    } };
};

TEST_F(RecordingReadinessControllerTest, OnePreparationServesEveryCallerOfItsKey)
{
    async::Completer<std::optional<Session>> gate;
    const auto first = controller.prepare("row1", heldPreparer(gate));
    // This caller joins the preparation already under way. Its own preparer would give "other",
    // but both callers get "a" and only "prepare held" is logged.
    const auto second = controller.prepare("row1", preparerGiving(sessionOf("other", 0)));
    settle();
    gate.complete(sessionOf("a", 1));
    EXPECT_EQ(await(first)->token, "a");
    EXPECT_EQ(await(second)->token, "a");
    EXPECT_EQ(events, std::vector<std::string> { "prepare held" });
    EXPECT_EQ(controller.readyFor("row1")->token, "a");
    EXPECT_FALSE(controller.readyFor("row2").has_value());
    // A ready session answers the call straight away; had this empty preparer run, there would be
    // no token to read.
    EXPECT_EQ(await(controller.prepare("row1", preparerGiving(std::nullopt)))->token, "a");
}

TEST_F(RecordingReadinessControllerTest, AnotherKeyReleasesTheReadySessionBeforePreparing)
{
    await(controller.prepare("A", preparerGiving(sessionOf("a", 1))));
    EXPECT_EQ(await(controller.prepare("B", preparerGiving(sessionOf("b", 1))))->token, "b");
    // The release must come between the two preparations, so that the old session is given up
    // before the next one is opened.
    EXPECT_EQ(events, (std::vector<std::string> { "prepare a", "release a", "prepare b" }));
}

TEST_F(RecordingReadinessControllerTest, NewerEngineGenerationsGiveUpOlderSessions)
{
    await(controller.prepare("A", preparerGiving(sessionOf("a", 4))));
    // The session is of generation 4, so seeing 5 releases it and answers true. Seeing 5 again
    // finds nothing to give up and answers false.
    EXPECT_TRUE(await(controller.observeNativeGeneration(5)));
    EXPECT_EQ(events.back(), "release a");
    EXPECT_FALSE(controller.readyFor("A").has_value());
    EXPECT_FALSE(await(controller.observeNativeGeneration(5)));

    await(controller.prepare("A", preparerGiving(sessionOf("c", 5))));
    // Older than the highest seen: not even looked at.
    EXPECT_FALSE(await(controller.observeNativeGeneration(3)));
    EXPECT_EQ(controller.readyFor("A")->token, "c");
}

TEST_F(RecordingReadinessControllerTest, TheFirstGenerationIsRememberedWithoutInvalidating)
{
    // With no session held, even the first sighting answers false, and the repeat changes nothing.
    EXPECT_FALSE(await(controller.observeNativeGeneration(0)));
    EXPECT_FALSE(await(controller.observeNativeGeneration(0)));
    EXPECT_TRUE(events.empty());
}

TEST_F(RecordingReadinessControllerTest, ASessionArrivingAfterInvalidationIsReleasedAndNeverReady)
{
    async::Completer<std::optional<Session>> gate;
    const auto preparation = controller.prepare("A", heldPreparer(gate));
    // Lets the preparer start before the invalidation; the expected events begin with "prepare
    // held".
    settle();
    // Not awaited yet, because the preparation is still held open by the gate. The late session
    // then goes to the release callback, and the original caller gets an empty result instead of a
    // session it could use.
    const auto invalidated = controller.invalidate();
    gate.complete(sessionOf("late", 1));
    EXPECT_FALSE(await(preparation).has_value());
    await(invalidated);
    EXPECT_EQ(events, (std::vector<std::string> { "prepare held", "release late" }));
    EXPECT_FALSE(controller.readyFor("A").has_value());
}

TEST_F(RecordingReadinessControllerTest, AFailedPreparationIsAnsweredAgainUntilInvalidated)
{
    int runs = 0;
    // Counts its runs, which shows whether an exception came from a new attempt or from the
    // remembered failure.
    auto failing = [&runs]() -> async::Task<std::optional<Session>> {
        ++runs;
        return async::Task<std::optional<Session>>::failed(std::make_exception_ptr(std::runtime_error("no device")));
    };
    EXPECT_THROW(await(controller.prepare("A", failing)), std::runtime_error);
    // The same error is thrown again without another run, so the count stays at 1 until invalidate
    // clears the failure.
    EXPECT_THROW(await(controller.prepare("A", failing)), std::runtime_error);
    EXPECT_EQ(runs, 1);
    await(controller.invalidate());
    EXPECT_THROW(await(controller.prepare("A", failing)), std::runtime_error);
    EXPECT_EQ(runs, 2);
}

TEST_F(RecordingReadinessControllerTest, AFailedReleaseReachesInvalidateButNotTheQueue)
{
    await(controller.prepare("A", preparerGiving(sessionOf("a", 1))));
    failReleases = true;
    // The caller of invalidate sees the release error, but the next prepare for the same key must
    // still run and succeed.
    EXPECT_THROW(await(controller.invalidate()), std::runtime_error);
    failReleases = false;
    EXPECT_EQ(await(controller.prepare("A", preparerGiving(sessionOf("b", 1))))->token, "b");
}

TEST_F(RecordingReadinessControllerTest, ConsumingHandsTheSessionOver)
{
    await(controller.prepare("A", preparerGiving(sessionOf("a", 1))));
    // A key that doesn't match gets nothing and leaves the session in place for "A".
    EXPECT_FALSE(controller.consume("B").has_value());
    EXPECT_EQ(controller.consume("A")->token, "a");
    EXPECT_FALSE(controller.consume("A").has_value());
    // Nothing is released: the session is the caller's now.
    await(controller.invalidate());
    EXPECT_EQ(events, std::vector<std::string> { "prepare a" });
}

// Requesting, cancelling and finishing the current request each move the epoch on by one, and a
// request takes the new value as its number. Here the first request is 1, the cancel makes it 2,
// the next requests are 3 and 4, and the last finish gives 5.
TEST_F(RecordingReadinessControllerTest, TakeRequestsAreNumberedByTheTakeEpoch)
{
    EXPECT_EQ(controller.requestTake("A").number, 1);
    controller.cancelRequestedTake();
    const auto third = controller.requestTake("A");
    EXPECT_EQ(third.number, 3);
    const auto fourth = controller.requestTake("B");
    // Request 3 was already replaced by 4, so finishing it neither clears the current request nor
    // moves the epoch.
    controller.finishRequestedTake(third);
    EXPECT_EQ(controller.currentTakeRequest()->number, fourth.number);
    EXPECT_EQ(controller.takeEpoch(), 4);
    controller.finishRequestedTake(fourth);
    EXPECT_FALSE(controller.currentTakeRequest().has_value());
    EXPECT_EQ(controller.takeEpoch(), 5);
}

TEST_F(RecordingReadinessControllerTest, ADisposedControllerHoldsAndPreparesNothing)
{
    await(controller.prepare("A", preparerGiving(sessionOf("a", 1))));
    await(controller.dispose());
    EXPECT_EQ(events.back(), "release a");
    // After disposal, prepare answers with an empty result, whereas requestTake throws.
    EXPECT_FALSE(await(controller.prepare("A", preparerGiving(sessionOf("b", 1)))).has_value());
    EXPECT_FALSE(controller.readyFor("A").has_value());
    EXPECT_THROW(controller.requestTake("A"), std::logic_error);
    EXPECT_FALSE(await(controller.observeNativeGeneration(9)));
}

} // namespace
} // namespace tramelo::testing
