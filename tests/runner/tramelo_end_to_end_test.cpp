#include "tests/runner/end_to_end_fixtures.h"
#include "tests/support/browser_stand_in.h"

#include "app/core/text_units.h"
#include "app/ffmpeg/ffprobe_kit.h"
#include "app/helpers/media/desktop_file_actions.h"
#include "embedding/media_tool_input.h"

#include <cctype>
#include <deque>
#include <ostream>

namespace tramelo
{
namespace
{

TEST_F(TrameloEndToEndTest, StartsShowsTheRootScreenAndClosesCleanly)
{
    enum class Close
    {
        windowManager,     // WM_DELETE_WINDOW, the close button of a window manager
        terminationSignal  // SIGTERM, a session ending
    };

    for (const auto close : { Close::windowManager, Close::terminationSignal })
    {
        SCOPED_TRACE(close == Close::windowManager ? "WM_DELETE_WINDOW" : "SIGTERM");
        std::filesystem::remove(home / "startup-probe.jsonl");
        launch({ (home / "Song One.tramelo").string() });
        XConnection x(xvfb.getDisplayName());
        ASSERT_TRUE(x.isOpen());

        // The window exists hidden first, and shows only with its first frame.
        // Under a bare X server JUCE may briefly show a small helper window named
        // after the program; the main window is the one of at least its minimum size.
        // A loaded machine may show the window before it reaches its place, so
        // wait for the place rather than judging the first sighting.
        const juce::Rectangle<int> expectedBounds(10, 10, 1440, 900);
        std::optional<XConnection::Found> window;
        const bool placed = pumpUntil([&] {
            window = x.findWindow("tramelo");
            return window.has_value() && window->viewable && window->bounds == expectedBounds;
        }, 20000);
        ASSERT_TRUE(window.has_value() && window->viewable) << "the window never appeared";
        ASSERT_TRUE(placed) << window->bounds.toString();

        // The root screen: the signed-out page, dark at its corners with the
        // sign-in form drawn over its backdrop (the launch splash has no ink).
        juce::Image shot;
        const bool drawn = pumpUntil([&] {
            shot = xvfb.captureScreen(window->bounds);
            if (shot.isNull())
                return false;
            const auto corner = shot.getPixelAt(5, 5);
            return corner.getBrightness() < 0.2f && shot.getPixelAt(1430, 890).getBrightness() < 0.2f
                   && ! testing::findInkBounds(shot, corner, 8).isEmpty();
        }, 20000);
        testing::saveDebugPng(shot, "tramelo_root_screen");
        ASSERT_TRUE(drawn) << "the root screen never reached the screen";

        // The start-up probe saw the same first frame.
        const auto probeFile = juce::File((home / "startup-probe.jsonl").string());
        EXPECT_TRUE(pumpUntil([&] { return probeFile.loadFileAsString().contains("\"first_frame\""); }, 20000))
            << probeFile.loadFileAsString();

        if (close == Close::windowManager)
            x.sendDeleteWindow(window->window);
        else
            ::kill(child, SIGTERM);
        ASSERT_EQ(awaitExit(), std::optional<int>(0));
    }
}

// A start on a display that no X server holds ends at once, and its error
// output says which display it could not open: the exit status alone tells
// nobody why no window came.
TEST_F(TrameloEndToEndTest, AStartWithoutAnXServerNamesTheDisplayItCouldNotOpen)
{
    int number = 700;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))
           || std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    const auto display = ":" + std::to_string(number);
    const auto printed = withErrorOutputInAFile([&] { launch({}, { "DISPLAY=" + display }); });
    ASSERT_EQ(awaitExit(), std::optional<int>(1));
    const auto text = printed.loadFileAsString().toStdString();
    EXPECT_NE(text.find("on the X display \"" + display + "\""), std::string::npos) << text;
}

// Under a file size limit the first writes (the start-up probe's lines,
// the language rewritten as stored) fail as on a full disk; the program runs
// on, and what it could not rewrite stays as it was.
TEST_F(TrameloEndToEndTest, WritesPastTheFileSizeLimitFailWithoutEndingTheProgram)
{
    const auto preferences = home / "config" / "tramelo" / "preferences.json";
    std::filesystem::create_directories(preferences.parent_path());
    const std::string stored = "{\n  \"language_code\": \"KO\"\n}\n";
    std::ofstream(preferences) << stored;
    startThrough = { "/usr/bin/prlimit", "--fsize=16", "--" };
    launch({});
    XConnection x(xvfb.getDisplayName());
    ASSERT_TRUE(x.isOpen());

    // The close goes to the main window, of at least its minimum size: a
    // helper window of JUCE's shown first under load would take it and do nothing.
    const auto isMainWindow = [](const std::optional<XConnection::Found>& found) {
        return found.has_value() && found->viewable && found->bounds.getWidth() >= 1180 && found->bounds.getHeight() >= 720;
    };
    int status = 0;
    bool ended = false;
    std::optional<XConnection::Found> window;
    pumpUntil([&] {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        window = x.findWindow("tramelo");
        return ended || isMainWindow(window);
    }, 20000);
    if (ended)
        child = -1;
    ASSERT_FALSE(ended) << "ended at start, " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit status " + std::to_string(WEXITSTATUS(status)));
    ASSERT_TRUE(isMainWindow(window)) << "the main window never appeared";

    x.sendDeleteWindow(window->window);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));
    std::ifstream file(preferences);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), stored);
}

// A later start hands its link to the first program and ends; the first
// keeps running. Both where the runtime folder lives.
TEST_F(TrameloEndToEndTest, ALaterStartHandsItsLinkToTheFirstAndEnds)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> environment;
        std::filesystem::path folder;
    };
    const Case cases[] = {
        { "XDG_RUNTIME_DIR", { "XDG_RUNTIME_DIR=" + (home / "run").string() }, home / "run" / "tramelo" },
        { "private cache folder", {}, home / "cache" / "tramelo" },
    };
    std::filesystem::create_directories(home / "run");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto socket = c.folder / "instance.sock";
        // A socket left by a program that ended without removing it.
        std::filesystem::create_directories(c.folder);
        testing::bindStaleSocket(socket);

        launch({}, c.environment);
        const auto listening = [&] {
            return SingleInstance::sendToRunningInstance(socket, {}) == SingleInstance::Delivery::delivered;
        };
        ASSERT_TRUE(pumpUntil(listening, 20000)) << "the first program never listened";
        struct stat info {};
        ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::lstat(c.folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        const auto second = spawn({ "tramelo://projects/g1/members/p9" }, c.environment);
        EXPECT_EQ(awaitExitOf(second, 5000), std::optional<int>(0));
        const auto overLong = spawn({ "tramelo://projects/" + std::string(SingleInstance::maxMessageBytes, 'g') }, c.environment);
        EXPECT_EQ(awaitExitOf(overLong, 5000), std::optional<int>(1)) << "refused by the first";
        EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the first program still runs";

        ::kill(child, SIGTERM);
        ASSERT_EQ(awaitExit(), std::optional<int>(0));
        EXPECT_FALSE(std::filesystem::exists(socket)) << "the first program removes its socket";
    }
}

// Two starts at once, as two bundles opened together make them: whichever
// takes its turn first is the program, the other hands its start to it and
// ends, rather than both finding nobody listening and both running.
TEST_F(TrameloEndToEndTest, TwoStartsAtOnceMakeOneProgram)
{
    const pid_t starts[] = { spawn({}), spawn({ "tramelo://projects/g1/members/p9" }) };
    ASSERT_GT(starts[0], 0);
    ASSERT_GT(starts[1], 0);
    int status = 0;
    int ended = -1;
    const bool oneEnded = pumpUntil([&] {
        for (int i = 0; i < 2 && ended < 0; ++i)
            if (::waitpid(starts[i], &status, WNOHANG) == starts[i])
                ended = i;
        return ended >= 0;
    }, 30000);
    // The fixture ends whichever still runs.
    child = starts[ended == 0 ? 1 : 0];
    if (! oneEnded)
    {
        ::kill(starts[1], SIGKILL);
        ::waitpid(starts[1], nullptr, 0);
    }
    ASSERT_TRUE(oneEnded) << "both ran as programs of their own";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the program still runs";
    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

TEST_F(TrameloWindowFlowTest, CreatesAnAccountWithTheMailedCodeCompletesTheProfileAndReachesTheShell)
{
    const std::string email = "river@example.com";
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    // The signed-out pages offer the language from the first one on.
    EXPECT_TRUE(awaitShown(withTitle("Language")).has_value()) << "no language selector on the sign-in page";

    ASSERT_TRUE(createAccountWithTheMailedCode(email, "Sup3r-secret!"));

    ASSERT_TRUE(typeInto("Username", "river_2"));
    ASSERT_TRUE(chooseTheFirstMusicProfile());
    ASSERT_TRUE(awaitShown([](const auto& c) { return c.type.ends_with("MusicAnchor") && c.title != "Select one"; }).has_value())
        << "the chosen music profile does not show";
    // The terms were not ticked when the account was made: the form asks for them.
    ASSERT_TRUE(press(withTitle("Agree to all."), "Agree to all."));
    ASSERT_TRUE(pressUntil(withTitle("Done"), "Done", reaches("signed_in_shell")));

    // The backend holds what was entered: a confirmed address and the finished profile.
    const auto user = backend->server->store().findUserByEmail(email);
    ASSERT_TRUE(user.has_value());
    EXPECT_TRUE(user->emailVerified);
    const auto profile = Json::parse(user->profile, nullptr, false);
    EXPECT_EQ(profile.value("username", ""), "river_2") << user->profile;
    EXPECT_FALSE(profile.value("accepted_terms_version", "").empty()) << "accepted on the profile form: " << user->profile;

    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));
}

