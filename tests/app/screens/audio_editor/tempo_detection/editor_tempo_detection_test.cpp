// The editor's tempo detection against a fake engine on the real channel:
// what the decode asks for, the fallback to the waveform overview, the
// "Set Clip BPM" confirmation's changes and the project vote. The dialog
// and the tempo area's change are doubles the test answers and watches.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_notice_host.h"
#include "app/screens/audio_editor/tempo_detection/set_clip_bpm_dialog.h"
#include "app/widgets/app_snack_bar_content.h"
#include "embedding/async/cancellation_source.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/tempo_detection/beat_overview.h"
#include "tests/support/clip_batch_records.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;
using std::chrono::milliseconds;

// Keeps the text of every snack bar, in order.
class SnackTexts final : public EditorNoticeHost
{
public:
    void hideCurrentNotice() override {}
    void showNotice(ui::ScaffoldMessenger::SnackBar notice) override
    {
        if (const auto* content = dynamic_cast<const widgets::AppSnackBarContent*>(notice.content.get()))
            texts.push_back(content->getMessage().toStdString());
    }
    std::vector<std::string> texts;
};

class EditorTempoDetectionTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        answers["loadClipDetailed"] = success(EncodableValue(0));
        answers["getTrackDuration"] = success(EncodableValue(8.0));
        // No decodable audio unless a test says so.
        answers["decodeAudioMono16k"] = success(EncodableList {});
        makeEditor();
    }

    // A fresh editor with two rows and its tempo detection.
    void makeEditor()
    {
        detection.reset();
        state.reset();
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.noticeHost = [this]() -> EditorNoticeHost* { return &snacks; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testing::testRow(1), testing::testRow(2) }, false, true))
                        .succeeded());
        detection = std::make_unique<EditorTempoDetection>(
            EditorTempoDetection::Session { state->project(), state->notices(), state->clips(), Access::waveforms(*state),
                                            alive.token() },
            EditorTempoDetection::Services {
                [this] { return shown; }, [this] { return mayMutate; }, [this] { ++rebuilds; },
                [this](std::function<void()> change) {
                    ++settingsChanges;
                    change();
                },
                [this](SetClipBpmRequest request) {
                    requests.push_back(request);
                    return async::Task<std::optional<SetClipBpmChoice>>::completed(answer);
                },
                [this](double bpm, bool recordUndo) {
                    tempoChanges.emplace_back(bpm, recordUndo);
                    if (useTempoArea)
                        return state->tempo().applyProjectTempoChange(bpm, recordUndo);
                    state->project().tempo = bpm;
                    return async::Task<>::completed();
                },
                [](double bpm) { return EditorTempoDetection::proposalText(bpm); }, [this] { ++autosaves; } });
    }

    void TearDown() override
    {
        detection.reset();
        state.reset();
        FakeEngineTest::TearDown();
    }

    // A clip of 8 s on row 0; with an overview of the tempo when one is given.
    EditorClip addClip(double startMs, std::optional<double> overviewBpm = std::nullopt,
                       std::filesystem::path file = "/media/loop.wav")
    {
        Access::AudioClipAdd add;
        add.file = std::move(file);
        add.rowIndex = 0;
        add.startMs = startMs;
        add.trimStart = milliseconds(0);
        add.trimEnd = milliseconds(8000);
        add.startWaveform = false;
        EXPECT_TRUE(finish(Access::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded());
        auto clip = state->project().clips.back();
        if (overviewBpm.has_value())
        {
            Access::waveforms(*state).replaceDecodersForTesting(
                [bpm = *overviewBpm](const std::string&, int points, double) { return testing::beatOverview(points, bpm); },
                [](const WaveformDetailTileRequest&) { return std::optional<WaveformDetailTile> {}; });
            EXPECT_TRUE(finish(Access::waveforms(*state).startWaveformExtraction(clip)).succeeded());
        }
        return clip;
    }

    std::vector<std::string> jobLabelsSince(std::size_t first) const
    {
        const auto labels = scheduler.startedJobLabels();
        return { labels.begin() + static_cast<std::ptrdiff_t>(std::min(first, labels.size())), labels.end() };
    }

    std::vector<std::string> methodsSince(std::size_t first) const
    {
        std::vector<std::string> methods;
        for (auto i = first; i < calls.size(); ++i)
            methods.push_back(calls[i].method);
        return methods;
    }

    SnackTexts snacks;
    std::unique_ptr<AudioEditorScreenState2> state;
    async::CancellationSource alive;
    std::unique_ptr<EditorTempoDetection> detection;
    bool shown = true;
    bool mayMutate = true;
    bool useTempoArea = false;   // the tempo area's own change instead of the double's
    int rebuilds = 0;
    int settingsChanges = 0;
    int autosaves = 0;
    std::optional<SetClipBpmChoice> answer;
    std::vector<SetClipBpmRequest> requests;
    std::vector<std::pair<double, bool>> tempoChanges;
};

