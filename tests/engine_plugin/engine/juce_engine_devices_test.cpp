#include "tests/engine_plugin/engine/engine_test_support.h"

#include <atomic>
#include <functional>
#include <thread>

namespace tramelo_engine::testing
{
namespace
{
// The engine on the virtual device, whose channel counts a test may change
// before the engine opens it.
class JuceEngineDevicesTest : public EngineTest
{
protected:
    void openWith(int inputChannels, int outputChannels = 2)
    {
        auto options = standardDeviceOptions();
        options.inputChannelCount = inputChannels;
        options.outputChannelCount = outputChannels;
        VirtualAudioIODeviceType::setOptions(options);
        initialiseQuietly();
    }

    juce::AudioIODevice* openDevice() { return engine->getDeviceManager().getCurrentAudioDevice(); }
};

TEST_F(JuceEngineDevicesTest, RateAndBlockClampsReachTheDevice)
{
    struct Case
    {
        double rate;
        int block;
        double expectedRate;
        int expectedBlock;
    };
    // A rate of 1000 or less and a block below 1 keep the configured values.
    const Case cases[] = {
        { 500.0, 0, 44100.0, 512 },
        { 200000.0, 4, 192000.0, 16 },
        { 48000.0, 10000, 48000.0, 8192 },
        { 1000.0, -3, 48000.0, 8192 },
    };
    openWith(2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        const EngineLogCapture quiet;
        EXPECT_TRUE(engine->devices().configureAudioDevice(c.rate, c.block, 0, "clamp"));
        EXPECT_EQ(engine->devices().getConfiguredSampleRate(), c.expectedRate);
        EXPECT_EQ(engine->devices().getConfiguredBlockSize(), c.expectedBlock);
        ASSERT_NE(openDevice(), nullptr);
        EXPECT_EQ(openDevice()->getCurrentSampleRate(), c.expectedRate);
        EXPECT_EQ(openDevice()->getCurrentBufferSizeSamples(), c.expectedBlock);
        EXPECT_EQ(engine->getRenderSampleRate(), c.expectedRate);
    }
}

TEST_F(JuceEngineDevicesTest, FortyInputChannelsOpenThirtyTwo)
{
    openWith(40);
    const EngineLogCapture log;
    EXPECT_TRUE(engine->devices().applyDeviceSetup(40, true, "inputs", 0.0, 0));
    EXPECT_EQ(engine->devices().getRequestedInputChannels(), 32);
    EXPECT_EQ(openDevice()->getActiveInputChannels().countNumberOfSetBits(), 32);
    EXPECT_TRUE(log.containsPrefix("[JUCE] AudioDevice[inputs]: Virtual Audio Device sr=44100.00 bs=512 inActive=32 "
                                   "outActive=2 inTotal=40 outTotal=2"));

    // Back to output only.
    EXPECT_TRUE(engine->devices().applyDeviceSetup(0, true, "outputs", 0.0, 0));
    EXPECT_EQ(openDevice()->getActiveInputChannels().countNumberOfSetBits(), 0);
}

TEST_F(JuceEngineDevicesTest, InputsOnATypeWithoutInputDevicesFailBeforeTheDeviceIsTouched)
{
    openWith(0);
    auto* before = openDevice();
    const EngineLogCapture log;
    EXPECT_FALSE(engine->devices().applyDeviceSetup(2, true, "no-inputs", 0.0, 0));
    EXPECT_FALSE(engine->devices().prepareRecordingInputs(1, "recording-ready"));
    EXPECT_EQ(engine->devices().getRequestedInputChannels(), 0);
    EXPECT_EQ(openDevice(), before);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(engine->devices().getInputDevices().isEmpty());
    EXPECT_EQ(engine->devices().getNumInputChannels(), 0);
    // Playback is unaffected.
    EXPECT_TRUE(engine->play());
}

TEST_F(JuceEngineDevicesTest, AnIdenticalSetupReopensNothingAndLogsNothing)
{
    openWith(2);
    {
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 256, 0, "first"));
        drainMessages();
    }
    auto* before = openDevice();
    const int suppressed = JuceEngineTestAccess::suppressedDeviceChanges(*engine);
    const EngineLogCapture log;
    EXPECT_TRUE(engine->devices().applyDeviceSetup(0, true, "again", 48000.0, 256));
    EXPECT_TRUE(engine->devices().configureAudioDevice(48000.0, 256, -1, "again"));
    engine->devices().refreshAudioRoute("again");
    EXPECT_EQ(openDevice(), before);
    EXPECT_EQ(JuceEngineTestAccess::suppressedDeviceChanges(*engine), suppressed);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(JuceEngineDevicesTest, TheNotificationOfAnEngineReopenIsSwallowedAndTheNextIsHandled)
{
    openWith(2);
    const EngineLogCapture log;
    ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 1024, 0, "reopen"));
    EXPECT_EQ(JuceEngineTestAccess::suppressedDeviceChanges(*engine), 1);
    drainMessages();
    EXPECT_EQ(JuceEngineTestAccess::suppressedDeviceChanges(*engine), 0);
    EXPECT_FALSE(log.containsPrefix("[JUCE] AudioDevice[device-change]"));

    engine->changeListenerCallback(&engine->getDeviceManager());
    EXPECT_TRUE(log.containsPrefix("[JUCE] AudioDevice[device-change]: Virtual Audio Device sr=48000.00 bs=1024"));
}

