// A machine without usable audio output, the virtual device not asked for:
// the engine channel refuses the start, offers no device, and the
// application's engine client ends in the state that shows the recovery card.
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"
#include "tramelo_engine/audio_startup_retry_policy.h"
#include "tramelo_engine/tramelo_engine.h"

#include <chrono>

namespace tramelo_engine::testing
{
namespace
{
// A sound card that is listed but cannot be opened (busy or broken).
class UnopenableDeviceType final : public juce::AudioIODeviceType
{
public:
    UnopenableDeviceType() : juce::AudioIODeviceType("Unopenable") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        // Offers one output and no input, so the machine looks as if it had a sound card until the
        // device is opened.
        return wantInputNames ? juce::StringArray() : juce::StringArray("Busy Output");
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    // Returning null is how a JUCE device type reports that it could not make the device, so the
    // listed output fails here.
    juce::AudioIODevice* createDevice(const juce::String&, const juce::String&) override { return nullptr; }
};

struct Machine
{
    const char* name;
    // Fills the list of device types the engine will see in place of the platform's own.
    EngineAudioDeviceManager::PlatformDeviceTypes deviceTypes;
};

class NoAudioOutputTest : public EngineChannelTest, public ::testing::WithParamInterface<Machine>
{
protected:
    void SetUp() override
    {
        EngineChannelTest::SetUp();
        // Both settings have to be in place before a test calls initialise: no request for the
        // virtual device, and only the device types of this machine.
        tramelo::testing::withdrawVirtualAudioRequest();
        EngineAudioDeviceManager::setPlatformDeviceTypes(GetParam().deviceTypes);
    }

    void TearDown() override
    {
        // The client and the device type setting are static and outlive the test. The client is
        // detached while the fixture's link still exists, and the device types and the virtual
        // device are put back for the tests that follow.
        tramelo::TrameloEngine::attach({});
        EngineAudioDeviceManager::setPlatformDeviceTypes({});
        useStandardVirtualDevice();
        EngineChannelTest::TearDown();
    }

    static bool listsVirtualDevice(const MethodReply& reply)
    {
        const auto* names = reply.value.getIf<EncodableList>();
        // A reply without a list fails the test here. Otherwise an error reply would return false
        // and pass as proof that the virtual device is not offered.
        EXPECT_NE(names, nullptr);
        if (names == nullptr)
            return false;
        for (const auto& name : *names)
            if (name == EncodableValue(std::string(VirtualAudioIODevice::deviceName)))
                return true;
        return false;
    }
};

TEST_P(NoAudioOutputTest, StartIsRefusedAndTheClientShowsTheRecoveryCard)
{
    // Both machines must give this same reply, whether no device is listed or the listed one
    // cannot be opened.
    const auto unavailable =
        MethodReply::makeError("audio_output_unavailable", std::string("Windows could not open an audio output device"));
    {
        EngineLogCapture log;
        EXPECT_EQ(call("initialise"), unavailable);
        EXPECT_TRUE(log.containsPrefix("[JUCE] Audio device initialization failed: "));
        // This prefix belongs to a start that got its device, so it must not appear after a
        // refused one.
        EXPECT_FALSE(log.containsPrefix("[JUCE] AudioDevice[initialise]"));
    }
    EXPECT_FALSE(JuceEngine::getInstance().isInitialised());
    EXPECT_EQ(JuceEngine::getInstance().getDeviceManager().getCurrentAudioDevice(), nullptr) << "nothing plays into memory";
    EXPECT_FALSE(listsVirtualDevice(callQuietly("getOutputDevices")));
    EXPECT_FALSE(listsVirtualDevice(callQuietly("getInputDevices")));
    EXPECT_EQ(callQuietly("initialise"), unavailable) << "every later start tries again and fails alike";

    // The application's start-up, through its engine client on the same channel.
    tramelo::TrameloEngine::attach(link.application());
    const EngineLogCapture quiet;
    const auto started = tramelo::TrameloEngine::initialise();
    // The client's answer travels over the same channel, so the loop has to be pumped until it
    // arrives.
    ASSERT_TRUE(pumpUntil([&] { return started.isDone(); }));
    EXPECT_FALSE(started.outcome().value());
    // No start-up result, so no diagnostic code: the first failure is final
    // and the editor shows the recovery card at once.
    EXPECT_EQ(tramelo::TrameloEngine::lastPlaybackStartupResult(), nullptr);
    // After the first attempt, with no diagnostic code, the decision is not to retry, and the
    // delay is zero.
    EXPECT_EQ(tramelo::decideStartupRetry(1, std::nullopt), (tramelo::AudioStartupRetryDecision { false, std::chrono::milliseconds(0) }));
}

TEST_P(NoAudioOutputTest, AskingForTheVirtualDeviceStartsAgain)
{
    // The refused start comes first, so the test shows that a failure does not block a later start
    // in the same engine. The request alone changes the outcome.
    ASSERT_EQ(callQuietly("initialise").errorCode, "audio_output_unavailable");
    tramelo::testing::requestVirtualAudioDevice();
    EXPECT_EQ(callQuietly("initialise"), MethodReply::makeSuccess({}));
    EXPECT_EQ(JuceEngine::getInstance().devices().getCurrentOutputDeviceName(), VirtualAudioIODevice::deviceName);
    EXPECT_TRUE(listsVirtualDevice(callQuietly("getOutputDevices")));
}

// Each test runs once per machine. The last argument makes the machine's name part of the test
// name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Machines, NoAudioOutputTest,
                         ::testing::Values(Machine { "NoSoundHardware", [](auto&) {} },
                                           Machine { "OutputThatCannotOpen",
                                                     [](juce::OwnedArray<juce::AudioIODeviceType>& types) {
                                                         // The OwnedArray takes ownership of the new object
                                                         // and deletes it.
                                                         types.add(new UnopenableDeviceType());
                                                     } }),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tramelo_engine::testing
