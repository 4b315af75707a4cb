/*
 * Checks against the real asset files that the listed sampled instruments resolve, parse, decode
 * and sound, and that a few tonal ones have the pitch their region declares. The two playability
 * tests pass ids and application paths through expectPlayable, which goes from path to definition
 * to prepared regions. The pitch test decodes one region's sample and compares bands of its
 * spectrum. The fixture sets the asset root for every test and fails early when the folder is
 * missing.
 */
#include "engine_plugin/instruments/sampled_instrument.h"

#include "tests/support/build_paths.h"
#include "tests/engine_plugin/instruments/instrument_test_support.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
// The sampled instruments that set-up generates into the build's asset folder.
class InstrumentAssetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test's body from running, so a missing folder gives
        // this one message rather than a failure for each id.
        if (!std::filesystem::exists(std::filesystem::path(tramelo::testing::instrumentAssetsPath()) / "assets/instruments"))
            GTEST_FAIL() << "instrument assets missing: run scripts/instrument-assets";
    }

    // Built with the fixture, thus before SetUp and the test's body, and kept until the fixture is
    // destroyed.
    testing::ScopedInstrumentAssetRoot root { tramelo::testing::instrumentAssetsPath() };
};

const char* const sampledIds[] = {
    "sfz.vsco.tramelo_drum_starter", "sfz.vsco_2_ce_1_1_0_tramelodrumstarter", "sfz.vsco.tramelo_dry_drum_kit",
    "sfz.vsco_2_ce_1_1_0_tramelodrydrumkit", "sfz.virtuosity.tramelo_drum_kit", "sfz.vsco.tramelo_acoustic_drum_kit",
    "sfz.vsco_2_ce_1_1_0_trameloacousticdrumkit", "sfz.vsco.violin_ens_pizz", "sfz.vsco.trumpet_stac", "sfz.vsco.tuba_stac",
    "sfz.vsco.bassoon_stac", "sfz.vsco.flute_stac", "sfz.vsco.clarinet_stac", "sfz.vsco.oboe_stac", "sfz.vsco.piccolo_sus",
    "sfz.vsco.piccolo_stac", "sfz.vsco.organ_quiet", "sfz.vsco.organ_loud", "sfz.vsco.upright_piano", "sfz.vsco.marimba",
    "sfz.vsco.glockenspiel", "sfz.vsco.tubular_bells", "sfz.vsco.xylophone",
};

// The application's sampled list and alias paths, played as "sfz_asset:" ids.
const char* const applicationPaths[] = {
    "assets/instruments/FreePats-Spanish-Classical-Guitar-2019-06-18/AcousticGuitar.sfz",
    "assets/instruments/Karoryfer-Black-And-Green-Guitars-1.000/ElectricGuitar.sfz",
    "assets/instruments/Virtuosity-Drums-Tramelo/TrameloDrumKit.sfz",
    "assets/instruments/TR808-Brannek-Tramelo/TR808Brannek.sfz",
    "assets/instruments/LMMS-Electronic-Drum-Kit-Tramelo/LMMSTrameloElectronicDrumKit.sfz",
    "assets/instruments/VSCO-2-CE-1.1.0/ViolinEnsPizz.sfz", "assets/instruments/VSCO-2-CE-1.1.0/TrumpetStac.sfz",
    "assets/instruments/VSCO-2-CE-1.1.0/TubaStac.sfz", "assets/instruments/VSCO-2-CE-1.1.0/BassoonStac.sfz",
    "assets/instruments/VSCO-2-CE-1.1.0/FluteStac.sfz", "assets/instruments/VSCO-2-CE-1.1.0/ClarinetStac.sfz",
    "assets/instruments/VSCO-2-CE-1.1.0/OboeStac.sfz", "assets/instruments/VSCO-2-CE-1.1.0/PiccoloSus.sfz",
    "assets/instruments/VSCO-2-CE-1.1.0/PiccoloStac.sfz", "assets/instruments/VSCO-2-CE-1.1.0/OrganQuiet.sfz",
    "assets/instruments/VSCO-2-CE-1.1.0/OrganLoud.sfz", "assets/instruments/VSCO-2-CE-1.1.0/UprightPiano.sfz",
    "assets/instruments/VSCO-2-CE-1.1.0/Marimba.sfz", "assets/instruments/VSCO-2-CE-1.1.0/Glockenspiel.sfz",
    "assets/instruments/VSCO-2-CE-1.1.0/TubularBells.sfz", "assets/instruments/VSCO-2-CE-1.1.0/Xylophone.sfz",
};

