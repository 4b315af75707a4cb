/*
 * Declares the rate, depth, centre delay and mix parameters and hands their slots to the base
 * class, closing the declarations before the slots are bound; no processing is added here.
 */
#include "engine_plugin/effects/vibrato_audio_processor.h"

namespace tramelo_engine
{

VibratoAudioProcessor::VibratoAudioProcessor() : ChorusVoiceProcessor("Vibrato")
{
    VoiceSlots slots;
    slots.rate = declareFloat("rate", "Rate", { 0.1f, 12.0f, 0.01f, 1.0f }, 4.5f, "Hz");
    slots.depth = declareFloat("depth", "Depth", { 0.0f, 1.0f, 0.01f, 1.0f }, 0.6f);
    slots.centreDelay = declareFloat("centreDelay", "Centre Delay", { 1.0f, 15.0f, 0.1f, 1.0f }, 7.0f, "ms");
    slots.mix = declareFloat("mix", "Mix", { 0.0f, 100.0f, 1.0f, 1.0f }, 100.0f, "%");
    finishParameterDeclarations();
    bindParameters(slots);
}

} // namespace tramelo_engine
