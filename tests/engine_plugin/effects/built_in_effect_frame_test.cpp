/*
 * Exercises the frame shared by the built-in effects through small concrete subclasses and checks
 * what the frame itself decides: fixed answers, bus layouts, saved state, input conditioning,
 * channel handling and the numeric helpers. Each test builds its own effects, so no state passes
 * between tests. The audio tests follow one path: set parameters, call prepareToPlay, fill a
 * buffer with a constant, run processBlock in place and read the same buffer back. The last tests
 * call the free helpers, the biquad stage and the raw parameter lookup directly.
 */
#include "tests/engine_plugin/effects/frame_test_effect.h"

#include "engine_plugin/engine/simple_gain_processor.h"
#include "engine_plugin/effects/effect_biquad.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace tramelo_engine::testing
{
namespace
{
juce::AudioBuffer<float> constantFrameBuffer(int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    // A newly built AudioBuffer has undefined contents, so each channel is filled over its whole
    // length before use.
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), value, samples);
    return buffer;
}

TEST(BuiltInEffectFrame, FixedAnswersBusesAndDeclarations)
{
    FrameTestEffect effect;
    EXPECT_EQ(effect.getName(), "Frame Test");
    EXPECT_EQ(effect.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(effect.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(effect.getTotalNumInputChannels(), 2);
    EXPECT_FALSE(effect.hasEditor());
    EXPECT_EQ(effect.createEditor(), nullptr);
    EXPECT_FALSE(effect.acceptsMidi() || effect.producesMidi());
    EXPECT_EQ(effect.getNumPrograms(), 1);
    EXPECT_EQ(effect.getProgramName(0), "");
    EXPECT_EQ(effect.getParameterTree().state.getType().toString(), "savedParams");

    const auto& parameters = effect.getParameters();
    // A fatal check, because the loop below indexes four entries. The ids also pin the declaration
    // order, since they are compared by position.
    ASSERT_EQ(parameters.size(), 4);
    const char* ids[] = { "cutoff", "level", "enabled", "mode" };
    const char* units[] = { "Hz", "", "", "" };
    for (int i = 0; i < 4; ++i)
    {
        // getParameters() hands out base-class pointers; the id and version hint are only
        // reachable through the derived type.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameters[i]);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->getParameterID(), ids[i]);
        EXPECT_EQ(withId->getVersionHint(), 0);
        EXPECT_EQ(withId->getLabel(), units[i]) << ids[i];
    }
}

class NamedFrameEffect : public BuiltInEffectProcessor
{
public:
    // The name passes through the helper while the base-class argument is evaluated, so that call
    // finishes before the base constructor runs. Declarations are closed in the body without
    // adding a parameter.
    explicit NamedFrameEffect(const char* name) : BuiltInEffectProcessor(frameEffectNameAfterJuceStarts(name)) { finishParameterDeclarations(); }
    void prepareToPlay(double, int) override {}

protected:
    void processEffect(juce::AudioBuffer<float>&) override {}
};

// One class is used for all names, so the display name alone can change the answer. Lowercase
// "reverb" shows that the match is case-sensitive.
TEST(BuiltInEffectFrame, EditorFlagByDisplayName)
{
    for (const auto* name : { "De-Esser", "EQ Parametric", "Distortion", "Delay", "Reverb" })
        EXPECT_TRUE(NamedFrameEffect(name).hasEditor()) << name;
    for (const auto* name : { "Compressor", "EQ 3-Band", "Chorus", "reverb" })
        EXPECT_FALSE(NamedFrameEffect(name).hasEditor()) << name;
}

TEST(BuiltInEffectFrame, LayoutsMonoOrStereoWithMatchingInput)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input;
        Set output;
        bool supported;
    };
    // The 5.1 row has equal input and output yet is refused, so matching sets are not enough: they
    // must also be mono or stereo.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },          { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },           { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    FrameTestEffect effect;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        EXPECT_EQ(effect.checkBusesLayoutSupported(layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST(BuiltInEffectFrame, StateRoundTripAndRefusedBlocks)
{
    FrameTestEffect source;
    // setValueNotifyingHost takes normalised values from 0 to 1, not Hz or dB. The comparison
    // after restoring uses getValue(), also normalised, so one loop serves all four parameters.
    source.cutoff->setValueNotifyingHost(0.9f);
    source.level->setValueNotifyingHost(0.25f);
    source.enabled->setValueNotifyingHost(1.0f);
    source.mode->setValueNotifyingHost(1.0f);
    juce::MemoryBlock block;
    source.getStateInformation(block);

    FrameTestEffect restored;
    restored.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(restored.getParameters()[i]->getValue(), source.getParameters()[i]->getValue()) << i;

    // Another root tag, random bytes and nothing at all change nothing.
    juce::MemoryBlock otherTag;
    // This block is validly encoded XML, so it decodes without trouble and only its root tag can
    // cause the refusal. The noise block covers data that does not decode.
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("otherParams"), otherTag);
    juce::MemoryBlock noise(64);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random(7);
    random.fillBitsRandomly(noise.getData(), noise.getSize());
    for (const auto* refused : { &otherTag, &noise })
    {
        // A new effect for each block keeps a change made by one from being blamed on the other.
        FrameTestEffect fresh;
        fresh.setStateInformation(refused->getData(), static_cast<int>(refused->getSize()));
        EXPECT_FLOAT_EQ(fresh.cutoff->get(), 1000.0f);
        EXPECT_EQ(fresh.mode->getIndex(), 1);
    }
}

