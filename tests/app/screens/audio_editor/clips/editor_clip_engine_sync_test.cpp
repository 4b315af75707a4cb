// What the engine holds of each clip, rebuilt from every call the editor
// made, against what the editor's layout says it should hold: the fades and
// crossfades of every row and every clip's file, row, placement and
// stretch ratio, after each edit, its undo and its redo.
#include "app/screens/audio_editor/clip_fades.h"
#include "app/screens/audio_editor/panel/editor_clip_inspector.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/tempo/editor_tempo.h"
#include "tests/app/screens/audio_editor/clips/editor_clips_fixture.h"
#include "tests/support/clip_batch_records.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

class EditorClipEngineSyncTest : public testing::EditorClipsFixture
{
protected:
    void SetUp() override
    {
        EditorClipsFixture::SetUp();
        // The engine applies whole batches.
        answers["updateClipTimelineBatch"] = success(EncodableValue(std::int64_t { 100000 }));
    }

    struct Held
    {
        ResolvedClipFades fades;
        double startSec = 0.0, lengthSec = 0.0, inFileOffsetSec = 0.0, tempoRatio = 1.0;
        double gain = 2.0, extraGain = 1.0, pitch = 0.0;
        bool reversed = false;
        bool preservePitch = false;
        std::string path;
        std::int64_t rowId = -1;
    };

    // A fresh slot holds no fades and plays at ratio 1; later calls change
    // what they name.
    std::map<std::int64_t, Held> engineHolds() const
    {
        std::map<std::int64_t, Held> held;
        for (const auto& call : calls)
        {
            const auto* arguments = call.arguments.getIf<embedding::EncodableMap>();
            if (arguments == nullptr)
                continue;
            const auto real = [](const embedding::EncodableMap& map, const char* key, double fallback) {
                return reply::realOr(reply::entry(map, key), fallback);
            };
            const auto flag = [](const embedding::EncodableMap& map, const char* key, bool fallback) {
                const auto& value = reply::entry(map, key);
                if (const auto* set = value.getIf<bool>())
                    return *set;
                return reply::isNumber(value) ? reply::integerOr(value, 0) != 0 : fallback;
            };
            const auto id = reply::integerOr(reply::entry(*arguments, "clip"), -1);
            if (call.method == "loadClipDetailed")
            {
                held[id] = { {}, real(*arguments, "startSec", -1), real(*arguments, "lengthSec", -1), real(*arguments, "inFileOffsetSec", -1), 1.0 };
                if (const auto* path = reply::entry(*arguments, "path").getIf<std::string>())
                    held[id].path = *path;
                held[id].rowId = reply::integerOr(reply::entry(*arguments, "rowId"), -1);
            }
            else if (call.method == "moveClipToRow")
                held[id].rowId = reply::integerOr(reply::entry(*arguments, "rowId"), -1);
            else if (call.method == "setClipTime")
            {
                auto& clip = held[id];
                clip.startSec = real(*arguments, "startSec", -1);
                clip.lengthSec = real(*arguments, "lengthSec", -1);
                clip.inFileOffsetSec = real(*arguments, "inFileOffsetSec", -1);
            }
            else if (call.method == "setClipStretchOptions")
            {
                held[id].tempoRatio = real(*arguments, "tempoRatio", -1);
                held[id].preservePitch = flag(*arguments, "preservePitch", ! held[id].preservePitch);
            }
            else if (call.method == "setClipGain")
                held[id].gain = real(*arguments, "gain", -1);
            else if (call.method == "setClipExtraGainLinear")
                held[id].extraGain = real(*arguments, "gain", -1);
            else if (call.method == "setClipPitch")
                held[id].pitch = real(*arguments, "semitones", -1);
            else if (call.method == "setClipReversed")
                held[id].reversed = reply::isExactlyTrue(reply::entry(*arguments, "reversed"));
            else if (call.method == "updateClipTimelineBatch" || call.method == "updateClipFadesBatch")
                for (const auto& record : testing::clipBatchRecords(call.arguments))
                {
                    const auto update = reply::stringKeyedMap(record);
                    auto& clip = held[reply::integerOr(reply::entry(update, "clip"), -1)];
                    if (call.method == "updateClipFadesBatch")
                        clip.fades = { reply::integerOr(reply::entry(update, "fadeCurve"), -1), real(update, "fadeInSec", -1),
                                       real(update, "fadeOutSec", -1) };
                    else
                    {
                        clip.rowId = reply::integerOr(reply::entry(update, "rowId"), clip.rowId);
                        clip.startSec = real(update, "startSec", clip.startSec);
                        clip.lengthSec = real(update, "lengthSec", clip.lengthSec);
                        clip.inFileOffsetSec = real(update, "inFileOffsetSec", clip.inFileOffsetSec);
                        clip.tempoRatio = real(update, "tempoRatio", clip.tempoRatio);
                        clip.preservePitch = flag(update, "preservePitch", clip.preservePitch);
                        clip.gain = real(update, "gain", clip.gain);
                        clip.extraGain = real(update, "extraGainLinear", clip.extraGain);
                        clip.pitch = real(update, "pitchSemitones", clip.pitch);
                        clip.reversed = flag(update, "reversed", clip.reversed);
                    }
                }
        }
        return held;
    }

