/*
 * Shows a plug-in's editor in a desktop window and takes it down in two steps. A close request
 * sets a flag, hides the window and posts a message; that message runs the owner's callback, which
 * removes the window. The destructor then deletes the editor first and releases the edited
 * processor last.
 */
#include "engine_plugin/hosting/hosted_plugin_editor_window.h"

#include "embedding/common/required_services.h"

namespace tramelo_engine
{

// Base classes are initialised before members, so checkedName sees the editor and the callback
// before anything is moved from.
WindowsHostedPluginEditorWindow::WindowsHostedPluginEditorWindow(const juce::String& name,
                                                                 std::unique_ptr<juce::AudioProcessorEditor> editor,
                                                                 EditorSource editedSource, bool bringToFront,
                                                                 std::function<void()> closeCallback)
    : juce::DocumentWindow(checkedName(name, editor.get(), closeCallback), juce::Colour(0xff000000), juce::DocumentWindow::closeButton, true),
      source(std::move(editedSource)),
      onClose(std::move(closeCallback))
{
    setUsingNativeTitleBar(true);
    // Read now, because release() below leaves the pointer null.
    const bool resizable = editor->isResizable();
    // The second argument fits the window to the editor's size, which the centring below relies
    // on.
    setContentOwned(editor.release(), true);
    setResizable(resizable, resizable);
    // Centring reads the main display, which a machine without one lacks.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        centreWithSize(getWidth(), getHeight());
    if (bringToFront)
    {
        setVisible(true);
        toFront(true);
    }
}

const juce::String& WindowsHostedPluginEditorWindow::checkedName(const juce::String& name, const juce::AudioProcessorEditor* editor,
                                                                const std::function<void()>& onClose)
{
    tramelo::requireServices("A plug-in editor window", { { editor != nullptr, "an editor" }, { static_cast<bool>(onClose), "a close callback" } });
    return name;
}

WindowsHostedPluginEditorWindow::~WindowsHostedPluginEditorWindow()
{
    // The editor goes before the window lets go of its processor.
    clearContentComponent();
    onClose = nullptr;
    source = {};
}

// Asks the editor on show, not the source, and gives null when the content is gone or is no
// plug-in editor.
const juce::AudioProcessor* WindowsHostedPluginEditorWindow::editedProcessor() const
{
    const auto* editor = dynamic_cast<const juce::AudioProcessorEditor*>(getContentComponent());
    return editor != nullptr ? editor->getAudioProcessor() : nullptr;
}

void WindowsHostedPluginEditorWindow::closeButtonPressed()
{
    requestClose();
}

void WindowsHostedPluginEditorWindow::requestClose()
{
    if (closing)
        return;
    // Never set back, so two quick clicks on the close button post one message and the callback
    // runs at most once from here.
    closing = true;
    setVisible(false);
    // The window may be destroyed before the message runs; the SafePointer is then null and
    // nothing is called.
    juce::MessageManager::callAsync([window = juce::Component::SafePointer<WindowsHostedPluginEditorWindow>(this)] {
        if (window == nullptr)
            return;
        // The callback erases the window's own map entry, destroying the
        // window that holds it: call a copy.
        const auto close = window->onClose;
        close();
    });
}

} // namespace tramelo_engine
