/*
 * Checks the way from SFZ text to regions and on to the files those regions may read. Free
 * functions clean paths and split lines into opcodes. parseSfzDefinition then finds the file under
 * the asset root or at its absolute path, lays the global, group and region scopes over each
 * other, limits the values and caches the result by path. The fixture writes each SFZ into a
 * temporary asset root first. The last tests follow the regions into the sample lookup, which has
 * to refuse files outside the SFZ's own folder, even for text mangled at random.
 */
#include "engine_plugin/instruments/sfz_definition.h"

#include "engine_plugin/instruments/sampled_instrument.h"

#include "tests/engine_plugin/instruments/instrument_test_support.h"
#include "tests/support/debug_capture.h"
#include "tests/support/temporary_folder.h"

#include "engine_plugin/bridge/engine_juce_logger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <limits>
#include <random>

namespace tramelo_engine
{
namespace
{
using testing::ScopedInstrumentAssetRoot;
using testing::writeTextFile;

TEST(SfzPaths, Normalisation)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Outer blanks go, backslashes turn into slashes and runs of slashes shrink to one, while a
    // leading slash, drive letter, dot segment or tilde stays. Dot segments are not resolved here;
    // whether a sample path climbs out of its folder is decided later, by confinedSampleFile.
    const Case cases[] = {
        { "  assets\\instruments\\Kit\\kit.sfz ", "assets/instruments/Kit/kit.sfz" },
        { "///assets//instruments////x.sfz", "/assets/instruments/x.sfz" },
        { "C:\\Samples\\kit.sfz", "C:/Samples/kit.sfz" },
        { "./local/x.sfz", "./local/x.sfz" },
        { "../up/x.sfz", "../up/x.sfz" },
        { "~/x.sfz", "~/x.sfz" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeSfzPath(c.in), c.out) << c.in;
}

TEST(SfzOpcodes, NumbersAndNoteNames)
{
    struct Case
    {
        const char* text;
        double expected;
    };
    const double fallback = -99.0;
    // Note names count twelve to an octave from c-1 = 0: c4 is (4 + 1) * 12 = 60, c#3 is 48 + 1 =
    // 49 and Bb-1 is 10. Quotes are accepted around a note name but not around a number. The words
    // nan and inf, and 1e999, which overflows a double, give the fallback, so the caller gets a
    // finite number as long as its fallback is one.
    const Case cases[] = {
        { "60", 60 },       { " -1.5e1 ", -15 }, { "+3", 3 },      { "c4", 60 },    { "C4", 60 },
        { "c#3", 49 },      { "Bb-1", 10 },      { "\"a4\"", 69 }, { "\"60\"", fallback },
        { "h4", fallback }, { "c", fallback },   { "c4x", fallback }, { "nan", fallback }, { "inf", fallback },
        { "1e999", fallback },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sfzNumber({ { "k", c.text } }, "k", fallback), c.expected) << c.text;
    EXPECT_EQ(sfzNumber({}, "k", 7.0), 7.0);
    EXPECT_EQ(sfzString({ { "k", "v" } }, "k"), "v");
    EXPECT_EQ(sfzString({}, "k"), "");
}

TEST(SfzOpcodes, ValuesKeepInnerBlanksAndLaterKeysWin)
{
    // A value runs on to the next key= or to the comment, blanks included, which keeps file names
    // with spaces whole. Keys are lowercased, so LoKey=61 replaces lokey=60, and the 70 behind //
    // is not seen.
    const auto opcodes = parseSfzOpcodes("sample=My Piano C4.wav lokey=60 LoKey=61 // lokey=70");
    ASSERT_EQ(opcodes.size(), 2u);
    EXPECT_EQ(opcodes.at("sample"), "My Piano C4.wav");
    EXPECT_EQ(opcodes.at("lokey"), "61");
    // An = without a key right before it and a key without a value are both dropped.
    EXPECT_TRUE(parseSfzOpcodes("text before =1 key=").empty());
}

class SfzDefinitionTest : public ::testing::Test
{
protected:
    std::shared_ptr<const SampledDefinition> parse(const std::string& text, const std::string& name = "kit.sfz")
    {
        writeTextFile(folder / "assets/instruments/Kit" / name, text);
        return parseSfzDefinition("assets/instruments/Kit/" + name);
    }

