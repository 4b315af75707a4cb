/*
 * Fixes the stored JSON of automation points, clips, lanes and MIDI notes, and the rules for
 * reading it back. Golden strings pin key names, key order and number format, so a change to them
 * is a change to the saved format. Missing keys mostly fall back to defaults, numbers out of range
 * are often clamped, and most wrong types raise JsonDecodeError. The point sanitizer is tested
 * apart from the readers, on values in memory.
 */
#include "app/core/json_decode_error.h"
#include "app/core/json_text.h"
#include "app/models/automation_clip_snapshot.h"
#include "app/models/automation_lane_snapshot.h"
#include "app/models/automation_point_sanitizer.h"
#include "app/models/midi_note.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo
{
namespace
{

TEST(AutomationRecordsTest, PointStoresItsValueUnderVolume)
{
    // The member's value is stored under "volume" whatever parameter the point drives. Both keys
    // are required and must be numbers; an integer such as 5 is read as 5.0.
    EXPECT_EQ(writeJsonText(AutomationPoint { 0.0, 1.0 }.toJson()), R"({"x":0.0,"volume":1.0})");
    EXPECT_EQ(AutomationPoint::fromJson(Json::parse(R"({"x":5,"volume":0.25})")), (AutomationPoint { 5.0, 0.25 }));
    for (const auto* text : { R"({"x":1})", R"({"volume":1})", R"({"x":null,"volume":1})", R"({"x":"1","volume":1})", "[]" })
        EXPECT_THROW(AutomationPoint::fromJson(Json::parse(text)), JsonDecodeError) << text;
}

TEST(AutomationRecordsTest, ClipReadsDefaultsAndWritesAllTenKeys)
{
    const auto empty = AutomationClipSnapshot::fromJson(Json::object());
    EXPECT_EQ(writeJsonText(empty.toJson()),
              R"({"id":"clip_volume_0","targetId":"volume","label":"","patternId":"","row":0,"lane":0,)"
              R"("startMs":0.0,"lengthMs":1000.0,"muted":false,"points":[]})");

    AutomationClipSnapshot unlabeled = empty;
    // An unset label is written as null, but null reads back as an empty text, so this state does
    // not survive a round trip.
    unlabeled.label.reset();
    EXPECT_EQ(unlabeled.toJson()["label"], nullptr);

    const auto clip = AutomationClipSnapshot::fromJson(Json::parse(
        R"({"targetId":"  mix:gain ","startMs":1234.5,"id":"   ","lane":-3,"row":2.9,"label":null})"));
    // A blank id is rebuilt from the trimmed target and the rounded start: "mix:gain" at 1234.5 ms
    // gives "clip_mix:gain_1235". Row 2.9 is cut to 2, and lanes are held between 0 and 1048576.
    EXPECT_EQ(clip.targetId, "mix:gain");
    EXPECT_EQ(clip.id, "clip_mix:gain_1235");
    EXPECT_EQ(clip.lane, 0);
    EXPECT_EQ(clip.row, 2);
    EXPECT_EQ(clip.label, "");
    EXPECT_EQ(AutomationClipSnapshot::fromJson(Json::parse(R"({"lane":5000000,"id":" a "})")).lane, 1048576);
    EXPECT_EQ(AutomationClipSnapshot::fromJson(Json::parse(R"({"id":" a "})")).id, "a");

    AutomationClipSnapshot full;
    full.id = "c1";
    full.targetId = "fxid:k:mix";
    full.label = "Mix";
    full.patternId = "apat_1";
    full.row = 1;
    full.lane = 2;
    full.startMs = 500.0;
    full.lengthMs = 250.0;
    full.muted = true;
    full.points = { { 0.0, 0.5 }, { 100.0, 1.0 } };
    // Every field is set to something other than its default, so one that is lost in either
    // direction breaks the equality.
    EXPECT_EQ(AutomationClipSnapshot::fromJson(full.toJson()), full);

    for (const auto* text : { R"({"startMs":"1"})", R"({"label":3})", R"({"muted":1})", R"({"points":{}})",
                              R"({"points":[1]})", R"({"lane":"2"})" })
        EXPECT_THROW(AutomationClipSnapshot::fromJson(Json::parse(text)), JsonDecodeError) << text;
}

TEST(AutomationRecordsTest, LaneGoldenAndDefaults)
{
    AutomationLaneSnapshot lane;
    lane.paramId = "volume";
    lane.unit = " dB ";
    lane.points = { { 0.0, 0.75 } };
    EXPECT_EQ(writeJsonText(lane.toJson()),
              R"({"targetId":"volume","label":"Volume","effectIndex":-1,"paramId":"volume","type":"float",)"
              R"("unit":"dB","min":0.0,"max":1.0,"points":[{"x":0.0,"volume":0.75}]})");
    // The unit is trimmed on writing, and a blank one drops the key.
    lane.unit = " ";
    EXPECT_FALSE(lane.toJson().contains("unit"));

    // Lanes read more leniently than clips: the number 7 becomes the label "7", where a clip
    // throws on a numeric label. A malformed point still fails the whole lane.
    const auto read = AutomationLaneSnapshot::fromJson(Json::parse(R"({"targetId":" ","label":7,"effectIndex":2.5})"));
    EXPECT_EQ(read.targetId, "volume");
    EXPECT_EQ(read.label, "7");
    EXPECT_EQ(read.effectIndex, 2);
    EXPECT_EQ(read.type, "float");
    EXPECT_THROW(AutomationLaneSnapshot::fromJson(Json::parse(R"({"points":[{"x":1}]})")), JsonDecodeError);
}

TEST(AutomationRecordsTest, SanitizerClampsSortsAndKeepsFutureTimes)
{
    // Values are held to 0..1 and NaN becomes 0, negative times become 0, and the result is sorted
    // by time. The point at 600000 ms stays as it is, with no cut at a clip's end.
    const auto out = sanitizeAutomationPointsPreservingFutureTimes({ { 500, 1.4 }, { -20, std::nan("") }, { 100, 0.3 },
                                                                     { 600000, 0.5 } });
    EXPECT_EQ(out, (AutomationPoints { { 0, 0 }, { 100, 0.3 }, { 500, 1 }, { 600000, 0.5 } }));
    EXPECT_EQ(sanitizeAutomationTimeMs(-0.0), 0.0);
    // -0.0 equals 0.0, so the comparison above cannot see the sign; only signbit shows that it was
    // removed.
    EXPECT_FALSE(std::signbit(sanitizeAutomationTimeMs(-0.0)));
    EXPECT_EQ(sanitizeAutomationLengthMs(50.01), 50.01);
    // Lengths have a floor of 50 ms, and infinity falls back to that floor instead of passing
    // through.
    EXPECT_EQ(sanitizeAutomationLengthMs(INFINITY), 50.0);
}

TEST(AutomationRecordsTest, MidiNoteDefaultsClampAndTypes)
{
    EXPECT_EQ(MidiNote::fromJson(Json::object()), (MidiNote { "", 60, 0.0, 1.0, 0.8 }));
    EXPECT_EQ(MidiNote::fromJson(Json::parse(R"({"pitch":61.9,"velocity":1.7})")).pitch, 61);
    // Velocity is clamped to 0..1, but pitch is not clamped on reading: 200 stays 200, beyond
    // MIDI's top note 127.
    EXPECT_EQ(MidiNote::fromJson(Json::parse(R"({"pitch":200,"velocity":-0.2})")), (MidiNote { "", 200, 0, 1, 0.0 }));
    EXPECT_EQ(MidiNote::fromJson(Json::parse(R"({"velocity":1.7})")).velocity, 1.0);

    const MidiNote note { "n1", 64, 1.5, 0.25, 0.5 };
    EXPECT_EQ(writeJsonText(note.toJson()), R"({"id":"n1","pitch":64,"startBeat":1.5,"lengthBeats":0.25,"velocity":0.5})");
    EXPECT_EQ(MidiNote::fromJson(note.toJson()), note);
    EXPECT_THROW(MidiNote::fromJson(Json::parse(R"({"id":5})")), JsonDecodeError);
    EXPECT_THROW(MidiNote::fromJson(Json::parse(R"({"pitch":"C4"})")), JsonDecodeError);
}

} // namespace
} // namespace tramelo
