#include "tests/runner/end_to_end_fixtures.h"

#include <map>
#include <regex>

namespace tramelo
{
namespace
{

// What the running program holds that a closed editor must give back: its
// descriptors by target, its threads by name and the X windows on its display.
struct ProgramHoldings
{
    std::map<std::string, int> descriptors, threads;
    int windows = 0;

    // Nothing of any kind more than the other holds.
    bool fitsWithin(const ProgramHoldings& other) const
    {
        const auto within = [](const std::map<std::string, int>& mine, const std::map<std::string, int>& theirs) {
            return std::all_of(mine.begin(), mine.end(), [&theirs](const auto& entry) {
                const auto found = theirs.find(entry.first);
                return found != theirs.end() && entry.second <= found->second;
            });
        };
        return within(descriptors, other.descriptors) && within(threads, other.threads) && windows <= other.windows;
    }
};

// What one holds that the other does not, one line each.
std::string holdingsDifference(const ProgramHoldings& before, const ProgramHoldings& after)
{
    std::ostringstream text;
    const auto compare = [&text](const char* kind, const std::map<std::string, int>& a, const std::map<std::string, int>& b) {
        std::map<std::string, int> change;
        for (const auto& [name, count] : a)
            change[name] -= count;
        for (const auto& [name, count] : b)
            change[name] += count;
        for (const auto& [name, count] : change)
            if (count != 0)
                text << "\n  " << kind << " " << name << ": " << (count > 0 ? "+" : "") << count;
    };
    compare("descriptor", before.descriptors, after.descriptors);
    compare("thread", before.threads, after.threads);
    if (before.windows != after.windows)
        text << "\n  X windows: " << before.windows << " -> " << after.windows;
    return text.str();
}

// A session that opens, plays, edits and closes a project again and again.
class LongSessionEndToEndTest : public SignedInLibraryTest
{
protected:
    ProgramHoldings holdings() const
    {
        ProgramHoldings held;
        const auto proc = std::filesystem::path("/proc") / std::to_string(child);
        static const std::regex inode(R"(\[\d+\])");
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(proc / "fd", error))
            // Pipes and sockets named by kind: a new one of a kind is as much a leak as its inode.
            ++held.descriptors[std::regex_replace(std::filesystem::read_symlink(entry.path(), error).string(), inode, "[]")];
        for (const auto& entry : std::filesystem::directory_iterator(proc / "task", error))
        {
            std::string name;
            std::getline(std::ifstream(entry.path() / "comm"), name);
            ++held.threads[name];
        }
        if (const XConnection x(xvfb.getDisplayName()); x.isOpen())
            held.windows = x.windowCount();
        return held;
    }

    std::string metronomeTitle() const
    {
        const auto shown = testing::findShown(testing::readComponentMap(mapFile()), withId("daw.transport.metronome"));
        return shown.has_value() ? shown->title : std::string();
    }

    // Open, play a moment and stop, an edit, the Compressor's page, the
    // export panel and the project settings opened and closed, then Back.
    ::testing::AssertionResult oneRound(const std::string& project)
    {
        if (auto opened = openProjectTile(project, "the project's tile", playPause("Play")); ! opened)
            return opened;
        const double startedAt = pillPosition().value_or(0.0);
        if (auto played = pressUntil(playPause("Play"), "Play", shows(playPause("Pause"))); ! played)
            return played;
        if (! pumpUntil([&] { return pillPosition().value_or(0.0) >= startedAt + 0.5; }, stepLimitMs))
            return ::testing::AssertionFailure() << "the playhead did not move";
        if (auto paused = pressUntil(playPause("Pause"), "Pause", shows(playPause("Play"))); ! paused)
            return paused;
        const auto metronome = metronomeTitle();
        if (auto edited = pressUntil(withId("daw.transport.metronome"), "the metronome", [&] { return metronomeTitle() != metronome; }); ! edited)
            return edited;

        const std::vector<std::tuple<Match, std::string, std::function<bool()>>> steps {
            { withId("timeline_tablet_row_header_0"), "Drums' header", shows(withId("timeline_row_tab_effects_tab_0")) },
            { withId("timeline_row_tab_effects_tab_0"), "the Effects tab", shows(withId("row_device_chain")) },
            { withId("device_effect_Compressor#1"), "the Compressor", shows(withId("tablet_right_row_fx_params_0_0")) },
            { withId("audio_editor_export_button"), "Export", shows(withId("export_settings_panel")) },
            { withId("audio_editor_export_button"), "Export again", hides(withId("export_settings_panel")) },
            { withId("audio_editor_project_settings_button"), "the settings button", shows(withId("project_settings_dialog")) },
            { withId("project_settings_close_button"), "the settings' close button", hides(withId("project_settings_dialog")) },
            { withId("audio_editor_back_button"), "Back", shows(withId("device_project_" + project)) },
        };
        for (const auto& [matches, what, effect] : steps)
            if (auto pressed = pressUntil(matches, what, effect); ! pressed)
                return pressed;
        return ::testing::AssertionSuccess();
    }
};

// After a first round has made what the program keeps for the session, each
// further round gives back every descriptor, thread and window it took.
TEST_F(LongSessionEndToEndTest, RoundsOfOpeningPlayingAndClosingAProjectGiveBackTheirDescriptorsThreadsAndWindows)
{
    const auto project = addProjectWithClips("Long Take", { "Drums", "Bass" }, { { 0, 0, 4000 }, { 1, 1000, 3000 } });
    saveFirstRowEffects("Long Take", { { "Compressor", false }, { "Delay", false } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));

    ASSERT_TRUE(oneRound(project)) << "the warm-up round";
    // A thread or descriptor of the closing editor still going at this look
    // only makes the check of its kind more lenient, never fail.
    const auto warm = holdings();
    for (int round = 1; round <= 2; ++round)
    {
        ASSERT_TRUE(oneRound(project)) << "round " << round;
        ProgramHoldings now;
        EXPECT_TRUE(pumpUntil([&] { return (now = holdings()).fitsWithin(warm); }, stepLimitMs))
            << "after round " << round << " the program holds more than after the warm-up:" << holdingsDifference(warm, now);
    }

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