    void expectEngineHoldsTheLayout(const std::string& after)
    {
        SCOPED_TRACE(after);
        ASSERT_TRUE(settle());
        const auto& project = state->project();
        const ClipTempoContext context { project.tempo, project.tempoStretchEnabled };
        const auto fades = resolveClipFades(project.clips, project.rows, project.settings.crossfadeMode, context);
        const auto held = engineHolds();
        for (const auto& clip : project.clips)
        {
            SCOPED_TRACE("clip " + std::to_string(clip->engineClipId));
            const auto found = held.find(clip->engineClipId);
            ASSERT_NE(found, held.end()) << "never loaded";
            const auto& engine = found->second;
            const auto& wanted = fades.at(clip->engineClipId);
            EXPECT_EQ(engine.path, clip->file.string());
            EXPECT_EQ(engine.rowId, clip->rowId);
            EXPECT_EQ(engine.fades.fadeCurve, wanted.fadeCurve);
            EXPECT_NEAR(engine.fades.fadeInSec, wanted.fadeInSec, 1e-9);
            EXPECT_NEAR(engine.fades.fadeOutSec, wanted.fadeOutSec, 1e-9);
            EXPECT_NEAR(engine.startSec, clip->offset, 1e-9);
            EXPECT_NEAR(engine.lengthSec, clipTimelineDurationSec(*clip, context), 1e-9);
            EXPECT_NEAR(engine.inFileOffsetSec, static_cast<double>(clip->trimStartRequested.count() / 1000) / 1000.0, 1e-9);
            EXPECT_NEAR(engine.tempoRatio, tempoPlaybackRatioForEngine(*clip, context), 1e-9);
            EXPECT_NEAR(engine.gain, clip->gain, 1e-9);
            EXPECT_NEAR(engine.extraGain, clipNormalizeGainLinear(*clip), 1e-9);
            EXPECT_NEAR(engine.pitch, effectiveClipPitchSemitones(*clip), 1e-9);
            EXPECT_EQ(engine.reversed, clip->playsReversed());
            EXPECT_EQ(engine.preservePitch, clipPreserveTempoPitchInEngine(*clip, context));
        }
    }

    // The edit must record one step; the engine holds the layout after it,
    // after its undo and after its redo, and the project reads as
    // expectProject says with the edit applied (true) or undone (false).
    void step(const std::string& what, async::Task<> edit, const std::function<void(bool applied)>& expectProject = {})
    {
        const auto depth = state->undoManager().undoDepth();
        ASSERT_TRUE(finish(std::move(edit)).succeeded()) << what;
        stepMade(what, depth, expectProject);
    }

    // A gesture on the controls, whose work runs on without being awaited.
    void step(const std::string& what, const std::function<void()>& gesture)
    {
        const auto depth = state->undoManager().undoDepth();
        gesture();
        ASSERT_TRUE(settle()) << what;
        stepMade(what, depth);
    }