TEST_F(EditorTempoDetectionTest, TheDecodeIsAskedForTheLimitAndFailuresFallBackToTheOverview)
{
    const auto clip = addClip(0, 120.0);
    const auto first = calls.size();
    answers["decodeAudioMono16k"] = platformError();
    const auto tempo = valueOf(detection->detectClipTempoBpm(clip));
    ASSERT_TRUE(tempo.has_value());
    EXPECT_NEAR(*tempo, 120.0, 0.5);
    ASSERT_EQ(methodsSince(first), (std::vector<std::string> { "decodeAudioMono16k" }));
    EXPECT_EQ(calls[first].arguments, EncodableValue(EncodableMap { { EncodableValue("path"), EncodableValue("/media/loop.wav") },
                                                                    { EncodableValue("maxSamples"), EncodableValue(480000) } }));

    // Too few samples for one frame: the overview again. Both analyses are
    // worker jobs, the decoded audio's and then the overview's.
    answers["decodeAudioMono16k"] = success(EncodableList(100, EncodableValue(0.5)));
    const auto jobsBefore = scheduler.startedJobLabels().size();
    const auto again = valueOf(detection->detectClipTempoBpm(clip, 192000));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *tempo);
    EXPECT_EQ(jobLabelsSince(jobsBefore), (std::vector<std::string> { "clip tempo detection", "clip waveform tempo detection" }));
    EXPECT_EQ(calls.back().arguments.as<EncodableMap>().at(EncodableValue("maxSamples")), EncodableValue(192000));
}

TEST_F(EditorTempoDetectionTest, WithoutAudioOrAUsableOverviewThereIsNoTempo)
{
    // No overview, and nothing decodes.
    const auto bare = addClip(0);
    EXPECT_EQ(valueOf(detection->detectClipTempoBpm(bare)), std::nullopt);

    // An overview but no known duration.
    const auto withOverview = addClip(9000, 120.0, "/media/other.wav");
    withOverview->sourceLength = std::chrono::microseconds(0);
    EXPECT_EQ(valueOf(detection->detectTempoFromClipWaveform(withOverview)), std::nullopt);

    // A MIDI clip has none and asks the engine nothing.
    EditorClip midi(AudioTrack { .clipKind = ClipKind::midi });
    const auto before = calls.size();
    EXPECT_EQ(valueOf(detection->detectClipTempoBpm(midi)), std::nullopt);
    EXPECT_EQ(calls.size(), before);
}

// The overview covers the whole source file the way it lies in the file,
// whichever way the clip plays it: a trim picks its region there.
TEST_F(EditorTempoDetectionTest, TheOverviewFallbackReadsTheTrimmedRegionOfTheSource)
{
    struct Case
    {
        int trimStartMs;
        int trimEndMs;
        bool reversed;
        double expected;
    };
    const Case cases[] = { { 0, 4000, false, 95.0 }, { 4000, 8000, false, 140.0 }, { 4000, 8000, true, 140.0 },
                           { 0, 4000, true, 95.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.trimStartMs) + (c.reversed ? " reversed" : ""));
        makeEditor();
        const auto clip = addClip(0);
        // The file's first half beats at 95 BPM, its second at 140.
        Access::waveforms(*state).replaceDecodersForTesting(
            [](const std::string&, int points, double) {
                auto values = *testing::beatOverview(points, 95.0);
                const auto fast = *testing::beatOverview(points, 140.0);
                std::copy(fast.begin() + points / 2, fast.end(), values.begin() + points / 2);
                return ClipWaveformExtractor::Peaks(values);
            },
            [](const WaveformDetailTileRequest&) { return std::optional<WaveformDetailTile> {}; });
        clip->isReversed = c.reversed;
        ASSERT_TRUE(finish(Access::waveforms(*state).startWaveformExtraction(clip)).succeeded());
        clip->trimStartRequested = milliseconds(c.trimStartMs);
        clip->trimEndRequested = milliseconds(c.trimEndMs);
        const auto tempo = valueOf(detection->detectClipTempoBpm(clip));
        ASSERT_TRUE(tempo.has_value());
        EXPECT_NEAR(*tempo, c.expected, 1.0);
    }
}

