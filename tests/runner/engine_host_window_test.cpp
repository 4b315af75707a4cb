// First, with Xlib's macros undone at once: the other headers use JUCE names they would rewrite.
#include <juce_gui_basics/juce_gui_basics.h>
#include "runner/forget_xlib_macros.h"

#include "runner/engine_host_window.h"
#include "runner/x_event_pump.h"

#include "app/helpers/media/desktop_file_ingress.h"
#include "app/main/zero_offset_pointer_guard.h"
#include "app/screens/login/login_screen.h"
#include "app/widgets/tramelo_locale_selector.h"
#include "embedding/async/completer.h"
#include "embedding/method_channel.h"
#include "tests/support/find_view.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo
{
namespace
{
// A file manager's side of a drag from the desktop: the X drag-and-drop
// protocol spoken over a connection of its own, the items offered as the
// URI list it writes (or any other data of one type). Destroyed mid-drag, it
// is a source that died without a word. Its answers to the window's requests are given while
// the test pumps the loop (serve).
class DesktopFileDragSource
{
public:
    DesktopFileDragSource(const juce::String& displayName, ::Window targetWindow, std::string offered, const char* offeredType = "text/uri-list")
        : display(XOpenDisplay(displayName.toRawUTF8())), target(targetWindow), data(std::move(offered)), type(offeredType)
    {
        if (display == nullptr)
            return;
        source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, atom("XdndSelection"), source, CurrentTime);
        XFlush(display);
    }

    ~DesktopFileDragSource()
    {
        if (display == nullptr)
            return;
        XDestroyWindow(display, source);
        XCloseDisplay(display);
    }

    bool isOpen() const noexcept { return display != nullptr; }
    bool answered() const noexcept { return gaveList; }

    void enter() { send("XdndEnter", 3L << 24, static_cast<long>(atom(type))); }
    void moveTo(juce::Point<int> onScreen)
    {
        send("XdndPosition", 0, (static_cast<long>(onScreen.x) << 16) | onScreen.y, 0, static_cast<long>(atom("XdndActionCopy")));
    }
    void drop() { send("XdndDrop", 0, 0); }
    void leave() { send("XdndLeave", 0, 0); }

    // Hands the list over when the window asks for it; true once the window said it took the drop.
    bool serve()
    {
        while (XPending(display) > 0)
        {
            XEvent event {};
            XNextEvent(display, &event);
            if (event.type == SelectionRequest)
            {
                answer(event.xselectionrequest);
                gaveList = true;
            }
            else if (event.type == ClientMessage && event.xclient.message_type == atom("XdndFinished"))
                finished = true;
        }
        return finished;
    }

private:
    Atom atom(const char* name) const { return XInternAtom(display, name, 0); }

    void send(const char* type, long second, long third, long fourth = 0, long fifth = 0)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = target;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(source);
        event.xclient.data.l[1] = second;
        event.xclient.data.l[2] = third;
        event.xclient.data.l[3] = fourth;
        event.xclient.data.l[4] = fifth;
        XSendEvent(display, target, 0, 0, &event);
        XFlush(display);
    }

    void answer(const XSelectionRequestEvent& request)
    {
        XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.property = request.property;
        reply.xselection.time = request.time;
        XSendEvent(display, request.requestor, 0, 0, &reply);
        XFlush(display);
    }

    Display* display = nullptr;
    ::Window target = 0;
    ::Window source = 0;
    std::string data;
    const char* type;
    bool gaveList = false;
    bool finished = false;
};

class EngineHostWindowTest : public testing::XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        // Preferences and the file association stay inside the test's folder.
        home = juce::File::createTempFile("engine-host-home");
        ASSERT_TRUE(home.createDirectory().wasOk());
        for (const char* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME" })
        {
            previous.emplace_back(variable, juce::SystemStats::getEnvironmentVariable(variable, "\x01"));
            ::setenv(variable, home.getChildFile(variable).getFullPathName().toRawUTF8(), 1);
        }
    }

    void TearDown() override
    {
        for (const auto& [name, value] : previous)
        {
            if (value == "\x01")
                ::unsetenv(name.toRawUTF8());
            else
                ::setenv(name.toRawUTF8(), value.toRawUTF8(), 1);
        }
        home.deleteRecursively();
        XvfbWindowTest::TearDown();
    }

    juce::File home;
    std::vector<std::pair<juce::String, juce::String>> previous;
};