    void stepMade(const std::string& what, std::size_t depth, const std::function<void(bool applied)>& expectProject = {})
    {
        const auto expect = [&expectProject](const std::string& after, bool applied) {
            SCOPED_TRACE(after);
            if (expectProject)
                expectProject(applied);
        };
        ASSERT_EQ(state->undoManager().undoDepth(), depth + 1) << what;
        expectEngineHoldsTheLayout(what);
        expect(what, true);
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded()) << what;
        expectEngineHoldsTheLayout("undo of " + what);
        expect("undo of " + what, false);
        ASSERT_TRUE(finish(state->undoManager().redo()).succeeded()) << what;
        expectEngineHoldsTheLayout("redo of " + what);
        expect("redo of " + what, true);
    }

    std::int64_t indexOf(const EditorClip& clip) const
    {
        const auto& clips = state->project().clips;
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (clips[i].isSameObject(clip))
                return static_cast<std::int64_t>(i);
        return -1;
    }

    // What a pasted copy must hold: its place and the trims of copy time,
    // with the file, gain and reversal its source has now.
    struct Copy
    {
        EditorClip source;
        fs::path file;
        milliseconds trimStart, trimEnd;
        std::int64_t row;
        double startSec;
    };

    static void expectCopy(const AudioTrack& pasted, const Copy& wanted)
    {
        EXPECT_EQ(pasted.file, wanted.file);
        EXPECT_EQ(pasted.trimStartRequested, wanted.trimStart);
        EXPECT_EQ(pasted.trimEndRequested, wanted.trimEnd);
        EXPECT_EQ(pasted.rowIndex, wanted.row);
        EXPECT_NEAR(pasted.offset, wanted.startSec, 1e-9);
        EXPECT_EQ(pasted.isReversed, wanted.source->isReversed);
        EXPECT_DOUBLE_EQ(pasted.gain, wanted.source->gain);
    }

    // The copies are the last clips, in the order given, while the paste is
    // applied; its undo leaves the clips that were there before.
    void expectPasted(bool applied, std::size_t countBefore, const std::vector<Copy>& copies) const
    {
        const auto& clips = state->project().clips;
        ASSERT_EQ(clips.size(), countBefore + (applied ? copies.size() : 0));
        if (! applied)
            return;
        for (std::size_t i = 0; i < copies.size(); ++i)
        {
            SCOPED_TRACE("copy " + std::to_string(i));
            expectCopy(*clips[countBefore + i], copies[i]);
        }
    }
};

TEST_F(EditorClipEngineSyncTest, TheEngineHoldsTheLayoutsFadesAndPlacementsAfterEveryEditUndoAndRedo)
{
    // Row 0: two clips crossfading over 300 ms; row 1: two apart.
    addClip(0, 0);
    addClip(0, 700);
    addClip(1, 0);
    addClip(1, 2000);
    expectEngineHoldsTheLayout("the adds");
    auto& clips = state->clips();
    step("a move to the other row, into its first clip", clips.handleMoveClips({ { 1, 500, 1 } }));
    step("a move back", clips.handleMoveClips({ { 1, 600, 0 } }));
    step("an end trim shortening the crossfade", clips.commitTimelineClipTrim(0, 0, 900, 0, 1000, 0));
    step("a start trim", clips.commitTimelineClipTrim(0, 300, 900, 0, 900, 0, 300.0));
    step("a move into a clip on the other row", clips.handleMoveClips({ { 3, 900, 1 } }));
    step("a cut inside the crossfade", Access::handleCutClipAt(*state, 2, 950));
    step("a delete", Access::handleDeleteClip(*state, 0));
    clips.handleCopyClip(0);
    step("a paste over a clip", clips.handlePasteClipAt(0, 1000).then([](bool) {}));
    step("an exact stretch", Access::applyExactClipStretch(*state, 0, 3000).then([](bool) {}));
    step("tempo follow on", Access::setClipTempoFollowMode(*state, 1, true));
    step("a tempo change", state->tempo().applyProjectTempoChange(60.0, true));
    answers["unloadClips"] = success(EncodableValue(2));
    step("a delete of two", Access::handleDeleteClips(*state, { 0, 2 }));
}