TEST_F(JuceEngineDevicesTest, DeviceSelectionChecksTheListedNames)
{
    openWith(2);
    const EngineLogCapture log;
    EXPECT_FALSE(engine->devices().selectInputDevice("No Such Device"));
    EXPECT_FALSE(engine->devices().selectOutputDevice("No Such Device"));
    EXPECT_EQ(log.count("[JUCE] selectInputDevice ignored non-input device: No Such Device"), 1);
    EXPECT_EQ(log.count("[JUCE] selectOutputDevice ignored non-output device: No Such Device"), 1);

    EXPECT_TRUE(engine->devices().selectInputDevice(VirtualAudioIODevice::deviceName));
    EXPECT_EQ(engine->devices().getCurrentDeviceName(), VirtualAudioIODevice::deviceName);
    // The empty name clears the choice and re-applies the route.
    EXPECT_TRUE(engine->devices().selectInputDevice({}));
    EXPECT_TRUE(engine->devices().selectOutputDevice(VirtualAudioIODevice::deviceName));
    EXPECT_EQ(engine->devices().getCurrentOutputDeviceName(), VirtualAudioIODevice::deviceName);
    EXPECT_TRUE(engine->devices().getOutputDevices().contains(VirtualAudioIODevice::deviceName));
}

TEST_F(JuceEngineDevicesTest, InputDeviceInfosListEachDeviceOnceWithTheirKeysInOrder)
{
    openWith(2);
    const auto infos = engine->devices().getInputDeviceInfos();
    int virtualEntries = 0;
    for (const auto& info : infos)
    {
        auto* object = info.getDynamicObject();
        ASSERT_NE(object, nullptr);
        juce::StringArray keys;
        for (const auto& property : object->getProperties())
            keys.add(property.name.toString());
        EXPECT_EQ(keys.joinIntoString(","), "uid,name,channelCount,channelNames,isDefault,transport,isBluetoothInput,isBuiltIn");
        EXPECT_EQ(info["transport"].toString(), "unknown");
        EXPECT_FALSE(static_cast<bool>(info["isBluetoothInput"]));
        EXPECT_FALSE(static_cast<bool>(info["isBuiltIn"]));
        if (info["name"].toString() == VirtualAudioIODevice::deviceName)
        {
            ++virtualEntries;
            EXPECT_EQ(info["uid"].toString(), juce::String("Virtual:") + VirtualAudioIODevice::deviceName);
            EXPECT_EQ(static_cast<int>(info["channelCount"]), 2);
            EXPECT_EQ(info["channelNames"].size(), 2);
            EXPECT_TRUE(static_cast<bool>(info["isDefault"]));
        }
    }
    EXPECT_EQ(virtualEntries, 1);
}

TEST_F(JuceEngineDevicesTest, TwoResyncRequestsInQuickSuccessionPostOne)
{
    openWith(2);
    const EngineLogCapture quiet;
    engine->devices().scheduleRouteResync("drift");
    engine->devices().scheduleRouteResync("drift");
    drainMessages();
    EXPECT_EQ(JuceEngineTestAccess::routeResyncsHandled(*engine), 1);
    engine->devices().scheduleRouteResync("drift");
    drainMessages();
    EXPECT_EQ(JuceEngineTestAccess::routeResyncsHandled(*engine), 2);
}

