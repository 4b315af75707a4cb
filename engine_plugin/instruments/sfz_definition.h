#pragma once

// Sampled instruments as SFZ text files: path normalisation and lookup under
// the engine's asset root, the SFZ subset the engine reads, and the
// process-wide cache of parsed definitions and decoded samples.
//
// Threads: parsing and decoding run on the message thread and on load
// workers, never on the audio thread. The cache lock is held only for
// lookups and stores, never while a file is read. Definitions are immutable
// once published, so any thread, the audio thread included, may read one it
// already holds.

#include "engine_plugin/instruments/decoded_sample_pcm.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tramelo_engine
{

// The numeric part of a region: trivially copyable, so the audio thread can
// take a per-note copy without touching the heap.
struct SampledRegionFields
{
    std::int32_t loKey = 0;
    std::int32_t hiKey = 127;
    std::int32_t pitchKeyCenter = 60;
    std::int32_t loVel = 0;
    std::int32_t hiVel = 127;
    double gain = 1.0;
    double attackSeconds = 0.005;
    double releaseSeconds = 0.35;
    double pitchKeytrackCents = 100.0;
    double transposeSemitones = 0.0;
    std::int32_t offsetFrames = 0;
    std::int32_t endFrameExclusive = 0;
    bool oneShot = false;
    std::int32_t seqLength = 1;
    std::int32_t seqPosition = 1;
    double loRand = 0.0;
    double hiRand = 1.0;
};

struct SampledRegion : SampledRegionFields
{
    // Empty in a parsed definition; filled in copies prepared for notes.
    std::shared_ptr<const DecodedSamplePcm> decoded;
    // Relative to the asset folder unless absolute; not resolved.
    std::string samplePath;
};

struct SampledDefinition
{
    std::string sourcePath;
    std::vector<SampledRegion> regions;
    double defaultAttackSeconds = 0.005;
    double defaultReleaseSeconds = 0.35;
    // The SFZ file's folder, links resolved: samples are read only inside it.
    std::string sfzFolder;
};

using SfzOpcodeMap = std::map<std::string, std::string>;

class SampledAssetCache
{
public:
    static constexpr std::size_t maximumSamples = 64;

    static SampledAssetCache& instance();

    std::shared_ptr<const SampledDefinition> findDefinition(const std::string& key);
    void storeDefinition(const std::string& key, std::shared_ptr<const SampledDefinition> definition);

    // A hit marks the key most recently used.
    std::shared_ptr<const DecodedSamplePcm> findSample(const std::string& key);
    // Stores, marks most recently used and evicts the least recently used
    // beyond the bound.
    void storeSample(const std::string& key, std::shared_ptr<const DecodedSamplePcm> sample);

    // For tests: forget everything.
    void clear();

private:
    void touch(const std::string& key);

    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const SampledDefinition>> definitions;
    std::unordered_map<std::string, std::shared_ptr<const DecodedSamplePcm>> samples;
    std::deque<std::string> recentSampleKeys;
};

std::string normalizeSfzPath(std::string_view path);
std::string resolveInstrumentAssetPath(std::string_view path);
std::shared_ptr<const SampledDefinition> parseSfzDefinition(std::string_view path);

std::string sfzString(const SfzOpcodeMap& opcodes, const std::string& key);
double sfzNumber(const SfzOpcodeMap& opcodes, const std::string& key, double fallback);

// One line's opcodes, as the parser reads them.
SfzOpcodeMap parseSfzOpcodes(std::string_view text);

// The lower-cased normalised path: the cache key of a definition or sample.
std::string sampledAssetKey(std::string_view path);

// The file a region's sample resolves to, when it is a regular file inside
// the definition's SFZ folder (after "..", absolute parts and links); empty
// otherwise, and then nothing may be read for the region.
std::string confinedSampleFile(const SampledDefinition& definition, const SampledRegion& region);

// Writes one line through JUCE's global logger.
void logSampledInstrument(const std::string& message);

} // namespace tramelo_engine
