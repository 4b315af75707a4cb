/*
 * Fixes the stored form of effects and of the records that hold them: row and master chains, track
 * groups and row states. An effect's origin is worked out from its id when it is made and then
 * saved with it. The holders differ in strictness: chains and row states reject malformed entries,
 * while groups skip them. Golden strings pin key order and number format, and most are followed by
 * a read of the same record or of a looser one.
 */
#include "app/core/json_decode_error.h"
#include "app/core/json_text.h"
#include "app/models/master_effects_snapshot.h"
#include "app/models/plugin_origin.h"
#include "app/models/row_effects_snapshot.h"
#include "app/models/row_state_snapshot.h"
#include "app/models/track_group.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

TEST(EffectRecordsTest, PluginOriginByIdForm)
{
    struct Case { const char* id; const char* origin; };
    // File paths, plug-in file endings and format prefixes mark an id as third party, whatever
    // their case: "AU:aufx" and "Comp.VST3" both match. A plain name is built in, and a blank id
    // has no origin.
    const Case cases[] = {
        { "C:\\Plugins\\Delay", "third_party" }, { "/usr/lib/vst3/Comp.VST3", "third_party" },
        { "vst3:abc", "third_party" },          { "AU:aufx", "third_party" },
        { "AudioUnit:x", "third_party" },       { "/Library/Audio/Plug-Ins/x", "third_party" },
        { "Reverb", "tramelo" },                { " ", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pluginOriginForId(c.id), c.origin) << c.id;
}

TEST(EffectRecordsTest, EffectGoldenRequiredKeysAndStoredOrigin)
{
    // The caller gives no origin; make derives "tramelo" from the id. Params pass through with
    // their number types, so 2 is not written as 2.0.
    const auto reverb = EffectSnapshot::make("Reverb", false, Json::parse(R"({"mix":0.3,"size":2})"));
    EXPECT_EQ(writeJsonText(reverb.toJson()),
              R"({"effectId":"Reverb","pluginOrigin":"tramelo","bypassed":false,"params":{"mix":0.3,"size":2}})");

    // Outer blanks around the display name, origin and state are trimmed, so the text written back
    // differs from the text read.
    const auto hosted = EffectSnapshot::fromJson(Json::parse(
        R"({"effectId":"Comp","displayName":" Comp ","pluginOrigin":" third_party ","bypassed":true,"params":{},"stateBase64":" AA== "})"));
    EXPECT_EQ(hosted.pluginOrigin, "third_party");   // a stored origin is trusted
    EXPECT_EQ(writeJsonText(hosted.toJson()),
              R"({"effectId":"Comp","displayName":"Comp","pluginOrigin":"third_party","bypassed":true,"params":{},"stateBase64":"AA=="})");

    EXPECT_FALSE(EffectSnapshot::make("", false, Json::object()).toJson().contains("pluginOrigin"));

    // effectId, bypassed and params are required and strictly typed: 0 does not pass for false,
    // nor a list for an object.
    for (const auto* text : { R"({"bypassed":false,"params":{}})", R"({"effectId":1,"bypassed":false,"params":{}})",
                              R"({"effectId":"x","params":{}})", R"({"effectId":"x","bypassed":0,"params":{}})",
                              R"({"effectId":"x","bypassed":false})", R"({"effectId":"x","bypassed":false,"params":[]})" })
        EXPECT_THROW(EffectSnapshot::fromJson(Json::parse(text)), JsonDecodeError) << text;
}

TEST(EffectRecordsTest, EqualSlotsAreTwoMembersOfTheSlotSetAndCopiesAreTheSameSlot)
{
    // Two slots can hold the same plug-in with the same settings and so compare equal. The set
    // must still tell them apart, or removing one would drop the other as well.
    const auto first = EffectSnapshot::make("VST3:Gone", false, Json::object());
    const auto second = EffectSnapshot::make("VST3:Gone", false, Json::object());
    ASSERT_EQ(first, second);
    EffectSlotSet set;
    set.insert(first);
    set.insert(second);
    EXPECT_EQ(set.size(), 2u);
    set.erase(first);
    EXPECT_FALSE(set.contains(first));
    EXPECT_TRUE(set.contains(second));
    // A copy keeps the identity of its slot, but a record read back from JSON is a new slot, as
    // identity is not part of the saved form. Code that keeps such sets must not reload records
    // and expect to find them.
    const auto copy = second;
    EXPECT_TRUE(set.contains(copy));
    EXPECT_FALSE(set.contains(EffectSnapshot::fromJson(second.toJson())));
}

TEST(EffectRecordsTest, TrackGroupGoldenAndReading)
{
    TrackGroup group;
    group.id = "g1";
    group.name = "Drums";
    group.color = 5;
    group.rowIds = { 0, 2 };
    group.effects = { EffectSnapshot::make("EQ", false, Json::object()) };
    EXPECT_EQ(writeJsonText(group.toJson()),
              R"({"id":"g1","name":"Drums","color":5,"rowIds":[0,2],"gain":2.0,"pan":0.5,"muted":false,)"
              R"("soloed":false,"collapsed":false,"effects":[{"effectId":"EQ","pluginOrigin":"tramelo","bypassed":false,"params":{}}]})");
    EXPECT_EQ(TrackGroup::fromJson(group.toJson()), group);

    // Bad entries are dropped without failing the group: of [2,"3",-1,4.7] the text and the
    // negative go and 4.7 is cut to 4, leaving {2, 4}. A muted value that is not a boolean reads
    // as false, and gain 9 is kept without a clamp.
    const auto read = TrackGroup::fromJson(Json::parse(
        R"({"id":" g ","rowIds":[2,"3",-1,4.7],"gain":9,"muted":"yes","soloed":true,"effects":[1,{"effectId":"EQ","bypassed":false,"params":{}}]})"));
    EXPECT_EQ(read.id, "g");
    EXPECT_EQ(read.name, "Group");
    EXPECT_EQ(read.rowIds, (std::vector<std::int64_t> { 2, 4 }));
    EXPECT_EQ(read.gain, 9.0);
    EXPECT_FALSE(read.muted);
    EXPECT_TRUE(read.soloed);
    EXPECT_EQ(read.effects.size(), 1u);
}

TEST(EffectRecordsTest, ChainsRequireListsOfObjects)
{
    // With no row or rowId in the input, the chain reads as row 0 with id -1, and both are written
    // out again.
    const auto chain = RowEffectsSnapshot::fromJson(Json::parse(R"({"effects":[{"effectId":"EQ","bypassed":true,"params":{}}]})"));
    EXPECT_EQ(chain.row, 0);
    EXPECT_EQ(chain.rowId, -1);
    EXPECT_EQ(writeJsonText(chain.toJson()),
              R"({"row":0,"rowId":-1,"effects":[{"effectId":"EQ","pluginOrigin":"tramelo","bypassed":true,"params":{}}]})");
    EXPECT_EQ(writeJsonText(MasterEffectsSnapshot {}.toJson()), R"({"effects":[]})");

    // The list itself is required, even if empty, and an entry that is not an object fails the
    // decode. A track group skips such an entry instead.
    for (const auto* text : { "{}", R"({"effects":{}})", R"({"effects":[1]})" })
    {
        EXPECT_THROW(RowEffectsSnapshot::fromJson(Json::parse(text)), JsonDecodeError) << text;
        EXPECT_THROW(MasterEffectsSnapshot::fromJson(Json::parse(text)), JsonDecodeError) << text;
    }
}

TEST(EffectRecordsTest, RowStateGoldenAndReading)
{
    RowStateSnapshot state;
    state.row = 1;
    state.rowId = 7;
    state.gain = 1.5;
    state.pan = 0.25;
    state.volumeAutomation = { { 0.0, 0.75 } };
    state.muted = true;
    state.roleOverride = "bass";
    // An unset target is written as null, not left out. Compare the blank text further down, which
    // reads as an empty string.
    EXPECT_EQ(writeJsonText(state.toJson()),
              R"({"row":1,"rowId":7,"gain":1.5,"pan":0.25,"volumeAutomation":[{"x":0.0,"volume":0.75}],)"
              R"("automationLanes":[],"automationClips":[],"selectedAutomationTargetId":null,"muted":true,)"
              R"("soloed":false,"roleOverride":"bass","inputChannelStart":0,"inputChannelCount":1})");
    EXPECT_EQ(RowStateSnapshot::fromJson(state.toJson()), state);

    // Leniency varies by key: the number 1 for muted reads as false, a role alias is mapped to its
    // standard name, and a channel count of 0 is raised to 1.
    const auto read = RowStateSnapshot::fromJson(Json::parse(
        R"({"gain":7,"pan":-3,"selectedAutomationTargetId":"  ","muted":1,"roleOverride":"Percussion","inputChannelCount":0})"));
    EXPECT_EQ(read.gain, 7.0);   // the loader applies the gain rule, not the reader
    EXPECT_EQ(read.pan, -3.0);
    EXPECT_EQ(read.selectedAutomationTargetId, "");
    EXPECT_FALSE(read.muted);
    EXPECT_EQ(read.roleOverride, "drums");
    EXPECT_EQ(read.inputChannelCount, 1);

    // Here a wrong type fails the whole row state, including one bad entry inside a list.
    for (const auto* text : { R"({"automationLanes":[1]})", R"({"automationClips":["c"]})", R"({"volumeAutomation":[[]]})",
                              R"({"selectedAutomationTargetId":3})", R"({"gain":"2"})" })
        EXPECT_THROW(RowStateSnapshot::fromJson(Json::parse(text)), JsonDecodeError) << text;
}

} // namespace
} // namespace tramelo
