/*
 * Runs one PitchShiftCore as an effect with two parameters, whose raw values updateParameters
 * hands to the core. Played and bypassed blocks both go through processEffect, the bypassed ones
 * as a copy, so the delay lines keep advancing either way.
 */
#include "engine_plugin/effects/pitch_shift_audio_processor.h"

namespace tramelo_engine
{

PitchShiftAudioProcessor::PitchShiftAudioProcessor() : BuiltInEffectProcessor("Pitch Shift")
{
    semitones = declareFloat("semitones", "Semitones", { -12.0f, 12.0f, 0.1f }, 0.0f, "st");
    mix = declareFloat("mix", "Mix", { 0.0f, 100.0f, 1.0f }, 100.0f, "%");
    finishParameterDeclarations();
}

void PitchShiftAudioProcessor::prepareToPlay(double sampleRate, int)
{
    core.prepare(sampleRate);
    updateParameters();
}

void PitchShiftAudioProcessor::reset()
{
    core.clear();
}

void PitchShiftAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passBypassedBlock(buffer, bypassCopy, [this](juce::AudioBuffer<float>& copy) { processEffect(copy); });
}

void PitchShiftAudioProcessor::updateParameters()
{
    core.setSemitones(semitones->load(std::memory_order_relaxed));
    // The parameter is a percentage and the core takes a share: 35 becomes 0.35.
    core.setMix(mix->load(std::memory_order_relaxed) * 0.01f);
}

void PitchShiftAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    core.process(buffer);
}

} // namespace tramelo_engine
