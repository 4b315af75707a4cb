#pragma once

#include "embedding/encodable_value.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tramelo_engine
{

using tramelo::embedding::EncodableValue;

// Conversions between the channel's values and JUCE's. Texts cross as UTF-8.

// A double, an integer, or a text that parses as a number from its start.
std::optional<double> encodableToDouble(const EncodableValue& value);

// Scalars, texts and lists (recursively); every other kind becomes void.
juce::var encodableToVar(const EncodableValue& value);

// Void to null, scalars and texts, arrays to lists, objects with properties
// to maps; anything else as its text form.
EncodableValue varToEncodable(const juce::var& value);

EncodableValue namedValuesToEncodableMap(const juce::NamedValueSet& values);
// Effect parameter descriptions as reply maps: "id", "name", "type", "min",
// "max", "defaultValue" and "value" first, then every other property, and the
// "choice_<i>" entries as texts.
EncodableValue encodeParameterDescriptions(const std::vector<juce::NamedValueSet>& descriptions);

// Engine floats go out as a typed float list: one memory copy each way, where
// a list of boxed doubles cost an element each to build, encode and decode
// (meters and analysers are polled many times a second). The values arrive
// unchanged; the client widens them exactly.
EncodableValue floatsToTypedList(const float* values, size_t count);
EncodableValue floatsToTypedList(std::vector<float> values);
EncodableValue floatsToTypedList(const juce::Array<float>& values);

EncodableValue stringsToEncodableList(const juce::StringArray& texts);

// Throws std::invalid_argument for text that is not well-formed UTF-8, so a
// channel call carrying one is answered as an error and goes no further.
juce::String toJuceString(const std::string& utf8);

// A file named by a UTF-8 path; only an absolute path names one, since the
// engine has no folder of its own that a relative path could mean.
juce::File fileFromUtf8Path(const std::string& path);
std::string toUtf8(const juce::String& text);

} // namespace tramelo_engine
