#pragma once

#include "app/helpers/media/sample_duration_cache.h"
#include "embedding/installed_program.h"
#include "tests/engine_plugin/engine/audio_test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace tramelo::testing
{

// Crafted inputs for the media tool, made by the tool itself in the test's
// folder (plain WAV tones in-process): nothing large is ever checked in.
class CraftedMediaFiles
{
public:
    explicit CraftedMediaFiles(std::filesystem::path folderToUse) : folder(std::move(folderToUse))
    {
        std::filesystem::create_directories(folder);
    }

    // Silence or a tone as FLAC; compression makes silence tiny, which is what
    // lets a small file expand far.
    std::filesystem::path flac(const std::string& name, double seconds, int rate = 48000, int channels = 2,
                               bool silent = true) const
    {
        const auto file = folder / name;
        const auto source = silent ? "anullsrc=r=" + std::to_string(rate) + ":cl=" + (channels == 1 ? "mono" : "stereo")
                                   : "sine=frequency=440:sample_rate=" + std::to_string(rate);
        const auto ran = runInstalledProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source,
                                               "-t", std::to_string(seconds), "-ac", std::to_string(channels), "-c:a", "flac",
                                               file.string() },
                                             60000, false);
        EXPECT_TRUE(ran.has_value()) << "ffmpeg could not make " << name;
        return file;
    }

    // A 440 Hz tone in whatever container and codec the arguments before the
    // file name ask for (the file's extension when there are none).
    std::filesystem::path tone(const std::string& name, const std::vector<std::string>& codec = {}, double seconds = 1.0,
                               int rate = 44100) const
    {
        const auto file = folder / name;
        std::vector<std::string> arguments { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                             "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) };
        arguments.insert(arguments.end(), codec.begin(), codec.end());
        arguments.push_back(file.string());
        EXPECT_TRUE(runInstalledProgram(arguments, 60000, false).has_value()) << "ffmpeg could not make " << name;
        return file;
    }

    // The tone as the tool's sine source makes it (440 Hz at 1/8 of full
    // scale), written in-process as a 16-bit mono WAV: for tests that need a
    // WAV file and nothing of the tool, whose every start costs more than
    // such a test.
    std::filesystem::path toneWav(const std::string& name, double seconds = 1.0, int rate = 44100) const
    {
        const auto file = folder / name;
        std::filesystem::create_directories(file.parent_path());
        const auto frames = static_cast<int>(std::lround(seconds * rate));
        EXPECT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(file.string()), 1, frames, rate, [rate](int, int frame) {
            return static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * frame / rate) / 8.0);
        })) << "could not write " << name;
        return file;
    }

    // A short silent video of one colour after another (ffmpeg's colour
    // names), each shown for its seconds, at 25 pictures a second.
    std::filesystem::path video(const std::string& name, const std::vector<std::string>& colours, double secondsEach, int width = 64,
                                int height = 48) const
    {
        const auto file = folder / name;
        std::vector<std::string> arguments { "ffmpeg", "-nostdin", "-v", "error", "-y" };
        std::string joined;
        for (std::size_t i = 0; i < colours.size(); ++i)
        {
            for (const auto& word : { std::string("-f"), std::string("lavfi"), std::string("-i"),
                                      "color=c=" + colours[i] + ":s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=25:d="
                                          + std::to_string(secondsEach) })
                arguments.push_back(word);
            joined += "[" + std::to_string(i) + ":v]";
        }
        for (const auto& word : { std::string("-filter_complex"), joined + "concat=n=" + std::to_string(colours.size()) + ":v=1:a=0",
                                  std::string("-c:v"), std::string("mpeg4"), std::string("-q:v"), std::string("2"), file.string() })
            arguments.push_back(word);
        EXPECT_TRUE(runInstalledProgram(arguments, 60000, false).has_value()) << "ffmpeg could not make " << name;
        return file;
    }

    // A video whose pictures are PNG images, the later ones damaged from
    // picture `goodPictures` on: the first decode and the rest cannot, partway
    // through playback.
    std::filesystem::path damagedVideo(const std::string& name, int goodPictures, int pictures = 50) const
    {
        const auto made = folder / ("undamaged-" + name);
        EXPECT_TRUE(runInstalledProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=25",
                                          "-frames:v", std::to_string(pictures), "-c:v", "png", made.string() },
                                        60000, false)
                        .has_value())
            << "ffmpeg could not make " << name;
        auto bytes = read(made);
        // Each picture has one image data chunk: scramble its compressed data.
        std::size_t at = 0;
        for (int picture = 0; (at = bytes.find("IDAT", at)) != std::string::npos; ++picture, at += 4)
            if (picture >= goodPictures)
                for (std::size_t i = at + 8; i < std::min(bytes.size(), at + 40); ++i)
                    bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
        return write(name, bytes);
    }

    // A FLAC whose header declares `frames` (0: "not known") whatever it holds;
    // its checksum is cleared so the decoder does not compare it.
    std::filesystem::path declaring(const std::filesystem::path& flacFile, const std::string& name, std::uint64_t frames) const
    {
        auto bytes = read(flacFile);
        EXPECT_EQ(bytes.compare(0, 4, "fLaC"), 0);
        auto* info = reinterpret_cast<unsigned char*>(bytes.data()) + 8;
        info[13] = static_cast<unsigned char>((info[13] & 0xf0) | ((frames >> 32) & 0x0f));
        for (int i = 0; i < 4; ++i)
            info[14 + i] = static_cast<unsigned char>(frames >> (24 - 8 * i));
        std::fill(info + 18, info + 34, 0);
        return write(name, bytes);
    }

    // The first `length` bytes of a file.
    std::filesystem::path truncated(const std::filesystem::path& file, const std::string& name, std::size_t length) const
    {
        return write(name, read(file).substr(0, length));
    }

    // A WAV file whose RIFF and data sizes state what a writer that streamed
    // it left there (all ones, or the zero it began with), whatever it holds.
    std::filesystem::path statingSizes(const std::filesystem::path& wavFile, const std::string& name, std::uint32_t riffSize,
                                       std::uint32_t dataSize) const
    {
        auto bytes = read(wavFile);
        const auto data = bytes.find("data", 12);
        EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
        EXPECT_NE(data, std::string::npos);
        for (const auto& [at, size] : { std::pair { std::size_t { 4 }, riffSize }, std::pair { data + 4, dataSize } })
            for (std::size_t i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xffu);
        return write(name, bytes);
    }

    // A playlist that names another local file, saved under an audio name.
    std::filesystem::path playlist(const std::string& name, const std::filesystem::path& other) const
    {
        return write(name, "ffconcat version 1.0\nfile '" + other.filename().string() + "'\n");
    }

    std::filesystem::path fifo(const std::string& name) const
    {
        const auto file = folder / name;
        EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
        return file;
    }

    std::filesystem::path link(const std::string& name, const std::filesystem::path& target) const
    {
        const auto file = folder / name;
        std::filesystem::create_symlink(target, file);
        return file;
    }

    std::filesystem::path write(const std::string& name, const std::string& bytes) const
    {
        const auto file = folder / name;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        return file;
    }

    static std::string read(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), {} };
    }

    // The length the installed probing tool gives a file with the import's own
    // probe (its container's duration, padding included), asked here and now
    // so that an expectation follows the tool's version; none when it gives no number.
    static std::optional<double> probedSeconds(const std::filesystem::path& file)
    {
        std::vector<std::string> arguments { "ffprobe" };
        const auto& probe = SampleDurationCache::durationProbeArguments();
        arguments.insert(arguments.end(), probe.begin(), probe.end());
        arguments.push_back(file.string());
        const auto printed = runInstalledProgram(arguments, 60000, true);
        if (! printed.has_value())
            return std::nullopt;
        char* end = nullptr;
        const double seconds = std::strtod(printed->c_str(), &end);
        if (end == printed->c_str() || ! std::isfinite(seconds))
            return std::nullopt;
        return seconds;
    }

private:
    std::filesystem::path folder;
};

} // namespace tramelo::testing