// The profile form's birthday row opens the date picker; the date its Done
// keeps shows in the row and is saved with the finished profile.
TEST_F(TrameloWindowFlowTest, ABirthdayPickedOnTheProfileFormIsSavedWithTheProfile)
{
    const std::string email = "lake@example.com";
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(createAccountWithTheMailedCode(email, "Sup3r-secret!"));
    ASSERT_TRUE(typeInto("Username", "lake_3"));
    ASSERT_TRUE(chooseTheFirstMusicProfile());

    const auto birthday = fieldLabelled("Birthday (yyyy.mm.dd)");
    ASSERT_TRUE(pressUntil(birthday, "the birthday row", shows(withTitle("Previous month"))));
    // The picker's barrier covers the form: its Done is the one that can be pressed.
    const Match pickerDone = [](const auto& c) { return c.title == "Done" && c.reachable; };
    ASSERT_TRUE(pressUntil(pickerDone, "the picker's Done", hides(withTitle("Previous month"))));
    ASSERT_TRUE(pumpUntil([&] {
        const auto row = testing::findShown(testing::readComponentMap(mapFile()), birthday);
        return row.has_value() && row->characters == 10;
    }, stepLimitMs)) << "the row shows no yyyy.mm.dd date";

    ASSERT_TRUE(press(withTitle("Agree to all."), "Agree to all."));
    ASSERT_TRUE(pressUntil(withTitle("Done"), "Done", reaches("signed_in_shell")));
    const auto user = backend->server->store().findUserByEmail(email);
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->birthdate.size(), 10U) << "saved birthday: \"" << user->birthdate << "\"";

    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));
}

// A new user's first session in one run: an account made with the mailed
// code and its profile, the welcome tour, a demo opened and left, a new
// project left with a name, a sign-out and a sign-in by user name.
TEST_F(TrameloWindowFlowTest, ANewUserSignsUpTriesADemoNamesAProjectAndSignsBackInByUsername)
{
    const std::string email = "wren@example.com";
    const std::string password = "Sup3r-secret!";
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));

    ASSERT_TRUE(createAccountWithTheMailedCode(email, password));

    ASSERT_TRUE(typeInto("Username", "wren_7"));
    ASSERT_TRUE(chooseTheFirstMusicProfile());
    ASSERT_TRUE(press(withTitle("Agree to all."), "Agree to all."));
    ASSERT_TRUE(pressUntil(withTitle("Done"), "Done", reaches("signed_in_shell")));

    // The welcome tour comes first for a new account: "Next" through its
    // pages, each press once the page it brings has settled on the screen.
    const auto tour = awaitShown(withId("remote-welcome-onboarding"));
    ASSERT_TRUE(tour.has_value()) << "no welcome tour for a new account";
    const auto tourButton = withId("onboarding-primary-button");
    for (int page = 0; page < 3; ++page)
    {
        SCOPED_TRACE("tour page " + std::to_string(page + 1));
        const auto before = xvfb.captureScreen(tour->bounds);
        ASSERT_TRUE(press(tourButton, "the tour's Next"));
        juce::Image last;
        int steadyLooks = 0;
        const bool turned = pumpUntil([&] {
            const auto now = xvfb.captureScreen(tour->bounds);
            if (now.isNull() || testing::countDifferentPixels(now, before, 8) == 0)
                return false;
            steadyLooks = ! last.isNull() && testing::countDifferentPixels(now, last, 8) == 0 ? steadyLooks + 1 : 0;
            last = now;
            return steadyLooks >= 3;
        }, stepLimitMs);
        if (! turned)
            leaveScreenForAPerson();
        ASSERT_TRUE(turned) << "the tour did not turn its page";
    }
    ASSERT_TRUE(pressUntil([](const auto& c) { return c.id == "onboarding-primary-button" && c.title == "Get Started!"; }, "Get Started!",
                           hides(withId("remote-welcome-onboarding"))));

    // A demo opens in the editor and is left with Back.
    const Match demoTile = [](const auto& c) { return c.id.starts_with("demo_tile_assets/demo_projects/"); };
    ASSERT_TRUE(pressUntil([](const auto& c) { return c.title == "Demos" && c.type.ends_with("RailIconButton"); }, "the Demos tab",
                           shows(demoTile)));
    ASSERT_TRUE(pressUntil(demoTile, "a demo tile", shows(withId("audio_editor_screen"))));
    // Back pressed while the loading layer is up would leave before the session began.
    ASSERT_TRUE(pumpUntil(editorLoaded(), stepLimitMs)) << "the demo never finished loading";
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back from the demo", hides(withId("audio_editor_screen"))));

    // A new project is named on the way out.
    const Match untitledOpen = [](const auto& c) { return c.id == "audio_editor_screen" && c.title == "Untitled Project"; };
    ASSERT_TRUE(pressUntil([](const auto& c) { return c.title == "New Project" && c.type.ends_with("RailIconButton"); }, "New Project",
                           shows(untitledOpen)));
    ASSERT_TRUE(pumpUntil(editorLoaded(), stepLimitMs)) << "the new project never finished loading";
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back from the new project", shows(ofType("ProjectNameInputDialog"))));
    ASSERT_TRUE(typeInto("Project name", "First Light"));
    ASSERT_TRUE(input.key("Return"));
    ASSERT_TRUE(pumpUntil(hides(withId("audio_editor_screen")), stepLimitMs)) << "the editor stayed open";
    ASSERT_TRUE(pressUntil([](const auto& c) { return c.title == "Projects" && c.type.ends_with("RailIconButton"); }, "the Projects tab",
                           shows(withId("library_navigation_tabs"))));
    const auto firstSegment = [](juce::Rectangle<int> tabs) { return juce::Point<int>(tabs.getX() + tabs.getWidth() / 4, tabs.getCentreY()); };
    ASSERT_TRUE(pressUntil(withId("library_navigation_tabs"), "the Recent tab",
                           shows([](const auto& c) {
                               return c.id.starts_with("recent_project_") && c.title == "Open recent project First Light";
                           }),
                           firstSegment))
        << "the named project is not listed under Recent";

    // Out through the account tab, and back in by the user name.
    const Match logOut = [](const auto& c) { return c.title == "Log Out" && c.type.ends_with("ShellDialogButton"); };
    ASSERT_TRUE(pressUntil([](const auto& c) { return c.title == "Account" && c.type.ends_with("RailIconButton"); }, "the Account tab",
                           shows(logOut)));
    ASSERT_TRUE(pressUntil(logOut, "Log Out", reaches("signed_out")));
    ASSERT_TRUE(typeInto("Email or Username", "wren_7"));
    ASSERT_TRUE(typeInto("Password", password));
    ASSERT_TRUE(pressUntil(withTitle("Sign In"), "Sign In", reaches("signed_in_shell")));

    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));
}


TEST_F(SignedInLibraryTest, OpensALibraryProjectReturnsToARefreshedListAndOpensABundleFromTheCommandLine)
{
    const auto sketch = addProject("Morning Sketch", { "Drums", "Bass", "Keys" });
    const auto take = addProject("Evening Take", {});

    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab",
                           shows(withId("device_project_" + take))));

    // The editor's screen is titled with the project's name and shows a header for each row.
    const Match sketchOpen = [](const auto& c) { return c.id == "audio_editor_screen" && c.title == "Morning Sketch"; };
    ASSERT_TRUE(openProjectTile(sketch, "the Morning Sketch tile", sketchOpen));
    const auto editor = awaitShown(sketchOpen);
    ASSERT_TRUE(editor.has_value()) << "the project never opened";
    // A header card for each row, in the header column.
    for (const auto& [row, name] : { std::pair(0, "Drums"), std::pair(1, "Bass"), std::pair(2, "Keys") })
        ASSERT_TRUE(awaitShown([row, name](const auto& c) {
                        return c.id == "timeline_tablet_row_header_" + std::to_string(row) && c.title == std::string("Track header ") + name;
                    }).has_value())
            << "no header for " << name;
    testing::saveDebugPng(xvfb.captureScreen(editor->bounds), "tramelo_project_editor");

    // A project that arrives while the editor is open is listed once it closes.
    const auto late = addProject("Late Arrival", { "Vocals" });
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back", hides(withId("audio_editor_screen"))));
    ASSERT_TRUE(awaitShown(withId("device_project_" + late)).has_value()) << "the list was not refreshed after the editor closed";
    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));

    // A bundle given on the command line of the next start: imported into the
    // restored account's library and opened.
    zip::ZipWriter writer;
    writer.addFile("project.json", Json { { "name", "Bundled Song" }, { "tracks", Json::array() },
                                          { "rows", Json::array({ Json { { "rowId", 1 }, { "name", "Lead" } } }) } }.dump());
    const auto bundle = home / "incoming" / "Bundled Song.tramelo";
    std::filesystem::create_directories(bundle.parent_path());
    const auto bytes = writer.finish();
    std::ofstream(bundle, std::ios::binary) << bytes;

    launchSignedOutOrRestored({ bundle.string() });
    ASSERT_TRUE(awaitStage("signed_in_shell")) << "the session was not restored";
    EXPECT_TRUE(awaitShown([](const auto& c) { return c.id == "audio_editor_screen" && c.title == "Bundled Song"; }).has_value())
        << "the bundle was not opened";
    EXPECT_EQ(projectNames(), (std::vector<std::string> { "Bundled Song", "Evening Take", "Late Arrival", "Morning Sketch" }));
    std::ifstream source(bundle, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(source), {}), bytes) << "the bundle itself is left as it was";
    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));
}

