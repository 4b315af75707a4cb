// A project folder with generated WAVs loaded into the real engine plug-in on
// the virtual device: the engine ends up with the saved rows in order and
// one clip per admitted entry, each sounding at its saved start.
#include "app/helpers/audio_project_persistence.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/temporary_folder.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <fstream>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Access = AudioEditorScreenState2TestAccess;

// Gives the engine fixture a temporary project folder and the JSON persistence, so that
// loadProjectIfAny reads what a test has written under song.
class ProjectLoadOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp starts the engine and builds the editor, so that whatever they
        // look up under this variable lies in the temporary folder.
        environment.set("XDG_CACHE_HOME", (folder.path() / "cache").string());
        EditorOnTheEngineTest::SetUp();
        state->bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>());
        state->project().projectFolder = folder.path() / "song";
        fs::create_directories(folder.path() / "song" / "audio");
    }

    // The frame count is truncated from seconds times 44,100: 0.5 s gives 22,050 frames and 0.25 s
    // gives 11,025. A sine of amplitude 0.5 has a root mean square of about 0.35, well above the
    // 0.1 the test asks for.
    void writeTone(const std::string& name, double seconds, float frequency)
    {
        const auto file = folder.path() / "song" / "audio" / name;
        const int frames = static_cast<int>(seconds * 44'100.0);
        ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(file.string()), 2, frames, 44'100.0,
                                                          [frequency](int, int frame) {
                                                              return 0.5f * std::sin(6.2831853f * frequency * static_cast<float>(frame) / 44'100.0f);
                                                          }));
    }

    std::vector<embedding::EncodableMap> engineRows() { return finish(TrameloEngine::getRows()).value(); }

    // Root mean square of the rendered mix between two times, over both channels.
    static double levelBetween(const juce::AudioBuffer<float>& mix, double rate, double fromSec, double toSec)
    {
        const int from = static_cast<int>(fromSec * rate);
        // Clamped so that a window reaching past the end reads no sample outside the buffer. A
        // window wholly past it counts nothing and gives 0.0 instead of dividing by zero.
        const int to = std::min(mix.getNumSamples(), static_cast<int>(toSec * rate));
        double sum = 0.0;
        int count = 0;
        for (int channel = 0; channel < mix.getNumChannels(); ++channel)
            for (int i = from; i < to; ++i, ++count)
                sum += static_cast<double>(mix.getSample(channel, i)) * mix.getSample(channel, i);
        return count > 0 ? std::sqrt(sum / count) : 0.0;
    }

    // Declared before the environment and so destroyed after it: the folder outlasts the object
    // that holds its path.
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
};

TEST_F(ProjectLoadOnTheEngineTest, SavedRowsAndClipsReachTheEngineAndSoundAtTheirStarts)
{
    // Engine rows 1 and 2, as the session start reads them back.
    while (engineRows().size() < 2)
        ASSERT_GE(finish(TrameloEngine::addRow("Engine", 0)).value(), 0);
    // The editor takes over these rows first, so the load has to replace a filled list: ids 1 and
    // 2 must give way to 5, 9 and 12.
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());

    writeTone("low.wav", 0.5, 220.0f);
    writeTone("high.wav", 0.25, 880.0f);
    // Offsets are in seconds: low sounds from 0.5 to 1.0 and high from 1.5 to 1.75. No gone.wav is
    // written, so row 9 must arrive without a clip.
    const auto document = Json::parse(R"({
        "version": 6, "name": "Two tones",
        "rows": [{"rowId": 5, "name": "Low", "iconId": 2, "kind": "audio"},
                 {"rowId": 9, "name": "Empty", "iconId": 0, "kind": "audio"},
                 {"rowId": 12, "name": "High", "iconId": 4, "kind": "audio"}],
        "tracks": [{"clipId": "low", "fileName": "low.wav", "rowId": 5, "offset": 0.5},
                   {"clipId": "high", "fileName": "high.wav", "rowId": 12, "offset": 1.5},
                   {"clipId": "gone", "fileName": "gone.wav", "rowId": 9, "offset": 0.0}]})");
    std::ofstream(folder.path() / "song" / "project.json") << writeJsonText(document);

    ASSERT_TRUE(finish(state->loadProjectIfAny()).value());

    const auto rows = engineRows();
    ASSERT_EQ(rows.size(), 3u);
    // In document order and with the gaps between the ids, so that a load which sorted by name or
    // numbered the rows afresh would show.
    const std::tuple<std::int64_t, const char*, std::int64_t> wanted[] = { { 5, "Low", 2 }, { 9, "Empty", 0 }, { 12, "High", 4 } };
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        // The fallback -1 equals none of the wanted ids, so an entry without an id fails as well.
        EXPECT_EQ(reply::integerOr(reply::entry(rows[i], "rowId"), -1), std::get<0>(wanted[i]));
        EXPECT_EQ(reply::textForm(reply::entry(rows[i], "name")), std::get<1>(wanted[i]));
        EXPECT_EQ(reply::integerOr(reply::entry(rows[i], "iconId"), -1), std::get<2>(wanted[i]));
    }

    const auto& clips = state->project().clips;
    ASSERT_EQ(clips.size(), 2u);
    // Both lengths are exact in binary, 22,050 / 44,100 = 0.5 and 11,025 / 44,100 = 0.25, so the
    // strict comparison holds without a tolerance.
    EXPECT_DOUBLE_EQ(finish(TrameloEngine::getTrackDuration(clips[0]->engineClipId)).value(), 0.5);
    EXPECT_DOUBLE_EQ(finish(TrameloEngine::getTrackDuration(clips[1]->engineClipId)).value(), 0.25);
    // The track without a file becomes no clip, yet it is not dropped: the project keeps it
    // together with the reason.
    ASSERT_EQ(state->project().preservedTracks.size(), 1u);
    EXPECT_EQ(state->project().preservedTracks.begin()->second.reason, JuceMutationResult::missingMedia);

    // The state could list the right clips while the engine plays them elsewhere, so the starts
    // are judged from an exported mix.
    ExportMixRequest request;
    request.outPath = (folder.path() / "mix.wav").string();
    request.sampleRate = 44100;
    request.wavBitDepth = 32;
    ASSERT_EQ(finish(TrameloEngine::exportMix(request)).value(), request.outPath);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The caller owns the reader, and the result is null when no registered format can read the
    // file.
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(request.outPath)));
    ASSERT_NE(reader, nullptr);
    juce::AudioBuffer<float> mix(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&mix, 0, mix.getNumSamples(), 0, true, true);
    const double rate = reader->sampleRate;

    // The windows keep 20 ms away from the clip edges, so that a small spill or fade there does
    // not tip the level: low sounds from 0.5 to 1.0 and is measured from 0.52 to 0.98.
    EXPECT_LT(levelBetween(mix, rate, 0.0, 0.48), 0.01) << "silence before the first clip";
    EXPECT_GT(levelBetween(mix, rate, 0.52, 0.98), 0.1) << "the low tone from 0.5 s";
    EXPECT_LT(levelBetween(mix, rate, 1.02, 1.48), 0.01) << "silence between the clips";
    EXPECT_GT(levelBetween(mix, rate, 1.52, 1.73), 0.1) << "the high tone from 1.5 s";
}

} // namespace
} // namespace tramelo