TEST_F(EditorTempoDetectionTest, TheProposalKeepsOneDecimalOnlyForAFraction)
{
    const std::vector<std::pair<double, std::string>> cases { { 128.0, "128" }, { 127.96, "128.0" }, { 99.5, "99.5" },
                                                              { 5.0, "20" },    { 5000.0, "999" },   { 120.04, "120.0" } };
    for (const auto& [bpm, text] : cases)
        EXPECT_EQ(EditorTempoDetection::proposalText(bpm), text) << bpm;
}

TEST_F(EditorTempoDetectionTest, TypedTempoReadsCommasAndKeepsTheBounds)
{
    struct Case
    {
        const char* text;
        std::optional<double> bpm;
        std::string error;
    };
    const std::vector<Case> cases {
        { "300", std::nullopt, "BPM must be between 40 and 240." }, { "39.9", std::nullopt, "BPM must be between 40 and 240." },
        { ",", std::nullopt, "Enter a valid BPM." },                { "", std::nullopt, "Enter a valid BPM." },
        { "1.2.3", std::nullopt, "Enter a valid BPM." },            { "87,5", 87.5, "" },
        { " 120 ", 120.0, "" },                                      { "40", 40.0, "" },
        { "240", 240.0, "" },
        // Pasted or typed through an input method.
        { "120\u00A0", 120.0, "" },                                 { "\u3000" "98", 98.0, "" },
        { "\uFEFF" "100", 100.0, "" },
    };
    for (const auto& c : cases)
    {
        const auto reading = SetClipBpmDialog::readTempo(juce::String::fromUTF8(c.text));
        EXPECT_EQ(reading.bpm, c.bpm) << c.text;
        EXPECT_EQ(reading.error == nullptr ? std::string() : std::string(reading.error), c.error) << c.text;
    }
}

TEST_F(EditorTempoDetectionTest, StretchClipSetsTheClipsTempoAndPushesItWithoutAStep)
{
    const auto clip = addClip(0, 120.0);
    state->project().tempoStretchPreservePitchDefault = true;
    const auto undoDepth = state->undoManager().undoDepth();
    const auto first = calls.size();
    answer = SetClipBpmChoice { 87.5, false };
    ASSERT_TRUE(finish(detection->handleDetectClipTempoAndSetProjectTempo(0)).succeeded());

    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(requests[0].detectedBpm.has_value());
    EXPECT_NEAR(*requests[0].detectedBpm, 120.0, 0.5);
    EXPECT_EQ(clip->sourceTempoBpm, 87.5);
    EXPECT_TRUE(clip->stretchToProjectTempo);
    EXPECT_TRUE(clip->tempoStretchPreservePitch);
    EXPECT_TRUE(state->project().tempoStretchEnabled);
    EXPECT_EQ(settingsChanges, 1);
    EXPECT_TRUE(tempoChanges.empty());
    EXPECT_EQ(state->undoManager().undoDepth(), undoDepth);
    const auto methods = methodsSince(first);
    EXPECT_NE(std::find(methods.begin(), methods.end(), "setClipTime"), methods.end());
    EXPECT_NE(std::find(methods.begin(), methods.end(), "setClipStretchOptions"), methods.end());
    EXPECT_EQ(snacks.texts, (std::vector<std::string> { "Detecting clip tempo...", "Clip source set to 87.5 BPM." }));
}

