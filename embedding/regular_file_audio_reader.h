#pragma once

#include <memory>

namespace juce
{
class AudioFormatManager;
class AudioFormatReader;
class File;
} // namespace juce

namespace tramelo
{

// A reader of the formats that take the file's name, reading through the
// descriptor the check was made on: a FIFO or a device under that name,
// however late it came, is refused, never waited on (a FIFO would hold the
// caller's thread for ever). Links are followed. Null when no format reads it.
std::unique_ptr<juce::AudioFormatReader> createRegularFileReader(juce::AudioFormatManager& formats, const juce::File& file);

} // namespace tramelo
