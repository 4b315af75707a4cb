#include "app/core/text_units.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

TEST(TextUnitsTest, LengthCountsUtf16Units)
{
    EXPECT_EQ(utf16Length(""), 0u);
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("한국어"), 3u);
    EXPECT_EQ(utf16Length("a\xF0\x9F\x8E\xB5"), 3u);   // U+1F3B5 is a surrogate pair
    EXPECT_EQ(utf16Length("\xFF\xC3"), 2u);            // malformed bytes count once each
}

TEST(TextUnitsTest, PrefixNeverSplitsACodePoint)
{
    const std::string text = "ab\xF0\x9F\x8E\xB5" "c";
    EXPECT_EQ(utf16Prefix(text, 3), "ab");
    EXPECT_EQ(utf16Prefix(text, 4), "ab\xF0\x9F\x8E\xB5");
    EXPECT_EQ(utf16Prefix(text, 99), text);
    EXPECT_EQ(utf16Prefix("日本", 1), "日");
}

TEST(TextUnitsTest, PrefixKeepsEachCharacterWhole)
{
    // What reads as one character may be several code points; a cut between
    // them would change the letter, the flag or the emoji that is left.
    const std::string decomposedE = "e\xCC\x81";                               // e + U+0301
    const std::string jamoHan = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";   // U+1112 U+1161 U+11AB
    const std::string flagKr = "\xF0\x9F\x87\xB0\xF0\x9F\x87\xB7";          // two regional indicators
    const std::string flagJp = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string thumbTone = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";       // U+1F44D + skin tone
    const std::string keycap = "1\xEF\xB8\x8F\xE2\x83\xA3";                   // 1 U+FE0F U+20E3
    struct Case
    {
        std::string text;
        std::size_t maxUnits;
        std::string expected;
    };
    const Case cases[] = {
        { "ab" + decomposedE, 3, "ab" },
        { "ab" + decomposedE, 4, "ab" + decomposedE },
        { "\xEA\xB0\x80" + jamoHan, 3, "\xEA\xB0\x80" },   // not the syllable U+D558 built from two of its jamo
        { "\xEA\xB0\x80" + jamoHan, 4, "\xEA\xB0\x80" + jamoHan },
        { "a" + flagKr, 3, "a" },
        { flagKr + flagJp, 6, flagKr },
        { family + "x", 7, "" },
        { family + "x", 8, family },
        { thumbTone, 3, "" },
        { keycap + keycap, 5, keycap },
        { "\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5", 5, "\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5" },   // emoji side by side are one each
        { thumbTone + thumbTone, 6, thumbTone },
        // Far into a long name, and a CR LF, which is one character though both are ASCII.
        { std::string(300, 'x') + decomposedE + "y", 301, std::string(300, 'x') },
        { "ab\r\n", 3, "ab" },
        // Malformed bytes stay one unit each and a mark after one starts its own character.
        { "\xFF" "\xCC\x81" "b", 2, "\xFF" "\xCC\x81" },
        { "a\xFF" + decomposedE, 3, "a\xFF" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf16Prefix(c.text, c.maxUnits), c.expected) << c.text << " cut at " << c.maxUnits;
}

TEST(TextUnitsTest, TrimRemovesUnicodeSpaces)
{
    EXPECT_EQ(trimmed("  a b \t\n"), "a b");
    EXPECT_EQ(trimmed("\xC2\xA0x\xE3\x80\x80"), "x");         // NBSP and ideographic space
    EXPECT_EQ(trimmed("\xEF\xBB\xBFvalue\xE2\x80\xA8"), "value");
    EXPECT_TRUE(isBlank(" \t\xE2\x80\x83"));
    EXPECT_FALSE(isBlank(" . "));
    EXPECT_EQ(trimmed("\xE2\x80"), "\xE2\x80");                // a cut sequence is not space
    EXPECT_EQ(lowerAscii("Lead VOCALS ♯"), "lead vocals ♯");
}

// Names people typed are matched in lower case whatever the process locale
// is: the program never sets one, so the C library's own tables would lower
// ASCII alone.
TEST(TextUnitsTest, LowersEveryScript)
{
    const struct
    {
        const char* text;
        const char* lower;
    } cases[] = {
        { "Lead VOCALS", "lead vocals" },
        { "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9" },                       // ÉTÉ
        { "\xC3\x9Cn\xC3\x8F", "\xC3\xBCn\xC3\xAF" },                       // ÜnÏ
        { "\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80" },     // МИР
        { "\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF" },                         // ΣΟ
        { "한국 日本", "한국 日本" },                                              // no case
        { "\xEF\xBC\xA1\xF0\x9F\x8E\xB5", "\xEF\xBD\x81\xF0\x9F\x8E\xB5" }, // full-width A, U+1F3B5
        { "A\xFF\xC3Z", "a\xFF\xC3z" },                                         // malformed bytes stay as they are
    };
    for (const auto& c : cases)
        EXPECT_EQ(lowerCased(c.text), c.lower) << c.text;
    EXPECT_EQ(lowerTrimmed("  \xC3\x89" "COLE@Example.COM "), "\xC3\xA9" "cole@example.com");
}

TEST(TextUnitsTest, OrdersByUtf16CodeUnits)
{
    EXPECT_LT(compareUtf16("a", "b"), 0);
    EXPECT_LT(compareUtf16("a", "ab"), 0);
    EXPECT_EQ(compareUtf16("한", "한"), 0);
    // U+1F3B5 is D83C DFB5 in UTF-16, so it sorts before U+FF21 there, unlike in UTF-8.
    EXPECT_LT(compareUtf16("\xF0\x9F\x8E\xB5", "\xEF\xBC\xA1"), 0);
    EXPECT_GT(compareUtf16("\xEF\xBC\xA1", "\xF0\x9F\x8E\xB5"), 0);
}

} // namespace
} // namespace tramelo
