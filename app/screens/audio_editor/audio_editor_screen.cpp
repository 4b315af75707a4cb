#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/helpers/media/export_save_dialog.h"
#include "app/screens/audio_editor/plugins/plugin_folder_chooser.h"
#include "app/screens/audio_editor/export/editor_export.h"
#include "app/screens/audio_editor/export/export_panel_views.h"
#include "app/screens/audio_editor/export/export_success_screen.h"
#include "app/screens/audio_editor/transport/transport_dock_mount.h"

#include "app/helpers/media/juce_sample_preview_player.h"

#include "app/core/debug_log.h"
#include "app/core/start_without_waiting.h"
#include "app/helpers/project_name_confirmation.h"
#include "app/ui/navigator.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/editor_background_route.h"
#include "app/screens/audio_editor/editor_notice_host.h"
#include "app/screens/audio_editor/dock/editor_add_actions_panel.h"
#include "app/screens/audio_editor/dock/editor_dock.h"
#include "app/screens/audio_editor/dock/editor_dock_view.h"
#include "app/screens/audio_editor/dock/editor_top_control_pill.h"
#include "app/screens/audio_editor/frame/editor_body.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "app/screens/audio_editor/frame/editor_frame_layers.h"
#include "app/screens/audio_editor/frame/editor_top_popup_layer.h"
#include "app/screens/audio_editor/frame/editor_top_bar.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/panel/right_daw_panel.h"
#include "app/screens/audio_editor/shortcuts/editor_desktop_preferences.h"
#include "app/screens/audio_editor/shortcuts/editor_key_routing.h"
#include "app/screens/audio_editor/shortcuts/editor_shortcuts.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "app/helpers/timeline/editor_text_entry.h"
#include "app/screens/audio_editor/settings/project_settings_popup.h"
#include "app/helpers/tablet_daw_panel_layout.h"
#include "app/screens/audio_editor/timeline/audio_editor_timeline_description.h"
#include "app/screens/audio_editor/visualizer/editor_master_output_visualizer.h"
#include "app/ui/bottom_sheet_route.h"
#include "app/ui/focus_home_traverser.h"
#include "app/ui/media_settings.h"
#include "app/ui/route.h"
#include "app/ui/scaffold_messenger.h"
#include "app/ui/tr.h"
#include "app/widgets/app_popup.h"
#include "app/helpers/mix_change_highlighter.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/audio_startup_recovery_card.h"
#include "app/widgets/tramelo_shell_background.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/error_hook.h"

namespace tramelo
{
namespace
{
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// The name the frame shows. Until the load has read the project's document
// the editor knows only its folder, which the library names after the
// project: the model's default would name every project alike, untranslated.
std::string shownProjectName(const ProjectModel& project)
{
    if (project.projectId.empty())
        if (auto folderName = project.projectFolder.filename().string(); ! folderName.empty())
            return folderName;
    return project.projectName;
}

// The master visualizer polls while the transport plays or a recording runs.
bool masterOutputActive(const AudioEditorScreenState2& state)
{
    const auto& f = state.fields();
    return f.transport.isPlaying || f.recordingRuns();
}

// The editor's notices float over the page with the frame's clearance below
// them, unless a notice brings its own margin.
class FrameNoticeHost final : public EditorNoticeHost
{
public:
    FrameNoticeHost(ui::ScaffoldMessenger& m, std::function<double()> clearance) : messenger(m), bottomClearance(std::move(clearance)) {}

    void hideCurrentNotice() override { messenger.hideCurrentSnackBar(); }
    void showNotice(ui::ScaffoldMessenger::SnackBar notice) override { messenger.showSnackBar(placed(std::move(notice))); }
    void replaceNotice(ui::ScaffoldMessenger::SnackBar notice) override { messenger.replaceCurrentSnackBar(placed(std::move(notice))); }

private:
    ui::ScaffoldMessenger::SnackBar placed(ui::ScaffoldMessenger::SnackBar notice) const
    {
        if (! notice.margin.has_value())
            notice.margin = ui::EdgeInsets::only(16.0f, 0.0f, 16.0f, static_cast<float>(bottomClearance()));
        return notice;
    }