// A new project is left with Back: its name is asked for, kept, and the
// projects screen lists it under Recent by that name.
TEST_F(SignedInLibraryTest, ANewProjectLeftWithBackIsNamedAndListedUnderRecent)
{
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());

    const Match untitledOpen = [](const auto& c) { return c.id == "audio_editor_screen" && c.title == "Untitled Project"; };
    ASSERT_TRUE(press(railButton("New Project"), "New Project"));
    ASSERT_TRUE(awaitShown(untitledOpen).has_value()) << "the new project never opened";

    ASSERT_TRUE(press(withId("audio_editor_back_button"), "Back"));
    ASSERT_TRUE(awaitShown(ofType("ProjectNameInputDialog")).has_value()) << "Back asked for no name";
    ASSERT_TRUE(typeInto("Project name", "Night Drive"));
    ASSERT_TRUE(input.key("Return"));
    ASSERT_TRUE(pumpUntil(hides(withId("audio_editor_screen")), stepLimitMs)) << "the editor stayed open";
    EXPECT_EQ(projectNames(), std::vector<std::string> { "Night Drive" });

    ASSERT_TRUE(press(railButton("Projects"), "the Projects tab"));
    // Recent is the first of the library's two segments.
    const auto firstSegment = [](juce::Rectangle<int> tabs) { return juce::Point<int>(tabs.getX() + tabs.getWidth() / 4, tabs.getCentreY()); };
    ASSERT_TRUE(press(withId("library_navigation_tabs"), "the Recent tab", firstSegment));
    const Match recentNightDrive = [](const auto& c) {
        return c.id.starts_with("recent_project_") && c.title == "Open recent project Night Drive";
    };
    EXPECT_TRUE(awaitShown(recentNightDrive).has_value())
        << "the named project is not listed under Recent";
    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));
}

// The mix exported from the editor's own panel: FLAC, saved in the chooser
// under the suggested name, reads back as FLAC; a save cancelled in the
// chooser leaves the settings shown and no file.
TEST_F(SignedInLibraryTest, ExportsTheMixAsFlacFromTheExportPanel)
{
    const auto project = addProjectWithClips("Morning Sketch", { "Guitar" }, { { 0, 0, 2000 } });
    // The desktop's bus tool, first on the program's PATH, records what it is asked.
    testing::writeStubScript(toolFolder(), "gdbus", "printf '%s\\n' \"$@\" >> '" + (home / "gdbus-calls.txt").string() + "'");
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    ASSERT_TRUE(openProjectTile(project, "the Morning Sketch tile", withId("audio_editor_export_button")));
    ASSERT_TRUE(pressUntil(withId("audio_editor_export_button"), "Export", shows(withId("export_settings_panel"))));
    ASSERT_TRUE(press(withId("export_format_flac"), "FLAC"));
    ASSERT_TRUE(pressUntil(withId("export_start_button"), "Start export", shows(withTitle("Save"))));
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "export_save_chooser");
    ASSERT_TRUE(press(withTitle("Save"), "Save"));
    const auto saved = home / "Morning Sketch.flac";
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(saved); }, stepLimitMs)) << "no export was saved";
    const auto exported = MediaToolInput::open(saved);
    ASSERT_TRUE(exported.has_value());
    const auto probed = FFprobeKit::executeOnInputNow(*exported, { "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0" });
    EXPECT_EQ(trimmed(probed.getOutput()), "flac");

    // The success panel: the saved file's name and its waveform, drawn from the file.
    ASSERT_TRUE(pumpUntil(shows(withId("export_success_panel")), stepLimitMs)) << "no success panel";
    const auto preview = awaitShown(withTitle("Morning Sketch.flac"));
    ASSERT_TRUE(preview.has_value()) << "the preview does not show the saved name";
    EXPECT_EQ(preview->id, "tablet_export_preview_" + saved.string());
    // The bars' area: 12 in from the sides, below the 32-high button row. The
    // placeholder's bars are about 7 px long; the mix's are longer.
    const juce::Rectangle<int> bars(preview->bounds.getX() + 12, preview->bounds.getY() + 11 + 32 + 7, preview->bounds.getWidth() - 24, 46);
    ASSERT_TRUE(pumpUntil([&] {
        const auto picture = xvfb.captureScreen(bars);
        int longest = 0;
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            int lit = 0;
            for (int y = 0; y < picture.getHeight(); ++y)
                lit += picture.getPixelAt(x, y).getBrightness() > 0.6f ? 1 : 0;
            longest = std::max(longest, lit);
        }
        return longest > 12;
    }, stepLimitMs)) << "the waveform stays flat";
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "export_success_panel");

    // "Show in File Explorer" asks the desktop's file manager to select the saved file.
    ASSERT_TRUE(press(withId("export_reveal_button"), "Show in File Explorer"));
    const auto recorded = home / "gdbus-calls.txt";
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(recorded) && std::filesystem::file_size(recorded) > 0; }, stepLimitMs))
        << "the file manager was not asked";
    std::ifstream calls(recorded);
    const std::string asked((std::istreambuf_iterator<char>(calls)), {});
    EXPECT_NE(asked.find("org.freedesktop.FileManager1.ShowItems"), std::string::npos) << asked;
    EXPECT_NE(asked.find("['" + DesktopFileActions::fileUri(saved) + "']"), std::string::npos) << asked;

    // "Export again" brings the settings back.
    ASSERT_TRUE(pressUntil(withId("export_again_button"), "Export again", shows(withId("export_settings_panel"))));

    // Again, and the chooser closed without a choice.
    const auto entriesBefore = std::distance(std::filesystem::directory_iterator(home.path()), std::filesystem::directory_iterator());
    ASSERT_TRUE(pressUntil(withId("export_start_button"), "Start export again", shows(withTitle("Save"))));
    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(pumpUntil(hides(withTitle("Save")), stepLimitMs)) << "the chooser stayed open";
    EXPECT_TRUE(pumpUntil(shows(withId("export_settings_panel")), stepLimitMs)) << "the settings are not shown again";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), std::filesystem::directory_iterator()), entriesBefore);
    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));
}

// The demos ship beside the program; a start from any other folder (here
// the private home, which holds no assets) still lists them.
TEST_F(SignedInLibraryTest, ListsTheShippedDemosWhenStartedFromAnotherFolder)
{
    const auto elsewhere = home / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere);
    launchSignedOutOrRestored();
    std::filesystem::current_path(previous);

    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Demos"), "the Demos tab", shows(withId("shell-demos-page"))));
    EXPECT_TRUE(awaitShown(demoTile()).has_value()) << "no demo project is listed";
    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));
}

// A quit with a project open ends the program's work before the loop stops,
// and a start on the virtual device does not go looking for a JACK server:
// the program's error output holds neither complaint.
TEST_F(SignedInLibraryTest, QuitsWithAProjectOpenLeavingNothingUndoneOrNoisy)
{
    const auto sketch = addProject("Morning Sketch", { "Drums" });
    const auto printedFile = launchPrintingErrorsToAFile();

    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab",
                           shows(withId("device_project_" + sketch))));
    ASSERT_TRUE(openProjectTile(sketch, "the Morning Sketch tile", withId("audio_editor_screen")));
    // The editor shows before its engine starts; the quit comes once the project is loaded.
    EXPECT_TRUE(awaitProjectLoaded(printedFile)) << "the project never loaded into the engine:\n" << printedFile.loadFileAsString();
    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));

    const auto printed = printedFile.loadFileAsString();
    EXPECT_TRUE(printed.contains("initialiseEngine")) << "the project never started the engine:\n" << printed;
    EXPECT_FALSE(printed.contains("a posted call was dropped")) << printed;
    EXPECT_FALSE(printed.containsIgnoreCase("jack server") || printed.contains("Cannot connect to server")) << printed;
}

// The Home tab's composer at the end of the page sends what is typed as the
// signed-in user, with the consent as ticked, and thanks once it is kept.
TEST_F(SignedInLibraryTest, FeedbackTypedIntoTheHomeComposerReachesTheBackendAndIsThanked)
{
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInToHomeScrolledTo("inline-feedback-submit", 60)) << "(the composer)";
    const std::string message = "The loop button could glow while the loop plays.";
    ASSERT_TRUE(typeInto(withId("inline_feedback_message"), "the message", message));
    ASSERT_TRUE(pressUntil(withId("inline-feedback-consent"), "the consent",
                           shows([](const auto& c) { return c.id == "inline-feedback-consent" && c.checked == true; })));
    ASSERT_TRUE(pressUntil(withId("inline-feedback-submit"), "Submit", shows(withTitle("Thank you for the feedback!"))));

    std::ifstream kept(home / "backend" / "feedback.jsonl");
    std::vector<Json> lines;
    for (std::string line; std::getline(kept, line);)
        lines.push_back(Json::parse(line, nullptr, false));
    ASSERT_EQ(lines.size(), 1u) << "the backend kept no feedback, or more than one";
    EXPECT_EQ(lines[0].value("message", ""), message);
    EXPECT_EQ(lines[0].value("user_id", ""), userId);
    EXPECT_EQ(lines[0].value("source", ""), "home");
    EXPECT_EQ(lines[0].value("allow_email_contact", false), true);
    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// A question of the Home tab's FAQ opens its answer under it, the section
// growing by it, and a second press closes it again.
TEST_F(SignedInLibraryTest, AFaqQuestionOpensItsAnswerAndClosesItAgain)
{
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInToHomeScrolledTo("home-faq", 40)) << "(the questions)";
    const auto closed = awaitShown(withId("home-faq"));
    ASSERT_TRUE(closed.has_value());

    const Match anOpenQuestion = [](const auto& c) { return c.id == "home-faq-row" && c.checked == true; };
    EXPECT_FALSE(shows(anOpenQuestion)()) << "an answer shows before any press";
    ASSERT_TRUE(pressUntil(withId("home-faq-row"), "a question", shows(anOpenQuestion)));
    const auto question = awaitShown(anOpenQuestion);
    ASSERT_TRUE(question.has_value());
    const auto opened = awaitShown(withId("home-faq"));
    ASSERT_TRUE(opened.has_value());
    EXPECT_GT(opened->bounds.getHeight(), closed->bounds.getHeight()) << "the answer took no room";

    const auto instance = question->instance;
    ASSERT_TRUE(pressUntil([instance](const auto& c) { return c.instance == instance; }, "the open question",
                           [&] {
                               const auto section = testing::findShown(testing::readComponentMap(mapFile()), withId("home-faq"));
                               return ! shows(anOpenQuestion)() && section.has_value()
                                      && section->bounds.getHeight() == closed->bounds.getHeight();
                           }));
    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));
}

