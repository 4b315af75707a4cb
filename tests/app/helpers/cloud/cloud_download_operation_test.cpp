#include "app/helpers/cloud/cloud_download_operation.h"

#include "app/helpers/cloud/cloud_error.h"
#include "tests/app/helpers/sign_in/fake_auth_service.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <thread>

namespace tramelo
{
namespace
{

class CloudDownloadOperationTest : public testing::FakeTimeTest
{
protected:
    // "CANCELLED" when the call throws the operation's error, "went on" when it returns.
    static std::string outcomeOf(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const CloudError& e)
        {
            return e.code;
        }
        return "went on";
    }

    testing::FakeAuthService auth;
};

// Bound to the session of its making: nobody signed in then, or another
// session since, and it may not go on.
TEST_F(CloudDownloadOperationTest, GoesOnOnlyWithinTheSessionItWasMadeIn)
{
    const struct
    {
        const char* label;
        std::optional<std::string> userAtStart;
        std::function<void(testing::FakeAuthService&)> meanwhile;
        const char* made;
        const char* checked;
    } cases[] = {
        { "signed in throughout", "me", [](testing::FakeAuthService&) {}, "went on", "went on" },
        { "nobody signed in", std::nullopt, [](testing::FakeAuthService&) {}, "CANCELLED", "" },
        { "an account without an id", "", [](testing::FakeAuthService&) {}, "CANCELLED", "" },
        { "the session lapsed", "me", [](testing::FakeAuthService& a) { a.signOut(); }, "went on", "CANCELLED" },
        { "another account since", "me", [](testing::FakeAuthService& a) { a.signInAs("other"); }, "went on", "CANCELLED" },
        // A new sign-in is announced only once it is stored: checks meanwhile
        // must not let the old account's work go on in the new session.
        { "another account, not yet announced", "me", [](testing::FakeAuthService& a) { a.user = "other"; }, "went on", "CANCELLED" },
        { "a new session, not yet announced", "me", [](testing::FakeAuthService& a) { ++a.generation; }, "went on", "CANCELLED" },
        { "signed out, not yet announced", "me", [](testing::FakeAuthService& a) { a.user.reset(); }, "went on", "CANCELLED" },
    };
    for (const auto& c : cases)
    {
        auth.user = c.userAtStart;
        std::unique_ptr<CloudDownloadOperation> operation;
        EXPECT_EQ(outcomeOf([&] { operation = std::make_unique<CloudDownloadOperation>(auth); }), c.made) << c.label;
        if (operation == nullptr)
        {
            // A refused operation leaves no listener behind.
            auth.signInAs("later");
            continue;
        }
        c.meanwhile(auth);
        EXPECT_EQ(outcomeOf([&] { operation->check(); }), c.checked) << c.label;
        EXPECT_EQ(outcomeOf(operation->checker()), c.checked) << c.label;
    }
}

// On a worker the check reads only the flag the message thread keeps: the
// service itself is not safe to read there.
TEST_F(CloudDownloadOperationTest, ChecksOnAWorkerReadOnlyWhatTheMessageThreadDecided)
{
    CloudDownloadOperation operation(auth);
    const auto check = operation.checker();
    const auto outcomeOnAWorker = [&] {
        std::string outcome;
        std::thread worker([&] { outcome = outcomeOf(check); });
        worker.join();
        return outcome;
    };
    EXPECT_EQ(outcomeOnAWorker(), "went on");
    auth.signInAs("other");
    EXPECT_EQ(outcomeOnAWorker(), "CANCELLED");
    EXPECT_EQ(auth.offMessageThreadCalls.load(), 0);
}

} // namespace
} // namespace tramelo
