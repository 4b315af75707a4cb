/*
 * Frames a block around an effect's own processing and keeps its parameters and saved state. A
 * block is cut where lane writes fall inside it, and each piece with samples and channels is
 * cleaned, limited, handed to processEffect and cleaned again. Parameters join the tree through
 * the declare functions before finishParameterDeclarations gives it a state. A restore passes
 * through a strict reader, loses its unreadable values, replaces the state and is then matched to
 * what the parameters really hold. The free functions at the end are numeric rules with defined
 * answers for zero, NaN and out-of-range input.
 */
#include "engine_plugin/effects/built_in_effect_processor.h"

#include "embedding/common/strict_number.h"
#include "engine_plugin/effects/effect_state_block.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
// The parameter tree's own layout: one "PARAM" child per parameter.
const juce::Identifier parameterType("PARAM");
const juce::Identifier idProperty("id");
const juce::Identifier valueProperty("value");

bool isReadableValue(const juce::var& value)
{
    // Only text is examined; a value already held as a number passes. JUCE reads XML attributes
    // back as strings, so values restored from XML take the strict path below.
    if (! value.isString())
        return true;
    return tramelo::parseStrictDecimal(value.toString().toStdString()).has_value();
}

// A value that is no finite number (damage, or "nan", which would pass the
// parameter's range into the DSP) is left out: the parameter takes its default.
void dropUnreadableValues(juce::ValueTree& state)
{
    // A ValueTree is a handle to shared data, so changing the by-value child changes the caller's
    // tree.
    for (auto child : state)
        if (child.hasType(parameterType) && child.hasProperty(valueProperty)
            && ! isReadableValue(child.getProperty(valueProperty)))
            child.removeProperty(valueProperty, nullptr);
}
} // namespace

// The null argument means no undo manager. The tree has no state yet, which JUCE requires while
// parameters are still being added.
BuiltInEffectProcessor::BuiltInEffectProcessor(juce::String displayName)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr), name(std::move(displayName))
{
}

BuiltInEffectProcessor::~BuiltInEffectProcessor() = default;

bool BuiltInEffectProcessor::hasEditor() const
{
    // The match is exact and case-sensitive, so a changed display name silently loses its editor.
    static const juce::StringArray withEditor { "De-Esser", "EQ Parametric", "Distortion", "Delay", "Reverb" };
    return withEditor.contains(name, false);
}

void BuiltInEffectProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    clearExtraOutputChannels(buffer);
    // updateParameters runs before each part, so a part hears the lane values due at its start.
    forEachPart(buffer.getNumSamples(), [&](int start, int length) { processPart(buffer, start, length); });
}

void BuiltInEffectProcessor::processPart(juce::AudioBuffer<float>& buffer, int start, int length)
{
    const int channels = std::min(buffer.getNumChannels(), 2);
    // Tested before the channel count, so an empty block reaches processEmptyBlock even when the
    // buffer has no channels.
    if (length == 0)
    {
        processEmptyBlock();
        return;
    }
    if (channels == 0)
        return;
    // Channels beyond the second are left as they are.
    juce::AudioBuffer<float> firstTwo(buffer.getArrayOfWritePointers(), channels, start, length);
    // Cleaning must come first: the limiter lets NaN through and would turn an infinite sample
    // into a full 1000 instead of 0. The buffer only refers to the caller's memory, so this all
    // happens in place.
    cleanInput(firstTwo);
    limitInputLevel(firstTwo);
    processEffect(firstTwo);
    // A feedback or latency line can still overflow where it adds what it
    // gives back to a mix; such an output leaves as silence, never as NaN or
    // infinity.
    for (int channel = 0; channel < channels; ++channel)
        replaceNonFiniteSamples(firstTwo.getWritePointer(channel), firstTwo.getNumSamples());
}

float BuiltInEffectProcessor::perBlockStepForPart(float coefficient) const noexcept
{
    // An undivided block takes the coefficient exactly as given. The second test also keeps a zero
    // block length out of the division.
    if (currentPartLength >= currentBlockLength || currentBlockLength <= 0)
        return coefficient;
    // What is left after the step, (1 - c), shrinks by its share per part.
    const double share = static_cast<double>(currentPartLength) / static_cast<double>(currentBlockLength);
    // With c = 0.5 and a 128-sample part of a 512-sample block, the share is 0.25 and the step is
    // 1 - 0.5^0.25, about 0.159. Four such parts leave 0.5 of the distance, as one whole step
    // does. The clamp keeps the base of the power from going negative, which would give NaN for a
    // fractional share.
    return static_cast<float>(1.0 - std::pow(1.0 - static_cast<double>(std::clamp(coefficient, 0.0f, 1.0f)), share));
}

void BuiltInEffectProcessor::cleanInput(juce::AudioBuffer<float>& firstTwo) noexcept
{
    for (int channel = 0; channel < firstTwo.getNumChannels(); ++channel)
        replaceNonFiniteSamples(firstTwo.getWritePointer(channel), firstTwo.getNumSamples());
}