// The rail's brand mark opens the information popover; its Close cross
// closes it, and so does a press beside it.
TEST_F(SignedInLibraryTest, TheRailsInformationPopoverOpensAndClosesByItsCrossAndByAPressBesideIt)
{
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    const auto brand = withId("tramelo-rail-info-popover");
    const auto content = withId("tramelo-rail-info-content");
    ASSERT_TRUE(pressUntil(brand, "the brand mark", shows(content)));
    const Match cross = [](const auto& c) { return c.title == "Close" && c.type.find("TrameloRailInfoPopover") != std::string::npos; };
    ASSERT_TRUE(pressUntil(cross, "the popover's Close", hides(content)));

    ASSERT_TRUE(pressUntil(brand, "the brand mark again", shows(content)));
    const auto beside = [](juce::Rectangle<int> overlay) { return overlay.getBottomRight().translated(-200, -200); };
    ASSERT_TRUE(pressUntil(withId("tramelo-rail-info-overlay"), "beside the popover", hides(content), beside));
    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));
}

// The CPU time (user and system) a process has used so far.
std::chrono::milliseconds cpuTimeOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat(std::istreambuf_iterator<char>(in), {});
    // The name in parentheses may hold spaces; the fields after it are fixed:
    // the state is the third, user and system time the fourteenth and fifteenth.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string skipped;
    for (int field = 3; field <= 13; ++field)
        fields >> skipped;
    long long user = 0, system = 0;
    fields >> user >> system;
    return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
}

// A case's name as a test name takes it: its letters and digits alone.
std::string lettersAndDigitsOf(std::string name)
{
    std::erase_if(name, [](unsigned char c) { return ! std::isalnum(c); });
    return name;
}

// With nothing moving on the screen the program wakes only for work it has:
// on each screen at rest it uses under a hundredth of a core, measured over
// ten seconds once the screen has shown what it shows (the probes quiet).
// Each screen has a program of its own; started together (as ctest runs
// them), the programs are measured at the same time, no window starting
// before every program has settled and none quitting before every window has
// ended: a start-up or a quit would inflate the others' figures, five
// programs at rest do not.
class IdleCostTest : public SignedInLibraryTest
{
protected:
    void SetUp() override
    {
        SignedInLibraryTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (desktopAnimates())
            testing::writeStubScript(toolFolder(), "gsettings", "echo true");
        sketch = addProject("Morning Sketch", { "Drums", "Bass" });
        addMoreOfTheLibrary();
        printed = launchPrintingErrorsToAFile();
    }

    // Whether the desktop allows animations (the other tests' desktop asks for none).
    virtual bool desktopAnimates() const { return false; }
    // Projects beside the sketch, written before the program starts.
    virtual void addMoreOfTheLibrary() {}

    ::testing::AssertionResult shown(const Match& matches, const std::string& what)
    {
        if (awaitShown(matches).has_value())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << what << " never showed";
    }

    ::testing::AssertionResult reachSignIn()
    {
        if (auto signedOut = awaitStage("signed_out"); ! signedOut)
            return signedOut;
        return shown(withTitle("Sign In"), "Sign In");
    }

    // Signing in leads to the projects.
    ::testing::AssertionResult reachProjects()
    {
        if (auto page = reachSignIn(); ! page)
            return page;
        if (auto signedIn = signIn(); ! signedIn)
            return signedIn;
        return shown(withId("device_project_" + sketch), "the project");
    }

    // The library's Recent segment, come to rest.
    ::testing::AssertionResult reachRecent()
    {
        if (auto projects = reachProjects(); ! projects)
            return projects;
        // Recent is the first of the library's two segments.
        const auto firstSegment = [](juce::Rectangle<int> tabs) { return juce::Point<int>(tabs.getX() + tabs.getWidth() / 4, tabs.getCentreY()); };
        if (auto pressed = pressUntil(withId("library_navigation_tabs"), "the Recent tab", shows(withId("projects_list_recent")), firstSegment);
            ! pressed)
            return pressed;
        return settled("the Recent segment");
    }

    // A tab of the signed-in shell, from the projects.
    ::testing::AssertionResult reachTab(const char* title, const std::string& page, const Match& content, const char* what)
    {
        if (auto projects = reachProjects(); ! projects)
            return projects;
        if (auto pressed = pressUntil(railButton(title), std::string("the ") + title + " tab", shows(withId(page))); ! pressed)
            return pressed;
        return shown(content, what);
    }

    // A project's editor, open with its engine started, showing what matches.
    ::testing::AssertionResult reachEditorOf(const std::string& project, const Match& opened)
    {
        if (auto projects = reachProjects(); ! projects)
            return projects;
        if (auto shownOpen = openProjectTile(project, "the project", opened); ! shownOpen)
            return shownOpen;
        if (! awaitProjectLoaded(printed))
            return ::testing::AssertionFailure() << "the project never loaded:\n" << printed.loadFileAsString();
        return ::testing::AssertionSuccess();
    }

    // The sketch's editor.
    ::testing::AssertionResult reachEditor()
    {
        if (auto opened = reachEditorOf(sketch, withId("audio_editor_screen")); ! opened)
            return opened;
        return shown([](const auto& c) { return c.id == "audio_editor_screen" && c.title == "Morning Sketch"; }, "the open project");
    }

    // The editor with the right panel's master rack open on the effect's
    // page, the project's master chain holding that effect alone, until the
    // page shows what matches.
    ::testing::AssertionResult openMasterEffectsPage(const std::string& effect, const Match& page)
    {
        saveMasterEffects("Morning Sketch", { effect });
        if (auto editor = reachEditor(); ! editor)
            return editor;
        const auto tile = "master_effect_" + effect + "#1";
        if (auto fx = pressUntil(withId("tablet_right_panel_tab_fx"), "FX in the top bar", shows(withId("tablet_right_daw_panel"))); ! fx)
            return fx;
        if (auto rack = pressUntil(withTitle("Expand Master Rack"), "the master tile", shows(withId(tile))); ! rack)
            return rack;
        if (auto opened = pressUntil(withId(tile), "the " + effect, shows(page)); ! opened)
            return opened;
        return settled("the master effect's page");
    }