TEST_F(JuceEngineDevicesTest, PlayWithoutAnOutputRouteTriesRecoveryAndAnswersFalse)
{
    openWith(2, 0);
    ASSERT_NE(openDevice(), nullptr);
    const EngineLogCapture log;
    EXPECT_FALSE(engine->play());
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_EQ(log.count("[JUCE] play: output route still invalid after recover attempt"), 1);
    EXPECT_FALSE(engine->devices().preparePlaybackGraph("probe"));
    EXPECT_EQ(log.count("[JUCE] preparePlaybackGraph failed [probe]"), 1);
    // The manager answers no error when it finds no channel to open.
    EXPECT_FALSE(engine->devices().preparePlaybackRoute("probe"));
    EXPECT_TRUE(log.containsPrefix("[JUCE] preparePlaybackRoute failed [probe]"));
}

TEST_F(JuceEngineDevicesTest, PlayReopensAClosedOutputRoute)
{
    openWith(2);
    engine->getDeviceManager().closeAudioDevice();
    const EngineLogCapture log;
    EXPECT_TRUE(engine->play());
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_TRUE(log.containsPrefix("[JUCE] AudioDevice[play:recovered-output-route]: Virtual Audio Device"));
}

TEST_F(JuceEngineDevicesTest, ADeviceItsBackendClosedIsReopenedByPlayAndTheRouteOperations)
{
    // A backend closes its device itself (a JACK server that shuts down):
    // the manager still holds the device, closed, with its channels.
    const struct
    {
        const char* name;
        std::function<bool(JuceEngine&)> recover;
    } cases[] = {
        { "play", [](JuceEngine& e) { return e.play(); } },
        { "playback route", [](JuceEngine& e) { return e.devices().preparePlaybackRoute("probe"); } },
        { "route refresh", [](JuceEngine& e) {
              e.devices().refreshAudioRoute("probe");
              return true;
          } },
    };
    openWith(2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->pause();
        drainMessages();
        openDevice()->close();
        ASSERT_FALSE(openDevice()->isOpen());
        EXPECT_FALSE(engine->devices().preparePlaybackGraph("closed")) << "a closed device is no output";
        const EngineLogCapture quiet;
        EXPECT_TRUE(c.recover(*engine));
        ASSERT_NE(openDevice(), nullptr);
        EXPECT_TRUE(openDevice()->isOpen());
        EXPECT_TRUE(engine->getMetronome()->isReady());
        EXPECT_EQ(device()->renderBlocks(2), 2) << "the device renders again";
        drainMessages();
        EXPECT_EQ(JuceEngineTestAccess::suppressedDeviceChanges(*engine), 0);
    }
}

// The virtual device as hardware that refuses some setups at open: it will
// not run at 96 kHz, a second output ("Busy Output", held by another program)
// never opens, and a third ("Muted Output") opens at 44.1 kHz only and
// without its output channels.
class RefusingDevice final : public VirtualAudioIODevice
{
public:
    enum class Kind
    {
        working,
        busy,
        outputless
    };
    // Another program holds the working device too while this is up.
    inline static bool workingDeviceHeld = false;
    RefusingDevice(const VirtualAudioDeviceOptions& options, Kind kind) : VirtualAudioIODevice(options), kind(kind) {}
    juce::Array<double> getAvailableSampleRates() override
    {
        return kind == Kind::outputless ? juce::Array<double> { 44100.0 } : VirtualAudioIODevice::getAvailableSampleRates();
    }
    juce::String open(const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int block) override
    {
        if (kind == Kind::busy || rate == 96000.0 || (kind == Kind::working && workingDeviceHeld))
            return "Device or resource busy";
        return VirtualAudioIODevice::open(inputs, kind == Kind::outputless ? juce::BigInteger() : outputs, rate, block);
    }

private:
    const Kind kind;
};

class RefusingDeviceType final : public VirtualAudioIODeviceType
{
public:
    static constexpr const char* busyName = "Busy Output";
    static constexpr const char* outputlessName = "Muted Output";
    juce::StringArray getDeviceNames(bool) const override
    {
        return { VirtualAudioIODevice::deviceName, busyName, outputlessName };
    }
    juce::AudioIODevice* createDevice(const juce::String& output, const juce::String& input) override
    {
        using Kind = RefusingDevice::Kind;
        const auto kind = output == busyName || input == busyName ? Kind::busy
                        : output == outputlessName                ? Kind::outputless
                                                                  : Kind::working;
        return new RefusingDevice(VirtualAudioIODeviceType::getOptions(), kind);
    }
};

