#include "runner/command_line.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
TEST(CommandLineTest, InitialProjectPathIsTheFirstArgumentEndingInTheBundleExtension)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        { { "/home/me/Songs/Demo.TRAMELO" }, "/home/me/Songs/Demo.TRAMELO" },
        { { "--flag", "x.tramelo", "y.tramelo" }, "x.tramelo" },
        { { ".tramelo" }, ".tramelo" },
        { { "tramelo" }, "" },
        { {}, "" },
        { { "Song.tramelo.bak", "노래.Tramelo" }, "노래.Tramelo" },
        // Only ASCII letters fold: a dotless capital I (U+0130) is no "i".
        { { "x.TRAMELO\xC4\xB0" }, "" },
        // A link to a group named so is a link: the desktop hands it over as
        // it is, and it names no file.
        { { "tramelo://projects/g1.tramelo" }, "" },
        { { "Tramelo:share/x.tramelo", "/home/me/a.tramelo" }, "/home/me/a.tramelo" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(initialProjectPath(c.arguments), c.expected) << ::testing::PrintToString(c.arguments);
}

TEST(CommandLineTest, InitialUrlIsTheFirstArgumentOfTheLinkScheme)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        { { "a.tramelo", "tramelo://projects/g1" }, "tramelo://projects/g1" },
        { { "TRAMELO://share/x", "tramelo://projects/g2" }, "TRAMELO://share/x" },
        { { "tramelo", "https://tramelo/x", "xtramelo://projects/g1" }, "" },
        { {}, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(initialTrameloUrl(c.arguments), c.expected) << ::testing::PrintToString(c.arguments);
}

TEST(CommandLineTest, ArgumentsSkipTheProgramAndBlankInvalidUtf8)
{
    const char* argv[] = { "/usr/bin/tramelo", "a b.tramelo", "bad\xff.tramelo", "한글" };
    EXPECT_EQ(commandLineArgumentsUtf8(4, argv), (std::vector<std::string> { "a b.tramelo", "", "한글" }));
    // Forms a lax decoder takes, each a file name that is not UTF-8.
    for (const char* malformed : { "x\xC0\xAF..\xC0\xAFy.tramelo", // overlong "/"
                                   "x\xE0\x80\xAE.tramelo",          // overlong "."
                                   "x\xED\xA0\x80.tramelo",          // a lone surrogate
                                   "x\xF4\x90\x80\x80.tramelo",     // past U+10FFFF
                                   "x.tramelo\xE2\x82" })            // cut short
    {
        const char* one[] = { "/usr/bin/tramelo", malformed };
        EXPECT_EQ(commandLineArgumentsUtf8(2, one), std::vector<std::string> { "" }) << ::testing::PrintToString(std::string(malformed));
    }
    EXPECT_EQ(initialProjectPath(commandLineArgumentsUtf8(3, argv)), "a b.tramelo");
    EXPECT_TRUE(commandLineArgumentsUtf8(1, argv).empty());
}

} // namespace
} // namespace tramelo