    tramelo::testing::TemporaryFolder folder;
    ScopedInstrumentAssetRoot root { folder.path() };
};

TEST_F(SfzDefinitionTest, RegionFieldsFromOpcodes)
{
    const auto definition = parse(
        "<region> sample=a.wav lokey=60 hikey=62\n"
        "<region> sample=b.wav key=c4\n"
        "<region> sample=c.wav\n"
        "<region> sample=d.wav lokey=70 hikey=60 end=0 hirand=0.2 lorand=0.5\n"
        "<region> sample=e.wav seq_length=3 seq_position=7 volume=-40 tune=150 transpose=-2 offset=0.5\n"
        "<region> sample=f.wav seq_position=0 end=-1 loop_mode=ONE_SHOT lovel=100 hivel=20\n");
    ASSERT_NE(definition, nullptr);
    ASSERT_EQ(definition->regions.size(), 6u);
    const auto& r = definition->regions;
    // No centre is given for r[0] and r[2], so it is the middle of the key range: 61 for 60 to 62,
    // and 64 for 0 to 127, where 63.5 rounds up.
    EXPECT_EQ(std::tie(r[0].loKey, r[0].hiKey, r[0].pitchKeyCenter), std::make_tuple(60, 62, 61));
    EXPECT_EQ(std::tie(r[1].loKey, r[1].hiKey, r[1].pitchKeyCenter), std::make_tuple(60, 60, 60));
    EXPECT_EQ(std::tie(r[2].loKey, r[2].hiKey, r[2].pitchKeyCenter), std::make_tuple(0, 127, 64));
    EXPECT_EQ(std::tie(r[3].loKey, r[3].hiKey), std::make_tuple(70, 70));
    // end names the last frame played and the field the frame after it, so end=0 becomes 1. The
    // end=-1 of r[5] becomes 0, which the window code reads as the end of the sample.
    EXPECT_EQ(r[3].endFrameExclusive, 1);
    EXPECT_EQ(r[3].loRand, 0.5);
    // hirand=0.2 is below lorand and is raised to it, as hikey is to lokey above. That leaves an
    // empty range, so the region is not drawn.
    EXPECT_EQ(r[3].hiRand, 0.5);
    EXPECT_EQ(r[4].seqLength, 3);
    // Positions are held to 1 to seq_length: 7 of 3 becomes 3, and the 0 of r[5] becomes 1.
    EXPECT_EQ(r[4].seqPosition, 3);
    // -40 dB would be a gain of 0.01. 0.0631 is -24 dB, the lower limit for volume.
    EXPECT_NEAR(r[4].gain, 0.0631, 1e-4);
    // tune is in cents and joins the transposition: -2 + 150 / 100 = -0.5.
    EXPECT_DOUBLE_EQ(r[4].transposeSemitones, -0.5);
    EXPECT_EQ(r[4].offsetFrames, 0);
    EXPECT_EQ(r[5].seqPosition, 1);
    EXPECT_EQ(r[5].endFrameExclusive, 0);
    EXPECT_TRUE(r[5].oneShot);
    EXPECT_EQ(std::tie(r[5].loVel, r[5].hiVel), std::make_tuple(100, 20)); // not forced into order
    EXPECT_EQ(r[0].samplePath, "assets/instruments/Kit/a.wav");
}

TEST_F(SfzDefinitionTest, ScopesHeadersAndComments)
{
    // Control and global values reach all the regions here, a group header replaces the group
    // before it, and a region's own values come last. The commented region and the curve header
    // add nothing, which leaves four regions.
    const auto definition = parse(
        "<control> default_path=Samples/\n"
        "<global> ampeg_attack=0.2 ampeg_release=20 volume=-6\n"
        "// <region> sample=commented.wav\n"
        "<group> lovel=10\n"
        "<region> sample=one.wav ampeg_attack=soon // trailing comment\n"
        "<group> hivel=90\n"
        "<region> sample=two.wav <region> lokey=5\n"
        "<group>\n"
        "<region> sample=four.wav\n"
        "<curve> sample=ignored.wav\n"
        "<region> sample=..\\Samples\\Kick.wav\n");
    ASSERT_NE(definition, nullptr);
    ASSERT_EQ(definition->regions.size(), 4u);
    const auto& r = definition->regions;
    EXPECT_DOUBLE_EQ(definition->defaultAttackSeconds, 0.2);
    // The 20 seconds in the global scope are held to 12.
    EXPECT_DOUBLE_EQ(definition->defaultReleaseSeconds, 12.0);
    EXPECT_DOUBLE_EQ(r[0].attackSeconds, 0.2); // unreadable region value: the global one
    EXPECT_NEAR(r[0].gain, std::pow(10.0, -6.0 / 20.0), 1e-12);
    EXPECT_EQ(r[0].loVel, 10);
    EXPECT_EQ(r[0].hiVel, 127);
    // The group opcode after the first region reaches only the next one; the
    // second header on a line is part of the sample value.
    EXPECT_EQ(r[1].hiVel, 90);
    // lovel=10 belonged to the first group, and the new group header dropped it.
    EXPECT_EQ(r[1].loVel, 0);
    EXPECT_EQ(r[1].samplePath, "assets/instruments/Kit/Samples/two.wav <region>");
    EXPECT_EQ(r[1].loKey, 5);
    EXPECT_EQ(r[2].hiVel, 127); // a bare group header clears the group scope
    // default_path goes in front even of a path that climbs, and the .. stays in the text.
    EXPECT_EQ(r[3].samplePath, "assets/instruments/Kit/Samples/../Samples/Kick.wav");
}

TEST_F(SfzDefinitionTest, CacheKeysFailuresAndMessages)
{
    // The parser logs through JUCE while the capture reads the engine's log, so the forwarding has
    // to be in place before the first parse.
    forwardJuceLoggerToEngineDebugLog();
    tramelo::testing::DebugCapture capture;
    EXPECT_EQ(parseSfzDefinition(""), nullptr);
    EXPECT_EQ(parseSfzDefinition("assets/instruments/none.sfz"), nullptr);
    EXPECT_EQ(parse("<region> lokey=1\n", "empty-regions.sfz"), nullptr);
    EXPECT_EQ(parse("", "blank.sfz"), nullptr);
    const auto lines = capture.lines();
    // Four failures but three lines: the empty path returns without a message.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[JUCE] iOS sampled instrument missing SFZ file: assets/instruments/none.sfz");
    EXPECT_EQ(lines[1], "[JUCE] iOS sampled instrument resolved zero playable regions for: assets/instruments/Kit/empty-regions.sfz");
    EXPECT_EQ(lines[2].rfind("[JUCE] iOS sampled instrument SFZ file was empty: ", 0), 0u);

    // A failed parse is not remembered: the mended file parses next time.
    writeTextFile(folder / "assets/instruments/Kit/empty-regions.sfz", "<region> sample=x.wav\n");
    EXPECT_NE(parseSfzDefinition("assets/instruments/Kit/empty-regions.sfz"), nullptr);

    const auto first = parse("<region> sample=x.wav\n", "Shared.sfz");
    ASSERT_NE(first, nullptr);
    // The same pointer has to come back for backslashes, doubled slashes and other letter case, so
    // these spellings share one cache entry.
    EXPECT_EQ(parseSfzDefinition("assets\\instruments\\Kit\\Shared.sfz"), first);
    EXPECT_EQ(parseSfzDefinition("ASSETS//instruments/kit/shared.sfz"), first);
}

// An SFZ is read only when what was opened is a regular file: a FIFO in its
// place is missing at once instead of holding the load for ever; a link to a
// real SFZ is followed.
TEST_F(SfzDefinitionTest, OnlyARegularFileIsReadAsAnSfz)
{
    writeTextFile(folder / "elsewhere/real.sfz", "<region> sample=x.wav\n");
    struct Case
    {
        const char* name;
        // Returns void because ASSERT_EQ inside a lambda needs it. A failure there leaves the
        // lambda, not the test.
        std::function<void(const std::filesystem::path&)> make;
        bool parsed;
    };
    // /dev/zero has no end, so reading it to the end would go on for ever. The check has to look
    // at what a link leads to, which is also why the last case parses.
    const Case cases[] = {
        { "a FIFO nobody writes to", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false },
        { "a link to a device", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }, false },
        { "a link to an SFZ", [this](const std::filesystem::path& p) { std::filesystem::create_symlink(folder / "elsewhere/real.sfz", p); }, true },
    };
    // Neither mkfifo nor create_symlink creates parent folders.
    std::filesystem::create_directories(folder / "assets/instruments/Kit");
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        // A name of its own for each case, so none meets an entry or a cached result left by the
        // one before.
        const auto name = "case" + std::to_string(i) + ".sfz";
        cases[i].make(folder / "assets/instruments/Kit" / name);
        EXPECT_EQ(parseSfzDefinition("assets/instruments/Kit/" + name) != nullptr, cases[i].parsed);
    }
}

