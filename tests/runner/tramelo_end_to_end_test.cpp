#include "runner/single_instance.h"
#include "tests/runner/stale_socket.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/virtual_audio_request.h"
#include "tests/support/xvfb_window_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <filesystem>
#include <utility>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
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
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<std::string> argv = { TRAMELO_EXECUTABLE_PATH };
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

} // namespace
} // namespace tramelo
