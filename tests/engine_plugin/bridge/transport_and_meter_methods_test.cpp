#include "engine_plugin/bridge/loop_region.h"
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"

namespace tramelo_engine::testing
{
namespace
{
class InitialisedChannelTest : public EngineChannelTest
{
protected:
    void SetUp() override
    {
        EngineChannelTest::SetUp();
        ASSERT_EQ(callQuietly("initialise"), MethodReply::makeSuccess({}));
    }

    static size_t listLength(const MethodReply& reply)
    {
        const auto* list = reply.value.getIf<EncodableList>();
        EXPECT_NE(list, nullptr);
        return list != nullptr ? list->size() : 0;
    }

    static MethodReply ok(EncodableValue value = {}) { return MethodReply::makeSuccess(std::move(value)); }
};

TEST_F(InitialisedChannelTest, PlayAndPause)
{
    EXPECT_EQ(callQuietly("play"), ok(true));
    EXPECT_EQ(callQuietly("play", EncodableValue("ignored")), ok(true));
    EXPECT_TRUE(JuceEngine::getInstance().isPlaying());
    EXPECT_EQ(callQuietly("pause"), ok());
    EXPECT_FALSE(JuceEngine::getInstance().isPlaying());
}

TEST_F(InitialisedChannelTest, LoopRegionEdgeCases)
{
    auto& engine = JuceEngine::getInstance();
    struct Case
    {
        const char* name;
        EncodableValue arguments;
        LoopRegion expected;
    };
    auto region = [](EncodableValue enabled, double start, double end) {
        return args({ { "enabled", std::move(enabled) }, { "startSeconds", EncodableValue(start) }, { "endSeconds", EncodableValue(end) } });
    };
    const Case cases[] = {
        { "negative start", region(EncodableValue(true), -2.0, 4.0), { true, 0.0, 4.0 } },
        { "end before start", region(EncodableValue(true), 5.0, 3.0), { false, 0.0, 4.0 } },
        { "two microseconds", region(EncodableValue("true"), 1.0, 1.000002), { true, 1.0, 1.000002 } },
        { "half a microsecond", region(EncodableValue(1), 1.0, 1.0000005), { false, 1.0, 1.000002 } },
        { "integer flag", region(EncodableValue(1), 2.0, 3.0), { true, 2.0, 3.0 } },
        { "unknown flag text", region(EncodableValue("yes"), 1.0, 9.0), { false, 2.0, 3.0 } },
        { "no arguments", EncodableValue(), { false, 2.0, 3.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(call("setLoopRegion", c.arguments), ok());
        EXPECT_EQ((LoopRegion { engine.isLoopEnabled(), engine.getLoopStartSeconds(), engine.getLoopEndSeconds() }), c.expected);
    }
}

TEST_F(InitialisedChannelTest, TransportPositionMethods)
{
    EXPECT_EQ(call("setTransportSeconds", args({ { "timeSeconds", EncodableValue("12.5") } })), ok());
    EXPECT_EQ(call("getTransportSeconds"), ok(12.5));
    EXPECT_EQ(call("setMetronomeTransportMs", args({ { "ms", EncodableValue(1500.0) } })), ok());
    EXPECT_EQ(call("getTransportSeconds"), ok(12.5));
    EXPECT_EQ(call("seekTransport", args({ { "timeSeconds", EncodableValue(-3) } })), ok());
    EXPECT_EQ(call("getTransportSeconds"), ok(0.0));
    EXPECT_EQ(call("setAutomationTransport", args({ { "timeSeconds", EncodableValue(2.0) } })), ok());
    EXPECT_EQ(call("getTransportSeconds"), ok(2.0));
    EXPECT_EQ(call("seek", args({ { "track", EncodableValue(-1) }, { "position", EncodableValue(4.0) } })), ok());
    EXPECT_EQ(call("getTransportSeconds"), ok(4.0));
    for (const char* method : { "setMetronomeEnabled", "setMetronomeVolume", "setMetronomeBpm", "setMetronomeTimeSignature" })
        EXPECT_EQ(call(method), ok()) << method;
}

TEST_F(InitialisedChannelTest, MeterReplyLengths)
{
    struct Case
    {
        const char* method;
        EncodableValue arguments;
        size_t length;
    };
    const Case cases[] = {
        { "getRecentMasterWaveform", args({ { "sampleCount", EncodableValue(10) } }), 64 },
        { "getRecentMasterWaveform", args({ { "sampleCount", EncodableValue(100000) } }), 8192 },
        { "getRecentMasterWaveform", {}, 2048 },
        { "getRecentMasterStereoWaveform", {}, 4096 },
        { "getMasterMeterValues", {}, 4 },
        { "getAllMeterValues", {}, 5 * (1 + JuceEngineTestAccess::rows(JuceEngine::getInstance()).size()) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(listLength(call(c.method, c.arguments)), c.length);
    }
    EXPECT_EQ(call("clearMasterClipLatched"), ok());
    EXPECT_EQ(call("getMasterClipLatched"), ok(false));
    EXPECT_EQ(call("setMasterMeterEnabled"), ok());
    EXPECT_EQ(call("setRowMetersEnabled"), ok());
}

TEST_F(InitialisedChannelTest, DeviceQueries)
{
    const auto outputs = call("getOutputDevices");
    ASSERT_GT(listLength(outputs), 0u);
    EXPECT_EQ(call("selectOutputDevice", args({ { "name", EncodableValue("no such device") } })), ok(false));
    EXPECT_TRUE(call("getCurrentOutputDeviceName").value.is<std::string>());
    EXPECT_TRUE(call("getHostSampleRate").value.is<double>());
    EXPECT_TRUE(call("getNumInputChannels").value.is<std::int32_t>());
    EXPECT_TRUE(callQuietly("configureAudioDevice").value.is<bool>());

    const auto route = call("getAudioRouteInfo").value.as<EncodableMap>();
    EXPECT_EQ(route.at(EncodableValue("outputRouteKind")), EncodableValue("unknown"));
    EXPECT_EQ(route.at(EncodableValue("inputIsBluetoothHeadset")), EncodableValue(false));
    EXPECT_EQ(route.at(EncodableValue("outputRouteName")), call("getCurrentOutputDeviceName").value);
    EXPECT_EQ(route.at(EncodableValue("inputDeviceName")), call("getCurrentDeviceName").value);

    const auto infos = call("getInputDeviceInfos");
    const auto* records = infos.value.getIf<EncodableList>();
    ASSERT_NE(records, nullptr);
    for (const auto& record : *records)
    {
        const auto* map = record.getIf<EncodableMap>();
        ASSERT_NE(map, nullptr);
        EXPECT_TRUE(map->at(EncodableValue("name")).is<std::string>());
        EXPECT_TRUE(map->at(EncodableValue("isDefault")).is<bool>());
    }
}
} // namespace
} // namespace tramelo_engine::testing