    ui::ScaffoldMessenger& messenger;
    std::function<double()> bottomClearance;
};

// The page layer: the body and the notices' page.
class EditorPage : public juce::Component
{
public:
    explicit EditorPage(juce::Component& body)
    {
        setComponentID("audio_editor_page");
        setInterceptsMouseClicks(false, true);
        addAndMakeVisible(body);
    }
    void resized() override
    {
        for (auto* child : getChildren())
            child->setBounds(getLocalBounds());
    }
};

// The left rail's top control pill in the anchored layer: under the top bar,
// as wide as the left panel, 35.5 px high.
class TopPillLayer final : public juce::Component
{
public:
    explicit TopPillLayer(juce::Component& pill)
    {
        setInterceptsMouseClicks(false, true);
        addAndMakeVisible(pill);
    }
    void place(double width, double top)
    {
        where = juce::Rectangle<double>(0.0, top, std::max(0.0, width), EditorTopControlPillWidths::height);
        resized();
    }
    void resized() override
    {
        if (auto* pill = getChildComponent(0))
        {
            pill->setVisible(where.getWidth() > 0.0);
            pill->setBounds(where.toNearestInt());
        }
    }

private:
    juce::Rectangle<double> where;
};

// Where the screen's questions are shown: over the screen while it lives,
// then over the navigator it was shown on. A background exit asks after the
// screen has gone (the copy offer of another account's project).
class ConfirmationContext final : private juce::ComponentListener
{
public:
    explicit ConfirmationContext(juce::Component& screen) : screen(&screen)
    {
        screen.addComponentListener(this);
        noteNavigatorOf(screen);
    }
    ~ConfirmationContext() override
    {
        if (screen != nullptr)
            screen->removeComponentListener(this);
    }
    ConfirmationContext(const ConfirmationContext&) = delete;
    ConfirmationContext& operator=(const ConfirmationContext&) = delete;

    const juce::Component* get() const { return screen != nullptr ? screen.getComponent() : navigator.getComponent(); }

private:
    void componentParentHierarchyChanged(juce::Component& component) override { noteNavigatorOf(component); }
    void noteNavigatorOf(juce::Component& component)
    {
        if (auto* found = ui::Navigator::rootOf(component))
            navigator = found;
    }