// A second backend, listed after the first, whose one device never opens
// (a sound server that shows its device but is held by another program).
class BusyBackendDeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* deviceName = "Busy Elsewhere";
    BusyBackendDeviceType() : juce::AudioIODeviceType("Busy Backend") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool) const override { return { deviceName }; }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice(const juce::String&, const juce::String&) override
    {
        return new RefusingDevice(VirtualAudioIODeviceType::getOptions(), RefusingDevice::Kind::busy);
    }
};

class JuceEngineRefusedSetupTest : public JuceEngineDevicesTest
{
protected:
    void SetUp() override
    {
        JuceEngineDevicesTest::SetUp();
        tramelo::testing::withdrawVirtualAudioRequest();
        EngineAudioDeviceManager::setPlatformDeviceTypes(
            [](juce::OwnedArray<juce::AudioIODeviceType>& types) {
                types.add(new RefusingDeviceType());
                types.add(new BusyBackendDeviceType());
            });
        initialiseQuietly();
    }

    void TearDown() override
    {
        RefusingDevice::workingDeviceHeld = false;
        EngineAudioDeviceManager::setPlatformDeviceTypes({});
        JuceEngineDevicesTest::TearDown();
    }
};

TEST_F(JuceEngineRefusedSetupTest, APlaybackRouteThatCannotOpenPlaysNothingAndOpensOnTheNextTry)
{
    {
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 256, 0, "before"));
    }
    engine->setMetronomeEnabled(true);
    // Another program took the device while it was closed.
    engine->getDeviceManager().closeAudioDevice();
    RefusingDevice::workingDeviceHeld = true;
    {
        const EngineLogCapture log;
        EXPECT_FALSE(engine->devices().preparePlaybackRoute("transportResume"));
        EXPECT_TRUE(log.containsPrefix("[JUCE] preparePlaybackRoute failed [transportResume]: Device or resource busy"));
        EXPECT_FALSE(engine->play());
        EXPECT_FALSE(engine->isPlaying());
        drainMessages();
    }
    EXPECT_TRUE(device() == nullptr || ! device()->isOpen());
    EXPECT_EQ(JuceEngineTestAccess::suppressedDeviceChanges(*engine), 0);

    RefusingDevice::workingDeviceHeld = false;
    {
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->devices().preparePlaybackRoute("transportResume"));
        ASSERT_TRUE(engine->play());
        drainMessages();
    }
    ASSERT_NE(device(), nullptr);
    EXPECT_EQ(device()->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ(device()->getCurrentBufferSizeSamples(), 256);
    EXPECT_EQ(JuceEngineTestAccess::suppressedDeviceChanges(*engine), 0);
    ASSERT_EQ(engine->setTransportSeconds(0.0), 0);
    const auto out = render(4);
    EXPECT_DOUBLE_EQ(engine->getTransportSeconds(), 4 * 256 / 48000.0) << "the transport moves";
    EXPECT_GT(out.getMagnitude(0, 0, out.getNumSamples()), 0.0f) << "the clicks sound";
}

