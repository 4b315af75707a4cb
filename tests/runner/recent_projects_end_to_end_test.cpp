#include "tests/runner/end_to_end_fixtures.h"

namespace tramelo
{
namespace
{
using RecentProjectsEndToEndTest = SignedInLibraryTest;

// The user's shared-cache copy is listed under Recent, but such a copy opens
// only through the cloud, which this build lacks: pressing its entry says so
// instead of leaving a tile that does nothing.
TEST_F(RecentProjectsEndToEndTest, ARecentSharedCopySaysWhyItDoesNotOpen)
{
    const auto root = library.parent_path().parent_path();
    const auto copy = root / ".shared_cloud_cache_v1" / sha256Hex(userId) / "Shared Song";
    std::filesystem::create_directories(copy / "audio");
    const auto id = ProjectManager::nextProjectId();
    const std::int64_t openedAt = 1709647620000;
    std::ofstream(copy / "project.json") << encodeJsonText(Json { { "version", 1 }, { "name", "Shared Song" },
                                                                  { "createdAt", openedAt - 1000 }, { "lastOpenedAt", openedAt },
                                                                  { "tempoBpm", 120 }, { "tracks", Json::array() },
                                                                  { "projectId", id }, { "cloudProjectId", "c1" },
                                                                  { "cloudAccountId", userId }, { "libraryAccountId", userId } });
    const Json entry { { "kind", "shared" }, { "local_project_id", id }, { "directory", copy.string() },
                       { "opened_at", "2024-03-05T14:07:00.000Z" }, { "account_id", userId }, { "cloud_project_id", "c1" } };
    std::filesystem::create_directories(root / ".project-library");
    std::ofstream(root / ".project-library" / "recent-v1.json")
        << encodeJsonText(Json { { "version", 2 }, { "bootstrapped", true }, { "entries", Json::array({ entry }) },
                                 { "deleted_cloud_references", Json::array() } });

    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(press(railButton("Projects"), "the Projects tab"));
    // Recent is the first of the library's two segments.
    const auto firstSegment = [](juce::Rectangle<int> tabs) { return juce::Point<int>(tabs.getX() + tabs.getWidth() / 4, tabs.getCentreY()); };
    const Match recentCopy = [](const auto& c) { return c.id.starts_with("recent_project_") && c.title == "Open recent project Shared Song"; };
    ASSERT_TRUE(pressUntil(withId("library_navigation_tabs"), "the Recent tab", shows(recentCopy), firstSegment))
        << "the shared copy is not listed under Recent";
    ASSERT_TRUE(press(recentCopy, "the shared copy's Recent entry"));
    EXPECT_TRUE(awaitShown(withTitle("This shared project opens from the cloud, which is not available in this version."), stepLimitMs, false)
                    .has_value())
        << "the press was not answered";
    EXPECT_FALSE(testing::findShown(testing::readComponentMap(mapFile()), withId("audio_editor_screen")).has_value());
    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The library's options menu sorts its tiles by name, and back by the last
// opening; a sort once chosen holds until the other is.
TEST_F(RecentProjectsEndToEndTest, TheOptionsMenuSortsTheLibraryByNameAndBackByTheLastOpening)
{
    const auto zebra = addProject("Zebra Song", { "Drums" });
    const auto amber = addProject("Amber Song", { "Drums" });
    // Zebra was opened a day after Amber.
    const auto file = library / "Zebra Song" / "project.json";
    auto document = Json::parse(std::string(std::istreambuf_iterator<char>(std::ifstream(file).rdbuf()), {}));
    document["lastOpenedAt"] = document["lastOpenedAt"].get<std::int64_t>() + 86400000;
    std::ofstream(file) << encodeJsonText(document);

    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + amber))));
    // Which of the two tiles comes first on the settled screen: rows top down, each left to right.
    const auto listedFirst = [&]() -> std::string {
        const auto a = awaitShown(withId("device_project_" + amber), stepLimitMs, false);
        const auto z = awaitShown(withId("device_project_" + zebra), stepLimitMs, false);
        if (! a.has_value() || ! z.has_value())
            return "neither";
        const auto place = [](juce::Rectangle<int> b) { return std::make_pair(b.getY(), b.getX()); };
        return place(a->bounds) < place(z->bounds) ? "Amber Song" : "Zebra Song";
    };
    EXPECT_EQ(listedFirst(), "Zebra Song") << "the last opened first";

    const struct
    {
        int row;
        const char* choice;
        const char* first;
    } choices[] = { { 1, "Sort alphabetically", "Amber Song" }, { 0, "Sort by recent", "Zebra Song" } };
    for (const auto& c : choices)
    {
        SCOPED_TRACE(c.choice);
        ASSERT_TRUE(pressUntil(withId("project-tools-button"), "the options button", shows(withId("project_menu"))));
        // The menu's rows share its height and are painted, not components of their own.
        const auto row = [&c](juce::Rectangle<int> menu) {
            return juce::Point<int>(menu.getX() + 40, menu.getY() + menu.getHeight() * (2 * c.row + 1) / 4);
        };
        ASSERT_TRUE(pressUntil(withId("project_menu"), c.choice, hides(withId("project_menu")), row));
        EXPECT_TRUE(pumpUntil([&] { return listedFirst() == c.first; }, stepLimitMs)) << "first listed: " << listedFirst();
    }
    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
