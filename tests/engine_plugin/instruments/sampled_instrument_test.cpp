/*
 * Follows a note of a sampled instrument from its id and key to the frames it plays: the id
 * becomes an SFZ path, a drum key is folded, a region is chosen by key, velocity and turn, its
 * sample is decoded through a cache, and sampler settings cut it to a window. The first tests and
 * the window tests build their regions in memory. Those on SampledSamplesTest write kits into a
 * temporary folder that serves as the asset root. Several tests compare pointers, to tell a cached
 * or chosen object from an equal copy.
 */
#include "engine_plugin/instruments/sampled_instrument.h"

#include "tests/engine_plugin/instruments/instrument_test_support.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include <sys/stat.h>

namespace tramelo_engine
{
namespace
{
using testing::ScopedInstrumentAssetRoot;
using testing::writeLevelWav;
using testing::writeTextFile;

TEST(SampledInstrument, DrumFold)
{
    // The left number is the key as played, the right the key it is looked up as. 36, 40 and 60
    // pass unchanged, and -5 and 200 show the clamp to 0 and 127, which holds with the fold off as
    // well.
    const std::pair<int, int> folds[] = { { 35, 36 }, { 37, 38 }, { 39, 38 }, { 41, 45 }, { 43, 45 }, { 48, 47 },
                                          { 52, 42 }, { 53, 42 }, { 55, 49 }, { 57, 49 }, { 59, 49 }, { 36, 36 },
                                          { 40, 40 }, { 60, 60 }, { -5, 0 }, { 200, 127 } };
    for (const auto& [in, out] : folds)
    {
        EXPECT_EQ(remapGmDrumNote(true, in), out) << in;
        EXPECT_EQ(remapGmDrumNote(false, in), std::clamp(in, 0, 127)) << in;
    }
}

TEST(SampledInstrument, AssetPathsOfIds)
{
    struct Case
    {
        const char* id;
        const char* path;
    };
    // Ids match without regard to case or leading blanks. What follows sfz_asset: is itself the
    // path and keeps its case, with backslashes turned. An id that names no sampled instrument
    // gives an empty path.
    const Case cases[] = {
        { " SFZ.VSCO.Tramelo_Dry_Drum_Kit", "assets/instruments/LMMS-Electronic-Drum-Kit-Tramelo/LMMSTrameloElectronicDrumKit.sfz" },
        { "sfz.vsco.tramelo_acoustic_drum_kit", "assets/instruments/Virtuosity-Drums-Tramelo/TrameloDrumKit.sfz" },
        { "sfz.vsco.upright_piano", "assets/instruments/VSCO-2-CE-1.1.0/UprightPiano.sfz" },
        { "sfz_asset:Samples\\My Kit.sfz", "Samples/My Kit.sfz" },
        { "  SFZ_ASSET:/Abs/Kit.sfz", "/Abs/Kit.sfz" },
        { "tramelo.basic_synth", "" },
        { "sfz.unknown", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sampledAssetPathForInstrument(c.id), c.path) << c.id;
}

TEST(SampledInstrument, VelocityScale)
{
    EXPECT_EQ(sampledVelocity(1.0), 127);
    // 0.5 * 127 is 63.5, which rounds up to 64.
    EXPECT_EQ(sampledVelocity(0.5), 64);
    EXPECT_EQ(sampledVelocity(-1.0), 0);
    // NaN compares false with everything, so a plain clamp would hand it on to the integer
    // conversion, whose result is then undefined.
    EXPECT_EQ(sampledVelocity(std::numeric_limits<double>::quiet_NaN()), 0);
}

SampledRegion region(int lo, int hi, int centre, int loVel = 0, int hiVel = 127)
{
    SampledRegion r;
    r.loKey = lo;
    r.hiKey = hi;
    r.pitchKeyCenter = centre;
    r.loVel = loVel;
    r.hiVel = hiVel;
    return r;
}

TEST(SampledInstrument, RegionChoicePasses)
{
    SampledDefinition definition;
    // Sequence of two over the same keys.
    auto first = region(60, 72, 60);
    first.seqLength = 2;
    first.seqPosition = 1;
    auto second = first;
    second.seqPosition = 2;
    definition.regions = { first, second };
    // Positions count from 1 and note indices from 0: index 0 takes position 1, index 1 position
    // 2, and index 2 starts over. The comparison is by address, so the function has to return a
    // pointer into the vector it was given.
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(chooseSampledRegion(definition, 64, 100, index), &definition.regions[static_cast<std::size_t>(index % 2)]);

    // The longest cycle a file can ask for (seq_length clamps to the int
    // range) still places each note index at its own position.
    SampledDefinition longCycle;
    auto fifth = region(60, 72, 60, 0, 127);
    fifth.seqLength = std::numeric_limits<std::int32_t>::max();
    fifth.seqPosition = 5;
    // The second region covers velocities 0 to 10 only, so at velocity 100 it is the fallback when
    // it is not the first one's turn. Position 5 is index 4; indices 3 and 5 fall through to
    // region 1.
    longCycle.regions = { fifth, region(60, 72, 60, 0, 10) };
    for (const auto& [index, chosen] : { std::pair { 3, 1 }, std::pair { 4, 0 }, std::pair { 5, 1 } })
        EXPECT_EQ(chooseSampledRegion(longCycle, 64, 100, index), &longCycle.regions[static_cast<std::size_t>(chosen)])
            << index;

    // No velocity layer matches: the nearer velocity range wins among equal centres.
    SampledDefinition layers;
    layers.regions = { region(60, 72, 66, 0, 20), region(60, 72, 66, 40, 60), region(60, 72, 60, 100, 127) };
    // Velocity 80 lies 60 above the first layer, 20 above the second and 20 below the third. The
    // last two tie, and the second wins because its centre is on key 66 while the third's is 6
    // keys away.
    EXPECT_EQ(chooseSampledRegion(layers, 66, 80, 0), &layers.regions[1]);
    EXPECT_EQ(chooseSampledRegion(layers, 61, 110, 0), &layers.regions[2]); // pass 1
    EXPECT_EQ(chooseSampledRegion(layers, 80, 100, 0), nullptr);

    // A velocity on a layer's hivel is inside it, even with a layer nearer in pitch.
    SampledDefinition edges;
    edges.regions = { region(60, 72, 60, 0, 99), region(60, 72, 66, 100, 127) };
    EXPECT_EQ(chooseSampledRegion(edges, 66, 99, 0), &edges.regions[0]);
    EXPECT_EQ(chooseSampledRegion(edges, 66, 100, 0), &edges.regions[1]);

    // A random range that nothing can draw never sounds.
    SampledDefinition never;
    auto silent = region(0, 127, 60);
    silent.loRand = 0.5;
    silent.hiRand = 0.5;
    never.regions = { silent };
    EXPECT_EQ(chooseSampledRegion(never, 60, 100, 0), nullptr);

    // Maps an index in the note list to an index in the region list. 0.63 becomes velocity 80 and
    // picks region 1 as above, key 20 lies in no region and gets no entry, and 1.0 becomes 127,
    // inside region 2's layer.
    const auto map = mapNotesToSampledRegions(layers, { { 66, 0.63 }, { 20, 1.0 }, { 61, 1.0 } }, false);
    EXPECT_EQ(map, (std::map<int, int> { { 0, 1 }, { 2, 2 } }));
}

class SampledSamplesTest : public ::testing::Test
{
protected:
    // Declared before root, which is built from its path. Members are destroyed in reverse, so
    // root goes first, while the folder still exists.
    tramelo::testing::TemporaryFolder folder;
    ScopedInstrumentAssetRoot root { folder.path() };
};

TEST_F(SampledSamplesTest, DecodesMonoAndSilentSamples)
{
    writeLevelWav(folder / "s/mono.wav", 100, 0.25f, 22050.0, 1);
    writeLevelWav(folder / "s/silent.wav", 100, 0.0f, 1000.0, 2);
    const auto mono = decodeSampledSample("s/mono.wav");
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->left, mono->right);
    EXPECT_NEAR(mono->peak, 0.25f, 1e-3f);
    EXPECT_EQ(mono->sampleRate, 22050);
    const auto silent = decodeSampledSample("s/silent.wav");
    ASSERT_NE(silent, nullptr);
    // The peak has a floor of 0.001, so that normalising a silent sample by it cannot divide by
    // zero. The sample rate has a floor too: 1000 Hz is reported as 4000.
    EXPECT_EQ(silent->peak, 0.001f);
    EXPECT_EQ(silent->sampleRate, 4000);
    EXPECT_EQ(decodeSampledSample("s/none.wav"), nullptr);
    writeTextFile(folder / "s/text.wav", "not audio");
    EXPECT_EQ(decodeSampledSample("s/text.wav"), nullptr);
    // A FIFO named like a sample is refused, never waited on.
    ASSERT_EQ(::mkfifo((folder / "s/pipe.wav").c_str(), 0600), 0);
    EXPECT_EQ(decodeSampledSample("s/pipe.wav"), nullptr);
    // One cache entry for every spelling of the path.
    EXPECT_EQ(decodeSampledSample("S\\MONO.wav"), mono);
    // The cache key folds letter case, backslashes and doubled slashes. Equality of shared
    // pointers compares addresses, so this asks for the same object and not for equal samples.
    EXPECT_EQ(decodeSampledSample("s//mono.wav"), mono);
}

// A damaged float sample file, whether shipped, picked by the user or made
// from the user's audio: its NaN and infinite samples decode as silence, so
// a voice never plays them into the row's chain (the instrument's clamps let
// a NaN through, and an infinity beside another gives NaN when interpolated),
// and the loudness it is normalised by is that of its sound.
TEST_F(SampledSamplesTest, ADamagedFloatSampleFileDecodesOnlyFiniteSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Damage
    {
        int frame;
        float left, right;
    };
    // Frames 10 and 11 are neighbours, so interpolating between them would meet two infinities.
    // Frame 20 is bad on the left only and its 0.1 on the right has to survive: the repair goes by
    // sample, not by frame.
    const Damage damage[] = {
        { 3, nan, nan },
        { 10, infinity, -infinity },
        { 11, infinity, -infinity },
        { 20, nan, 0.1f },
    };
    const auto damagedAt = [&](int frame) -> const Damage* {
        for (const auto& d : damage)
            if (d.frame == frame)
                return &d;
        return nullptr;
    };
    const auto file = folder / "s/damaged.wav";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(testing::writeTestWav(
        juce::File(juce::String(file.string())), 2, 32, 48000.0,
        [&](int channel, int frame) {
            if (const auto* d = damagedAt(frame))
                return channel == 0 ? d->left : d->right;
            return channel == 0 ? 0.5f : -0.25f;
        },
        32));
    const auto decoded = decodeSampledSample("s/damaged.wav");
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->numFrames(), 32u);
    for (int frame = 0; frame < 32; ++frame)
    {
        const auto* d = damagedAt(frame);
        const auto expected = [&](float given, float sound) { return d == nullptr ? sound : (std::isfinite(given) ? given : 0.0f); };
        EXPECT_EQ(decoded->left[static_cast<size_t>(frame)], expected(d ? d->left : 0.0f, 0.5f)) << "frame " << frame;
        EXPECT_EQ(decoded->right[static_cast<size_t>(frame)], expected(d ? d->right : 0.0f, -0.25f)) << "frame " << frame;
    }
    // The largest finite magnitude is the left channel's 0.5. An infinity counted in would scale
    // the sound away to nothing.
    EXPECT_EQ(decoded->peak, 0.5f);
}

TEST_F(SampledSamplesTest, TheSixtyFifthSampleEvictsTheFirst)
{
    for (int i = 0; i <= 64; ++i)
        writeLevelWav(folder / ("s/" + std::to_string(i) + ".wav"), 4, 0.5f);
    const auto first = decodeSampledSample("s/0.wav");
    for (int i = 1; i < 64; ++i)
        decodeSampledSample("s/" + std::to_string(i) + ".wav");
    EXPECT_EQ(decodeSampledSample("s/0.wav"), first); // 64 held: still cached, and now most recent
    decodeSampledSample("s/64.wav");                 // evicts "s/1.wav"
    // Decoding 1 again reads it from disk and pushes out 2, by then the least recently used, so 0
    // is still the object decoded first.
    const auto second = decodeSampledSample("s/1.wav");
    EXPECT_EQ(decodeSampledSample("s/0.wav"), first);
    ASSERT_NE(second, nullptr);
    // Evicted samples stay alive for their holders.
    EXPECT_EQ(first->numFrames(), 4u);
}

TEST_F(SampledSamplesTest, PreparedDefinitionsCarryTheSamplesTheirNotesUse)
{
    writeLevelWav(folder / "assets/instruments/Kit/Samples/kick.wav", 480, 0.5f);
    writeLevelWav(folder / "assets/instruments/Kit/Samples/snare.wav", 480, 0.5f);
    // This file exists, so region 2 stays undecoded because of where the file lies and not because
    // nothing is there.
    writeLevelWav(folder / "assets/instruments/secret.wav", 480, 0.9f);
    writeTextFile(folder / "assets/instruments/Kit/kit.sfz",
                  "<region> sample=Samples/kick.wav key=36\n<region> sample=Samples/snare.wav key=38\n"
                  "<region> sample=../secret.wav key=40\n");
    const auto definition = parseSfzDefinition("assets/instruments/Kit/kit.sfz");
    ASSERT_NE(definition, nullptr);
    // Preparing copies the definition and attaches PCM only to the regions the notes choose, so
    // the cached one can go on serving other clips.
    const auto prepared = prepareSampledDefinitionForNotes(definition, { { 35, 1.0 }, { 40, 1.0 } }, true);
    ASSERT_NE(prepared, nullptr);
    EXPECT_NE(prepared->regions[0].decoded, nullptr); // 35 folds onto 36
    EXPECT_EQ(prepared->regions[1].decoded, nullptr); // unused
    EXPECT_EQ(prepared->regions[2].decoded, nullptr); // outside the kit's folder: never read
    for (const auto& r : definition->regions)
        EXPECT_EQ(r.decoded, nullptr); // the cached definition stays bare
    EXPECT_EQ(prepareSampledDefinitionForNotes(nullptr, {}, false), nullptr);

    EXPECT_TRUE(preloadSampledInstrument("sfz_asset:assets/instruments/Kit/kit.sfz", "", { { 38, 1.0 } }));
    // An id without a sampled asset has nothing to load, which counts as success. An SFZ that
    // cannot be found is a failure.
    EXPECT_TRUE(preloadSampledInstrument("tramelo.basic_synth", "", {}));
    EXPECT_FALSE(preloadSampledInstrument("sfz_asset:assets/instruments/none.sfz", "", {}));
}

// The lines the sampled-instrument loader writes to the log meanwhile.
class ScopedLogLines : public juce::Logger
{
public:
    // JUCE keeps the bare pointer and does not own the logger, so the destructor has to clear it
    // before this object goes.
    ScopedLogLines() { juce::Logger::setCurrentLogger(this); }
    ~ScopedLogLines() override { juce::Logger::setCurrentLogger(nullptr); }

