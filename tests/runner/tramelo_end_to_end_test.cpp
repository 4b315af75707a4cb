#include "app/core/sha.h"
#include "app/core/zip_archive.h"
#include "app/helpers/project_json_text.h"
#include "app/helpers/project_manager.h"
#include "runner/component_map_probe.h"
#include "runner/single_instance.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"
#include "tests/runner/stale_socket.h"
#include "tests/support/build_paths.h"
#include "tests/support/component_map.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/started_together.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/virtual_audio_request.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_window_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <vector>

extern char** environ;

namespace tramelo
{
namespace
{
// The program's windows can go while they are being looked at; such X errors
// must not end the test process.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The test's own connection to the session's display.
class XConnection
{
public:
    explicit XConnection(const juce::String& displayName) : display(XOpenDisplay(displayName.toRawUTF8()))
    {
        previousHandler = XSetErrorHandler(ignoreXError);
    }

    ~XConnection()
    {
        if (display != nullptr)
            XCloseDisplay(display);
        XSetErrorHandler(previousHandler);
    }

    struct Found
    {
        Window window = 0;
        juce::Rectangle<int> bounds;
        bool viewable = false;
    };

    // The largest shown top-level window with that name, else any with it:
    // JUCE makes short-lived helper windows named after the program too.
    std::optional<Found> findWindow(const char* title) const
    {
        Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &root, &parent, &children, &count) == 0)
            return std::nullopt;

        std::optional<Found> found;
        for (unsigned int i = 0; i < count; ++i)
        {
            // JUCE names its windows as UTF-8 text, which XFetchName does not return.
            XTextProperty name {};
            if (XGetWMName(display, children[i], &name) != 0 && name.value != nullptr)
            {
                if (std::string(reinterpret_cast<const char*>(name.value), name.nitems) == title)
                {
                    XWindowAttributes attributes {};
                    if (XGetWindowAttributes(display, children[i], &attributes) != 0)
                    {
                        const Found candidate { children[i], { attributes.x, attributes.y, attributes.width, attributes.height },
                                                attributes.map_state == IsViewable };
                        const auto rank = [](const Found& f) { return std::make_pair(f.viewable, f.bounds.getWidth() * f.bounds.getHeight()); };
                        if (! found.has_value() || rank(candidate) > rank(*found))
                            found = candidate;
                    }
                }
                XFree(name.value);
            }
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    // What a window manager sends when the user closes the window.
    void sendDeleteWindow(Window window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

    bool isOpen() const noexcept { return display != nullptr; }

private:
    Display* display;
    XErrorHandler previousHandler = nullptr;
};

// The real executable in a session of its own: the test's display and
// private home and XDG folders; started by argument vector.
class TrameloEndToEndTest : public testing::XvfbWindowTest
{
protected:
    void TearDown() override
    {
        if (child > 0)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        XvfbWindowTest::TearDown();
    }

    void launch(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {})
    {
        child = spawn(arguments, extraEnvironment);
        ASSERT_GT(child, 0);
    }

    pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {})
    {
        std::vector<std::string> environment = {
            "DISPLAY=" + xvfb.getDisplayName().toStdString(),
            "HOME=" + (home / "home").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "PATH=/usr/bin:/bin",
            "LANG=C.UTF-8",
            "TRAMELO_STARTUP_PROBE_PATH=" + (home / "startup-probe.jsonl").string(),
            testing::virtualAudioRequest,
        };
        // A variable given again replaces the default: the program would read the first.
        for (const auto& extra : extraEnvironment)
        {
            const auto name = extra.substr(0, extra.find('=') + 1);
            std::erase_if(environment, [&name](const std::string& entry) { return entry.rfind(name, 0) == 0; });
            environment.push_back(extra);
        }
        std::vector<std::string> argv = { testing::trameloExecutablePath() };
        argv.insert(argv.end(), arguments.begin(), arguments.end());

        auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> result;
            for (auto& text : texts)
                result.push_back(text.data());
            result.push_back(nullptr);
            return result;
        };
        auto argvPointers = pointers(argv);
        auto envPointers = pointers(environment);
        pid_t pid = -1;
        if (::posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, argvPointers.data(), envPointers.data()) != 0)
            return -1;
        return pid;
    }