    // What a press opened has ended its entrance: two pictures of the window
    // are the same and no frame was drawn between them.
    ::testing::AssertionResult settled(const char* what)
    {
        if (stillWithin({ 0, 0, 1920, 1080 }, stepLimitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << what << " never came to rest";
    }

    // A dialog of the project settings' help page, opened from the editor.
    ::testing::AssertionResult openHelpDialog(const std::string& launcher, const std::string& dialog)
    {
        if (auto opened = pressUntil(withId("audio_editor_project_settings_button"), "the settings button", shows(withId("project_settings_help")));
            ! opened)
            return opened;
        if (auto opened = pressUntil(withId("project_settings_help"), "the help page", shows(withId(launcher))); ! opened)
            return opened;
        return pressUntil(withId(launcher), launcher, shows(withId(dialog)));
    }

    // The editor with Drums' only effect, a Compressor, open on its page.
    ::testing::AssertionResult openDrumsCompressorPage()
    {
        saveFirstRowEffects("Morning Sketch", { { "Compressor", false } });
        if (auto editor = reachEditor(); ! editor)
            return editor;
        if (auto row = pressUntil(withId("timeline_tablet_row_header_0"), "Drums' header", shows(withId("timeline_row_tab_effects_tab_0"))); ! row)
            return row;
        if (auto tab = pressUntil(withId("timeline_row_tab_effects_tab_0"), "the Effects tab", shows(withId("device_effect_Compressor#1"))); ! tab)
            return tab;
        return pressUntil(withId("device_effect_Compressor#1"), "the Compressor", shows(withTitle("Plugin info")));
    }

    // After a change the engine renders the longest tail an effect reports
    // over silence (a reverb's, seconds long) before its graph rests; that is
    // sound being made, not rest. The window starts once three seconds of the
    // program's own use stay under the limit's rate.
    ::testing::AssertionResult engineRested()
    {
        constexpr auto probe = std::chrono::seconds(3);
        constexpr auto probeLimit = std::chrono::milliseconds(30);
        // The last three seconds, looked at four times a second: the window
        // starts as soon as a tail has ended, not at the next multiple of three.
        constexpr auto lookEvery = std::chrono::milliseconds(250);
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        std::deque<std::pair<Clock::time_point, std::chrono::milliseconds>> uses { { Clock::now(), cpuTimeOf(child) } };
        auto lastUse = std::chrono::milliseconds(0);
        while (Clock::now() < deadline)
        {
            std::this_thread::sleep_for(lookEvery);
            const auto now = Clock::now();
            uses.emplace_back(now, cpuTimeOf(child));
            // The oldest use kept is the latest one at least the probe's length ago.
            while (uses.size() > 2 && now - uses[1].first >= probe)
                uses.pop_front();
            if (now - uses.front().first < probe)
                continue;
            lastUse = uses.back().second - uses.front().second;
            if (lastUse < probeLimit)
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the program never came to rest (" << lastUse.count() << " ms of CPU in the last "
                                             << probe.count() << " s)";
    }

    // Measures the screen reached at rest; the figure goes to the output.
    void measureAtRest(const char* screen)
    {
        constexpr auto window = std::chrono::seconds(10);
        constexpr auto limit = std::chrono::milliseconds(100); // a hundredth of the window
        ASSERT_TRUE(quietMap(true));
        ASSERT_TRUE(engineRested());
        ASSERT_TRUE(together.meet("ready"));
        const auto before = cpuTimeOf(child);
        // The window itself is what is measured, not a wait for something.
        std::this_thread::sleep_for(window);
        const auto used = cpuTimeOf(child) - before;
        ASSERT_TRUE(together.meet("measured"));
        std::cout << "At rest:\n  " << screen << ": " << used.count() * 100.0 / std::chrono::milliseconds(window).count() << " % of a core\n";
        EXPECT_LT(used, limit) << screen << ": " << used.count() << " ms of CPU in " << window.count() << " s at rest";
        ::kill(child, SIGTERM);
        ASSERT_EQ(awaitExit(), std::optional<int>(0));
    }

    std::string sketch;
    juce::File printed;
    testing::StartedTogether together;
};

TEST_F(IdleCostTest, TheSignInPageAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachSignIn());
    measureAtRest("sign-in");
}

// A new account's profile form, its username field holding the keyboard.
TEST_F(IdleCostTest, TheProfileFormAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachSignIn());
    ASSERT_TRUE(createAccountWithTheMailedCode("lake@example.com", "Sup3r-secret!"));
    ASSERT_TRUE(typeInto("Username", "lake_3"));
    ASSERT_TRUE(settled("the profile form"));
    measureAtRest("profile form");
}

// The profile form's menu and dialog, each open over the form.
struct ProfileFormPopup
{
    const char* name;
    std::function<bool(const testing::ShownComponent&)> launcher, shown;
};

void PrintTo(const ProfileFormPopup& popup, std::ostream* out) { *out << popup.name; }

class IdleCostOfAProfileFormPopupTest : public IdleCostTest, public ::testing::WithParamInterface<ProfileFormPopup>
{
};

TEST_P(IdleCostOfAProfileFormPopupTest, AtRestUsesUnderAHundredthOfACore)
{
    const auto& popup = GetParam();
    ASSERT_TRUE(reachSignIn());
    ASSERT_TRUE(createAccountWithTheMailedCode("lake@example.com", "Sup3r-secret!"));
    ASSERT_TRUE(pressUntil(popup.launcher, popup.name, shows(popup.shown)));
    ASSERT_TRUE(settled(popup.name));
    measureAtRest(popup.name);
}

INSTANTIATE_TEST_SUITE_P(IdleCost, IdleCostOfAProfileFormPopupTest,
                         ::testing::Values(ProfileFormPopup { "music profile menu", [](const auto& c) { return c.type.ends_with("MusicAnchor"); },
                                                              [](const auto& c) { return c.type.ends_with("MusicMenu"); } },
                                           ProfileFormPopup { "birthday dialog", [](const auto& c) { return c.label == "Birthday (yyyy.mm.dd)"; },
                                                              [](const auto& c) { return c.title == "Previous month"; } }),
                         [](const auto& info) { return lettersAndDigitsOf(info.param.name); });

// The account conflict's sheet over the sign-in page: Google chosen in the
// browser for the address of the e-mail account.
TEST_F(IdleCostTest, TheAccountConflictSheetAtRestUsesUnderAHundredthOfACore)
{
    testing::BrowserStandIn browser(toolFolder(), home / "pages-opened.txt");
    ASSERT_TRUE(reachSignIn());
    ASSERT_TRUE(press(withTitle("Continue with Google"), "Continue with Google"));
    const auto page = awaitNextPage(browser);
    ASSERT_TRUE(page.has_value()) << "no page was opened in the browser";
    ASSERT_TRUE(testing::BrowserStandIn::consentAs(*page, email).has_value());
    ASSERT_TRUE(shown([](const auto& c) { return c.title == "Forgot Password" && c.type.ends_with("TrameloFeedbackAction"); },
                      "the conflict sheet"));
    ASSERT_TRUE(settled("the conflict sheet"));
    measureAtRest("account conflict sheet");
}

TEST_F(IdleCostTest, TheProjectsAtRestUseUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachProjects());
    measureAtRest("Projects");
}

// Five hundred projects behind the sketch, opened before it: some with two
// hundred rows, some large, some whose document is damaged or missing.
class IdleCostOfALargeLibraryTest : public IdleCostTest
{
protected:
    void addMoreOfTheLibrary() override
    {
        const std::int64_t sketchOpenedAt = 1709647620000;
        for (int i = 0; i < 500; ++i)
        {
            const auto folder = library / ("Older Take " + std::to_string(i));
            std::filesystem::create_directories(folder / "audio");
            if (i % 25 == 10)
                continue; // no document at all
            if (i % 25 == 5)
            {
                std::ofstream(folder / "project.json") << "{\"version\": 1, \"name\": \"Older";
                continue;
            }
            Json rows = Json::array();
            for (int row = 0; row < (i % 50 == 0 ? 200 : 3); ++row)
                rows.push_back(Json { { "rowId", row + 1 }, { "name", "Row " + std::to_string(row + 1) } });
            Json tracks = Json::array();
            for (int clip = 0; clip < (i % 40 == 3 ? 4000 : 0); ++clip)
                tracks.push_back(Json { { "fileName", "take" + std::to_string(clip) + ".wav" }, { "rowIndex", clip % 3 }, { "rowId", clip % 3 + 1 },
                                        { "offset", clip * 0.5 }, { "trimStartMs", 0 }, { "trimEndMs", 500 },
                                        { "clipId", "clip-" + std::to_string(clip) } });
            const std::int64_t openedAt = sketchOpenedAt - (i + 1) * 60'000;
            const Json document { { "version", 1 }, { "name", folder.filename().string() }, { "createdAt", openedAt - 1 },
                                  { "lastOpenedAt", openedAt }, { "tempoBpm", 120 }, { "tracks", tracks }, { "rows", rows },
                                  { "projectId", ProjectManager::nextProjectId() }, { "libraryAccountId", userId } };
            std::ofstream(folder / "project.json") << encodeJsonText(document);
        }
    }
};

TEST_F(IdleCostOfALargeLibraryTest, TheProjectsAtRestUseUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachProjects());
    measureAtRest("Projects of a large library");
}

TEST_F(IdleCostOfALargeLibraryTest, TheRecentProjectsAtRestUseUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachRecent());
    measureAtRest("Recent of a large library");
}

// The library's options menu over the projects.
TEST_F(IdleCostTest, TheProjectsOptionsMenuAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachProjects());
    ASSERT_TRUE(pressUntil(withId("project-tools-button"), "the options button", shows(withId("project_menu"))));
    ASSERT_TRUE(settled("the options menu"));
    measureAtRest("projects' options menu");
}

// The library's Recent segment, empty for this account.
TEST_F(IdleCostTest, TheRecentProjectsAtRestUseUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachRecent());
    measureAtRest("Recent");
}

TEST_F(IdleCostTest, TheHomeTabAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachTab("Home", "shell-home-page", withId("shell-home-page"), "Home"));
    measureAtRest("Home");
}

TEST_F(IdleCostTest, TheDemosTabAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachTab("Demos", "shell-demos-page", demoTile(), "a demo"));
    measureAtRest("Demos");
}

// On a desktop that allows animations, so the home tab's product video plays.
class IdleCostWithMotionTest : public IdleCostTest
{
protected:
    bool desktopAnimates() const override { return true; }
};

// A project opened from the rail with the home tab's product video playing
// on screen: under the editor's page the video rests too.
TEST_F(IdleCostWithMotionTest, ANewProjectOpenedOverTheHomesVideoAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachTab("Home", "shell-home-page", withId("shell-home-page"), "Home"));
    const auto page = awaitShown(withId("shell-home-page"));
    ASSERT_TRUE(page.has_value());
    // The video is far down the page: the wheel brings it up.
    ASSERT_TRUE(awaitShown(withId("home-product-video"), stepLimitMs, false).has_value()) << "the home page shows no product video";
    ASSERT_TRUE(wheelIntoView(page->bounds.getCentre(), withId("shell-home-page"), withId("home-product-video"), 40)) << "(the product video)";
    const auto video = awaitShown(withId("home-product-video"), stepLimitMs, false);
    ASSERT_TRUE(video.has_value()) << "the product video went away";
    ASSERT_TRUE(movesWithin(video->bounds, stepLimitMs)) << "the product video never played";

    ASSERT_TRUE(press(railButton("New Project"), "New Project"));
    ASSERT_TRUE(shown([](const auto& c) { return c.id == "audio_editor_screen" && c.title == "Untitled Project"; }, "the new project"));
    ASSERT_TRUE(settled("the new project"));
    measureAtRest("new project over the home's video");
}

// With animations on, the demo tiles' entrance ends and the whole window,
// tiles and background, comes to rest.
TEST_F(IdleCostWithMotionTest, TheDemosTabAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachTab("Demos", "shell-demos-page", demoTile(), "a demo"));
    ASSERT_TRUE(settled("the Demos tab"));
    measureAtRest("Demos with animations");
}

// With a project open and stopped, the engine rests its graph and the
// virtual device wakes only in bursts.
TEST_F(IdleCostTest, TheEditorWithAProjectOpenAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    measureAtRest("editor");
}

// The right panel's mix, its meters and the master rack with an effect's
// page open: nothing there moves while the project is stopped.
TEST_F(IdleCostTest, TheRightPanelWithAMasterEffectsPageOpenAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(openMasterEffectsPage("Reverb", withId("master_effects_panel")));
    measureAtRest("right panel with a master effect's page");
}

// The Delay's division field opens the choice of note lengths over the editor.
TEST_F(IdleCostTest, TheDelaysDivisionChoiceAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(openMasterEffectsPage("Delay", withId("delay_division_field")));
    ASSERT_TRUE(pressUntil(withId("delay_division_field"), "the division field", shows(withId("choice_dialog_cancel"))));
    ASSERT_TRUE(settled("the division choice"));
    measureAtRest("delay's division choice");
}

// A master effect's page whose live visual moves while the project plays
// (at display pace, or every 40 ms for the meters, the EQ's analyser, the
// scope and the softener's bands): stopped and silent, with its parameters
// still, it rests too.
struct LivePreviewPage
{
    const char* effect;
    const char* card;
};

void PrintTo(const LivePreviewPage& page, std::ostream* out) { *out << page.effect; }

class IdleCostOfALivePreviewTest : public IdleCostTest, public ::testing::WithParamInterface<LivePreviewPage>
{
};

TEST_P(IdleCostOfALivePreviewTest, AMasterEffectsPageWithALivePreviewAtRestUsesUnderAHundredthOfACore)
{
    const auto [effect, card] = GetParam();
    ASSERT_TRUE(openMasterEffectsPage(effect, ofType(card)));
    measureAtRest((std::string("right panel with a master ") + effect + " page").c_str());
}