TEST_F(SfzDefinitionTest, HashInNamesIsAlsoSoughtEscaped)
{
    writeTextFile(folder / "assets/instruments/Kit/C%23 kit.sfz", "<region> sample=x.wav\n");
    const auto definition = parseSfzDefinition("assets/instruments/Kit/C# kit.sfz");
    ASSERT_NE(definition, nullptr);
    // The definition keeps the name it was asked for, not the escaped one found on disk.
    EXPECT_EQ(definition->sourcePath, "assets/instruments/Kit/C# kit.sfz");
    // Under the asset folder inside the root, too.
    writeTextFile(folder / engineAssetFolderName / "assets/instruments/Other/o.sfz", "<region> sample=x.wav\n");
    EXPECT_NE(parseSfzDefinition("assets/instruments/Other/o.sfz"), nullptr);
}

// An SFZ picked anywhere on disk is named by its absolute path: that file is
// read, or none, and never a namesake under the asset root.
TEST_F(SfzDefinitionTest, AnAbsolutePathNeverResolvesUnderTheRoot)
{
    const auto absolute = (folder / "picked/kit.sfz").string();
    const auto missing = (folder / "gone/kit.sfz").string();
    ASSERT_EQ(absolute.front(), '/');
    writeTextFile(absolute, "<region> sample=mine.wav\n");
    // operator/ would discard the folder if its right side were absolute, so the leading slash is
    // cut. For /tmp/x/gone/kit.sfz the decoy lands at tmp/x/gone/kit.sfz below the root, where
    // gluing the path onto the root would find it.
    for (const auto& path : { absolute, missing })
        writeTextFile(folder / path.substr(1), "<region> sample=decoy.wav\n");

    EXPECT_EQ(normalizeSfzPath(absolute), absolute);
    EXPECT_EQ(resolveInstrumentAssetPath(absolute), absolute);
    const auto definition = parseSfzDefinition(absolute);
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->regions.at(0).samplePath, (folder / "picked/mine.wav").string());

    // A decoy does exist for this path, so the empty answer shows that the root was not searched.
    EXPECT_EQ(resolveInstrumentAssetPath(missing), "");
    EXPECT_EQ(parseSfzDefinition(missing), nullptr);
}