    juce::Component::SafePointer<juce::Component> screen;
    juce::Component::SafePointer<juce::Component> navigator;
};

// What an editor was opened with, for the editor that continues in its copy.
struct EditorOpenedWith
{
    AudioEditorScreenState2::Services services;
    EditorLifecycleHooks hooks;
    EditorAppLifecycleHooks appLifecycleHooks;
    AudioEditorScreen::DialogsFor dialogsFor;
    AuthService* auth = nullptr;
};

const std::string copyNotOpened = "The copy was saved to your projects, but it could not be opened here.";

// The screen's route gives way to a background editor route with a new
// editor on the folder, as a project of the user's own library: no
// cloud-projects side, no access context, the same host callbacks.
async::Task<> replaceWithEditorFor(const juce::Component& screen, std::filesystem::path folder, const EditorOpenedWith& with)
{
    auto* route = ui::Route::of(screen);
    auto* navigator = route != nullptr ? route->getNavigator() : nullptr;
    // A route already leaving (a background exit) has no place left to give.
    if (navigator == nullptr || route->isClosing())
        return async::Task<>::failed(std::make_exception_ptr(std::runtime_error(copyNotOpened)));
    EditorOpening opening;
    opening.projectDir = std::move(folder);
    opening.authService = with.auth;
    auto services = with.services;
    services.cloudProjects = nullptr;
    auto editor = std::make_unique<AudioEditorScreen>(std::move(opening), std::move(services), with.hooks, with.appLifecycleHooks,
                                                      with.dialogsFor);
    return navigator->replace(*route, std::make_unique<EditorBackgroundRoute>(std::move(editor)));
}

// Runs a back step as a task whose failure goes to the debug output: thrown
// out of a button callback it would end the process.
void runReportingFailure(async::Task<> task, const char* what)
{
    startWithoutWaiting(task, std::string("[AudioEditor] ") + what);
}
} // namespace

EditorDialogServices AudioEditorScreen::applicationDialogs(const juce::Component& screen)
{
    const juce::Component::SafePointer<juce::Component> context(const_cast<juce::Component*>(&screen));
    GlassDialogPresenter glass = [context](std::unique_ptr<juce::Component> dialog, std::optional<juce::Colour> barrier) {
        if (context == nullptr)
            return async::Task<std::optional<std::string>>::completed(std::nullopt);
        auto held = std::make_shared<std::unique_ptr<juce::Component>>(std::move(dialog));
        widgets::EditorGlassDialogOptions options;
        options.barrierColour = barrier;
        return widgets::showEditorGlassDialog<std::string>([held] { return std::move(*held); }, *context, options).task();
    };
    BottomSheetPresenter sheet = [context](std::unique_ptr<juce::Component> content, float barrierOpacity) -> std::function<void()> {
        if (context == nullptr)
            return [] {};
        const juce::Component::SafePointer<juce::Component> shown(content.get());
        ui::showModalBottomSheet<bool>(*context, std::move(content), barrierOpacity);
        return [shown] {
            if (shown != nullptr)
                ui::Route::popFrom(*shown);
        };
    };
    // The dialog brings its own frame; closing pops it from wherever it is by then.
    EditorDialogPresenter dialog = [glass](std::unique_ptr<juce::Component> content) -> std::function<void()> {
        const juce::Component::SafePointer<juce::Component> shown(content.get());
        // The dialog answers its owner itself; what the modal closes with is not needed.
        async::runDetached(glass(std::move(content), std::nullopt));
        return [shown] {
            if (shown != nullptr)
                ui::Route::popFrom(*shown);
        };
    };
    ConfirmDialogPresenter confirm = [where = std::make_shared<ConfirmationContext>(const_cast<juce::Component&>(screen))](
                                         const ConfirmDialogRequest& request) { return appConfirmDialogPresenter(where->get())(request); };
    return { std::move(dialog), std::move(confirm), std::move(glass), std::move(sheet) };
}

AudioEditorScreen::AudioEditorScreen(EditorOpening opening, AudioEditorScreenState2::Services services,
                                     EditorLifecycleHooks hooks, EditorAppLifecycleHooks appLifecycleHooks,
                                     const DialogsFor& dialogsFor)
{
    setComponentID("audio_editor_screen");
    setWantsKeyboardFocus(false);
    const std::weak_ptr<bool> weak = alive;
    // Taken before the screen fills in its own: the copy's editor fills in its.
    auto openedWith = std::make_shared<const EditorOpenedWith>(
        EditorOpenedWith { services, hooks, appLifecycleHooks, dialogsFor, opening.authService });
    // The view's services, bound to this screen while it lives; a test's own
    // notices, mount and language stand in for the screen's, and its refresh
    // hears of each rebuild.
    services.refreshAudioEditorView = [this, weak, also = std::move(services.refreshAudioEditorView)] {
        if (weak.expired() || tearingDown)
            return;
        refreshView();
        if (also)
            also();
    };
    if (! services.isMounted)
        services.isMounted = [weak] { return ! weak.expired(); };
    if (services.frames == nullptr)
        services.frames = &frames;
    if (! services.noticeHost)
        services.noticeHost = [this, weak]() -> EditorNoticeHost* { return weak.expired() ? nullptr : noticeHost(); };
    if (! services.l10nContext)
        services.l10nContext = [] { return ui::Translation::currentContext(); };
    // The master's lane is on the timeline, whose controller the body keeps.
    if (! services.closeMasterAutomationLane)
        services.closeMasterAutomationLane = [this, weak] {
            if (! weak.expired() && page != nullptr)
                page->timelineController().closeMasterAutomationLane();
        };
    if (! services.snapTimelineFollowPlayhead)
        services.snapTimelineFollowPlayhead = [this, weak] {
            if (! weak.expired() && page != nullptr)
                page->timelineController().snapFollowPlayhead();
        };
    // The editor leaves by popping this screen's route.
    services.popEditorRoute = [this] {
        std::any exitAction;
        if (const auto action = state->exitAction())
            exitAction = *action;
        ui::Route::popFrom(*this, std::move(exitAction));
    };
    services.replaceEditorRoute = [this, weak, openedWith](std::filesystem::path copy) {
        if (weak.expired())
            return async::Task<>::failed(std::make_exception_ptr(std::runtime_error(copyNotOpened)));
        return replaceWithEditorFor(*this, std::move(copy), *openedWith);
    };
    // A background exit's notices go to the application's messenger, which outlives the editor.
    if (! services.messengerAfterExit)
        services.messengerAfterExit = [this] {
            const juce::Component::SafePointer<ui::ScaffoldMessenger> messenger = ui::ScaffoldMessenger::of(*this);
            if (messenger == nullptr)
                return std::function<EditorNoticeHost*()> {};
            auto host = std::make_shared<std::optional<MessengerNoticeHost>>();
            return std::function<EditorNoticeHost*()>([messenger, host]() -> EditorNoticeHost* {
                if (messenger == nullptr)
                    return nullptr;
                host->emplace(*messenger.getComponent());
                return &**host;
            });
        };
    // Failures the user does not see reach the application's crash reporting
    // through the error hook it installs.
    if (! services.captureException)
        services.captureException = [](std::exception_ptr error) { async::reportError("audio editor", std::move(error)); };
    if (! services.probeSampleDuration)
        services.probeSampleDuration = SampleDurationCache::toolProbe();
    if (! services.waveformDecoders.overview || ! services.waveformDecoders.tile)
        services.waveformDecoders = waveform_decoding::toolDecoders();
    if (services.previewPlayer == nullptr)
        services.previewPlayer = makeJuceSamplePreviewPlayer();
    if (services.filePicker == nullptr)
        services.filePicker = makeKitFilePicker(*this);
    if (services.exportSaveChooser == nullptr)
        services.exportSaveChooser = makePlatformExportSaveChooser(*this);
    if (services.pluginFolderChooser == nullptr)
        services.pluginFolderChooser = makePluginFolderChooser(services.filePicker);
    if (services.exportSuccess == nullptr)
        services.exportSuccess = makeDesktopExportSuccessServices();
    if (! services.revealTimelineRow)
        services.revealTimelineRow = [this, weak](std::int64_t row) {
            if (weak.expired() || page == nullptr)
                return;
            page->timelineController().ensureRowVisible(row);
            page->timelineController().ensurePlayheadVisible();
        };
    if (! services.timelineController)
        services.timelineController = [this, weak]() -> AudioCanvasTimelineController* {
            return weak.expired() || page == nullptr ? nullptr : &page->timelineController();
        };
    if (! services.revealTimelinePlayhead)
        services.revealTimelinePlayhead = [this, weak] {
            if (! weak.expired() && page != nullptr)
                page->timelineController().ensurePlayheadVisible();
        };
    if (! services.isEditorTextEntryActive)
        services.isEditorTextEntryActive = [this, weak] { return ! weak.expired() && textEntryFocused(); };
    // It is left in the background when it is shown in an editor route.
    services.backgroundRoute = [this]() -> EditorBackgroundLeave* { return EditorBackgroundRoute::of(*this); };
    state = std::make_unique<AudioEditorScreenState2>(std::move(services), dialogsFor(*this));

    background = std::make_unique<widgets::TrameloShellBackground>();
    // Its background covers it whole, so once its route is in, nothing under it is drawn.
    setOpaque(true);
    page = std::make_unique<EditorBody>(state->mixHighlighter());
    pageLayer = std::make_unique<EditorPage>(*page);
    rightPanelView = std::make_unique<RightDawPanel>(*state, state->mixHighlighter());
    page->rightPanelSlot().addAndMakeVisible(*rightPanelView);
    dock = std::make_unique<EditorLayerSlot>("audio_editor_dock_slot");
    dockArea = std::make_unique<EditorDock>(*state, page->timelineController(),
                                            EditorDock::Hooks {
                                                // The chat and the sample browser bring their own closing; until
                                                // then closing them is clearing their flags.
                                                [this] { state->refreshAudioEditorView([this] { state->chrome().chromeFields().chatExpanded = false; }); },
                                                [this] {
                                                    state->refreshAudioEditorView([this] { state->fields().sampleBrowser.sampleBrowserVisible = false; });
                                                },
                                            });
    dockView = std::make_unique<EditorDockView>(*dockArea, state->undoManager(), state->mixHighlighter());
    dock->addAndMakeVisible(*dockView);
    transportMount = std::make_unique<TransportDockMount>(
        TransportDockMount::Slots { dockView->transportPillSlot(), dockView->metronomeSlot(), dockView->loopSlot() }, *state,
        state->mixHighlighter());
    addPanel = std::make_unique<EditorAddActionsPanel>(*dockArea, state->mixHighlighter());
    topPill = std::make_unique<EditorTopControlPill>(page->timelineController());
    topPillLayer = std::make_unique<TopPillLayer>(*topPill);
    page->anchoredLayerSlot().addAndMakeVisible(*topPillLayer);
    page->anchoredLayerSlot().addAndMakeVisible(*addPanel);
    buildShortcuts();
    pointerHandlers.onDown = [this](const juce::MouseEvent& e) {
        dockArea->onEditorOutsideRowPointerDown(e.source.getIndex(), e.getScreenPosition().toFloat());
    };
    pointerHandlers.onUp = [this](const juce::MouseEvent& e) {
        dockArea->onEditorOutsideRowPointerUp(e.source.getIndex(), e.getScreenPosition().toFloat());
    };
    producerCapture = std::make_unique<EditorLayerSlot>("audio_editor_producer_capture_slot");
    floatingOverlays = std::make_unique<EditorLayerSlot>("audio_editor_floating_windows_slot");
    topPopups = std::make_unique<EditorLayerSlot>("audio_editor_top_popups_slot");
    topPopupLayer = std::make_unique<EditorTopPopupLayer>(EditorTopPopupLayer::Hooks {
        [this](TopPopupType open) {
            // The settings popup saves a typed name before it closes.
            if (open == TopPopupType::tempo)
                state->chrome().closeTopPopup(TopPopupType::tempo);
            else if (open == TopPopupType::projectSettings)
                startWithoutWaiting(state->chrome().projectSettings().closeProjectSettings(), "Closing the project settings");
        },
        [this] { return topPopupTapAwayRegion(getWidth(), getHeight(), values.topBarReservedHeight); } });
    topPopups->addAndMakeVisible(*topPopupLayer);
    topPopupLayer->watchPointerOver(*this);
    barrier = std::make_unique<EditorExecutionBarrier>();
    loading = std::make_unique<EditorLoadingLayer>();
    aiBatch = std::make_unique<EditorLayerSlot>("audio_editor_ai_batch_slot");
    chatTapAway = std::make_unique<EditorLayerSlot>("audio_editor_chat_tap_away_slot");
    tour = std::make_unique<EditorLayerSlot>("audio_editor_tour_slot");
    uiGuide = std::make_unique<EditorLayerSlot>("audio_editor_ui_guide_slot");
    holdNotice = std::make_unique<EditorLayerSlot>("audio_editor_hold_notice_slot");
    for (auto* layer : std::initializer_list<juce::Component*> { background.get(), pageLayer.get(), dock.get(), producerCapture.get(),
                                                                 floatingOverlays.get(), topPopups.get(), barrier.get(), loading.get(),
                                                                 aiBatch.get(), chatTapAway.get(), tour.get(), uiGuide.get(),
                                                                 holdNotice.get() })
        addChildComponent(*layer);
    // Every press over the editor is reported, never taken.
    addMouseListener(&pointerReporter, true);

    playheadChanges = state->chrome().chromeFields().globalAudioClock.listen([this] {
        page->topBar().setTimes(state->chrome().chromeFields().globalAudioClock.value(), state->project().projectDuration);
    });
    mediaChanges = ui::MediaSettings::changes().listen([this] { rebuildFrame(); });

    // What the caller gives adds to the hooks the state set itself (the
    // export, the ticker release, the deferred resume), never clears them.
    state->lifecycleHooks().takeSetFrom(std::move(hooks));
    if (appLifecycleHooks.appLifecycle == nullptr)
        appLifecycleHooks.appLifecycle = &appLifecycle;
    state->appLifecycleHooks().takeSetFrom(std::move(appLifecycleHooks));
    state->initState(std::move(opening));
}

bool AudioEditorScreen::textEntryFocused() const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return isEditorTextEntryFocused(focused) && isParentOf(focused);
}