    // The exit status of another started program; none while it runs at the limit.
    std::optional<int> awaitExitOf(pid_t pid, int limitMilliseconds)
    {
        int status = 0;
        if (! pumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limitMilliseconds))
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return std::nullopt;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The exit status once the program has ended; none if it is still running at the limit.
    std::optional<int> awaitExit(int limitMilliseconds = 10000)
    {
        int status = 0;
        const bool ended = pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, limitMilliseconds);
        if (! ended)
            return std::nullopt;
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    testing::TemporaryFolder home;
    pid_t child = -1;
};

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

// Drives the real window as a person would: finds what to press in the
// component map the program keeps while its probe is on, and presses and
// types through the X server. Every step waits for what it needs to see,
// with a time-out for a loaded machine.
class TrameloWindowFlowTest : public TrameloEndToEndTest
{
protected:
    using Match = std::function<bool(const testing::ShownComponent&)>;
    static constexpr int stepLimitMs = 30000;

    void SetUp() override
    {
        TrameloEndToEndTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(testing::XInput::isInstalled()) << "xdotool is not installed (Debian: xdotool); scripts/setup installs it";
        backend = std::make_unique<testing::LocalBackend>(home / "backend", local_backend::AccountStoreSettings {});
        ASSERT_GT(backend->port, 0);
        // The desktop asks for no animations, so nothing moves while it is pressed.
        std::filesystem::create_directories(home / "bin");
        const auto gsettings = home / "bin" / "gsettings";
        std::ofstream(gsettings) << "#!/bin/sh\necho false\n";
        std::filesystem::permissions(gsettings, std::filesystem::perms::owner_all);
    }

    void TearDown() override
    {
        TrameloEndToEndTest::TearDown();
        backend.reset();
    }

    void launchSignedOutOrRestored(const std::vector<std::string>& arguments = {})
    {
        std::filesystem::remove(probeFile());
        std::filesystem::remove(mapFile());
        launch(arguments, { "TRAMELO_API_BASE_URL=" + backend->url(), "PATH=" + (home / "bin").string() + ":/usr/bin:/bin" });
    }

    std::filesystem::path probeFile() const { return home / "startup-probe.jsonl"; }
    std::filesystem::path mapFile() const { return home / "startup-probe.jsonl.components.json"; }

    static Match withId(const std::string& id)
    {
        return [id](const auto& c) { return c.id == id; };
    }
    static Match withTitle(const std::string& title)
    {
        return [title](const auto& c) { return c.title == title; };
    }
    static Match fieldLabelled(const std::string& label)
    {
        return [label](const auto& c) { return c.label == label; };
    }
    static Match ofType(const std::string& typeEnding)
    {
        return [typeEnding](const auto& c) { return c.type.ends_with(typeEnding); };
    }
    // A tab or action of the signed-in shell's rail.
    static Match railButton(const std::string& title)
    {
        return [title](const auto& c) { return c.title == title && c.type.ends_with("RailIconButton"); };
    }
    static Match demoTile()
    {
        return [](const auto& c) { return c.id.starts_with("demo_tile_assets/demo_projects/") || c.id.starts_with("demo_project_assets/demo_projects/"); };
    }

