/*
 * Sends transport, loop, clip, meter, video audio and device methods through the channel to an
 * initialised engine. Many tests are tables of cases, each pairing arguments with an expected
 * reply or engine state, with stress on missing, misplaced and out-of-range arguments. Where a
 * state is hard to reach through the channel, such as a latched clip or an effect in a row, the
 * test sets it directly in the engine and uses the channel to read it. The loop table is
 * order-dependent: a case can expect bounds left by an earlier one.
 */
#include "engine_plugin/engine/loop_region.h"
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/engine_plugin/engine/fake_visual_effects.h"
#include "tests/support/temporary_folder.h"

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

    // EXPECT is used because ASSERT macros need a void function. A reply of another type gives 0
    // after the failure is recorded, instead of dereferencing null.
    static size_t listLength(const MethodReply& reply)
    {
        const auto* list = reply.value.getIf<EncodableList>();
        EXPECT_NE(list, nullptr);
        return list != nullptr ? list->size() : 0;
    }

    // Meter and readout frames are typed float lists.
    static size_t floatListLength(const MethodReply& reply)
    {
        const auto* list = reply.value.getIf<std::vector<float>>();
        EXPECT_NE(list, nullptr) << "a typed float list";
        return list != nullptr ? list->size() : 0;
    }

    static MethodReply ok(EncodableValue value = {}) { return MethodReply::makeSuccess(std::move(value)); }
};

TEST_F(InitialisedChannelTest, PlayAndPause)
{
    // play answers true, while pause answers success without a value. Arguments that are no map do
    // not disturb play.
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
    // The cases share one engine. A region is stored only when it is enabled and long enough;
    // otherwise looping goes off and the previous bounds stay. "end before start" thus still shows
    // 0 to 4, and "unknown flag text" keeps 2 to 3 although 1 to 9 would be a valid range. A
    // length of 2 microseconds is accepted and one of 0.5 is not. A negative start is raised to 0.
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
        // Read from the engine, since the reply is the same for accepted and refused regions.
        EXPECT_EQ((LoopRegion { engine.isLoopEnabled(), engine.getLoopStartSeconds(), engine.getLoopEndSeconds() }), c.expected);
    }
}

TEST_F(InitialisedChannelTest, TransportPositionMethods)
{
    // The time may arrive as text, and the getter answers it as a double.
    EXPECT_EQ(call("setTransportSeconds", args({ { "timeSeconds", EncodableValue("12.5") } })), ok());
    EXPECT_EQ(call("getTransportSeconds"), ok(12.5));
    // Accepted, but without effect on the transport: it stays at 12.5 and does not go to 1.5.
    EXPECT_EQ(call("setMetronomeTransportMs", args({ { "ms", EncodableValue(1500.0) } })), ok());
    EXPECT_EQ(call("getTransportSeconds"), ok(12.5));
    // A negative time is raised to 0.
    EXPECT_EQ(call("seekTransport", args({ { "timeSeconds", EncodableValue(-3) } })), ok());
    EXPECT_EQ(call("getTransportSeconds"), ok(0.0));
    EXPECT_EQ(call("setAutomationTransport", args({ { "timeSeconds", EncodableValue(2.0) } })), ok());
    EXPECT_EQ(call("getTransportSeconds"), ok(2.0));
    // Seeking moves the common transport, so even track -1 takes it to 4.0.
    EXPECT_EQ(call("seek", args({ { "track", EncodableValue(-1) }, { "position", EncodableValue(4.0) } })), ok());
    EXPECT_EQ(call("getTransportSeconds"), ok(4.0));
    // The metronome setters have to answer success even without arguments.
    for (const char* method : { "setMetronomeEnabled", "setMetronomeVolume", "setMetronomeBpm", "setMetronomeTimeSignature" })
        EXPECT_EQ(call(method), ok()) << method;
}

TEST_F(InitialisedChannelTest, ClipSlotGettersAnswerZeroUnlessTheSlotIsInUse)
{
    auto& slots = JuceEngineTestAccess::clipSlots(JuceEngine::getInstance());
    // Slot 2 is the only one in use. Its duration is its own length of 6.5, and its position is
    // the transport time of 3.25 set below.
    slots[2].active = true;
    slots[2].lengthSeconds = 6.5;
    slots[1].lengthSeconds = 9.0; // inactive: its length must not leak out
    ASSERT_EQ(call("setTransportSeconds", args({ { "timeSeconds", EncodableValue(3.25) } })), ok());

    struct Case
    {
        EncodableValue track;
        double duration;
        double position;
    };
    // Slot 1 has a length but is inactive, -1 and 3 are no slots in use, and all of them answer
    // zero. The text "2" finds the same slot as the number.
    const Case cases[] = {
        { EncodableValue(2), 6.5, 3.25 },
        { EncodableValue("2"), 6.5, 3.25 },
        { EncodableValue(1), 0.0, 0.0 },
        { EncodableValue(-1), 0.0, 0.0 },
        { EncodableValue(3), 0.0, 0.0 },
        { EncodableValue(), 0.0, 0.0 }, // no "track": slot 0, not in use
    };
    for (const auto& c : cases)
    {
        // A null track stands for a call without arguments, not for a map with a null value.
        const auto arguments = c.track.isNull() ? EncodableValue() : args({ { "track", c.track } });
        EXPECT_EQ(call("getTrackDuration", arguments), ok(c.duration));
        EXPECT_EQ(call("getCurrentPosition", arguments), ok(c.position));
    }
    // The engine outlives this test, so the slots written here are taken out again.
    slots.clear();
}

