// The export preview's bars: from raw samples (one sample, a full-scale
// square, silence) and from the real media tool on generated files, with
// its private folder left empty.
#include "app/helpers/media/ffmpeg_waveform.h"

#include "embedding/regular_file_reader.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/support/task_loop_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;

fs::path writeSamples(const fs::path& file, const std::vector<std::int16_t>& samples)
{
    std::ofstream out(file, std::ios::binary);
    for (const auto sample : samples)
    {
        const auto bits = static_cast<std::uint16_t>(sample);
        out.put(static_cast<char>(bits & 0xFF));
        out.put(static_cast<char>(bits >> 8));
    }
    return file;
}

TEST(ExportWaveformRawTest, EachBarIsFourTimesTheSlicesLevelCappedAtOne)
{
    testing::TemporaryFolder temporary;
    struct Case
    {
        const char* name;
        std::vector<std::int16_t> samples;
        std::vector<double> expected; // empty: no bars
    };
    std::vector<std::int16_t> square;
    for (int i = 0; i < 96 * 50; ++i)
        square.push_back((i / 10) % 2 == 0 ? std::int16_t(32767) : std::int16_t(-32768));
    std::vector<double> oneSample(96, 0.0);
    oneSample.back() = 4.0 * 4096.0 / 32768.0;
    std::vector<double> quiet(96, 4.0 * 1024.0 / 32768.0);
    std::vector<std::int16_t> quietSamples(96 * 3 + 7, std::int16_t(-1024));
    const std::vector<Case> cases {
        { "one sample: 95 empty slices, its level last", { 4096 }, oneSample },
        { "full-scale square", square, std::vector<double>(96, 1.0) },
        { "a negative level counts as much as a positive one", quietSamples, quiet },
        { "no samples", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = writeSamples(temporary.path() / "samples.raw", c.samples);
        const auto bars = normalizedWaveformOfPcm16(RegularFileReader(file));
        ASSERT_EQ(bars.size(), c.expected.size());
        for (std::size_t i = 0; i < bars.size(); ++i)
            EXPECT_NEAR(bars[i], c.expected[i], 1e-4) << "bar " << i;
    }
}

TEST(ExportWaveformRawTest, ReadsAFileLargerThanOneBlock)
{
    testing::TemporaryFolder temporary;
    // 200,000 samples (400 kB, several blocks): a rising ramp of levels per slice.
    std::vector<std::int16_t> samples(200000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i * 96 / samples.size() * 80);
    const auto bars = normalizedWaveformOfPcm16(RegularFileReader(writeSamples(temporary.path() / "ramp.raw", samples)));
    ASSERT_EQ(bars.size(), 96u);
    for (std::size_t i = 0; i < bars.size(); ++i)
        EXPECT_NEAR(bars[i], std::min(1.0, 4.0 * static_cast<double>(i * 80) / 32768.0), 1e-3) << "bar " << i;
}

class ExportWaveformToolTest : public testing::TaskLoopTest
{
protected:
    void SetUp() override
    {
        TaskLoopTest::SetUp();
        environment.set("XDG_CACHE_HOME", cache.string());
    }

    std::vector<fs::path> leftInCache() const
    {
        std::vector<fs::path> left;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(cache, error))
            if (! entry.is_directory())
                left.push_back(entry.path());
        for (const auto& entry : fs::directory_iterator(cache / "tramelo", error))
            left.push_back(entry.path());
        return left;
    }

    testing::TemporaryFolder temporary;
    fs::path cache = temporary.path() / "cache";
    testing::ScopedEnvironment environment;
    testing::CraftedMediaFiles make { temporary.path() / "files" };
};

TEST_F(ExportWaveformToolTest, DecodesAGeneratedFileIntoNinetySixBarsAndLeavesNothing)
{
    for (const auto& file : { make.tone("mix.wav", {}, 1.0), make.tone("mix.flac", {}, 1.0) })
    {
        SCOPED_TRACE(file.filename().string());
        const auto outcome = finish(extractNormalizedWaveformWithFfmpeg(file));
        ASSERT_TRUE(outcome.succeeded());
        const auto& bars = outcome.value();
        ASSERT_EQ(bars.size(), 96u);
        // A steady tone at the tool's default level is loud in every slice.
        for (const double bar : bars)
            EXPECT_GT(bar, 0.3);
        EXPECT_TRUE(leftInCache().empty()) << leftInCache().front();
    }
}

TEST_F(ExportWaveformToolTest, WhatCannotBeDecodedGivesNoBars)
{
    fs::create_directories(temporary.path() / "files");
    const auto words = temporary.path() / "files" / "words.wav";
    std::ofstream(words) << "no sound in here";
    // The extension decides the format: an MP3 under a WAV name is not read as MP3.
    const auto mp3 = make.tone("tone.mp3", { "-c:a", "libmp3lame" }, 0.5);
    const auto misnamed = temporary.path() / "files" / "tone.wav";
    fs::copy_file(mp3, misnamed);
    for (const auto& file : { words, misnamed, temporary.path() / "files" / "missing.wav", temporary.path() / "files" / "x.txt" })
    {
        SCOPED_TRACE(file.filename().string());
        const auto outcome = finish(extractNormalizedWaveformWithFfmpeg(file));
        ASSERT_TRUE(outcome.succeeded());
        EXPECT_TRUE(outcome.value().empty());
        EXPECT_TRUE(leftInCache().empty());
    }
}

} // namespace
} // namespace tramelo
