/*
 * Pins the arithmetic behind audio and MIDI clips: their length at a project tempo, the values
 * handed to the engine, where trims may lie and where a cut falls. Larger groups of cases are
 * table rows whose name goes into the failure message. The clips come from small helpers and are
 * then changed field by field. The cut tests come last and rest on the length rules: planned cuts
 * are compared with literal values, then both parts are replayed through a small model of the
 * engine and compared with the uncut clip.
 */
#include "app/screens/audio_editor/clip_cut_plan.h"
#include "app/screens/audio_editor/clip_timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <ostream>

namespace tramelo
{
// Plans print in milliseconds, so a failing case reads.
void PrintTo(const ClipCutPlan& plan, std::ostream* out)
{
    // GoogleTest finds PrintTo by argument-dependent lookup, so it stands beside ClipCutPlan and
    // outside the unnamed namespace below, where that lookup would miss it.
    const auto ms = [](std::chrono::microseconds us) { return static_cast<double>(us.count()) / 1000.0; };
    *out << "left " << ms(plan.leftTrimStart) << ".." << ms(plan.leftTrimEnd) << ", right " << ms(plan.rightTrimStart) << ".."
         << ms(plan.rightTrimEnd) << " from " << plan.rightStartMs << " ms, cut at " << plan.cutSourceMs;
}

namespace
{
using std::chrono::milliseconds;
using std::chrono::microseconds;

// The source ends at the trim end unless a test sets sourceLength afterwards. A source tempo of 0
// means none: such a clip keeps ratio 1 even when it is told to follow.
AudioTrack audioClip(std::int64_t trimStartMs, std::int64_t trimEndMs, double sourceTempo = 0.0, bool follows = false)
{
    AudioTrack clip;
    clip.trimStartRequested = milliseconds(trimStartMs);
    clip.trimEndRequested = milliseconds(trimEndMs);
    clip.sourceLength = milliseconds(trimEndMs);
    clip.sourceTempoBpm = sourceTempo;
    clip.stretchToProjectTempo = follows;
    return clip;
}

AudioTrack midiClip(std::int64_t trimEndMs, double sourceTempo)
{
    auto clip = audioClip(0, trimEndMs, sourceTempo);
    clip.clipKind = ClipKind::midi;
    return clip;
}

// Both ratios are source time per timeline time, so 0.5 is half speed and twice the length. They
// come from two functions, the clip's own ratio and the one for the engine, and have to agree in
// every row.
struct LengthCase
{
    const char* name;
    AudioTrack clip;
    ClipTempoContext context;
    double lengthSec;
    double ratio;
    double engineRatio;
};

// The later rows reach the limits. 20'000 s at 999 BPM in a 20 BPM project would last 999'000 s
// and is held at 36'000 s; 1 ms at 20 BPM in a 999 BPM project would shrink to 0.02 ms and is held
// at 1 ms. A ratio of 999 / 20 = 49.95 stops at 20, so 100 s lasts 5 s, and 20 / 999 stops at
// 0.05, so 1 s lasts 20 s. The ratio still equals raw length over timeline length each time.
TEST(ClipTiming, TimelineLengthAndRatiosFollowTheProjectTempo)
{
    // Within the limits the ratio is project tempo over source tempo: 60 / 120 = 0.5, and 4 s /
    // 0.5 = 8 s. The context's second value switches following on for audio; the 120 BPM MIDI row
    // passes false and is stretched all the same.
    const LengthCase cases[] = {
        { "not following", audioClip(0, 4000, 120, true), { 60, false }, 4.0, 1.0, 1.0 },
        { "4 s at 120 on a 60 BPM project", audioClip(0, 4000, 120, true), { 60, true }, 8.0, 0.5, 0.5 },
        { "following without a source tempo", audioClip(0, 4000, 0, true), { 60, true }, 4.0, 1.0, 1.0 },
        { "MIDI without a source tempo", midiClip(4000, 0), { 90, false }, 4.0, 1.0, 1.0 },
        { "MIDI always follows", midiClip(4000, 120), { 60, false }, 8.0, 0.5, 0.5 },
        { "project tempo above 999 counts as 999", audioClip(0, 999, 999, true), { 1200, true }, 0.999, 1.0, 1.0 },
        { "longest follow length", audioClip(0, 20'000'000, 999, true), { 20, true }, 36000.0, 20'000.0 / 36000.0,
          20'000.0 / 36000.0 },
        { "shortest follow length", midiClip(1, 20), { 999, false }, 0.001, 1.0, 1.0 },
        // Beyond the engine's ratios the clip keeps the length it plays in.
        { "faster than the engine plays", audioClip(0, 100'000, 20, true), { 999, true }, 5.0, 20.0, 20.0 },
        { "slower than the engine plays", audioClip(0, 1000, 999, true), { 20, true }, 20.0, 0.05, 0.05 },
        { "MIDI faster than the engine plays", midiClip(4000, 20), { 999, false }, 0.2, 20.0, 20.0 },
        { "empty clip", audioClip(500, 500, 120, true), { 60, true }, 0.0, 1.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(clipTimelineDurationSec(c.clip, c.context), c.lengthSec, 1e-9);
        EXPECT_NEAR(clipTempoStretchPlaybackRatio(c.clip, c.context), c.ratio, 1e-9);
        EXPECT_NEAR(tempoPlaybackRatioForEngine(c.clip, c.context), c.engineRatio, 1e-9);
    }
}

// What the timeline shows, fades and exports of a following clip is what
// plays: the engine's ratio over the timeline length covers the trims
// exactly, at every pair of tempos.
TEST(ClipTiming, AFollowingClipPlaysExactlyItsTrimsOverItsTimelineLength)
{
    // 1 ms and 20'000'000 ms reach the shortest and longest timeline length, and 20 against 999
    // BPM the limits of the ratio, so the product is also checked where a value was clamped.
    for (const double project : { 20.0, 41.5, 120.0, 999.0 })
        for (const double source : { 20.0, 60.0, 999.0 })
            for (const std::int64_t rawMs : { 1, 1000, 100'000, 20'000'000 })
                for (const bool midi : { false, true })
                {
                    SCOPED_TRACE(std::to_string(project) + " on " + std::to_string(source) + ", " + std::to_string(rawMs)
                                 + (midi ? " ms MIDI" : " ms audio"));
                    const auto clip = midi ? midiClip(rawMs, source) : audioClip(0, rawMs, source, true);
                    const ClipTempoContext context { project, true };
                    const auto played = tempoPlaybackRatioForEngine(clip, context) * clipTimelineDurationSec(clip, context);
                    EXPECT_NEAR(played, rawClipDurationSec(clip), rawClipDurationSec(clip) * 1e-12);
                }
}

// 2.0005 s plus 1 s is 3000.5 ms, rounded up to 3001. The second offset would end the clip at
// -4000 ms, and 0 comes back instead.
TEST(ClipTiming, ClipEndRoundsToWholeMillisecondsAndNeverGoesNegative)
{
    auto clip = audioClip(0, 1000);
    clip.offset = 2.0005;
    EXPECT_EQ(clipEndMs(clip, {}), 3001);
    clip.offset = -5.0;
    EXPECT_EQ(clipEndMs(clip, {}), 0);
}

TEST(ClipTiming, RawLengthTruncatesTheTrimDifference)
{
    using std::chrono::microseconds;
    // 600 us to 2'000'500 us spans 1'999'900 us. Audio drops the rest below a millisecond after
    // subtracting, which gives 1.999 s; truncating each trim first would give 0 and 2000 ms, so 2
    // s.
    const struct
    {
        const char* name;
        std::int64_t trimStartUs;
        std::int64_t trimEndUs;
        bool midi;
        double seconds;
    } cases[] = {
        { "audio: the difference is truncated, not each trim", 600, 2000500, false, 1.999 },
        { "audio: whole milliseconds", 250000, 1250000, false, 1.0 },
        { "audio: below one millisecond", 0, 999, false, 0.0 },
        { "audio: trim end before trim start", 5000, 1000, false, 0.0 },
        { "midi keeps the fraction", 600, 2000500, true, 1.9999 },
        { "midi: negative is zero", 2000, 1000, true, 0.0 },
    };
    for (const auto& c : cases)
    {
        AudioTrack clip;
        clip.clipKind = c.midi ? ClipKind::midi : ClipKind::audio;
        clip.trimStartRequested = microseconds(c.trimStartUs);
        clip.trimEndRequested = microseconds(c.trimEndUs);
        EXPECT_DOUBLE_EQ(rawClipDurationSec(clip), c.seconds) << c.name;
    }
}

// The result is the source tempo at which a following clip is as long as this clip is now. At
// ratio 1 that is the project's own tempo, limited to 999, and an empty clip gets the same answer.
TEST(ClipTiming, SourceTempoThatKeepsTheCurrentLength)
{
    // Raw 3 s that does not follow, project at 100: 100 BPM keeps 3 s.
    EXPECT_DOUBLE_EQ(sourceTempoForCurrentClipTimeline(audioClip(0, 3000), { 100, true }), 100.0);
    // Already following at 120 on a 60 project (6 s on the timeline): 120.
    EXPECT_DOUBLE_EQ(sourceTempoForCurrentClipTimeline(audioClip(0, 3000, 120, true), { 60, true }), 120.0);
    EXPECT_DOUBLE_EQ(sourceTempoForCurrentClipTimeline(audioClip(0, 0), { 1200, true }), 999.0);
}

TEST(ClipTiming, PitchGainAndPreservePitchValuesForTheEngine)
{
    auto clip = audioClip(0, 1000, 120, true);
    clip.tempoStretchPreservePitch = true;
    clip.pitchSemitones = 30;
    clip.normalizeVolume = true;
    clip.normalizeGain = 100;
    EXPECT_TRUE(clipPreserveTempoPitchInEngine(clip, { 120, true }));
    EXPECT_FALSE(clipPreserveTempoPitchInEngine(clip, { 120, false }));
    EXPECT_TRUE(clipPreserveTempoPitchInEngine(midiClip(1000, 0), {}));
    EXPECT_EQ(effectiveClipPitchSemitones(clip), 12.0);
    EXPECT_EQ(clipNormalizeGainLinear(clip), 64.0);
    clip.normalizeVolume = false;
    EXPECT_EQ(clipNormalizeGainLinear(clip), 1.0);
    // Comparisons with NaN are false, so a plain range limit need not catch it; the engine must
    // still get a number.
    clip.pitchSemitones = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(effectiveClipPitchSemitones(clip), 0.0);
}

// End comes before start, in the arguments as in the results. At least 50 ms are kept where the
// source has them: a start of 900 moves the end to 950. A start of 9980 would need an end at
// 10'030, past the source, so the end stops at 10'000 and the start moves back to 9950. An empty
// source still gives a range of 1 ms.
TEST(ClipTiming, CanonicalAudioTrimBounds)
{
    struct Case
    {
        const char* name;
        std::int64_t sourceMs;
        double endMs;
        double startMs;
        AudioTrimBounds expected;
    } const cases[] = {
        { "inside", 10'000, 2'000, 1'000, { 2'000, 1'000 } },
        { "start pushed back for 50 ms", 10'000, 9'990, 9'980, { 10'000, 9'950 } },
        { "end before start", 10'000, 100, 900, { 950, 900 } },
        { "negative start", 10'000, 400, -20, { 400, 0 } },
        { "rounds halves away from zero", 10'000, 2'000.5, 10.5, { 2'001, 11 } },
        { "source under 50 ms keeps the whole source", 30, 10, 5, { 30, 0 } },
        { "empty source", 0, 10, 5, { 1, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canonicalAudioTrimBounds(audioClip(0, c.sourceMs), c.endMs, c.startMs), c.expected);
    }
}

// 2000 ms of source over 4000 ms is ratio 0.5, which takes a source tempo of 120 / 0.5 = 240 BPM.
// It is worked out although following is off in the context.
TEST(ClipTiming, ExactStretchTargets)
{
    const auto clip = audioClip(0, 2000);
    EXPECT_FALSE(exactClipStretchFor(clip, { 120, false }, 40).has_value());
    const auto stretch = exactClipStretchFor(clip, { 120, false }, 4000);
    ASSERT_TRUE(stretch.has_value());
    EXPECT_DOUBLE_EQ(stretch->sourceTempoBpm, 240.0);
    EXPECT_DOUBLE_EQ(stretch->ratio, 0.5);
    // Targets that cannot be met give an empty result, not a limited one. For 200 ms the ratio
    // would be 2000 / 200 = 10 and the source tempo 120 / 10 = 12 BPM.
    EXPECT_FALSE(exactClipStretchFor(clip, { 120, false }, 36'000'001).has_value());
    EXPECT_FALSE(exactClipStretchFor(clip, { 120, false }, 200).has_value());   // needs 12 BPM
    EXPECT_FALSE(exactClipStretchFor(clip, { 120, false }, std::numeric_limits<double>::infinity()).has_value());
    EXPECT_FALSE(exactClipStretchFor(midiClip(2000, 120), { 120, false }, 4000).has_value());
}

// The distance is multiplied by the clip's ratio, 0.5 in the first check. A clip that does not
// follow has ratio 1, and the sign is kept so that a trim can go either way.
TEST(ClipTiming, ATimelineTrimDistanceInSourceTime)
{
    const ClipTempoContext stretching { 120.0, true };
    // 1000 ms of source over 2000 ms of timeline.
    EXPECT_DOUBLE_EQ(timelineTrimDeltaToSourceMs(audioClip(0, 1000, 240.0, true), stretching, 400.0), 200.0);
    EXPECT_DOUBLE_EQ(timelineTrimDeltaToSourceMs(audioClip(0, 1000), stretching, -300.0), -300.0);
    EXPECT_DOUBLE_EQ(timelineTrimDeltaToSourceMs(audioClip(500, 500), stretching, 40.0), 40.0) << "no length: unchanged";
}

TEST(ClipTiming, TheAudioClipOfAFileUnderATime)
{
    const auto clipAt = [](double startSec, std::int64_t row, std::int64_t engineId, const char* file) {
        auto clip = audioClip(0, 1000);
        clip.offset = startSec;
        clip.rowIndex = row;
        clip.engineClipId = engineId;
        clip.file = file;
        return EditorClip(clip);
    };
    auto midi = clipAt(1.0, 0, 9, "/a/take.wav");
    midi->clipKind = ClipKind::midi;
    // Indices 0, 3 and 4 must not be found: one is MIDI, one lies on another row, one plays
    // another file. Of the candidates, 1 covers 1000 to 2000 ms, while 2 and 5 both cover 1200 to
    // 2200 ms; the dot in the path of 2 must not matter.
    const std::vector<EditorClip> clips { midi,
                                          clipAt(1.0, 0, 1, "/a/take.wav"),
                                          clipAt(1.2, 0, 2, "/a/./take.wav"),
                                          clipAt(1.0, 1, 3, "/a/take.wav"),
                                          clipAt(1.0, 0, 4, "/a/other.wav"),
                                          clipAt(1.2, 0, 5, "/a/take.wav") };
    const ClipTempoContext context;
    // A preferred engine id wins over the distance to the start; if it matches nothing, the
    // distance decides. At 1500 ms the starts of 1, 2 and 5 are 500, 300 and 300 ms away, so 2
    // wins by its index.
    const auto find = [&](double ms, std::optional<std::int64_t> preferred = std::nullopt) {
        return findAudioClipIndexAtTimelineMs(clips, context, "/a/../a/take.wav", preferred, 0, ms);
    };
    EXPECT_EQ(find(999.5), 1) << "half a millisecond before the start still finds it";
    EXPECT_EQ(find(999.4), std::nullopt);
    EXPECT_EQ(find(2200.5), 2) << "and half a millisecond after the end";
    EXPECT_EQ(find(2200.6), std::nullopt);
    EXPECT_EQ(find(1100), 1) << "the one under the time";
    EXPECT_EQ(find(1500), 2) << "the nearer start; equally near, the lower index";
    EXPECT_EQ(find(1500, 5), 5) << "the preferred engine clip";
    EXPECT_EQ(find(1500, 7), 2) << "a preferred id no candidate has";
    EXPECT_EQ(find(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(find(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_DOUBLE_EQ(clipTimelineEndMs(*clips[2], context), 2200.0);
}

// Trims in milliseconds, to the microsecond.
ClipCutPlan cutPlan(double leftFromMs, double leftToMs, double rightFromMs, double rightToMs, std::int64_t cutMs,
                    double rightStartMs)
{
    // Rounded, since a product such as 2000.6 * 1000.0 may land just below the whole number and a
    // plain cast would then lose a microsecond.
    const auto us = [](double ms) { return microseconds(std::llround(ms * 1000.0)); };
    return { us(leftFromMs), us(leftToMs), us(rightFromMs), us(rightToMs), cutMs, rightStartMs };
}

struct CutCase
{
    const char* name;
    AudioTrack clip;
    ClipTempoContext context;
    double timeMs;
    std::optional<ClipCutPlan> expected;
};

// The cut time becomes a source position, is rounded to a whole millisecond and is turned back
// into the right part's start. With a clip at 1000 ms trimmed to 10..2010, 2000 ms gives 10 + 1000
// = 1010. At half speed 1003.2 ms is source 501.6, rounded to 502 and heard at 1004. The MIDI beat
// gives 468.75 + 234.375 = 703.125, cut at 703, so the right part starts at 1000 + 234.25 =
// 1234.25.
TEST(ClipCutPlan, CutPointsAndEdges)
{
    auto trimmed = audioClip(10, 2010);
    trimmed.sourceLength = milliseconds(3000);
    trimmed.offset = 1.0;
    // Reversed audio is heard from its trim end: 500 ms in lies at 2010 - 500 = 1510, and the part
    // on the left of the timeline takes the later source range.
    auto reversed = trimmed;
    reversed.isReversed = true;
    const auto whole = audioClip(0, 2000);
    // Heard at half speed: 2000 ms of source over 4000 ms of timeline.
    const auto slowed = audioClip(0, 2000, 240.0, true);
    const ClipTempoContext following { 120.0, true };
    // A fresh clip plays to its source's end, which need not be a whole millisecond.
    auto toSourceEnd = audioClip(0, 0);
    toSourceEnd.trimEndRequested = toSourceEnd.sourceLength = microseconds(2'000'600);
    // The second beat at 128 bpm: 468.75 ms to 937.5 ms, heard from 1 s.
    auto beat = midiClip(0, 0.0);
    beat.trimStartRequested = microseconds(468'750);
    beat.trimEndRequested = beat.sourceLength = microseconds(937'500);
    beat.offset = 1.0;
    const ClipTempoContext at128 { 128.0, false };
    // A project file may mark a MIDI clip reversed; it plays forwards all the same.
    auto markedReversed = beat;
    markedReversed.isReversed = true;

    // Each part needs 50 ms of source. 49 ms on either side gives no plan, exactly 50 does.
    const CutCase cases[] = {
        { "midpoint of 10..2010", trimmed, {}, 2000, cutPlan(10, 1010, 1010, 2010, 1010, 2000.0) },
        { "reversed clip mirrors the cut", reversed, {}, 1500, cutPlan(1510, 2010, 10, 1510, 1510, 1500.0) },
        { "0.5 ms after the start", whole, {}, 0.5, std::nullopt },
        { "49 ms of source on the left", whole, {}, 49, std::nullopt },
        { "49 ms of source on the right", whole, {}, 1951, std::nullopt },
        { "exactly 50 ms on the left", whole, {}, 50, cutPlan(0, 50, 50, 2000, 50, 50.0) },
        { "before the clip", trimmed, {}, 500, std::nullopt },
        { "not a number", trimmed, {}, std::numeric_limits<double>::quiet_NaN(), std::nullopt },
        // A grid line between whole milliseconds: the source is cut at a
        // whole millisecond, and the right part starts where that is heard.
        { "a quarter millisecond before a whole one", whole, {}, 1405.75, cutPlan(0, 1406, 1406, 2000, 1406, 1406.0) },
        { "a quarter millisecond after a whole one", whole, {}, 1406.25, cutPlan(0, 1406, 1406, 2000, 1406, 1406.0) },
        { "reversed, between whole milliseconds", reversed, {}, 1600.3, cutPlan(1410, 2010, 10, 1410, 1410, 1600.0) },
        { "heard at half speed", slowed, following, 1003.2, cutPlan(0, 502, 502, 2000, 502, 1004.0) },
        // The outer trims are kept to the microsecond: nothing is lost at the
        // ends, and the notes of the left part do not move.
        { "to a source end between whole milliseconds", toSourceEnd, {}, 1000, cutPlan(0, 1000, 1000, 2000.6, 1000, 1000.0) },
        { "a MIDI beat with fractional trims", beat, at128, 1234.375, cutPlan(468.75, 703, 703, 937.5, 703, 1234.25) },
        { "a MIDI clip marked reversed is cut as it plays", markedReversed, at128, 1234.375,
          cutPlan(468.75, 703, 703, 937.5, 703, 1234.25) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(planClipCut(c.clip, c.context, c.timeMs), c.expected);
    }
}

// An audio clip as the engine plays it: what the editor sends it (start,
// timeline length, the trim start's whole millisecond, speed, direction) and
// the source position its renderer reads at a timeline time.
struct PlayedClip
{
    // Members are initialised in the order they are declared, and endMs is computed from startMs,
    // so startMs has to stay first.
    double startMs;
    double endMs;
    double fileOffsetMs;
    double speed;
    bool reversed;

    explicit PlayedClip(const AudioTrack& clip, const ClipTempoContext& context)
        : startMs(clip.offset * 1000.0), endMs(startMs + clipTimelineDurationMs(clip, context)),
          fileOffsetMs(static_cast<double>(clip.trimStartRequested.count() / 1000)),
          speed(tempoPlaybackRatioForEngine(clip, context)), reversed(clip.isReversed)
    {
    }
    // Reversed, the position is measured back from the clip's end, so its last moment reads the
    // trim start. 1004 ms before the end at half speed is 502 ms past the offset.
    double readMs(double timeMs) const
    {
        return (reversed ? endMs - timeMs : timeMs - startMs) * speed + fileOffsetMs;
    }
};

// The engine's sample grid: a clip plays from the first sample at or after
// its start. The slack keeps a start computed in seconds on its sample.
constexpr double samplesPerMs = 48.0;
std::int64_t firstSampleFrom(double timeMs)
{
    // 2000 ms is sample 96'000. Converted to seconds and back it may come out a hair higher, and
    // ceil alone would then give 96'001.
    return static_cast<std::int64_t>(std::ceil(timeMs * samplesPerMs - 1e-6));
}

// Cut where the source is heard between whole milliseconds: the right part
// plays from the sample the left part stops at, and around the cut both parts
// read the source the whole clip read there.
TEST(ClipCutPlan, ThePartsMeetAsTheEnginePlaysThem)
{
    // A fresh clip plays to its source's end, rarely a whole millisecond.
    auto toSourceEnd = audioClip(0, 0);
    toSourceEnd.trimEndRequested = toSourceEnd.sourceLength = microseconds(2'000'600);
    toSourceEnd.offset = 1.0;
    auto reversed = toSourceEnd;
    reversed.isReversed = true;
    auto fromBetween = toSourceEnd;
    // This clip is read from 0 and lasts 2000 ms. If the left part kept 0.6 as its start, 0.6 to
    // 1000 would be 999.4 ms, truncated to 999, and it would stop 1 ms before the right part.
    // Starting at 0 it lasts the full 1000 ms.
    fromBetween.trimStartRequested = microseconds(600);
    auto reversedFromBetween = fromBetween;
    reversedFromBetween.isReversed = true;
    auto slowedReversed = reversed;
    // The 2000.6 ms of source count as 2000. A cut 1003.2 ms into the clip is 501.6 ms of source,
    // so 2000 - 501.6 = 1498.4 rounds to 1498. Counting back from 2000.6 would give 1499, which is
    // not what is heard there.
    slowedReversed.sourceTempoBpm = 240.0;
    slowedReversed.stretchToProjectTempo = true;
    auto slowedFromBetween = fromBetween;
    slowedFromBetween.sourceTempoBpm = 240.0;
    slowedFromBetween.stretchToProjectTempo = true;
    const ClipTempoContext halfSpeed { 120.0, true };

    // The part keeping an audio trim start keeps the millisecond it plays from.
    const CutCase cases[] = {
        { "reversed, to a source end between whole milliseconds", reversed, {}, 2000,
          cutPlan(1000, 2000.6, 0, 1000, 1000, 2000.0) },
        { "forward, from a trim start between whole milliseconds", fromBetween, {}, 2000,
          cutPlan(0, 1000, 1000, 2000.6, 1000, 2000.0) },
        { "reversed, from a trim start between whole milliseconds", reversedFromBetween, {}, 2000,
          cutPlan(1000, 2000.6, 0, 1000, 1000, 2000.0) },
        { "reversed at half speed", slowedReversed, halfSpeed, 2003.2, cutPlan(1498, 2000.6, 0, 1498, 1498, 2004.0) },
        { "forward at half speed, from between whole milliseconds", slowedFromBetween, halfSpeed, 3003.2,
          cutPlan(0, 1002, 1002, 2000.6, 1002, 3004.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto plan = planClipCut(c.clip, c.context, c.timeMs);
        // Every row expects a plan, so this also ends the test before an empty one is dereferenced
        // below.
        ASSERT_EQ(plan, c.expected);
        auto left = c.clip;
        left.trimStartRequested = plan->leftTrimStart;
        left.trimEndRequested = plan->leftTrimEnd;
        auto right = c.clip;
        right.trimStartRequested = plan->rightTrimStart;
        right.trimEndRequested = plan->rightTrimEnd;
        right.offset = plan->rightStartMs / 1000.0;
        const PlayedClip whole(c.clip, c.context), leftPlayed(left, c.context), rightPlayed(right, c.context);

        // Sample numbers are compared, not times. A left end above this number would be an
        // overlap, one below it a gap.
        const auto meeting = firstSampleFrom(rightPlayed.startMs);
        EXPECT_EQ(firstSampleFrom(leftPlayed.endMs), meeting) << "a gap or an overlap at the cut";
        const auto lastOfLeftMs = static_cast<double>(meeting - 1) / samplesPerMs;
        const auto firstOfRightMs = static_cast<double>(meeting) / samplesPerMs;
        EXPECT_NEAR(leftPlayed.readMs(lastOfLeftMs), whole.readMs(lastOfLeftMs), 1e-6) << "the left part's last sample";
        EXPECT_NEAR(rightPlayed.readMs(firstOfRightMs), whole.readMs(firstOfRightMs), 1e-6) << "the right part's first sample";
    }
}

} // namespace
} // namespace tramelo