void BuiltInEffectProcessor::limitInputLevel(juce::AudioBuffer<float>& firstTwo) noexcept
{
    for (int channel = 0; channel < firstTwo.getNumChannels(); ++channel)
        limitToInputCeiling(firstTwo.getWritePointer(channel), firstTwo.getNumSamples());
}

void BuiltInEffectProcessor::clearExtraOutputChannels(juce::AudioBuffer<float>& buffer) const noexcept
{
    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear(channel, 0, buffer.getNumSamples());
}

void BuiltInEffectProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    // copyState first brings the tree up to date with the current parameter values. Without XML
    // the destination stays as it was.
    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary(*xml, destination);
}

void BuiltInEffectProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A negative size would become a huge one in the cast to size_t below.
    if (sizeInBytes <= 0)
        return;
    auto restored = readEffectStateBlock(data, static_cast<std::size_t>(sizeInBytes), parameters.state.getType());
    if (! restored.has_value())
        return;
    dropUnreadableValues(*restored);
    parameters.replaceState(*restored);
    // Must follow replaceState, because it compares the tree with the values the parameters took
    // from it.
    settleSavedValues();
}

// The tree keeps a restored text the parameter did not take as it was (out of
// its range, or missing) until the parameter next moves; write what the effect
// runs with, so that the next save holds it.
void BuiltInEffectProcessor::settleSavedValues()
{
    for (auto child : parameters.state)
    {
        if (! child.hasType(parameterType))
            continue;
        // A child whose id matches no declared parameter stays in the tree unchanged.
        const auto* running = parameters.getRawParameterValue(child.getProperty(idProperty).toString());
        if (running == nullptr)
            continue;
        const float value = running->load();
        // A missing property would read as 0 and look equal to a parameter running at 0, so its
        // absence is tested separately. For example, a saved 30 for a range ending at 24 runs as
        // 24, and 24 is written back.
        if (! child.hasProperty(valueProperty) || static_cast<float>(child.getProperty(valueProperty)) != value)
            child.setProperty(valueProperty, value, nullptr);
    }
}

bool BuiltInEffectProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    // Input and output must match, so mono in with stereo out is refused.
    return layouts.getMainInputChannelSet() == output;
}

std::shared_ptr<void> BuiltInEffectProcessor::watchDirectWrites(const juce::String&)
{
    return {};
}

std::atomic<float>* BuiltInEffectProcessor::rawParameter(const juce::String& parameterId) const
{
    return parameters.getRawParameterValue(parameterId);
}

template <typename Parameter>
BuiltInEffectProcessor::Declared<Parameter> BuiltInEffectProcessor::declare(std::unique_ptr<Parameter> parameter)
{
    // The id is copied now because the move below empties the pointer.
    const juce::String id = parameter->getParameterID();
    // The value slot exists only once the parameter has been added. Ids must be unique: JUCE
    // refuses a repeated one, which leaves the parameter pointer null while the lookup finds the
    // first one's slot.
    auto* added = dynamic_cast<Parameter*>(parameters.createAndAddParameter(std::move(parameter)));
    return { added, parameters.getRawParameterValue(id) };
}

BuiltInEffectProcessor::Declared<juce::AudioParameterFloat> BuiltInEffectProcessor::declareFloat(
    const juce::String& id, const juce::String& parameterName, juce::NormalisableRange<float> range,
    float defaultValue, const juce::String& unitLabel)
{
    return declare(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID { id, 0 }, parameterName, range, defaultValue,
        juce::AudioParameterFloatAttributes().withLabel(unitLabel)));
}

BuiltInEffectProcessor::Declared<juce::AudioParameterFloat> BuiltInEffectProcessor::declareFloat(
    const juce::String& id, const juce::String& parameterName, juce::NormalisableRange<float> range,
    float defaultValue)
{
    return declare(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { id, 0 }, parameterName, range,
                                                               defaultValue, juce::AudioParameterFloatAttributes()));
}

BuiltInEffectProcessor::Declared<juce::AudioParameterBool> BuiltInEffectProcessor::declareBool(
    const juce::String& id, const juce::String& parameterName, bool defaultValue)
{
    return declare(std::make_unique<juce::AudioParameterBool>(juce::ParameterID { id, 0 }, parameterName, defaultValue));
}

BuiltInEffectProcessor::Declared<juce::AudioParameterChoice> BuiltInEffectProcessor::declareChoice(
    const juce::String& id, const juce::String& parameterName, const juce::StringArray& choices, int defaultIndex)
{
    return declare(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { id, 0 }, parameterName, choices,
                                                                defaultIndex));
}

void BuiltInEffectProcessor::finishParameterDeclarations()
{
    // Assigning a valid tree makes JUCE attach the declared parameters to it, so a parameter
    // declared later would break its rule that all of them come before the state.
    parameters.state = juce::ValueTree(juce::Identifier(stateType));
}

