/*
 * Plays the host on the platform end of a MessengerLink while OpenTrameloService runs on the
 * application end, both on the same channel name. The service asks the host for an initial path
 * and link in init(), and the host can also call the service later with new ones. Paths and links
 * are then read back through the service's getters and streams, and the destination of a link
 * through the store shared with the fixture. Replies arrive through the test's loop, so a test has
 * to await or run it before checking.
 */
#include "app/helpers/app_links/open_tramelo_service.h"

#include "embedding/messenger_link.h"
#include "embedding/method_result_functions.h"
#include "tests/support/awaiting_test.h"

#include <map>

namespace tramelo
{
namespace
{
using embedding::EncodableValue;

// The runner's side: answers from a table; a method not in it is not
// implemented, "error" answers fail, and "silent" ones never come.
class OpenTrameloServiceTest : public testing::AwaitingTest
{
protected:
    void TearDown() override
    {
        // Unanswered calls end with the test, while its loop still runs what they leave.
        held.clear();
        // The service is still alive while the loop runs here. It goes before the link it was
        // built on, and the base class's teardown comes last.
        settle();
        service.reset();
        link.reset();
        AwaitingTest::TearDown();
    }

    // Sets what the host answers to each method name from now on. The handler looks in the member
    // table at the time of the call, so it has to be set before init() asks.
    void hostAnswers(std::map<std::string, std::string> table)
    {
        answers = std::move(table);
        runner.setMethodCallHandler([this](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
            const auto it = answers.find(call.method());
            if (it == answers.end())
                return result->notImplemented();
            if (it->second == "error")
                return result->error("FAILED");
            // Keeping the result object holds the call open: a test can answer it later through
            // held, and clearing held drops it.
            if (it->second == "silent")
                return held.push_back(std::move(result));
            result->success(EncodableValue(it->second));
        });
    }

    // Sends one call from the host and runs the loop until the service has replied, so what the
    // call changed can be checked on return. Listeners may hear of it later, which is why tests
    // still wait for them.
    void hostCalls(const std::string& method, const std::string& argument)
    {
        std::optional<embedding::MethodReply> reply;
        runner.invokeMethod(method, EncodableValue(argument),
                            embedding::MethodResultFunctions::forReply([&reply](embedding::MethodReply r) { reply = std::move(r); }));
        ASSERT_TRUE(runUntil([&] { return reply.has_value(); }));
        lastReply = *reply;
    }

