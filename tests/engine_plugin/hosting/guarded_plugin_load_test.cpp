#include "engine_plugin/hosting/guarded_plugin_load.h"

#include "engine_plugin/effects/plugin_host_guard.h"
#include "tests/engine_plugin/hosting/stand_in_plugin_instance.h"
#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace tramelo_engine
{
namespace
{
// Restores its state under the message manager's lock, as JUCE's VST3
// hosting does. Restored elsewhere than on the message thread, it waits for
// go before it asks for the lock, so the test can order the two threads.
class MessageLockingRestore final : public testing::StandInPluginInstance
{
public:
    const juce::String getName() const override { return "Restored"; }
    void setStateInformation(const void*, int) override
    {
        entered = true;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            while (! go)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const juce::MessageManagerLock lock;
        restored = true;
    }

    std::atomic<bool> entered { false };
    std::atomic<bool> go { false };
    std::atomic<bool> restored { false };
};

// An export restores its effects' states on its own thread while the message
// thread may be making another plug-in's instance under the crash guard. The
// restore must not hold the guard while it waits for the message thread: both
// would wait for each other for ever.
TEST(GuardedPluginLoadTest, AStateRestoredOffTheMessageThreadLeavesGuardedCallsThereFree)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Waiting for each other never ends: that fails the case.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(60));
                std::_Exit(2);
            }).detach();
            const juce::ScopedJuceInitialiser_GUI juce;
            MessageLockingRestore plugin;
            juce::MemoryBlock state("saved", 5);
            std::atomic<bool> answer { false };
            std::thread exportThread([&] {
                answer = restoreGuardedPluginState(plugin, "/plugs/Restored.vst3", "Row effect plugin state restore", state);
            });
            // The restore may be handed to this thread: messages run meanwhile.
            tramelo::testing::pumpMessageLoopUntil([&] { return plugin.entered.load(); }, 60000);
            plugin.go = true;
            {
                const ScopedPluginLoadGuard load("/plugs/Other.vst3", "Row effect plugin instance load");
            }
            tramelo::testing::pumpMessageLoopUntil([&] { return plugin.restored.load(); }, 60000);
            exportThread.join();
            std::_Exit(answer && ! pendingLoadMarkerFile().exists() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tramelo_engine
