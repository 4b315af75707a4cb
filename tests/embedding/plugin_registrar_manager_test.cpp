/*
 * Checks that the manager keeps one registrar per handle, and that this registrar talks to the
 * application through the link's platform messenger and destroys its plug-ins when the handle is
 * released.
 */
#include "embedding/method_channel.h"
#include "embedding/plugin_registrar_manager.h"
#include "tests/embedding/channel_test_fixture.h"

namespace
{
using namespace tramelo::embedding;
using PluginRegistrarManagerTest = tramelo::embedding::testing::ChannelTest;

// Logs its name when destroyed. The log is held by reference and must outlive the plug-in, which
// it does here because releaseHandle destroys the plug-ins first.
class RecordingPlugin : public Plugin
{
public:
    RecordingPlugin(std::vector<std::string>& log, std::string pluginName) : destroyed(log), name(std::move(pluginName)) {}
    ~RecordingPlugin() override { destroyed.push_back(name); }

private:
    std::vector<std::string>& destroyed;
    std::string name;
};

TEST_F(PluginRegistrarManagerTest, WrapsAHandleOnceAndOwnsItsPlugins)
{
    auto& manager = PluginRegistrarManager::getInstance();
    const TrameloDesktopPluginRegistrarRef handle = manager.createHandle(link->platform());

    PluginRegistrar* registrar = manager.getRegistrar(handle);
    ASSERT_NE(registrar, nullptr);
    EXPECT_EQ(manager.getRegistrar(handle), registrar);
    // The manager's own address was never handed out by createHandle, so it must give null and not
    // a new registrar.
    EXPECT_EQ(manager.getRegistrar(reinterpret_cast<TrameloDesktopPluginRegistrarRef>(&manager)), nullptr);

    // The registrar's messenger is the platform side: the application reaches it.
    MethodChannel(registrar->messenger(), "probe").setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
        result->success("platform");
    });
    std::optional<MethodReply> reply;
    MethodChannel(link->application(), "probe").invokeMethod("where", {}, storeReplyIn(reply));
    EXPECT_EQ(awaitReply(reply), MethodReply::makeSuccess("platform"));

    std::vector<std::string> destroyed;
    registrar->addPlugin(std::make_unique<RecordingPlugin>(destroyed, "first"));
    registrar->addPlugin(std::make_unique<RecordingPlugin>(destroyed, "second"));
    manager.releaseHandle(handle);
    // Plug-ins go in reverse order of adding, so one may still rely on those added before it.
    EXPECT_EQ(destroyed, (std::vector<std::string> { "second", "first" }));
}
} // namespace
