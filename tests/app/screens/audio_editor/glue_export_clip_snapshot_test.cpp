/*
 * Builds clips, rows and a context, has them written as the clip snapshot for a glue export, and
 * checks the parsed JSON. The parameterised cases each hold their input and a check to run on the
 * resulting list. Some cases also install hooks that answer for the MIDI owners before the
 * snapshot is built. A separate test converts the written note beats back to seconds, so that
 * tempo scaling cannot shift a note.
 */
#include "app/screens/audio_editor/glue_export_clip_snapshot.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <ostream>

namespace tramelo
{
namespace
{
using std::chrono::milliseconds;
using testing::testRow;

// Audio clip with engine id `engineId` on row id 1, `startSec`..`endSec` on the timeline.
EditorClip glueClip(std::int64_t engineId, double startSec, double endSec, std::function<void(AudioTrack&)> adjust = {})
{
    AudioTrack track;
    track.engineClipId = engineId;
    track.offset = startSec;
    // The trim end is the length in whole milliseconds, counted from the start of the file: 2.0 to
    // 3.5 s gives 1500. A case that moves the trim start must set the trim end too if the length
    // is to stay.
    track.trimEndRequested = milliseconds(static_cast<std::int64_t>((endSec - startSec) * 1000.0));
    track.rowId = 1;
    track.file = "/media/a.wav";
    // Runs last, so a case can override any of the values above, the row id included.
    if (adjust)
        adjust(track);
    return EditorClip(std::move(track));
}

struct SnapshotCase
{
    const char* name;
    std::vector<EditorClip> clips;
    // Positions in clips, not engine ids: the clip with engine id 4 is chosen as 0.
    std::set<std::int64_t> chosen;
    // Clip starts are written relative to this time, and a clip that begins earlier gets 0.
    double windowStartSec;
    // Passes an empty row list in place of rows 1 and 2.
    bool noRows;
    // Without it a MIDI clip is written as an ordinary one, with isMidi false and no note keys.
    bool liveMidi;
    // What is checked, on the parsed list.
    std::function<void(const Json& list)> expect;
    // The MIDI owners' answers, when the case sets them.
    std::function<void(GlueExportSnapshotContext&)> hooks {};
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the raw bytes of the struct.
void PrintTo(const SnapshotCase& c, std::ostream* out) { *out << c.name; }

class GlueExportClipSnapshotTest : public ::testing::TestWithParam<SnapshotCase>
{
};

TEST_P(GlueExportClipSnapshotTest, WritesTheChosenClipsLiveAndTheOthersSilenced)
{
    const auto& c = GetParam();
    const std::vector<TimelineRow> rows = c.noRows ? std::vector<TimelineRow> {}
                                                   : std::vector<TimelineRow> { testRow(1), testRow(2) };
    GlueExportSnapshotContext context { rows, { 120.0, false }, "equal_power", c.liveMidi };
    // The hooks have to be in the context before the build below, which asks them about each MIDI
    // clip.
    if (c.hooks)
        c.hooks(context);
    const auto text = buildGlueExportClipSnapshotJson(c.clips, c.chosen, c.windowStartSec, context);
    c.expect(Json::parse(text));
}

const SnapshotCase snapshotCases[] = {
    { "EmptyList", {}, {}, 0.0, false, false, [](const Json& list) { EXPECT_EQ(list.dump(), "[]"); } },
    { "ChosenClipAlignedToTheWindow",
      { glueClip(4, 2.0, 3.5, [](AudioTrack& t) {
            t.trimStartRequested = milliseconds(250);
            t.trimEndRequested = milliseconds(1750);
            // Differs from the default so that a gain that is not carried over is noticed in
            // gainUi.
            t.gain = 1.5;
            t.isReversed = true;
        }) },
      { 0 }, 1.5, false, false,
      [](const Json& list) {
          ASSERT_EQ(list.size(), 1u);
          const auto& e = list[0];
          // The list is not alphabetical, so the comparison pins the order in which the keys are
          // written as well as their names. It also fails if a MIDI key turns up on an audio clip.
          const std::vector<std::string> keys { "alive", "clipId", "rowId", "startSec", "lengthSec", "inFileOffsetSec",
                                                "pitchSemitones", "reversed", "tempoRatio", "preservePitch", "gainUi",
                                                "extraGainLinear", "panNormalized", "fadeInSec", "fadeOutSec",
                                                "fadeCurve", "muted", "isMidi", "sourceFilePath" };
          std::vector<std::string> written;
          for (const auto& [key, value] : e.items())
              written.push_back(key);
          EXPECT_EQ(written, keys);
          EXPECT_EQ(e["alive"], true);
          EXPECT_EQ(e["clipId"], 4);
          EXPECT_EQ(e["rowId"], 1);
          // The clip starts at 2.0 s and the window at 1.5 s.
          EXPECT_DOUBLE_EQ(e["startSec"].get<double>(), 0.5);
          // From the trims: 1750 - 250 = 1500 ms.
          EXPECT_DOUBLE_EQ(e["lengthSec"].get<double>(), 1.5);
          EXPECT_DOUBLE_EQ(e["inFileOffsetSec"].get<double>(), 0.25);
          EXPECT_EQ(e["reversed"], true);
          EXPECT_DOUBLE_EQ(e["gainUi"].get<double>(), 1.5);
          EXPECT_EQ(e["muted"], false);
          EXPECT_EQ(e["sourceFilePath"], "/media/a.wav");
      } },
    { "StartBeforeTheWindowIsZero", { glueClip(0, 1.0, 2.0) }, { 0 }, 1.5, false, false,
      [](const Json& list) { EXPECT_EQ(list[0]["startSec"].get<double>(), 0.0); } },
    { "NormalisationGainClampedAndOnlyWhenOn",
      { glueClip(0, 0, 1, [](AudioTrack& t) { t.normalizeVolume = true; t.normalizeGain = 80.0; }),
        glueClip(1, 0, 1, [](AudioTrack& t) { t.normalizeGain = 80.0; t.rowId = 2; }) },
      { 0, 1 }, 0.0, false, false,
      [](const Json& list) {
          // 80 is cut to the upper limit of 64. The second clip has the same stored gain but
          // normalisation off, so its factor stays 1.
          EXPECT_DOUBLE_EQ(list[0]["extraGainLinear"].get<double>(), 64.0);
          EXPECT_DOUBLE_EQ(list[1]["extraGainLinear"].get<double>(), 1.0);
      } },
    { "PitchClampedToAnOctave", { glueClip(0, 0, 1, [](AudioTrack& t) { t.pitchSemitones = 19.0; }) }, { 0 }, 0.0, false,
      false, [](const Json& list) { EXPECT_DOUBLE_EQ(list[0]["pitchSemitones"].get<double>(), 12.0); } },
    { "OtherLoadedClipsAreWrittenSilenced",
      { glueClip(0, 0, 1), glueClip(1, 3, 4, [](AudioTrack& t) { t.gain = 0.5; t.pitchSemitones = 3; }), glueClip(-1, 5, 6) },
      { 0 }, 0.0, false, false,
      [](const Json& list) {
          ASSERT_EQ(list.size(), 2u) << "a clip the engine does not hold is left out";
          const auto& other = list[1];
          EXPECT_EQ(other["alive"], false);
          EXPECT_EQ(other["muted"], true);
          // Not the clip's own 0.5: a silenced entry gets a fixed gain, and its start, length and
          // pitch are zeroed as well. Silence comes from alive and muted.
          EXPECT_DOUBLE_EQ(other["gainUi"].get<double>(), 2.0);
          EXPECT_DOUBLE_EQ(other["startSec"].get<double>(), 0.0);
          EXPECT_DOUBLE_EQ(other["lengthSec"].get<double>(), 0.0);
          EXPECT_DOUBLE_EQ(other["pitchSemitones"].get<double>(), 0.0);
          EXPECT_FALSE(other.contains("sourceFilePath"));
      } },
    { "MidiClipWithoutLivePlaybackHasNoMidiKeys",
      { glueClip(0, 0, 1, [](AudioTrack& t) { t.clipKind = ClipKind::midi; t.instrumentId = "piano"; }) }, { 0 }, 0.0,
      false, false,
      [](const Json& list) {
          EXPECT_EQ(list[0]["isMidi"], false);
          EXPECT_FALSE(list[0].contains("midiNotes"));
          EXPECT_FALSE(list[0].contains("midiInstrumentId"));
      } },
    { "MidiClipWithLivePlaybackCarriesItsNotes",
      { glueClip(0, 0, 1, [](AudioTrack& t) {
            t.clipKind = ClipKind::midi;
            t.instrumentId = "piano";
            // The note starts on beat 0.5, which the scaled tempo below turns into 0.125.
            t.midiNotes = { MidiNote { "n1", 64, 0.5, 1.0, 0.7 } };
            t.sourceTempoBpm = 2000.0;
            t.hostedInstrumentStateBase64 = "  ";
            t.isReversed = true; // a project file may say so; MIDI plays forwards
        }) },
      { 0 }, 0.0, false, true,
      [](const Json& list) {
          const auto& e = list[0];
          EXPECT_EQ(e["isMidi"], true);
          EXPECT_EQ(e["midiInstrumentId"], "piano");
          ASSERT_EQ(e["midiNotes"].size(), 1u);
          EXPECT_EQ(e["midiNotes"][0]["pitch"], 64);
          // 2000 BPM is read as 999, sent as a quarter of that with quarter beats.
          EXPECT_DOUBLE_EQ(e["midiSourceTempoBpm"].get<double>(), 249.75);
          // Half a beat at 999 BPM and an eighth at 249.75 BPM are the same 0.03 s. Halving the
          // tempo just once would give 499.5, still above the 400 the engine reads.
          EXPECT_DOUBLE_EQ(e["midiNotes"][0]["startBeat"].get<double>(), 0.125);
          EXPECT_FALSE(e.contains("hostedInstrumentStateB64")) << "a blank state is left out";
          EXPECT_EQ(e["reversed"], false);
      } },
    { "MidiInstrumentAsTheEnginePlaysIt",
      { glueClip(0, 0, 1, [](AudioTrack& t) {
            t.clipKind = ClipKind::midi;
            t.instrumentId = "vst:unplayable";
        }),
        glueClip(1, 0, 1, [](AudioTrack& t) {
            t.clipKind = ClipKind::midi;
            t.instrumentId = "piano";
            t.instrumentParams = { { "cutoff", 2.0 } };
        }) },
      { 0, 1 }, 0.0, false, true,
      [](const Json& list) {
          ASSERT_EQ(list.size(), 1u) << "the clip whose hosted instrument cannot play is left out";
          EXPECT_EQ(list[0]["clipId"], 1);
          // The prefix comes from the hook below, which proves that the id was passed through it.
          EXPECT_EQ(list[0]["midiInstrumentId"], "engine:piano");
          // The stored 2.0 is capped at 1.0 by the hook, so the written parameters are the hook's
          // answer and not the clip's own map.
          EXPECT_EQ(list[0]["midiParams"], Json({ { "cutoff", 1.0 } }));
      },
      [](GlueExportSnapshotContext& context) {
          context.hostedInstrumentUnplayable = [](const AudioTrack& clip) { return clip.instrumentId == "vst:unplayable"; };
          context.liveMidiEngineInstrumentId = [](const std::string& id) { return "engine:" + id; };
          context.normalizedInstrumentParamsForPlayback = [](const std::string&, const ParameterMap& parameters) {
              // Reads the first parameter without a check, so a clip that reaches this hook needs
              // at least one, as the piano clip has.
              return Json({ { parameters.front().first, std::min(parameters.front().second, 1.0) } });
          };
      } },
    { "UnknownRowIdTakesTheRowAtTheIndex", { glueClip(0, 0, 1, [](AudioTrack& t) { t.rowId = 9; t.rowIndex = 1; }) }, { 0 },
      0.0, false, false, [](const Json& list) { EXPECT_EQ(list[0]["rowId"], 2); } },
    { "NoRowsLeavesEveryClipOut", { glueClip(0, 0, 1) }, { 0 }, 0.0, true, false,
      [](const Json& list) { EXPECT_TRUE(list.empty()); } },
    { "FadesOnlyFromOverlapsAmongTheChosen", { glueClip(0, 0, 2), glueClip(1, 1, 3) }, { 0 }, 0.0, false, false,
      [](const Json& list) {
          // The clips overlap from 1 to 2 s, but only the first is chosen, so neither side gets a
          // fade and the curve stays 0.
          EXPECT_EQ(list[0]["fadeOutSec"].get<double>(), 0.0);
          EXPECT_EQ(list[0]["fadeCurve"], 0);
          EXPECT_EQ(list[1]["fadeInSec"].get<double>(), 0.0);
      } },
    { "ChosenOverlapsCrossfade", { glueClip(0, 0, 2), glueClip(1, 1, 3) }, { 0, 1 }, 0.0, false, false,
      [](const Json& list) {
          // With both chosen, the shared second from 1 to 2 s becomes the fade out of the first
          // and the fade in of the second.
          EXPECT_DOUBLE_EQ(list[0]["fadeOutSec"].get<double>(), 1.0);
          EXPECT_DOUBLE_EQ(list[1]["fadeInSec"].get<double>(), 1.0);
          // The curve written for the context's equal_power mode when there is a fade.
          EXPECT_EQ(list[1]["fadeCurve"], 1);
      } },
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GlueExportClipSnapshotTest, ::testing::ValuesIn(snapshotCases),
                         [](const ::testing::TestParamInfo<SnapshotCase>& info) { return std::string(info.param.name); });

// The engine reads note beats at 1..400 BPM while a clip may run at up to
// 999: each note must still start and last as long as the timeline shows.
TEST(GlueExportMidiTimingTest, EveryNoteKeepsItsTimeAtTheTempoTheEngineReads)
{
    struct Case
    {
        double sourceTempoBpm;
        double projectTempoBpm;
        // The tempo at which the timeline shows the notes, used for the expected times.
        double shownTempoBpm;
    };
    // 400 and 401 sit on both sides of the engine's limit. With 500 against 250 the clip's own
    // tempo wins over the project's, and a source tempo of 0 falls back to the project's 700.
    const Case cases[] = { { 120.0, 120.0, 120.0 }, { 400.0, 400.0, 400.0 }, { 401.0, 401.0, 401.0 },
                           { 500.0, 250.0, 500.0 }, { 999.0, 999.0, 999.0 }, { 0.0, 700.0, 700.0 } };
    const std::vector<TimelineRow> rows { testRow(1) };
    for (const auto& c : cases)
    {
        // Each source tempo occurs once, so it identifies the failing case.
        SCOPED_TRACE(c.sourceTempoBpm);
        const std::vector<EditorClip> clips { glueClip(0, 0, 8, [&](AudioTrack& t) {
            t.clipKind = ClipKind::midi;
            t.instrumentId = "piano";
            t.sourceTempoBpm = c.sourceTempoBpm;
            // The second note ends at beat 7.75, which is 3.875 s at 120 BPM and earlier at the
            // faster tempos, so both notes lie within the 8 s clip.
            t.midiNotes = { MidiNote { "n1", 60, 0.0, 1.0, 0.8 }, MidiNote { "n2", 64, 7.25, 0.5, 0.8 } };
        }) };
        GlueExportSnapshotContext context { rows, { c.projectTempoBpm, false }, "equal_power", true };
        const auto entry = Json::parse(buildGlueExportClipSnapshotJson(clips, { 0 }, 0.0, context))[0];
        const auto tempo = entry["midiSourceTempoBpm"].get<double>();
        EXPECT_GE(tempo, 1.0);
        EXPECT_LE(tempo, 400.0);
        const auto& notes = entry["midiNotes"];
        // Must stop here on a mismatch, since the loop indexes the clip's notes by the written
        // count.
        ASSERT_EQ(notes.size(), 2u);
        for (std::size_t i = 0; i < notes.size(); ++i)
        {
            const auto& shown = clips[0]->midiNotes[i];
            // Beats times 60 over the tempo gives seconds. Beat 7.25 at 999 BPM is about 0.4354 s,
            // and so is beat 1.8125 at 249.75 BPM. The tolerance leaves room for rounding only.
            EXPECT_NEAR(notes[i]["startBeat"].get<double>() * 60.0 / tempo, shown.startBeat * 60.0 / c.shownTempoBpm, 1e-12);
            EXPECT_NEAR(notes[i]["lengthBeats"].get<double>() * 60.0 / tempo, shown.lengthBeats * 60.0 / c.shownTempoBpm, 1e-12);
            EXPECT_EQ(notes[i]["pitch"], shown.pitch);
        }
    }
}

} // namespace
} // namespace tramelo
