/*
 * Turns an effect identifier into a new audio processor. The identifier is first checked against
 * the fixed list of built-in names; a match is built from a table of creators, which receive the
 * transport, and anything else is looked up in the scanned plug-in list, loaded through the
 * guarded loader and wrapped. The name list and the creator table are separate and joined only by
 * exact display name, so a built-in needs an entry in both. Failures come back as null plus a text
 * in the caller's error string.
 */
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
// One row of the creator table. The name is a plain pointer and is not copied, so it has to
// outlive the table; the string literals used below do.
struct BuiltInEffectCreator
{
    const char* displayName;
    std::function<std::unique_ptr<juce::AudioProcessor>(const TransportSource&)> create;
};

// Adapts a default-constructible processor to the creator signature. The transport parameter is
// unnamed because it is dropped, which lets processors with and without a tempo share one table
// type.
template <typename Processor>
std::unique_ptr<juce::AudioProcessor> untimed(const TransportSource&)
{
    return std::make_unique<Processor>();
}

// Each built-in family adds its processors here as it arrives; the tempo and
// song-position followers read the transport they are made for.
const std::vector<BuiltInEffectCreator>& builtInEffectCreatorTable()
{
    // Built once, on the first call, and shared by reference afterwards. The Delay entry
    // dereferences the transport's bpm while creating, so that pointer must be set by then, and
    // the processor is handed the tempo source itself. The two shapers get a song clock built from
    // the whole transport instead.
    static const std::vector<BuiltInEffectCreator> table {
        { "Gain", untimed<SimpleGainProcessor> },
        { "Compressor", untimed<CompressorAudioProcessor> },
        { "Limiter", untimed<LimiterAudioProcessor> },
        { "Clipper", untimed<ClipperAudioProcessor> },
        { "De-Esser", untimed<DeesserAudioProcessor> },
        { "Dynamic Softener", untimed<DynamicSoftenerAudioProcessor> },
        { "Transient Shaper", untimed<TransientShaperAudioProcessor> },
        { "EQ Parametric", untimed<EQAudioProcessor> },
        { "EQ 3-Band", untimed<EQ3AudioProcessor> },
        { "Degrade", untimed<DegradeAudioProcessor> },
        { "Distortion", untimed<DistortionAudioProcessor> },
        { "Delay", [](const TransportSource& t) { return std::make_unique<DelayAudioProcessor>(*t.bpm); } },
        { "Reverb", untimed<ReverbAudioProcessor> },
        { "Chorus", untimed<ChorusAudioProcessor> },
        { "Vibrato", untimed<VibratoAudioProcessor> },
        { "Pitch Shift", untimed<PitchShiftAudioProcessor> },
        { "Pitch Corrector", untimed<PitchCorrectorAudioProcessor> },
        { "Stereo", untimed<StereoAudioProcessor> },
        { "Stereo Pro", untimed<StereoProAudioProcessor> },
        { "Volume Shaper",
          [](const TransportSource& t) { return std::make_unique<VolumeShaperAudioProcessor>(ShaperSongClock { t }); } },
        { "Time Shaper",
          [](const TransportSource& t) { return std::make_unique<TimeShaperAudioProcessor>(ShaperSongClock { t }); } },
    };
    return table;
}
} // namespace

const juce::StringArray& builtInEffectNames()
{
    // The order here is the one callers see and differs from the creator table's, which is
    // harmless because rows are found by name and not by index. A name listed here without a table
    // row counts as built-in but yields null when created.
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
    // The second argument is JUCE's ignore-case flag; false means that "gain" is not the built-in
    // "Gain" and goes on to the plug-in lookup.
    return builtInEffectNames().contains(name, false);
}

std::unique_ptr<juce::AudioProcessor> createBuiltInEffect(const juce::String& displayName,
                                                          const TransportSource& transport)
{
    // A linear search where the first matching row wins. The processor is constructed only on a
    // match, so asking for an unknown name costs a few string comparisons and allocates no
    // processor.
    for (const auto& creator : builtInEffectCreatorTable())
        if (displayName == creator.displayName)
            return creator.create(transport);
    return nullptr;
}

std::unique_ptr<juce::AudioProcessor> createBuiltInEffect(const juce::String& displayName)
{
    return createBuiltInEffect(displayName, TransportSource {});
}

std::unique_ptr<juce::AudioPluginInstance> createHostedPluginInstance(juce::AudioPluginFormatManager& formats,
                                                                      const juce::PluginDescription& description,
                                                                      double sampleRate, int blockSize,
                                                                      juce::String& error)
{
    // Plug-in code may throw while it is being created, so exceptions end here and become a null
    // result with a text. The caller's error is written only on failure; after a success it keeps
    // whatever it held before.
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
                                                            const ScannedPluginList& knownPlugins,
                                                            const juce::String& identifier, double sampleRate,
                                                            int blockSize, const juce::String& loadContext,
                                                            EngineRest* rest, const TransportSource& transport,
                                                            juce::String& error)
{
    // A built-in name is settled inside this branch, even when creation fails, so a scanned
    // plug-in with the same name can't take its place.
    if (isBuiltInEffectName(identifier))
    {
        auto processor = createBuiltInEffect(identifier, transport);
        if (processor == nullptr)
            error = identifier + " is not built yet";
        return processor;
    }
    // From here on the trimmed text is the identifier: it is looked up, passed to the loader,
    // quoted in the error and kept by the wrapper, so surrounding white space doesn't make a known
    // plug-in unknown.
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
    // The loader gets the caller's error string directly, so a null instance is passed on without
    // adding a text here.
    auto instance = loadGuardedPluginInstance(formats, description, trimmed, loadContext, sampleRate, blockSize, error);
    if (instance == nullptr)
        return nullptr;
    // The wrapper takes ownership of the instance. The rest pointer is only handed through, and it
    // may be null.
    return std::make_unique<HostedEffectProcessor>(std::move(instance), trimmed, rest);
}

} // namespace tramelo_engine