// Another clip follows the tempo while the project's stretch switch is off, as
// undoing the step that turned the switch on leaves it. Each step here turns
// the switch on without changing the project tempo, which changes that clip's
// length too: the engine hears of it.
TEST_F(EditorTempoDetectionTest, AStepThatTurnsTheStretchSwitchOnResendsTheOtherFollowingClips)
{
    struct Case
    {
        const char* name;
        std::function<async::Task<>()> step;
    };
    const Case cases[] = {
        { "Set Clip BPM",
          [this] {
              answer = SetClipBpmChoice { 87.5, false };
              return detection->handleDetectClipTempoAndSetProjectTempo(0);
          } },
        { "the assistant's project tempo from the clip", [this] { return detection->setProjectTempoFromDetectedClip(0); } },
        { "a library loop",
          [this] { return state->clips().autoConfigureInsertedLibraryClip(state->project().clips.at(0), "drum loop 120 bpm", false); } },
    };
    for (const auto& [name, step] : cases)
    {
        SCOPED_TRACE(name);
        makeEditor();
        addClip(0, 120.0);
        const auto other = addClip(9000, std::nullopt, "/media/second.wav");
        ASSERT_TRUE(finish(Access::setClipTempoFollowMode(*state, 0, false)).succeeded());
        other->sourceTempoBpm = 60.0;
        other->stretchToProjectTempo = true;
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        ASSERT_FALSE(state->project().tempoStretchEnabled);
        ASSERT_EQ(state->project().projectDuration, milliseconds(17000));
        ASSERT_EQ(state->project().tempo, 120.0);

        const auto first = calls.size();
        ASSERT_TRUE(finish(step()).succeeded());
        ASSERT_TRUE(state->project().tempoStretchEnabled);
        EXPECT_EQ(state->project().tempo, 120.0);
        const auto told = testing::lastToldClipTiming(calls, first, other->engineClipId);
        EXPECT_EQ(told.lengthSec, 4.0);
        EXPECT_EQ(told.tempoRatio, 2.0);
        EXPECT_EQ(state->project().projectDuration, milliseconds(13000));
    }
}

TEST_F(EditorTempoDetectionTest, SetProjectBpmChangesTheProjectTempoOnlyWhenItDiffers)
{
    addClip(0, 120.0);
    state->project().tempo = 100.0;
    answer = SetClipBpmChoice { 128.0, true };
    ASSERT_TRUE(finish(detection->handleDetectClipTempoAndSetProjectTempo(0)).succeeded());
    EXPECT_EQ(tempoChanges, (std::vector<std::pair<double, bool>> { { 128.0, true } }));
    EXPECT_EQ(snacks.texts.back(), "Clip source set to 128.0 BPM. Project BPM updated.");

    // The same tempo: the clip is pushed again and the tempo area is not asked.
    const auto first = calls.size();
    answer = SetClipBpmChoice { 128.00001, true };
    ASSERT_TRUE(finish(detection->handleDetectClipTempoAndSetProjectTempo(0)).succeeded());
    EXPECT_EQ(tempoChanges.size(), 1u);
    const auto methods = methodsSince(first);
    EXPECT_NE(std::find(methods.begin(), methods.end(), "setClipTime"), methods.end());
}

TEST_F(EditorTempoDetectionTest, SetProjectBpmRecordsOneTempoStepOnTheTempoArea)
{
    addClip(0, 120.0);
    useTempoArea = true;
    ASSERT_TRUE(finish(state->tempo().applyProjectTempoChange(100.0, false)).succeeded());
    const auto depth = state->undoManager().undoDepth();
    answer = SetClipBpmChoice { 128.0, true };
    ASSERT_TRUE(finish(detection->handleDetectClipTempoAndSetProjectTempo(0)).succeeded());
    EXPECT_EQ(state->project().tempo, 128.0);
    EXPECT_EQ(state->undoManager().undoDepth(), depth + 1);
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Change tempo settings");

    ASSERT_TRUE(finish(detection->handleDetectClipTempoAndSetProjectTempo(0)).succeeded());
    EXPECT_EQ(state->undoManager().undoDepth(), depth + 1);
}

