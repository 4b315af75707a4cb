/*
 * Leads from an instrument id and a list of notes to decoded samples and the window of frames each
 * note plays. The id gives an SFZ path, notes are matched to the regions of its parsed definition,
 * and just the samples of matched regions are decoded, through the shared cache. One preparation
 * path returns a copy of the definition with its samples attached; the other merely fills the
 * cache. Region choice depends on nothing but the definition, note, velocity and note index, so
 * preparing and playing agree when both pass the same values. A region without an attached sample
 * has a playback length of 0, so preparation must come first.
 */
#include "engine_plugin/instruments/sampled_instrument.h"

#include "embedding/common/non_finite_samples.h"
#include "embedding/regular_file_audio_reader.h"
#include "embedding/readable_audio_length.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>

namespace tramelo_engine
{
namespace
{
struct SampledAsset
{
    // Alternative ids for one asset. Entries that list fewer than four leave the rest null, and
    // the lookup skips those.
    std::array<const char*, 4> ids;
    const char* path;
};

constexpr const char* electronicKit = "assets/instruments/LMMS-Electronic-Drum-Kit-Tramelo/LMMSTrameloElectronicDrumKit.sfz";
constexpr const char* acousticKit = "assets/instruments/Virtuosity-Drums-Tramelo/TrameloDrumKit.sfz";

// Compared exactly with what instrumentIdKey returns, so an id added here must be written in that
// form or it will never match.
constexpr std::array<SampledAsset, 18> sampledAssets { {
    { { "sfz.vsco.tramelo_drum_starter", "sfz.vsco_2_ce_1_1_0_tramelodrumstarter", "sfz.vsco.tramelo_dry_drum_kit",
        "sfz.vsco_2_ce_1_1_0_tramelodrydrumkit" },
      electronicKit },
    { { "sfz.virtuosity.tramelo_drum_kit", "sfz.vsco.tramelo_acoustic_drum_kit", "sfz.vsco_2_ce_1_1_0_trameloacousticdrumkit",
        nullptr },
      acousticKit },
    { { "sfz.vsco.violin_ens_pizz" }, "assets/instruments/VSCO-2-CE-1.1.0/ViolinEnsPizz.sfz" },
    { { "sfz.vsco.trumpet_stac" }, "assets/instruments/VSCO-2-CE-1.1.0/TrumpetStac.sfz" },
    { { "sfz.vsco.tuba_stac" }, "assets/instruments/VSCO-2-CE-1.1.0/TubaStac.sfz" },
    { { "sfz.vsco.bassoon_stac" }, "assets/instruments/VSCO-2-CE-1.1.0/BassoonStac.sfz" },
    { { "sfz.vsco.flute_stac" }, "assets/instruments/VSCO-2-CE-1.1.0/FluteStac.sfz" },
    { { "sfz.vsco.clarinet_stac" }, "assets/instruments/VSCO-2-CE-1.1.0/ClarinetStac.sfz" },
    { { "sfz.vsco.oboe_stac" }, "assets/instruments/VSCO-2-CE-1.1.0/OboeStac.sfz" },
    { { "sfz.vsco.piccolo_sus" }, "assets/instruments/VSCO-2-CE-1.1.0/PiccoloSus.sfz" },
    { { "sfz.vsco.piccolo_stac" }, "assets/instruments/VSCO-2-CE-1.1.0/PiccoloStac.sfz" },
    { { "sfz.vsco.organ_quiet" }, "assets/instruments/VSCO-2-CE-1.1.0/OrganQuiet.sfz" },
    { { "sfz.vsco.organ_loud" }, "assets/instruments/VSCO-2-CE-1.1.0/OrganLoud.sfz" },
    { { "sfz.vsco.upright_piano" }, "assets/instruments/VSCO-2-CE-1.1.0/UprightPiano.sfz" },
    { { "sfz.vsco.marimba" }, "assets/instruments/VSCO-2-CE-1.1.0/Marimba.sfz" },
    { { "sfz.vsco.glockenspiel" }, "assets/instruments/VSCO-2-CE-1.1.0/Glockenspiel.sfz" },
    { { "sfz.vsco.tubular_bells" }, "assets/instruments/VSCO-2-CE-1.1.0/TubularBells.sfz" },
    { { "sfz.vsco.xylophone" }, "assets/instruments/VSCO-2-CE-1.1.0/Xylophone.sfz" },
} };

// Halves round away from zero. The clamp runs while the value is still a double, so a huge one
// cannot overflow the conversion to int.
int roundHalfAway(double value, int low, int high) noexcept
{
    return static_cast<int>(std::clamp(std::round(value), static_cast<double>(low), static_cast<double>(high)));
}

double regionRandomValue(const SampledRegion& r, int note, int velocity, int noteIndex) noexcept
{
    // Unsigned arithmetic wraps, where signed products this large could overflow.
    std::uint32_t h = static_cast<std::uint32_t>(r.hiKey) * 271u ^ static_cast<std::uint32_t>(r.pitchKeyCenter) * 313u
                    ^ static_cast<std::uint32_t>(r.loKey) * 137u ^ static_cast<std::uint32_t>(velocity) * 9176u
                    ^ static_cast<std::uint32_t>(noteIndex) * 6151u ^ static_cast<std::uint32_t>(note) * 1009u ^ 0x45D9F3Bu;
    // Folds the high half into the low half and drops the top bit, leaving 31 bits to match the
    // divisor below.
    const std::uint32_t value = ((h >> 16) ^ h) & 0x7FFFFFFFu;
    return static_cast<double>(value) / 2147483647.0;
}

bool sequenceMatches(const SampledRegion& r, int noteIndex) noexcept
{
    if (r.seqLength == 1)
        return true;
    // In 64 bits: a cycle as long as the int range would overflow the wrap.
    const long long length = r.seqLength;
    // The second wrap keeps negative indices in the cycle, and positions count from 1. With length
    // 3, index 4 gives position 2 and index -1 gives position 3.
    const long long position = ((noteIndex % length) + length) % length + 1;
    return r.seqPosition == position;
}

bool velocityInside(const SampledRegion& r, int velocity) noexcept
{
    return r.loVel <= velocity && velocity <= r.hiVel;
}

// Steps to the nearer edge of the velocity range: for 64 to 100, velocity 50 is 14 away and
// anything inside is 0.
int velocityDistance(const SampledRegion& r, int velocity) noexcept
{
    if (velocityInside(r, velocity))
        return 0;
    return std::min(std::abs(velocity - r.loVel), std::abs(velocity - r.hiVel));
}

} // namespace

// Empty when the id names no sampled asset, which preloadSampledInstrument takes as nothing to
// load rather than as a failure.
std::string sampledAssetPathForInstrument(std::string_view instrumentId)
{
    const auto key = instrumentIdKey(instrumentId);
    constexpr std::string_view prefix = "sfz_asset:";
    if (key.rfind(prefix, 0) == 0)
    {
        // The case of the path is kept: take it from the trimmed id itself.
        const auto first = instrumentId.find_first_not_of(" \t\r\n\f\v");
        // With two leading spaces, the ten-character prefix ends at offset 12 and the path starts
        // there.
        return normalizeSfzPath(instrumentId.substr(first + prefix.size()));
    }
    for (const auto& asset : sampledAssets)
        for (const char* id : asset.ids)
            if (id != nullptr && key == id)
                return asset.path;
    return {};
}

// Null on any failure. Failures are not cached, so each further call for a bad file goes to the
// disk again.
std::shared_ptr<const DecodedSamplePcm> decodeSampledSample(std::string_view samplePath)
{
    const auto path = normalizeSfzPath(samplePath);
    if (path.empty())
        return nullptr;
    const auto key = sampledAssetKey(path);
    auto& cache = SampledAssetCache::instance();
    if (auto hit = cache.findSample(key))
        return hit;

    const auto resolved = resolveInstrumentAssetPath(path);
    const juce::File file(juce::String::fromUTF8(resolved.c_str()));
    std::error_code error;
    // The error_code overload makes a file system error read as "not a regular file" instead of
    // throwing.
    if (resolved.empty() || !std::filesystem::is_regular_file(resolved, error))
    {
        logSampledInstrument("iOS sampled instrument missing sample file: " + path);
        return nullptr;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Read through the descriptor it checks: a FIFO swapped in since the check
    // above would hold the loader waiting for a writer.
    const auto reader = tramelo::createRegularFileReader(formats, file);
    // A header's claim is taken only as far as the file's bytes can hold it.
    const auto readable = reader == nullptr ? 0 : tramelo::readableLengthInSamples(*reader);
    // Also catches a missing reader, whose length was set to 0, so the reader can be dereferenced
    // below. A single frame is refused because the window code needs at least two.
    if (readable <= 1)
    {
        logSampledInstrument("iOS sampled instrument could not decode sample file: " + resolved);
        return nullptr;
    }
    // Must precede the cast to int, which cannot hold 2^31 frames.
    if (readable >= (static_cast<juce::int64>(1) << 31))
    {
        logSampledInstrument("iOS sampled instrument sample too large to decode: " + resolved);
        return nullptr;
    }
    const int frames = static_cast<int>(readable);
    juce::AudioBuffer<float> buffer(2, frames);
    buffer.clear();
    // With both channel flags set, a mono file fills left and right alike.
    if (!reader->read(&buffer, 0, frames, 0, true, true))
        return nullptr;
    // A damaged float file's NaN or infinity would pass the voice's clamps
    // (or become NaN where it is interpolated beside another) and stay in
    // the state of a hosted effect on the row; silenced here, once, as clip
    // audio is at its decode.
    for (int channel = 0; channel < 2; ++channel)
        tramelo::replaceNonFiniteSamples(buffer.getWritePointer(channel), frames);

    auto sample = std::make_shared<DecodedSamplePcm>();
    // Keeps the rate above zero whatever low value the header gives, since the playback ratio is
    // multiplied by it.
    sample->sampleRate = static_cast<std::int32_t>(std::clamp(reader->sampleRate, 4000.0, 192000.0));
    sample->left.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + frames);
    sample->right.assign(buffer.getReadPointer(1), buffer.getReadPointer(1) + frames);
    // Measured after the non-finite samples are replaced, so they cannot distort the peak.
    const float peak = std::max(buffer.getMagnitude(0, 0, frames), buffer.getMagnitude(1, 0, frames));
    sample->peak = std::clamp(peak, 0.001f, 1.0f);
    // Const from here on, because the cache and every definition that holds the sample share this
    // one object. A holder's reference keeps it alive even if the cache lets go of its own.
    std::shared_ptr<const DecodedSamplePcm> published = std::move(sample);
    cache.storeSample(key, published);
    return published;
}

int remapGmDrumNote(bool drum, int note) noexcept
{
    note = std::clamp(note, 0, 127);
    if (!drum)
        return note;
    switch (note)
    {
        case 35: return 36;
        case 37: case 39: return 38;
        case 41: case 43: return 45;
        case 48: return 47;
        case 52: case 53: return 42;
        case 55: case 57: case 59: return 49;
        default: return note;
    }
}

// Tries up to four passes, each looser: velocity and sequence must match, then sequence alone,
// then velocity alone, then neither. Key range and random range are required in every pass. The
// result points into the definition's regions and is valid only as long as they are.
const SampledRegion* chooseSampledRegion(const SampledDefinition& definition, int note, int velocity, int noteIndex) noexcept
{
    for (int pass = 1; pass <= 4; ++pass)
    {
        const SampledRegion* best = nullptr;
        int bestPitch = 0;
        int bestVelocity = 0;
        for (const auto& region : definition.regions)
        {
            if (note < region.loKey || note > region.hiKey)
                continue;
            const double random = regionRandomValue(region, note, velocity, noteIndex);
            if (random < region.loRand || random >= region.hiRand)
                continue;
            if ((pass == 1 || pass == 3) && !velocityInside(region, velocity))
                continue;
            if ((pass == 1 || pass == 2) && !sequenceMatches(region, noteIndex))
                continue;
            const int pitchDistance = std::abs(note - region.pitchKeyCenter);
            const int velDistance = velocityDistance(region, velocity);
            // The nearest key centre wins, then the nearest velocity range; a full tie keeps the
            // earlier region. For note 62, centres 60 and 64 are equally near.
            if (best == nullptr || pitchDistance < bestPitch || (pitchDistance == bestPitch && velDistance < bestVelocity))
            {
                best = &region;
                bestPitch = pitchDistance;
                bestVelocity = velDistance;
            }
        }
        if (best != nullptr)
            return best;
    }
    return nullptr;
}

// 0.8 becomes 101.6 and so 102; a non-finite velocity counts as 0.
int sampledVelocity(double velocity) noexcept
{
    const double clamped = std::isfinite(velocity) ? std::clamp(velocity, 0.0, 1.0) : 0.0;
    return roundHalfAway(clamped * 127.0, 0, 127);
}

// Keys are positions in the note list, which also drive the sequence and random choice, so
// reordering the notes can change their regions. A note that no region accepts has no entry.
std::map<int, int> mapNotesToSampledRegions(const SampledDefinition& definition, const std::vector<SampledNote>& notes, bool drum)
{
    std::map<int, int> mapped;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const int note = remapGmDrumNote(drum, notes[i].pitch);
        // Stored as an index rather than a pointer, so it also holds for a copy of the definition.
        if (const auto* region = chooseSampledRegion(definition, note, sampledVelocity(notes[i].velocity), static_cast<int>(i)))
            mapped[static_cast<int>(i)] = static_cast<int>(region - definition.regions.data());
    }
    return mapped;
}