// Named under IdleCost so they run with the other measurements at rest.
INSTANTIATE_TEST_SUITE_P(IdleCost, IdleCostOfALivePreviewTest,
                         ::testing::Values(LivePreviewPage { "Volume Shaper", "ShaperPreviewCard" }, LivePreviewPage { "Time Shaper", "ShaperPreviewCard" },
                                           LivePreviewPage { "Transient Shaper", "TransientShaperVisualizerCard" },
                                           LivePreviewPage { "Compressor", "GainReductionSliderMeterHorizontal" },
                                           LivePreviewPage { "EQ Parametric", "EqParametricLayout" }, LivePreviewPage { "EQ 3-Band", "Eq3BandLayout" },
                                           LivePreviewPage { "Degrade", "DegradePreview" }, LivePreviewPage { "Stereo Pro", "StereoProPreview" },
                                           LivePreviewPage { "Dynamic Softener", "DynamicSoftenerPreview" }),
                         [](const auto& info) { return lettersAndDigitsOf(info.param.effect); });

// Once paused, what ran while the project played (the meters and their decay,
// the top bar's analyser, the playhead) comes to rest again.
TEST_F(IdleCostTest, TheEditorPausedAfterPlayingComesBackToRest)
{
    const auto project = addProjectWithClips("Played Take", { "Guitar" }, { { 0, 0.0, 20000.0 } });
    ASSERT_TRUE(reachEditorOf(project, playPause("Play")));
    ASSERT_TRUE(press(playPause("Play"), "Play"));
    ASSERT_TRUE(pumpUntil(shows(playPause("Pause")), stepLimitMs)) << "Play did not turn into Pause";
    const auto analyzer = testing::findShown(testing::readComponentMap(mapFile()), withId("editor_master_output_visualizer"));
    ASSERT_TRUE(analyzer.has_value()) << "the top bar shows no analyser";
    ASSERT_TRUE(movesWithin(analyzer->bounds, stepLimitMs)) << "the analyser never moved while the project played";
    ASSERT_TRUE(press(playPause("Pause"), "Pause"));
    ASSERT_TRUE(pumpUntil(shows(playPause("Play")), stepLimitMs)) << "Pause did not turn into Play";
    ASSERT_TRUE(settled("the paused editor"));
    measureAtRest("editor paused after playing");
}

TEST_F(IdleCostTest, TheProjectSettingsPopupAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    ASSERT_TRUE(pressUntil(withId("audio_editor_project_settings_button"), "the settings button", shows(withId("project_settings_dialog"))));
    ASSERT_TRUE(settled("the project settings"));
    measureAtRest("project settings");
}

TEST_F(IdleCostTest, TheExportPanelAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    ASSERT_TRUE(pressUntil(withId("audio_editor_export_button"), "Export", shows(withId("export_settings_panel"))));
    ASSERT_TRUE(settled("the export panel"));
    measureAtRest("export panel");
}

// The gain's adjust dialog of an expanded mix card, its field holding the keyboard.
TEST_F(IdleCostTest, AMixCardsAdjustDialogAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    juce::Rectangle<int> card;
    ASSERT_TRUE(expandDrumsMixCard(card));
    const auto gainReadout = [area = card](const auto& c) {
        return c.id == "slider_value_button" && area.contains(c.bounds) && c.bounds.getCentreY() < area.getCentreY();
    };
    ASSERT_TRUE(pressUntil(gainReadout, "the gain's readout", shows(withId("slider_adjust_field"))));
    ASSERT_TRUE(settled("the gain's adjust dialog"));
    measureAtRest("mix card's adjust dialog");
}

TEST_F(IdleCostTest, AnExpandedRowsEffectsTabAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    ASSERT_TRUE(pressUntil(withId("timeline_tablet_row_header_0"), "Drums' header", shows(withId("timeline_row_tab_effects_tab_0"))));
    ASSERT_TRUE(pressUntil(withId("timeline_row_tab_effects_tab_0"), "the Effects tab", shows(withId("row_device_chain"))));
    ASSERT_TRUE(settled("the expanded row"));
    measureAtRest("expanded row's effects");
}

// The chain menu of an expanded row's Effects tab, open over its strip.
TEST_F(IdleCostTest, ARowsChainMenuAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    ASSERT_TRUE(pressUntil(withId("timeline_tablet_row_header_0"), "Drums' header", shows(withId("timeline_row_tab_effects_tab_0"))));
    ASSERT_TRUE(pressUntil(withId("timeline_row_tab_effects_tab_0"), "the Effects tab", shows(withId("row_effects_menu_0"))));
    ASSERT_TRUE(pressUntil(withId("row_effects_menu_0"), "the chain menu", shows(withId("row_effects_menu_action_0_copy"))));
    ASSERT_TRUE(settled("the chain menu"));
    measureAtRest("row's chain menu");
}

TEST_F(IdleCostTest, ThePluginManagerAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    ASSERT_TRUE(pressUntil(withId("audio_editor_project_settings_button"), "the settings button", shows(withId("project_settings_midi"))));
    ASSERT_TRUE(pressUntil(withId("project_settings_midi"), "the MIDI page", shows(withId("project_settings_plugin_manager"))));
    ASSERT_TRUE(pressUntil(withId("project_settings_plugin_manager"), "Plugin Manager", shows(withId("desktop_plugin_manager_action"))));
    ASSERT_TRUE(settled("the plug-in manager"));
    measureAtRest("plug-in manager");
}

TEST_F(IdleCostTest, TheDiagnosticsDialogAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    ASSERT_TRUE(openHelpDialog("project_settings_desktop_diagnostics", "desktop_diagnostics_dialog"));
    ASSERT_TRUE(settled("the diagnostics dialog"));
    measureAtRest("diagnostics dialog");
}

TEST_F(IdleCostTest, TheShortcutDialogAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    ASSERT_TRUE(openHelpDialog("project_settings_keyboard_shortcuts", "desktop_shortcut_settings_dialog"));
    ASSERT_TRUE(settled("the shortcut dialog"));
    measureAtRest("shortcut dialog");
}

// The sign-in page's language menu, open over the page.
TEST_F(IdleCostTest, TheLanguageMenuAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachSignIn());
    ASSERT_TRUE(pressUntil(withTitle("Language"), "the language button", shows(ofType("LocaleMenu"))));
    ASSERT_TRUE(settled("the language menu"));
    measureAtRest("language menu");
}

// The account tab: who is signed in, and the way out.
TEST_F(IdleCostTest, TheAccountTabAtRestUsesUnderAHundredthOfACore)
{
    const Match logOut = [](const auto& c) { return c.title == "Log Out" && c.type.ends_with("ShellDialogButton"); };
    ASSERT_TRUE(reachTab("Account", "shell-account-page", logOut, "Log Out"));
    ASSERT_TRUE(settled("the account tab"));
    measureAtRest("Account");
}

// The password reset's sheet over the sign-in page, its address field
// holding the keyboard.
TEST_F(IdleCostTest, TheForgottenPasswordSheetAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachSignIn());
    ASSERT_TRUE(pressUntil(withTitle("Forgot password?"), "Forgot password?", shows(withTitle("Send Reset Code"))));
    ASSERT_TRUE(settled("the reset sheet"));
    measureAtRest("forgotten password sheet");
}

// The create-account page once the code is on its way, its code field waiting.
TEST_F(IdleCostTest, TheCreateAccountPageAwaitingItsCodeAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachSignIn());
    ASSERT_TRUE(requestAccountCode("lake@example.com", "Sup3r-secret!"));
    ASSERT_TRUE(settled("the page awaiting its code"));
    measureAtRest("create-account page awaiting its code");
}

// A text field's right-click menu, a top-level window of its own, over the
// sign-in page. The right-click leaves the field holding the keyboard, its
// caret blinking, so the frames drawn are not compared here: the row measures
// the CPU at rest and the pictures outside the field.
TEST_F(IdleCostTest, ATextFieldsMenuAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachSignIn());
    const auto field = awaitShown(fieldLabelled("Email or Username"));
    ASSERT_TRUE(field.has_value());
    ASSERT_TRUE(input.rightClick(field->bounds.getCentre()));
    ASSERT_TRUE(pumpUntil(shows(withTitle("Select All")), stepLimitMs)) << "a right-click on the field opens no menu";
    ASSERT_TRUE(settled("the text field's menu"));
    measureAtRest("text field's menu");
}

// Signing in to an account whose address was never confirmed opens the
// verification sheet over the sign-in page.
TEST_F(IdleCostTest, TheVerificationSheetAtRestUsesUnderAHundredthOfACore)
{
    const std::string unconfirmed = "dawn@example.com";
    addAccount(unconfirmed, "dawn", "Dawn", "Field", false);
    ASSERT_TRUE(reachSignIn());
    ASSERT_TRUE(typeInto("Email or Username", unconfirmed));
    ASSERT_TRUE(typeInto("Password", password));
    ASSERT_TRUE(pressUntil(withTitle("Sign In"), "Sign In", shows(withTitle("Verify Email"))));
    ASSERT_TRUE(settled("the verification sheet"));
    measureAtRest("verification sheet");
}

TEST_F(IdleCostTest, TheRowMenuAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    const auto drums = awaitShown(withId("timeline_tablet_row_header_0"));
    ASSERT_TRUE(drums.has_value());
    ASSERT_TRUE(input.rightClick(drums->bounds.getCentre()));
    ASSERT_TRUE(pumpUntil(shows(withId("timeline_row_menu_sheet")), stepLimitMs)) << "a right-click on Drums opens no menu";
    ASSERT_TRUE(settled("the row menu"));
    measureAtRest("row menu");
}

// A popup, or a dialog that a part of it opens, over the editor.
struct OpenedView
{
    const char* name;
    const char* launcher; // the part of the popup opening a dialog; none for the popup alone
    const char* shown;
};

void PrintTo(const OpenedView& view, std::ostream* out) { *out << view.name; }