TEST_F(EngineHostWindowTest, ShowsAfterTheApplicationsFirstFrameAtItsSizeAndKeepsItsMinimum)
{
    EngineHostWindow window("/songs/a.tramelo", {}, async::Task<void>::completed());
    EXPECT_EQ(window.getName(), "tramelo");
    EXPECT_EQ(window.getPendingProjectPath(), "/songs/a.tramelo");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.getHostView().getFramesDrawn(), 0);

    ASSERT_TRUE(pumpUntil([&] { return window.isVisible(); })) << "the first frame never came";
    // The window shows only once the application's root view drew a frame.
    EXPECT_NE(window.getApplication().getRootApplication(), nullptr);
    EXPECT_GE(window.getHostView().getFramesDrawn(), 1);
    EXPECT_TRUE(pumpUntil([&] { return window.getBounds() == juce::Rectangle<int>(10, 10, 1440, 900); })) << window.getBounds().toString();

    // The limits the window manager gets for resizing by the user.
    auto requested = window.getBounds().withSize(400, 300);
    window.getConstrainer()->checkBounds(requested, window.getBounds(), { 0, 0, 4000, 4000 }, false, false, true, true);
    EXPECT_EQ(requested.getWidth(), EngineHostWindow::minimumWidth);
    EXPECT_EQ(requested.getHeight(), EngineHostWindow::minimumHeight);
}

// The desktop's settings are read in the background; the window shows no
// frame that would change once they are in (an animation started before the
// desktop said it wants none).
TEST_F(EngineHostWindowTest, TheFirstFrameWaitsForTheDesktopSettingsRead)
{
    const async::Completer<void> read;
    EngineHostWindow window({}, {}, read.task());
    // The loop keeps turning meanwhile.
    for (int turn = 0; turn < 5; ++turn)
        ASSERT_TRUE(pumpPending());
    EXPECT_EQ(window.getApplication().getRootApplication(), nullptr);
    EXPECT_EQ(window.getHostView().getFramesDrawn(), 0);
    EXPECT_FALSE(window.isVisible());

    read.complete();
    ASSERT_TRUE(pumpUntil([&] { return window.isVisible(); })) << "the first frame never came";
    EXPECT_NE(window.getApplication().getRootApplication(), nullptr);
}

TEST_F(EngineHostWindowTest, RootApplicationFillsTheWindowAndPressesAtTheOriginReachNoView)
{
    EngineHostWindow window({}, {}, async::Task<void>::completed());
    ASSERT_TRUE(pumpUntil([&] { return window.isVisible(); }));
    auto& view = window.getHostView();
    auto* root = window.getApplication().getRootApplication();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getScreenBounds(), view.getScreenBounds());

    // The guard is in force once start-up has run its first step.
    ASSERT_TRUE(ZeroOffsetPointerGuard::isInstalled());
    // The origin's pixel is the guard's: no view of the application is hit there.
    auto* atOrigin = view.getComponentAt(juce::Point<int>(0, 0));
    EXPECT_NE(atOrigin, nullptr);
    EXPECT_FALSE(atOrigin == root || root->isParentOf(atOrigin));
    EXPECT_TRUE(root->isParentOf(view.getComponentAt(juce::Point<int>(0, 1))));
    EXPECT_TRUE(root->isParentOf(view.getComponentAt(juce::Point<int>(700, 450))));
}

// Files dragged in from the desktop reach the application wherever the
// pointer is over the window, with the pointer's place on the screen: audio
// files and bundles as such, other files not at all.
TEST_F(EngineHostWindowTest, FilesDraggedOverTheWindowArePublishedWithThePointerOnTheScreen)
{
    EngineHostWindow window({}, {}, async::Task<void>::completed());
    ASSERT_TRUE(pumpUntil([&] { return window.isVisible(); }));
    std::vector<DesktopFileDragEvent> seen;
    auto listening = DesktopFileIngressService::listenToDragSession([&](const DesktopFileDragEvent& event) { seen.push_back(event); });
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    juce::ComponentPeer::DragInfo drag;
    drag.files = { "/music/Kick.WAV", "/music/notes.txt", "/music/Song.tramelo" };
    drag.position = { 700, 300 };
    ASSERT_TRUE(peer->handleDragMove(drag)) << "the window takes the drag";
    drag.position = { 720, 310 };
    peer->handleDragMove(drag);
    peer->handleDragExit(drag);
    peer->handleDragMove(drag);
    ASSERT_TRUE(peer->handleDragDrop(drag));
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 8; }));

    using Phase = DesktopFileDragPhase;
    std::vector<Phase> phases;
    for (const auto& event : seen)
        phases.push_back(event.phase);
    EXPECT_EQ(phases, (std::vector<Phase> { Phase::entered, Phase::moved, Phase::moved, Phase::exited, Phase::entered, Phase::moved,
                                            Phase::moved, Phase::dropped }));
    EXPECT_EQ(seen.front().items, (std::vector<DesktopFileDropItem> { { "/music/Kick.WAV", DesktopFileDropKind::audio },
                                                                      { "/music/Song.tramelo", DesktopFileDropKind::tramelo } }));
    const auto onScreen = peer->getComponent().localPointToGlobal(juce::Point<int>(720, 310)).toFloat();
    EXPECT_EQ(seen.back().phase, Phase::dropped);
    EXPECT_EQ(seen.back().position, onScreen);
    EXPECT_EQ(seen[3].position, std::nullopt) << "a drag that left has no place";
}