TEST_F(InitialisedChannelTest, ClipCompressorMetersAreAlwaysZero)
{
    // The comparison covers the type as well: five floats in a typed list, whichever clip, effect
    // or track is asked for.
    const EncodableValue zeros(std::vector<float>(5, 0.0f));
    for (const char* method : { "getClipCompressorMeter", "getTrackCompressorMeter" })
    {
        EXPECT_EQ(call(method), ok(zeros)) << method;
        EXPECT_EQ(call(method, args({ { "clip", EncodableValue(4) }, { "effect", EncodableValue(-2) } })), ok(zeros));
        EXPECT_EQ(call(method, args({ { "track", EncodableValue(1) } })), ok(zeros));
    }
}

TEST_F(InitialisedChannelTest, EffectReadoutsAnswerNeutralListsOfTheClampedLength)
{
    auto& rows = JuceEngineTestAccess::rows(JuceEngine::getInstance());
    ASSERT_FALSE(rows.empty());
    struct Case
    {
        const char* method;
        EncodableValue arguments;
        size_t length;
        double value;
    };
    // Requested counts are clamped, not refused: 0 samples give 16 values, and 1000 shaper points
    // give 513. Rows or effects that do not exist (row -1, row 99, effect 7) still get a list of
    // full length. The neutral value is 1.0 for the shaper previews and 0.0 for the other
    // readouts.
    const Case cases[] = {
        { "getRowEqWaveform", args({ { "sampleCount", EncodableValue(0) } }), 16, 0.0 },
        { "getMasterEqWaveform", {}, 1024, 0.0 },
        { "getRowShaperPreview", args({ { "effect", EncodableValue(7) } }), 193, 1.0 },
        { "getMasterShaperPreview", args({ { "pointCount", EncodableValue(1000) } }), 513, 1.0 },
        { "getRowTransientShaperVisual", {}, 1152, 0.0 },
        { "getMasterTransientShaperVisual", args({ { "pointCount", EncodableValue(1) } }), 192, 0.0 },
        { "getRowStereoScope", args({ { "pointCount", EncodableValue(2000) } }), 2048, 0.0 },
        { "getMasterStereoScope", {}, 512, 0.0 },
        { "getRowDynamicSoftenerFrame", args({ { "row", EncodableValue(-1) } }), 144, 0.0 },
        { "getMasterDynamicSoftenerFrame", {}, 144, 0.0 },
        { "getRowCompressorMeter", args({ { "row", EncodableValue(99) } }), 5, 0.0 },
        { "getMasterCompressorMeter", {}, 5, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.method);
        const auto reply = call(c.method, c.arguments);
        // The length is asserted first, because the loop below would pass without a single
        // comparison on an empty list.
        ASSERT_EQ(floatListLength(reply), c.length);
        // 0.0 and 1.0 are exact both as float and as double, so comparing the two types directly
        // is sound.
        for (const float value : reply.value.as<std::vector<float>>())
            ASSERT_EQ(value, c.value);
    }
}

TEST_F(InitialisedChannelTest, RowCompressorMeterOnALimiterShowsOnlyTheReduction)
{
    auto& engine = JuceEngine::getInstance();
    ASSERT_FALSE(JuceEngineTestAccess::rows(engine).empty());
    // Effects are numbered in the order they are added: the plain effect is 0 and the limiter is
    // 1.
    JuceEngineTestAccess::addRowChainNode(engine, 0, std::make_unique<PlainEffect>());
    JuceEngineTestAccess::addRowChainNode(engine, 0, std::make_unique<FakeLimiter>(0.5f));
    const auto meter = [this](int effect) {
        return call("getRowCompressorMeter", args({ { "row", EncodableValue(0) }, { "effect", EncodableValue(effect) } }));
    };
    // The limiter's 0.5 appears in the third place and the other four stay zero. An effect that is
    // no limiter or compressor gives five zeros.
    EXPECT_EQ(meter(1), ok(std::vector<float> { 0.0f, 0.0f, 0.5f, 0.0f, 0.0f }));
    EXPECT_EQ(meter(0), ok(std::vector<float>(5, 0.0f)));
}