// A move dropped while another is still under way: each moved clip reaches
// the engine where the editor shows it.
TEST_F(EditorClipEngineSyncTest, OverlappingMovesAllReachTheEngine)
{
    addClip(0, 0);
    addClip(0, 3000);
    addClip(1, 0);
    expectEngineHoldsTheLayout("the adds");
    auto& clips = state->clips();
    const auto first = clips.handleMoveClips({ { 0, 500, 0 } });
    const auto second = clips.handleMoveClips({ { 2, 900, 1 } });
    ASSERT_TRUE(finish(first).succeeded());
    ASSERT_TRUE(finish(second).succeeded());
    expectEngineHoldsTheLayout("two moves in one turn");
}

// A clip deleted while a push of its timing or mix waits for the engine gives
// its engine id back, and the next add takes that id: the rest of the push
// must leave the new clip where the editor shows it.
TEST_F(EditorClipEngineSyncTest, APushForADeletedClipLeavesTheClipThatTookItsEngineIdAlone)
{
    struct Case
    {
        const char* name;
        const char* waitsOn;
        std::function<async::Task<>(EditorClips&, std::int64_t, const EditorClip&)> push;
    };
    const std::vector<Case> cases {
        { "timing", "moveClipToRow",
          [](EditorClips& clips, std::int64_t index, const EditorClip&) { return clips.syncClipTimingToEngine(index); } },
        { "mix", "setClipGain", [](EditorClips& clips, std::int64_t, const EditorClip& clip) { return clips.syncClipMixToEngine(clip); } },
    };
    addClip(1, 0);
    auto& clips = state->clips();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        addClip(0, 0);
        const auto index = static_cast<std::int64_t>(state->project().clips.size()) - 1;
        const auto deleted = state->project().clips.back();
        deleted->gain = 0.5;
        deleted->pitchSemitones = 7.0;
        const auto freedId = deleted->engineClipId;
        held.insert(c.waitsOn);
        const auto pushing = c.push(clips, index, deleted);
        ASSERT_TRUE(runUntil([&] { return heldResults.size() == 1; }));
        held.clear();
        ASSERT_TRUE(finish(Access::handleDeleteClip(*state, index)).succeeded());
        addClip(1, 2500);
        ASSERT_EQ(state->project().clips.back()->engineClipId, freedId) << "the add takes the freed id";
        releaseHeld();
        ASSERT_TRUE(finish(pushing).succeeded());
        expectEngineHoldsTheLayout("the rest of the deleted clip's push");
    }
}

// What a copy was taken from changes before the paste: the copy keeps the
// trims of copy time and plays the file, gain and reversal the source has
// when it is pasted, also once the source or its row is gone; the engine
// holds it so after the paste, its undo and its redo.
TEST_F(EditorClipEngineSyncTest, APasteAfterItsSourceChangedPlaysWhatWasCopied)
{
    const struct
    {
        const char* name;
        std::function<async::Task<>(EditorClip source)> change;
        bool sourceStays;
    } cases[] = {
        { "trimmed", [this](EditorClip) { return state->clips().commitTimelineClipTrim(0, 300, 600, 100, 900, 0); }, true },
        { "cut", [this](EditorClip) { return Access::handleCutClipAt(*state, 0, 500); }, true },
        { "reversed and louder",
          [this](EditorClip source) {
              source->isReversed = true;
              source->gain = 1.25;
              return Access::syncClipEngineStateAfterLoad(*state, source, false, false);
          },
          true },
        { "deleted", [this](EditorClip) { return Access::handleDeleteClip(*state, 0); }, false },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        state->project().clips.clear();
        state->undoManager().clear();
        addClip(0, 0, milliseconds(100), milliseconds(900), "/media/source.wav");
        const auto source = state->project().clips.front();
        state->clips().handleCopyClip(0);
        ASSERT_TRUE(finish(each.change(source)).succeeded());
        ASSERT_EQ(state->project().clips.empty(), ! each.sourceStays);
        const auto countBefore = state->project().clips.size();
        step("the paste", state->clips().handlePasteClipAt(1, 4000).then([](bool) {}), [&](bool applied) {
            expectPasted(applied, countBefore, { { source, "/media/source.wav", milliseconds(100), milliseconds(900), 1, 4.0 } });
        });
    }
}

