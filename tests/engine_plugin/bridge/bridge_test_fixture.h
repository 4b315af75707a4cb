#pragma once

#include "tests/support/message_loop_fixture.h"

#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "embedding/method_reply.h"
#include "embedding/method_result_functions.h"
#include "embedding/plugin_registrar.h"
#include "engine_plugin/bridge/engine_readiness_source.h"
#include "engine_plugin/bridge/tramelo_engine_plugin.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/support/channel_test_printers.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo_engine::testing
{

using tramelo::embedding::EncodableList;
using tramelo::embedding::EncodableMap;
using tramelo::embedding::EncodableValue;
using tramelo::embedding::MethodReply;

// Bridge tests share engine_tests with the engine's own: one JUCE initialiser
// for the whole process (the engine singleton outlives every test), and a
// loop pumped on the test's thread, which is the message thread.
class BridgeLoopTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        initialiseJuceForProcess();
        useStandardVirtualDevice();
    }

    static bool pumpUntil(const std::function<bool()>& condition, int limitMilliseconds = 5000)
    {
        return tramelo::testing::pumpMessageLoopUntil(condition, limitMilliseconds);
    }

    static bool pumpPending() { return runPostedMessages(); }
};

// A device epoch the test moves by hand.
class FakeReadinessSource final : public EngineReadinessSource
{
public:
    std::int64_t readinessGeneration() const noexcept override { return generation.load(); }
    void setReadinessChangedCallback(std::function<void()> callback) override { changed = std::move(callback); }

    // With notify false the generation moves but the callback stays silent, so a test can tell a
    // reader that polls the number from one that waits to be told.
    void bump(bool notify)
    {
        ++generation;
        if (notify && changed)
            changed();
    }

    std::atomic<std::int64_t> generation { 0 };
    std::function<void()> changed;
};

// The plug-in registered on a real channel; the test calls it as the
// application's engine client does.
class EngineChannelTest : public BridgeLoopTest
{
protected:
    void SetUp() override
    {
        resetEngineForTest(JuceEngine::getInstance());
        registrar = std::make_unique<tramelo::embedding::PluginRegistrar>(link.platform());
        TrameloEnginePlugin::registerWithRegistrar(*registrar, readiness);
        ASSERT_TRUE(pumpPending());
    }

    void TearDown() override
    {
        // Kept alive to the end of the function, so lines logged while the registrar goes away or
        // the last messages run are captured as well.
        const EngineLogCapture quiet;
        registrar.reset();
        ASSERT_TRUE(pumpPending());
    }

    MethodReply call(const std::string& method, EncodableValue arguments = {})
    {
        std::optional<MethodReply> reply;
        channel.invokeMethod(method, arguments,
                             tramelo::embedding::MethodResultFunctions::forReply([&reply](MethodReply r) { reply = std::move(r); }));
        EXPECT_TRUE(pumpUntil([&reply] { return reply.has_value(); })) << method << " was not answered";
        // A missing reply has already failed the expectation above. The default reply lets the
        // caller's own checks run instead of reading an empty optional.
        return reply.value_or(MethodReply {});
    }

    MethodReply callQuietly(const std::string& method, EncodableValue arguments = {})
    {
        // The return expression pumps until the answer arrives before this capture is destroyed,
        // so the whole call is covered.
        const EngineLogCapture quiet;
        return call(method, std::move(arguments));
    }

    static EncodableValue args(std::initializer_list<std::pair<const char*, EncodableValue>> entries)
    {
        EncodableMap map;
        for (const auto& [key, value] : entries)
            map[EncodableValue(key)] = value;
        return EncodableValue(std::move(map));
    }

    // Declaration order matters here: the channel is built from the link, and members are
    // destroyed in reverse, so the link and the readiness source outlast both the channel and the
    // registrar.
    FakeReadinessSource readiness;
    tramelo::embedding::MessengerLink link;
    std::unique_ptr<tramelo::embedding::PluginRegistrar> registrar;
    tramelo::embedding::MethodChannel channel { link.application(), TrameloEnginePlugin::methodChannelName };
};

} // namespace tramelo_engine::testing