    int count(const juce::String& start) const
    {
        int n = 0;
        for (const auto& line : lines)
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }

private:
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

// A region whose sample is missing is looked for once per clip, not once per
// note: a long drum part on it neither fills the log nor searches the disk
// for every note.
TEST_F(SampledSamplesTest, AMissingSampleIsLookedForOncePerClip)
{
    writeLevelWav(folder / "assets/instruments/Kit/Samples/kick.wav", 480, 0.5f);
    writeTextFile(folder / "assets/instruments/Kit/kit.sfz",
                  "<region> sample=Samples/kick.wav key=36\n<region> sample=Samples/gone.wav key=38\n");
    // 200 equal notes on the region without a file, then one kick. The kick must still be decoded,
    // so a failed search may not end the pass.
    const std::vector<SampledNote> notes(200, SampledNote { 38, 1.0 });
    auto withKick = notes;
    withKick.push_back({ 36, 1.0 });
    ScopedLogLines log;
    EXPECT_TRUE(preloadSampledInstrument("sfz_asset:assets/instruments/Kit/kit.sfz", "", withKick));
    const auto prepared =
        prepareSampledDefinitionForNotes(parseSfzDefinition("assets/instruments/Kit/kit.sfz"), withKick, false);
    ASSERT_NE(prepared, nullptr);
    EXPECT_NE(prepared->regions[0].decoded, nullptr);
    EXPECT_EQ(prepared->regions[1].decoded, nullptr);
    // One line comes from the preload and one from the preparation; a search for each note would
    // give 400.
    EXPECT_EQ(log.count("iOS sampled instrument missing sample file: assets/instruments/Kit/Samples/gone.wav"), 2);
}

// A region with its PCM already attached: the window functions work from its frames, and no file
// stands behind the path.
SampledRegion windowRegion(const std::shared_ptr<const DecodedSamplePcm>& sample)
{
    SampledRegion r;
    r.decoded = sample;
    r.samplePath = "a long sample path that does not fit in a small string buffer.wav";
    return r;
}

std::shared_ptr<const DecodedSamplePcm> samples(int frames, int rate)
{
    auto pcm = std::make_shared<DecodedSamplePcm>();
    pcm->left.assign(static_cast<std::size_t>(frames), 0.1f);
    pcm->right = pcm->left;
    pcm->sampleRate = rate;
    return pcm;
}

TEST(SampledWindows, SlicesStartEndAndLength)
{
    const auto thousand = samples(1000, 48000);
    struct Case
    {
        const char* what;
        double startNorm, endNorm, sliceMode, sliceCount, rootNote;
        int note;
        int start, stop;
    };
    // With 1000 frames in 4 slices a slice is 250 frames, and the distance from the root picks it:
    // 62 - 60 = 2 gives 500 to 750. The distance is held to 0 to 3, so key 70 takes the last slice
    // and key 50 the first. An end before the start does not empty the window: the start stays at
    // 500 and 20 frames are kept.
    const Case cases[] = {
        { "whole", 0, 1, 0, 8, 60, 60, 0, 1000 },
        { "slice 2 of 4", 0, 1, 1, 4, 60, 62, 500, 750 },
        { "note past the last slice", 0, 1, 1, 4, 60, 70, 750, 1000 },
        { "note below the root", 0, 1, 1, 4, 60, 50, 0, 250 },
        { "start after end", 0.5, 0.4, 0, 8, 60, 60, 500, 520 },
    };
    for (const auto& c : cases)
    {
        InstrumentParams params;
        params.sampleStartNorm = c.startNorm;
        params.sampleEndNorm = c.endNorm;
        params.sliceMode = c.sliceMode;
        params.sliceCount = c.sliceCount;
        params.rootNote = c.rootNote;
        const auto w = applySamplerParamsToRegion(windowRegion(thousand), params, c.note);
        EXPECT_EQ(w.offsetFrames, c.start) << c.what;
        EXPECT_EQ(w.endFrameExclusive, c.stop) << c.what;
    }

    InstrumentParams params;
    params.rootNote = 62;
    params.timeStretchMode = 1;
    params.samplePlayMode = 1;
    // The centre follows rootNote and not the played key. timeStretchMode 1 switches key tracking
    // off, and samplePlayMode 1 makes the region one-shot.
    const auto w = applySamplerParamsToRegion(windowRegion(thousand), params, 60);
    EXPECT_EQ(w.pitchKeyCenter, 62);
    EXPECT_EQ(w.pitchKeytrackCents, 0.0);
    EXPECT_TRUE(w.oneShot);

    // An octave up plays twice as fast: a 48000-frame sample lasts about 0.5 s.
    const auto second = samples(48000, 48000);
    // The note window holds a plain pointer to the PCM and no share in it, so second has to
    // outlive window. The temporary region is gone after this line.
    const auto window = noteWindowOf(windowRegion(second));
    EXPECT_NEAR(sampledRegionPlaybackSeconds(window, 72, 48000.0), 0.5, 1e-4);
    EXPECT_NEAR(sampledRegionPlaybackSeconds(window, 60, 48000.0), 1.0, 1e-4);
    // An output rate of 0, like a region without PCM below, gives 0 seconds instead of a division
    // by zero or a null read.
    EXPECT_EQ(sampledRegionPlaybackSeconds(window, 60, 0.0), 0.0);
    EXPECT_EQ(sampledRegionPlaybackSeconds(noteWindowOf(SampledRegion {}), 60, 48000.0), 0.0);
}

} // namespace
} // namespace tramelo_engine
