/*
 * Checks how clip snapshot JSON becomes a list of overrides, how those overrides merge into
 * existing clips, and how export options are brought into range. The JSON tests feed text to
 * parseExportClipSnapshotJson and inspect the resulting vector and error string; the merge tests
 * pass that same vector on to applyExportClipOverrides, so a parse has to succeed before a merge
 * is judged. Most tests are tables whose rows run in one loop with fresh objects per row, so rows
 * do not affect each other. Option tests stand apart and compare the value returned by
 * normaliseExportOptions.
 */
#include "engine_plugin/engine/offline_export_model.h"

#include "tests/support/debug_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tramelo_engine
{
namespace
{
// Kept without braces so that further fields can follow it inside the same object. It holds the
// four keys whose absence makes the parse fail.
constexpr const char* required = R"("clipId": 4, "rowId": 1, "startSec": 0, "lengthSec": 1)";

// Wraps one clip object in an array. The comma is added only when there is extra text, because a
// trailing comma would be malformed JSON and fail the parse for the wrong reason.
std::string entry(const std::string& extra)
{
    return "[{" + std::string(required) + (extra.empty() ? "" : ", " + extra) + "}]";
}

TEST(ExportClipSnapshotJson, DocumentShapes)
{
    struct Case
    {
        const char* name;
        // An owning string, since some rows are built at run time, one of them a million brackets
        // long.
        std::string text;
        bool ok;
        // Checked on failure too. When a later entry lacks lengthSec, the valid entry before it
        // stays in the vector, so the count is 1 although the parse returns false; callers must go
        // by the return value, not by the vector being empty.
        std::size_t count;
        const char* error;
    };
    // Required keys are tested for presence, not type: null, "a" and [] still yield a clip. clipId
    // is stricter in another way: leaving it out fails the whole parse, while -1 or the string "7"
    // just drops that entry. Blank text counts as an empty list, but the literal null is an error.
    const Case cases[] = {
        { "empty text", "", true, 0, "" },
        { "blank text", "  \n\t ", true, 0, "" },
        { "empty array", "[]", true, 0, "" },
        { "object", "{}", false, 0, "Export clip snapshot JSON must be an array." },
        { "null", "null", false, 0, "Export clip snapshot JSON could not be parsed." },
        { "malformed", "[{", false, 0, "Export clip snapshot JSON could not be parsed." },
        { "nested past the parser's stack", std::string(1000000, '['), false, 0,
          "Export clip snapshot JSON could not be parsed." },
        { "non-objects skipped", "[1, \"x\", {" + std::string(required) + "}]", true, 1, "" },
        { "missing clipId", R"([{"rowId": 1, "startSec": 0, "lengthSec": 1}])", false, 0,
          "Export clip snapshot JSON is missing clipId." },
        { "missing lengthSec fails even after a valid entry",
          "[{" + std::string(required) + R"(}, {"clipId": 5, "rowId": 1, "startSec": 0}])", false, 1,
          "Export clip snapshot JSON is missing required clip timing or routing fields." },
        { "negative id dropped", R"([{"clipId": -1, "rowId": 1, "startSec": 0, "lengthSec": 1}])", true, 0, "" },
        { "string id dropped", R"([{"clipId": "7", "rowId": 1, "startSec": 0, "lengthSec": 1}])", true, 0, "" },
        { "required keys of any type", R"([{"clipId": 2, "rowId": null, "startSec": "a", "lengthSec": []}])", true,
          1, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts with three clips so that the counts also prove the parser discards old contents,
        // even when the text is rejected.
        std::vector<OfflineExportClip> overrides(3);
        juce::String error;
        EXPECT_EQ(parseExportClipSnapshotJson(juce::String(c.text), overrides, error), c.ok);
        EXPECT_EQ(overrides.size(), c.count);
        EXPECT_EQ(error, juce::String(c.error));
    }
}

TEST(ExportClipSnapshotJson, FieldReadingAndNormalisation)
{
    using Check = bool (*)(const OfflineExportClip&);
    struct Case
    {
        const char* name;
        std::string extra;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        Check check;
    };
    // Numbers are rounded before use: muted 0.4 gives 0 and so false, -0.6 gives -1 and so true.
    // fadeCurve 0.5 becomes 1, which rules out truncation, and 2.6 becomes 3 and is then limited
    // to 2. Values that cannot be read as a flag, such as "yes" or null, leave the default in
    // place instead of failing.
    const Case cases[] = {
        { "defaults", "",
          [](const OfflineExportClip& c) {
              // Exact floating-point comparison is fine here, as the defaults are expected to be
              // stored untouched, not computed.
              return c.alive && ! c.isMidi && ! c.muted && c.clipId == 4 && c.rowId == 1 && c.tempoRatio == 1.0
                     && c.gainUi == 2.0f && c.extraGainLinear == 1.0f && c.panNormalized == 0.0f
                     && c.midiSourceTempoBpm == 120.0 && c.midiNotes.empty() && c.midiParams.isEmpty()
                     && c.hostedInstrumentState.isEmpty() && c.sourceFilePath.isEmpty();
          } },
        { "muted text with blanks", R"("muted": "TRUE ")", [](const OfflineExportClip& c) { return c.muted; } },
        { "muted 0.4", R"("muted": 0.4)", [](const OfflineExportClip& c) { return ! c.muted; } },
        { "muted -0.6", R"("muted": -0.6)", [](const OfflineExportClip& c) { return c.muted; } },
        { "muted yes keeps default", R"("muted": "yes")", [](const OfflineExportClip& c) { return ! c.muted; } },
        { "alive null keeps default", R"("alive": null)", [](const OfflineExportClip& c) { return c.alive; } },
        { "alive \"0\"", R"("alive": "0")", [](const OfflineExportClip& c) { return ! c.alive; } },
        { "tempoRatio 100", R"("tempoRatio": 100)", [](const OfflineExportClip& c) { return c.tempoRatio == 20.0; } },
        { "gainUi -1", R"("gainUi": -1)", [](const OfflineExportClip& c) { return c.gainUi == 0.0f; } },
        { "fadeCurve 2.6", R"("fadeCurve": 2.6)", [](const OfflineExportClip& c) { return c.fadeCurve == 2; } },
        { "fadeCurve 0.5 rounds away from zero", R"("fadeCurve": 0.5)",
          [](const OfflineExportClip& c) { return c.fadeCurve == 1; } },
        { "midiSourceTempoBpm 0", R"("midiSourceTempoBpm": 0)",
          [](const OfflineExportClip& c) { return c.midiSourceTempoBpm == 1.0; } },
        { "pitch and pan clamps", R"("pitchSemitones": -30, "panNormalized": 4, "extraGainLinear": 100)",
          [](const OfflineExportClip& c) {
              // Each value lies outside its range and lands on the nearest limit: -30 becomes -24,
              // 4 becomes 1 and 100 becomes 64.
              return c.pitchSemitones == -24.0f && c.panNormalized == 1.0f && c.extraGainLinear == 64.0f;
          } },
        { "negative times become 0",
          R"("startSec": 0, "inFileOffsetSec": -2, "fadeInSec": -1, "fadeOutSec": -1)",
          [](const OfflineExportClip& c) { return c.inFileOffsetSec == 0.0 && c.fadeInSec == 0.0 && c.fadeOutSec == 0.0; } },
        { "text fields take the text form", R"("sourceFilePath": "/a/b.wav", "midiInstrumentId": 7)",
          [](const OfflineExportClip& c) { return c.sourceFilePath == "/a/b.wav" && c.midiInstrumentId == "7"; } },
        { "notes", R"("midiNotes": [{"id": "n", "lengthBeats": 0, "pitch": 200, "velocity": 2}, 3, {"startBeat": -1}])",
          [](const OfflineExportClip& c) {
              // Three list elements give two notes because the bare number 3 is skipped. The first
              // note is limited at both ends: length 0 is raised to 0.001, pitch 200 drops to 127,
              // velocity 2 to 1. The second has its start of -1 raised to 0 and takes defaults for
              // the rest.
              return c.midiNotes.size() == 2 && c.midiNotes[0].id == "n" && c.midiNotes[0].lengthBeats == 0.001
                     && c.midiNotes[0].pitch == 127 && c.midiNotes[0].velocity == 1.0 && c.midiNotes[1].pitch == 60
                     && c.midiNotes[1].startBeat == 0.0 && c.midiNotes[1].lengthBeats == 1.0
                     && c.midiNotes[1].velocity == 0.8;
          } },
        { "notes not a list", R"("midiNotes": {"pitch": 1})", [](const OfflineExportClip& c) { return c.midiNotes.empty(); } },
        { "params in order with their types", R"("midiParams": {"b": true, "a": 0.5, "c": "saw"})",
          [](const OfflineExportClip& c) {
              // The keys are written as b, a, c so that sorting them would be noticed: index 0
              // must still be b. Its value must stay a bool and not turn into a number.
              return c.midiParams.size() == 3 && c.midiParams.getName(0).toString() == "b"
                     && c.midiParams.getValueAt(0).isBool() && static_cast<double>(c.midiParams["a"]) == 0.5
                     && c.midiParams["c"].toString() == "saw";
          } },
        { "state without a dot is empty", R"("hostedInstrumentStateB64": "abc")",
          [](const OfflineExportClip& c) { return c.hostedInstrumentState.isEmpty(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<OfflineExportClip> overrides;
        juce::String error;
        // A failed ASSERT leaves the whole test, so later rows do not run; the trace name tells
        // which row stopped it. Odd optional fields, such as undecodable state or notes that are
        // not a list, must still parse successfully.
        ASSERT_TRUE(parseExportClipSnapshotJson(juce::String(entry(c.extra)), overrides, error)) << error;
        // Guards the index below, which would be undefined on an empty vector.
        ASSERT_EQ(overrides.size(), 1u);
        EXPECT_TRUE(c.check(overrides[0]));
    }
}

TEST(ExportClipSnapshotJson, StateTextRoundTripsThroughJuceEncoding)
{
    juce::MemoryBlock state;
    for (int i = 0; i < 100; ++i)
        state.append(&i, 1);
    std::vector<OfflineExportClip> overrides;
    juce::String error;
    // JUCE's own text form is a byte count, a dot and the encoded data, not standard Base64, which
    // is why text without a dot decodes to nothing. Its characters need no JSON escaping, so it
    // can be pasted between quotes.
    const auto text = entry("\"hostedInstrumentStateB64\": \"" + state.toBase64Encoding().toStdString() + "\"");
    ASSERT_TRUE(parseExportClipSnapshotJson(juce::String(text), overrides, error));
    EXPECT_EQ(overrides.at(0).hostedInstrumentState, state);
}

// Builds a clip with recognisable contents in the fields a merge may replace or keep, so that
// either outcome shows up in a comparison.
OfflineExportClip modelClip(std::int32_t id, std::int32_t row)
{
    OfflineExportClip clip;
    clip.alive = true;
    clip.clipId = id;
    clip.rowId = row;
    // Differs from the start times in the test JSON, so an untouched clip can be told from an
    // overridden one.
    clip.startSec = 5.0;
    clip.hostedInstrumentState.append("abc", 3);
    clip.midiNotes.push_back({});
    EffectParameterLane lane;
    lane.parameterId = "cutoff";
    clip.pluginLanes.push_back(lane);
    return clip;
}

TEST(ExportClipOverrides, MergeTable)
{
    struct Case
    {
        const char* name;
        std::string json;
        bool ok;
        const char* error;
        bool logsStale;
    };
    // An unknown id alone is not an error, but the same unknown id twice is, so duplicates are
    // detected among the overrides themselves and not among matched clips. That row still expects
    // the stale message, so logging happens even in a call that fails.
    const Case cases[] = {
        { "no overrides", "[]", true, "", false },
        { "override keeps row and lanes",
          R"([{"clipId": 3, "rowId": 9, "startSec": 1.5, "lengthSec": 2, "muted": true}])", true, "", false },
        { "stale id logged and ignored", R"([{"clipId": 77, "rowId": 1, "startSec": 0, "lengthSec": 1}])", true, "",
          true },
        { "duplicate ids fail, also unknown ones",
          R"([{"clipId": 77, "rowId": 1, "startSec": 0, "lengthSec": 1},
              {"clipId": 77, "rowId": 1, "startSec": 0, "lengthSec": 1}])",
          false, "Export clip snapshot JSON contains duplicate clip ids.", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<OfflineExportClip> clips { modelClip(3, 3), modelClip(4, 1) };
        std::vector<OfflineExportClip> overrides;
        juce::String error;
        ASSERT_TRUE(parseExportClipSnapshotJson(juce::String(c.json), overrides, error));
        // Created after the parse and anew for each row, just around the merge whose output is
        // examined.
        tramelo::testing::DebugCapture capture;
        EXPECT_EQ(applyExportClipOverrides(clips, overrides, error), c.ok);
        EXPECT_EQ(error, juce::String(c.error));
        // Compares presence with the expected flag, so an unwanted message fails the row as much
        // as a missing one.
        EXPECT_EQ(capture.text().find("Ignoring stale offline export clip override that is absent from the native graph.")
                      != std::string::npos,
                  c.logsStale);
        EXPECT_EQ(clips[1].startSec, 5.0) << "clip 4 is never named";
    }
}

// The merge swaps in the whole override and does not patch field by field. Keys left out of the
// JSON therefore reach the clip as parser defaults: a sender that wants to keep notes or
// instrument state has to send them again. Here rowId 9 is ignored in favour of the clip's own 3.
TEST(ExportClipOverrides, OverrideReplacesEverythingButRowAndLanes)
{
    std::vector<OfflineExportClip> clips { modelClip(3, 3) };
    std::vector<OfflineExportClip> overrides;
    juce::String error;
    ASSERT_TRUE(parseExportClipSnapshotJson(
        R"([{"clipId": 3, "rowId": 9, "startSec": 1.5, "lengthSec": 2, "alive": false}])", overrides, error));
    ASSERT_TRUE(applyExportClipOverrides(clips, overrides, error));
    const auto& clip = clips[0];
    EXPECT_EQ(clip.rowId, 3);
    EXPECT_EQ(clip.startSec, 1.5);
    EXPECT_EQ(clip.lengthSec, 2.0);
    EXPECT_FALSE(clip.alive);
    EXPECT_TRUE(clip.hostedInstrumentState.isEmpty()) << "absent state empties the clip's state";
    EXPECT_TRUE(clip.midiNotes.empty()) << "absent notes leave the clip without notes";
    ASSERT_EQ(clip.pluginLanes.size(), 1u);
    EXPECT_EQ(clip.pluginLanes[0].parameterId, "cutoff");
}

TEST(ExportOptions, Normalisation)
{
    struct Case
    {
        const char* name;
        OfflineExportOptions in;
        const char* format;
        double rate;
        int bits;
        int mp3;
        double start;
    };
    // Starts from default options and lets the lambda alter them, so each row differs from the
    // defaults in one field and the other expected columns stay the same.
    const auto with = [](auto edit) {
        OfflineExportOptions options;
        edit(options);
        return options;
    };
    // Two kinds of correction appear. Rates and bitrates move to the nearest limit, 4000 to 8000
    // and 999 to 320, while unsupported choices fall back to the default: 20 bits gives 16, not
    // 24, and flac gives wav. NaN needs the fallback, since it compares false with both limits.
    // The mp3 bitrate is limited even when the format is wav.
    const Case cases[] = {
        { "defaults", {}, "wav", 44100.0, 16, 192, 0.0 },
        { "MP3 lower-cased", with([](auto& o) { o.format = "MP3"; }), "mp3", 44100.0, 16, 192, 0.0 },
        { "flac becomes wav", with([](auto& o) { o.format = "flac"; }), "wav", 44100.0, 16, 192, 0.0 },
        { "rate 4000", with([](auto& o) { o.sampleRate = 4000.0; }), "wav", 8000.0, 16, 192, 0.0 },
        { "rate 384000", with([](auto& o) { o.sampleRate = 384000.0; }), "wav", 192000.0, 16, 192, 0.0 },
        { "rate NaN", with([](auto& o) { o.sampleRate = std::nan(""); }), "wav", 44100.0, 16, 192, 0.0 },
        { "20 bits", with([](auto& o) { o.wavBitDepth = 20; }), "wav", 44100.0, 16, 192, 0.0 },
        { "24 and 32 kept", with([](auto& o) { o.wavBitDepth = 24; }), "wav", 44100.0, 24, 192, 0.0 },
        { "32 kept", with([](auto& o) { o.wavBitDepth = 32; }), "wav", 44100.0, 32, 192, 0.0 },
        { "mp3 rate low", with([](auto& o) { o.mp3BitrateKbps = 8; }), "wav", 44100.0, 16, 32, 0.0 },
        { "mp3 rate high", with([](auto& o) { o.mp3BitrateKbps = 999; }), "wav", 44100.0, 16, 320, 0.0 },
        { "negative start", with([](auto& o) { o.timelineStartSeconds = -3.0; }), "wav", 44100.0, 16, 192, 0.0 },
        { "start kept", with([](auto& o) { o.timelineStartSeconds = 10.0; }), "wav", 44100.0, 16, 192, 10.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto out = normaliseExportOptions(c.in);
        EXPECT_EQ(out.format, juce::String(c.format));
        EXPECT_EQ(out.sampleRate, c.rate);
        EXPECT_EQ(out.wavBitDepth, c.bits);
        EXPECT_EQ(out.mp3BitrateKbps, c.mp3);
        EXPECT_EQ(out.timelineStartSeconds, c.start);
    }
}

} // namespace
} // namespace tramelo_engine