TEST_F(JuceEngineRefusedSetupTest, ARefusedChangeAnswersFalseAndTheDeviceKeepsPlayingTheRouteBefore)
{
    const struct
    {
        const char* name;
        std::function<bool(JuceEngine&)> change;
    } cases[] = {
        { "rate the device refuses", [](JuceEngine& e) { return e.devices().configureAudioDevice(96000.0, 1024, 0, "test"); } },
        { "busy output", [](JuceEngine& e) { return e.devices().selectOutputDevice(RefusingDeviceType::busyName); } },
        // It opens, at another rate, and renders nowhere.
        { "output opened without its channels",
          [](JuceEngine& e) { return e.devices().selectOutputDevice(RefusingDeviceType::outputlessName); } },
        // The switch to the other backend closes the device that played.
        { "busy output of another backend",
          [](JuceEngine& e) { return e.devices().selectOutputDevice(BusyBackendDeviceType::deviceName); } },
        { "busy input of another backend",
          [](JuceEngine& e) { return e.devices().selectInputDevice(BusyBackendDeviceType::deviceName); } },
    };
    {
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 256, 0, "before"));
    }
    engine->setMetronomeEnabled(true);
    ASSERT_TRUE(engine->play());
    // A project load holds the rendering: the device restarts as the hold ends.
    for (const auto& c : cases)
        for (const bool duringALoad : { false, true })
        {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(duringALoad ? "during a project load" : "playing");
            const EngineLogCapture log;
            // On a beat: each case hears the click.
            ASSERT_EQ(engine->setTransportSeconds(0.0), 0);
            if (duringALoad)
                engine->graphBatches().beginProjectClipLoad();
            EXPECT_FALSE(c.change(*engine));
            if (duringALoad)
                EXPECT_EQ(engine->graphBatches().endProjectClipLoadDetailed(), 0);
            drainMessages();
            ASSERT_NE(device(), nullptr) << "the refused change closed the device";
            EXPECT_TRUE(device()->isOpen());
            EXPECT_EQ(device()->getName(), VirtualAudioIODevice::deviceName);
            EXPECT_EQ(engine->getDeviceManager().getCurrentAudioDeviceType(), VirtualAudioIODeviceType::typeName);
            EXPECT_EQ(engine->devices().getCurrentDeviceName(), VirtualAudioIODevice::deviceName);
            EXPECT_EQ(device()->getCurrentSampleRate(), 48000.0);
            EXPECT_EQ(device()->getCurrentBufferSizeSamples(), 256);
            EXPECT_EQ(JuceEngineTestAccess::suppressedDeviceChanges(*engine), 0);
            EXPECT_EQ(engine->getRenderSampleRate(), 48000.0);

            const double before = engine->getTransportSeconds();
            const auto out = render(4);
            EXPECT_DOUBLE_EQ(engine->getTransportSeconds(), before + 4 * 256 / 48000.0) << "the transport moves on";
            EXPECT_GT(out.getMagnitude(0, 0, out.getNumSamples()), 0.0f) << "the clicks still sound";
        }
    EXPECT_EQ(engine->devices().getConfiguredSampleRate(), 48000.0);
    EXPECT_EQ(engine->devices().getConfiguredBlockSize(), 256);
}

// A device that comes and goes (a USB headset): while unplugged the type
// lists only the virtual device and tells the manager its list changed.
class HeadsetDevice final : public VirtualAudioIODevice
{
public:
    static constexpr const char* headsetName = "USB Headset";
    explicit HeadsetDevice(const VirtualAudioDeviceOptions& options) : VirtualAudioIODevice(options) { name = headsetName; }
};

class HotPlugDeviceType final : public VirtualAudioIODeviceType
{
public:
    inline static HotPlugDeviceType* instance = nullptr;
    HotPlugDeviceType() { instance = this; }
    ~HotPlugDeviceType() override { instance = nullptr; }
    juce::StringArray getDeviceNames(bool) const override
    {
        juce::StringArray names;
        if (builtInListed)
            names.add(VirtualAudioIODevice::deviceName);
        if (plugged)
            names.add(HeadsetDevice::headsetName);
        return names;
    }
    juce::AudioIODevice* createDevice(const juce::String& output, const juce::String& input) override
    {
        if (output == HeadsetDevice::headsetName || input == HeadsetDevice::headsetName)
            return plugged ? new HeadsetDevice(VirtualAudioIODeviceType::getOptions()) : nullptr;
        return builtInListed ? VirtualAudioIODeviceType::createDevice(output, input) : nullptr;
    }
    // Without the built-in device, unplugging the headset leaves no device at all.
    void setPlugged(bool nowPlugged, bool builtInStays = true)
    {
        plugged = nowPlugged;
        builtInListed = builtInStays;
        callDeviceChangeListeners();
    }

private:
    bool plugged = true;
    bool builtInListed = true;
};

class JuceEngineHotPlugTest : public JuceEngineDevicesTest
{
protected:
    void SetUp() override
    {
        JuceEngineDevicesTest::SetUp();
        tramelo::testing::withdrawVirtualAudioRequest();
        EngineAudioDeviceManager::setPlatformDeviceTypes(
            [](juce::OwnedArray<juce::AudioIODeviceType>& types) { types.add(new HotPlugDeviceType()); });
        initialiseQuietly();
    }