// A drop from a file manager names files by URI: escaped (a name that is not
// UTF-8 too), with the machine's name or "localhost" as host when the manager
// writes one, or in the short form without a host part ("file:/a.wav"). Each local file arrives as its absolute path, byte for
// byte; a file on another machine is nothing the window can import.
TEST_F(EngineHostWindowTest, FilesDroppedFromAFileManagerArriveAsTheirPathsOnThisMachine)
{
    EngineHostWindow window({}, {}, async::Task<void>::completed());
    ASSERT_TRUE(pumpUntil([&] { return window.isVisible(); }));
    // As the program runs the window: a source's messages that another call's
    // round trip read into Xlib's queue would otherwise wait there for input
    // that never comes.
    const XEventPump pump;
    std::vector<DesktopFileDragEvent> seen;
    auto listening = DesktopFileIngressService::listenToDragSession([&](const DesktopFileDragEvent& event) { seen.push_back(event); });

    const auto host = juce::SystemStats::getComputerName().toStdString();
    ASSERT_FALSE(host.empty());
    const std::string uris = "file:///music/Kick%20Drum.wav\r\n"
                             "file://localhost/music/Snare.WAV\r\n"
                             "file://" + host + "/music/%ED%82%A5.flac\r\n"
                             "file:///music/a+b%25.ogg\r\n"
                             "file://elsewhere.example/music/Remote.wav\r\n"
                             "sftp://elsewhere.example/music/Far.wav\r\n"
                             "file://LOCALHOST/music/Song.tramelo\r\n"
                             "file:///music/caf%E9.wav\r\n"
                             "file:/music/Short%20Form.aif\r\n";
    DesktopFileDragSource source(xvfb.getDisplayName(), reinterpret_cast<::Window>(window.getWindowHandle()), uris);
    ASSERT_TRUE(source.isOpen());
    const auto centre = window.getScreenBounds().getCentre();
    source.enter();
    source.moveTo(centre);
    // The window asks for the list at the first move; the next one shows the drag.
    ASSERT_TRUE(pumpUntil([&] {
        source.serve();
        return source.answered();
    }));
    source.moveTo(centre + juce::Point<int>(4, 4));
    source.drop();
    ASSERT_TRUE(pumpUntil([&] { return source.serve() && ! seen.empty() && seen.back().phase == DesktopFileDragPhase::dropped; }));

    std::vector<std::pair<std::string, DesktopFileDropKind>> dropped;
    for (const auto& item : seen.back().items)
        dropped.emplace_back(item.path, item.kind);
    using Kind = DesktopFileDropKind;
    EXPECT_EQ(dropped, (std::vector<std::pair<std::string, Kind>> { { "/music/Kick Drum.wav", Kind::audio },
                                                                     { "/music/Snare.WAV", Kind::audio },
                                                                     { "/music/\xED\x82\xA5.flac", Kind::audio },
                                                                     { "/music/a+b%.ogg", Kind::audio },
                                                                     { "/music/Song.tramelo", Kind::tramelo },
                                                                     { "/music/caf\xE9.wav", Kind::audio },
                                                                     { "/music/Short Form.aif", Kind::audio } }));
}