// "Set Project BPM + Stretch" is one step: undo brings back the tempo and
// where every clip started, redo the new ones; the clip's own tempo stays, so
// it keeps following, and the engine hears of each length.
TEST_F(EditorTempoDetectionTest, SetProjectBpmUndoesAndRedoesAsOneStepThatMovesEveryClip)
{
    const auto detected = addClip(0, 120.0);
    const auto other = addClip(9000, std::nullopt, "/media/second.wav");
    useTempoArea = true;
    ASSERT_TRUE(finish(state->tempo().applyProjectTempoChange(100.0, false)).succeeded());
    other->offset = 9.0;
    const auto depth = state->undoManager().undoDepth();
    answer = SetClipBpmChoice { 128.0, true };
    ASSERT_TRUE(finish(detection->handleDetectClipTempoAndSetProjectTempo(0)).succeeded());
    ASSERT_EQ(state->undoManager().undoDepth(), depth + 1);

    struct Expected
    {
        const char* after;
        double tempo;
        double otherStart;
        double detectedLength;   // 8 s of source at 128 BPM
    };
    const Expected steps[] = { { "the change", 128.0, 9.0 * 100.0 / 128.0, 8.0 },
                               { "undo", 100.0, 9.0, 8.0 * 128.0 / 100.0 },
                               { "redo", 128.0, 9.0 * 100.0 / 128.0, 8.0 } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.after);
        const auto first = calls.size();
        if (std::string(step.after) == "undo")
            ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        else if (std::string(step.after) == "redo")
            ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
        EXPECT_EQ(state->project().tempo, step.tempo);
        EXPECT_NEAR(other->offset, step.otherStart, 1e-9);
        EXPECT_EQ(detected->sourceTempoBpm, 128.0);
        EXPECT_TRUE(detected->stretchToProjectTempo);
        EXPECT_TRUE(state->project().tempoStretchEnabled);
        if (std::string(step.after) != "the change")
        {
            const auto told = testing::lastToldClipTiming(calls, first, detected->engineClipId);
            ASSERT_TRUE(told.lengthSec.has_value());
            EXPECT_NEAR(*told.lengthSec, step.detectedLength, 1e-6);
        }
    }
}

TEST_F(EditorTempoDetectionTest, AFailedDetectionStillAsksWithTheManualMessageAndCancelChangesNothing)
{
    const auto clip = addClip(0);
    state->project().tempo = 128.0;
    ASSERT_TRUE(finish(detection->handleDetectClipTempoAndSetProjectTempo(0)).succeeded());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].detectedBpm, std::nullopt);
    EXPECT_EQ(requests[0].proposal, "128");
    EXPECT_EQ(clip->sourceTempoBpm, 0.0);
    EXPECT_FALSE(clip->stretchToProjectTempo);
    EXPECT_EQ(snacks.texts, (std::vector<std::string> { "Detecting clip tempo..." }));

    // The clip's own tempo is the next proposal; the dialog shows the manual message.
    clip->sourceTempoBpm = 127.96;
    ASSERT_TRUE(finish(detection->handleDetectClipTempoAndSetProjectTempo(0)).succeeded());
    EXPECT_EQ(requests.back().proposal, "128.0");
    const auto chosen = std::make_shared<double>(0.0);
    EXPECT_EQ(SetClipBpmDialog(requests.back(), chosen).getMessageText(),
              "Tempo detection could not lock. Enter the source BPM manually.");
    EXPECT_EQ(SetClipBpmDialog({ 120.04, "120.0" }, chosen).getMessageText(), "Detected 120.0 BPM. Edit it if it is wrong.");

    // Out of range and MIDI clips are not asked about; a hidden editor shows nothing.
    ASSERT_TRUE(finish(detection->handleDetectClipTempoAndSetProjectTempo(5)).succeeded());
    shown = false;
    ASSERT_TRUE(finish(detection->handleDetectClipTempoAndSetProjectTempo(0)).succeeded());
    EXPECT_EQ(requests.size(), 2u);
}