namespace
{
// The region's sample; one that does not resolve inside the SFZ file's
// folder is never read and counts as missing.
std::shared_ptr<const DecodedSamplePcm> decodeRegionSample(const SampledDefinition& definition, const SampledRegion& region)
{
    const auto path = std::string_view(region.samplePath);
    // A region with a blank path is skipped without a log line.
    if (path.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos)
        return nullptr;
    if (confinedSampleFile(definition, region).empty())
    {
        logSampledInstrument("iOS sampled instrument missing sample file: " + normalizeSfzPath(path));
        return nullptr;
    }
    return decodeSampledSample(path);
}

// The regions the notes use, each once, in the order the notes first use
// them: a sample that fails is not looked for again for every note.
std::vector<std::size_t> regionsUsedBy(const SampledDefinition& definition, const std::vector<SampledNote>& notes, bool drum)
{
    std::vector<std::size_t> used;
    std::vector<bool> seen(definition.regions.size(), false);
    // The map iterates by ascending note index, which gives the first-use order.
    for (const auto& [noteIndex, regionIndex] : mapNotesToSampledRegions(definition, notes, drum))
    {
        const auto region = static_cast<std::size_t>(regionIndex);
        if (! seen[region])
        {
            seen[region] = true;
            used.push_back(region);
        }
    }
    return used;
}
} // namespace

