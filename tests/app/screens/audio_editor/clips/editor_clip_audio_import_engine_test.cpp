// Audio files imported onto rows against the real engine plug-in on the
// virtual device, with the real media tool on generated files: the copies in
// the project's audio folder, their names, and what an unreadable file leaves.
#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/helpers/media/pcm_wav_reader.h"
#include "app/screens/audio_editor/audio_import/editor_audio_import.h"
#include "embedding/installed_program.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/support/temporary_folder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <iterator>
#include <fstream>
#include <numbers>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Access = AudioEditorScreenState2TestAccess;

class EditorAudioImportOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void SetUp() override
    {
        environment.set("XDG_CACHE_HOME", (temporary.path() / "cache").string());
        EditorOnTheEngineTest::SetUp();
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        state->project().projectFolder = temporary.path() / "project";
        // The real tool, counted.
        FFmpegKit::replaceToolForTesting([this](const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                                                int descriptor) {
            // Overview decodes run the tool too; an import's run writes a partial copy.
            if (! arguments.empty() && arguments.back().ends_with(".partial"))
            {
                ++conversions;
                if (duringConversion)
                    duringConversion();
            }
            MediaSession session;
            const auto run = runChildProgram(installedProgramPath("ffmpeg"), arguments, static_cast<int>(timeout.count()), false,
                                             std::nullopt, descriptor);
            session.returnCode = run.started && run.finishedInTime ? run.exitCode : 1;
            return session;
        });
    }

    void TearDown() override
    {
        FFmpegKit::replaceToolForTesting({});
        if (state != nullptr)
            EXPECT_TRUE(pumpUntil([this] { return ! Access::waveforms(*state).isOverviewWorkPending(); }, 60'000));
        EditorOnTheEngineTest::TearDown();
    }

    fs::path tone(const std::string& name, const std::vector<std::string>& codec) { return make.tone(name, codec, 0.5); }
    fs::path wav(const std::string& name) { return make.toneWav(name, 0.5); }

    bool import(const fs::path& file, const std::string& uploadMethod = "import")
    {
        Access::AudioFileImport request;
        request.file = file;
        request.row.index = 0;
        request.uploadMethod = uploadMethod;
        const auto& outcome = finish(Access::insertAudioFileOnRow(*state, std::move(request)));
        EXPECT_TRUE(outcome.succeeded());
        return outcome.succeeded() && outcome.value();
    }

    std::set<std::string> audioFolder() const
    {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(state->project().projectFolder / "audio", error))
            names.insert(entry.path().filename().string());
        return names;
    }

    static double sampleRateOf(const fs::path& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(file.string())));
        return reader == nullptr ? 0.0 : reader->sampleRate;
    }

    // Holds an import's conversion on its worker, before the tool runs, until
    // let go; a failed assertion must not leave the worker waiting.
    struct ConversionGate
    {
        std::atomic<bool> converting { false };
        std::atomic<bool> release { false };

        ~ConversionGate() { letGo(); }
        void letGo()
        {
            release = true;
            release.notify_all();
        }
    };

    void holdConversionsAt(ConversionGate& gate, std::function<void()> first = {})
    {
        duringConversion = [&gate, first = std::move(first)] {
            if (first)
                first();
            gate.converting = true;
            gate.converting.notify_all();
            gate.release.wait(false);
        };
    }

    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
    testing::CraftedMediaFiles make { temporary.path() / "incoming" };
    std::atomic<int> conversions { 0 };
    // Runs on the conversion's worker before the tool does.
    std::function<void()> duringConversion;
};

TEST_F(EditorAudioImportOnTheEngineTest, AFileImportedTwiceGetsTwoCopiesAndRedoConvertsNothing)
{
    const auto kick = wav("Kick.wav");
    ASSERT_TRUE(import(kick));
    ASSERT_TRUE(import(kick));
    EXPECT_EQ(audioFolder(), (std::set<std::string> { "Kick #1.wav", "Kick.wav" }));
    const auto& clips = state->project().clips;
    ASSERT_EQ(clips.size(), 2u);
    const auto audio = state->project().projectFolder / "audio";
    EXPECT_EQ(clips[0]->file, audio / "Kick.wav");
    EXPECT_EQ(clips[1]->file, audio / "Kick #1.wav");
    for (const auto& clip : clips)
    {
        EXPECT_EQ(clip->label, "Kick");
        EXPECT_EQ(sampleRateOf(clip->file), 48000.0);
        EXPECT_NEAR(static_cast<double>(clip->sourceLength.count()), 500'000.0, 5'000.0);
    }
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Add audio clip");
    EXPECT_EQ(conversions.load(), 2);

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(state->project().clips.size(), 1u);
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    ASSERT_EQ(state->project().clips.size(), 2u);
    EXPECT_EQ(state->project().clips.back()->file, audio / "Kick #1.wav");
    EXPECT_EQ(conversions.load(), 2);
}

