/*
 * Checks with tables of cases that differently written sample folder paths reduce to one form, and
 * that a root's access entry survives JSON only with a usable path, its token being optional.
 */
#include "app/helpers/sample_browser_roots.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

TEST(SampleBrowserRootDefaults, NormalizeRootGivesOneFormPerFolder)
{
    // Blanks around the path, the file scheme, percent escapes, dot segments and trailing slashes
    // all go, yet "/" keeps its only slash. Blank and absent paths both give empty text.
    const std::pair<std::optional<std::string_view>, std::string> cases[] = {
        { "  file:///home/ana/Tramelo%20Samples/  ", "/home/ana/Tramelo Samples" },
        { "file:///home/ana/kits/../loops", "/home/ana/loops" },
        { "  smb://server/share/  ", "smb://server/share/" }, // another address stays as written
        { "/home/ana/./loops//", "/home/ana/loops" },
        { "/", "/" },
        { "   ", "" },
        { std::nullopt, "" },
    };
    for (const auto& [path, expected] : cases)
    {
        // Labels the absent path, so its failure reads differently from the blank one's.
        SCOPED_TRACE(std::string(path.value_or("(none)")));
        EXPECT_EQ(SampleBrowserRootDefaults::normalizeRoot(path), expected);
    }
}

TEST(SampleBrowserRootAccess, JsonKeepsOnlyARealTokenAndNeedsAPath)
{
    // Compares the exact text, so key order and spacing count too.
    EXPECT_EQ(writeJsonText(SampleBrowserRootAccess { "/a", "  " }.toJson()), R"({"path":"/a"})");
    EXPECT_EQ(writeJsonText(SampleBrowserRootAccess { "/a", "t" }.toJson()), R"({"path":"/a","persistentToken":"t"})");

    // A numeric path is read as its digits, 12 as "12", while an empty or absent path refuses the
    // whole entry even with a good token.
    const std::pair<const char*, std::optional<SampleBrowserRootAccess>> cases[] = {
        { R"({"path":" /a/b/ ","persistentToken":" t "})", SampleBrowserRootAccess { "/a/b", "t" } },
        { R"({"path":"","persistentToken":"t"})", std::nullopt },
        { R"({"persistentToken":"t"})", std::nullopt },
        { R"({"path":12})", SampleBrowserRootAccess { "12", std::nullopt } },
        { R"({"path":"/a","persistentToken":""})", SampleBrowserRootAccess { "/a", std::nullopt } },
        { R"(["/a"])", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(SampleBrowserRootAccess::fromJson(parseJsonText(text).value()), expected);
    }
}

} // namespace
} // namespace tramelo
