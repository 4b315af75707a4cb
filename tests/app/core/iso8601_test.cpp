#include "app/core/iso8601.h"
#include "app/helpers/project_version_store.h"
#include "app/l10n/l10n.h"
#include "app/screens/projects/project_tile_texts.h"
#include "tests/app/core/scoped_environment.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>

namespace tramelo
{
namespace
{
constexpr const char* zones[] = { "UTC", "Asia/Seoul", "Pacific/Chatham", "America/St_Johns" };

// Runs the body once in each zone, and puts the process's zone back after.
template <typename Body>
void inEveryZone(Body&& body)
{
    {
        testing::ScopedEnvironment environment;
        for (const auto* zone : zones)
        {
            environment.set("TZ", zone);
            ::tzset();
            SCOPED_TRACE(zone);
            body(std::string(zone));
        }
    }
    ::tzset();
}

// A time with a zone names the same moment wherever the program runs; the
// stored files hold every form here (our writer's, other peers', older ones).
TEST(Iso8601, ZonedTextsReadAsTheSameMomentInEveryZone)
{
    struct Case
    {
        const char* text;
        std::int64_t utcMs;
    };
    const Case cases[] = {
        { "2024-03-05T14:07:00.123Z", 1'709'647'620'123 },
        { "2024-03-05T14:07:00.123+14:00", 1'709'597'220'123 },
        { "2024-03-05T14:07:00.123-12:00", 1'709'690'820'123 },
        { "2024-03-05T14:07:00.123+0530", 1'709'627'820'123 },
        { "2024-03-05T14:07:00.123456Z", 1'709'647'620'123 }, // microseconds: the millisecond is kept
        { "2024-03-05T14:07:00,123Z", 1'709'647'620'123 },
        { "2024-03-05t14:07:00.123z", 1'709'647'620'123 },
        { "2024-03-05T14:07Z", 1'709'647'620'000 },
        { "20240305T140700Z", 1'709'647'620'000 },
        { "1969-07-20T20:17:40Z", -14'182'940'000 },
        { "1969-12-31T23:59:59.999Z", -1 },
        { "2040-06-01T00:00:00Z", 2'222'121'600'000 },
        { "2024-02-29T12:00:00Z", 1'709'208'000'000 },
        { "2000-02-29T00:00:00Z", 951'782'400'000 },
        { "2024-03-05T24:00:00Z", 1'709'683'200'000 }, // the day's end: the next midnight
    };
    inEveryZone([&](const std::string&) {
        for (const auto& c : cases)
            EXPECT_EQ(parseIso8601(c.text), std::optional<std::int64_t>(c.utcMs)) << c.text;
        for (const auto* refused : { "", "garbage", "2024-03-05T14:07:00.Z", "2024-13-05T00:00:00Z", "2024-03-05T14:60:00Z",
                                     "2024-03-05T14:07:00.123Z ", "5 minutes ago",
                                     // Fields each in range that together name no moment.
                                     "2024-02-30T00:00:00Z", "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2024-04-31T00:00:00Z",
                                     "2024-02-31", "2024-03-05T24:30:00Z", "2024-03-05T24:00:00.5Z", "2024-03-05T24:00:01",
                                     "2024-03-05T14:07:00+05:99", "2024-03-05T14:07:00-0260" })
            EXPECT_EQ(parseIso8601(refused), std::nullopt) << refused;
    });
}

// The user flies to Seoul with the program open: every shown date follows the
// zone the machine is in now, not the one it was in when the first date was shown.
TEST(Iso8601, ShownDatesFollowAZoneChangedWhileTheProgramRuns)
{
    struct Case
    {
        const char* what;
        std::function<std::string(std::int64_t)> shown;
        const char* inUtc;
        const char* inSeoul;
    };
    const L10nContext english { Locale { "en", {} }, nullptr };
    const Case cases[] = {
        { "local parts",
          [](std::int64_t ms) {
              const auto parts = localParts(ms);
              return std::to_string(parts.tm_mday) + " " + std::to_string(parts.tm_hour);
          },
          "5 14", "5 23" },
        { "last opened", [](std::int64_t ms) { return formatLastOpened(ms); }, "2024.03.05 14:07", "2024.03.05 23:07" },
        { "restored label", [](std::int64_t ms) { return ProjectVersionStore::restoredLabelFor(ms); }, "2024-03-05 14.07",
          "2024-03-05 23.07" },
        { "time of day", [&english](std::int64_t ms) { return L10n::timeOfDay(english, ms); }, "2:07 PM", "11:07 PM" },
    };
    constexpr std::int64_t march5At1407Utc = 1'709'647'620'123;
    for (const auto& c : cases)
    {
        {
            testing::ScopedEnvironment environment;
            environment.set("TZ", "UTC");
            ::tzset();
            EXPECT_EQ(c.shown(march5At1407Utc), c.inUtc) << c.what;
            // Only the zone changes: nothing here tells the C library to read it again.
            environment.set("TZ", "Asia/Seoul");
            EXPECT_EQ(c.shown(march5At1407Utc), c.inSeoul) << c.what;
        }
        ::tzset();
    }
}

// Without a zone the text names the local time of the running machine
// ("updatedAt" of project documents is written that way).
TEST(Iso8601, TextsWithoutZoneReadAsLocalTime)
{
    const std::map<std::string, std::int64_t> march5At1407 = {
        { "UTC", 1'709'647'620'123 },
        { "Asia/Seoul", 1'709'615'220'123 },
        { "Pacific/Chatham", 1'709'598'120'123 },
        { "America/St_Johns", 1'709'660'220'123 },
    };
    inEveryZone([&](const std::string& zone) { EXPECT_EQ(parseIso8601("2024-03-05T14:07:00.123"), march5At1407.at(zone)); });
}

// The writer gives UTC with milliseconds and "Z" whatever the zone, and the
// reader takes it back to the same millisecond, before 1970 and after 2038 too.
TEST(Iso8601, WrittenTimesReadBackExactly)
{
    struct Case
    {
        std::int64_t utcMs;
        const char* text;
    };
    const Case cases[] = {
        { 0, "1970-01-01T00:00:00.000Z" },
        { -1, "1969-12-31T23:59:59.999Z" },
        { -1'001, "1969-12-31T23:59:58.999Z" },
        { 1'709'647'620'007, "2024-03-05T14:07:00.007Z" },
        { 2'147'483'648'000, "2038-01-19T03:14:08.000Z" },
        { 253'402'300'799'999, "9999-12-31T23:59:59.999Z" },
    };
    inEveryZone([&](const std::string&) {
        for (const auto& c : cases)
        {
            EXPECT_EQ(formatIso8601Utc(c.utcMs), c.text);
            EXPECT_EQ(parseIso8601(formatIso8601Utc(c.utcMs)), c.utcMs) << c.text;
        }
    });
}

} // namespace
} // namespace tramelo