// A clip deleted while it is analysed is not asked about: the dialog's choice
// would have nowhere to go.
// What the dialog would ask could no longer be applied: to a clip deleted
// meanwhile, or to a project whose rights went meanwhile.
TEST_F(EditorTempoDetectionTest, AClipDeletedOrAProjectMadeReadOnlyWhileItIsAnalysedOpensNoDialog)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "the clip deleted", [this] { state->project().clips.clear(); } },
        { "the project made read-only", [this] { mayMutate = false; } },
    };
    for (const auto& [what, meanwhile] : cases)
    {
        SCOPED_TRACE(what);
        makeEditor();
        mayMutate = true;
        requests.clear();
        snacks.texts.clear();
        addClip(0, 120.0);
        answer = SetClipBpmChoice { 128.0, true };
        auto detecting = detection->handleDetectClipTempoAndSetProjectTempo(0);
        ASSERT_FALSE(detecting.isDone()) << "the decode is under way";
        meanwhile();
        ASSERT_TRUE(finish(std::move(detecting)).succeeded());
        EXPECT_TRUE(requests.empty());
        EXPECT_TRUE(tempoChanges.empty());
        EXPECT_EQ(snacks.texts, (std::vector<std::string> { "Detecting clip tempo..." }));
    }
}

// "Set BPM" stays under the pointer while its clip is analysed: pressed again
// meanwhile, it joins the detection under way instead of asking a second time
// once the first answer is applied. Another clip's press is its own.
TEST_F(EditorTempoDetectionTest, SetBpmPressedAgainWhileItsClipIsAnalysedAsksOnce)
{
    addClip(0, 120.0);
    addClip(9000, 120.0);
    answer = SetClipBpmChoice { 128.0, true };
    auto first = detection->handleDetectClipTempoAndSetProjectTempo(0);
    ASSERT_FALSE(first.isDone()) << "the decode is under way";
    auto again = detection->handleDetectClipTempoAndSetProjectTempo(0);
    EXPECT_FALSE(again.isDone()) << "it ends with the detection it joined";
    ASSERT_TRUE(finish(std::move(first)).succeeded());
    ASSERT_TRUE(finish(std::move(again)).succeeded());
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(tempoChanges.size(), 1u);
    EXPECT_EQ(std::count(snacks.texts.begin(), snacks.texts.end(), "Detecting clip tempo..."), 1);

    auto onFirst = detection->handleDetectClipTempoAndSetProjectTempo(0);
    auto onSecond = detection->handleDetectClipTempoAndSetProjectTempo(1);
    ASSERT_TRUE(finish(std::move(onFirst)).succeeded());
    ASSERT_TRUE(finish(std::move(onSecond)).succeeded());
    EXPECT_EQ(requests.size(), 3u) << "once it has ended, and for the other clip";
}

TEST_F(EditorTempoDetectionTest, TheVoteFoldsAndWeighsItsCandidates)
{
    using Votes = std::vector<std::pair<double, double>>;
    const auto chosen = EditorTempoDetection::chooseVotedTempo(Votes { { 120, 16 }, { 60, 4 }, { 121, 2 } });
    ASSERT_TRUE(chosen.has_value());
    EXPECT_NEAR(*chosen, (120.0 * 16 + 120.0 * 4 + 121.0 * 2) / 22.0, 1e-9);
    EXPECT_EQ(std::round(*chosen), 120.0);
    EXPECT_EQ(EditorTempoDetection::chooseVotedTempo(Votes { { 90, 2 }, { 180, 2 } }), 90.0);
    EXPECT_EQ(EditorTempoDetection::chooseVotedTempo(Votes { { 100, 1 }, { 140, 3 } }), 140.0);
    EXPECT_EQ(EditorTempoDetection::chooseVotedTempo(Votes {}), std::nullopt);
}

TEST_F(EditorTempoDetectionTest, TheProjectVoteSetsTheRoundedTempoWithOneStep)
{
    addClip(0, 96.0);
    addClip(9000, 96.0, "/media/second.wav");
    const auto project = finish(detection->detectAndSetProjectTempo());
    ASSERT_TRUE(project.succeeded());
    ASSERT_EQ(tempoChanges.size(), 1u);
    EXPECT_EQ(tempoChanges[0], (std::pair<double, bool> { 96.0, true }));
    EXPECT_EQ(snacks.texts, (std::vector<std::string> { "Detecting project BPM...", "Project BPM detected and set to 96 BPM." }));
    EXPECT_FALSE(detection->isProjectDetectionRunning());
    EXPECT_EQ(rebuilds, 2);
}

