/*
 * Runs a real AudioEditorScreen under a plain page and copies the editor's startup flags, project
 * name and row names into fields that paint reads. The constructor builds the editor with services
 * that call back into the page; each refresh from the editor lands in showEditorState, which
 * repaints. Those callbacks hold the page only through a weak pointer to alive, so they do nothing
 * once its destruction has begun. Notices go to whichever messenger encloses the page at the time
 * of the call.
 */
#include "app/screens/projects/project_editor_placeholder.h"

#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/screens/audio_editor/editor_background_route.h"
#include "app/screens/audio_editor/editor_notice_host.h"
#include "app/ui/navigator.h"
#include "app/ui/route.h"
#include "app/ui/scaffold_messenger.h"
#include "app/ui/tr.h"
#include "app/widgets/tramelo_shell_round_button.h"

namespace tramelo
{
namespace
{
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}
} // namespace

ProjectEditorPlaceholder::ProjectEditorPlaceholder(ProjectEditorHandOff handOff)
    : alive(std::make_shared<ProjectEditorPlaceholder*>(this))
{
    setComponentID("project_editor_placeholder");
    setOpaque(true);
    widgets::TrameloShellRoundButton::Options back;
    back.iconAsset = "assets/app_shell/popover_close.svg";
    back.tooltip = ui::tr("Back");
    // A raw this is enough here because the page owns the button. The editor is created further
    // down, before a press can arrive.
    back.onPressed = [this] { editor->getState().handleBackButtonTap(); };
    backButton = std::make_unique<widgets::TrameloShellRoundButton>(std::move(back));
    backButton->setComponentID("project_editor_back");
    backButton->setTitle(ui::tr("Back"));
    addAndMakeVisible(*backButton);

    const std::weak_ptr<ProjectEditorPlaceholder*> weak = alive;
    // Wraps an action so that it runs only while the page lives. Both checks count: during the
    // destructor the shared pointer still locks but holds null, and afterwards the lock itself
    // fails.
    const auto withPage = [weak](auto action) {
        return [weak, action] {
            if (const auto self = weak.lock(); self != nullptr && *self != nullptr)
                action(**self);
        };
    };
    AudioEditorScreenState2::Services services;
    services.refreshAudioEditorView = withPage([](ProjectEditorPlaceholder& page) { page.showEditorState(); });
    services.noticeHost = [weak]() -> EditorNoticeHost* {
        const auto self = weak.lock();
        return self != nullptr && *self != nullptr ? (*self)->noticeHost() : nullptr;
    };
    // Leaving goes through the editor's own exit, which pops this route.
    EditorLifecycleHooks hooks;

    EditorOpening opening;
    opening.projectDir = std::move(handOff.folder);
    opening.sharedCache = handOff.sharedCache;
    opening.initialAction = handOff.initialAction;
    opening.authService = handOff.auth;
    editor = std::make_unique<AudioEditorScreen>(std::move(opening), std::move(services), std::move(hooks));
    // Index 0 puts the editor behind the back button, which was added first and must stay on top
    // to be clickable.
    addAndMakeVisible(*editor, 0);
}

ProjectEditorPlaceholder::~ProjectEditorPlaceholder()
{
    *alive = nullptr;
    // Goes after alive is cleared, so a callback made while the editor shuts down finds no page.
    editor.reset();
}

void ProjectEditorPlaceholder::showEditorState()
{
    // A refresh can come from inside the editor's constructor, before the member is assigned.
    if (editor == nullptr)
        return;
    const auto& state = editor->getState();
    const auto& startup = state.fields().startup;
    loaded = startup.editorSessionReady;
    failed = startup.editorStartupFailed;
    rows.clear();
    if (loaded)
    {
        name = utf8(state.project().projectName);
        const auto& projectRows = state.project().rows;
        // The count comes from the state's rows and the names from the project's, so index i must
        // mean the same row in both.
        for (std::size_t i = 0; i < state.rows().rowCount(); ++i)
            rows.add(utf8(projectRows[i].name));
        setTitle(name);
    }
    repaint();
}

EditorNoticeHost* ProjectEditorPlaceholder::noticeHost()
{
    auto* messenger = ui::ScaffoldMessenger::of(*this);
    if (messenger == nullptr)
        return nullptr;
    // Kept between calls and rebuilt only when the page sits under another messenger.
    if (notices == nullptr || noticesFor != messenger)
    {
        notices = std::make_unique<MessengerNoticeHost>(*messenger);
        noticesFor = messenger;
    }
    return notices.get();
}

void ProjectEditorPlaceholder::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF101214));
    // Text starts at y 32 + 72 = 104, clear of the button's bottom edge at 68. The heading takes
    // 40 and the gap 16, so the first row is at 160 and the second at 188.
    auto area = getLocalBounds().reduced(32).withTrimmedTop(72);
    g.setColour(juce::Colour(0xFFF4F4F4));
    g.setFont(juce::Font(26.0f, juce::Font::bold));
    const auto heading = loaded ? name : failed ? ui::tr("Audio couldn't start.") : ui::tr("Loading project…");
    g.drawText(heading, area.removeFromTop(40), juce::Justification::centredLeft, true);
    area.removeFromTop(16);
    g.setFont(juce::Font(16.0f));
    g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.8f));
    if (failed)
        g.drawFittedText(ui::tr("Audio is unavailable, so this project has not loaded. Your saved project remains unchanged."),
                         area.removeFromTop(56), juce::Justification::topLeft, 2);
    if (loaded && rows.isEmpty())
        g.drawText(ui::tr("No rows"), area.removeFromTop(28), juce::Justification::centredLeft, true);
    for (const auto& row : rows)
        g.drawText(row, area.removeFromTop(28), juce::Justification::centredLeft, true);
}

void ProjectEditorPlaceholder::resized()
{
    editor->setBounds(getLocalBounds());
    backButton->setBounds(24, 20, 48, 48);
}

ui::RouteResult<AudioEditorExitAction> openProjectEditorRoute(juce::Component& context, ProjectEditorHandOff handOff)
{
    return pushEditorBackgroundRoute(context, std::make_unique<ProjectEditorPlaceholder>(std::move(handOff)));
}

} // namespace tramelo