    void TearDown() override
    {
        EngineAudioDeviceManager::setPlatformDeviceTypes({});
        JuceEngineDevicesTest::TearDown();
    }
};

TEST_F(JuceEngineHotPlugTest, UnpluggingThePlayingDeviceKeepsPlayingOnTheOneLeft)
{
    // A project load holds the rendering: the fallback device starts as the hold ends.
    for (const bool duringALoad : { false, true })
    {
        SCOPED_TRACE(duringALoad ? "during a project load" : "playing");
        {
            const EngineLogCapture quiet;
            HotPlugDeviceType::instance->setPlugged(true);
            drainMessages();
            ASSERT_TRUE(engine->devices().selectOutputDevice(HeadsetDevice::headsetName));
        }
        ASSERT_NE(openDevice(), nullptr);
        ASSERT_EQ(openDevice()->getName(), HeadsetDevice::headsetName);
        engine->setMetronomeEnabled(true);
        ASSERT_TRUE(engine->play());
        render(2);

        {
            const EngineLogCapture quiet;
            if (duringALoad)
                engine->graphBatches().beginProjectClipLoad();
            HotPlugDeviceType::instance->setPlugged(false);
            drainMessages();
            if (duringALoad)
                EXPECT_EQ(engine->graphBatches().endProjectClipLoadDetailed(), 0);
        }
        ASSERT_NE(device(), nullptr) << "no device after the unplug";
        EXPECT_EQ(device()->getName(), VirtualAudioIODevice::deviceName);
        EXPECT_TRUE(device()->isOpen());
        EXPECT_EQ(JuceEngineTestAccess::suppressedDeviceChanges(*engine), 0);
        EXPECT_TRUE(engine->isPlaying());
        EXPECT_TRUE(engine->devices().preparePlaybackRoute("probe"));
        EXPECT_TRUE(engine->getMetronome()->isReady());
        ASSERT_EQ(engine->setTransportSeconds(0.0), 0);
        const double before = engine->getTransportSeconds();
        const int block = device()->getCurrentBufferSizeSamples();
        const auto out = render(4);
        EXPECT_DOUBLE_EQ(engine->getTransportSeconds(), before + 4 * block / device()->getCurrentSampleRate())
            << "the transport moves on";
        EXPECT_GT(out.getMagnitude(0, 0, out.getNumSamples()), 0.0f) << "the clicks still sound";
    }
}

TEST_F(JuceEngineHotPlugTest, AHeadsetUnpluggedWithNoDeviceLeftPlaysAgainOnWhatComesBack)
{
    // Plugged back while nothing was open: only the next try opens it, on the
    // headset when it is back, else on the type's default output.
    const struct
    {
        const char* name;
        bool headsetBack;
        const char* expected;
    } cases[] = {
        { "the headset comes back", true, HeadsetDevice::headsetName },
        { "only the built-in device comes back", false, VirtualAudioIODevice::deviceName },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            const EngineLogCapture quiet;
            HotPlugDeviceType::instance->setPlugged(true);
            drainMessages();
            ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 256, 0, "before"));
            ASSERT_TRUE(engine->devices().selectOutputDevice(HeadsetDevice::headsetName));
            drainMessages();
        }
        engine->setMetronomeEnabled(true);
        ASSERT_TRUE(engine->play());
        {
            const EngineLogCapture quiet;
            HotPlugDeviceType::instance->setPlugged(false, false);
            drainMessages();
            EXPECT_EQ(engine->getDeviceManager().getCurrentAudioDevice(), nullptr);
            EXPECT_FALSE(engine->devices().preparePlaybackRoute("transportResume"));
            drainMessages();
        }
        HotPlugDeviceType::instance->setPlugged(c.headsetBack, true);
        {
            const EngineLogCapture quiet;
            drainMessages();
            ASSERT_TRUE(engine->devices().preparePlaybackRoute("transportResume"));
            ASSERT_TRUE(engine->play());
            drainMessages();
        }
        ASSERT_NE(device(), nullptr);
        EXPECT_EQ(device()->getName(), c.expected);
        EXPECT_EQ(JuceEngineTestAccess::suppressedDeviceChanges(*engine), 0);
        ASSERT_EQ(engine->setTransportSeconds(0.0), 0);
        const int block = device()->getCurrentBufferSizeSamples();
        const auto out = render(4);
        EXPECT_DOUBLE_EQ(engine->getTransportSeconds(), 4 * block / device()->getCurrentSampleRate())
            << "the transport moves";
        EXPECT_GT(out.getMagnitude(0, 0, out.getNumSamples()), 0.0f) << "the clicks sound";
        engine->pause();
    }
}

