// The editor's small naming helpers: a shortcut binding's JSON as the
// preferences store it, the sampler stem of a clip and a file's display stem.
#include "app/helpers/desktop_editor_prefs.h"
#include "app/screens/audio_editor/transport/file_name_stems.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

TEST(ShortcutBindingJsonTest, WritesItsKeysInOrderAndHoldsAModifierOnlyForTheLiteralTrue)
{
    // The values are the key id, then meta, control, shift and alt, in the order of the JSON keys.
    const DesktopShortcutBinding ctrlShift { 100, false, true, true, false };
    EXPECT_EQ(ctrlShift.toJson().dump(), R"({"keyId":100,"meta":false,"control":true,"shift":true,"alt":false})");
    EXPECT_EQ(DesktopShortcutBinding::fromJson(ctrlShift.toJson()), ctrlShift);

    // 100.9 is cut to 100. The text "true" and the number 1 do not count as true, and the missing
    // meta reads as false, so only alt is held. Without a keyId there is no binding at all.
    const auto quoted = DesktopShortcutBinding::fromJson(Json::parse(R"({"keyId": 100.9, "control": "true", "shift": 1, "alt": true})"));
    ASSERT_TRUE(quoted.has_value());
    EXPECT_EQ(*quoted, (DesktopShortcutBinding { 100, false, false, false, true }));
    EXPECT_FALSE(DesktopShortcutBinding::fromJson(Json::parse(R"({"control": true})")).has_value());
}

TEST(FileNameStemsTest, SamplerStems)
{
    struct Case
    {
        const char* name;
        const char* clipId;
        const char* stem;
    };
    // Letters become lower case, and a run of other characters becomes one underscore, so " #" and
    // the two bytes of the accented letter each give one. Underscores at the ends go. An empty
    // name becomes "sample", and an empty id adds nothing. The accented literal is split because
    // "\xB1a" would be read as one longer escape.
    const std::vector<Case> cases {
        { "Kick Drum #1", "clip_42", "sampler_kick_drum_1_clip_42" },
        { "", "", "sampler_sample" },
        { "__Pad__", "", "sampler_pad" },
        { "Se\xC3\xB1" "al", "", "sampler_se_al" },
        { "  ", "--", "sampler_sample" },
        { "Bass", "Clip 7!", "sampler_bass_clip_7" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeSamplerStem(c.clipId, c.name), c.stem) << c.name << " / " << c.clipId;
}

TEST(FileNameStemsTest, DisplayStems)
{
    struct Case
    {
        const char* path;
        const char* stem;
    };
    // Only the last extension goes, and a leading dot starts none. Percent escapes are decoded
    // after the folders are cut off, so the %5C stays in the name as a backslash.
    const std::vector<Case> cases {
        { "/audio/Vocal Take.wav", "Vocal Take" },
        // A project made on another system names its sources with backslashes.
        { "C:\\audio\\Vocal Take.wav", "Vocal Take" },
        { "/audio/mixed\\Lead Vox.flac", "Lead Vox" },
        { "D:\\", "D:\\" },
        { ".hidden", ".hidden" },
        { "archive.tar.gz", "archive.tar" },
        { "/audio/My%20Loop.aif ", "My Loop" },
        { "/audio/broken%zz.wav", "broken%zz" },
        { "/audio/AC%5CDC.wav", "AC\\DC" },
        { "/audio/", "/audio/" },
        { "noextension", "noextension" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(displayStemForFilePath(c.path), c.stem) << c.path;
}

} // namespace
} // namespace tramelo