// Edits that finish while the copy converts change the clip count, not what
// the import did: it is judged by its own clip. A clip deleted meanwhile
// leaves the new clip, its file and its undo step; a clip another import adds
// meanwhile is not taken for this import's when its copy fails.
TEST_F(EditorAudioImportOnTheEngineTest, EditsFinishingWhileTheCopyConvertsLeaveTheImportItsOwnClip)
{
    ASSERT_TRUE(import(wav("Kick.wav")));
    const auto audio = state->project().projectFolder / "audio";
    const auto clipPlays = [this](const std::string& name) {
        const auto& clips = state->project().clips;
        return std::any_of(clips.begin(), clips.end(), [&name](const EditorClip& clip) { return clip->file.filename() == name; });
    };
    struct Case
    {
        const char* what;
        std::string source;
        std::function<async::Task<bool>()> meanwhile;
        bool copyFails;      // the source turns unreadable before the tool reads it
        bool imported;       // what the import answers
        int steps;           // undo steps the import and the edit meanwhile leave
        std::string undone;  // the clip file one undo takes away
    };
    const Case cases[] = {
        { "a clip deleted", "Snare.wav",
          [this] {
              return [](AudioEditorScreenState2& editor) -> async::Task<bool> {
                  co_await Access::handleDeleteClip(editor, 0);
                  co_return true;
              }(*state);
          },
          false, true, 2, "Snare.wav" },
        { "a clip added by another import, this copy failing", "Tom.wav",
          [this, &audio] {
              fs::copy_file(wav("Hat.wav"), audio / "Hat.wav");
              Access::AudioFileImport request;
              request.file = audio / "Hat.wav";
              request.transcodeTo48k = false;
              return Access::insertAudioFileOnRow(*state, std::move(request));
          },
          true, false, 1, "Hat.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto source = wav(c.source);
        ConversionGate gate;
        holdConversionsAt(gate, [&] {
            if (c.copyFails)
                std::ofstream(source, std::ios::trunc) << "no longer a sound";
        });
        const auto stepsBefore = state->undoManager().undoDepth();
        Access::AudioFileImport request;
        request.file = source;
        request.row.index = 0;
        const auto importing = Access::insertAudioFileOnRow(*state, std::move(request));
        ASSERT_TRUE(pumpUntil([&] { return gate.converting.load(); }));
        const auto editing = c.meanwhile();
        const bool edited = pumpUntil([&] { return editing.isDone(); });
        gate.letGo();
        ASSERT_TRUE(edited);
        ASSERT_TRUE(finish(editing).value());
        const auto& outcome = finish(importing);
        ASSERT_TRUE(outcome.succeeded());
        duringConversion = nullptr;

        EXPECT_EQ(outcome.value(), c.imported);
        EXPECT_EQ(clipPlays(c.source), c.imported);
        EXPECT_EQ(fs::exists(audio / c.source), c.imported) << "a copy stays exactly when its clip joined";
        EXPECT_EQ(state->undoManager().undoDepth(), stepsBefore + c.steps);
        ASSERT_TRUE(clipPlays(c.undone));
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_FALSE(clipPlays(c.undone)) << "the last step takes away its own clip";
        ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    }
}

// The editor may close while an import's copy converts. The copy finished
// after it is named by no clip, undo step or save: it does not stay behind
// in the project's audio folder, where duplicates would carry it along.
TEST_F(EditorAudioImportOnTheEngineTest, ACopyFinishedAfterItsEditorClosedLeavesNothingInTheProject)
{
    const auto audio = state->project().projectFolder / "audio";
    ConversionGate gate;
    holdConversionsAt(gate);
    Access::AudioFileImport request;
    request.file = wav("Kick.wav");
    request.row.index = 0;
    const auto importing = Access::insertAudioFileOnRow(*state, std::move(request));
    ASSERT_TRUE(pumpUntil([&] { return gate.converting.load(); }));
    state.reset();
    gate.letGo();
    ASSERT_TRUE(pumpUntil([&] { return importing.isDone(); }));
    duringConversion = nullptr;
    std::set<std::string> left;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(audio, error))
        left.insert(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

TEST_F(EditorAudioImportOnTheEngineTest, CompressedFormatsImportAsWavCopies)
{
    for (const auto& [source, copy] : std::vector<std::pair<fs::path, std::string>> {
             { tone("loop.flac", {}), "loop.wav" }, { tone("voice.mp3", { "-c:a", "libmp3lame" }), "voice.wav" },
             { tone("pad.ogg", { "-c:a", "libvorbis" }), "pad.wav" } })
    {
        ASSERT_TRUE(import(source)) << source;
        EXPECT_EQ(state->project().clips.back()->file, state->project().projectFolder / "audio" / copy);
        EXPECT_EQ(sampleRateOf(state->project().clips.back()->file), 48000.0) << source;
    }
    EXPECT_EQ(audioFolder(), (std::set<std::string> { "loop.wav", "pad.wav", "voice.wav" }));
}

TEST_F(EditorAudioImportOnTheEngineTest, TextUnderAnAudioNameAddsNothing)
{
    fs::create_directories(temporary.path() / "incoming");
    const auto song = temporary.path() / "incoming" / "song.mp3";
    std::ofstream(song) << "These are the words of a song, not its sound.\n";
    state->notices().beginAssistantNoticeCapture(true);
    EXPECT_FALSE(import(song));
    const auto notices = state->notices().endAssistantNoticeCapture();
    // No copy was made, so the engine has none to load.
    EXPECT_EQ(notices, (std::vector<std::string> { "The clip media is unavailable. Nothing was added." }));
    EXPECT_TRUE(state->project().clips.empty());
    EXPECT_TRUE(audioFolder().empty());
    EXPECT_EQ(state->undoManager().undoDepth(), 0);
    EXPECT_EQ(conversions.load(), 0);
}

// 100 minutes of stereo make a copy past the conversion's size limit: the
// user hears that, not that a sound file is unavailable.
TEST_F(EditorAudioImportOnTheEngineTest, AFileTooLongForACopySaysSoAndAddsNothing)
{
    const auto set = make.declaring(make.flac("tone.flac", 1.0, 44100, 2, false), "set.flac", std::uint64_t { 6000 } * 44100);
    state->notices().beginAssistantNoticeCapture(true);
    EXPECT_FALSE(import(set));
    EXPECT_EQ(state->notices().endAssistantNoticeCapture(),
              (std::vector<std::string> { "This audio file is too long to import. Nothing was added." }));
    EXPECT_TRUE(state->project().clips.empty());
    EXPECT_TRUE(audioFolder().empty());
    EXPECT_EQ(state->undoManager().undoDepth(), 0);
}

// An import pauses playback for its copy. The transport then shows it has
// stopped: left showing Pause over silence, its first press did nothing.
TEST_F(EditorAudioImportOnTheEngineTest, AnImportDuringPlaybackLeavesTheTransportShownStopped)
{
    ASSERT_TRUE(import(wav("Kick.wav")));
    ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded());
    ASSERT_TRUE(state->fields().transport.isPlaying);
    ASSERT_TRUE(import(wav("Snare.wav")));
    const auto& transport = state->fields().transport;
    EXPECT_FALSE(transport.isPlaying);
    EXPECT_FALSE(transport.transportWantsPlaying);
    const double stoppedAt = finish(TrameloEngine::getTransportSeconds()).value();
    ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded());
    EXPECT_TRUE(transport.isPlaying) << "one press plays again";
    EXPECT_TRUE(pumpUntil([&] { return finish(TrameloEngine::getTransportSeconds()).value() > stoppedAt + 0.05; }));
    finish(state->transport().pausePlayback());
}