std::shared_ptr<const SampledDefinition> prepareSampledDefinitionForNotes(const std::shared_ptr<const SampledDefinition>& definition,
                                                                          const std::vector<SampledNote>& notes, bool drum)
{
    if (definition == nullptr)
        return nullptr;
    // The given definition is shared and const, so samples are attached to a copy. Samples already
    // attached come along by reference and are not decoded again.
    auto copy = std::make_shared<SampledDefinition>(*definition);
    for (const auto regionIndex : regionsUsedBy(*definition, notes, drum))
    {
        auto& region = copy->regions[regionIndex];
        if (region.decoded != nullptr)
            continue;
        // On failure the region stays without a sample and the others are still prepared.
        if (auto sample = decodeRegionSample(*definition, region); sample != nullptr && sample->numFrames() >= 2)
            region.decoded = std::move(sample);
    }
    return copy;
}

// False only when the definition cannot be parsed or has no regions; a sample that fails to decode
// does not change the result.
bool preloadSampledInstrument(std::string_view instrumentId, std::string_view, const std::vector<SampledNote>& notes)
{
    const auto path = sampledAssetPathForInstrument(instrumentId);
    if (path.empty())
        return true;
    const auto definition = parseSfzDefinition(path);
    if (definition == nullptr || definition->regions.empty())
        return false;
    // The returned samples are dropped: what remains is their place in the cache, where a later
    // decode finds them.
    for (const auto regionIndex : regionsUsedBy(*definition, notes, isDrumKitInstrument(instrumentId)))
        decodeRegionSample(*definition, definition->regions[regionIndex]);
    return true;
}

