#include "app/screens/audio_editor/audio_editor_screen.h"

#include "app/helpers/project_name_confirmation.h"
#include "app/screens/audio_editor/editor_background_route.h"
#include "app/screens/audio_editor/editor_notice_host.h"
#include "app/widgets/app_popup.h"
#include "embedding/async/error_hook.h"

namespace tramelo
{

EditorDialogServices AudioEditorScreen::applicationDialogs(const juce::Component& screen)
{
    return { widgets::appDialogPresenter(&screen), appConfirmDialogPresenter(&screen) };
}

AudioEditorScreen::AudioEditorScreen(EditorOpening opening, AudioEditorScreenState2::Services services,
                                     EditorLifecycleHooks hooks, EditorAppLifecycleHooks appLifecycleHooks,
                                     const DialogsFor& dialogsFor)
{
    // The editor leaves by popping this screen's route.
    services.popEditorRoute = [this] {
        std::any exitAction;
        if (const auto action = state->exitAction())
            exitAction = *action;
        ui::Route::popFrom(*this, std::move(exitAction));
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
    // It is left in the background when it is shown in an editor route.
    services.backgroundRoute = [this]() -> EditorBackgroundLeave* { return EditorBackgroundRoute::of(*this); };
    state = std::make_unique<AudioEditorScreenState2>(std::move(services), dialogsFor(*this));
    state->lifecycleHooks() = std::move(hooks);
    if (appLifecycleHooks.appLifecycle == nullptr)
        appLifecycleHooks.appLifecycle = &appLifecycle;
    state->appLifecycleHooks() = std::move(appLifecycleHooks);
    state->initState(std::move(opening));
}

AudioEditorScreen::~AudioEditorScreen()
{
    state->dispose();
}

void AudioEditorScreen::parentHierarchyChanged()
{
    // Before the screen is on a window the application's state is unknown,
    // which counts as the foreground.
    windowLifecycle.refresh();
}

} // namespace tramelo