TEST_F(InitialisedChannelTest, VideoAudioMethods)
{
    auto& engine = JuceEngine::getInstance();
    const tramelo::testing::TemporaryFolder folder;
    const juce::File file((folder / "film audio.wav").string());
    // 4800 samples at 48000 Hz last 0.1 s, so the seek to 0.05 s further down lands inside the
    // file.
    ASSERT_TRUE(writeTestWav(file, 2, 4800, 48000.0, rampValue));

    // Loading answers success even if nothing was loaded, so the engine has to be asked whether
    // there is video audio.
    EXPECT_EQ(callQuietly("loadVideoAudio"), ok());
    EXPECT_FALSE(engine.videoAudio().isVideoAudioLoaded());
    EXPECT_EQ(callQuietly("loadVideoAudio", args({ { "path", EncodableValue("film audio.wav") } })), ok());
    EXPECT_FALSE(engine.videoAudio().isVideoAudioLoaded()) << "a relative path names no file";

    EXPECT_EQ(callQuietly("loadVideoAudio", args({ { "path", EncodableValue(file.getFullPathName().toStdString()) } })),
              ok());
    ASSERT_TRUE(engine.videoAudio().isVideoAudioLoaded());
    EXPECT_EQ(call("setVideoAudioGain", args({ { "gain", EncodableValue(0.3) } })), ok());
    EXPECT_EQ(call("seekVideoAudio", args({ { "seconds", EncodableValue(0.05) } })), ok());
    EXPECT_EQ(callQuietly("unloadVideoAudio"), ok());
    EXPECT_FALSE(engine.videoAudio().isVideoAudioLoaded());
    // With nothing loaded and no time given, seeking still answers success.
    EXPECT_EQ(call("seekVideoAudio"), ok());
}

TEST_F(InitialisedChannelTest, MeterReplyLengths)
{
    struct Case
    {
        const char* method;
        EncodableValue arguments;
        size_t length;
    };
    // A request for 10 samples is raised to 64, one for 100000 is cut to 8192, and a missing count
    // means 2048. The reply for all meters holds five values for the master and five for each row,
    // so one row gives 5 * (1 + 1) = 10.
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
        EXPECT_EQ(floatListLength(call(c.method, c.arguments)), c.length);
    }
}

TEST_F(InitialisedChannelTest, MeterSwitchesDefaultToOnAndTheClipLatchHoldsUntilCleared)
{
    auto& engine = JuceEngine::getInstance();
    auto& master = JuceEngineTestAccess::masterMeterEnabled(engine);
    auto& rows = JuceEngineTestAccess::rowMetersEnabled(engine);
    // The pairs hold pointers, so the loop reads the engine's own flags after each call and not
    // copies of them.
    for (auto [method, flag] : { std::pair { "setMasterMeterEnabled", &master }, std::pair { "setRowMetersEnabled", &rows } })
    {
        // Switched off first, so that the call without "enabled" has something to change and its
        // default of on becomes visible.
        EXPECT_EQ(call(method, args({ { "enabled", EncodableValue(false) } })), ok());
        EXPECT_FALSE(flag->load()) << method;
        EXPECT_EQ(call(method), ok());
        EXPECT_TRUE(flag->load()) << method << " without \"enabled\"";
    }

    // Set by hand, so that no clipping audio has to be rendered. The latch is read twice to show
    // that only the clear call resets it.
    JuceEngineTestAccess::masterClipLatched(engine).store(true);
    EXPECT_EQ(call("getMasterClipLatched"), ok(true));
    EXPECT_EQ(call("getMasterClipLatched"), ok(true)) << "reading does not clear it";
    EXPECT_EQ(call("clearMasterClipLatched"), ok());
    EXPECT_EQ(call("getMasterClipLatched"), ok(false));
}

TEST_F(InitialisedChannelTest, DeviceQueries)
{
    const auto outputs = call("getOutputDevices");
    ASSERT_GT(listLength(outputs), 0u);
    // An unknown name is refused with false and not with an error.
    EXPECT_EQ(call("selectOutputDevice", args({ { "name", EncodableValue("no such device") } })), ok(false));
    // The values depend on the device, so only their types are checked.
    EXPECT_TRUE(call("getCurrentOutputDeviceName").value.is<std::string>());
    EXPECT_TRUE(call("getHostSampleRate").value.is<double>());
    EXPECT_TRUE(call("getNumInputChannels").value.is<std::int32_t>());
    EXPECT_TRUE(callQuietly("configureAudioDevice").value.is<bool>());

    const auto route = call("getAudioRouteInfo").value.as<EncodableMap>();
    EXPECT_EQ(route.at(EncodableValue("outputRouteKind")), EncodableValue("unknown"));
    EXPECT_EQ(route.at(EncodableValue("inputIsBluetoothHeadset")), EncodableValue(false));
    // The route record has to agree with the getters that answer the same names one by one.
    EXPECT_EQ(route.at(EncodableValue("outputRouteName")), call("getCurrentOutputDeviceName").value);
    EXPECT_EQ(route.at(EncodableValue("inputDeviceName")), call("getCurrentDeviceName").value);

    const auto infos = call("getInputDeviceInfos");
    const auto* records = infos.value.getIf<EncodableList>();
    ASSERT_NE(records, nullptr);
    // The list may be empty, in which case there is no record to check. Each record present must
    // have a name and a default flag of the right type.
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
