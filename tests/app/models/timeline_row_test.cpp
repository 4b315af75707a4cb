/*
 * Fixes the stored JSON of a timeline row and the rules for reading it, together with the aliases
 * of track roles. Writing depends on the row's kind and leaves out blank optional texts, so an
 * audio row is much shorter than an instrument row. Reading is more generous: it accepts older
 * names, clamps channel numbers and keeps instrument fields whatever the kind, but wrong types
 * fail the decode.
 */
#include "app/core/json_decode_error.h"
#include "app/core/json_text.h"
#include "app/models/timeline_row.h"
#include "app/models/track_role_override.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// Parses the text and decodes it in one step. A list such as "[]" is valid JSON, so it gets past
// the parser and fails in the decode.
TimelineRow rowFrom(const char* text)
{
    return TimelineRow::fromJson(Json::parse(text));
}

TEST(TimelineRowTest, InstrumentRowWritesEveryKeyInOrder)
{
    TimelineRow row;
    row.rowId = 3;
    row.name = "Keys";
    row.iconId = 2;
    row.kind = TimelineRowKind::instrument;
    row.instrumentId = "tramelo.velvet_ep";
    row.instrumentName = "Velvet EP";
    row.instrumentParams = { { "tone", 0.5 }, { "attackMs", 8.0 } };
    // Outer blanks are trimmed on writing, here and for groupId and inputDeviceName.
    row.hostedInstrumentStateBase64 = " QUJD ";
    row.roleOverride = "synth";
    row.groupId = " g1 ";
    // Written as a decimal number: 0xFF0000 is 16711680, and 0xAA adds 170 to give 16711850.
    row.color = 0xFF00AA;
    row.inputDeviceName = " Mic ";
    row.inputChannelStart = 2;
    row.inputChannelCount = 2;
    EXPECT_EQ(writeJsonText(row.toJson()),
              R"({"rowId":3,"name":"Keys","iconId":2,"kind":"instrument","instrumentId":"tramelo.velvet_ep",)"
              R"("instrumentName":"Velvet EP","instrumentParams":{"tone":0.5,"attackMs":8.0},)"
              R"("hostedInstrumentStateB64":"QUJD","roleOverride":"synth","groupId":"g1","color":16711850,)"
              R"("inputDeviceName":"Mic","inputChannelStart":2,"inputChannelCount":2})");
}

TEST(TimelineRowTest, AudioRowOmitsInstrumentKeysColourZeroAndBlankTexts)
{
    // The colour is left at its default, and the blank group id counts as unset, so neither
    // appears in the output.
    TimelineRow row;
    row.rowId = 0;
    row.name = "Drums";
    row.instrumentId = "tramelo.bass_mono";   // ignored on an audio row
    row.groupId = "  ";
    EXPECT_EQ(writeJsonText(row.toJson()),
              R"({"rowId":0,"name":"Drums","iconId":0,"kind":"audio","inputChannelStart":0,"inputChannelCount":1})");
}

TEST(TimelineRowTest, ReadingRules)
{
    struct Case { const char* kind; TimelineRowKind expected; };
    // Kinds are matched without regard to case or outer blanks, with "midi" and "instrument_lane"
    // as further names for instrument. An unknown or missing kind falls back to audio instead of
    // failing.
    const Case kinds[] = {
        { R"({"kind":"midi"})", TimelineRowKind::instrument },
        { R"({"kind":" INSTRUMENT_LANE "})", TimelineRowKind::instrument },
        { R"({"kind":"Instrument"})", TimelineRowKind::instrument },
        { R"({"kind":"AUDIO"})", TimelineRowKind::audio },
        { R"({"kind":"bus"})", TimelineRowKind::audio },
        { R"({})", TimelineRowKind::audio },
    };
    for (const auto& c : kinds)
        EXPECT_EQ(rowFrom(c.kind).kind, c.expected) << c.kind;

    const auto defaults = rowFrom("{}");
    EXPECT_EQ(defaults.rowId, -1);
    EXPECT_EQ(defaults.inputChannelCount, 1);

    // The channel count is held between 1 and 999, so 0 gives 1 and 5000 gives 999; a negative
    // start becomes 0.
    EXPECT_EQ(rowFrom(R"({"inputChannelCount":0,"inputChannelStart":-4})").inputChannelCount, 1);
    EXPECT_EQ(rowFrom(R"({"inputChannelCount":5000,"inputChannelStart":5000})").inputChannelCount, 999);
    EXPECT_EQ(rowFrom(R"({"inputChannelStart":-4})").inputChannelStart, 0);
    EXPECT_EQ(rowFrom(R"({"rowId":4.9})").rowId, 4);

    // The state is read here under a key ending in Base64, while rows are written with the key
    // ending in B64; both spellings must stay readable. The parameter "b" holds text and is
    // dropped without failing the row.
    const auto row = rowFrom(R"({"kind":"audio","instrumentId":" x ","instrumentParams":{"a":1,"b":"s","c":0.5},)"
                             R"("hostedInstrumentStateBase64":" S ","roleOverride":" Lead Vocals "})");
    EXPECT_EQ(row.instrumentId, "x");   // read back whatever the kind
    EXPECT_EQ(row.instrumentParams, (ParameterMap { { "a", 1.0 }, { "c", 0.5 } }));
    EXPECT_EQ(row.hostedInstrumentStateBase64, "S");
    EXPECT_EQ(row.roleOverride, "vocals");
    // An unknown role is treated as unset, so it disappears at the next save.
    EXPECT_EQ(rowFrom(R"({"roleOverride":"kazoo"})").toJson().contains("roleOverride"), false);
}

TEST(TimelineRowTest, WrongTypesFailTheDecode)
{
    // An instrumentParams that is not an object throws, although a single bad value inside it is
    // merely skipped.
    for (const auto* text : { R"({"rowId":"1"})", R"({"name":3})", R"({"kind":1})", R"({"instrumentParams":[]})",
                              R"({"inputChannelStart":"0"})", "[]" })
        EXPECT_THROW(rowFrom(text), JsonDecodeError) << text;
}

TEST(TrackRoleOverrideTest, AliasesAndUnknownRoles)
{
    struct Case { const char* in; const char* out; };
    // Case, outer blanks and the choice of space or underscore do not matter. "auto" gives an
    // empty result, meaning no override, and so does an unknown role such as "strings"; callers
    // cannot tell the two apart.
    const Case cases[] = {
        { "LEAD VOCALS", "vocals" }, { "vox", "vocals" }, { "lead_vocal", "vocals" }, { "Vocal", "vocals" },
        { "drum", "drums" },         { "percussion", "drums" }, { "piano", "synth" },  { "keyboard", "synth" },
        { "keys", "synth" },         { " bass ", "bass" },  { "guitar", "guitar" },    { "other", "other" },
        { "auto", "" },              { "Automatic", "" },   { "", "" },                { "strings", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeTrackRoleOverride(c.in), c.out) << c.in;
}

} // namespace
} // namespace tramelo