// A file manager that dies mid-drag never says its drag left. A drag of text
// that comes next, which the window does not take, ends that one (the
// preview it left goes) instead of bringing the program down.
TEST_F(EngineHostWindowTest, ADragWhoseSourceDiedEndsWithTheNextDragEvenOneOfText)
{
    EngineHostWindow window({}, {}, async::Task<void>::completed());
    ASSERT_TRUE(pumpUntil([&] { return window.isVisible(); }));
    // As the program runs the window, so the source's messages are read however they came in.
    const XEventPump pump;
    std::vector<DesktopFileDragPhase> seen;
    auto listening = DesktopFileIngressService::listenToDragSession([&](const DesktopFileDragEvent& event) { seen.push_back(event.phase); });
    const auto handle = reinterpret_cast<::Window>(window.getWindowHandle());
    const auto centre = window.getScreenBounds().getCentre();
    {
        DesktopFileDragSource files(xvfb.getDisplayName(), handle, "file:///music/Kick.wav\r\n");
        ASSERT_TRUE(files.isOpen());
        files.enter();
        files.moveTo(centre);
        ASSERT_TRUE(pumpUntil([&] { return files.serve() || files.answered(); }));
        files.moveTo(centre + juce::Point<int>(4, 4));
        ASSERT_TRUE(pumpUntil([&] { return ! seen.empty(); }));
    }
    EXPECT_EQ(seen.front(), DesktopFileDragPhase::entered);

    DesktopFileDragSource text(xvfb.getDisplayName(), handle, "a few words", "text/plain");
    ASSERT_TRUE(text.isOpen());
    text.enter();
    text.moveTo(centre + juce::Point<int>(40, 40));
    ASSERT_TRUE(pumpUntil([&] { return text.serve() || text.answered(); }));
    text.moveTo(centre + juce::Point<int>(-200, -100));
    text.leave();
    ASSERT_TRUE(pumpUntil([&] { return seen.back() == DesktopFileDragPhase::exited; }));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), DesktopFileDragPhase::exited), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), DesktopFileDragPhase::dropped), 0);
}

// Waiting for the next frame costs that frame, not a redraw of the window.
TEST_F(EngineHostWindowTest, AWaitForTheNextFrameRedrawsNoMoreThanItNeeds)
{
    struct PaintProbe final : juce::Component
    {
        void paint(juce::Graphics& g) override { painted = painted.getUnion(g.getClipBounds()); }
        juce::Rectangle<int> painted;
    };
    EngineHostWindow window({}, {}, async::Task<void>::completed());
    ASSERT_TRUE(pumpUntil([&] { return window.isVisible(); }));
    auto& view = window.getHostView();
    PaintProbe probe;
    probe.setInterceptsMouseClicks(false, false);
    view.addAndMakeVisible(probe);
    ASSERT_TRUE(pumpUntil([&] { return ! probe.painted.isEmpty(); })) << "the probe was never drawn";

    // The start-up keeps drawing for a while (the sign-in gate's change of
    // screen, exposes the server sends once the window has its picture), and
    // JUCE draws nothing new while the server has a paint of the window
    // unfinished. So, without handing the loop a turn, where those could mark
    // more: the server finishes every paint sent, what is marked so far is
    // drawn, the server finishes that too; then the wait's own frame is all
    // that is left to draw, and it is drawn at once.
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    auto& windowSystem = *juce::XWindowSystem::getInstance();
    const auto handle = reinterpret_cast<::Window>(peer->getNativeHandle());
    const auto serverFinishedEveryPaint = [&] {
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            // The round trip: the server's word on each paint is read in before its reply.
            XSync(windowSystem.getDisplay(), 0);
        }
        windowSystem.processPendingPaintsForWindow(handle);
        return windowSystem.getNumPaintsPendingForWindow(handle) == 0;
    };
    ASSERT_TRUE(serverFinishedEveryPaint()) << "a paint the server never finished";
    peer->performAnyPendingRepaintsNow();
    ASSERT_TRUE(serverFinishedEveryPaint()) << "a paint the server never finished";

    probe.painted = {};
    bool ran = false;
    view.callAfterNextFrame([&] { ran = true; });
    peer->performAnyPendingRepaintsNow();
    EXPECT_FALSE(probe.painted.isEmpty()) << "the wait marked nothing for the next frame to draw";
    EXPECT_LE(probe.painted.getWidth() * probe.painted.getHeight(), 64 * 64) << probe.painted.toString();
    ASSERT_TRUE(pumpUntil([&] { return ran; })) << "the wait did not end after the frame";
    view.removeChildComponent(&probe);
}

