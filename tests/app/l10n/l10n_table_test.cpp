#include "app/l10n/l10n_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tramelo
{
namespace
{
std::multiset<std::string> placeholdersOf(std::string_view text)
{
    std::multiset<std::string> names;
    for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1))
        if (const auto close = text.find('}', open); close != std::string_view::npos)
            names.emplace(text.substr(open, close - open + 1));
    return names;
}

// Guards the tables as every area adds to them: a translation that loses or
// misspells a placeholder would show "{count}" or drop the value.
TEST(L10nTableTest, TranslationsKeepTheirPlaceholdersAndKeysAreUnique)
{
    for (const L10nTable* table : { &L10nTable::general(), &L10nTable::supplementary() })
    {
        EXPECT_TRUE(table->repeatedKeys().empty()) << "first repeated key: " << table->repeatedKeys().front();
        for (const auto& entry : table->entries())
        {
            const auto expected = placeholdersOf(entry.english);
            if (! entry.korean.empty())
            {
                EXPECT_EQ(placeholdersOf(entry.korean), expected) << entry.english;
            }
            if (! entry.japanese.empty())
            {
                EXPECT_EQ(placeholdersOf(entry.japanese), expected) << entry.english;
            }
        }
    }
}

// Whoever adds a text adds its Korean and Japanese at the same time; an empty
// translation, or the English pasted in its place, would show English in the
// middle of a translated screen.
TEST(L10nTableTest, EveryTextHasKoreanAndJapanese)
{
    // Names, units and abbreviations that each language writes as English does.
    const std::set<std::string_view> sameInEveryLanguage = { "BPM", "CPU", "FX", "MIDI", "Virud Izi", "name@example.com" };
    const std::set<std::string_view> sameInJapanese = { "OK" };
    for (const L10nTable* table : { &L10nTable::general(), &L10nTable::supplementary() })
        for (const auto& entry : table->entries())
        {
            EXPECT_FALSE(entry.korean.empty()) << "no Korean for: " << entry.english;
            EXPECT_FALSE(entry.japanese.empty()) << "no Japanese for: " << entry.english;
            const bool kept = sameInEveryLanguage.contains(entry.english);
            if (! kept)
            {
                EXPECT_NE(entry.korean, entry.english) << "Korean reads as English: " << entry.english;
            }
            if (! kept && ! sameInJapanese.contains(entry.english))
            {
                EXPECT_NE(entry.japanese, entry.english) << "Japanese reads as English: " << entry.english;
            }
        }
}

TEST(L10nTableTest, RepeatedKeyKeepsTheFirstRow)
{
    const L10nEntry rows[] = { { "Save", "저장", "保存" }, { "Save", "다른", "別" } };
    const L10nTable table { rows };
    EXPECT_EQ(table.find("ko", "Save"), "저장");
    ASSERT_EQ(table.repeatedKeys().size(), 1u);
    EXPECT_EQ(table.find("fr", "Save"), std::nullopt);
}

} // namespace
} // namespace tramelo
