/*
 * Checks when objects the engine has retired are really destroyed, using weak pointers or a
 * destruction record to see it from outside. Rendered blocks move the epoch on, and a collection
 * or timer call then releases what has waited long enough and has no other owner. A closed device
 * or an engine shutdown releases it without that wait. The last test stands apart and covers when
 * the virtual audio device type is offered.
 */
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <thread>

namespace tramelo_engine::testing
{
namespace
{
class JuceEngineRetirementTest : public EngineTest
{
protected:
    // Rendering is what advances the epoch here, one step per block; elapsed time plays no part.
    // It needs an open device, which is why callers assert device() first.
    void advanceEpochs(int count) { device()->renderBlocks(count); }
};

TEST_F(JuceEngineRetirementTest, ProcessorsWaitEightEpochsAndForOtherOwners)
{
    initialiseQuietly();
    ASSERT_NE(device(), nullptr);
    std::weak_ptr<juce::AudioProcessor> alone;
    std::shared_ptr<juce::AudioProcessor> held = std::make_shared<ConstantSourceProcessor>(0.0f);
    {
        const std::lock_guard<std::recursive_mutex> lock(JuceEngineTestAccess::engineMutex(*engine));
        // The weak pointer watches a processor whose only owner will be the retire list, since the
        // local pointer is moved in. The other processor keeps a second owner in the test, so the
        // two separate the epoch rule from the ownership rule.
        auto single = std::make_shared<ConstantSourceProcessor>(0.0f);
        alone = single;
        engine->retireProcessor(std::move(single));
        engine->retireProcessor(held);
        // A null pointer adds no entry, so three calls leave a count of two.
        engine->retireProcessor(nullptr);
    }
    EXPECT_EQ(engine->getRetiredProcessorCount(), 2u);
    EXPECT_TRUE(engine->isTimerRunning());

    // Seven blocks and then one more put the checks on both sides of the limit of eight.
    advanceEpochs(7);
    engine->collectRetiredObjects();
    EXPECT_FALSE(alone.expired()) << "7 epochs are not enough";

    advanceEpochs(1);
    engine->collectRetiredObjects();
    EXPECT_TRUE(alone.expired());
    EXPECT_EQ(engine->getRetiredProcessorCount(), 1u) << "still held elsewhere";

    // Epochs alone could not free this one while the test held it. The eight further blocks bring
    // the total to sixteen.
    held.reset();
    advanceEpochs(8); // automation snapshots replaced while the engine started wait sixteen
    engine->timerCallback();
    EXPECT_EQ(engine->getRetiredProcessorCount(), 0u);
    EXPECT_FALSE(engine->isTimerRunning()) << "the timer stops once every list is empty";
}

// Routing on the MIDI-input thread takes its own reference to the row voice
// and holds it while it prepares the note. A voice withdrawn meanwhile, with
// its instrument, still goes on the message thread: the instrument waits in
// the retire list until that reference is let go, instead of going with it.
TEST_F(JuceEngineRetirementTest, AWithdrawnRowVoiceHeldByTheMidiInputThreadIsDestroyedOnTheMessageThread)
{
    initialiseQuietly();
    ASSERT_NE(device(), nullptr);
    // The record is shared with the test so that it outlives the effect and can still be read
    // after the destructor has run.
    auto where = std::make_shared<DestructionWatchEffect::Record>();
    const int rowId = JuceEngineTestAccess::rows(*engine).front().rowId;
    JuceEngineTestAccess::publishLiveRowVoice(*engine, rowId, std::make_shared<DestructionWatchEffect>(where));

    // Both events are manual-reset and stay signalled, so it does not matter which thread arrives
    // first.
    juce::WaitableEvent held { true };
    juce::WaitableEvent letGo { true };
    std::thread midiInput([&] {
        auto voice = JuceEngineTestAccess::liveRowVoice(*engine);
        // Signalled only once the reference is taken; otherwise the row could be disarmed before
        // the thread had a voice to hold.
        held.signal();
        letGo.wait(-1);
        voice.reset();
    });
    ASSERT_TRUE(held.wait(-1));
    engine->liveMidi().disarmLiveMidiInstrumentRow();
    // Three rounds make 24 epochs, well past the waits of eight and sixteen, so only the thread's
    // reference can be keeping the instrument alive.
    for (int round = 0; round < 3; ++round)
    {
        advanceEpochs(8);
        engine->timerCallback();
    }
    EXPECT_FALSE(where->destroyed.load()) << "the MIDI-input thread still holds it";
    letGo.signal();
    // The join guarantees that the thread has dropped its reference before the next check, which
    // shows that dropping it destroyed nothing.
    midiInput.join();
    EXPECT_FALSE(where->destroyed.load()) << "not by the thread that let go";
    advanceEpochs(8);
    engine->timerCallback();
    EXPECT_TRUE(where->destroyed.load());
    EXPECT_TRUE(where->onMessageThread.load());
}

TEST_F(JuceEngineRetirementTest, AStoppedDeviceLetsEverythingRetiredGo)
{
    initialiseQuietly();
    ASSERT_NE(device(), nullptr);
    std::weak_ptr<juce::AudioProcessor> retired;
    {
        const std::lock_guard<std::recursive_mutex> lock(JuceEngineTestAccess::engineMutex(*engine));
        auto processor = std::make_shared<ConstantSourceProcessor>(0.0f);
        retired = processor;
        engine->retireProcessor(std::move(processor));
        engine->setLoopRegion(true, 1.0, 2.0); // retires the previous loop snapshot
    }
    // No block has been rendered since the processor was retired, so the timer must leave it
    // alone.
    engine->timerCallback();
    EXPECT_FALSE(retired.expired()) << "the device may still be rendering it";

    // With the device closed no callback can still be using the objects, so one timer call is
    // enough and no epochs have to pass.
    engine->getDeviceManager().closeAudioDevice();
    engine->timerCallback();
    EXPECT_TRUE(retired.expired());
    EXPECT_FALSE(engine->isTimerRunning()) << "nothing is left to wait for";
}

TEST_F(JuceEngineRetirementTest, WithoutRenderingNothingIsFreedAndTheTimerKeepsRunning)
{
    // The engine is not initialised yet, so nothing moves the epoch on. Unlike after the closed
    // device in the test above, the entry stays and the timer goes on waiting.
    std::weak_ptr<juce::AudioProcessor> watched;
    {
        auto processor = std::make_shared<ConstantSourceProcessor>(0.0f);
        watched = processor;
        engine->retireProcessor(std::move(processor));
    }
    engine->timerCallback();
    EXPECT_FALSE(watched.expired());
    EXPECT_TRUE(engine->isTimerRunning());
    initialiseQuietly();
    const EngineLogCapture quiet;
    engine->shutdownEngine();
    EXPECT_TRUE(watched.expired()) << "shutdown empties the lists";
}

TEST_F(JuceEngineRetirementTest, DeviceStateLineWithoutADevice)
{
    EngineLogCapture log;
    engine->devices().logDeviceState("probe");
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "[JUCE] AudioDevice[probe]: none" }));
}