std::unique_ptr<juce::ComponentTraverser> AudioEditorScreen::createKeyboardFocusTraverser()
{
    // The body's layers (the top popups, the dock) leave the keys with the
    // timeline as the body does: a press on a settings section gave them to
    // the popup's name field, gone with its page, and so to nobody.
    // The start-up recovery card covers the timeline and keeps the keys on its buttons.
    if (page == nullptr || (recovery != nullptr && recovery->isVisible()))
        return juce::Component::createKeyboardFocusTraverser();
    return std::make_unique<ui::FocusHomeTraverser>(*this, page->timeline());
}

bool AudioEditorScreen::pageHoldsKeyboard(const juce::Component* focused) const
{
    const auto* route = ui::Route::of(*this);
    if (route != nullptr && ! route->isCurrent())
        return false;
    // The window (or another holder of the editor) has the focus itself when
    // it took it back with no view to give it to: no other view has the keys.
    return focused == nullptr || focused == this || isParentOf(focused) || focused->isParentOf(this);
}

void AudioEditorScreen::buildShortcuts()
{
    auto& timeline = page->timelineController();
    const auto focusedIsOrIsIn = [](const char* componentId) {
        for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
            if (c->getComponentID() == componentId)
                return true;
        return false;
    };
    EditorShortcuts::Services services {
        [weak = std::weak_ptr<bool>(alive)] { return ! weak.expired(); },
        [this] { return pageHoldsKeyboard(juce::Component::getCurrentlyFocusedComponent()); },
        [this] { return textEntryFocused(); },
        [this] {
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            return isTextFieldFocused(focused) && isParentOf(focused);
        },
        [this] { return state->objects().desktopPreferences->shortcutSettingsOpen; },
        [focusedIsOrIsIn] {
            if (focusedIsOrIsIn(AudioStartupRecoveryCard::retryId))
                return EditorShortcuts::StartupCardFocus::retry;
            if (focusedIsOrIsIn(AudioStartupRecoveryCard::backId))
                return EditorShortcuts::StartupCardFocus::back;
            return EditorShortcuts::StartupCardFocus::none;
        },
        [this] { state->retryAudioEditorStartup(); },
        [this] { return state->handleBackPressed(); },
        [this] { state->chrome().closeTopPopup(TopPopupType::tempo); },
        [this] { return state->chrome().projectSettings().closeProjectSettings(); },
        [this] { dockArea->closeAddActionsPanel(); },
        [this] { state->rightPanel().collapseRightPanel(); },
        // The chat brings its own collapse; until then it is clearing its flag.
        [this] { state->refreshAudioEditorView([this] { state->chrome().chromeFields().chatExpanded = false; }); },
        [this] { return state->transport().handleSpacebarPlayPauseShortcut(); },
        [this] { return state->transport().restartAudio(); },
        [this](bool forward) { state->transport().nudgePlayheadByBar(forward); },
        [&timeline](double deltaMs) { timeline.panByMs(deltaMs); },
        [&timeline] { timeline.toggleMagnet(); },
        [this] { return state->rowCommands().toggleSelectedRowSoloFromShortcut(); },
        [this] { return state->rowCommands().toggleSelectedRowMuteFromShortcut(); },
        [this] { return state->objects().undoCommands->performEditorUndo(); },
        [this] { return state->objects().undoCommands->performEditorRedo(); },
        [&timeline] { timeline.copySelectedClips(); },
        [&timeline] { timeline.pasteCopiedClips(); },
    };
    shortcutKeys = std::make_unique<EditorShortcuts>(
        EditorShortcuts::Session { state->fields(), state->chrome().chromeFields(), state->project(),
                                   state->objects().desktopPreferences->shortcutBindings() },
        std::move(services));
    keyRoutingLayer = std::make_unique<EditorKeyRouting>(*this, [this](const DesktopKeyEvent& e) {
        return shortcutKeys->handleEditorKeyEvent(e);
    });
    toolChanges = timeline.topControls().listen([this, &timeline] { shortcutKeys->handleTimelineToolChanged(timeline.topControlsState()); });
}

