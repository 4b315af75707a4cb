#pragma once

#include "engine_plugin/effects/chorus_audio_processor.h"

namespace tramelo_engine
{

// "Vibrato": the chorus voice with no feedback and a fully wet default mix, so
// that it only bends the pitch.
class VibratoAudioProcessor : public ChorusVoiceProcessor
{
public:
    VibratoAudioProcessor();
};

} // namespace tramelo_engine
