#include "app/screens/audio_editor/project_reading_rules.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

TEST(ProjectReadingRulesTest, TempoClampAndLegacyKey)
{
    struct Case { const char* document; double tempo; };
    const Case cases[] = {
        { R"({"tempoBpm":5})", 20.0 },  { R"({"tempoBpm":5000})", 999.0 }, { R"({"bpm":90})", 90.0 },
        { R"({"tempoBpm":128,"bpm":90})", 128.0 }, { R"({})", 133.0 },      { R"({"tempoBpm":null,"bpm":70})", 70.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(readProjectTempoBpm(Json::parse(c.document), 133.0), c.tempo) << c.document;
}

TEST(ProjectReadingRulesTest, TimeSignatures)
{
    struct Case { const char* document; TimeSignature expected; };
    const Case cases[] = {
        { R"({"timeSignature":{"numerator":7,"denominator":3}})", { 7, 4 } },
        { R"({"timeSignature":{"numerator":13,"denominator":8}})", { 12, 8 } },
        { R"({"timeSignatureNumerator":"6","timeSignatureDenominator":" 16 "})", { 6, 16 } },
        { R"({"beatsPerBar":3.9,"beatUnit":2})", { 3, 2 } },
        { R"({"timeSignature":"3/4","timeSignatureNumerator":0})", { 1, 4 } },
        { R"({"timeSignature":{"numerator":"six","denominator":true}})", { 4, 4 } },
        { R"({})", { 4, 4 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(readTimeSignature(Json::parse(c.document)), c.expected) << c.document;
}

TEST(ProjectReadingRulesTest, ProjectKeys)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        { "Db major", "C# major" }, { "g#m", "Ab minor" },     { "F\xE2\x99\xAF Minor", "F# minor" },
        { "B\xE2\x99\xAD", "Bb major" }, { "e_minor", "E minor" }, { "a-min", "A minor" },
        { "C maj", "C major" },    { "cb", "B major" },        { "e#", "F major" },
        { "C#", "C# major" },      { "c# m", "C# minor" },     { "cmaj7", "" },
        { "no key", "" },          { "None", "" },             { "H major", "" },
        { "", "" },                { "  ", "" },               { "key of d", "D major" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeProjectKey(c.in), c.out) << c.in;
    EXPECT_EQ(canonicalProjectKeyRoot("D#"), "Eb");
    EXPECT_FALSE(canonicalProjectKeyRoot("h").has_value());
}

TEST(ProjectReadingRulesTest, SettingNormalisers)
{
    struct Mode { const char* in; const char* out; };
    const Mode modes[] = {
        { "None", "off" },    { "cut", "cut" },       { "X", "linear" },        { "linear-crossfade", "linear" },
        { "eqp", "equal_power" }, { "crossfade", "equal_power" }, { "x-s", "s_curve" }, { "SCURVE", "s_curve" },
        { "wobble", "equal_power" }, { "", "equal_power" },
    };
    for (const auto& m : modes)
        EXPECT_EQ(normalizeProjectCrossfadeMode(m.in), m.out) << m.in;

    const auto value = [](const char* text) { return Json::parse(text); };
    EXPECT_EQ(normalizeDawSampleRate(nullptr), 44100);
    const auto rate22050 = value("22050");
    const auto rate48000 = value("48000.7");
    EXPECT_EQ(normalizeDawSampleRate(&rate22050), 44100);
    EXPECT_EQ(normalizeDawSampleRate(&rate48000), 48000);
    const auto buffer300 = value("300");
    const auto buffer1024 = value("1024");
    EXPECT_EQ(normalizeDawBufferSize(&buffer300), 512);
    EXPECT_EQ(normalizeDawBufferSize(&buffer1024), 1024);
    EXPECT_EQ(normalizeMidiInputChannel(value(R"({"midiInputChannel":20})")), 16);
    EXPECT_EQ(normalizeMidiInputChannel(value(R"({"midiInputChannelFilter":3})")), 3);
    EXPECT_EQ(normalizeMidiInputChannel(value(R"({"midiInputChannel":"3"})")), 0);
    EXPECT_EQ(normalizeMidiInputChannel(value(R"({"midiInputChannel":-2})")), 0);
}

// A new project takes "Untitled Project" in the language of the moment (a
// second one with " #1"): in every language its first document must still
// ask for a name on the first exit.
TEST(ProjectReadingRulesTest, GeneratedNameAsksInEveryLanguage)
{
    struct Case { const char* name; bool generated; };
    const Case cases[] = {
        { "제목 없는 프로젝트", true },       { "제목 없는 프로젝트 #3", true }, { "無題のプロジェクト", true },
        { " 無題のプロジェクト #1 ", true }, { "無題のプロジェクト2", false },  { "My 無題のプロジェクト", false },
        { "제목 없는 프로젝트 #", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(looksLikeGeneratedUntitledProjectName(c.name), c.generated) << c.name;
        EXPECT_EQ(projectRequiresNameConfirmation(Json { { "name", c.name } }, ""), c.generated) << c.name;
    }
    EXPECT_FALSE(projectRequiresNameConfirmation(Json { { "name", "無題のプロジェクト" }, { "nameConfirmed", true } }, ""));
}

TEST(ProjectReadingRulesTest, NamingAndMasterFallback)
{
    EXPECT_TRUE(looksLikeGeneratedUntitledProjectName(" Untitled Project #12 "));
    EXPECT_FALSE(looksLikeGeneratedUntitledProjectName("Untitled Project #"));
    EXPECT_FALSE(looksLikeGeneratedUntitledProjectName("Untitled Project\n2"));
    EXPECT_TRUE(projectRequiresNameConfirmation(Json::parse(R"({"name":"Song","nameConfirmed":false})"), ""));
    EXPECT_FALSE(projectRequiresNameConfirmation(Json::parse(R"({"name":"Untitled Project","nameConfirmed":true})"), ""));
    EXPECT_TRUE(projectRequiresNameConfirmation(Json::parse(R"({"name":"Untitled Project #2","nameConfirmed":"no"})"), ""));
    EXPECT_TRUE(projectRequiresNameConfirmation(Json::object(), "Untitled Project"));
    EXPECT_FALSE(projectRequiresNameConfirmation(Json::object(), "Song"));

    EXPECT_EQ(writeJsonText(masterStateFromProjectJson(Json::parse(R"({"master":{"gain":1.0}})"))), R"({"gain":1.0})");
    EXPECT_EQ(writeJsonText(masterStateFromProjectJson(Json::parse(R"({"master":3,"masterEffects":{"effects":[]}})"))),
              R"({"effects":{"effects":[]}})");
    EXPECT_EQ(writeJsonText(masterStateFromProjectJson(Json::object())), R"({"effects":{"effects":[]}})");

    const auto groups = trackGroupsFromProjectJson(Json::parse(R"({"track_groups":[1,{"id":" "},{"id":"g","rowIds":[2,"3",-1,4.7]},{"id":"bad","name":5}]})"));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].rowIds, (std::vector<std::int64_t> { 2, 4 }));
    EXPECT_TRUE(trackGroupsFromProjectJson(Json::parse(R"({"trackGroups":{}})")).empty());
}

} // namespace
} // namespace tramelo