// Two clips copied together and changed apart before the paste: each copy
// keeps its own trims of copy time and its place against the first, and
// plays the file, gain and reversal its own source has at the paste.
TEST_F(EditorClipEngineSyncTest, AGroupPasteAfterItsSourcesChangedPlaysWhatWasCopiedOfEach)
{
    using Change = std::function<async::Task<>(EditorClip source)>;
    const Change trim = [this](EditorClip source) {
        return Access::commitTimelineClipTrim(*state, indexOf(source), 300, 600);
    };
    const Change cut = [this](EditorClip source) {
        return Access::handleCutClipAt(*state, indexOf(source), source->offset * 1000.0 + 500.0);
    };
    const Change remove = [this](EditorClip source) { return Access::handleDeleteClip(*state, indexOf(source)); };
    const Change reverseLouder = [this](EditorClip source) {
        source->isReversed = true;
        source->gain = 1.25;
        return Access::syncClipEngineStateAfterLoad(*state, source, false, false);
    };
    const struct
    {
        const char* name;
        Change first, second;
    } cases[] = {
        { "the first trimmed, the second cut", trim, cut },
        { "the first trimmed, the second deleted", trim, remove },
        { "the first reversed and louder, the second trimmed", reverseLouder, trim },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        state->project().clips.clear();
        state->undoManager().clear();
        // Copied from the second, the first: the first is the anchor.
        addClip(1, 2000, milliseconds(0), milliseconds(1000), "/media/second.wav");
        addClip(0, 0, milliseconds(100), milliseconds(900), "/media/first.wav");
        const auto second = state->project().clips[0];
        const auto first = state->project().clips[1];
        state->clips().handleCopyClips({ 0, 1 });
        ASSERT_TRUE(finish(each.first(first)).succeeded());
        ASSERT_TRUE(finish(each.second(second)).succeeded());
        const auto countBefore = state->project().clips.size();
        step("the paste", state->clips().handlePasteClipAt(0, 4000).then([](bool) {}), [&](bool applied) {
            expectPasted(applied, countBefore,
                         { { first, "/media/first.wav", milliseconds(100), milliseconds(900), 0, 4.0 },
                           { second, "/media/second.wav", milliseconds(0), milliseconds(1000), 1, 6.0 } });
        });
    }
}