// A wheel turn still in its merging window when a detection sets the tempo
// is its own, earlier step: undo walks back through the detected tempo, the
// turned one and the first one, in that order.
TEST_F(EditorTempoDetectionTest, ADetectedTempoAfterAWheelTurnUndoesInTheOrderTheyWereMade)
{
    addClip(0, 96.0);
    addClip(9000, 96.0, "/media/second.wav");
    useTempoArea = true;
    ASSERT_EQ(state->project().tempo, 120.0);
    const auto depth = state->undoManager().undoDepth();
    state->tempo().setProjectTempoFromUi(125.0);
    ASSERT_TRUE(finish(detection->detectAndSetProjectTempo()).succeeded());
    ASSERT_EQ(state->project().tempo, 96.0);
    scheduler.advance(milliseconds(500));
    ASSERT_TRUE(settle());
    ASSERT_EQ(state->undoManager().undoDepth(), depth + 2);

    for (const double expected : { 125.0, 120.0 })
    {
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(state->project().tempo, expected);
    }
    for (const double expected : { 125.0, 96.0 })
    {
        ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
        EXPECT_EQ(state->project().tempo, expected);
    }
}

// The rights can go while the clips are analysed (a newer copy written
// elsewhere, a shared role taken away): the tempo is then left as it is, and
// no notice says it was set.
TEST_F(EditorTempoDetectionTest, AVoteWhoseProjectBecameReadOnlyMeanwhileSetsNothingAndSaysNothingWasSet)
{
    addClip(0, 96.0);
    addClip(9000, 96.0, "/media/second.wav");
    const auto running = detection->detectAndSetProjectTempo();
    ASSERT_FALSE(running.isDone()) << "the overviews are analysed on a worker";
    mayMutate = false;
    ASSERT_TRUE(finish(running).succeeded());
    EXPECT_TRUE(tempoChanges.empty());
    EXPECT_EQ(snacks.texts, (std::vector<std::string> { "Detecting project BPM..." }));
    EXPECT_FALSE(detection->isProjectDetectionRunning());
}

// How long its loop turns take is the benchmark's (TempoDetectionLoopTurns).
TEST_F(EditorTempoDetectionTest, AVoteOver24ClipsAnalysesEachOnAWorker)
{
    for (int i = 0; i < 24; ++i)
        addClip(i * 9000.0, 100.0 + i % 3, "/media/take" + std::to_string(i) + ".wav");
    const auto jobsBefore = scheduler.startedJobLabels().size();
    ASSERT_TRUE(finish(detection->detectAndSetProjectTempo()).succeeded());
    EXPECT_EQ(jobLabelsSince(jobsBefore), std::vector<std::string>(24, "clip waveform tempo detection"));
    ASSERT_EQ(tempoChanges.size(), 1u);
    EXPECT_EQ(tempoChanges[0].first, 101.0);
}

TEST_F(EditorTempoDetectionTest, TheVoteNeedsAudioClipsAndRunsOnceAtATime)
{
    ASSERT_TRUE(finish(detection->detectAndSetProjectTempo()).succeeded());
    EXPECT_EQ(snacks.texts, (std::vector<std::string> { "Add an audio clip before detecting project BPM." }));

    // No overviews: the first three clips are decoded, and nothing decodes.
    for (int i = 0; i < 4; ++i)
        addClip(i * 9000.0, std::nullopt, "/media/take" + std::to_string(i) + ".wav");
    state->project().tempo = 111.0;
    held.insert("decodeAudioMono16k");
    const auto first = calls.size();
    const auto running = detection->detectAndSetProjectTempo();
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    EXPECT_TRUE(detection->isProjectDetectionRunning());
    // A second press while it runs does nothing.
    ASSERT_TRUE(finish(detection->detectAndSetProjectTempo()).succeeded());
    while (! running.isDone())
    {
        releaseHeld(success(EncodableList {}));
        runUntil([&] { return running.isDone() || ! heldResults.empty(); });
    }
    ASSERT_TRUE(running.outcome().succeeded());
    EXPECT_EQ(methodsSince(first), (std::vector<std::string>(3, "decodeAudioMono16k")));
    for (auto i = first; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].arguments.as<EncodableMap>().at(EncodableValue("maxSamples")), EncodableValue(192000));
    EXPECT_EQ(snacks.texts, (std::vector<std::string> { "Add an audio clip before detecting project BPM.",
                                                        "Detecting project BPM...", "Could not detect project BPM." }));
    EXPECT_TRUE(tempoChanges.empty());
    EXPECT_EQ(state->project().tempo, 111.0);
    EXPECT_FALSE(detection->isProjectDetectionRunning());
}