// Every key between the lowest and highest region, played through the
// instrument's own path, finds a region whose sample decodes and sounds.
void expectPlayable(const std::string& id)
{
    // A failed ASSERT returns from this function only: the caller's loop goes on, so one broken
    // instrument does not hide the others.
    const auto path = sampledAssetPathForInstrument(id);
    ASSERT_FALSE(path.empty()) << id;
    const auto definition = parseSfzDefinition(path);
    ASSERT_NE(definition, nullptr) << id;
    // Starting at the opposite ends lets the first region replace both values.
    int low = 127, high = 0;
    for (const auto& region : definition->regions)
    {
        low = std::min(low, region.loKey);
        high = std::max(high, region.hiKey);
    }
    // The path is searched as well as the id, so a kit such as TR808Brannek counts as a drum
    // through its "808". The search is case-sensitive.
    const bool drum = isDrumKitInstrument(id) || path.find("Drum") != std::string::npos || path.find("808") != std::string::npos;
    std::vector<SampledNote> notes;
    // A drum kit plays the 23 fixed keys 35 to 57 whatever its regions span; another instrument
    // plays each key from its lowest region to its highest.
    for (int key = drum ? 35 : low; key <= (drum ? 57 : high); ++key)
        notes.push_back({ key, 0.8 });
    const auto prepared = prepareSampledDefinitionForNotes(definition, notes, drum);
    // The result maps an index in notes to an index in regions. It is computed from definition but
    // used on prepared below, so both must hold their regions in the same order.
    const auto mapped = mapNotesToSampledRegions(*definition, notes, drum);
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const auto found = mapped.find(static_cast<int>(i));
        ASSERT_NE(found, mapped.end()) << id << " key " << notes[i].pitch;
        const auto& region = prepared->regions[static_cast<std::size_t>(found->second)];
        // Has to stop here on null, since the next lines read through the pointer.
        ASSERT_NE(region.decoded, nullptr) << id << " " << region.samplePath;
        EXPECT_GT(region.decoded->peak, 0.02f) << id << " " << region.samplePath;
        EXPECT_GT(sampledRegionPlaybackSeconds(noteWindowOf(region), notes[i].pitch, 48000.0), 0.02) << region.samplePath;
    }
}

TEST_F(InstrumentAssetsTest, EverySampledIdPlaysItsKeys)
{
    for (const char* id : sampledIds)
        expectPlayable(id);
}

TEST_F(InstrumentAssetsTest, EveryApplicationPathPlaysItsKeys)
{
    for (const char* path : applicationPaths)
        expectPlayable(std::string("sfz_asset:") + path);
}

// Magnitude spectrum of a windowed stretch of the sample, bins of rate / size.
std::vector<float> spectrum(const DecodedSamplePcm& pcm, int order)
{
    const int size = 1 << order;
    juce::dsp::FFT fft(order);
    // The transform works in place and needs room for 2 × size floats, though only the first size
    // of them are input. A sample shorter than the window leaves zeros behind it.
    std::vector<float> data(2 * static_cast<std::size_t>(size), 0.0f);
    // Skips the first tenth of the sample, but at most 2000 frames, so that the attack weighs
    // less: 10000 frames start at 1000, 50000 at 2000.
    const std::size_t start = std::min<std::size_t>(pcm.numFrames() / 10, 2000);
    for (int i = 0; i < size && start + static_cast<std::size_t>(i) < pcm.numFrames(); ++i)
    {
        // A Hann window fades both ends to 0, which keeps a strong partial from leaking into the
        // distant bins that the pitch test expects to be quiet.
        const double hann = 0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / (size - 1));
        data[static_cast<std::size_t>(i)] = static_cast<float>(pcm.left[start + static_cast<std::size_t>(i)] * hann);
    }
    fft.performFrequencyOnlyForwardTransform(data.data());
    // For real input the upper half mirrors the lower, so the bins below half the sample rate say
    // everything.
    data.resize(static_cast<std::size_t>(size / 2));
    return data;
}

// Largest magnitude within 3 % of a frequency.
float peakNear(const std::vector<float>& bins, double hz, double binHz)
{
    // Bin 0, the constant offset, is left out, and the upper end stays inside the vector. With
    // 32768 points at 48000 Hz a bin is about 1.465 Hz wide, so 440 Hz searches bins 291 to 310.
    const auto low = static_cast<std::size_t>(std::max(1.0, hz * 0.97 / binHz));
    const auto high = std::min(bins.size() - 1, static_cast<std::size_t>(hz * 1.03 / binHz) + 1);
    float best = 0.0f;
    for (std::size_t bin = low; bin <= high; ++bin)
        best = std::max(best, bins[bin]);
    return best;
}

TEST_F(InstrumentAssetsTest, TonalSamplesSoundAtTheirRegionsPitch)
{
    struct Case
    {
        const char* id;
        int key;
    };
    const Case cases[] = {
        { "sfz.vsco.upright_piano", 60 }, { "sfz.vsco.upright_piano", 69 }, { "sfz.vsco.flute_stac", 70 },
        { "sfz.vsco.organ_loud", 60 },    { "sfz.vsco.marimba", 72 },
    };
    for (const auto& c : cases)
    {
        const auto definition = parseSfzDefinition(sampledAssetPathForInstrument(c.id));
        ASSERT_NE(definition, nullptr) << c.id;
        const auto* region = chooseSampledRegion(*definition, c.key, 100, 0);
        ASSERT_NE(region, nullptr) << c.id;
        const auto pcm = decodeSampledSample(region->samplePath);
        ASSERT_NE(pcm, nullptr) << c.id;
        constexpr int order = 15;
        const auto bins = spectrum(*pcm, order);
        const double binHz = static_cast<double>(pcm->sampleRate) / (1 << order);
        // Skips bin 0 too, or a constant offset in the sample could become the reference for both
        // limits.
        const float strongest = *std::max_element(bins.begin() + 1, bins.end());
        // The decoded sample is not transposed to the case's key, so the expected pitch comes from
        // the region's own centre: 60 gives 440 × 2^(-9/12), about 261.6 Hz.
        const double f0 = 440.0 * std::pow(2.0, (region->pitchKeyCenter - 69) / 12.0);
        // The fundamental is a strong partial, and nothing sounds an octave
        // below it (which a sample one octave off would show).
        EXPECT_GT(peakNear(bins, f0, binHz), 0.15f * strongest) << c.id << " key " << region->pitchKeyCenter;
        EXPECT_LT(peakNear(bins, f0 / 2.0, binHz), 0.1f * strongest) << c.id << " key " << region->pitchKeyCenter;
    }
}

} // namespace
} // namespace tramelo_engine
