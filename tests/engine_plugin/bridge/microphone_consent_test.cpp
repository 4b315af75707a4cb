/*
 * Checks when microphone use counts as denied, first with fixed setting values and then with a
 * real preferences file. The second test points XDG_CONFIG_HOME at a temporary folder and rewrites
 * one file there, step by step, before putting the variable back. In both, access is allowed
 * unless a readable text value says deny.
 */
#include "engine_plugin/bridge/microphone_consent.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/waiting_fifo_writer.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace tramelo_engine
{
namespace
{
class FixedConsent final : public MicrophoneConsentSettings
{
public:
    explicit FixedConsent(std::vector<std::string> stored) : values(std::move(stored)) {}
    std::vector<std::string> consentValues() const override { return values; }
    std::vector<std::string> values;
};

TEST(MicrophoneConsent, DeniedOnlyByADenyInAnyCase)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> values;
        bool allowed;
    };
    // A single deny among several values is enough, whatever its case or place, but the whole text
    // must match: "Denied" still allows.
    const Case cases[] = {
        { "no setting", {}, true },
        { "Allow", { "Allow" }, true },
        { "Deny", { "Deny" }, false },
        { "lower case", { "deny" }, false },
        { "after an Allow", { "Allow", "DENY" }, false },
        { "other text", { "Denied" }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkWindowsMicrophoneConsent(FixedConsent(c.values)), c.allowed);
    }
}
TEST(MicrophoneConsent, ReadsTheUsersPreferencesFile)
{
    tramelo::testing::TemporaryFolder config;
    const auto previous = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    // An unset variable and one set to an empty text both read as empty above, so this flag
    // decides at the end whether to set or to unset it.
    const bool hadPrevious = std::getenv("XDG_CONFIG_HOME") != nullptr;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const auto file = juce::File(config.path().string()).getChildFile("tramelo").getChildFile("preferences.json");

    EXPECT_TRUE(checkWindowsMicrophoneConsent()) << "no file";
    // Creating the file also creates its parent folder, which the temporary folder does not have
    // yet.
    ASSERT_TRUE(file.create().wasOk());
    ASSERT_TRUE(file.replaceWithText(R"({"theme": "dark", "microphoneAccess": "deny"})"));
    EXPECT_FALSE(checkWindowsMicrophoneConsent());
    ASSERT_TRUE(file.replaceWithText(R"({"microphoneAccess": 0})"));
    EXPECT_TRUE(checkWindowsMicrophoneConsent()) << "not a text";
    ASSERT_TRUE(file.replaceWithText("{ broken"));
    EXPECT_TRUE(checkWindowsMicrophoneConsent()) << "unreadable";
    ASSERT_TRUE(file.deleteFile());
    {
        // Read as a file, it would deny: refused, it is no setting.
        const tramelo::testing::WaitingFifoWriter fifo(file.getFullPathName().toStdString(), R"({"microphoneAccess": "deny"})");
        ASSERT_TRUE(fifo.isMade());
        EXPECT_TRUE(checkWindowsMicrophoneConsent()) << "a FIFO in the file's place";
    }

    if (hadPrevious)
        setenv("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
} // namespace
} // namespace tramelo_engine