AudioEditorScreen::~AudioEditorScreen()
{
    tearingDown = true;
    toolChanges = {};
    keyRoutingLayer.reset();
    if (keyRoute != nullptr)
        keyRoute->removeKeyListener(this);
    removeMouseListener(&pointerReporter);
    pointerHandlers = {};
    topPillLayer.reset();
    topPill.reset();
    addPanel.reset();
    transportMount.reset();
    dockView.reset();
    dockArea.reset();
    state->dispose();
    *alive = false;
    alive.reset();
}

void AudioEditorScreen::rebuildFrame()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    const auto& media = ui::MediaSettings::current();
    const auto& chromeFields = state->chrome().chromeFields();
    EditorFrameInputs in;
    in.width = getWidth();
    in.height = getHeight();
    in.textScale = media.textScaleFactor;
    in.rightPanelCollapsed = state->fields().rightPanel.tabletRightPanelCollapsed;
    in.userRightPanelWidth = chromeFields.tabletRightPanelWidth;
    in.viewer = state->access().hasPolicy() && state->accessPolicy().isViewer();
    in.chatBarGrowth = chromeFields.chatBarGrowth;
    // The desktop has no on-screen keyboard for the chat to follow.
    in.keyboardLift = editorKeyboardLift(false, media.keyboardBottomInset);
    values = EditorFrameLayout::compute(in);
    ++fullBuilds;
    built = true;

    page->setLayout(values);
    EditorTopBar::Inputs bar;
    bar.projectName = shownProjectName(state->project());
    bar.backLabel = ui::tr("Back");
    bar.onBack = [this] { state->handleBackButtonTap(); };
    bar.settingsLabel = ui::tr("Project Settings");
    bar.onSettings = [this] { state->chrome().projectSettings().toggleProjectSettings(); };
    bar.layout = values;
    bar.textScale = media.textScaleFactor;
    bar.buildTempoPill = [this](bool compact, const juce::String& playhead, const juce::String& duration) {
        return state->tempo().buildTempoPill(compact, playhead, duration, state->mixHighlighter());
    };
    if (masterVisualizer == nullptr)
        masterVisualizer = std::make_unique<EditorMasterOutputVisualizer>(state->meters().meters(), masterOutputActive(*state),
                                                                          appLifecycle, ui::Translation::currentContext());
    else
        masterVisualizer->setContext(ui::Translation::currentContext());
    bar.visualizer = masterVisualizer.get();
    if (state->fields().rightPanel.tabletRightPanelCollapsed)
    {
        auto& panel = state->rightPanel();
        const auto W = panel.expandedRightPanelWidthFor(values.width);
        const auto compact = TabletDawPanelLayout::usesCompactRightPanelHeader(W);
        const auto selectorWidth = TabletDawPanelLayout::rightPanelHeaderSelectorWidth(compact, W);
        const auto buttonSize = values.layoutSpec.barHeight;
        bar.rightPanelSelectorWidth = selectorWidth + 12.0 + buttonSize;
        bar.buildRightPanelSelector = [this, &panel, selectorWidth, buttonSize](double) {
            auto button = exportToolbarButton(*state->objects().editorExport, state->mixHighlighter(), static_cast<float>(buttonSize),
                                              [this] { state->trackUiClick("export_button", "top_bar"); });
            return exportSelectorGroup(buildTabletRightPanelSelector(panel, selectorWidth), selectorWidth, std::move(button),
                                       buttonSize);
        };
    }
    page->topBar().build(std::move(bar));
    page->topBar().setTimes(chromeFields.globalAudioClock.value(), state->project().projectDuration);
    resized();
    refreshView();
}