// Needs at least one frame. Of 1000 frames, offset 200 with end 0 gives 200 to 1000, end 150 gives
// 200 to 201, and offset 1500 gives 999 to 1000.
SampledFrameWindow sampledFrameWindow(const SampledRegionFields& r, long long frames) noexcept
{
    SampledFrameWindow w;
    w.start = std::clamp<long long>(r.offsetFrames, 0, frames - 1);
    const long long requestedEnd = r.endFrameExclusive < 1 ? frames : r.endFrameExclusive;
    // Starts from the one-frame window, widened below if the requested end allows. The sum is done
    // in 64 bits so the largest offset cannot overflow.
    w.stop = std::min<long long>(frames, static_cast<long long>(r.offsetFrames) + 1);
    if (requestedEnd >= w.stop)
        w.stop = std::min(frames, requestedEnd);
    return w;
}

SampledNoteWindow noteWindowOf(const SampledRegion& region) noexcept
{
    SampledNoteWindow window;
    // Assigns only the shared numeric base, leaving the path text behind.
    static_cast<SampledRegionFields&>(window) = region;
    window.decoded = region.decoded.get();
    return window;
}

// Narrows the region's window by the start and end settings, then optionally to one slice picked
// by the note, and applies root note, stretch and play mode. With fewer than two frames the
// region's values come back untouched, root note and play mode included.
SampledNoteWindow applySamplerParamsToRegion(const SampledRegion& region, const InstrumentParams& p, int note) noexcept
{
    auto w = noteWindowOf(region);
    const long long frames = w.decoded == nullptr ? 0 : static_cast<long long>(w.decoded->numFrames());
    if (frames < 2)
        return w;

    const auto base = sampledFrameWindow(w, frames);
    const long long start = base.start;
    const long long stop = base.stop;
    const long long span = std::max<long long>(stop - start, 2);
    // Capping the start at 0.98 leaves room for the minimum width of 0.02 below the sample's end.
    const double s = std::clamp(p.sampleStartNorm, 0.0, 0.98);
    const double e = std::max(std::min(p.sampleEndNorm, 1.0), s + 0.02);
    // For a window of 0 to 1000, settings 0.25 and 0.5 give 250 and 500.
    const long long newStart = start + static_cast<long long>(std::round(static_cast<double>(span - 1) * s));
    const long long candidateEnd = start + static_cast<long long>(std::round(static_cast<double>(span) * e));
    // Rounding can make both ends meet in a very short window, so at least one frame is kept.
    long long newStop = candidateEnd > newStart ? std::min(stop, candidateEnd) : newStart + 1;
    long long windowStart = newStart;

    if (p.sliceMode >= 0.5)
    {
        const long long n = static_cast<long long>(std::clamp(std::round(p.sliceCount), 2.0, 32.0));
        const long long root = static_cast<long long>(std::clamp(std::round(p.rootNote), 0.0, 127.0));
        // The root note plays the first slice and each key above it the next; keys outside the
        // slices play the first or last one.
        const long long index = std::clamp<long long>(note - root, 0, n - 1);
        const long long a = std::max<long long>(newStop - newStart, 2);
        // Multiplying before dividing makes neighbouring slices share a border. Four slices of 250
        // to 500 put slice 1 at 312 to 375, and slice 2 starts at 375.
        const long long sliceStart = std::clamp<long long>(newStart + (index * a) / n, newStart, std::max(newStart, newStop - 1));
        const long long sliceEnd = newStart + ((index + 1) * a) / n;
        windowStart = sliceStart;
        // With more slices than frames some come out empty; these play one frame.
        newStop = sliceEnd > sliceStart ? std::min(newStop, sliceEnd) : sliceStart + 1;
    }

    constexpr long long intMax = std::numeric_limits<std::int32_t>::max();
    w.offsetFrames = static_cast<std::int32_t>(std::clamp<long long>(windowStart, 0, intMax));
    // The stop is at least 1 here, so it cannot turn into the 0 that means "play to the sample's
    // end".
    w.endFrameExclusive = static_cast<std::int32_t>(std::clamp<long long>(newStop, 0, intMax));
    // A root of 60 leaves the centre alone; 72 moves a centre of 48 to 60, so the same key sounds
    // an octave lower.
    w.pitchKeyCenter = roundHalfAway(w.pitchKeyCenter + std::round(p.rootNote) - 60.0, 0, 127);
    // Without key tracking, every note plays the sample at the same speed.
    if (p.timeStretchMode >= 0.5)
        w.pitchKeytrackCents = 0.0;
    // Replaces the region's own one-shot setting in both directions.
    w.oneShot = p.samplePlayMode >= 0.5;
    return w;
}

double sampledRegionPlaybackSeconds(const SampledNoteWindow& w, double note, double outputSampleRate) noexcept
{
    const long long frames = w.decoded == nullptr ? 0 : static_cast<long long>(w.decoded->numFrames());
    // Written as a negation so that a NaN rate is refused as well.
    if (frames < 2 || !(outputSampleRate > 0.0))
        return 0.0;
    const auto base = sampledFrameWindow(w, frames);
    const long long count = base.stop - base.start;
    if (count < 2)
        return 0.0;
    // Source frames advanced per output frame. An octave above the centre at 100 cents per key, a
    // 44100 Hz sample at 48000 Hz output gives 1.8375, so 88201 frames last one second.
    const double ratio = std::pow(2.0, ((note - w.pitchKeyCenter) * w.pitchKeytrackCents / 100.0 + w.transposeSemitones) / 12.0)
                       * w.decoded->sampleRate / outputSampleRate;
    // Extreme tuning can push the power to infinity or down to 0, which would make the division
    // below meaningless.
    if (!std::isfinite(ratio) || ratio <= 0.0)
        return 0.0;
    return std::max(0.0, static_cast<double>(count - 1) / (ratio * outputSampleRate));
}

} // namespace tramelo_engine
