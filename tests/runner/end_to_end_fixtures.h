#pragma once

// The fixtures of the whole-program tests: the real executable in a session
// of its own, driven through its window as a person would.

#include <juce_audio_formats/juce_audio_formats.h>

#include "app/core/sha.h"
#include "app/core/zip_archive.h"
#include "app/helpers/project_json_text.h"
#include "app/helpers/project_manager.h"
#include "runner/component_map_probe.h"
#include "runner/single_instance.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"
#include "tests/runner/stale_socket.h"
#include "tests/support/browser_stand_in.h"
#include "tests/support/build_paths.h"
#include "tests/support/component_map.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/started_together.h"
#include "tests/support/stub_script.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/virtual_audio_request.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_window_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>
#include <optional>
#include <regex>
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

    // Every window on the display, at any depth below the root.
    int windowCount() const { return windowsUnder(DefaultRootWindow(display)); }

    // The window holding the keyboard focus, as another program taking it
    // would leave it; the focus goes to the root window.
    Window focusedWindow() const
    {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        return focused;
    }
    void moveFocusToRoot() const
    {
        XSetInputFocus(display, DefaultRootWindow(display), RevertToParent, CurrentTime);
        XFlush(display);
    }

private:
    int windowsUnder(Window window) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
            return 0;
        int total = static_cast<int>(count);
        for (unsigned int i = 0; i < count; ++i)
            total += windowsUnder(children[i]);
        if (children != nullptr)
            XFree(children);
        return total;
    }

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
        // A sanitized run's settings reach the program too (its suppressions, its halts).
        for (const char* name : { "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH" })
            if (const char* value = std::getenv(name); value != nullptr)
                environment.push_back(std::string(name) + "=" + value);
        // A variable given again replaces the default: the program would read the first.
        for (const auto& extra : extraEnvironment)
        {
            const auto name = extra.substr(0, extra.find('=') + 1);
            std::erase_if(environment, [&name](const std::string& entry) { return entry.rfind(name, 0) == 0; });
            environment.push_back(extra);
        }
        std::vector<std::string> argv = startThrough;
        argv.push_back(testing::trameloExecutablePath());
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

    // The exit status once the program has ended; none if it is still running
    // at the limit, a loaded machine's as for every step: under a sanitizer
    // and a whole suite's load the termination signal waits seconds behind
    // the message thread's paints and the map's looks.
    std::optional<int> awaitExit(int limitMilliseconds = 30000)
    {
        int status = 0;
        const bool ended = pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, limitMilliseconds);
        if (! ended)
            return std::nullopt;
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Runs launchNow with the program's error output going to a file; the file.
    template <typename Launch>
    juce::File withErrorOutputInAFile(Launch&& launchNow)
    {
        // The program inherits the descriptor: its error output goes to the file.
        const auto errors = home / "program-errors.txt";
        const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(file, 0);
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(file, STDERR_FILENO);
        launchNow();
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ::close(file);
        return juce::File(errors.string());
    }

    testing::TemporaryFolder home;
    pid_t child = -1;
    // A program that sets up the process and then runs the executable in it (prlimit).
    std::vector<std::string> startThrough;
};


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
        ASSERT_TRUE(testing::xInputIsInstalled());
        backend = std::make_unique<testing::LocalBackend>(home / "backend", local_backend::AccountStoreSettings {});
        ASSERT_GT(backend->port, 0);
        // The desktop asks for no animations, so nothing moves while it is pressed.
        testing::writeStubScript(toolFolder(), "gsettings", "echo false");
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
        // The providers' sign-in pages are the local backend's stand-in too.
        launch(arguments, { "TRAMELO_API_BASE_URL=" + backend->url(), "TRAMELO_SOCIAL_SIGN_IN_STAND_IN=" + backend->url(), toolsFirstOnPath() });
    }

    // Where the tests put their stand-ins of the desktop's tools, first on the program's PATH.
    std::filesystem::path toolFolder() const { return home / "bin"; }
    std::string toolsFirstOnPath() const { return "PATH=" + toolFolder().string() + ":/usr/bin:/bin"; }

    // The page the program opened in the browser after those seen before.
    std::optional<std::string> awaitNextPage(testing::BrowserStandIn& browser)
    {
        return browser.awaitNextPage([this](const std::function<bool()>& opened) { return pumpUntil(opened, stepLimitMs); });
    }

    std::filesystem::path probeFile() const { return home / "startup-probe.jsonl"; }
    std::filesystem::path mapFile() const { return home / "startup-probe.jsonl.components.json"; }
    // A value of the program's preferences file, decoded; null when absent or unreadable.
    Json storedPreference(const std::string& key) const
    {
        std::ifstream in(home / "config" / "tramelo" / "preferences.json");
        const auto document = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
        if (! document.is_object() || ! document.contains(key) || ! document[key].is_string())
            return Json();
        return Json::parse(document[key].get<std::string>(), nullptr, false);
    }

    static Match withId(const std::string& id)
    {
        return [id](const auto& c) { return c.id == id; };
    }
    static Match withTitle(const std::string& title)
    {
        return [title](const auto& c) { return c.title == title; };
    }
    static Match withDescription(const std::string& description)
    {
        return [description](const auto& c) { return c.description == description; };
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

    // The matching component once it can be pressed (or, for a view that
    // takes no presses, is shown) and has kept its place for three of the
    // program's looks (a layout may still be settling), the last of them taken
    // a look's interval or more after the wait began: any move begun before
    // the wait shows by then.
    std::optional<testing::ShownComponent> awaitShown(const Match& matches, int limitMs = stepLimitMs, bool pressable = true)
    {
        constexpr std::int64_t steadyForMs = 200;
        const auto freshFrom = ComponentMapProbe::clockMs() + ComponentMapProbe::lookIntervalMs;
        std::optional<testing::ShownComponent> found;
        const bool shown = pumpUntil([&] {
            const auto look = testing::readComponentMapLook(mapFile());
            found = testing::findShown(look.shown, matches);
            if (! found.has_value() || (pressable && ! found->reachable))
                return false;
            return look.lookedAtMs >= freshFrom && look.lookedAtMs - found->steadySinceMs >= steadyForMs;
        }, limitMs);
        if (! shown)
            leaveScreenForAPerson();
        return shown ? found : std::nullopt;
    }

    // Turns the wheel at a point three notches at a time until what is
    // sought holds on the settled screen, each turn once the last one has
    // moved the component that scrolls with it.
    ::testing::AssertionResult wheelUntil(juce::Point<int> at, const Match& scrolling, const std::function<bool()>& sought, int turns)
    {
        const auto scrollingBounds = [&] {
            const auto shown = testing::findShown(testing::readComponentMap(mapFile()), scrolling);
            return shown.has_value() ? std::optional<juce::Rectangle<int>>(shown->bounds) : std::nullopt;
        };
        for (int turn = 0;; ++turn)
        {
            if (sought() && awaitShown(scrolling, stepLimitMs, false).has_value() && sought())
                return ::testing::AssertionSuccess();
            if (turn == turns)
                return ::testing::AssertionFailure() << "the wheel never brought it into view";
            const auto before = scrollingBounds();
            if (! input.wheel(at, 3))
                return ::testing::AssertionFailure() << "xdotool could not turn the wheel";
            if (! pumpUntil([&] { return sought() || scrollingBounds() != before; }, stepLimitMs))
                return ::testing::AssertionFailure() << "the wheel moved nothing";
        }
    }

    // Turns the wheel at a point until the target lies whole inside the
    // view it scrolls in, on the settled screen. Each turn is one burst of
    // as many notches as bring the target's middle to the view's middle at
    // the most a notch has moved it so far (three at first, at most four
    // times the last turn's); a turn that passes it is turned back.
    ::testing::AssertionResult wheelIntoView(juce::Point<int> at, const Match& view, const Match& target, int turns)
    {
        struct Places
        {
            juce::Rectangle<int> view, item;
            // How far the content must move up (down when negative) to show the item whole.
            int wayLeft() const
            {
                if (item.getBottom() > view.getBottom())
                    return item.getBottom() - view.getBottom();
                return item.getY() < view.getY() ? item.getY() - view.getY() : 0;
            }
        };
        const auto places = [&]() -> std::optional<Places> {
            const auto shown = testing::readComponentMap(mapFile());
            const auto area = testing::findShown(shown, view);
            const auto item = testing::findShown(shown, target);
            if (! area.has_value() || ! item.has_value())
                return std::nullopt;
            return Places { area->bounds, item->bounds };
        };
        double mostPerNotch = 0.0;
        int notches = 3;
        for (int turn = 0;; ++turn)
        {
            auto now = places();
            if (! now.has_value())
                return ::testing::AssertionFailure() << "the view or its target is not in the map";
            if (now->wayLeft() == 0)
            {
                if (! awaitShown(target, stepLimitMs, false).has_value())
                    return ::testing::AssertionFailure() << "what the wheel brought into view never came to rest";
                if (now = places(); now.has_value() && now->wayLeft() == 0)
                    return ::testing::AssertionSuccess();
                if (! now.has_value())
                    return ::testing::AssertionFailure() << "the view or its target left the map";
            }
            if (turn == turns)
                return ::testing::AssertionFailure() << "the wheel never brought it into view";
            const auto left = now->wayLeft();
            if (mostPerNotch > 0.0)
            {
                const auto slack = std::max(0, now->view.getHeight() - now->item.getHeight());
                notches = std::clamp(static_cast<int>((std::abs(left) + slack / 2) / mostPerNotch), 1, 4 * notches);
            }
            const auto before = now->item;
            if (! input.wheel(at, left > 0 ? notches : -notches, 0))
                return ::testing::AssertionFailure() << "xdotool could not turn the wheel";
            if (! pumpUntil([&] { return (now = places()).has_value() && now->item != before; }, stepLimitMs))
                return ::testing::AssertionFailure() << "the wheel moved nothing";
            mostPerNotch = std::max(mostPerNotch, std::abs(now->item.getY() - before.getY()) / static_cast<double>(notches));
        }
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
    // Whether the editor's start-up is over, in one look: its frame is laid
    // out (Back shows) and the loading layer is gone. The map can show the
    // editor before its first layout, when the layer is not shown yet either.
    std::function<bool()> editorLoaded() const
    {
        return [this] {
            const auto shown = testing::readComponentMap(mapFile());
            return testing::findShown(shown, withId("audio_editor_back_button")).has_value()
                   && ! testing::findShown(shown, withId("audio_editor_loading_layer")).has_value();
        };
    }

    // Presses the labelled field, waits until it has the keyboard, replaces
    // its text by typing and waits until it holds that many characters.
    ::testing::AssertionResult typeInto(const std::string& label, const std::string& text)
    {
        return typeInto(fieldLabelled(label), "the field \"" + label + "\"", text);
    }

    ::testing::AssertionResult typeInto(const Match& matches, const std::string& what, const std::string& text)
    {
        const auto field = [&] { return testing::findShown(testing::readComponentMap(mapFile()), matches); };
        const auto fail = [&](const std::string& why) {
            leaveScreenForAPerson();
            return ::testing::AssertionFailure() << why;
        };
        if (auto pressed = press(matches, what); ! pressed)
            return fail(pressed.message());
        if (! pumpUntil([&] { return field().has_value() && field()->focused; }, stepLimitMs))
            return fail(what + " did not take the keyboard");
        if (! input.key("ctrl+a") || ! input.type(text))
            return fail("xdotool could not type into " + what);
        if (pumpUntil([&] { return field().has_value() && field()->characters == static_cast<int>(text.size()); }, stepLimitMs))
            return ::testing::AssertionSuccess();
        return fail(what + " holds " + std::to_string(field().has_value() ? field()->characters : -1) + " of the "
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

    // From the sign-in page to the create-account page awaiting its code:
    // the address and password given, the code on its way.
    ::testing::AssertionResult requestAccountCode(const std::string& email, const std::string& password)
    {
        if (auto pressed = pressUntil(withTitle("Create account"), "Create account", shows(fieldLabelled("Email"))); ! pressed)
            return pressed;
        for (const auto& [label, text] : { std::pair<std::string, std::string>("Email", email), { "Password", password }, { "Confirm Password", password } })
            if (auto typed = typeInto(label, text); ! typed)
                return typed;
        // The code field shows once the code is on its way.
        return pressUntil(withTitle("Next"), "Next", shows(fieldLabelled("Confirmation code")));
    }

    // From the sign-in page to the profile form: the address and password,
    // then the code read where the mail would arrive.
    ::testing::AssertionResult createAccountWithTheMailedCode(const std::string& email, const std::string& password)
    {
        if (auto requested = requestAccountCode(email, password); ! requested)
            return requested;
        std::string code;
        if (! pumpUntil([&] { return (code = backend->lastCode(email)).size() == 6; }, stepLimitMs))
            return ::testing::AssertionFailure() << "no code was mailed to " << email;
        if (auto typed = typeInto("Confirmation code", code); ! typed)
            return typed;
        return pressUntil(withTitle("Next"), "Next with the code", reaches("required_profile"));
    }

    // On the profile form: the first music profile from its menu.
    ::testing::AssertionResult chooseTheFirstMusicProfile()
    {
        if (auto opened = pressUntil(ofType("MusicAnchor"), "the music profile menu", shows(ofType("MusicMenu"))); ! opened)
            return opened;
        // The menu paints its options; the first sits below its 4 px top inset.
        const auto firstOption = [](juce::Rectangle<int> menu) { return juce::Point<int>(menu.getCentreX(), menu.getY() + 4 + 22); };
        return pressUntil(ofType("MusicMenu"), "the first music profile", hides(ofType("MusicMenu")), firstOption);
    }

    std::unique_ptr<testing::LocalBackend> backend;
    testing::XInput input;
};

// Lines of text drawn in the area, counted as bands of light rows of pixels.
inline int countTextLines(const juce::Image& shot, juce::Rectangle<int> area)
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
        userId = addAccount(email, "stone", "River", "Stone", true);
        library = home / "data" / "tramelo" / "tramelo_projects" / "accounts" / sha256Hex(userId);
    }

    // An account on the backend with the shared password and a finished
    // profile (terms accepted, welcome seen), its address confirmed or not; its id.
    // A social account's profile names its provider's wire name.
    std::string addAccount(const std::string& address, const std::string& username, const std::string& given, const std::string& family,
                           bool confirmed, const std::string& socialProvider = {})
    {
        local_backend::AccountUser user;
        user.email = address;
        user.displayName = family + " " + given;
        user.givenName = given;
        user.familyName = family;
        user.birthdate = "2000-01-01";
        user.locale = "en";
        user.emailVerified = confirmed;
        user.createdAt = juce::Time::currentTimeMillis() / 1000;
        Json profile { { "username", username },
                       { "onboarding_state", "signup_complete_welcome_seen" },
                       { "accepted_terms_version", "1" },
                       { "accepted_privacy_version", "1" },
                       { "music_profile", "producer" } };
        if (! socialProvider.empty())
            profile["auth_provider"] = socialProvider;
        user.profile = profile.dump();
        const auto id = backend->server->store().createUser(user, password)->id;
        if (confirmed)
            backend->server->store().setEmailVerified(id);
        return id;
    }

    // Whether a segment of the editor's pills (undo, redo) is enabled: its
    // icon is white, a disabled one's dim. A key or press before an edit was
    // recorded would find nothing to undo.
    bool segmentEnabled(const std::string& id) const
    {
        const auto found = testing::findShown(testing::readComponentMap(mapFile()), withId(id));
        if (! found.has_value())
            return false;
        const auto image = xvfb.captureScreen(found->bounds);
        float brightest = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                brightest = std::max(brightest, image.getPixelAt(x, y).getBrightness());
        return brightest > 0.9f;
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

    struct GeneratedClip
    {
        int row;
        double startMs, lengthMs;
    };

    // A project whose rows hold clips of generated one-channel WAVs (a quiet
    // 220 Hz tone as long as the clip); its id.
    std::string addProjectWithClips(const std::string& name, const std::vector<std::string>& rowNames, const std::vector<GeneratedClip>& clips)
    {
        const auto id = addProject(name, rowNames);
        const auto folder = library / name;
        auto document = Json::parse(std::string(std::istreambuf_iterator<char>(std::ifstream(folder / "project.json").rdbuf()), {}));
        Json tracks = Json::array();
        for (std::size_t i = 0; i < clips.size(); ++i)
        {
            const auto file = "clip" + std::to_string(i + 1) + ".wav";
            writeTone(folder / "audio" / file, clips[i].lengthMs);
            tracks.push_back(Json { { "fileName", file }, { "rowIndex", clips[i].row }, { "rowId", clips[i].row + 1 },
                                    { "offset", clips[i].startMs / 1000.0 }, { "trimStartMs", 0 }, { "trimEndMs", clips[i].lengthMs },
                                    { "clipId", "clip-" + std::to_string(i + 1) } });
        }
        document["tracks"] = tracks;
        std::ofstream(folder / "project.json") << encodeJsonText(document);
        return id;
    }

    // The saved effect chain of the project's first row: each effect with its defaults, switched off or on.
    void saveFirstRowEffects(const std::string& name, const std::vector<std::pair<std::string, bool>>& effectsAndBypass)
    {
        const auto file = library / name / "project.json";
        auto document = Json::parse(std::string(std::istreambuf_iterator<char>(std::ifstream(file).rdbuf()), {}));
        Json effects = Json::array();
        for (const auto& [effect, bypassed] : effectsAndBypass)
            effects.push_back(Json { { "effectId", effect }, { "bypassed", bypassed }, { "params", Json::object() } });
        document["rowEffects"] = Json::array({ Json { { "row", 0 }, { "rowId", 1 }, { "effects", effects } } });
        std::ofstream(file) << encodeJsonText(document);
    }

    static void writeTone(const std::filesystem::path& path, double lengthMs)
    {
        constexpr double rate = 44100.0;
        juce::AudioBuffer<float> tone(1, static_cast<int>(rate * lengthMs / 1000.0));
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample(0, i, 0.2f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate)));
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path.string()));
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 1, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples());
    }

    // The transport's Play/Pause segment showing that title.
    static Match playPause(const std::string& title)
    {
        return [title](const auto& c) { return c.id == "daw.transport.play_pause" && c.title == title; };
    }

    // The position the tempo pill shows ("MM:SS:hh" over the duration), in
    // seconds; none while no pill shows one.
    std::optional<double> pillPosition() const
    {
        static const std::regex pair(R"(^(\d{2}):(\d{2}):(\d{2}) \d{2}:\d{2}:\d{2}$)");
        const auto shown = testing::findShown(testing::readComponentMap(mapFile()), [](const auto& c) {
            return std::regex_match(c.title, pair);
        });
        std::smatch parts;
        if (! shown.has_value() || ! std::regex_match(shown->title, parts, pair))
            return std::nullopt;
        return std::stoi(parts[1]) * 60.0 + std::stoi(parts[2]) + std::stoi(parts[3]) / 100.0;
    }

    // Two pictures of the screen's area a fifth of a second apart differ, within the limit.
    bool movesWithin(juce::Rectangle<int> area, int limitMs) { return pumpUntil([&] { return picturesDiffer(area); }, limitMs); }

    // Two pictures of the screen's area are the same and the window drew no
    // frame between two looks of the map (at least 150 ms apart) taken
    // between them, within the limit. Still pictures alone would pass a screen
    // that keeps repainting the same picture.
    //
    // A text field holding the keyboard blinks its caret, a frame about every
    // 380 ms: a loaded machine stretches the pictures and looks past that
    // every time, so such a screen would never settle. There the pictures are
    // compared outside the field and its frames are not counted; the
    // measurement after catches a screen that keeps drawing by itself.
    bool stillWithin(juce::Rectangle<int> area, int limitMs) { return pumpUntil([&] { return drawsNothingNew(area); }, limitMs); }

    bool drawsNothingNew(juce::Rectangle<int> area)
    {
        constexpr std::int64_t spanMs = 150;
        auto before = xvfb.captureScreen(area);
        const auto lookFrom = [&](std::int64_t fromMs) {
            testing::ComponentMapLook look;
            pumpUntil([&] { return (look = testing::readComponentMapLook(mapFile())).lookedAtMs >= fromMs; }, 2000);
            return look;
        };
        const auto first = lookFrom(ComponentMapProbe::clockMs());
        if (first.lookedAtMs == 0 || first.framesDrawn < 0)
            return false;
        const auto second = lookFrom(first.lookedAtMs + spanMs);
        if (second.lookedAtMs < first.lookedAtMs + spanMs)
            return false;
        auto after = xvfb.captureScreen(area);
        if (before.isNull() || after.isNull())
            return false;
        std::vector<juce::Rectangle<int>> blinking;
        for (const auto* look : { &first, &second })
            for (const auto& shown : look->shown)
                if (shown.focused && shown.characters >= 0)
                    blinking.push_back(shown.bounds.translated(-area.getX(), -area.getY()));
        for (auto* picture : { &before, &after })
        {
            juce::Graphics g(*picture);
            g.setColour(juce::Colours::black);
            for (const auto& field : blinking)
                g.fillRect(field);
        }
        return (! blinking.empty() || second.framesDrawn == first.framesDrawn) && testing::countDifferentPixels(before, after) == 0;
    }

    bool picturesDiffer(juce::Rectangle<int> area)
    {
        const auto before = xvfb.captureScreen(area);
        pumpUntil([] { return false; }, 200);
        return testing::countDifferentPixels(before, xvfb.captureScreen(area)) > 0;
    }

    // A project's master chain as a saved document lists it.
    void saveMasterEffects(const std::string& name, const std::vector<std::string>& effects)
    {
        const auto file = library / name / "project.json";
        auto document = Json::parse(std::string(std::istreambuf_iterator<char>(std::ifstream(file).rdbuf()), {}));
        Json list = Json::array();
        for (const auto& effect : effects)
            list.push_back(Json { { "effectId", effect }, { "bypassed", false }, { "params", Json::object() } });
        document["masterEffects"] = Json { { "effects", list } };
        std::ofstream(file) << encodeJsonText(document);
    }

    ::testing::AssertionResult signIn() { return signInAs(email, reaches("signed_in_shell")); }

    // The address and the shared password typed on the sign-in page, then Sign In pressed until the effect.
    ::testing::AssertionResult signInAs(const std::string& address, const std::function<bool()>& effect)
    {
        if (auto typed = typeInto("Email or Username", address); ! typed)
            return typed;
        if (auto typed = typeInto("Password", password); ! typed)
            return typed;
        return pressUntil(withTitle("Sign In"), "Sign In", effect);
    }

    // In the open verification sheet: a code mailed again, typed where the
    // mail would arrive, and the sign-in finished by it.
    ::testing::AssertionResult verifyWithAMailedCode(const std::string& address)
    {
        if (auto mailed = pressUntil(withTitle("Resend code"), "Resend code", [&] { return backend->lastCode(address).size() == 6; }); ! mailed)
            return mailed;
        // The sheet's fields are known by their hints (the map names a bare editor by its hint).
        if (auto typed = typeInto("Enter code", backend->lastCode(address)); ! typed)
            return typed;
        return pressUntil(withTitle("Verify Email"), "Verify Email", reaches("signed_in_shell"));
    }

    // From the started program's sign-in page to the project's editor showing this.
    ::testing::AssertionResult signInAndOpen(const std::string& project, const Match& opened)
    {
        if (auto reached = awaitStage("signed_out"); ! reached)
            return reached;
        if (auto signedIn = signIn(); ! signedIn)
            return signedIn;
        if (auto listed = pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))); ! listed)
            return listed;
        return openProjectTile(project, "the project's tile", opened);
    }

    // From the started program's sign-in page to the Home tab, turned until
    // the component with that ID lies whole in view.
    ::testing::AssertionResult signInToHomeScrolledTo(const std::string& id, int turns)
    {
        if (auto reached = awaitStage("signed_out"); ! reached)
            return reached;
        if (auto signedIn = signIn(); ! signedIn)
            return signedIn;
        if (auto tab = pressUntil(railButton("Home"), "the Home tab", shows(withId("shell-home-page"))); ! tab)
            return tab;
        const auto page = awaitShown(withId("shell-home-page"));
        if (! page.has_value())
            return ::testing::AssertionFailure() << "the Home tab never settled";
        return wheelIntoView(page->bounds.getCentre(), withId("shell-home-page"), withId(id), turns);
    }

    // Presses a project's tile until its editor shows what it opens with,
    // then waits out the loading layer, which takes every press, wheel turn
    // and key while the project still loads.
    ::testing::AssertionResult openProjectTile(const std::string& project, const std::string& what, const Match& opened)
    {
        if (auto shown = pressUntil(withId("device_project_" + project), what, shows(opened)); ! shown)
            return shown;
        if (! pumpUntil(editorLoaded(), stepLimitMs))
            return ::testing::AssertionFailure() << "the project never finished loading";
        return ::testing::AssertionSuccess();
    }

    // The right panel's Mix tab with Drums' card expanded, the first row's
    // card; the card's place on the screen.
    ::testing::AssertionResult expandDrumsMixCard(juce::Rectangle<int>& card)
    {
        constexpr const char* cardId = "tablet_right_panel_row_card_0";
        if (auto mix = pressUntil(withId("tablet_right_panel_tab_mixer"), "Mix in the top bar", shows(withId(cardId))); ! mix)
            return mix;
        if (auto expanded = pressUntil(withTitle("Expand Drums mixer"), "the Drums card", shows(withTitle("Collapse Drums mixer"))); ! expanded)
            return expanded;
        const auto shown = awaitShown(withId(cardId));
        if (! shown.has_value())
            return ::testing::AssertionFailure() << "the Drums card went away";
        card = shown->bounds;
        return ::testing::AssertionSuccess();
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
        return withErrorOutputInAFile([this] { launchSignedOutOrRestored(); });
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

} // namespace
} // namespace tramelo

#include "runner/forget_xlib_macros.h"