void AudioEditorScreen::refreshView()
{
    if (! built)
    {
        rebuildFrame();
        return;
    }
    const auto& startup = state->fields().startup;
    const auto& chromeFields = state->chrome().chromeFields();
    // Opening, collapsing or resizing the right panel changes the frame's widths.
    const auto reserved = tabletReservedRightPanelWidthFor(state->fields().rightPanel.tabletRightPanelCollapsed,
                                                           chromeFields.tabletRightPanelWidth, values.width);
    if (reserved != values.reservedRightPanelWidth)
    {
        rebuildFrame();
        return;
    }
    rightPanelView->refresh(values.width);
    const auto name = shownProjectName(state->project());
    setTitle(utf8(projectHeaderTitle(name)));
    page->topBar().setProjectName(name);
    page->topBar().setTimes(chromeFields.globalAudioClock.value(), state->project().projectDuration);
    const auto tempoTexts = state->tempo().tempoPillTexts();
    page->topBar().setTempoTexts({ utf8(tempoTexts.tempo), utf8(tempoTexts.bpmCaption), utf8(tempoTexts.key), utf8(tempoTexts.metre) });
    if (masterVisualizer != nullptr)
        masterVisualizer->update(state->meters().meters(), masterOutputActive(*state));
    auto callbacks = state->timelineCallbacks();
    // The footer's group button is the add menu's group tile, which the dock runs.
    callbacks.onGroupRows = [this] {
        if (dockArea != nullptr)
            startWithoutWaiting(dockArea->handleAddActionSelection("group_rows"), "Add action group_rows");
    };
    page->showTimeline(buildAudioEditorTimelineDescription(*state, chromeFields, values, std::move(callbacks)));

    pageLayer->setVisible(true);
    background->setVisible(true);
    for (auto* slot : { dock.get(), producerCapture.get(), floatingOverlays.get(), topPopups.get(), aiBatch.get(), tour.get(),
                        uiGuide.get(), holdNotice.get() })
        slot->setVisible(true);
    barrier->setVisible(chromeFields.aiV3ExecutionInProgress);
    loading->setVisible((chromeFields.audioImportBusy || startup.editorLoading) && ! chromeFields.aiBatchOverlayVisible);
    // A start-up can wait without end (behind an earlier exit that waits for
    // its retry): Back stays the way out of it. An import keeps the editor.
    if (startup.editorLoading && ! chromeFields.audioImportBusy)
        loading->letThrough([this] { return page->topBar().backButton(); });
    else
        loading->letThrough({});
    chatTapAway->setVisible(chromeFields.chatExpanded && ! chromeFields.aiV3ExecutionInProgress && ! values.viewer);
    updateDock();
    updateTopPopup();
    updateRecoveryCard();
}

