#pragma once

// Reading audio files for analysis, outside the processing graph. Only a
// regular file (links followed) is read. A file is
// opened through the engine's format manager (WAV, AIFF, FLAC, Ogg Vorbis);
// any other container (MP3, AAC, video), and a file the framework reads as
// empty (a WAV whose data size was never written), is decoded by the ffmpeg
// program into a WAV file in a private work folder, which goes with the reader. Every call
// owns its reader, interpolator and buffers and takes no engine lock, so the
// functions run on any thread. Nothing here reports an error: an unreadable
// file gives an empty result or the stereo defaults.

#include "embedding/media_tool_input.h"
#include "embedding/regular_file_audio_reader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo_engine
{

using tramelo::createRegularFileReader;

// A reader for one analysis call. Destroyed reader first, then the work
// folder of an ffmpeg decode, so the temporary file is never left behind.
class AnalysisAudioReader
{
public:
    ~AnalysisAudioReader();
    AnalysisAudioReader(const AnalysisAudioReader&) = delete;
    AnalysisAudioReader& operator=(const AnalysisAudioReader&) = delete;

    // Null when neither the format manager nor ffmpeg can read the file.
    static std::unique_ptr<AnalysisAudioReader> open(juce::AudioFormatManager& formats, const juce::File& file);

    juce::AudioFormatReader& reader() noexcept { return *formatReader; }
    bool decodedByProgram() const noexcept { return ! workFolder.empty(); }

private:
    AnalysisAudioReader() = default;

    std::unique_ptr<juce::AudioFormatReader> formatReader;
    std::filesystem::path workFolder;
};

// Decodes the first audio stream of a container into a 32-bit float WAV file
// `output` with the ffmpeg program. The input is a plain regular file opened
// and checked here and read by the tool through that descriptor, with the
// format its extension names and only the file protocol (never what its
// content claims to be), and the output is bounded: past the bound the decode
// stops and its output is removed. False when ffmpeg is missing, late or
// fails, or the input is refused.
bool decodeWithFfmpeg(const juce::File& input, const std::filesystem::path& output);
// The tool's arguments for that decode of an opened input.
std::vector<std::string> ffmpegDecodeArguments(const tramelo::MediaToolInput& input, const std::filesystem::path& output);

inline constexpr double analysisTargetRate = 16000.0;

// The first channel of the whole file at 16 kHz; maxSamples > 0 limits the result.
std::vector<float> decodeMono16k(juce::AudioFormatManager& formats, const juce::File& file, int maxSamples);
// The same from 16 kHz position start16k on (the whole file for 0): a region
// deep in a long file is decoded without everything before it. Empty for a
// start at or past the end.
std::vector<float> decodeMono16kFrom(juce::AudioFormatManager& formats, const juce::File& file, std::int32_t start16k,
                                     int maxSamples);

// blockSamples samples at 16 kHz from 16 kHz position start16k, zero-filled
// past the end of the file; empty for a block below 1 sample or an empty file.
std::vector<float> readMonoBlock16k(juce::AudioFormatReader& reader, std::int32_t lengthSamples, std::int32_t start16k,
                                    int blockSamples);

// blockCount evenly spaced blocks of the trimmed span (a trim end at or before
// the start means the end of the file); one block when the span fits in one.
std::vector<std::vector<float>> readAnalysisExcerpts(juce::AudioFormatManager& formats, const juce::File& file,
                                                     int blockSamples, int blockCount, double trimStartMs,
                                                     double trimEndMs);

// "phase_corr", "side_ratio" and "stereo_imbalance" of the whole file at its own rate.
juce::NamedValueSet analyzeStereo(juce::AudioFormatManager& formats, const juce::File& file);

} // namespace tramelo_engine
