#pragma once

#include "embedding/encodable_value.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tramelo_engine::methods
{

// The reply of "scanPlugins" and "rescanPlugins": one map per distinct plug-in
// id (the first description wins), sorted byte-wise by name.
tramelo::embedding::EncodableValue encodePluginDescriptions(const juce::Array<juce::PluginDescription>& plugins);

} // namespace tramelo_engine::methods
