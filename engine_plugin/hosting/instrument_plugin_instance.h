#pragma once

// Hosted instrument plug-ins: the one way an instrument instance is made for a
// MIDI clip, the live row voice or an export. Instances come only from the
// scanned plug-in list, under the crash guard.

#include "engine_plugin/hosting/scanned_plugin_list.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tramelo_engine
{

// True when the id names a plug-in rather than a built-in instrument: after
// trimming, in lower case, it is an absolute path, ends with ".vst3", starts
// with "audiounit", contains "/audio/plug-ins/" or contains a backslash.
bool isExternalPluginIdentifier(const juce::String& identifier);

struct InstrumentPluginLoad
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String displayName;
    // Left empty when there is nothing to report.
    juce::String error;
    // The id named a plug-in: the caller must not fall back to a built-in instrument.
    bool resolved = false;
};

// Resolves the id against the scanned list and loads it at the given rate
// and block size. An id found there as an instrument is loaded; one found as
// another kind is loaded only when it looks like a plug-in, and kept only
// when it accepts MIDI. A plug-in-looking id that the list does not know
// stays resolved and fails: nothing loads from a bare path. A quarantined id
// fails without being touched; a load runs under the crash guard.
InstrumentPluginLoad createInstrumentPluginInstance(juce::AudioPluginFormatManager& formats,
                                                    const ScannedPluginList& knownPlugins,
                                                    const juce::String& identifier, double sampleRate, int blockSize);

} // namespace tramelo_engine