TEST_F(SfzDefinitionTest, SamplesOutsideTheSfzFolderAreNeverRead)
{
    std::filesystem::create_directories(folder / "assets/instruments/Kit/Samples");
    // out.wav and secret.wav exist, so an empty answer for them comes from where they lie.
    for (const char* file : { "assets/instruments/Kit/Samples/in.wav", "assets/instruments/Other/out.wav", "outside/secret.wav",
                              "assets/instruments/x.wav" })
        testing::writeLevelWav(folder / file, 16, 0.5f);
    // The link sits inside the kit but leads out of it, which shows only once it is resolved.
    std::filesystem::create_symlink(folder / "outside", folder / "assets/instruments/Kit/Samples/link");
    const auto definition = parse(
        "<region> sample=Samples/in.wav\n"
        "<region> sample=../Other/out.wav\n"
        "<region> sample=Samples/link/secret.wav\n"
        "<region> default_path=../../ sample=x.wav\n"
        "<region> sample=/etc/hostname\n");
    ASSERT_NE(definition, nullptr);
    ASSERT_EQ(definition->regions.size(), 5u);
    // Inside; climbing out; a link out; a default path climbing out; missing.
    const bool expected[] = { true, false, false, false, false };
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(!confinedSampleFile(*definition, definition->regions[i]).empty(), expected[i]) << definition->regions[i].samplePath;
    // The path text stays as written.
    EXPECT_EQ(definition->regions[1].samplePath, "assets/instruments/Kit/../Other/out.wav");
}