// Clips that follow the tempo, stretched to the ratios the engine plays at
// its limits, reversed, trimmed and faded into a neighbour, through tempo
// changes to the tempo limits, the project's stretch switch and follow
// turned off clip by clip: the engine plays every clip over the length the
// timeline shows, at its ratio, after each edit, undo and redo.
TEST_F(EditorClipEngineSyncTest, TempoFollowingClipsPlayTheirTimelineLengthThroughTempoAndStretchEdits)
{
    // Row 0: a trimmed clip crossfading into a second; row 1: one alone.
    addClip(0, 0, milliseconds(250), milliseconds(1250));
    addClip(0, 700);
    addClip(1, 0, milliseconds(0), milliseconds(2000));
    auto& clips = state->clips();
    step("tempo follow on, resampled", Access::setClipTempoFollowMode(*state, 0, false));
    step("tempo follow on, keeping pitch", Access::setClipTempoFollowMode(*state, 1, true));
    step("a reverse of a following clip", state->rightPanel().clipInspector().setAudioClipReversedFromPanel(1, true));
    clips.handleStretchClipResize(0, 400.0, 100.0);
    clips.handleStretchClipResize(0, 2600.0, 50.0);
    step("a stretch gesture from the start edge", clips.handleStretchClipResizeCommit(0));
    step("a source tempo", clips.setClipSourceTempo(1, 200.0));
    step("a tempo change", state->tempo().applyProjectTempoChange(60.0, true));
    // 2 s of source over 40 s and over 100 ms: the smallest and largest
    // ratios, each within the source tempos only at a tempo limit.
    step("the lowest tempo", state->tempo().applyProjectTempoChange(20.0, true));
    step("a stretch to the smallest ratio", Access::applyExactClipStretch(*state, 2, 40'000).then([](bool) {}));
    step("the highest tempo", state->tempo().applyProjectTempoChange(999.0, true));
    step("a stretch to the largest ratio", Access::applyExactClipStretch(*state, 2, 100).then([](bool) {}));
    step("project stretch off", state->tempo().setTempoStretchUiMode(false, false));
    step("project stretch on, keeping pitch", state->tempo().setTempoStretchUiMode(true, true));
    step("follow off for one", Access::handleDisableClipTempoFollow(*state, 0));
    step("follow off for another", Access::handleDisableClipTempoFollow(*state, 1));
    step("follow off for the last", Access::handleDisableClipTempoFollow(*state, 2));
    step("follow on again", Access::setClipTempoFollowMode(*state, 2, true));
}

// Every control of the inspector at its limits and past them, on a clip
// crossfading into a neighbour: the engine plays what the clip holds after
// each edit, its undo and its redo; a gesture makes one step.
TEST_F(EditorClipEngineSyncTest, TheEngineHoldsWhatTheInspectorSetsAfterEveryEditUndoAndRedo)
{
    const auto folder = fs::temp_directory_path() / ("inspector_engine_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(folder);
    const auto tone = folder / "half.wav";
    ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(tone.string()), 1, 48000, 48000.0, [](int, int i) {
        return 0.5f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 441.0 * i / 48000.0));
    }));
    addClip(0, 0, milliseconds(0), milliseconds(1000), tone);
    addClip(0, 700);
    addClip(1, 0);
    auto& inspector = state->rightPanel().clipInspector();
    const auto id = state->project().clips[0]->clipId;
    inspector.openTabletAudioClipOptions(0);
    const auto drag = [&](bool pitch, std::vector<double> moves) {
        return [&inspector, id, pitch, moves] {
            pitch ? inspector.clipPitchDragStarted(id) : inspector.clipGainDragStarted(id);
            for (const auto value : moves)
                pitch ? inspector.clipPitchDragged(id, value) : inspector.clipGainDragged(id, value);
            pitch ? inspector.clipPitchDragEnded(id) : inspector.clipGainDragEnded(id);
        };
    };
    step("a gain drag past the top", drag(false, { 2.4, 2.9, 3.0, 7.0 }));
    step("a gain drag past the bottom", drag(false, { 1.0, -4.0 }));
    step("a pitch drag past the bottom", drag(true, { -3.5, -20.0 }));
    step("a pitch step up from the bottom", [&] { inspector.stepClipPitch(id, 1); });
    step("a pitch drag past the top", drag(true, { 99.0 }));
    step("a reverse", inspector.setAudioClipReversedFromPanel(0, true));
    step("normalise on", inspector.handleToggleClipNormalize(0, true));
    EXPECT_NEAR(state->project().clips[0]->normalizeGain, 2.0, 0.05);
    step("normalise off", inspector.handleToggleClipNormalize(0, false));
    step("resample to the tempo", inspector.handleAdjustClipToTempo(0));
    step("stretch to the tempo", inspector.handleStretchClipToTempoPreservePitch(0));
    step("tempo follow off", inspector.handleDisableClipTempoFollow(0));

    // Gestures that end where they began, or at a limit already held, make no step.
    const auto depth = state->undoManager().undoDepth();
    drag(false, { 1.0, 0.0 })();
    drag(true, { 0.0, 12.0 })();
    inspector.stepClipPitch(id, 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(state->undoManager().undoDepth(), depth);
    expectEngineHoldsTheLayout("gestures that changed nothing");
    fs::remove_all(folder);
}

} // namespace
} // namespace tramelo
