#pragma once

#include <filesystem>
#include <memory>

namespace juce
{
class AudioFormatReader;
}

namespace tramelo
{

// A reader of the audio the media tool decodes from source as it is read:
// 16-bit PCM at 48 kHz in the file's own channels through a pipe, so nothing
// of the decode is held or written to disk and a file of any length plays. A
// read that does not continue the last one starts the tool again a little
// before its place and drops the lead-in, so the frames it gives are the ones
// a whole decode holds there. The length is the probe's, which for an MP3
// counts its encoder padding too (silence at the end). Reads block: for the
// read-ahead thread. Opening probes the file (blocking too) and throws
// std::runtime_error when it is no audio the tool reads.
std::unique_ptr<juce::AudioFormatReader> openMediaToolAudioStream(const std::filesystem::path& source);

} // namespace tramelo