    std::unique_ptr<embedding::MessengerLink> link = std::make_unique<embedding::MessengerLink>();
    embedding::MethodChannel runner { link->platform(), OpenTrameloService::channelName };
    std::map<std::string, std::string> answers;
    // Results of the silent calls in the order they were asked.
    std::vector<std::unique_ptr<embedding::MethodResult>> held;
    embedding::MethodReply lastReply;
    // Declared before the service, which records links in it, so that it is destroyed after the
    // fixture's pointer to the service.
    ProjectInvitationDestinations destinations;
    std::shared_ptr<OpenTrameloService> service = std::make_shared<OpenTrameloService>(link->application(), destinations);
};

TEST_F(OpenTrameloServiceTest, InitialValuesFromTheRunnerAreKeptAndTheLinkRecorded)
{
    // The spaces and the line break around the path must be gone when it is taken below.
    hostAnswers({ { "getInitialTrameloPath", "  /songs/a.tramelo \n" }, { "getInitialTrameloUrl", "tramelo://projects/g1" } });
    await(service->init());
    EXPECT_EQ(destinations.pending(), (ProjectInvitationDestination { "g1", "", std::nullopt, true }));
    EXPECT_EQ(service->getInitialUrl(), "tramelo://projects/g1");
    EXPECT_EQ(service->takeInitialPath(), "/songs/a.tramelo");
    EXPECT_EQ(service->takeInitialPath(), std::nullopt) << "taken once";

    // Clearing names the link it is meant for, so a caller that handled another link does not wipe
    // this one.
    service->clearInitialUrl("tramelo://projects/g2");
    EXPECT_EQ(service->getInitialUrl(), "tramelo://projects/g1");
    service->clearInitialUrl("tramelo://projects/g1");
    EXPECT_EQ(service->getInitialUrl(), std::nullopt);
}

TEST_F(OpenTrameloServiceTest, ARunnerThatLacksFailsOrIsSlowLeavesNoInitialValue)
{
    // The first row has no entry for the link, so that question is answered as not implemented
    // while the path still arrives. The last row answers both with blank text, which counts as no
    // value.
    const std::map<std::string, std::string> cases[] = {
        { { "getInitialTrameloPath", "/songs/a.tramelo" } },
        { { "getInitialTrameloPath", "error" }, { "getInitialTrameloUrl", "error" } },
        { { "getInitialTrameloPath", "silent" }, { "getInitialTrameloUrl", "silent" } },
        { { "getInitialTrameloPath", "   " }, { "getInitialTrameloUrl", "" } },
    };
    for (const auto& table : cases)
    {
        // A new service for each row, since a service keeps its initial values. The destinations
        // store is shared by the rows, so the check after the loop covers them together.
        service = std::make_shared<OpenTrameloService>(link->application(), destinations);
        hostAnswers(table);
        const auto started = scheduler.now();
        await(service->init());
        // Two questions may each use up the whole limit, one after the other.
        EXPECT_LE(scheduler.now() - started, 2 * OpenTrameloService::hostAnswerLimit);
        EXPECT_EQ(service->getInitialUrl(), std::nullopt);
        // A map is sorted by key and getInitialTrameloPath sorts before getInitialTrameloUrl, so
        // begin() is the path's answer in each row.
        EXPECT_EQ(service->takeInitialPath(), table.begin()->second == "/songs/a.tramelo" ? std::optional<std::string>("/songs/a.tramelo") : std::nullopt);
    }
    EXPECT_EQ(destinations.pending(), std::nullopt);
}

// A start-up slower than the limit: the runner answers after the service
// stopped waiting, and the bundle and link still reach the application.
TEST_F(OpenTrameloServiceTest, AnswersAfterTheTimeOutStillReachTheApplication)
{
    hostAnswers({ { "getInitialTrameloPath", "silent" }, { "getInitialTrameloUrl", "silent" } });
    std::vector<std::string> paths;
    // Subscribed before the late answers come, because the stream does not repeat earlier paths to
    // a new listener.
    const auto subscription = service->stream().subscribe([&](const std::string& p) { paths.push_back(p); });
    await(service->init());
    // Both questions were asked although the first got no answer: held[0] is the path's and
    // held[1] the link's.
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(service->getInitialUrl(), std::nullopt);

    held[0]->success(EncodableValue(std::string("/songs/late.tramelo")));
    held[1]->success(EncodableValue(std::string("tramelo://projects/g1")));
    ASSERT_TRUE(runUntil([&] { return ! paths.empty() && service->getInitialUrl().has_value(); }));
    EXPECT_EQ(paths, std::vector<std::string> { "/songs/late.tramelo" }) << "a screen already listening hears it";
    EXPECT_EQ(service->takeInitialPath(), "/songs/late.tramelo") << "a screen that starts later takes it";
    EXPECT_EQ(service->getInitialUrl(), "tramelo://projects/g1");
    EXPECT_EQ(destinations.pending(), (ProjectInvitationDestination { "g1", "", std::nullopt, true }));

    // A late answer to a service that is gone touches nothing.
    held.clear();
    // The silent table still applies, so init() fills the emptied list with this service's own two
    // questions.
    service = std::make_shared<OpenTrameloService>(link->application(), destinations);
    await(service->init());
    ASSERT_EQ(held.size(), 2u);
    service.reset();
    held[0]->success(EncodableValue(std::string("/songs/later.tramelo")));
    held[1]->success(EncodableValue(std::string("tramelo://projects/g2")));
    EXPECT_TRUE(settle());
}

TEST_F(OpenTrameloServiceTest, RunnerCallsPublishToListenersAndKeepTheFirst)
{
    // An empty table leaves init() without values, so what is kept below comes from the host's
    // calls.
    hostAnswers({});
    await(service->init());

    // A blank path gets a reply but is not kept, or it would be taken below in place of
    // first.tramelo.
    hostCalls("openTrameloPath", "   ");
    hostCalls("openTrameloPath", "/songs/first.tramelo");
    std::vector<std::string> paths;
    const auto pathSubscription = service->stream().subscribe([&](const std::string& p) { paths.push_back(p); });
    hostCalls("openTrameloPath", "/songs/second.tramelo");
    ASSERT_TRUE(runUntil([&] { return ! paths.empty(); }));
    EXPECT_EQ(paths, std::vector<std::string> { "/songs/second.tramelo" }) << "the early one only as the initial path";
    EXPECT_EQ(service->takeInitialPath(), "/songs/first.tramelo");

    // A share link's destination is pending before listeners hear the link.
    const auto token = "sl1." + std::string(43, 'a') + "." + std::string(43, 'b');
    // Takes the pending destination at the moment a listener runs. Reading it after the wait could
    // not show which came first.
    std::vector<std::optional<ProjectInvitationDestination>> pendingWhenHeard;
    const auto urlSubscription = service->urlStream().subscribe([&](const std::string&) { pendingWhenHeard.push_back(destinations.pending()); });
    hostCalls("openTrameloUrl", "tramelo://share/" + token);
    hostCalls("openTrameloUrl", "https://example.com/not-ours"); // no destination: published all the same
    ASSERT_TRUE(runUntil([&] { return pendingWhenHeard.size() == 2; }));
    EXPECT_EQ(pendingWhenHeard[0], (ProjectInvitationDestination { "", "", token, false }));
    // The second link was published but did not replace the first as the initial one.
    EXPECT_EQ(service->getInitialUrl(), "tramelo://share/" + token);

    // A method the service does not know is still answered with success.
    hostCalls("somethingElse", "x");
    EXPECT_EQ(lastReply.kind, embedding::MethodReply::Kind::success);
}
} // namespace
} // namespace tramelo
