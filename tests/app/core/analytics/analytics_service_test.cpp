/*
 * Exercises the analytics service against a recording sink, and for the first-project event also
 * against a preferences file in a temporary folder. Calls are awaited before the recorded events
 * are counted, so a test sees the finished effect. Whether the event was already sent is a flag
 * per distinct id in that file, which is what service instances on the same path share.
 */
#include "app/core/analytics/analytics_service.h"

#include "app/core/preferences_store.h"
#include "tests/app/screens/signed_in_shell/recording_analytics_sink.h"
#include "tests/support/awaiting_test.h"
#include "tests/support/temporary_folder.h"

#include <fstream>
#include <stdexcept>

namespace tramelo
{
namespace
{
class FirstProjectRecordTest : public testing::AwaitingTest
{
protected:
    // One call; answers whether it sent "first_project_created" for this project.
    bool sends(AnalyticsService& service, const std::string& projectId, const std::string& distinctId)
    {
        // Comparing counts tells a suppressed call from a sent one, since the sink keeps the
        // events of earlier calls too.
        const auto before = recording->events.size();
        await(service.trackFirstProjectCreated(projectId, distinctId));
        if (recording->events.size() == before)
            return false;
        EXPECT_EQ(recording->events.back(), (std::pair<std::string, Json>("first_project_created", Json { { "project_id", projectId } })));
        return true;
    }

    testing::ScopedAnalyticsRecording recording;
    testing::TemporaryFolder folder;
    // Stays below folder: members are initialised in declaration order, and this path is built
    // from it.
    std::filesystem::path file = folder / "preferences.json";
};

TEST_F(FirstProjectRecordTest, SendsOncePerDistinctIdAcrossRestartsOnOnePreferencesFile)
{
    struct Call
    {
        const char* what;
        int instance; // 0: before the restart, 1: after it
        const char* projectId;
        const char* distinctId;
        bool sent;
    };
    const Call calls[] = {
        { "a user's first project", 0, "p1", "u1", true },
        { "that user's second project", 0, "p2", "u1", false },
        { "the same user after a restart", 1, "p3", "u1", false },
        { "the same user with blanks around the id", 1, "p4", "  u1 ", false },
        { "another user after the restart", 1, "p5", "u2", true },
        { "nobody signed in: this device", 1, "p6", "", true },
        { "a blank id is this device too", 0, "p7", " \t", false },
    };

    // Both exist before the first call, so the second cannot rely on a copy read at construction:
    // p3 is held back only if it sees the flag written through the first. The last row goes the
    // opposite way, with p6 sent by the second instance silencing p7 in the first.
    AnalyticsService before(file);
    AnalyticsService after(file);
    AnalyticsService* instances[] = { &before, &after };
    for (const auto& c : calls)
        EXPECT_EQ(sends(*instances[c.instance], c.projectId, c.distinctId), c.sent) << c.what;

    const auto stored = PreferencesStore::open(file);
    EXPECT_EQ(stored.getBool("tramelo.analytics.first_project_created.u1"), true);
    EXPECT_EQ(stored.getBool("tramelo.analytics.first_project_created.u2"), true);
    EXPECT_EQ(stored.getBool("tramelo.analytics.first_project_created.device"), true);
}

TEST_F(FirstProjectRecordTest, AnUnreadablePreferencesFileFailsTheCallAndIsLeftAlone)
{
    // The inner folder shows whether the service removed or replaced what it could not read.
    std::filesystem::create_directories(file / "inner"); // a folder where the file should be
    AnalyticsService service(file);
    EXPECT_THROW(await(service.trackFirstProjectCreated("p1", "u1")), std::runtime_error);
    EXPECT_TRUE(recording->events.empty()) << "nothing is sent that could not be remembered as sent";
    EXPECT_TRUE(std::filesystem::is_directory(file / "inner"));
}

TEST_F(FirstProjectRecordTest, ADamagedPreferencesFileIsKeptBesideAndTheRecordIsStored)
{
    {
        // The scope closes the stream, so the text is on disk before the service reads it.
        std::ofstream out(file);
        out << "not json";
    }
    AnalyticsService service(file);
    await(service.trackFirstProjectCreated("p1", "u1"));
    await(service.trackFirstProjectCreated("p1", "u1"));
    EXPECT_EQ(recording->events.size(), 1u) << "sent once, and remembered as sent";
    EXPECT_EQ(PreferencesStore::open(file).getBool("tramelo.analytics.first_project_created.u1"), true);
}

class AnalyticsPropertiesTest : public testing::AwaitingTest
{
protected:
    testing::ScopedAnalyticsRecording recording;
};

TEST_F(AnalyticsPropertiesTest, AbsentAndBlankValuesAreLeftOutAndTheRestKeepTheirOrder)
{
    AnalyticsEvent event { "export_failed", Json::object() };
    event.properties["project_id"] = " \t ";
    event.properties["error_code"] = "cancelled_or_failed";
    event.properties["error_message"] = nullptr;
    event.properties["row_index"] = 0;
    event.properties["note"] = "";
    event.properties["success"] = false;
    event.properties["label"] = " kept as given ";
    await(AnalyticsService::shared().track(std::move(event)));
    ASSERT_EQ(recording->events.size(), 1u);
    // Comparing the dumped text makes key order count. Zero and false are values and stay; null,
    // empty and blank strings go; the label keeps its spaces.
    EXPECT_EQ(recording->events[0].second.dump(), R"({"error_code":"cancelled_or_failed","row_index":0,"success":false,"label":" kept as given "})");
}

} // namespace
} // namespace tramelo