// The dialogs the row menu opens over the editor.
class IdleCostOfARowMenuDialogTest : public IdleCostTest, public ::testing::WithParamInterface<OpenedView>
{
};

TEST_P(IdleCostOfARowMenuDialogTest, AtRestUsesUnderAHundredthOfACore)
{
    const auto& dialog = GetParam();
    ASSERT_TRUE(reachEditor());
    const auto drums = awaitShown(withId("timeline_tablet_row_header_0"));
    ASSERT_TRUE(drums.has_value());
    ASSERT_TRUE(input.rightClick(drums->bounds.getCentre()));
    ASSERT_TRUE(pumpUntil(shows(withId("timeline_row_menu_sheet")), stepLimitMs)) << "a right-click on Drums opens no menu";
    ASSERT_TRUE(pressUntil(withId(dialog.launcher), dialog.launcher, shows(withId(dialog.shown))));
    ASSERT_TRUE(settled(dialog.name));
    measureAtRest(dialog.name);
}

INSTANTIATE_TEST_SUITE_P(IdleCost, IdleCostOfARowMenuDialogTest,
                         ::testing::Values(OpenedView { "row name dialog", "timeline_row_menu_rename_0", "timeline_name_dialog_field" },
                                           OpenedView { "row icon picker", "timeline_row_menu_icon_0", "timeline_icon_picker" }),
                         [](const auto& info) { return lettersAndDigitsOf(info.param.name); });

// Delete on a selected row without clips asks first.
TEST_F(IdleCostTest, TheDeleteRowQuestionAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    ASSERT_TRUE(pressUntil(withId("timeline_tablet_row_header_0"), "Drums' header", shows(withId("timeline_row_tab_panel_0")),
                           [](juce::Rectangle<int> card) { return card.getTopLeft().translated(60, 14); }));
    ASSERT_TRUE(input.key("Delete"));
    ASSERT_TRUE(pumpUntil(shows(withTitle("Delete Row")), stepLimitMs)) << "Delete asked nothing";
    ASSERT_TRUE(settled("the delete question"));
    measureAtRest("delete row question");
}

// An effect page's information button opens the effect's help over the editor.
TEST_F(IdleCostTest, AnEffectsHelpDialogAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(openDrumsCompressorPage());
    ASSERT_TRUE(pressUntil(withTitle("Plugin info"), "the information button", shows(ofType("EditorHelpDialog"))));
    ASSERT_TRUE(settled("the effect's help"));
    measureAtRest("effect's help dialog");
}

// A parameter's value button opens the numeric entry over the editor, its
// field holding the keyboard.
TEST_F(IdleCostTest, TheNumericEntryDialogAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(openDrumsCompressorPage());
    const auto ratio = awaitShown(withId("row_param_0_compressor_ratio"), stepLimitMs, false);
    ASSERT_TRUE(ratio.has_value()) << "the Compressor's page shows no Ratio";
    const Match ratioValue = [area = ratio->bounds](const auto& c) {
        return c.title == "Enter value" && c.type.ends_with("EditorParameterAction") && area.contains(c.bounds);
    };
    ASSERT_TRUE(pressUntil(ratioValue, "Ratio's value", shows(withId("numeric_param_entry_field"))));
    ASSERT_TRUE(settled("the numeric entry"));
    measureAtRest("numeric entry dialog");
}

// The undo history over the dock, holding one step (a mute).
TEST_F(IdleCostTest, TheUndoHistoryAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    // A press on the name selects the row (the gain readout takes its own presses).
    ASSERT_TRUE(pressUntil(withId("timeline_tablet_row_header_0"), "Drums' header", shows(withId("timeline_row_tab_panel_0")),
                           [](juce::Rectangle<int> card) { return card.getTopLeft().translated(60, 14); }));
    ASSERT_TRUE(input.key("m"));
    ASSERT_TRUE(pumpUntil([&] { return segmentEnabled("daw.transport.undo"); }, stepLimitMs)) << "the mute was never recorded";
    const auto undo = awaitShown(withId("daw.transport.undo"));
    ASSERT_TRUE(undo.has_value());
    ASSERT_TRUE(input.rightClick(undo->bounds.getCentre()));
    ASSERT_TRUE(pumpUntil(shows(withTitle("Undo History")), stepLimitMs)) << "no history sheet";
    ASSERT_TRUE(settled("the undo history"));
    measureAtRest("undo history");
}

// After an export the success panel shows the saved file with its waveform
// and a stopped preview player.
TEST_F(IdleCostTest, TheExportSuccessPanelAtRestUsesUnderAHundredthOfACore)
{
    const auto project = addProjectWithClips("Exported Take", { "Guitar" }, { { 0, 0.0, 2000.0 } });
    ASSERT_TRUE(reachEditorOf(project, withId("audio_editor_export_button")));
    ASSERT_TRUE(pressUntil(withId("audio_editor_export_button"), "Export", shows(withId("export_settings_panel"))));
    ASSERT_TRUE(pressUntil(withId("export_start_button"), "Start export", shows(withTitle("Save"))));
    ASSERT_TRUE(pressUntil(withTitle("Save"), "Save", shows(withId("export_success_panel"))));
    ASSERT_TRUE(settled("the success panel"));
    measureAtRest("export success panel");
}

// A double click opens the clip's options in the right panel's Track tab.
TEST_F(IdleCostTest, AClipsOptionsAtRestUseUnderAHundredthOfACore)
{
    const auto project = addProjectWithClips("Clip Take", { "Guitar" }, { { 0, 1000.0, 2000.0 } });
    ASSERT_TRUE(reachEditorOf(project, withId("timeline_canvas")));
    const auto canvas = awaitShown(withId("timeline_canvas"), stepLimitMs, false);
    ASSERT_TRUE(canvas.has_value());
    // At 0.1 px per ms the clip covers x 100 to 300; it is pressed below its name pill once drawn.
    const auto inClip = canvas->bounds.getTopLeft().translated(125, 40);
    ASSERT_TRUE(pumpUntil([&] { return xvfb.captureScreen({ inClip.x, inClip.y, 1, 1 }).getPixelAt(0, 0) == juce::Colour(0xFF6A7A89); },
                          stepLimitMs))
        << "the clip never showed";
    ASSERT_TRUE(input.doubleClick(inClip));
    ASSERT_TRUE(pumpUntil(shows(withId("tablet_clip_options_clip-1")), stepLimitMs)) << "the double click opened no clip options";
    ASSERT_TRUE(settled("the clip options"));
    measureAtRest("clip options");
}

// The timeline's popups for clips and the clip options' Set BPM dialog, each
// open over the editor.
class IdleCostOfAClipPopupTest : public IdleCostTest, public ::testing::WithParamInterface<struct ClipPopup>
{
public:
    // At 0.1 px per ms a clip from 1 s to 2 s covers x 100 to 200 of its lane.
    // Guitar's clip copied and offered again on Keys' empty lane.
    ::testing::AssertionResult openPastePopup()
    {
        const auto lanes = openClips("Paste Take", { "Guitar", "Keys" }, { { 0, 1000.0, 1000.0 } });
        if (! lanes)
            return ::testing::AssertionFailure() << "the clips never showed";
        if (! input.click(lanes->at(175, 0)) || ! input.key("ctrl+c"))
            return ::testing::AssertionFailure() << "xdotool could not copy the clip";
        return pressUntil(withId("audio_canvas_timeline_body"), "Keys' empty lane", shows(withId("timeline_paste_popup")),
                          [at = lanes->at(625, 1)](juce::Rectangle<int>) { return at; });
    }

    // Guitar's two clips taken by a band: the popup offers to glue them.
    ::testing::AssertionResult openGluePopup()
    {
        const auto lanes = openClips("Glue Take", { "Guitar" }, { { 0, 1000.0, 1000.0 }, { 0, 3000.0, 1000.0 } });
        if (! lanes)
            return ::testing::AssertionFailure() << "the clips never showed";
        if (! input.drag(lanes->at(50, 0).translated(0, -10), lanes->at(450, 0).translated(0, 15), 10))
            return ::testing::AssertionFailure() << "the band drag was not sent";
        if (! pumpUntil(shows(withId("selected_clip_popup_glue")), stepLimitMs))
            return ::testing::AssertionFailure() << "the band offered no glue";
        return ::testing::AssertionSuccess();
    }

    // Guitar's clip's options opened by a double click, then its Set BPM.
    ::testing::AssertionResult openSetBpm()
    {
        const auto lanes = openClips("Tempo Take", { "Guitar" }, { { 0, 1000.0, 1000.0 } });
        if (! lanes)
            return ::testing::AssertionFailure() << "the clip never showed";
        if (! input.doubleClick(lanes->at(125, 0)))
            return ::testing::AssertionFailure() << "xdotool could not double-click the clip";
        if (! pumpUntil(shows(withId("tablet_clip_options_clip-1")), stepLimitMs))
            return ::testing::AssertionFailure() << "the double click opened no clip options";
        return pressUntil(withId("tablet_right_panel_setbpm"), "Set BPM", shows(withId("set_clip_bpm_field")));
    }

private:
    struct Lanes
    {
        int left;
        std::vector<int> rowY;
        // In a row's lane, clear of the clips' name pills.
        juce::Point<int> at(int x, std::size_t row) const { return { left + x, rowY[row] }; }
    };

    // The project opened with every clip drawn (each row's first at x 175).
    std::optional<Lanes> openClips(const std::string& name, const std::vector<std::string>& rows, const std::vector<GeneratedClip>& clips)
    {
        const auto project = addProjectWithClips(name, rows, clips);
        if (! reachEditorOf(project, withId("timeline_canvas")))
            return std::nullopt;
        const auto canvas = awaitShown(withId("timeline_canvas"), stepLimitMs, false);
        if (! canvas.has_value())
            return std::nullopt;
        Lanes lanes { canvas->bounds.getX(), {} };
        for (std::size_t row = 0; row < rows.size(); ++row)
        {
            const auto header = awaitShown(withId("timeline_tablet_row_header_" + std::to_string(row)));
            if (! header.has_value())
                return std::nullopt;
            lanes.rowY.push_back(header->bounds.getY() + 30);
        }
        for (const auto& clip : clips)
        {
            const auto inClip = lanes.at(static_cast<int>(clip.startMs / 10.0) + 75, static_cast<std::size_t>(clip.row));
            if (! pumpUntil([&] { return xvfb.captureScreen({ inClip.x, inClip.y, 1, 1 }).getPixelAt(0, 0) == juce::Colour(0xFF6A7A89); },
                            stepLimitMs))
                return std::nullopt;
        }
        return lanes;
    }
};

