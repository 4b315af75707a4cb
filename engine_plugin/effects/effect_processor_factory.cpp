#include "engine_plugin/effects/effect_processor_factory.h"

#include "engine_plugin/effects/chorus_audio_processor.h"
#include "engine_plugin/effects/clipper_audio_processor.h"
#include "engine_plugin/effects/compressor_audio_processor.h"
#include "engine_plugin/effects/deesser_audio_processor.h"
#include "engine_plugin/effects/degrade_audio_processor.h"
#include "engine_plugin/effects/delay_audio_processor.h"
#include "engine_plugin/effects/distortion_audio_processor.h"
#include "engine_plugin/effects/dynamic_softener_audio_processor.h"
#include "engine_plugin/effects/eq3_audio_processor.h"
#include "engine_plugin/effects/eq_audio_processor.h"
#include "engine_plugin/effects/limiter_audio_processor.h"
#include "engine_plugin/effects/pitch_corrector_audio_processor.h"
#include "engine_plugin/effects/pitch_shift_audio_processor.h"
#include "engine_plugin/effects/reverb_audio_processor.h"
#include "engine_plugin/effects/stereo_audio_processor.h"
#include "engine_plugin/effects/stereo_pro_audio_processor.h"
#include "engine_plugin/effects/time_shaper_audio_processor.h"
#include "engine_plugin/effects/transient_shaper_audio_processor.h"
#include "engine_plugin/hosting/hosted_effect_processor.h"
#include "engine_plugin/effects/vibrato_audio_processor.h"
#include "engine_plugin/effects/volume_shaper_audio_processor.h"
#include "engine_plugin/hosting/guarded_plugin_load.h"
#include "engine_plugin/engine/simple_gain_processor.h"
#include "engine_plugin/hosting/plugin_catalog.h"

#include <exception>
#include <functional>

namespace tramelo_engine
{
namespace
{
struct BuiltInEffectCreator
{
    const char* displayName;
    std::function<std::unique_ptr<juce::AudioProcessor>()> create;
};

// Each built-in family adds its processors here as it arrives.
const std::vector<BuiltInEffectCreator>& builtInEffectCreatorTable()
{
    static const std::vector<BuiltInEffectCreator> table {
        { "Gain", [] { return std::make_unique<SimpleGainProcessor>(); } },
        { "Compressor", [] { return std::make_unique<CompressorAudioProcessor>(); } },
        { "Limiter", [] { return std::make_unique<LimiterAudioProcessor>(); } },
        { "Clipper", [] { return std::make_unique<ClipperAudioProcessor>(); } },
        { "De-Esser", [] { return std::make_unique<DeesserAudioProcessor>(); } },
        { "Dynamic Softener", [] { return std::make_unique<DynamicSoftenerAudioProcessor>(); } },
        { "Transient Shaper", [] { return std::make_unique<TransientShaperAudioProcessor>(); } },
        { "EQ Parametric", [] { return std::make_unique<EQAudioProcessor>(); } },
        { "EQ 3-Band", [] { return std::make_unique<EQ3AudioProcessor>(); } },
        { "Degrade", [] { return std::make_unique<DegradeAudioProcessor>(); } },
        { "Distortion", [] { return std::make_unique<DistortionAudioProcessor>(); } },
        { "Delay", [] { return std::make_unique<DelayAudioProcessor>(); } },
        { "Reverb", [] { return std::make_unique<ReverbAudioProcessor>(); } },
        { "Chorus", [] { return std::make_unique<ChorusAudioProcessor>(); } },
        { "Vibrato", [] { return std::make_unique<VibratoAudioProcessor>(); } },
        { "Pitch Shift", [] { return std::make_unique<PitchShiftAudioProcessor>(); } },
        { "Pitch Corrector", [] { return std::make_unique<PitchCorrectorAudioProcessor>(); } },
        { "Stereo", [] { return std::make_unique<StereoAudioProcessor>(); } },
        { "Stereo Pro", [] { return std::make_unique<StereoProAudioProcessor>(); } },
        { "Volume Shaper", [] { return std::make_unique<VolumeShaperAudioProcessor>(); } },
        { "Time Shaper", [] { return std::make_unique<TimeShaperAudioProcessor>(); } },
    };
    return table;
}
} // namespace

const juce::StringArray& builtInEffectNames()
{
    static const juce::StringArray names { "Gain",          "EQ 3-Band",       "Compressor", "Dynamic Softener",
                                           "Transient Shaper", "Limiter",      "Clipper",    "De-Esser",
                                           "Distortion",    "Degrade",         "Delay",      "Reverb",
                                           "EQ Parametric", "Pitch Shift",     "Pitch Corrector", "Chorus",
                                           "Vibrato",       "Stereo",          "Stereo Pro", "Volume Shaper",
                                           "Time Shaper" };
    return names;
}

bool isBuiltInEffectName(const juce::String& name)
{
    return builtInEffectNames().contains(name, false);
}

std::unique_ptr<juce::AudioProcessor> createBuiltInEffect(const juce::String& displayName)
{
    for (const auto& creator : builtInEffectCreatorTable())
        if (displayName == creator.displayName)
            return creator.create();
    return nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> createHostedPluginInstance(juce::AudioPluginFormatManager& formats,
                                                                      const juce::PluginDescription& description,
                                                                      double sampleRate, int blockSize,
                                                                      juce::String& error)
{
    try
    {
        juce::String formatError;
        auto instance = formats.createPluginInstance(description, sampleRate, blockSize, formatError);
        if (instance == nullptr)
            error = formatError;
        return instance;
    }
    catch (const std::exception& e)
    {
        error = juce::String("exception: ") + e.what();
    }
    catch (...)
    {
        error = "unknown exception";
    }
    return nullptr;
}

std::unique_ptr<juce::AudioProcessor> createEffectProcessor(juce::AudioPluginFormatManager& formats,
                                                            const juce::KnownPluginList& knownPlugins,
                                                            const juce::String& identifier, double sampleRate,
                                                            int blockSize, const juce::String& loadContext,
                                                            EngineRest* rest, juce::String& error)
{
    if (isBuiltInEffectName(identifier))
    {
        auto processor = createBuiltInEffect(identifier);
        if (processor == nullptr)
            error = identifier + " is not built yet";
        return processor;
    }
    const auto trimmed = identifier.trim();
    if (trimmed.isEmpty())
    {
        error = "Empty plugin identifier";
        return nullptr;
    }
    juce::PluginDescription description;
    if (! findPluginDescription(knownPlugins.getTypes(), trimmed, description))
    {
        error = "No scanned plug-in is known as '" + trimmed + "'";
        return nullptr;
    }
    auto instance = loadGuardedPluginInstance(formats, description, trimmed, loadContext, sampleRate, blockSize, error);
    if (instance == nullptr)
        return nullptr;
    return std::make_unique<HostedEffectProcessor>(std::move(instance), trimmed, rest);
}

} // namespace tramelo_engine