// Shown, the window holds the keys itself until a click gives them to a
// control, and JUCE moves them on only from a component with a parent: Tab
// did nothing on the sign-in page. Tab from the window, or with nothing
// focused, reaches the page's first control (Shift+Tab its last), and goes on
// from there as usual.
TEST_F(EngineHostWindowTest, TabFromTheWindowItselfReachesThePagesControls)
{
    if (! testing::XInput::isInstalled())
        GTEST_SKIP() << "xdotool is not installed";
    EngineHostWindow window({}, {}, async::Task<void>::completed());
    ASSERT_TRUE(pumpUntil([&] { return window.isVisible(); }));
    auto* root = window.getApplication().getRootApplication();
    ASSERT_NE(root, nullptr);
    LoginScreen* signIn = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (signIn = testing::findView<LoginScreen>(*root)) != nullptr && signIn->isShowing(); }))
        << "the sign-in page never showed";
    auto& identifier = signIn->getFieldsCard().getIdentifierRow().getEditor();
    auto& password = signIn->getFieldsCard().getPasswordRow().getEditor();
    // The last control in reading order.
    auto* selector = testing::findView<widgets::TrameloLocaleSelector>(*signIn);
    ASSERT_NE(selector, nullptr);
    auto& language = selector->getFlagButton();
    const auto handle = reinterpret_cast<std::uintptr_t>(window.getWindowHandle());
    ASSERT_TRUE(pumpUntil([&] { return xvfb.giveKeyboard(handle) != testing::XvfbSession::KeyboardGrant::notMapped; }));
    ASSERT_TRUE(pumpUntil([&] { return juce::Component::getCurrentlyFocusedComponent() == &window; }))
        << "the window never took the keyboard";

    const auto focusedName = [] {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused == nullptr ? juce::String("nothing") : focused->getComponentID() + " " + focused->getTitle() + " (" + typeid(*focused).name() + ")";
    };
    testing::XInput input;
    struct Case
    {
        const char* from;
        bool nothingFocused;
        const char* key;
    };
    for (const auto& c : { Case { "the window", false, "Tab" }, Case { "the window", false, "shift+Tab" }, Case { "nothing", true, "Tab" },
                           Case { "nothing", true, "shift+Tab" } })
    {
        SCOPED_TRACE(std::string(c.key) + " from " + c.from);
        window.grabKeyboardFocus();
        if (c.nothingFocused)
            juce::Component::unfocusAllComponents();
        ASSERT_TRUE(input.key(c.key));
        const bool backwards = juce::String(c.key).startsWith("shift");
        ASSERT_TRUE(pumpUntil([&] {
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            return focused != nullptr && focused != &window;
        })) << "the keys stayed on " << focusedName();
        auto* reached = juce::Component::getCurrentlyFocusedComponent();
        EXPECT_TRUE(root->isParentOf(reached)) << focusedName();
        if (! backwards)
        {
            EXPECT_EQ(reached, &identifier) << "Tab reached " << focusedName();
            ASSERT_TRUE(input.key("Tab"));
            EXPECT_TRUE(pumpUntil([&] { return password.hasKeyboardFocus(false); })) << "the next Tab reached " << focusedName();
        }
        else
        {
            EXPECT_EQ(reached, &language) << "Shift+Tab reached " << focusedName();
            ASSERT_TRUE(input.key("shift+Tab"));
            EXPECT_TRUE(pumpUntil([&] {
                auto* focused = juce::Component::getCurrentlyFocusedComponent();
                return focused != &language && signIn->isParentOf(focused);
            })) << "the next Shift+Tab reached " << focusedName();
        }
    }
}

TEST_F(EngineHostWindowTest, DisplayChangeSendsOneFrameRequestToTheApplication)
{
    EngineHostWindow window({}, {}, async::Task<void>::completed());
    ASSERT_TRUE(pumpUntil([&] { return window.isVisible(); }));

    int requests = 0;
    embedding::MethodChannel appSide(window.getApplicationMessenger(), EngineHostWindow::displayRecoveryChannelName);
    appSide.setMethodCallHandler([&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
        if (call.method() == "requestFrame")
            ++requests;
        result->success();
    });

    window.displayChanged();
    EXPECT_TRUE(pumpUntil([&] { return window.getDisplayRecovery().getPendingTicks() == 0; }));
    pumpPending();
    EXPECT_EQ(requests, 1);
    appSide.setMethodCallHandler(nullptr);
}

TEST_F(EngineHostWindowTest, AMaximisedWindowLeftOffEveryScreenIsMaximisedAgainOnAVisibleOne)
{
    EngineHostWindow window({}, {}, async::Task<void>::completed());
    ASSERT_TRUE(pumpUntil([&] { return window.isVisible(); }));
    window.setFullScreen(true);
    ASSERT_TRUE(window.isFullScreen());
    // Its monitor went away: the window, still maximised, is now off every screen,
    // while its restored place lies on a monitor that is still there.
    window.getPeer()->setBounds({ -20000, -20000, 1440, 900 }, true);
    pumpPending();

    EXPECT_TRUE(window.keepOnVisibleMonitor());
    EXPECT_TRUE(window.isFullScreen());
}

} // namespace
} // namespace tramelo
