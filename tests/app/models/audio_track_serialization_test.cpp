/*
 * Fixes the JSON text a clip is saved as and the rules by which saved clips, older ones included,
 * are read back. Writing is compared as text, so key order and number format count. Reading goes
 * through readClip(), whose context supplies what the clip's own JSON does not settle: the
 * document's version and defaults, the project's tempo and the timeline row.
 */
#include "app/core/json_decode_error.h"
#include "app/core/json_text.h"
#include "app/models/audio_track_serialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace tramelo
{
namespace
{

using std::chrono::microseconds;

SavedClip readClip(const char* text, ClipReadContext context = {})
{
    // A new normaliser each time, so ids met in one read have no bearing on the next.
    PersistedClipIdNormalizer ids;
    return AudioTrackSerialization::fromJson(Json::parse(text), context, ids);
}

TEST(AudioTrackSerializationTest, AudioClipGolden)
{
    AudioTrack fields;
    fields.trimEndRequested = microseconds(2500000);
    fields.clipId = "c1";
    auto track = AudioTrack::create(fields);
    track.label = "Take 1";
    track.rowIndex = 1;
    track.rowId = 4;
    track.audioEnhancementPreset = " voice ";
    EXPECT_EQ(writeJsonText(AudioTrackSerialization::toJson(track, "take.wav")),
              R"({"fileName":"take.wav","label":"Take 1","clipType":"audio","trimStartMs":0,"trimEndMs":2500,)"
              R"("offset":0.0,"crossfade":1.0,"gain":2.0,"normalizeVolume":false,"normalizeGain":1.0,)"
              R"("preNormalizeGain":2.0,"pitchSemitones":0.0,"isReversed":false,"sourceTempoBpm":0.0,)"
              R"("stretchToProjectTempo":false,"tempoStretchPreservePitch":false,"tempoWarpMode":"complex",)"
              R"("recordingLatencyMs":0.0,"alignmentOffsetMs":0.0,"audioEnhancementPreset":"voice","rowIndex":1,)"
              R"("rowId":4,"clipId":"c1","automation":[{"x":0.0,"volume":1.0},{"x":1.0,"volume":1.0}],)"
              R"("instrumentId":"","instrumentName":"","instrumentParams":{},"midiNotes":[],"hostedInstrumentStateB64":""})");
}

TEST(AudioTrackSerializationTest, MidiTrimsAreRealsAndAudioTrimsIntegers)
{
    AudioTrack midi;
    // 1500 microseconds are 1.5 ms. A MIDI clip writes 1.5 and an audio clip cuts it to 1, yet
    // reading 1.5 for audio gives 2 ms: reading rounds where writing cuts.
    midi.trimStartRequested = microseconds(1500);
    midi.trimEndRequested = microseconds(4000);
    midi.clipKind = ClipKind::midi;
    midi.instrumentId = "vst3:abc";
    auto audio = midi;
    audio.clipKind = ClipKind::audio;
    const auto midiJson = AudioTrackSerialization::toJson(midi, "m.wav");
    const auto audioJson = AudioTrackSerialization::toJson(audio, "a.wav");
    EXPECT_EQ(writeJsonText(midiJson["trimStartMs"]), "1.5");
    EXPECT_EQ(writeJsonText(midiJson["trimEndMs"]), "4");
    EXPECT_EQ(writeJsonText(audioJson["trimStartMs"]), "1");
    EXPECT_EQ(midiJson["instrumentOrigin"], "third_party");

    EXPECT_EQ(readClip(R"({"clipType":"MIDI","trimStartMs":1.5,"trimEndMs":9})").track.trimStartRequested, microseconds(1500));
    EXPECT_EQ(readClip(R"({"clipType":"audio","trimStartMs":1.5,"trimEndMs":9})").track.trimStartRequested, microseconds(2000));
    // An end of 1e300 ms is held to 1073741824 ms, which still fits in 64 bits once turned into
    // microseconds.
    EXPECT_EQ(readClip(R"({"trimStartMs":-5,"trimEndMs":1e300})").track.trimEndRequested,
              microseconds(1073741824LL * 1000));
    // An end that is not after the start leaves no stretch to play and is read as playing to the
    // source's end.
    EXPECT_TRUE(readClip(R"({"trimStartMs":10,"trimEndMs":10})").playsToSourceEnd);
}

TEST(AudioTrackSerializationTest, ClipIdsAreUniqueWithinOneMicrosecond)
{
    AudioTrack blank;
    blank.clipId = " ";
    std::set<std::string> ids;
    // In a loop this tight many ids can fall in the same microsecond, so the clock alone could not
    // keep them apart.
    for (int i = 0; i < 1000; ++i)
    {
        const auto id = AudioTrack::create(blank).clipId;
        EXPECT_TRUE(id.starts_with("clip_")) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000u);

    PersistedClipIdNormalizer normalizer;
    EXPECT_EQ(normalizer.normalize(Json(" kept ")), "kept");
    EXPECT_EQ(normalizer.normalize(Json(42)), "42");
    // Missing ids are replaced by new ones that differ, not by a shared placeholder.
    EXPECT_NE(normalizer.normalize(Json("")), normalizer.normalize(Json(nullptr)));
}

TEST(AudioTrackSerializationTest, ReadingRules)
{
    ClipReadContext version1;
    version1.documentVersion = 1;
    version1.tempoStretchPreservePitchDefault = true;
    version1.projectTempoBpm = 96.0;

    const auto legacy = readClip(R"({"gain":1.0,"preNormalizeGain":2.72,"tempoWarpMode":" BEATS "})", version1);
    EXPECT_EQ(legacy.track.gain, 2.0);
    EXPECT_EQ(legacy.track.preNormalizeGain, 2.0);
    EXPECT_EQ(legacy.track.tempoWarpMode, "beats");
    EXPECT_TRUE(legacy.track.tempoStretchPreservePitch);   // the document's default
    EXPECT_EQ(legacy.track.crossfade, 0.0);
    EXPECT_EQ(legacy.track.normalizeGain, 1.0);   // a clip saved before normalising plays at its own level
    EXPECT_EQ(legacy.track.volumeAutomation, (AutomationPoints { { 0, 1 }, { 1, 1 } }));

    // The saved gain has the normalising in it: the 0.3 above preNormalizeGain moves to
    // normalizeGain as 1.8 dB, about 1.23, and gain returns to 2.0.
    const auto normalised = readClip(R"({"normalizeVolume":true,"gain":2.3,"preNormalizeGain":2.0})");
    EXPECT_EQ(normalised.track.gain, 2.0);
    EXPECT_NEAR(normalised.track.normalizeGain, std::pow(10.0, 1.8 / 20.0), 1e-12);
    // Here normalizeGain is given and only held to its limit of 64, so gain stays 2.3 and is not
    // split.
    EXPECT_EQ(readClip(R"({"normalizeGain":99,"gain":2.3})").track.normalizeGain, 64.0);
    EXPECT_EQ(readClip(R"({"normalizeGain":99,"gain":2.3})").track.gain, 2.3);

    TimelineRow row;
    row.kind = TimelineRowKind::instrument;
    row.instrumentId = "tramelo.bass_mono";
    row.instrumentName = " Bass ";
    row.instrumentParams = { { "drive", 0.2 } };
    row.hostedInstrumentStateBase64 = "S";
    ClipReadContext onRow = version1;
    // Only a pointer is kept, so the row has to outlive the read.
    onRow.row = &row;
    // What the clip leaves out comes from its row, the name trimmed and used as the label too. For
    // this MIDI clip a tempo of 0 becomes the project's 96, and the saved false for keeping the
    // pitch gives way to true.
    const auto midi = readClip(R"({"clipType":"midi","sourceTempoBpm":0,"tempoStretchPreservePitch":false,)"
                               R"("midiNotes":[{"pitch":62},"x",3]})", onRow);
    EXPECT_EQ(midi.track.sourceTempoBpm, 96.0);
    EXPECT_TRUE(midi.track.stretchToProjectTempo);
    EXPECT_TRUE(midi.track.tempoStretchPreservePitch);
    EXPECT_EQ(midi.track.instrumentId, "tramelo.bass_mono");
    EXPECT_EQ(midi.track.instrumentName, "Bass");
    EXPECT_EQ(midi.track.label, "Bass");
    EXPECT_EQ(midi.track.instrumentParams, row.instrumentParams);
    EXPECT_EQ(midi.track.hostedInstrumentStateBase64, "S");
    // Entries that are no objects are skipped without failing the decode, unlike a note whose id
    // has the wrong type.
    ASSERT_EQ(midi.track.midiNotes.size(), 1u);
    EXPECT_EQ(midi.track.midiNotes[0].pitch, 62);

    EXPECT_FALSE(readClip(R"({"commentSource":"x"})").track.commentSource.has_value());
}

// Values are not converted: "2" is no gain and "1" no row index. An automation point without its
// volume fails too.
TEST(AudioTrackSerializationTest, WrongTypesFailTheDecode)
{
    for (const auto* text : { R"({"fileName":1})", R"({"gain":"2"})", R"({"automation":[{"x":0}]})",
                              R"({"automation":{}})", R"({"midiNotes":[{"id":1}]})", R"({"isReversed":"no"})",
                              R"({"instrumentParams":[1]})", R"({"rowIndex":"1"})", "3" })
        EXPECT_THROW(readClip(text), JsonDecodeError) << text;
}

} // namespace
} // namespace tramelo
