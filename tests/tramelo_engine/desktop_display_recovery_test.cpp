/*
 * Drives the display recovery handler on fake time and counts the frames it asks for. Requests
 * come either from the host, as a method call over the messenger link, or from a direct call to
 * scheduleDesktopDisplayRecoveryFrame. A counting frame scheduler stands in for the installed one
 * and notes the time of each forced frame, so the tests can check the delay to the millisecond.
 */
#include "tramelo_engine/desktop_display_recovery.h"

#include "embedding/common/channel_names.h"
#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "embedding/method_result_functions.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <functional>

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;

class CountingFrameScheduler final : public async::FrameScheduler
{
public:
    // The callback is dropped, so code waiting for a next frame would not go on in these tests.
    void callAfterNextFrame(std::function<void()>) override {}
    void requestFrame(bool isForced) override
    {
        // Ordinary frames are counted apart so that a test can show the recovery asks for forced
        // ones only.
        if (! isForced)
        {
            ++scheduled;
            return;
        }
        ++forced;
        forcedAt.push_back(async::Scheduler::current().now());
    }

    int scheduled = 0;
    int forced = 0;
    std::vector<std::chrono::milliseconds> forcedAt;
};

class DesktopDisplayRecoveryTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        // install hands back the scheduler it replaces, which is kept for TearDown.
        previousRequests = async::FrameScheduler::install(&requests);
        installDesktopDisplayRecoveryHandler(link->application());
    }

    void TearDown() override
    {
        // The installed pointer refers to a member of this fixture, so it has to be replaced
        // before the fixture is destroyed.
        async::FrameScheduler::install(previousRequests);
        link.reset();
        FakeTimeTest::TearDown();
    }

    // The host's side: sends a call and returns where its reply lands.
    std::shared_ptr<std::optional<embedding::MethodReply>> hostSends(const std::string& method)
    {
        // The reply callback shares ownership of this slot, which stays empty until an answer
        // arrives.
        auto reply = std::make_shared<std::optional<embedding::MethodReply>>();
        embedding::MethodChannel(link->platform(), channel_names::displayRecovery)
            .invokeMethod(method, embedding::EncodableValue(embedding::EncodableMap { { "display", 2 } }),
                          embedding::MethodResultFunctions::forReply([reply](embedding::MethodReply answer) { *reply = std::move(answer); }));
        settle();
        return reply;
    }

    std::unique_ptr<embedding::MessengerLink> link = std::make_unique<embedding::MessengerLink>();
    CountingFrameScheduler requests;
    async::FrameScheduler* previousRequests = nullptr;
};

// The host's "requestFrame" and the application's own window-metrics changes
// share one timer: a burst gives one forced frame, 80 ms after its last request.
TEST_F(DesktopDisplayRecoveryTest, RequestsCloserThanTheDelayGiveOneForcedFrameAfterTheLast)
{
    struct Case
    {
        const char* source;
        std::function<void()> request;
    };
    const Case cases[] = {
        { "host requestFrame",
          [this] {
              const auto reply = hostSends("requestFrame");
              ASSERT_TRUE(reply->has_value());
              EXPECT_EQ(**reply, embedding::MethodReply::makeSuccess({}));
          } },
        { "window metrics", [] { scheduleDesktopDisplayRecoveryFrame(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.source);
        // Both cases run in one fixture, so the counts must start again for the second.
        requests.forced = requests.scheduled = 0;
        requests.forcedAt.clear();
        const auto start = scheduler.now();
        // Requests fall at 0, 30 and 60 ms, with no wait after the last. The next 79 ms reach 139
        // ms with no frame, and one more reaches 140, which is 60 + 80.
        for (int i = 0; i < 3; ++i)
        {
            c.request();
            EXPECT_EQ(requests.forced, 0); // never at once
            if (i < 2)
                scheduler.advance(30ms);
        }
        scheduler.advance(79ms);
        EXPECT_EQ(requests.forced, 0);

        scheduler.advance(1ms);
        EXPECT_EQ(requests.forced, 1);
        EXPECT_EQ(requests.forcedAt, std::vector<std::chrono::milliseconds> { start + 140ms });
        EXPECT_EQ(requests.scheduled, 0);

        // The timer must not repeat, and none may be left over for the next case.
        scheduler.advance(1s);
        EXPECT_EQ(requests.forced, 1);
        EXPECT_FALSE(scheduler.nextTimerDue().has_value());
    }
}

TEST_F(DesktopDisplayRecoveryTest, OtherMethodsGetANullSuccessAndDoNothing)
{
    const auto reply = hostSends("somethingElse");
    ASSERT_TRUE(reply->has_value());
    EXPECT_EQ(**reply, embedding::MethodReply::makeSuccess({}));
    scheduler.advance(1s);
    EXPECT_EQ(requests.forced, 0);
    EXPECT_FALSE(scheduler.nextTimerDue().has_value());
}

} // namespace
} // namespace tramelo
