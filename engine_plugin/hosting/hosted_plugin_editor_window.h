#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace tramelo_engine
{

// What keeps an edited processor alive while its window is open: a graph
// node (chain effects) or a shared processor (hosted instruments living in
// clip processors), so removing the effect never frees it under the editor.
struct EditorSource
{
    juce::AudioProcessorGraph::Node::Ptr node;
    std::shared_ptr<juce::AudioProcessor> processor;
    std::shared_ptr<void> owner; // optional: keeps the processor's owner alive too
    // Optional: the processor the editor must edit. Processors that share one
    // hosted instance show its editor; a window under the same key that edits
    // another instance is replaced rather than brought to the front.
    const juce::AudioProcessor* edits = nullptr;

    juce::AudioProcessor* get() const noexcept
    {
        return node != nullptr ? node->getProcessor() : processor.get();
    }
};

// A hosted plug-in's own editor in a top-level window of its own. Closing is
// deferred: the window hides at once and goes on a later message, so a click
// inside the editor never destroys the editor under its own call stack.
// The editor and the close callback are required: without the callback a
// closed window would stay hidden in the engine's map for good.
class WindowsHostedPluginEditorWindow : public juce::DocumentWindow
{
public:
    WindowsHostedPluginEditorWindow(const juce::String& name, std::unique_ptr<juce::AudioProcessorEditor> editor,
                                    EditorSource source, bool bringToFront, std::function<void()> onClose);
    ~WindowsHostedPluginEditorWindow() override;

    void closeButtonPressed() override;
    // Hides the window and posts its close; a second request before then does nothing.
    void requestClose();
    bool isClosing() const noexcept { return closing; }
    // The processor the shown editor belongs to.
    const juce::AudioProcessor* editedProcessor() const;
    // The number of the last open that showed this window (see PluginHosting).
    void markOpened(std::uint64_t openNumber) noexcept { lastOpen = openNumber; }
    std::uint64_t lastOpened() const noexcept { return lastOpen; }

private:
    // The name, once the editor and the callback are there; throws std::invalid_argument before the window exists.
    static const juce::String& checkedName(const juce::String& name, const juce::AudioProcessorEditor* editor,
                                           const std::function<void()>& onClose);

    EditorSource source;
    std::function<void()> onClose;
    bool closing = false;
    std::uint64_t lastOpen = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WindowsHostedPluginEditorWindow)
};

} // namespace tramelo_engine
