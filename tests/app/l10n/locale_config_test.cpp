/*
 * Pins down how language tags are parsed, how a code, a locale or an ordered list of locales is
 * narrowed to ko, ja or en, and how environment variables yield such a list. Inputs sit in tables
 * beside their results. The environment comes in as a lookup function, so a case need not change
 * the process's own variables.
 */
#include "app/l10n/locale_config.h"
#include "app/l10n/system_locales.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tramelo
{
namespace
{
TEST(LocaleConfigTest, ResolvesToASupportedLanguage)
{
    // Case is ignored but the whole code has to match: "KO" gives ko, while "ko_KR" is more than a
    // language code and ends at en.
    const std::pair<const char*, const char*> cases[] = {
        { "KO", "ko" }, { "ko", "ko" }, { "Ja", "ja" }, { "en", "en" },
        { "ko_KR", "en" }, { "zh", "en" }, { "", "en" }, { "de", "en" },
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(LocaleConfig::resolveLanguageCode(code).languageCode, expected) << code;

    EXPECT_EQ(LocaleConfig::resolveLocale(std::nullopt).languageCode, "en");
    // The region plays no part in the match and is dropped from the result.
    EXPECT_EQ(LocaleConfig::resolveLocale(Locale::parse("ko-KR")), (Locale { "ko", {} }));
    EXPECT_EQ(LocaleConfig::resolveLocale(Locale::parse("ja_JP.UTF-8")), (Locale { "ja", {} }));
}

TEST(LocaleConfigTest, PreferredLanguagesGiveTheFirstSupportedOne)
{
    struct Case
    {
        std::vector<Locale> preferred;
        const char* expected;
    };
    // The list's order decides, so ko wins over a later ja; fr is passed over for ja, and no match
    // or no entry gives en.
    const Case cases[] = {
        { { Locale { "fr", "FR" }, Locale { "ja", "JP" } }, "ja" },
        { { Locale { "ko", "KR" }, Locale { "ja", {} } }, "ko" },
        { { Locale { "KO", {} } }, "ko" },
        { { Locale { "fr", {} }, Locale { "de", {} } }, "en" },
        { {}, "en" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocaleConfig::resolvePreferredLocales(c.preferred), (Locale { c.expected, {} })) << c.expected;
}

TEST(LocaleConfigTest, ParsesLanguageTags)
{
    EXPECT_EQ(Locale::parse("ko_KR.UTF-8"), (Locale { "ko", "KR" }));
    EXPECT_EQ(Locale::parse("zh-Hant-TW"), (Locale { "zh", "TW" }));
    EXPECT_EQ(Locale::parse("sr_RS@latin"), (Locale { "sr", "RS" }));
    EXPECT_EQ(Locale::parse("es-419"), (Locale { "es", "419" }));
    EXPECT_EQ(Locale::parse("JA"), (Locale { "ja", {} }));
}

TEST(SystemLocalesTest, FollowsTheCLibraryOrder)
{
    struct Case
    {
        std::map<std::string, std::string> environment;
        std::vector<std::string> expected;
    };
    // The colon-separated LANGUAGE goes ahead of the locale's own language: "fr:ja_JP" with LANG
    // de_DE gives fr, ja, de. Of LC_ALL, LC_MESSAGES and LANG only the first one set counts, in
    // that order.
    const Case cases[] = {
        { { { "LANGUAGE", "fr:ja_JP" }, { "LANG", "de_DE.UTF-8" } }, { "fr", "ja", "de" } },
        { { { "LC_ALL", "ko_KR.UTF-8" }, { "LC_MESSAGES", "ja_JP" }, { "LANG", "en_US" } }, { "ko" } },
        { { { "LC_MESSAGES", "ja_JP" }, { "LANG", "en_US" } }, { "ja" } },
        // LANGUAGE does not apply while the locale is "C".
        { { { "LANGUAGE", "ko" }, { "LANG", "C.UTF-8" } }, {} },
        { { { "LANGUAGE", "ko" } }, {} },
        { {}, {} },
    };
    for (const auto& c : cases)
    {
        const auto locales = systemPreferredLocales([&c](const char* name) -> const char*
        {
            const auto found = c.environment.find(name);
            // Null stands for an unset variable, as with getenv.
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        std::vector<std::string> codes;
        for (const auto& locale : locales)
            codes.push_back(locale.languageCode);
        EXPECT_EQ(codes, c.expected);
    }
}

} // namespace
} // namespace tramelo