    // The last stage the sign-in gate wrote to the probe.
    std::string lastStage() const
    {
        std::string stage;
        std::ifstream probe(probeFile());
        for (std::string line; std::getline(probe, line);)
        {
            const auto entry = Json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("event", "") == "auth_stage")
                stage = entry.value("stage", "");
        }
        return stage;
    }

    ::testing::AssertionResult awaitStage(const std::string& stage)
    {
        if (pumpUntil([&] { return lastStage() == stage; }, stepLimitMs))
            return ::testing::AssertionSuccess();
        leaveScreenForAPerson();
        return ::testing::AssertionFailure() << "stage \"" << stage << "\" never came; last: \"" << lastStage() << "\"";
    }

    // The matching component once it can be pressed and has kept its place
    // for a few of the map's looks (a layout may still be settling).
    std::optional<testing::ShownComponent> awaitShown(const Match& matches, int limitMs = stepLimitMs)
    {
        std::optional<testing::ShownComponent> found;
        juce::Rectangle<int> steadyBounds;
        juce::uint32 steadySince = 0;
        const bool shown = pumpUntil([&] {
            found = testing::findShown(testing::readComponentMap(mapFile()), matches);
            const auto now = juce::Time::getMillisecondCounter();
            if (! found.has_value() || ! found->reachable)
            {
                steadySince = 0;
                return false;
            }
            if (steadySince == 0 || found->bounds != steadyBounds)
            {
                steadyBounds = found->bounds;
                steadySince = now;
            }
            return now - steadySince >= 300;
        }, limitMs);
        if (! shown)
            leaveScreenForAPerson();
        return shown ? found : std::nullopt;
    }

    // What the screen and the map showed when a step failed, in the test output folder.
    void leaveScreenForAPerson() const
    {
        const auto name = juce::String("window_flow_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        testing::saveDebugPng(xvfb.captureScreen({ 0, 0, 1920, 1080 }), name);
        std::error_code missing;
        for (const auto& [file, suffix] : { std::pair(probeFile(), ".probe.jsonl"), std::pair(mapFile(), ".components.json") })
            std::filesystem::copy_file(file, testing::getTestOutputFolder().getChildFile(name + suffix).getFullPathName().toStdString(),
                                       std::filesystem::copy_options::overwrite_existing, missing);
    }

    // Where in a component a press goes: its centre, unless a step says otherwise.
    using Spot = std::function<juce::Point<int>(juce::Rectangle<int>)>;
    static juce::Point<int> centreOf(juce::Rectangle<int> bounds) { return bounds.getCentre(); }

    ::testing::AssertionResult press(const Match& matches, const std::string& what, const Spot& spot = centreOf)
    {
        const auto target = awaitShown(matches);
        if (! target.has_value())
            return ::testing::AssertionFailure() << what << " never became pressable";
        if (! input.click(spot(target->bounds)))
            return ::testing::AssertionFailure() << "xdotool could not press " << what;
        return ::testing::AssertionSuccess();
    }

    // Presses once and waits for the effect.
    ::testing::AssertionResult pressUntil(const Match& matches, const std::string& what, const std::function<bool()>& effect,
                                          const Spot& spot = centreOf)
    {
        if (auto pressed = press(matches, what, spot); ! pressed)
        {
            leaveScreenForAPerson();
            return pressed;
        }
        if (pumpUntil(effect, stepLimitMs))
            return ::testing::AssertionSuccess();
        leaveScreenForAPerson();
        return ::testing::AssertionFailure() << "pressing " << what << " changed nothing";
    }

    std::function<bool()> shows(const Match& matches) const
    {
        return [this, matches] { return testing::findShown(testing::readComponentMap(mapFile()), matches).has_value(); };
    }
    std::function<bool()> hides(const Match& matches) const
    {
        return [this, matches] { return ! testing::findShown(testing::readComponentMap(mapFile()), matches).has_value(); };
    }
    std::function<bool()> reaches(const std::string& stage) const
    {
        return [this, stage] { return lastStage() == stage; };
    }

    // Presses the labelled field, waits until it has the keyboard, replaces
    // its text by typing and waits until it holds that many characters.
    ::testing::AssertionResult typeInto(const std::string& label, const std::string& text)
    {
        const auto field = [&] { return testing::findShown(testing::readComponentMap(mapFile()), fieldLabelled(label)); };
        const auto fail = [&](const std::string& why) {
            leaveScreenForAPerson();
            return ::testing::AssertionFailure() << why;
        };
        if (auto pressed = press(fieldLabelled(label), "the field \"" + label + "\""); ! pressed)
            return fail(pressed.message());
        if (! pumpUntil([&] { return field().has_value() && field()->focused; }, stepLimitMs))
            return fail("the field \"" + label + "\" did not take the keyboard");
        if (! input.key("ctrl+a") || ! input.type(text))
            return fail("xdotool could not type into \"" + label + "\"");
        if (pumpUntil([&] { return field().has_value() && field()->characters == static_cast<int>(text.size()); }, stepLimitMs))
            return ::testing::AssertionSuccess();
        return fail("the field \"" + label + "\" holds " + std::to_string(field().has_value() ? field()->characters : -1) + " of the "
                    + std::to_string(text.size()) + " characters typed");
    }

    // Whether the map says it stopped looking.
    bool mapIsQuiet() const
    {
        std::ifstream in(mapFile());
        const auto document = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
        return document.is_object() && document.value("quiet", false);
    }

    // Stops the map's looks (they would cost the program time of their own), or starts them again.
    ::testing::AssertionResult quietMap(bool quiet)
    {
        ::kill(child, quiet ? ComponentMapProbe::quietSignal : ComponentMapProbe::lookAgainSignal);
        if (pumpUntil([&] { return mapIsQuiet() == quiet; }, stepLimitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the map never said it was " << (quiet ? "quiet" : "looking again");
    }

    // From the sign-in page to the profile form: the address and password,
    // then the code read where the mail would arrive.
    ::testing::AssertionResult createAccountWithTheMailedCode(const std::string& email, const std::string& password)
    {
        if (auto pressed = pressUntil(withTitle("Create account"), "Create account", shows(fieldLabelled("Email"))); ! pressed)
            return pressed;
        for (const auto& [label, text] : { std::pair<std::string, std::string>("Email", email), { "Password", password }, { "Confirm Password", password } })
            if (auto typed = typeInto(label, text); ! typed)
                return typed;
        // The code field shows once the code is on its way.
        if (auto pressed = pressUntil(withTitle("Next"), "Next", shows(fieldLabelled("Confirmation code"))); ! pressed)
            return pressed;
        std::string code;
        if (! pumpUntil([&] { return (code = backend->lastCode(email)).size() == 6; }, stepLimitMs))
            return ::testing::AssertionFailure() << "no code was mailed to " << email;
        if (auto typed = typeInto("Confirmation code", code); ! typed)
            return typed;
        return pressUntil(withTitle("Next"), "Next with the code", reaches("required_profile"));
    }

    std::unique_ptr<testing::LocalBackend> backend;
    testing::XInput input;
};

TEST_F(TrameloWindowFlowTest, CreatesAnAccountWithTheMailedCodeCompletesTheProfileAndReachesTheShell)
{
    const std::string email = "river@example.com";
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    // The signed-out pages offer the language from the first one on.
    EXPECT_TRUE(awaitShown(withTitle("Language")).has_value()) << "no language selector on the sign-in page";

    ASSERT_TRUE(createAccountWithTheMailedCode(email, "Sup3r-secret!"));

    ASSERT_TRUE(typeInto("Username", "river_2"));
    ASSERT_TRUE(pressUntil(ofType("MusicAnchor"), "the music profile menu", shows(ofType("MusicMenu"))));
    // The menu paints its options; the first sits below its 4 px top inset.
    const auto firstOption = [](juce::Rectangle<int> menu) { return juce::Point<int>(menu.getCentreX(), menu.getY() + 4 + 22); };
    ASSERT_TRUE(pressUntil(ofType("MusicMenu"), "the first music profile", hides(ofType("MusicMenu")), firstOption));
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
    ASSERT_TRUE(pressUntil(ofType("MusicAnchor"), "the music profile menu", shows(ofType("MusicMenu"))));
    const auto firstOption = [](juce::Rectangle<int> menu) { return juce::Point<int>(menu.getCentreX(), menu.getY() + 4 + 22); };
    ASSERT_TRUE(pressUntil(ofType("MusicMenu"), "the first music profile", hides(ofType("MusicMenu")), firstOption));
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
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back from the demo", hides(withId("audio_editor_screen"))));

    // A new project is named on the way out.
    const Match untitledOpen = [](const auto& c) { return c.id == "audio_editor_screen" && c.title == "Untitled Project"; };
    ASSERT_TRUE(pressUntil([](const auto& c) { return c.title == "New Project" && c.type.ends_with("RailIconButton"); }, "New Project",
                           shows(untitledOpen)));
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back from the new project", shows(ofType("ProjectNameInputDialog"))));
    ASSERT_TRUE(typeInto("Project name", "First Light"));
    ASSERT_TRUE(input.key("Return"));
    ASSERT_TRUE(pumpUntil(hides(withId("audio_editor_screen")), stepLimitMs)) << "the editor stayed open";
    ASSERT_TRUE(pressUntil([](const auto& c) { return c.title == "Projects" && c.type.ends_with("RailIconButton"); }, "the Projects tab",
                           shows(withId("library_navigation_tabs"))));
    const auto firstSegment = [](juce::Rectangle<int> tabs) { return juce::Point<int>(tabs.getX() + tabs.getWidth() / 4, tabs.getCentreY()); };
    ASSERT_TRUE(pressUntil(withId("library_navigation_tabs"), "the Recent tab",
                           shows([](const auto& c) { return c.id.starts_with("recent_project_") && c.title == "First Light"; }), firstSegment))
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

// Lines of text drawn in the area, counted as bands of light rows of pixels.
int countTextLines(const juce::Image& shot, juce::Rectangle<int> area)
{
    int lines = 0;
    int gap = 0;
    bool inLine = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        bool ink = false;
        for (int x = area.getX(); x < area.getRight() && ! ink; ++x)
            ink = shot.getPixelAt(x, y).getBrightness() > 0.5f;
        // Gaps inside one line of text (between accents and letters) are short.
        gap = ink ? 0 : gap + 1;
        if (ink && ! inLine)
            ++lines;
        inLine = ink || (inLine && gap < 4);
    }
    return lines;
}

// A signed-in account's library on disk, as the program keeps it.
class SignedInLibraryTest : public TrameloWindowFlowTest
{
protected:
    void SetUp() override
    {
        TrameloWindowFlowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        local_backend::AccountUser user;
        user.email = email;
        user.displayName = "Stone River";
        user.givenName = "River";
        user.familyName = "Stone";
        user.birthdate = "2000-01-01";
        user.locale = "en";
        user.emailVerified = true;
        user.createdAt = juce::Time::currentTimeMillis() / 1000;
        user.profile = Json { { "username", "stone" },
                              { "onboarding_state", "signup_complete_welcome_seen" },
                              { "accepted_terms_version", "1" },
                              { "accepted_privacy_version", "1" },
                              { "music_profile", "producer" } }.dump();
        userId = backend->server->store().createUser(user, password).id;
        backend->server->store().setEmailVerified(userId);
        library = home / "data" / "tramelo" / "tramelo_projects" / "accounts" / sha256Hex(userId);
    }

    // A project of the account's library with its rows; its id.
    std::string addProject(const std::string& name, const std::vector<std::string>& rowNames)
    {
        const auto folder = library / name;
        std::filesystem::create_directories(folder / "audio");
        const auto id = ProjectManager::nextProjectId();
        // 5 March 2024, long before the test runs.
        const std::int64_t openedAt = 1709647620000;
        Json rows = Json::array();
        for (std::size_t i = 0; i < rowNames.size(); ++i)
            rows.push_back(Json { { "rowId", static_cast<int>(i) + 1 }, { "name", rowNames[i] } });
        const Json document { { "version", 1 }, { "name", name }, { "createdAt", openedAt }, { "lastOpenedAt", openedAt },
                              { "tempoBpm", 120 }, { "tracks", Json::array() }, { "rows", rows },
                              { "projectId", id }, { "libraryAccountId", userId } };
        std::ofstream(folder / "project.json") << encodeJsonText(document);
        return id;
    }

    ::testing::AssertionResult signIn()
    {
        if (auto typed = typeInto("Email or Username", email); ! typed)
            return typed;
        if (auto typed = typeInto("Password", password); ! typed)
            return typed;
        return pressUntil(withTitle("Sign In"), "Sign In", reaches("signed_in_shell"));
    }

    // The names of the account's projects on disk.
    std::vector<std::string> projectNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(library))
            if (std::filesystem::exists(entry.path() / "project.json"))
            {
                std::ifstream in(entry.path() / "project.json");
                const auto document = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
                names.push_back(document.is_object() ? document.value("name", "") : "");
            }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Starts the program signed out (or restored) with its error output in a file; the file.
    juce::File launchPrintingErrorsToAFile()
    {
        // The program inherits the descriptor: its error output goes to the file.
        const auto errors = home / "program-errors.txt";
        const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(file, 0);
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(file, STDERR_FILENO);
        launchSignedOutOrRestored();
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ::close(file);
        return juce::File(errors.string());
    }

    // The editor shows before its engine starts; true once the program printed that the project loaded.
    bool awaitProjectLoaded(const juce::File& printed)
    {
        return pumpUntil([&] { return printed.loadFileAsString().contains("[ProjectLoadSummary] success=true"); }, stepLimitMs);
    }

    const std::string email = "stone@example.com";
    const std::string password = "Sup3r-secret!";
    std::string userId;
    std::filesystem::path library;
};

TEST_F(SignedInLibraryTest, OpensALibraryProjectReturnsToARefreshedListAndOpensABundleFromTheCommandLine)
{
    const auto sketch = addProject("Morning Sketch", { "Drums", "Bass", "Keys" });
    const auto take = addProject("Evening Take", {});

    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab",
                           shows(withId("device_project_" + take))));

    // The editor's screen is titled with the project's name and draws a line for each row.
    const Match sketchOpen = [](const auto& c) { return c.id == "audio_editor_screen" && c.title == "Morning Sketch"; };
    ASSERT_TRUE(pressUntil(withId("device_project_" + sketch), "the Morning Sketch tile", shows(sketchOpen)));
    const auto editor = awaitShown(sketchOpen);
    ASSERT_TRUE(editor.has_value()) << "the project never opened";
    // The list only draws: the pointer passes it, so it is looked up, not pressed.
    std::optional<testing::ShownComponent> rows;
    ASSERT_TRUE(pumpUntil([&] { return (rows = testing::findShown(testing::readComponentMap(mapFile()), withId("audio_editor_timeline_rows"))).has_value(); },
                          stepLimitMs))
        << "no row list in the timeline's place";
    // The row names in the header column, three rows of 72 px.
    const auto textArea = juce::Rectangle<int>(rows->bounds.getX() - editor->bounds.getX() + 16, rows->bounds.getY() - editor->bounds.getY(),
                                               200, 3 * 72);
    juce::Image shot;
    const bool drawn = pumpUntil([&] {
        shot = xvfb.captureScreen(editor->bounds);
        return ! shot.isNull() && countTextLines(shot, textArea) == 3;
    }, stepLimitMs);
    testing::saveDebugPng(shot, "tramelo_project_editor");
    ASSERT_TRUE(drawn) << "expected three rows, found " << countTextLines(shot, textArea) << " lines";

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
    EXPECT_TRUE(awaitShown([](const auto& c) { return c.id.starts_with("recent_project_") && c.title == "Night Drive"; }).has_value())
        << "the named project is not listed under Recent";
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
    ASSERT_TRUE(pressUntil(withId("device_project_" + sketch), "the Morning Sketch tile", shows(withId("audio_editor_screen"))));
    // The editor shows before its engine starts; the quit comes once the project is loaded.
    EXPECT_TRUE(awaitProjectLoaded(printedFile)) << "the project never loaded into the engine:\n" << printedFile.loadFileAsString();
    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));

    const auto printed = printedFile.loadFileAsString();
    EXPECT_TRUE(printed.contains("initialiseEngine")) << "the project never started the engine:\n" << printed;
    EXPECT_FALSE(printed.contains("a posted call was dropped")) << printed;
    EXPECT_FALSE(printed.containsIgnoreCase("jack server") || printed.contains("Cannot connect to server")) << printed;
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
        sketch = addProject("Morning Sketch", { "Drums", "Bass" });
        printed = launchPrintingErrorsToAFile();
    }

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

    // A tab of the signed-in shell, from the projects.
    ::testing::AssertionResult reachTab(const char* title, const std::string& page, const Match& content, const char* what)
    {
        if (auto projects = reachProjects(); ! projects)
            return projects;
        if (auto pressed = pressUntil(railButton(title), std::string("the ") + title + " tab", shows(withId(page))); ! pressed)
            return pressed;
        return shown(content, what);
    }

    // Measures the screen reached at rest; the figure goes to the output.
    void measureAtRest(const char* screen)
    {
        constexpr auto window = std::chrono::seconds(10);
        constexpr auto limit = std::chrono::milliseconds(100); // a hundredth of the window
        ASSERT_TRUE(quietMap(true));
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

TEST_F(IdleCostTest, TheProjectsAtRestUseUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachProjects());
    measureAtRest("Projects");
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

// With a project open and stopped, the engine rests its graph and the
// virtual device wakes only in bursts.
TEST_F(IdleCostTest, TheEditorWithAProjectOpenAtRestUsesUnderAHundredthOfACore)
{
    ASSERT_TRUE(reachProjects());
    ASSERT_TRUE(pressUntil(withId("device_project_" + sketch), "the project", shows(withId("audio_editor_screen"))));
    ASSERT_TRUE(awaitProjectLoaded(printed)) << "the project never loaded:\n" << printed.loadFileAsString();
    ASSERT_TRUE(shown([](const auto& c) { return c.id == "audio_editor_screen" && c.title == "Morning Sketch"; }, "the open project"));
    measureAtRest("editor");
}

} // namespace
} // namespace tramelo