void AudioEditorScreen::updateDock()
{
    const auto& chromeFields = state->chrome().chromeFields();
    EditorDockView::Inputs dockInputs;
    dockInputs.windowWidth = values.width;
    dockInputs.leftPanelWidth = values.leftPanelWidth;
    dockInputs.addActionsPanelOpen = chromeFields.addActionsPanelOpen;
    dockInputs.chatExpanded = chromeFields.chatExpanded;
    dockView->update(dockInputs);
    transportMount->update(ui::Translation::currentContext());

    EditorAddActionsPanel::Inputs panel;
    panel.open = chromeFields.addActionsPanelOpen;
    panel.keyboardLift = values.keyboardLift;
    auto& button = dockView->addButton();
    // Laid out in the same window as the panel.
    if (button.getTopLevelComponent() == addPanel->getTopLevelComponent() && ! button.getBounds().isEmpty())
    {
        const auto r = addPanel->getLocalArea(&button, button.getLocalBounds()).toDouble();
        panel.addButton = EditorRect { r.getX(), r.getY(), r.getRight(), r.getBottom() };
    }
    panel.activeActionId = chromeFields.activeAddActionId;
    panel.context = ui::Translation::currentContext();
    addPanel->update(std::move(panel));

    // Left out while a floating window fills the editor area.
    const auto& browser = state->fields().sampleBrowser;
    const bool windowFillsEditor = browser.sampleBrowserVisible && browser.sampleBrowserExpanded;
    static_cast<TopPillLayer&>(*topPillLayer).place(windowFillsEditor ? 0.0 : values.leftPanelWidth, values.topBarReservedHeight);
    EditorTopControlPill::Inputs pill;
    pill.midiClipEditorOpen = state->fields().popups.midiClipEditorOpen;
    pill.context = ui::Translation::currentContext();
    topPill->update(std::move(pill));
}

void AudioEditorScreen::updateTopPopup()
{
    EditorTopPopupLayer::Popup popup;
    const auto active = state->fields().popups.activeTopPopup;
    if (active == TopPopupType::projectSettings)
    {
        popup.type = TopPopupType::projectSettings;
        popup.bodyId = "project_settings_dialog";
        popup.buildBody = [this] {
            return state->chrome().projectSettings().buildProjectSettingsPopup(*this, ui::Translation::currentContext());
        };
        popup.anchor = [this] { return page->topBar().projectNamePill(); };
        popup.preferredWidth = ProjectSettingsPopup::preferredWidth;
        popup.alignLeftToAnchor = true;
        popup.bodyHasSurface = true;
        popup.maxHeight = [this](float top) {
            return static_cast<float>(
                projectSettingsPopupMaxHeight(getHeight(), ui::MediaSettings::current().keyboardBottomInset, top));
        };
    }
    // The master popup has no control that opens it.
    else if (active == TopPopupType::tempo)
    {
        popup.type = TopPopupType::tempo;
        popup.bodyId = "audio_editor_tempo_roll_down_panel";
        popup.buildBody = [this] { return state->tempo().buildTempoPopupContent(); };
        popup.anchor = [this] { return state->tempo().tempoButtonKey().current(); };
        popup.toolbarPill = [this]() -> juce::Component* {
            auto* slot = page->topBar().tempoSlot();
            return slot != nullptr ? slot->tempoPill() : nullptr;
        };
        popup.matchToolbarPillWidth = true;
        popup.preferredWidth = 232.0;
        popup.afterShown = [this] { state->tempo().syncTempoPickerSelection(); };
    }
    topPopupLayer->show(std::move(popup));
}

