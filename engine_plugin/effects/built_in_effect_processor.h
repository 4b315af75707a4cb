#pragma once

#include "embedding/common/non_finite_samples.h"
#include "engine_plugin/effects/split_parameter_writes.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>

namespace tramelo_engine
{

// What every built-in insert effect shares: stereo "Input"/"Output" buses, a
// parameter tree whose state is a "savedParams" tree, the fixed answers to the
// processor queries, and the common frame of a processed block. An effect
// declares its parameters in its constructor, then calls
// finishParameterDeclarations, and implements processEffect.
class BuiltInEffectProcessor : public juce::AudioProcessor
{
public:
    explicit BuiltInEffectProcessor(juce::String displayName);
    ~BuiltInEffectProcessor() override;

    const juce::String getName() const override { return name; }
    void releaseResources() override {}
    // Guards the block, clears extra outputs, replaces non-finite samples,
    // reads the parameters once, then runs the effect on the first two
    // channels, whose non-finite output samples become 0. A block with lane
    // writes inside it runs as one such block per part between them.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) final;
    using juce::AudioProcessor::processBlock;
    // An override reads only parameter slots and atomics: the audio thread asks
    // it of the effects under lanes before the engine rests.
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    // The application draws its own editors; these five have one.
    bool hasEditor() const override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    // The parameter tree as XML; restored only from a "savedParams" block
    // that the strict state reader takes, else nothing changes.
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The raw value slot (the parameter's own unit) of a parameter id, or null.
    std::atomic<float>* rawParameter(const juce::String& parameterId) const;
    // An automation lane writes a parameter straight into its value slot,
    // which no parameter listener hears, and holds the token returned here
    // for as long as it may write. An effect that follows a parameter through
    // its listener watches the slot itself while a token lives; none for the
    // others. The token may outlive the effect. Message thread (or an
    // export's build), never the audio thread.
    virtual std::shared_ptr<void> watchDirectWrites(const juce::String& parameterId);

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    // Where automation lanes change a parameter inside the coming block (audio thread).
    SplitParameterWrites& laneSplits() noexcept { return splitWrites; }

    static constexpr const char* stateType = "savedParams";

protected:
    // A declared parameter and its raw value slot (the parameter's own unit),
    // kept by the effect so that nothing looks either up again by name.
    template <typename Parameter>
    struct Declared
    {
        Parameter* parameter = nullptr;
        std::atomic<float>* value = nullptr;

        operator Parameter*() const noexcept { return parameter; }
        operator std::atomic<float>*() const noexcept { return value; }
    };

    // The four declaration forms; each parameter joins the tree (and the
    // processor) at once, so declaration order is parameter order.
    Declared<juce::AudioParameterFloat> declareFloat(const juce::String& id, const juce::String& parameterName,
                                            juce::NormalisableRange<float> range, float defaultValue,
                                            const juce::String& unitLabel);
    Declared<juce::AudioParameterFloat> declareFloat(const juce::String& id, const juce::String& parameterName,
                                                     juce::NormalisableRange<float> range, float defaultValue);
    Declared<juce::AudioParameterBool> declareBool(const juce::String& id, const juce::String& parameterName,
                                                   bool defaultValue);
    Declared<juce::AudioParameterChoice> declareChoice(const juce::String& id, const juce::String& parameterName,
                                              const juce::StringArray& choices, int defaultIndex);
    // Ends the constructor's declarations: the saved state is a new "savedParams" tree.
    void finishParameterDeclarations();
    // Output channels beyond the input channels carry nothing; own bypassed
    // paths start with this too.
    void clearExtraOutputChannels(juce::AudioBuffer<float>& buffer) const noexcept;

    // Reads the parameters the block uses (once per block, audio thread).
    virtual void updateParameters() {}
    // Makes the first two channels finite before the effect sees them: each
    // NaN or infinite sample becomes 0 (audio thread).
    virtual void cleanInput(juce::AudioBuffer<float>& firstTwo) noexcept;
    // Limits the first two channels to the input ceiling, after cleanInput (audio thread).
    static void limitInputLevel(juce::AudioBuffer<float>& firstTwo) noexcept;
    // A part of a bypassed block's first two channels copied into `scratch`,
    // cleaned and limited as a processed block is, for a chain that keeps
    // hearing a bypassed input: it never holds a non-finite sample (audio thread).
    juce::AudioBuffer<float> cleanedBypassCopy(const juce::AudioBuffer<float>& source, int start, int length,
                                               juce::AudioBuffer<float>& scratch) noexcept;
    // A bypassed block's frame for an effect that keeps hearing its input:
    // extra outputs cleared, the parameters read, then `follow` run on cleaned
    // copies of the block in pieces as long as `scratch`, its output unheard.
    // Its filters then leave the bypass where the audio is, instead of giving
    // out what they held from before it. The audio passes untouched (audio thread).
    template <typename Follow>
    void passBypassedBlock(juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& scratch, Follow&& follow) noexcept
    {
        const juce::ScopedNoDenormals noDenormals;
        clearExtraOutputChannels(buffer);
        const int piece = scratch.getNumSamples();
        if (piece == 0 || buffer.getNumChannels() == 0)
            return;
        updateParameters();
        for (int start = 0; start < buffer.getNumSamples(); start += piece)
        {
            auto copy = cleanedBypassCopy(buffer, start, std::min(piece, buffer.getNumSamples() - start), scratch);
            follow(copy);
        }
    }
    // The effect's DSP on a buffer of one or two channels, all samples finite
    // and within the input ceiling.
    virtual void processEffect(juce::AudioBuffer<float>& buffer) = 0;
    // A block of no samples: only an effect whose display eases between
    // blocks does anything (audio thread).
    virtual void processEmptyBlock() noexcept {}
    // The first sample of the part being processed within the graph's block:
    // 0 unless a lane write split the block (audio thread).
    int partStart() const noexcept { return currentPartStart; }
    // The graph's whole block, of which the part being processed is a piece:
    // what glides across one block glides across this many samples however
    // the block is split (audio thread).
    int blockLength() const noexcept { return currentBlockLength; }
    // The samples a jumped read (a moved delay time) cross-fades over: the
    // graph's block, and 10 ms at least, since over a small device block's
    // 32 samples the fade still clicks (audio thread).
    int readJumpFadeLength(double sampleRate) const noexcept
    {
        return std::max({ currentBlockLength, static_cast<int>(std::lround(0.01 * sampleRate)), 1 });
    }
    // A follower's step meant once per block (y += (x - y) * c), for the part
    // being processed: the parts of a split block together step it as the
    // whole block does once (audio thread).
    float perBlockStepForPart(float coefficient) const noexcept;
    // Whether the part being processed ends the graph's block (always, for a
    // block no lane split): a meter of the whole block publishes here.
    bool lastPartOfBlock() const noexcept { return currentPartStart + currentPartLength >= currentBlockLength; }
    // The largest value the parts of the block gave so far, this part's
    // `value` included, kept in `held` (audio thread).
    float peakOverParts(float& held, float value) const noexcept
    {
        held = currentPartStart == 0 ? value : std::max(held, value);
        return held;
    }
    // Calls part(start, length) for each part of a block of `samples` between
    // the lane writes due inside it, the parameters read for each part first;
    // one part for a block without them (audio thread).
    template <typename Part>
    void forEachPart(int samples, Part&& part)
    {
        currentBlockLength = samples;
        const auto run = [&](int start, int length) {
            currentPartStart = start;
            currentPartLength = length;
            updateParameters();
            part(start, length);
        };
        if (splitWrites.empty() || samples == 0)
            run(0, samples);
        else
            splitWrites.consume(samples, run);
        currentPartStart = 0;
    }

    juce::AudioProcessorValueTreeState parameters;

private:
    // One part of a block, as a block of its own.
    void processPart(juce::AudioBuffer<float>& buffer, int start, int length);
    // After a restore: every parameter's saved value is the one it runs with.
    void settleSavedValues();
    // Adds the parameter to the tree and keeps both of its pointers.
    template <typename Parameter>
    Declared<Parameter> declare(std::unique_ptr<Parameter> parameter);

    juce::String name;
    SplitParameterWrites splitWrites;
    int currentPartStart = 0;
    int currentPartLength = 0;
    int currentBlockLength = 0;
};

// The raw value slot of a built-in effect's parameter; null for any other
// processor (the "Gain" bus processor among them) or an unknown id.
std::atomic<float>* builtInEffectParameter(juce::AudioProcessor& processor, const juce::String& parameterId);

// ---- shared numeric rules of the built-ins ----

// Zero for every NaN or infinite sample (shared with the application's preview).
using tramelo::replaceNonFiniteSamples;
// The loudest sample an effect takes in: +60 dBFS, far above any mix, so
// ordinary audio never meets it. A finite burst beyond it (a broken source
// upstream, a 1e30) would otherwise ring through a tail or hold a detector
// shut for minutes, ever longer the louder it is; it is clipped to this.
inline constexpr float effectInputCeiling = 1000.0f;
// Every sample limited to [-effectInputCeiling, effectInputCeiling]; NaN stays NaN.
void limitToInputCeiling(float* samples, int count) noexcept;
// Non-finite rates become 44100; any other is raised to at least 8000.
double sanitiseSampleRate(double sampleRate) noexcept;
// Scratch buffers hold at least 8192 samples.
int scratchCapacity(int maximumExpectedSamplesPerBlock) noexcept;
// Runs silent blocks of blockSize samples through a prepared juce::dsp stage
// and resets it, so that what its first blocks write is written here, off the
// audio thread; `silent` holds the largest block the stage was prepared for.
// A mixer's dry ring moves on by a block each block, so the blocks go once
// round a ring of that size (rounded up to a power of two, as the mixer does).
template <typename Stage>
void writeStageBuffersAhead(Stage& stage, juce::AudioBuffer<float>& silent, int blockSize)
{
    const int largest = silent.getNumSamples();
    const int length = std::clamp(blockSize, 1, std::max(largest, 1));
    auto block = juce::dsp::AudioBlock<float>(silent).getSubBlock(0, static_cast<size_t>(std::min(length, largest)));
    const int ring = juce::nextPowerOfTwo(largest);
    for (int done = 0; done < ring; done += length)
    {
        block.clear();
        stage.process(juce::dsp::ProcessContextReplacing<float>(block));
    }
    stage.reset();
    block.clear();
}
// The value limited to [low, high]; a value that is not finite becomes `fallback`.
template <typename Number>
Number clampFinite(Number value, Number low, Number high, Number fallback) noexcept
{
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}
// The value limited to [0, 1]; NaN stays NaN.
inline float clampUnit(float value) noexcept
{
    return std::clamp(value, 0.0f, 1.0f);
}
// A choice parameter's index, 0 to last; 0 for a value that is not finite.
inline int clampedChoiceIndex(float value, int last) noexcept
{
    return static_cast<int>(clampFinite(value, 0.0f, static_cast<float>(last), 0.0f));
}
// low, or the frequency limited to max(rate / 2 - margin, low + 10).
float clampFilterFrequency(float frequency, double sampleRate, float low, float margin) noexcept;
// Clears the scratch's first samples, as many as the block holds (the rest is
// left as it was), copies what fits, and duplicates a lone channel into the second.
void copyInputToScratch(const juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& scratch) noexcept;
// Never below -100 dB; -100 dB and below is silence.
float effectGainToDecibels(float gain) noexcept;
float effectDecibelsToGain(float decibels) noexcept;
// The one-pole coefficient of a time in ms, per sample or per block of n samples.
float onePoleCoefficient(float milliseconds, double sampleRate, int samplesPerStep = 1) noexcept;

// A value the audio thread publishes and the message thread reads; a reader
// may see two neighbouring blocks' values together.
class PublishedEffectValue
{
public:
    void publish(float value) noexcept { slot.store(value, std::memory_order_relaxed); }
    float read() const noexcept { return slot.load(std::memory_order_relaxed); }

private:
    std::atomic<float> slot { 0.0f };
};

} // namespace tramelo_engine