TEST(BuiltInEffectFrame, NonFiniteInputNeverReachesTheHistory)
{
    FrameTestEffect effect;
    effect.prepareToPlay(48000.0, 64);
    juce::MidiBuffer midi;
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        auto buffer = constantFrameBuffer(2, 64, bad);
        effect.processBlock(buffer, midi);
        // The second, ordinary block is what reveals damaged history: a NaN held in recursive
        // filter state would keep coming out after the bad input had ended.
        auto next = constantFrameBuffer(2, 64, 0.5f);
        effect.processBlock(next, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)) && std::isfinite(next.getSample(c, i)));
    }
}

// Keeps the first sample of each channel as the effect's DSP receives it.
class InputProbeEffect : public FrameTestEffect
{
public:
    // Holds two channels, so the probe must not be given wider buffers. A mono block writes only
    // the first element and leaves the second from the previous run.
    std::array<float, 2> seen {};

protected:
    void processEffect(juce::AudioBuffer<float>& buffer) override
    {
        // Read before the base class runs, because processing overwrites the buffer in place.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            seen[static_cast<size_t>(c)] = buffer.getSample(c, 0);
        FrameTestEffect::processEffect(buffer);
    }
};

TEST(BuiltInEffectFrame, InputBeyondTheCeilingIsClippedToIt)
{
    // 999.75 passes unchanged while 1000.5 is clipped, which brackets the ceiling. The tiny
    // 1.0e-30 must arrive exactly, not flushed to zero.
    const struct
    {
        float in;
        float seen;
    } cases[] = {
        { 1.0e30f, effectInputCeiling },  { -1.0e30f, -effectInputCeiling }, { 3.0e38f, effectInputCeiling },
        { 1000.5f, effectInputCeiling },  { 999.75f, 999.75f },              { -0.3f, -0.3f },
        { 1.0e-30f, 1.0e-30f },           { 0.0f, 0.0f },
    };
    InputProbeEffect effect;
    effect.prepareToPlay(48000.0, 64);
    juce::MidiBuffer midi;
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.in);
        for (const int channels : { 1, 2 })
        {
            auto buffer = constantFrameBuffer(channels, 64, row.in);
            effect.processBlock(buffer, midi);
            for (int c = 0; c < channels; ++c)
                EXPECT_EQ(effect.seen[static_cast<size_t>(c)], row.seen) << channels << " channels, channel " << c;
        }
    }
}

TEST(BuiltInEffectFrame, OnlyTheFirstTwoChannelsAreProcessed)
{
    FrameTestEffect effect;
    effect.level->setValueNotifyingHost(0.0f); // -24 dB
    effect.prepareToPlay(44100.0, 32);
    auto buffer = constantFrameBuffer(3, 32, 0.25f);
    juce::MidiBuffer midi;
    effect.processBlock(buffer, midi);
    EXPECT_LT(buffer.getSample(0, 31), 0.25f);
    EXPECT_EQ(buffer.getSample(0, 31), buffer.getSample(1, 31));
    EXPECT_EQ(buffer.getSample(2, 31), 0.25f) << "channels beyond the second are left alone";

    auto mono = constantFrameBuffer(1, 32, 0.25f);
    // A fresh effect with the same level, rate and block length starts without the stereo run's
    // history, which the exact comparison below needs.
    FrameTestEffect fresh;
    fresh.level->setValueNotifyingHost(0.0f);
    fresh.prepareToPlay(44100.0, 32);
    fresh.processBlock(mono, midi);
    EXPECT_EQ(mono.getSample(0, 31), buffer.getSample(0, 31)) << "mono is processed like either stereo side";
}

