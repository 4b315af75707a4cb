#include "app/main/my_app.h"

#include "app/core/preferences_store.h"
#include "app/helpers/project_manager.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"
#include "tests/app/screens/auth_gate/stage_recorder.h"
#include "tests/support/expect_refused.h"
#include "tests/support/fake_time.h"
#include "tests/support/temporary_folder.h"

#include <optional>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

class MyAppTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        AppServices::AccountSetup accounts;
        // No keyring, no preferences file and no backend of this machine.
        accounts.auth = testing::authTestDoubles();
        accounts.auth.apiBaseUrl = [] { return std::string(); };
        accounts.appUser = testing::appUserTestDoubles();
        accounts.appUser.apiBaseUrl = [] { return std::string(); };
        services = std::make_unique<AppServices>(
            [this]() -> PreferencesStore& {
                if (! preferences.has_value())
                    preferences = PreferencesStore::open(folder / "preferences.json");
                return *preferences;
            },
            [] { return std::vector<Locale> { Locale::parse("en_GB") }; }, std::move(accounts));
    }

    void TearDown() override
    {
        settle();
        services.reset();
        // The services leave the library asking their (now gone) session for its account.
        ProjectManager::resetForTesting();
        FakeTimeTest::TearDown();
    }

    testing::TemporaryFolder folder;
    std::optional<PreferencesStore> preferences;
    std::unique_ptr<AppServices> services;
};

// The root view is where the start-up hands the gate its probe: the stages
// the gate records after each frame reach it.
TEST_F(MyAppTest, TheGatesStagesReachTheProbeAndAViewWithoutOneIsRefused)
{
    tramelo::testing::expectRefusedWithout("probeStage", [&] { MyApp unprobed(*services, AuthGate::StageProbe()); });

    std::vector<std::string> stages;
    {
        MyApp app(*services, testing::recordStagesInto(stages));
        ASSERT_TRUE(runUntil([&] { return ! services->authService().isInitializing(); }));
        frames.renderFrame();
        settle();
    }
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.back(), "signed_out");
}

} // namespace
} // namespace tramelo
