#pragma once

// The editor's screen and frame: owns the editor state object, drives its
// lifecycle (initState when made, dispose when it goes) and stacks the
// editor's layers in their fixed order, later ones above: the shell
// background, the page with the body (and its notices' clearance), the
// dock, the floating overlays, the top popups, the AI execution barrier,
// the loading layer, the AI batch overlay, the chat's tap-away region, the
// tour, the UI guide, the hold notice and the audio start-up recovery card.
// Regions whose views come with their own work are empty slots.
//
// A full build (resize, language, text scale) recomputes the layout values;
// the editor's refresh is the cheap rebuild that reuses them. Nothing runs
// at rest: the top bar listens to the published playhead and only repaints.

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/frame/editor_layout_spec.h"
#include "app/screens/projects/project_editor_route.h"
#include "app/ui/change_notifier.h"
#include "app/ui/frame_ticker.h"
#include "app/ui/retranslatable.h"
#include "app/ui/route_result.h"
#include "app/ui/window_lifecycle_watcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tramelo
{

class AudioStartupRecoveryCard;
class EditorBody;
class EditorAddActionsPanel;
class EditorDock;
class EditorDockView;
class EditorKeyRouting;
class EditorShortcuts;
class EditorTopControlPill;
class TransportDockMount;
class EditorLayerSlot;
class EditorExecutionBarrier;
class EditorLoadingLayer;
class EditorMasterOutputVisualizer;
class EditorTopPopupLayer;
class RightDawPanel;

// Pointer presses anywhere over the editor, reported without being taken
// (the bottom dock closes what an outside press should close).
struct EditorOutsidePointerHandlers
{
    std::function<void(const juce::MouseEvent&)> onDown, onUp;
};

class AudioEditorScreen : public juce::Component, public ui::Retranslatable, public juce::KeyListener
{
public:
    // The dialogs the editor shows over a screen: the application's own,
    // on the screen's navigator, unless a test shows its own.
    using DialogsFor = std::function<EditorDialogServices(const juce::Component& screen)>;
    static EditorDialogServices applicationDialogs(const juce::Component& screen);

    // The editor observes the application's lifecycle as this screen's window
    // shows it. The screen fills the services of its view (refresh, mounted,
    // notices, language) that the caller leaves unset.
    AudioEditorScreen(EditorOpening opening, AudioEditorScreenState2::Services services = {},
                      EditorLifecycleHooks hooks = {}, EditorAppLifecycleHooks appLifecycleHooks = {},
                      const DialogsFor& dialogsFor = applicationDialogs);
    ~AudioEditorScreen() override;

    AudioEditorScreenState2& getState() noexcept { return *state; }
    EditorChrome& chrome() noexcept { return state->chrome(); }
    EditorBody& body() noexcept { return *page; }
    RightDawPanel& rightPanel() noexcept { return *rightPanelView; }
    EditorDock& dockControls() noexcept { return *dockArea; }
    EditorDockView& bottomDock() noexcept { return *dockView; }
    EditorAddActionsPanel& addActionsPanel() noexcept { return *addPanel; }
    EditorTopControlPill& topControlPill() noexcept { return *topPill; }
    // The editor's key handler and what brings the window's keys to it first.
    EditorShortcuts& shortcuts() noexcept { return *shortcutKeys; }
    EditorKeyRouting& keyRouting() noexcept { return *keyRoutingLayer; }
    // Whether the window's keys are the editor's with this component focused
    // (none when nothing is).
    bool pageHoldsKeyboard(const juce::Component* focused) const;
    EditorOutsidePointerHandlers& outsidePointer() noexcept { return pointerHandlers; }
    const EditorFrameLayout& layout() const noexcept { return values; }
    AudioStartupRecoveryCard* recoveryCard() const noexcept { return recovery.get(); }
    int fullBuildCount() const noexcept { return fullBuilds; }

    // A full build with fresh layout values.
    void rebuildFrame();
    void retranslate() override { rebuildFrame(); }

    void resized() override;
    void parentHierarchyChanged() override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    // Escape on the editor's route: the editor's back, never the route's.
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;

private:
    // The editor's refresh: the cheap rebuild with the last layout values.
    void refreshView();
    EditorNoticeHost* noticeHost();
    void updateRecoveryCard();
    void hideBehindRecoveryCard(bool hide);
    void updateTopPopup();
    void updateDock();
    void buildShortcuts();
    // A text field of the editor has the keyboard focus.
    bool textEntryFocused() const;

    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // Set as the screen starts to go: the steps its state still ends then
    // refresh no view, some of which are gone already.
    bool tearingDown = false;
    ui::AppLifecycle appLifecycle;
    ui::WindowLifecycleWatcher windowLifecycle { appLifecycle, *this };
    // The display frames of this screen; the transport ticks on them while playing.
    ui::VBlankFrameSource frames { *this };
    // Before the views: their halos use the state's highlighter until they go.
    std::unique_ptr<AudioEditorScreenState2> state;
    std::unique_ptr<AudioStartupRecoveryCard> recovery;
    // The layers the card keeps from screen readers while it shows.
    std::vector<juce::Component::SafePointer<juce::Component>> hiddenBehindRecoveryCard;
    std::unique_ptr<juce::Component> background;
    std::unique_ptr<juce::Component> pageLayer;
    std::unique_ptr<EditorBody> page;
    // Kept across the top bar's builds so that a layout change keeps its mode.
    std::unique_ptr<EditorMasterOutputVisualizer> masterVisualizer;
    std::unique_ptr<RightDawPanel> rightPanelView;
    std::unique_ptr<EditorLayerSlot> dock, producerCapture, floatingOverlays, topPopups;
    std::unique_ptr<EditorDock> dockArea;
    std::unique_ptr<EditorDockView> dockView;
    std::unique_ptr<TransportDockMount> transportMount;
    std::unique_ptr<EditorAddActionsPanel> addPanel;
    std::unique_ptr<EditorTopControlPill> topPill;
    std::unique_ptr<EditorShortcuts> shortcutKeys;
    std::unique_ptr<EditorKeyRouting> keyRoutingLayer;
    ui::ChangeNotifier::Subscription toolChanges;
    std::unique_ptr<juce::Component> topPillLayer;
    std::unique_ptr<EditorTopPopupLayer> topPopupLayer;
    std::unique_ptr<EditorExecutionBarrier> barrier;
    std::unique_ptr<EditorLoadingLayer> loading;
    std::unique_ptr<EditorLayerSlot> aiBatch, chatTapAway, tour, uiGuide, holdNotice;
    std::unique_ptr<EditorNoticeHost> notices;
    const juce::Component* noticesFor = nullptr;
    EditorOutsidePointerHandlers pointerHandlers;
    struct PointerReporter : juce::MouseListener
    {
        explicit PointerReporter(EditorOutsidePointerHandlers& h) : handlers(h) {}
        void mouseDown(const juce::MouseEvent& e) override
        {
            if (handlers.onDown)
                handlers.onDown(e);
        }
        void mouseUp(const juce::MouseEvent& e) override
        {
            if (handlers.onUp)
                handlers.onUp(e);
        }
        EditorOutsidePointerHandlers& handlers;
    } pointerReporter { pointerHandlers };
    EditorFrameLayout values;
    bool built = false;
    int fullBuilds = 0;
    juce::Component::SafePointer<juce::Component> keyRoute;
    ui::ChangeNotifier::Subscription mediaChanges, playheadChanges;
};

// Pushes the editor's screen on a route above the context's root navigator;
// the result completes with the exit action once the editor is left.
ui::RouteResult<AudioEditorExitAction> openProjectEditorRoute(juce::Component& context, ProjectEditorHandOff handOff);

} // namespace tramelo
