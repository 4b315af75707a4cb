// The mix export on the real engine plug-in and the virtual device: what the
// engine writes alone, what the media tool makes of it, and what is left out.
#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/ffmpeg/ffprobe_kit.h"
#include "embedding/media_tool_input.h"
#include "app/helpers/daw_project_access.h"
#include "app/screens/audio_editor/export/editor_export.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;

class EditorExportOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void SetUp() override
    {
        EditorOnTheEngineTest::SetUp();
        // The editor again, with a save chooser this test answers.
        state.reset();
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.exportSaveChooser = saveChooser;
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        ASSERT_TRUE(finish(Access::ensureRowIndexExists(*state, 1)).value());
        state->bindAccessPolicy(DawProjectAccessPolicy::local());
        state->project().projectName = "Sine";
        fs::create_directories(work);
        fs::create_directories(home);
        exporter().setWorkFolderParentForTesting(work);
        deviceRate = finish(TrameloEngine::getHostSampleRate()).value();
        ASSERT_GT(deviceRate, 0.0);
        // Two seconds of a 440 Hz sine at half scale on row 0.
        ASSERT_NO_FATAL_FAILURE(addGeneratedClip(temporary.path() / "sine.wav", 0, 2 * 44'100, 44'100.0, [](int, int frame) {
            return 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 * frame / 44'100.0));
        }));
    }

    EditorExport& exporter() { return *state->objects().editorExport; }
    testing::ScriptedExportSaveChooser& chooser() { return *saveChooser; }

    // Runs the export to its save dialog and saves under the name (in the
    // home folder unless it is absolute); the saved file's path.
    std::optional<fs::path> exportAndSave(const AudioExportSettings& settings, const fs::path& name)
    {
        auto running = exporter().exportAndNavigate(settings);
        if (! pumpUntil([&] {
                testing::editorFrames().frame();
                return running.isDone() || ! chooser().pending.empty();
            },
                        60'000))
            return std::nullopt;
        if (chooser().pending.empty())
            return std::nullopt;
        const auto target = home / name;
        chooser().answer(target);
        if (! pumpUntil([&] { return running.isDone(); }, 30'000))
            return std::nullopt;
        return fs::exists(target) ? std::optional(target) : std::nullopt;
    }

    static std::string fileBytes(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // ffprobe's stream and format fields of the file.
    std::map<std::string, std::string> probe(const fs::path& file)
    {
        const auto input = MediaToolInput::open(file);
        EXPECT_TRUE(input.has_value()) << file;
        if (! input.has_value())
            return {};
        const auto session = FFprobeKit::executeOnInputNow(
            *input, { "-v", "error", "-show_entries", "stream=codec_name,sample_fmt,sample_rate,channels:format=duration", "-of",
                      "default=noprint_wrappers=1" });
        std::map<std::string, std::string> fields;
        std::istringstream lines(session.getOutput());
        for (std::string line; std::getline(lines, line);)
            if (const auto at = line.find('='); at != std::string::npos)
                fields[line.substr(0, at)] = line.substr(at + 1);
        return fields;
    }

    // The file's peak level in dB as the media tool measures it; NaN when it cannot.
    static double peakDb(const fs::path& file)
    {
        const auto volume = FFmpegKit::executeWithArgumentsNow({ "-i", file.string(), "-af", "volumedetect", "-f", "null", "-" });
        const auto& log = volume.getOutput();
        const auto at = log.find("max_volume: ");
        EXPECT_NE(at, std::string::npos) << log;
        return at == std::string::npos ? std::nan("") : std::stod(log.substr(at + 12));
    }

    std::shared_ptr<testing::ScriptedExportSaveChooser> saveChooser = std::make_shared<testing::ScriptedExportSaveChooser>();
    testing::TemporaryFolder temporary;
    fs::path work = temporary.path() / "work";
    fs::path home = temporary.path() / "home";
    double deviceRate = 0.0;
};

TEST_F(EditorExportOnTheEngineTest, WavAtTheDeviceRateComesFromTheEngineAloneAndFlacThroughTheTool)
{
    AudioExportSettings direct;
    direct.sampleRate = static_cast<int>(std::lround(deviceRate));
    const auto wav = exportAndSave(direct, "Sine.wav");
    ASSERT_TRUE(wav.has_value());
    auto fields = probe(*wav);
    EXPECT_EQ(fields["codec_name"], "pcm_s16le");
    EXPECT_EQ(fields["sample_rate"], std::to_string(direct.sampleRate));
    EXPECT_NEAR(std::stod(fields["duration"]), 2.0, 0.05);

    AudioExportSettings flac;
    flac.format = ExportAudioFormat::flac;
    flac.sampleRate = 44100;
    flac.wavBitDepth = 24;
    const auto flacFile = exportAndSave(flac, "Sine.flac");
    ASSERT_TRUE(flacFile.has_value());
    fields = probe(*flacFile);
    EXPECT_EQ(fields["codec_name"], "flac");
    EXPECT_EQ(fields["sample_fmt"], "s32");
    EXPECT_EQ(fields["sample_rate"], "44100");
    EXPECT_NEAR(std::stod(fields["duration"]), 2.0, 0.05);
    // Its level: the sine's peak survives the render and the conversion.
    EXPECT_NEAR(peakDb(*flacFile), -6.0, 1.5);
    // The saved export's folder holds only its export: the raw render went once converted.
    const auto files = [this] {
        std::size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(work))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    };
    EXPECT_TRUE(pumpUntil([&] { return files() == 1; }, 10'000)) << files() << " files left";
}

// Every format, width, rate and channel choice of the settings, at the
// device's rate (the engine writes alone) and at the other one (the tool
// converts): each file's header says what was chosen, and it holds the two
// seconds of sine at their level.
TEST_F(EditorExportOnTheEngineTest, EveryFormatWritesTheHeaderAndLengthChosen)
{
    const int device = static_cast<int>(std::lround(deviceRate));
    const int other = device == 48000 ? 44100 : 48000;
    using Format = ExportAudioFormat;
    constexpr auto mono = ExportChannelMode::mono;
    struct Case
    {
        const char* name;
        AudioExportSettings settings;
        const char* codec;
        const char* sampleFormat;
    };
    const Case cases[] = {
        { "WAV 24-bit at the device rate", AudioExportSettings { .format = Format::wav, .sampleRate = device, .wavBitDepth = 24 }, "pcm_s24le", "s32" },
        { "WAV 16-bit at the other rate", AudioExportSettings { .format = Format::wav, .sampleRate = other, .wavBitDepth = 16 }, "pcm_s16le", "s16" },
        { "WAV 24-bit at the other rate", AudioExportSettings { .format = Format::wav, .sampleRate = other, .wavBitDepth = 24 }, "pcm_s24le", "s32" },
        { "mono WAV at the device rate", AudioExportSettings { .format = Format::wav, .sampleRate = device, .wavBitDepth = 16, .channelMode = mono }, "pcm_s16le", "s16" },
        { "FLAC 16-bit", AudioExportSettings { .format = Format::flac, .sampleRate = other, .wavBitDepth = 16 }, "flac", "s16" },
        { "MP3 at a constant rate", AudioExportSettings { .format = Format::mp3, .sampleRate = device, .wavBitDepth = 16 }, "mp3", "fltp" },
        { "mono MP3 at a variable rate", AudioExportSettings { .format = Format::mp3, .sampleRate = other, .wavBitDepth = 16, .mp3Mode = ExportMp3Mode::vbr, .channelMode = mono }, "mp3", "fltp" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto& settings = c.settings;
        const bool mp3 = settings.format == Format::mp3;
        const auto file = exportAndSave(settings, mp3 ? "Sine.mp3" : settings.format == Format::flac ? "Sine.flac" : "Sine.wav");
        ASSERT_TRUE(file.has_value());
        auto fields = probe(*file);
        EXPECT_EQ(fields["codec_name"], c.codec);
        EXPECT_EQ(fields["sample_fmt"], c.sampleFormat);
        EXPECT_EQ(fields["sample_rate"], std::to_string(settings.sampleRate));
        EXPECT_EQ(fields["channels"], settings.channelMode == mono ? "1" : "2");
        // An MP3 frame holds 1152 samples: the encoder pads the last one.
        EXPECT_NEAR(std::stod(fields["duration"]), 2.0, mp3 ? 0.06 : 0.001);
        EXPECT_NEAR(peakDb(*file), -6.0, 1.5);
    }
}

TEST_F(EditorExportOnTheEngineTest, AMidiClipOnAnUnavailableHostedInstrumentIsLeftOut)
{
    AudioTrack midi;
    midi.clipId = "midi-1";
    midi.clipKind = ClipKind::midi;
    midi.instrumentId = "vst3:Missing Synth";
    midi.engineClipId = 99;
    midi.rowIndex = 1;
    midi.rowId = state->project().rows.at(1).rowId;
    state->project().clips.push_back(EditorClip(std::move(midi)));
    state->fields().startup.unavailablePluginIds.insert("vst3:Missing Synth");
    state->fields().startup.externalPluginInstrumentIds.insert("vst3:Missing Synth");
    const auto snapshot = Json::parse(state->clips().buildGlueExportClipSnapshotJson({ 0, 1 }, 0.0));
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0]["isMidi"], false);

    AudioExportSettings direct;
    direct.sampleRate = static_cast<int>(std::lround(deviceRate));
    const auto wav = exportAndSave(direct, "Rest.wav");
    ASSERT_TRUE(wav.has_value()) << "the rest exports";
    EXPECT_NEAR(std::stod(probe(*wav)["duration"]), 2.0, 0.05);
}

// A mix saved over a file the project reads would put the mix in place of
// the clip's audio, or of the document, with nothing to bring it back: the
// save is refused and the file keeps its bytes. A name hard-linked to the
// clip's file is an entry of its own: the save replaces it, not the audio.
TEST_F(EditorExportOnTheEngineTest, AMixIsNeverSavedOverAFileTheProjectReads)
{
    const auto clipFile = temporary.path() / "sine.wav";
    const auto project = temporary.path() / "project";
    fs::create_directories(project);
    std::ofstream(project / "project.json") << R"({"projectName":"Sine"})";
    state->project().projectFolder = project;
    fs::create_directory_symlink(temporary.path(), home / "linked");
    fs::create_hard_link(clipFile, home / "Linked Twin.wav");
    const auto clipAudio = fileBytes(clipFile);
    const auto document = fileBytes(project / "project.json");
    struct Case
    {
        const char* name;
        fs::path target;
        bool saved;
    };
    const Case cases[] = {
        { "the clip's file", clipFile, false },
        { "the clip's file through a linked folder", home / "linked" / "sine.wav", false },
        { "the project's document", project / "project.json", false },
        { "a hard link to the clip's file", home / "Linked Twin.wav", true },
    };
    AudioExportSettings direct;
    direct.sampleRate = static_cast<int>(std::lround(deviceRate));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto before = fileBytes(c.target);
        exportAndSave(direct, c.target);
        EXPECT_EQ(fileBytes(c.target) != before, c.saved);
        EXPECT_TRUE(fileBytes(clipFile) == clipAudio) << "the clip's audio was replaced";
        EXPECT_TRUE(fileBytes(project / "project.json") == document) << "the document was replaced";
        EXPECT_EQ(state->fields().exportPanel.containedExportSavedPath.has_value(), c.saved);
    }
}

// A clip deleted keeps its file for the undo that brings it back: a mix
// saved over that file would come back as the clip.
TEST_F(EditorExportOnTheEngineTest, AMixIsNeverSavedOverAFileAnUndoBringsBack)
{
    const auto project = temporary.path() / "project";
    const auto take = project / "audio" / "take.wav";
    fs::create_directories(take.parent_path());
    state->project().projectFolder = project;
    ASSERT_NO_FATAL_FAILURE(addGeneratedClip(take, 1, 44'100, 44'100.0, [](int, int frame) { return frame % 100 < 50 ? 0.25f : -0.25f; }));
    const auto takeAudio = fileBytes(take);
    const auto index = static_cast<std::int64_t>(state->project().clips.size()) - 1;
    ASSERT_TRUE(finish(state->clips().handleDeleteClips({ index })).succeeded());
    ASSERT_EQ(state->project().clips.size(), 1u);

    AudioExportSettings direct;
    direct.sampleRate = static_cast<int>(std::lround(deviceRate));
    exportAndSave(direct, take);
    EXPECT_TRUE(fileBytes(take) == takeAudio) << "the deleted clip's audio was replaced";
    EXPECT_FALSE(state->fields().exportPanel.containedExportSavedPath.has_value());
}

} // namespace
} // namespace tramelo