TEST(EngineAudioDeviceManager, VirtualTypeOnlyWhenRequestedAndThenFirst)
{
    // The variable's name is held in two places, by the device type and by the test support. If
    // they differed, the cases below would set a variable that the manager does not read.
    EXPECT_STREQ(VirtualAudioIODeviceType::requestVariable, tramelo::testing::virtualAudioVariable);
    struct Case
    {
        const char* value; // null: the variable is not set
        bool listed;
    };
    // Only the exact value "1" counts as a request; "yes" is treated like an unset variable.
    const Case cases[] = { { nullptr, false }, { "0", false }, { "yes", false }, { "1", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        if (c.value != nullptr)
            setenv(tramelo::testing::virtualAudioVariable, c.value, 1);
        else
            tramelo::testing::withdrawVirtualAudioRequest();
        // Made afresh after the variable is set, so each case is judged on its own value.
        EngineAudioDeviceManager manager;
        juce::OwnedArray<juce::AudioIODeviceType> types;
        manager.createAudioDeviceTypes(types);
        bool listed = false;
        for (const auto* type : types)
            listed = listed || type->getTypeName() == VirtualAudioIODeviceType::typeName;
        EXPECT_EQ(listed, c.listed);
        if (c.listed)
        {
            EXPECT_EQ(types.getFirst()->getTypeName(), VirtualAudioIODeviceType::typeName) << "asked for, it is the default";
        }
    }
    // The environment belongs to the whole process, so the request is put back for tests that run
    // later.
    tramelo::testing::requestVirtualAudioDevice();
}

} // namespace
} // namespace tramelo_engine::testing