void AudioEditorScreen::updateRecoveryCard()
{
    const auto& startup = state->fields().startup;
    if (! startup.editorStartupFailed)
    {
        if (recovery != nullptr)
            recovery->setVisible(false);
        hideBehindRecoveryCard(false);
        return;
    }
    const auto context = ui::Translation::currentContext();
    AudioStartupRecoveryCard::Inputs inputs;
    inputs.title = L10n::translate(context, "Audio couldn't start.");
    inputs.message = L10n::translate(context, "Audio is unavailable, so this project has not loaded. Your saved project remains unchanged.");
    inputs.retryLabel = L10n::translate(context, "Retry");
    inputs.backLabel = L10n::translate(context, "Back");
    inputs.onRetry = [this] { state->retryAudioEditorStartup(); };
    inputs.onBack = [this] { runReportingFailure(state->handleBackPressed(), "back from the recovery card"); };
    inputs.retrying = startup.editorSessionStarting;
    if (recovery == nullptr)
    {
        recovery = std::make_unique<AudioStartupRecoveryCard>(std::move(inputs));
        // Above every other layer.
        addAndMakeVisible(*recovery);
        recovery->setBounds(getLocalBounds());
    }
    else
    {
        recovery->update(std::move(inputs));
        recovery->setVisible(true);
        recovery->toFront(false);
    }
    hideBehindRecoveryCard(true);
}

void AudioEditorScreen::hideBehindRecoveryCard(bool hide)
{
    // The barrier stops the pointer only: a screen reader could still press
    // the controls of an editor whose start-up failed.
    if (hide)
    {
        for (auto* child : getChildren())
            if (child != recovery.get() && child->isAccessible())
            {
                child->setAccessible(false);
                hiddenBehindRecoveryCard.emplace_back(child);
            }
        return;
    }
    for (auto& child : hiddenBehindRecoveryCard)
        if (child != nullptr)
            child->setAccessible(true);
    hiddenBehindRecoveryCard.clear();
}

void AudioEditorScreen::resized()
{
    for (auto* child : getChildren())
        child->setBounds(getLocalBounds());
    const auto W = static_cast<double>(getWidth());
    // The dock runs from the left edge to the right panel.
    dock->setBounds(juce::Rectangle<double>(0.0, 0.0, std::max(0.0, W - values.reservedRightPanelWidth), getHeight()).toNearestInt());
    dockView->setBounds(0, dock->getHeight() - EditorDockView::height - juce::roundToInt(values.dockBottomOffset), dock->getWidth(),
                        EditorDockView::height);
    chatTapAway->setBounds(juce::Rectangle<double>(values.leftPanelWidth, 0.0,
                                                   std::max(0.0, W - values.reservedRightPanelWidth - values.leftPanelWidth),
                                                   std::min<double>(getHeight(), values.chatTapAwayBottom))
                               .toNearestInt());
    if (built && (values.width != getWidth() || values.height != getHeight()))
        rebuildFrame();
}

void AudioEditorScreen::parentHierarchyChanged()
{
    // Before the screen is on a window the application's state is unknown,
    // which counts as the foreground.
    windowLifecycle.refresh();
    keyRoutingLayer->screenHierarchyChanged();
    // Escape reaches this listener before the route's own key handling.
    auto* route = ui::Route::of(*this);
    if (route == keyRoute.getComponent())
        return;
    if (keyRoute != nullptr)
        keyRoute->removeKeyListener(this);
    keyRoute = route;
    if (route != nullptr)
        route->addKeyListener(this);
}

bool AudioEditorScreen::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    // An Escape that reaches the route closed nothing on its way (the
    // editor's keys and the timeline's come first): it is ignored, never the
    // route's back, so one press too many does not leave the project.
    return key == juce::KeyPress::escapeKey;
}

EditorNoticeHost* AudioEditorScreen::noticeHost()
{
    auto* messenger = ui::ScaffoldMessenger::of(*this);
    if (messenger == nullptr)
        return nullptr;
    if (notices == nullptr || noticesFor != messenger)
    {
        // A viewer's clearance is measured from the top of the dock, which is
        // the bar at the page's bottom for them; everybody else's clears it itself.
        notices = std::make_unique<FrameNoticeHost>(*messenger, [this] {
            return values.noticeBottomClearance + (values.viewer ? values.dockBottomOffset + EditorDockView::height : 0.0);
        });
        noticesFor = messenger;
    }
    return notices.get();
}

ui::RouteResult<AudioEditorExitAction> openProjectEditorRoute(juce::Component& context, ProjectEditorHandOff handOff)
{
    EditorOpening opening;
    opening.projectDir = std::move(handOff.folder);
    opening.sharedCache = handOff.sharedCache;
    opening.initialAction = handOff.initialAction;
    opening.authService = handOff.auth;
    return pushEditorBackgroundRoute(context, std::make_unique<AudioEditorScreen>(std::move(opening)));
}

} // namespace tramelo