struct ClipPopup
{
    const char* name;
    ::testing::AssertionResult (IdleCostOfAClipPopupTest::*open)();
};

void PrintTo(const ClipPopup& popup, std::ostream* out) { *out << popup.name; }

TEST_P(IdleCostOfAClipPopupTest, AtRestUsesUnderAHundredthOfACore)
{
    const auto& popup = GetParam();
    ASSERT_TRUE((this->*popup.open)());
    ASSERT_TRUE(settled(popup.name));
    measureAtRest(popup.name);
}

INSTANTIATE_TEST_SUITE_P(IdleCost, IdleCostOfAClipPopupTest,
                         ::testing::Values(ClipPopup { "clip paste popup", &IdleCostOfAClipPopupTest::openPastePopup },
                                           ClipPopup { "clip glue popup", &IdleCostOfAClipPopupTest::openGluePopup },
                                           ClipPopup { "Set BPM dialog", &IdleCostOfAClipPopupTest::openSetBpm }),
                         [](const auto& info) { return lettersAndDigitsOf(info.param.name); });

// The effect picker over an expanded row, its search field holding the keyboard.
TEST_F(IdleCostTest, TheAddEffectDialogAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    ASSERT_TRUE(pressUntil(withId("timeline_tablet_row_header_0"), "Drums' header", shows(withId("timeline_row_tab_effects_tab_0"))));
    ASSERT_TRUE(pressUntil(withId("timeline_row_tab_effects_tab_0"), "the Effects tab", shows(withId("device_add_effect"))));
    ASSERT_TRUE(pressUntil(withId("device_add_effect"), "Add Effect", shows(withId("effect_picker_search"))));
    ASSERT_TRUE(settled("the effect picker"));
    measureAtRest("add effect dialog");
}

// The recovery dialog listing a clip whose file has gone.
TEST_F(IdleCostTest, TheRecoveryDialogAtRestUsesUnderAHundredthOfACore)
{
    const auto project = addProjectWithClips("Lost Take", { "Guitar" }, { { 0, 0.0, 2000.0 } });
    ASSERT_TRUE(std::filesystem::remove(library / "Lost Take" / "audio" / "clip1.wav"));
    ASSERT_TRUE(reachEditorOf(project, withId("audio_editor_project_settings_button")));
    ASSERT_TRUE(pressUntil(withId("audio_editor_project_settings_button"), "the settings button", shows(withId("project_settings_help"))));
    ASSERT_TRUE(pressUntil(withId("project_settings_help"), "the help page", shows(withId("project_settings_recovery"))));
    ASSERT_TRUE(pressUntil(withId("project_settings_recovery"), "the recovery card", shows(ofType("ProjectRecoveryDialog"))));
    ASSERT_TRUE(settled("the recovery dialog"));
    measureAtRest("recovery dialog");
}

// Leaving a new project asks for its name: the dialog over the editor, its
// field holding the keyboard.
TEST_F(IdleCostTest, TheNameDialogOfANewProjectAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachProjects());
    ASSERT_TRUE(pressUntil(railButton("New Project"), "New Project",
                           shows([](const auto& c) { return c.id == "audio_editor_screen" && c.title == "Untitled Project"; })));
    // The loading layer takes every press until the project has loaded.
    ASSERT_TRUE(pumpUntil(editorLoaded(), stepLimitMs)) << "the new project never loaded";
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back", shows(ofType("ProjectNameInputDialog"))));
    ASSERT_TRUE(settled("the name dialog"));
    measureAtRest("new project's name dialog");
}

// The tempo popup under the top bar's pill, and the dialogs it opens: the
// typed tempo, its field holding the keyboard, the key picker and the help
// on the tempo modes.
class IdleCostOfTheTempoPopupTest : public IdleCostTest, public ::testing::WithParamInterface<OpenedView>
{
};

TEST_P(IdleCostOfTheTempoPopupTest, AtRestUsesUnderAHundredthOfACore)
{
    const auto& part = GetParam();
    ASSERT_TRUE(reachEditor());
    ASSERT_TRUE(pressUntil(withId("daw.tempo_settings"), "the tempo pill", shows(withId("audio_editor_tempo_popup"))));
    if (part.launcher != nullptr)
        ASSERT_TRUE(pressUntil(withId(part.launcher), part.launcher, shows(withId(part.shown))));
    ASSERT_TRUE(settled(part.name));
    measureAtRest(part.name);
}

INSTANTIATE_TEST_SUITE_P(IdleCost, IdleCostOfTheTempoPopupTest,
                         ::testing::Values(OpenedView { "tempo popup", nullptr, "audio_editor_tempo_popup" },
                                           OpenedView { "typed tempo dialog", "audio_editor_tempo_typed_entry", "audio_editor_tempo_input_field" },
                                           OpenedView { "key picker", "audio_editor_tempo_key_row", "audio_editor_project_key_picker" },
                                           OpenedView { "tempo mode help", "audio_editor_tempo_mode_help", "audio_editor_tempo_mode_help_dialog" }),
                         [](const auto& info) { return lettersAndDigitsOf(info.param.name); });

// Each page of the project settings, its section opened from the popup's
// first page: the devices' rows, the timeline's switches, the MIDI page and
// the help page.
class IdleCostOfAProjectSettingsPageTest : public IdleCostTest, public ::testing::WithParamInterface<OpenedView>
{
};

TEST_P(IdleCostOfAProjectSettingsPageTest, AtRestUsesUnderAHundredthOfACore)
{
    const auto& page = GetParam();
    ASSERT_TRUE(reachEditor());
    ASSERT_TRUE(pressUntil(withId("audio_editor_project_settings_button"), "the settings button", shows(withId(page.launcher))));
    ASSERT_TRUE(pressUntil(withId(page.launcher), page.launcher, shows(withId(page.shown))));
    ASSERT_TRUE(settled(page.name));
    measureAtRest(page.name);
}

INSTANTIATE_TEST_SUITE_P(IdleCost, IdleCostOfAProjectSettingsPageTest,
                         ::testing::Values(OpenedView { "audio settings page", "project_settings_audio", "daw_audio_engine_settings" },
                                           OpenedView { "timeline settings page", "project_settings_timeline", "project_settings_timeline_behavior" },
                                           OpenedView { "MIDI settings page", "project_settings_midi", "project_settings_plugin_manager" },
                                           OpenedView { "help settings page", "project_settings_help", "project_settings_desktop_diagnostics" }),
                         [](const auto& info) { return lettersAndDigitsOf(info.param.name); });

// The dock's add menu, its tiles over the dock.
TEST_F(IdleCostTest, TheDocksAddMenuAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    ASSERT_TRUE(pressUntil(withId("bottom_add_button"), "the add button", shows(withId("editor_add_actions_panel"))));
    ASSERT_TRUE(settled("the add menu"));
    measureAtRest("dock's add menu");
}

// A right click on the top bar's visualizer opens the menu of its modes.
TEST_F(IdleCostTest, TheTopVisualizersMenuAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachEditor());
    const auto visualizer = awaitShown(withId("editor_master_output_visualizer"));
    ASSERT_TRUE(visualizer.has_value()) << "the top bar shows no visualizer";
    ASSERT_TRUE(input.rightClick(visualizer->bounds.getCentre()));
    ASSERT_TRUE(pumpUntil(shows(withTitle("Vectorscope")), stepLimitMs)) << "a right-click on the visualizer opens no menu";
    ASSERT_TRUE(settled("the visualizer's menu"));
    measureAtRest("top visualizer's menu");
}

// The Home tab scrolled to its questions, one answer open.
TEST_F(IdleCostTest, TheFaqWithAnAnswerOpenAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachTab("Home", "shell-home-page", withId("shell-home-page"), "Home"));
    const auto page = awaitShown(withId("shell-home-page"));
    ASSERT_TRUE(page.has_value());
    ASSERT_TRUE(wheelIntoView(page->bounds.getCentre(), withId("shell-home-page"), withId("home-faq"), 40)) << "(the questions)";
    ASSERT_TRUE(pressUntil(withId("home-faq-row"), "a question", shows([](const auto& c) { return c.id == "home-faq-row" && c.checked == true; })));
    ASSERT_TRUE(settled("the open answer"));
    measureAtRest("FAQ with an answer open");
}

// The rail's brand mark opens the information popover over the shell.
TEST_F(IdleCostTest, TheRailsInformationPopoverAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachProjects());
    ASSERT_TRUE(pressUntil(withId("tramelo-rail-info-popover"), "the brand mark", shows(withId("tramelo-rail-info-content"))));
    ASSERT_TRUE(settled("the information popover"));
    measureAtRest("rail's information popover");
}

// An account that has not seen the welcome tour is shown it on signing in.
TEST_F(IdleCostTest, TheWelcomeTourAtRestUsesUnderAHundredthOfACore)
{
    auto account = backend->server->store().findUserById(userId);
    ASSERT_TRUE(account.has_value());
    auto profile = Json::parse(account->profile);
    profile["onboarding_state"] = "signup_complete";
    account->profile = profile.dump();
    ASSERT_TRUE(backend->server->store().saveProfile(*account));
    ASSERT_TRUE(reachSignIn());
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(shown(withId("onboarding-primary-button"), "the welcome tour"));
    ASSERT_TRUE(settled("the welcome tour"));
    measureAtRest("welcome tour");
}

} // namespace
} // namespace tramelo