// The editor closes while a detection's analysis is under way: it ends as
// cancelled without touching the detection that is gone.
TEST_F(EditorTempoDetectionTest, ADetectionRunningWhenTheEditorClosesEndsWithoutTheDetection)
{
    struct Case
    {
        const char* name;
        bool holdDecode;   // the clip flows decode first; the vote analyses the overview on a worker
        std::function<async::Task<>()> start;
    };
    const Case cases[] = {
        { "the project vote", false, [this] { return detection->detectAndSetProjectTempo(); } },
        { "Set Clip BPM", true, [this] { return detection->handleDetectClipTempoAndSetProjectTempo(0); } },
        { "the assistant's project tempo", true, [this] { return detection->setProjectTempoFromDetectedClip(0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        alive = async::CancellationSource();
        makeEditor();
        addClip(0, 96.0);
        answer = SetClipBpmChoice { 128.0, true };
        requests.clear();
        if (c.holdDecode)
            held.insert("decodeAudioMono16k");
        const auto running = c.start();
        ASSERT_FALSE(running.isDone());
        if (c.holdDecode)
            ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
        alive.cancel();
        detection.reset();
        if (c.holdDecode)
        {
            releaseHeld(success(EncodableList(32000, EncodableValue(0.0))));
            held.clear();
        }
        ASSERT_TRUE(runUntil([&] { return running.isDone(); }));
        EXPECT_TRUE(running.outcome().wasCancelled());
        EXPECT_TRUE(requests.empty());
        EXPECT_TRUE(tempoChanges.empty());
    }
}

TEST_F(EditorTempoDetectionTest, TheAssistantsProjectTempoRoundsAndRecordsNoStep)
{
    const auto clip = addClip(0, 127.3);
    ASSERT_TRUE(finish(detection->setProjectTempoFromDetectedClip(0)).succeeded());
    ASSERT_EQ(tempoChanges.size(), 1u);
    EXPECT_EQ(tempoChanges[0].second, false);
    EXPECT_EQ(tempoChanges[0].first, std::round(clip->sourceTempoBpm));
    EXPECT_NE(clip->sourceTempoBpm, std::round(clip->sourceTempoBpm));
    EXPECT_TRUE(state->project().tempoStretchEnabled);
}

// A clip's new tempo is no undo step: unless it asks for a save itself, a
// crash before the editor is left loses it.
TEST_F(EditorTempoDetectionTest, EveryWayOfSettingAClipsTempoAsksForASave)
{
    struct Case
    {
        const char* name;
        std::optional<SetClipBpmChoice> choice;   // none: the assistant's way
        double projectTempo;
    };
    const Case cases[] = {
        { "Stretch Clip", SetClipBpmChoice { 87.5, false }, 100.0 },
        { "Set Project BPM at the project's tempo", SetClipBpmChoice { 100.0, true }, 100.0 },
        { "the assistant, at the project's tempo", std::nullopt, 127.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeEditor();
        addClip(0, 127.3);
        state->project().tempo = c.projectTempo;
        autosaves = 0;
        answer = c.choice;
        const auto done = c.choice.has_value() ? finish(detection->handleDetectClipTempoAndSetProjectTempo(0))
                                               : finish(detection->setProjectTempoFromDetectedClip(0));
        ASSERT_TRUE(done.succeeded());
        EXPECT_GE(autosaves, 1);
    }
}

} // namespace
} // namespace tramelo
