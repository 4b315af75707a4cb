#include "app/helpers/cloud/cloud_download_operation.h"

#include "app/helpers/cloud/cloud_error.h"
#include "tests/app/helpers/sign_in/fake_auth_service.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace tramelo