TEST(BuiltInEffectFrame, SharedNumericRules)
{
    EXPECT_EQ(sanitiseSampleRate(std::numeric_limits<double>::quiet_NaN()), 44100.0);
    EXPECT_EQ(sanitiseSampleRate(std::numeric_limits<double>::infinity()), 44100.0);
    EXPECT_EQ(sanitiseSampleRate(4000.0), 8000.0);
    EXPECT_EQ(sanitiseSampleRate(96000.0), 96000.0);
    EXPECT_EQ(scratchCapacity(512), 8192);
    EXPECT_EQ(scratchCapacity(10000), 10000);
    // The last two arguments are the lowest frequency and the margin kept below half the rate: 5
    // Hz rises to 20, NaN also gives 20, and 30000 falls to 48000 / 2 - 10 = 23990.
    EXPECT_EQ(clampFilterFrequency(5.0f, 48000.0, 20.0f, 10.0f), 20.0f);
    EXPECT_EQ(clampFilterFrequency(std::numeric_limits<float>::quiet_NaN(), 48000.0, 20.0f, 10.0f), 20.0f);
    EXPECT_EQ(clampFilterFrequency(30000.0f, 48000.0, 20.0f, 10.0f), 23990.0f);
    EXPECT_EQ(effectGainToDecibels(0.0f), -100.0f);
    // A gain of 1.0e-9 would be -180 dB, so the floor of -100 applies. In the other direction,
    // -100 dB gives exactly zero.
    EXPECT_EQ(effectGainToDecibels(1.0e-9f), -100.0f);
    EXPECT_NEAR(effectGainToDecibels(0.5f), -6.0206f, 1.0e-3f);
    EXPECT_EQ(effectDecibelsToGain(-100.0f), 0.0f);
    EXPECT_NEAR(effectDecibelsToGain(6.0206f), 2.0f, 1.0e-4f);
    // 10 ms at 8000 Hz is 80 samples, hence exp(-1/80); an unraised 1000 Hz would give exp(-1/10).
    // The optional third argument below advances four samples per step, giving exp(-4/80).
    EXPECT_NEAR(onePoleCoefficient(10.0f, 1000.0), std::exp(-1.0f / 80.0f), 1.0e-6f) << "rate raised to 8000";
    EXPECT_NEAR(onePoleCoefficient(10.0f, 8000.0, 4), std::exp(-4.0f / 80.0f), 1.0e-6f);

    // The scratch is half as long as the input, so the copy has to stop at 8 samples. Index 7 on
    // the right channel is the last one it fills.
    juce::AudioBuffer<float> scratch(2, 8);
    const auto mono = constantFrameBuffer(1, 16, 0.5f);
    copyInputToScratch(mono, scratch);
    EXPECT_EQ(scratch.getSample(1, 7), 0.5f) << "a mono block is processed as identical left and right";
}

TEST(BuiltInEffectFrame, BiquadCoefficientsAreWrittenInPlaceWithoutAllocating)
{
    BiquadStage stage;
    {
        const tramelo::testing::ScopedAllocationCount counting;
        // The stage is built before counting begins and the count is zeroed here, so only
        // setCoefficients is measured.
        tramelo::testing::resetCountedAllocations();
        // The order is b0, b1, b2, a0, a1, a2. Dividing by a0 = 2 gives b0 = 1, b1 = 2 and a1 =
        // 0.5, so the impulse yields 1, then 2 - 0.5 * 1 = 1.5.
        stage.setCoefficients({ 2.0f, 4.0f, 6.0f, 2.0f, 1.0f, 0.5f });
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
    }
    // An impulse shows b0 and the a1 feedback: 1, 2 - 0.5, ...
    float impulse[2] = { 1.0f, 0.0f };
    float* channels[] = { impulse };
    juce::dsp::AudioBlock<float> block(channels, 1, 2);
    stage.process(block);
    EXPECT_EQ(impulse[0], 1.0f) << "normalised by a0";
    EXPECT_EQ(impulse[1], 1.5f) << "normalised by a0";
}

TEST(BuiltInEffectFrame, RawParameterSlotsOnlyForBuiltIns)
{
    FrameTestEffect effect;
    effect.level->setValueNotifyingHost(0.75f);
    // The slot holds the value in dB, not the normalised one: level spans -24 upwards, and 0.75 of
    // a 48 dB span gives -24 + 36 = 12.
    auto* slot = builtInEffectParameter(effect, "level");
    ASSERT_NE(slot, nullptr);
    EXPECT_FLOAT_EQ(slot->load(), 12.0f) << "in the parameter's own unit";
    EXPECT_EQ(builtInEffectParameter(effect, "nothing"), nullptr);
    SimpleGainProcessor gain;
    EXPECT_EQ(builtInEffectParameter(gain, "volume"), nullptr);
}

} // namespace
} // namespace tramelo_engine::testing