TEST_F(EditorAudioImportOnTheEngineTest, PreservedClipsBlockTheirNamesAndTakesAreNumbered)
{
    PreservedProjectTrack preserved;
    preserved.entry = Json::object();
    preserved.entry["fileName"] = "kick.WAV";
    state->project().preservedTracks["lost"] = preserved;
    ASSERT_TRUE(import(wav("Kick.wav")));
    EXPECT_EQ(state->project().clips.back()->file.filename(), "Kick #1.wav");

    ASSERT_TRUE(import(wav("take.wav"), "recording"));
    ASSERT_TRUE(import(wav("take.wav"), "recording"));
    EXPECT_EQ(state->project().clips[1]->label, "Recording 1");
    EXPECT_EQ(state->project().clips[2]->label, "Recording 2");
}

// The converted copies sound where they were put: a mix rendered by the
// engine holds each tone from its clip's start and silence after it.
TEST_F(EditorAudioImportOnTheEngineTest, CompressedImportsSoundFromTheirStartInARenderedMix)
{
    const std::vector<fs::path> sources { tone("loop.flac", {}), tone("voice.mp3", { "-c:a", "libmp3lame" }),
                                          tone("pad.ogg", { "-c:a", "libvorbis" }) };
    for (std::size_t n = 0; n < sources.size(); ++n)
    {
        Access::AudioFileImport request;
        request.file = sources[n];
        request.startMs = 1000.0 * static_cast<double>(n);
        ASSERT_TRUE(finish(Access::insertAudioFileOnRow(*state, std::move(request))).value()) << sources[n];
    }
    ExportMixRequest render;
    render.outPath = (temporary.path() / "mix.wav").string();
    const auto& written = finish(TrameloEngine::exportMix(render));
    ASSERT_TRUE(written.succeeded());
    ASSERT_EQ(written.value(), render.outPath);
    std::ifstream in(render.outPath, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto mix = decodePcmWav(bytes);
    ASSERT_TRUE(mix.has_value());
    const auto peak = [&mix](double fromMs, double toMs) {
        float most = 0.0f;
        const auto first = static_cast<std::size_t>(fromMs * 48.0);
        const auto last = std::min(mix->left.size(), static_cast<std::size_t>(toMs * 48.0));
        for (auto i = first; i < last; ++i)
            most = std::max(most, std::abs(mix->left[i]));
        return most;
    };
    for (std::size_t n = 0; n < sources.size(); ++n)
    {
        SCOPED_TRACE(sources[n].filename().string());
        const double start = 1000.0 * static_cast<double>(n);
        EXPECT_GT(peak(start + 30.0, start + 100.0), 0.05f) << "sounds from its start";
        EXPECT_LT(peak(start + 600.0, start + 950.0), 0.001f) << "and ends with its half second";
    }
}

// The entry as the picker and the browser use it: no row named, so the
// automatic row, made when every row holds a clip; the confirmation names
// the row the clip went to.
TEST_F(EditorAudioImportOnTheEngineTest, AnAutomaticImportMakesItsRowWhenNoneIsFreeAndConfirms)
{
    const auto existing = state->project().rows.size();
    auto& importer = state->clips().audioImport();
    EditorAudioImport::InsertOptions options;
    options.confirmPlacement = true;
    const auto kick = wav("Kick.wav");
    std::vector<std::string> expected;
    state->notices().beginAssistantNoticeCapture(true);
    for (std::size_t n = 0; n <= existing; ++n)
    {
        const auto& imported = finish(importer.insertAudioFileAtTimeline(kick, options));
        ASSERT_TRUE(imported.succeeded());
        EXPECT_TRUE(imported.value());
        const auto row = state->fields().selection.selectedRowIndex;
        ASSERT_TRUE(state->rowsArea().isValidRowIndex(row));
        EXPECT_EQ(state->project().clips.back()->rowId, state->project().rows[static_cast<std::size_t>(row)].rowId);
        expected.push_back("Added to " + state->rowsArea().rowDisplayName(row));
    }
    // Each free row took one clip; then a new row was made for the last.
    EXPECT_EQ(state->project().rows.size(), existing + 1);
    if (existing == 0)
        EXPECT_EQ(state->project().rows[0].name, "Track 1");
    EXPECT_EQ(state->notices().endAssistantNoticeCapture(), expected);
    EXPECT_FALSE(state->chrome().chromeFields().audioImportBusy);
    // The clip's length is the measured file's.
    EXPECT_EQ(state->project().clips[0]->sourceLength, std::chrono::milliseconds(500));
}


// A file that fails to import onto the row made for it takes that row back:
// "Nothing was added" leaves no empty row behind, and a free row it took stays.
TEST_F(EditorAudioImportOnTheEngineTest, AnAutomaticImportThatFailsTakesBackTheRowItMade)
{
    auto& importer = state->clips().audioImport();
    const auto kick = wav("Kick.wav");
    while (std::any_of(state->project().rows.begin(), state->project().rows.end(),
                       [this](const TimelineRow& row) { return ! state->clips().rowHasTimelineClip(state->rowsArea().rowIndexForId(row.rowId)); }))
        ASSERT_TRUE(finish(importer.insertAudioFileAtTimeline(kick, {})).value());
    const auto rows = state->project().rows.size();
    fs::create_directories(temporary.path() / "incoming");
    const auto song = temporary.path() / "incoming" / "song.mp3";
    std::ofstream(song) << "These are the words of a song, not its sound.\n";

    state->notices().beginAssistantNoticeCapture(true);
    const auto& failed = finish(importer.insertAudioFileAtTimeline(song, {}));
    ASSERT_TRUE(failed.succeeded());
    EXPECT_FALSE(failed.value());
    EXPECT_EQ(state->notices().endAssistantNoticeCapture(),
              (std::vector<std::string> { "The clip media is unavailable. Nothing was added." }));
    EXPECT_EQ(state->project().rows.size(), rows) << "the row made for the file stayed";

    // With a free row the import takes it and leaves it be.
    ASSERT_TRUE(finish(state->rowsArea().addRow()).succeeded());
    ASSERT_EQ(state->project().rows.size(), rows + 1);
    EXPECT_FALSE(finish(importer.insertAudioFileAtTimeline(song, {})).value());
    EXPECT_EQ(state->project().rows.size(), rows + 1);
}

// Files as users bring them, made here by the media tool: every sample format
// and rate a recorder writes, mono, stereo and 5.1, the other containers an
// import takes, and damaged or empty ones. Each goes both ways into the
// project: converted into a 48 kHz copy (the editor's import), and as it is
// (a file opened as a new project plays its own copy unconverted). What plays
// is the file's first two channels, each rendered within the conversion's
// error of the samples it holds, for the file's length and no longer; or the
// file adds nothing and the user reads why.
class ImportedFileRenderTest : public EditorAudioImportOnTheEngineTest
{
protected:
    // Channel c holds amplitude[c] * sin(2 pi frequency[c] t): each channel
    // its own tone, so a channel taken for another shows.
    static constexpr std::array<double, 6> amplitude { 0.25, 0.125, 0.5, 0.5, 0.5, 0.5 };
    static constexpr std::array<double, 6> frequency { 440.0, 660.0, 1000.0, 1100.0, 1200.0, 1300.0 };

    fs::path made(const std::string& name, int rate, int channels, const std::vector<std::string>& codec,
                  const std::string& filter = {}) const
    {
        std::string expressions;
        for (int c = 0; c < channels; ++c)
            expressions += (c == 0 ? "" : "|") + std::to_string(amplitude[static_cast<std::size_t>(c)]) + "*sin(2*PI*"
                           + std::to_string(frequency[static_cast<std::size_t>(c)]) + "*t)";
        const std::string layout = channels == 1 ? "mono" : channels == 2 ? "stereo" : "5.1";
        const auto file = temporary.path() / "incoming" / name;
        std::vector<std::string> arguments { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                             "aevalsrc=" + expressions + ":s=" + std::to_string(rate) + ":c=" + layout + ":d=0.5" };
        if (! filter.empty())
            arguments.insert(arguments.end(), { "-af", filter });
        arguments.insert(arguments.end(), codec.begin(), codec.end());
        arguments.push_back(file.string());
        EXPECT_TRUE(runInstalledProgram(arguments, 60000, false).has_value()) << "ffmpeg could not make " << name;
        return file;
    }

    // The mix of the audible clips; the others still count for its length.
    std::optional<DecodedStereoPcm> renderedMix(std::vector<std::int64_t> audible)
    {
        ExportMixRequest render;
        render.outPath = (temporary.path() / "mix.wav").string();
        render.audibleClipIds = std::move(audible);
        const auto& written = finish(TrameloEngine::exportMix(render));
        EXPECT_TRUE(written.succeeded());
        if (! written.succeeded())
            return std::nullopt;
        std::ifstream in(render.outPath, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return decodePcmWav(bytes);
    }

    static double expected(int channels, int outputChannel, double seconds)
    {
        const auto c = static_cast<std::size_t>(channels == 1 ? 0 : outputChannel);
        return amplitude[c] * std::sin(2.0 * std::numbers::pi * frequency[c] * seconds);
    }
};

TEST_F(ImportedFileRenderTest, EachFilePlaysItsSamplesForItsLengthOrIsRefusedWithAReason)
{
    const std::vector<std::string> unavailable { "The clip media is unavailable. Nothing was added." };
    struct Case
    {
        std::string name;
        std::function<fs::path()> file;
        int channels;
        double seconds;       // the length it holds; 0 when it is refused
        double tolerance;     // the largest difference from the tones
        std::vector<std::string> refusal;
    };
    const auto wavOf = [this](const char* name, int rate, int channels, const char* codec) {
        return [this, name, rate, channels, codec] { return made(name, rate, channels, { "-c:a", codec }); };
    };
    const std::vector<Case> cases {
        { "8-bit mono at 8 kHz", wavOf("u8.wav", 8000, 1, "pcm_u8"), 1, 0.5, 0.01, {} },
        { "16-bit stereo at 44.1 kHz", wavOf("s16.wav", 44100, 2, "pcm_s16le"), 2, 0.5, 0.002, {} },
        { "24-bit 5.1 at 48 kHz", wavOf("s24.wav", 48000, 6, "pcm_s24le"), 6, 0.5, 0.002, {} },
        { "32-bit stereo at 96 kHz", wavOf("s32.wav", 96000, 2, "pcm_s32le"), 2, 0.5, 0.002, {} },
        { "32-bit float mono at 22.05 kHz", wavOf("f32.wav", 22050, 1, "pcm_f32le"), 1, 0.5, 0.002, {} },
        { "64-bit float 5.1 at 192 kHz", wavOf("f64.wav", 192000, 6, "pcm_f64le"), 6, 0.5, 0.002, {} },
        { "16-bit stereo at 384 kHz", wavOf("high.wav", 384000, 2, "pcm_s16le"), 2, 0.5, 0.002, {} },
        { "the .wave name", [this] { return made("take.wave", 48000, 2, { "-c:a", "pcm_s16le", "-f", "wav" }); }, 2, 0.5, 0.002, {} },
        { "AIFF 16-bit stereo", wavOf("s16.aiff", 44100, 2, "pcm_s16be"), 2, 0.5, 0.002, {} },
        { "AIFF 24-bit mono", wavOf("s24.aif", 96000, 1, "pcm_s24be"), 1, 0.5, 0.002, {} },
        { "FLAC 24-bit 5.1", [this] { return made("s24.flac", 48000, 6, { "-c:a", "flac", "-sample_fmt", "s32" }); }, 6, 0.5, 0.002, {} },
        { "CAF", wavOf("s16.caf", 44100, 2, "pcm_s16le"), 2, 0.5, 0.002, {} },
        // Measured in place, an MP3's length is its container's, which counts the encoder's padding;
        // its converted copy's is the decoded sound's.
        { "MP3", [this] { return made("voice.mp3", 44100, 2, { "-c:a", "libmp3lame", "-b:a", "192k" }); }, 2, 0.5, 0.05, {} },
        { "Ogg Vorbis", [this] { return made("pad.ogg", 44100, 2, { "-c:a", "libvorbis" }); }, 2, 0.5, 0.05, {} },
        { "Opus", [this] { return made("pad.opus", 48000, 2, { "-c:a", "libopus", "-b:a", "128k" }); }, 2, 0.5, 0.05, {} },
        { "AAC in M4A", [this] { return made("lead.m4a", 44100, 2, { "-c:a", "aac", "-b:a", "192k" }); }, 2, 0.5, 0.05, {} },
        { "a name of spaces and other scripts", wavOf("Bass take \xC3\xA9t\xC3\xA9 \xE9\x9F\xB3.wav", 44100, 2, "pcm_s16le"), 2, 0.5, 0.002, {} },
        { "a header that claims five times what it holds",
          [this] {
              const auto whole = made("whole.wav", 48000, 2, { "-c:a", "pcm_s16le" });
              return make.truncated(whole, "claims.wav", 44 + 48000 / 10 * 4);
          },
          2, 0.1, 0.002, {} },
        { "one frame", [this] { return made("one.wav", 48000, 2, { "-c:a", "pcm_s16le" }, "atrim=end_sample=1"); }, 2, 1.0 / 48000, 0.002, {} },
        { "no frames", [this] { return made("empty.wav", 48000, 2, { "-c:a", "pcm_s16le", "-frames:a", "0" }); }, 2, 0.0, 0.0, unavailable },
        { "a header cut short",
          [this] { return make.truncated(made("cut.wav", 48000, 2, { "-c:a", "pcm_s16le" }), "cut short.wav", 30); }, 2, 0.0, 0.0,
          unavailable },
        { "text under a sound's name", [this] { return make.write("notes.wav", "RIFF? no, a shopping list.\n"); }, 2, 0.0, 0.0, unavailable },
    };
    for (const bool converted : { true, false })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name + (converted ? ", converted" : ", as it is"));
            Access::AudioFileImport request;
            request.file = c.file();
            request.row.index = 0;
            request.transcodeTo48k = converted;
            const auto depth = state->undoManager().undoDepth();
            state->notices().beginAssistantNoticeCapture(true);
            const auto& outcome = finish(Access::insertAudioFileOnRow(*state, std::move(request)));
            const auto notices = state->notices().endAssistantNoticeCapture();
            ASSERT_TRUE(outcome.succeeded());
            EXPECT_EQ(notices, c.refusal);
            if (c.seconds == 0.0)
            {
                EXPECT_FALSE(outcome.value());
                EXPECT_TRUE(state->project().clips.empty());
                EXPECT_TRUE(audioFolder().empty());
                EXPECT_EQ(state->undoManager().undoDepth(), depth);
                continue;
            }
            ASSERT_TRUE(outcome.value());
            ASSERT_EQ(state->project().clips.size(), 1u);
            const auto& clip = *state->project().clips.front();
            const auto length = static_cast<double>(clip.sourceLength.count()) / 1e6;
            // The length is the probing tool's for the file the clip plays, whatever it decodes to.
            const auto probed = testing::CraftedMediaFiles::probedSeconds(clip.file);
            ASSERT_TRUE(probed.has_value()) << clip.file;
            EXPECT_NEAR(length, *probed, 0.001);
            const auto removeClip = [this, depth] {
                while (state->undoManager().undoDepth() > depth)
                    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
                ASSERT_TRUE(state->project().clips.empty());
                for (const auto& entry : fs::directory_iterator(state->project().projectFolder / "audio"))
                    fs::remove(entry.path());
            };
            // Lengths are whole milliseconds: one frame has none to render.
            if (c.seconds < 0.001)
            {
                removeClip();
                continue;
            }

            // A later clip, left out of the render, carries the mix on past this file's end.
            const std::vector<std::int64_t> audible { clip.engineClipId };
            Access::AudioFileImport later;
            later.file = wav("later.wav");
            later.row.index = 0;
            later.startMs = 1000.0;
            later.transcodeTo48k = false;
            ASSERT_TRUE(finish(Access::insertAudioFileOnRow(*state, std::move(later))).value());
            const auto mix = renderedMix(audible);
            ASSERT_TRUE(mix.has_value());
            const double end = std::max(c.seconds, length) + 0.005;
            double worst = 0.0;
            double after = 0.0;
            for (std::size_t i = 0; i < mix->left.size(); ++i)
            {
                const double t = static_cast<double>(i) / 48000.0;
                const float samples[] = { mix->left[i], mix->right[i] };
                for (int channel = 0; channel < 2; ++channel)
                {
                    if (t > 0.02 && t < c.seconds - 0.02)
                        worst = std::max(worst, std::abs(samples[channel] - expected(c.channels, channel, t)));
                    else if (t > end)
                        after = std::max(after, static_cast<double>(std::abs(samples[channel])));
                }
            }
            EXPECT_GT(static_cast<double>(mix->left.size()) / 48000.0, 1.49) << "the mix runs to the later clip's end";
            EXPECT_LT(worst, c.tolerance);
            EXPECT_LT(after, 0.001) << "silent after the file's end";
            removeClip();
        }
}

} // namespace
} // namespace tramelo
