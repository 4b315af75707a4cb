#include "tramelo_engine/platform_capabilities.h"

#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gmock/gmock.h>

namespace tramelo
{
namespace
{

class PlatformCapabilitiesTest : public testing::FakeEngineTest
{
};

// Runs first in its own process-wide state only if nothing refreshed before;
// the desktop constant is checked directly as well.
TEST_F(PlatformCapabilitiesTest, DesktopConstantBeforeAnyRefresh)
{
    const auto desktop = PlatformCapabilities::desktop();
    EXPECT_TRUE(desktop.externalPluginHosting);
    EXPECT_THAT(desktop.supportedPluginFormats, ::testing::ElementsAre("VST3"));
    EXPECT_FALSE(desktop.nativePluginEditor);
    EXPECT_EQ((std::array { desktop.desktopWindows, desktop.touchFirst, desktop.webRuntime, desktop.systemAudioSessionRouting,
                            desktop.localFileSystem }),
              (std::array { true, false, false, false, true }));
}

TEST_F(PlatformCapabilitiesTest, RefreshTakesTheEnginesFactsAndKeepsThePlatformFlags)
{
    answers["getEngineCapabilities"] = success(EncodableMap {
        { "externalPluginHosting", false }, { "nativePluginEditor", true }, { "supportedPluginFormats", EncodableList { "VST3", "LV2" } } });
    const auto refreshed = valueOf(PlatformCapabilities::refresh());
    EXPECT_EQ(refreshed, PlatformCapabilities::desktop().copyWith(false, true, { "VST3", "LV2" }));
    EXPECT_EQ(PlatformCapabilities::current(), refreshed);

    // An engine that cannot be asked gives the default facts.
    unregisterFakeEngine();
    EXPECT_EQ(valueOf(PlatformCapabilities::refresh()), PlatformCapabilities::desktop());
    EXPECT_EQ(PlatformCapabilities::current(), PlatformCapabilities::desktop());
}

} // namespace
} // namespace tramelo
