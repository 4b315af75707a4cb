#include "tests/support/xvfb_session.h"

#include "tests/support/offscreen_render.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tramelo::testing
{
namespace
{
// High and spread by process id, so parallel test processes rarely race for
// one number (a lost race only costs a retry).
constexpr int firstDisplay = 200;
constexpr int displayRange = 400;
constexpr int attempts = 20;
constexpr int startLimitMilliseconds = 20000;
constexpr int stopLimitMilliseconds = 5000;

bool displayLooksTaken(int display)
{
    const auto number = juce::String(display);
    return juce::File("/tmp/.X" + number + "-lock").exists() || juce::File("/tmp/.X11-unix/X" + number).exists();
}

void closeIfOpen(int& fd) noexcept
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Waits for the child to exit; false when it is still running at the limit.
bool waitForExit(pid_t pid, int limitMilliseconds)
{
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0)
    {
        pollfd entry { pidFd, POLLIN, 0 };
        ::poll(&entry, 1, limitMilliseconds);
        ::close(pidFd);
    }
    int status = 0;
    return ::waitpid(pid, &status, pidFd >= 0 ? WNOHANG : 0) == pid;
}

void endProcess(pid_t pid)
{
    ::kill(pid, SIGTERM);
    if (! waitForExit(pid, stopLimitMilliseconds))
    {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}
} // namespace

XvfbSession::~XvfbSession()
{
    stop();
}

juce::File XvfbSession::findProgram()
{
    juce::StringArray folders;
    folders.addTokens(juce::SystemStats::getEnvironmentVariable("PATH", "/usr/bin:/bin"), ":", {});
    for (const auto& folder : folders)
    {
        if (! juce::File::isAbsolutePath(folder))
            continue;
        const auto candidate = juce::File(folder).getChildFile("Xvfb");
        if (candidate.existsAsFile() && ::access(candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return juce::File();
}

XvfbSession& XvfbSession::forProcess()
{
    static XvfbSession session;
    if (! session.isRunning() && findProgram().existsAsFile())
        session.start();
    return session;
}

juce::Result XvfbSession::start()
{
    if (isRunning())
        return juce::Result::ok();

    const auto program = findProgram();
    if (! program.existsAsFile())
        return juce::Result::fail("Xvfb is not installed (Debian: xvfb)");

    juce::String lastError = "no free display number";
    int display = firstDisplay + static_cast<int>(::getpid() % displayRange);
    for (int tried = 0; tried < attempts; ++tried, display = firstDisplay + (display - firstDisplay + 1) % displayRange)
    {
        if (displayLooksTaken(display))
            continue;
        const auto result = startOn(program, display);
        if (result.wasOk())
            return result;
        lastError = result.getErrorMessage();
    }
    return juce::Result::fail(lastError);
}

juce::Result XvfbSession::startOn(const juce::File& program, int display)
{
    const auto logFile = getTestOutputFolder().getChildFile("xvfb-" + juce::String(display) + ".log");
    int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int logFd = ::open(logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls until exec. (fork rather than posix_spawn for
    // the parent-death signal.)
    const std::string path = program.getFullPathName().toStdString();
    const std::string displayArgument = ":" + std::to_string(display);
    // No GLX: nothing here draws with OpenGL, and loading the GL driver
    // is most of the server's start-up.
    const char* const argv[] = { path.c_str(), displayArgument.c_str(), "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp", "-extension", "GLX", nullptr };
    const pid_t parent = ::getpid();
    const int errorFd = logFd >= 0 ? logFd : nullFd;

    const pid_t child = ::fork();
    if (child == 0)
    {
        // Dies with the test process, so a crashed test leaves no server behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(nullFd, STDIN_FILENO);
        ::dup2(nullFd, STDOUT_FILENO);
        ::dup2(errorFd, STDERR_FILENO);
        ::execv(path.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }

    closeIfOpen(nullFd);
    closeIfOpen(logFd);
    if (child < 0)
        return juce::Result::fail("fork failed");

    // Ready means: the lock file names our server (not one that won a race
    // for the number) and a client gets in. Xvfb's -displayfd would announce
    // readiness, but then it writes no lock file and other servers could take
    // the number. The server is another process, so this waits by polling.
    const auto lockFile = juce::File("/tmp/.X" + juce::String(display) + "-lock");
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(startLimitMilliseconds);
    Display* connection = nullptr;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return juce::Result::fail("Xvfb exited on :" + juce::String(display) + " (see " + logFile.getFullPathName() + ")");
        if (lockFile.loadFileAsString().trim() == juce::String(child))
            if ((connection = XOpenDisplay(displayArgument.c_str())) != nullptr)
                break;
        juce::Thread::sleep(10);
    }
    if (connection == nullptr)
    {
        endProcess(child);
        return juce::Result::fail("Xvfb on :" + juce::String(display) + " did not accept connections in time");
    }

    // A bare server without a window manager lacks the window-manager atoms
    // JUCE expects, and JUCE then sets a property named by atom 0. A JUCE
    // application ignores that BadAtom, but JUCE installs its X error handler
    // only in applications, so in a test Xlib's default handler ends the
    // process. Create the atoms, and keep this connection open: the server
    // resets, dropping atoms, when its last client leaves.
    static const char* const windowManagerAtoms[] = {
        "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_CHANGE_STATE", "WM_STATE",
        "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
        "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS",
    };
    for (const char* name : windowManagerAtoms)
        XInternAtom(connection, name, False);
    // Tests type from another process, which a loaded machine can hold
    // between a key's press and its release past the repeat delay: the server
    // would type the key again. Kept as long as this connection keeps the
    // server from resetting.
    XAutoRepeatOff(connection);
    XSync(connection, False);
    keeper = connection;

    processId = child;
    displayNumber = display;
    const char* existing = std::getenv("DISPLAY");
    hadDisplay = existing != nullptr;
    previousDisplay = existing != nullptr ? juce::String(existing) : juce::String();
    ::setenv("DISPLAY", getDisplayName().toRawUTF8(), 1);
    return juce::Result::ok();
}

void XvfbSession::stop()
{
    if (! isRunning())
        return;

    if (keeper != nullptr)
        XCloseDisplay(static_cast<Display*>(keeper));
    keeper = nullptr;
    endProcess(processId);
    processId = -1;
    displayNumber = -1;
    if (hadDisplay)
        ::setenv("DISPLAY", previousDisplay.toRawUTF8(), 1);
    else
        ::unsetenv("DISPLAY");
}

XvfbSession::KeyboardGrant XvfbSession::giveKeyboard(unsigned long window) const
{
    auto* connection = static_cast<Display*>(keeper);
    if (connection == nullptr)
        return KeyboardGrant::notMapped;
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(connection, &focused, &revert);
    if (focused == window)
        return KeyboardGrant::hadIt;
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(connection, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return KeyboardGrant::notMapped;
    XSetInputFocus(connection, window, RevertToParent, CurrentTime);
    XSync(connection, False);
    return KeyboardGrant::given;
}

bool XvfbSession::setMinimised(unsigned long window, bool minimised) const
{
    auto* connection = static_cast<Display*>(keeper);
    if (connection == nullptr)
        return false;
    const Atom state = XInternAtom(connection, "WM_STATE", False);
    const long value[2] = { minimised ? IconicState : NormalState, static_cast<long>(None) };
    XChangeProperty(connection, window, state, state, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(value), 2);
    XSync(connection, False);
    return true;
}

bool XvfbSession::setMapped(unsigned long window, bool mapped) const
{
    auto* connection = static_cast<Display*>(keeper);
    if (connection == nullptr)
        return false;
    if (mapped)
        XMapWindow(connection, window);
    else
        XUnmapWindow(connection, window);
    XSync(connection, False);
    return true;
}

bool XvfbSession::setKeyRepeat(bool on) const
{
    auto* connection = static_cast<Display*>(keeper);
    if (connection == nullptr)
        return false;
    if (on)
        XAutoRepeatOn(connection);
    else
        XAutoRepeatOff(connection);
    XSync(connection, False);
    return true;
}

bool XvfbSession::addKeysFor(const juce::String& characters) const
{
    auto* connection = static_cast<Display*>(keeper);
    if (connection == nullptr)
        return false;
    int first = 0;
    int last = 0;
    XDisplayKeycodes(connection, &first, &last);
    int perKey = 0;
    KeySym* map = XGetKeyboardMapping(connection, static_cast<KeyCode>(first), last - first + 1, &perKey);
    if (map == nullptr)
        return false;
    std::vector<int> spare;
    for (int code = first; code <= last; ++code)
    {
        const auto* symbols = map + (code - first) * perKey;
        if (std::all_of(symbols, symbols + perKey, [](KeySym symbol) { return symbol == NoSymbol; }))
            spare.push_back(code);
    }
    XFree(map);
    std::size_t next = 0;
    for (const auto character : characters)
    {
        if (next == spare.size())
            return false;
        // Latin-1 symbols are their code points; the rest are named by theirs.
        KeySym symbol = character < 0x100 ? static_cast<KeySym>(character) : 0x01000000 | static_cast<KeySym>(character);
        XChangeKeyboardMapping(connection, spare[next++], 1, &symbol, 1);
    }
    XSync(connection, False);
    return true;
}

bool XvfbSession::selectionHasOwner(const char* selection) const
{
    auto* connection = static_cast<Display*>(keeper);
    return connection != nullptr && XGetSelectionOwner(connection, XInternAtom(connection, selection, False)) != None;
}

bool XvfbSession::inputMethodServerIsListed(const char* server) const
{
    auto* connection = static_cast<Display*>(keeper);
    if (connection == nullptr || ! selectionHasOwner(server))
        return false;
    const Atom wanted = XInternAtom(connection, server, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(connection, DefaultRootWindow(connection), XInternAtom(connection, "XIM_SERVERS", False), 0,
                           1024, False, XA_ATOM, &type, &format, &count, &remaining, &data)
        != Success)
        return false;
    bool listed = false;
    if (type == XA_ATOM && format == 32 && data != nullptr)
    {
        const auto* servers = reinterpret_cast<const Atom*>(data);
        listed = std::find(servers, servers + count, wanted) != servers + count;
    }
    if (data != nullptr)
        XFree(data);
    return listed;
}

juce::Image XvfbSession::captureScreen(juce::Rectangle<int> area) const
{
    if (! isRunning() || area.isEmpty())
        return {};

    Display* connection = XOpenDisplay(getDisplayName().toRawUTF8());
    if (connection == nullptr)
        return {};

    // Asking for pixels off the screen is an X error, which ends the process.
    const juce::Rectangle<int> screen(0, 0, DisplayWidth(connection, DefaultScreen(connection)),
                                      DisplayHeight(connection, DefaultScreen(connection)));
    juce::Image result;
    if (! screen.contains(area))
    {
        XCloseDisplay(connection);
        return result;
    }
    if (XImage* shot = XGetImage(connection, DefaultRootWindow(connection), area.getX(), area.getY(),
                                 static_cast<unsigned>(area.getWidth()), static_cast<unsigned>(area.getHeight()),
                                 AllPlanes, ZPixmap))
    {
        auto channel = [](unsigned long pixel, unsigned long mask)
        {
            if (mask == 0)
                return juce::uint8(0);
            int shift = 0;
            while (((mask >> shift) & 1) == 0)
                ++shift;
            return juce::uint8(((pixel & mask) >> shift) * 255 / (mask >> shift));
        };

        result = juce::Image(juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const unsigned long pixel = XGetPixel(shot, x, y);
                result.setPixelAt(x, y, juce::Colour(channel(pixel, shot->red_mask), channel(pixel, shot->green_mask),
                                                     channel(pixel, shot->blue_mask)));
            }
        XDestroyImage(shot);
    }
    XCloseDisplay(connection);
    return result;
}

} // namespace tramelo::testing