// Random edits of a small SFZ (fixed seed, bounded runs): the parser neither
// crashes nor hangs, and no region it accepts may read a sample outside the
// SFZ's folder.
TEST_F(SfzDefinitionTest, RandomMutationsStayInsideTheFolder)
{
    const std::string base =
        "<control> default_path=Samples/\n<global> ampeg_release=0.4 volume=-3\n<group> lovel=0 hivel=127\n"
        "<region> sample=a.wav key=c4 end=100 offset=2\n<region> sample=b.wav lokey=61 hikey=72 seq_length=2 seq_position=2\n";
    const std::vector<std::string> fragments = { "<region>", "<group>", "<global>", "<control>", "<master>", "sample=",
                                                 "../", "../../", "..\\..\\", "/", "//", "=", "<", ">", "key=", "default_path=",
                                                 "#define", "\r", "\n", "\"", "c#4", "-1e308", "%23", "\xff\xfe" };
    testing::writeLevelWav(folder / "assets/instruments/Kit/Samples/a.wav", 64, 0.5f);
    testing::writeLevelWav(folder / "assets/instruments/Kit/Samples/b.wav", 64, 0.5f);
    // Files a path could reach by climbing out of the kit's folder; their
    // length gives them away if they are ever decoded.
    constexpr int secretFrames = 77;
    // The names repeat those in the base text, so an inserted ../../ can hit a real file: from
    // Kit/Samples it leads to assets/instruments/a.wav. The samples inside the kit have 64 frames,
    // these 77.
    for (const char* outside : { "assets/instruments/a.wav", "assets/a.wav", "assets/instruments/b.wav", "b.wav" })
        testing::writeLevelWav(folder / outside, secretFrames, 0.5f);
    tramelo::testing::DebugCapture quiet;
    // With a fixed seed the generator gives the same sequence each time, so a failing run can be
    // repeated by its number.
    std::mt19937 random(20261217u);
    for (int run = 0; run < 300; ++run)
    {
        std::string text = base;
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e)
        {
            auto at = text.empty() ? 0 : random() % (text.size() + 1);
            // Half the edits land right after an "=", where paths and values start.
            if (const auto equals = text.find('=', at); random() % 2 == 0 && equals != std::string::npos)
                at = equals + 1;
            // The position may equal the text's length. insert and erase allow that, and the
            // overwrite wraps it with the modulo. Earlier erasures can leave the text empty, and a
            // modulo by 0 is undefined, hence the guard.
            switch (random() % 3)
            {
                case 0: text.insert(at, fragments[random() % fragments.size()]); break;
                case 1: text.erase(at, random() % 8); break;
                default: if (!text.empty()) text[at % text.size()] = static_cast<char>(random() % 256); break;
            }
        }
        // The runs share one file name, so a definition cached by an earlier run could otherwise
        // answer for the new text.
        SampledAssetCache::instance().clear();
        const auto definition = parse(text, "fuzz.sfz");
        if (definition == nullptr)
            continue;
        // Keys 0 to 127 with velocities stepping from 0 through sevenths to 1 reach quiet and loud
        // layers alike. The drum fold is on in every other run.
        std::vector<SampledNote> everyKey;
        for (int key = 0; key < 128; ++key)
            everyKey.push_back({ key, (key % 8) / 7.0 });
        const auto prepared = prepareSampledDefinitionForNotes(definition, everyKey, run % 2 == 0);
        for (const auto& region : prepared->regions)
            ASSERT_TRUE(region.decoded == nullptr || region.decoded->numFrames() != secretFrames)
                << "run " << run << " read " << region.samplePath;
    }
}

} // namespace
} // namespace tramelo_engine