TEST_F(JuceEngineDevicesTest, AnUnexpectedBlockShapeIsSilentAndAsksForOneResync)
{
    openWith(2);
    auto* metronome = engine->getMetronome();
    ASSERT_NE(metronome, nullptr);
    const int block = openDevice()->getCurrentBufferSizeSamples();
    juce::AudioBuffer<float> buffer(3, block * 2);
    struct Case
    {
        const char* name;
        int outputs;
        int samples;
    };
    const Case cases[] = { { "larger block", 2, block * 2 }, { "extra output", 3, block } };
    const EngineLogCapture quiet;
    std::int64_t expected = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int channel = 0; channel < 3; ++channel)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 1.0f, buffer.getNumSamples());
        metronome->audioDeviceIOCallbackWithContext(nullptr, 0, buffer.getArrayOfWritePointers(), c.outputs,
                                                    c.samples, {});
        metronome->audioDeviceIOCallbackWithContext(nullptr, 0, buffer.getArrayOfWritePointers(), c.outputs,
                                                    c.samples, {});
        for (int channel = 0; channel < c.outputs; ++channel)
            EXPECT_EQ(buffer.getMagnitude(channel, 0, c.samples), 0.0f);
        ++expected;
        EXPECT_TRUE(pumpUntil([&] { return JuceEngineTestAccess::routeResyncsHandled(*engine) >= expected; }));
        drainMessages();
        EXPECT_EQ(JuceEngineTestAccess::routeResyncsHandled(*engine), expected);
    }
    EXPECT_EQ(engine->getTransportSeconds(), 0.0);
}

TEST_F(JuceEngineDevicesTest, WaitForAudioCallbackSeesARenderingDevice)
{
    openWith(2);
    EXPECT_FALSE(engine->devices().waitForAudioCallback(0));
    EXPECT_FALSE(engine->devices().waitForAudioCallback(5));

    auto* virtualDevice = device();
    ASSERT_NE(virtualDevice, nullptr);
    std::atomic<bool> stop { false };
    std::thread renderer([&] {
        while (! stop.load())
            virtualDevice->renderBlocks(1);
    });
    const bool seen = engine->devices().waitForAudioCallback(5000);
    stop.store(true);
    renderer.join();
    EXPECT_TRUE(seen);
    EXPECT_GE(engine->getMetronome()->getCallbackCount(), 1);
    EXPECT_EQ(engine->getMetronome()->getLastBlockSize(), 512);
}

TEST_F(JuceEngineDevicesTest, EveryReopenMovesTheRecordingReadinessGeneration)
{
    openWith(2);
    const auto before = engine->recorder().getRecordingReadinessGeneration();
    const EngineLogCapture quiet;
    ASSERT_TRUE(engine->devices().configureAudioDevice(96000.0, 0, 0, "reopen"));
    EXPECT_GT(engine->recorder().getRecordingReadinessGeneration(), before);
    const auto after = engine->recorder().getRecordingReadinessGeneration();
    EXPECT_TRUE(engine->devices().applyDeviceSetup(0, true, "same", 96000.0, 0));
    EXPECT_EQ(engine->recorder().getRecordingReadinessGeneration(), after);
}

TEST_F(JuceEngineDevicesTest, DeviceQueries)
{
    openWith(2);
    EXPECT_EQ(engine->devices().getHostSampleRate(), openDevice()->getCurrentSampleRate());
    EXPECT_EQ(engine->devices().getNumInputChannels(), 2);
    EXPECT_EQ(engine->devices().getEstimatedRecordingLatencyMs(), 0.0);
    EXPECT_TRUE(engine->devices().getInputDevices().contains(VirtualAudioIODevice::deviceName));
    EXPECT_TRUE(engine->devices().preparePlaybackRoute("probe"));
    EXPECT_TRUE(engine->devices().preparePlaybackGraph("probe"));
}

} // namespace
} // namespace tramelo_engine::testing
