/*
 * Checks that a list of plug-ins registers in order with one registrar per name, and that the
 * engine's channels answer once the app's plug-ins are registered. Each test gets its own
 * messenger link: the registry is built on the platform side, and calls are made from the
 * application side. Replies come back through callbacks, so the channel test pumps the message
 * loop until one has filled an optional.
 */
#include "runner/app_plugins.h"

#include "embedding/event_channel.h"
#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "embedding/method_result_functions.h"
#include "embedding/plugin_registrar_manager.h"
#include "tests/support/message_loop_fixture.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{
using embedding::MethodReply;

// The JUCE initialiser exists before any plug-in registers, so the thread
// that registers is JUCE's message thread, as in the runner.
class AppPluginsTest : public testing::MessageLoopTest
{
protected:
    // The registry was built on the link's platform side, so it goes first, and both are gone
    // before the base fixture tears down.
    void TearDown() override
    {
        registry.reset();
        link.reset();
        MessageLoopTest::TearDown();
    }

    std::unique_ptr<embedding::MessengerLink> link = std::make_unique<embedding::MessengerLink>();
    // Must stay declared after link: members initialise in declaration order, and this one
    // dereferences it.
    std::unique_ptr<PluginRegistry> registry = std::make_unique<PluginRegistry>(link->platform());
};

// Shared by the two plain functions below, which have no fixture to write to. They outlive a
// single test, so a test clears them before use.
std::vector<std::string> registered;
std::vector<TrameloDesktopPluginRegistrarRef> registrarsGiven;
void registerA(TrameloDesktopPluginRegistrarRef registrar)
{
    registered.push_back("A");
    registrarsGiven.push_back(registrar);
}
void registerB(TrameloDesktopPluginRegistrarRef registrar)
{
    // Each plug-in's registrar reaches the platform side of the host's messenger.
    registered.push_back(embedding::PluginRegistrarManager::getInstance().getRegistrar(registrar) != nullptr ? "B" : "B without registrar");
    registrarsGiven.push_back(registrar);
}

TEST_F(AppPluginsTest, PluginsRegisterInTheGivenOrderOneRegistrarPerName)
{
    registered.clear();
    registrarsGiven.clear();
    // "Crash" has no function to call, yet its name still counts as registered: two calls are
    // recorded below, but three names.
    const PluginRegistration list[] = { { "Alpha", &registerA }, { "Beta", &registerB }, { "Crash", nullptr } };
    registerPlugins(*registry, list);

    EXPECT_EQ(registered, (std::vector<std::string> { "A", "B" }));
    // Stops the test here on a wrong count, since the lines below index both elements.
    ASSERT_EQ(registrarsGiven.size(), 2u);
    EXPECT_NE(registrarsGiven[0], registrarsGiven[1]);

    // Asking again by name gives the registrar the plug-in got, not a new one.
    EXPECT_EQ(registry->getRegistrarForPlugin("Alpha"), registrarsGiven[0]);
    EXPECT_EQ(registry->getRegistrarForPlugin("Beta"), registrarsGiven[1]);
    EXPECT_EQ(registry->registrationNames(), (std::vector<std::string> { "Alpha", "Beta", "Crash" }));
}

TEST_F(AppPluginsTest, TheBuildsPluginsAreSortedByNameAndIncludeTheEngine)
{
    const auto list = appPluginRegistrations();
    std::vector<std::string_view> names;
    for (const auto& registration : list)
        names.push_back(registration.name);
    // Names compare by character code, so "Zeta" would sort before "alpha".
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(names.begin(), names.end(), "TrameloEnginePluginCApi"), names.end());
}

TEST_F(AppPluginsTest, EngineChannelsAnswerOnceRegistered)
{
    const auto listen = [this](const char* channel) {
        std::optional<MethodReply> reply;
        embedding::MethodChannel(link->application(), channel)
            .invokeMethod("listen", {}, embedding::MethodResultFunctions::forReply([&reply](MethodReply r) { reply = std::move(r); }));
        EXPECT_TRUE(pumpUntil([&] { return reply.has_value(); }));
        // A pump that gives up has already failed the expectation above; the default reply avoids
        // reading an empty optional.
        return reply.value_or(MethodReply {});
    };

    // Without the engine plug-in nobody listens on its event channels.
    EXPECT_EQ(listen("tramelo_engine/events").kind, MethodReply::Kind::notImplemented);

    registerAppPlugins(*registry);
    // Compares the whole list, so one more plug-in in the build fails here.
    EXPECT_EQ(registry->registrationNames(), (std::vector<std::string> { "TrameloEnginePluginCApi" }));
    EXPECT_EQ(listen("tramelo_engine/events").kind, MethodReply::Kind::success);
    EXPECT_EQ(listen("tramelo_engine/logs").kind, MethodReply::Kind::success);

    // The engine answers its own methods through the same messenger, as encoded bytes.
    std::optional<MethodReply> capabilities;
    embedding::MethodChannel(link->application(), "tramelo_engine")
        .invokeMethod("getEngineCapabilities", {},
                      embedding::MethodResultFunctions::forReply([&capabilities](MethodReply r) { capabilities = std::move(r); }));
    // Fatal on failure, because the next lines dereference the optional.
    ASSERT_TRUE(pumpUntil([&] { return capabilities.has_value(); }));
    ASSERT_EQ(capabilities->kind, MethodReply::Kind::success);
    EXPECT_NE(capabilities->value.getIf<embedding::EncodableMap>(), nullptr);
}

} // namespace
} // namespace tramelo