std::atomic<float>* builtInEffectParameter(juce::AudioProcessor& processor, const juce::String& parameterId)
{
    if (auto* builtIn = dynamic_cast<BuiltInEffectProcessor*>(&processor))
        return builtIn->rawParameter(parameterId);
    return nullptr;
}

void limitToInputCeiling(float* samples, int count) noexcept
{
    // The sample is the first argument on purpose: std::max and std::min return their first
    // argument when a comparison with NaN fails, so NaN survives. Swapped, NaN would become a
    // full-scale limit value.
    for (int i = 0; i < count; ++i)
        samples[i] = std::min(std::max(samples[i], -effectInputCeiling), effectInputCeiling);
}

double sanitiseSampleRate(double sampleRate) noexcept
{
    // The maximum below would let both NaN and positive infinity through. A rate of 0 is finite
    // and becomes 8000.
    if (! std::isfinite(sampleRate))
        return 44100.0;
    return std::max(sampleRate, 8000.0);
}

int scratchCapacity(int maximumExpectedSamplesPerBlock) noexcept
{
    return std::max(maximumExpectedSamplesPerBlock, 8192);
}

float clampFilterFrequency(float frequency, double sampleRate, float low, float margin) noexcept
{
    const auto rate = static_cast<float>(sanitiseSampleRate(sampleRate));
    // The upper limit stays at least 10 above low, so the range cannot turn over at low rates. At
    // 44100 with a margin of 100 it is 21950.
    const float upper = std::max(rate / 2.0f - margin, low + 10.0f);
    // Written as a negation so that NaN also ends at low.
    if (! (frequency >= low))
        return low;
    return std::min(frequency, upper);
}

juce::AudioBuffer<float> BuiltInEffectProcessor::cleanedBypassCopy(const juce::AudioBuffer<float>& source, int start,
                                                                   int length, juce::AudioBuffer<float>& scratch) noexcept
{
    const int channels = std::min({ 2, source.getNumChannels(), scratch.getNumChannels() });
    // The returned buffer refers to the scratch memory: it is valid only while the scratch lives,
    // and the next call overwrites it. The length must not exceed the scratch's samples, which
    // passBypassedBlock ensures by its piece size.
    juce::AudioBuffer<float> copy(scratch.getArrayOfWritePointers(), channels, length);
    for (int channel = 0; channel < channels; ++channel)
        copy.copyFrom(channel, 0, source, channel, start, length);
    cleanInput(copy);
    limitInputLevel(copy);
    return copy;
}

void copyInputToScratch(const juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& scratch) noexcept
{
    const int channels = std::min(block.getNumChannels(), scratch.getNumChannels());
    const int samples = std::min(block.getNumSamples(), scratch.getNumSamples());
    // Only the block's part: clearing the whole capacity would write pages
    // no block of the expected size uses, on the audio thread.
    for (int channel = 0; channel < scratch.getNumChannels(); ++channel)
        juce::FloatVectorOperations::clear(scratch.getWritePointer(channel), samples);
    // Channels are counted even when the block is flagged as cleared; their copy is skipped
    // because the scratch is already zero.
    int copied = 0;
    for (int channel = 0; channel < channels; ++channel, ++copied)
        if (! block.hasBeenCleared())
            scratch.copyFrom(channel, 0, block, channel, 0, samples);
    if (copied == 1 && scratch.getNumChannels() > 1)
        scratch.copyFrom(1, 0, scratch, 0, 0, samples);
}

float effectGainToDecibels(float gain) noexcept
{
    // Zero, negative and NaN gains take the floor here, before the logarithm. A gain of 0.5 gives
    // about -6.02 dB, and 0.000001 would give -120 but is held at -100.
    if (! (gain > 0.0f))
        return -100.0f;
    return std::max(20.0f * std::log10(gain), -100.0f);
}

float effectDecibelsToGain(float decibels) noexcept
{
    // The floor maps to exactly 0 rather than 0.00001, so a silent gain survives the trip to
    // decibels and back. NaN also gives 0.
    return decibels > -100.0f ? std::pow(10.0f, decibels / 20.0f) : 0.0f;
}

float onePoleCoefficient(float milliseconds, double sampleRate, int samplesPerStep) noexcept
{
    const double denominator = static_cast<double>(milliseconds) * 0.001 * sanitiseSampleRate(sampleRate);
    // A zero, negative or NaN time gives 0, the limit the exponential reaches as the time shrinks
    // to nothing.
    if (! (denominator > 0.0))
        return 0.0f;
    // For 10 ms at 48000 the denominator is 480 samples: one sample per step gives about 0.9979,
    // and 480 per step gives about 0.368.
    return static_cast<float>(std::exp(-static_cast<double>(samplesPerStep) / denominator));
}

} // namespace tramelo_engine
