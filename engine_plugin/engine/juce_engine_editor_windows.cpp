// Hosted plug-ins' editors, each in a top-level window of its own, kept by
// key in editorWindows. Windows and the map live on the message thread; the
// engine mutex is held only to read chains and the graph, never while plug-in
// editor code runs.
#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/engine/editor_window_keys.h"

namespace tramelo_engine
{

// Returns true when a window stands under the key afterwards, whether found or newly made. A
// window already open is reused, and with bringToFront false it is left exactly as it is. The map
// is read and written here without a lock, so call this on the message thread.
bool JuceEngine::openEditorWindow(const juce::String& key, EditorSource source, const juce::String& titlePrefix,
                                  bool bringToFront)
{
    if (const auto found = editorWindows.find(key); found != editorWindows.end() && found->second != nullptr)
    {
        if (bringToFront)
        {
            found->second->setVisible(true);
            found->second->toFront(true);
        }
        return true;
    }
    auto* processor = source.get();
    if (processor == nullptr || ! processor->hasEditor())
        return false;
    // The unique_ptr takes over the new editor. A processor may still hand back null after
    // hasEditor() said true; returning here keeps an empty entry out of the map.
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    // With the prefix "Track FX" and a processor named "Reverb" the title is "Track FX: Reverb";
    // with no prefix it is "Reverb". The name is read before source is moved away below.
    const auto name = titlePrefix.isEmpty() ? processor->getName() : titlePrefix + ": " + processor->getName();
    // The key is captured by value because the caller's string may be gone when the window closes.
    // Erasing the entry destroys the window, since the map's unique_ptr owns it.
    auto onClose = [this, key] { editorWindows.erase(key); };
    editorWindows[key] = std::make_unique<WindowsHostedPluginEditorWindow>(name, std::move(editor), std::move(source),
                                                                           bringToFront, std::move(onClose));
    return true;
}

bool JuceEngine::openNodeEditorWindow(juce::AudioProcessorGraph::Node::Ptr node, const juce::String& titlePrefix,
                                      bool bringToFront)
{
    if (node == nullptr || node->getProcessor() == nullptr)
        return false;
    // The key must be built before the move below, which leaves node null. It derives from the
    // node's uid, so a second request for the same node finds the first window.
    const auto key = nodeEditorKey(node->nodeID.uid);
    EditorSource source;
    source.node = std::move(node);
    return openEditorWindow(key, std::move(source), titlePrefix, bringToFront);
}

// The index is resolved under the lock, and the counted node pointer then carries the node out of
// the locked block. The list is read as it stands, without pruning, so an index whose node has
// left the graph returns false.
bool JuceEngine::openMasterPluginEditor(int effectIndex)
{
    juce::AudioProcessorGraph::Node::Ptr node;
    {
        const std::lock_guard<std::recursive_mutex> lock(engineMutex);
        const auto* chain = effects.masterNodeIds();
        if (chain == nullptr || ! juce::isPositiveAndBelow(effectIndex, chain->size()))
            return false;
        node = playbackGraph.getNodeForId(chain->getReference(effectIndex));
        if (node == nullptr || node->getProcessor() == nullptr)
            return false;
    }
    return openNodeEditorWindow(std::move(node), "Master FX", true);
}

bool JuceEngine::openTrackPluginEditor(int rowIndex, int effectIndex)
{
    juce::AudioProcessorGraph::Node::Ptr node;
    {
        const std::lock_guard<std::recursive_mutex> lock(engineMutex);
        if (! juce::isPositiveAndBelow(rowIndex, static_cast<int>(rows.size())))
            return false;
        // Pruning comes first, so effectIndex counts entries that still have a node: with ids 7,
        // 9, 12 and node 9 gone, index 1 means 12. The branch matches the look-up below, where a
        // row that leads a group yields the group's chain.
        if (auto* group = findGroupLedByRow(rowIndex))
            pruneGroupEffectChain(*group);
        else
            pruneRowEffectChain(rowIndex);
        const auto* chain = effects.chainNodeIdsForRow(rowIndex, false);
        if (chain == nullptr || ! juce::isPositiveAndBelow(effectIndex, chain->size()))
            return false;
        node = playbackGraph.getNodeForId(chain->getReference(effectIndex));
        if (node == nullptr || node->getProcessor() == nullptr)
            return false;
    }
    return openNodeEditorWindow(std::move(node), "Track FX", true);
}

void JuceEngine::closeEditorWindowAsync(const juce::String& key)
{
    // Any thread: the map is looked at only once the message arrives.
    juce::MessageManager::callAsync([this, key] {
        // The window may have closed between the post and this moment; the look-up then finds
        // nothing and the request lapses.
        if (const auto found = editorWindows.find(key); found != editorWindows.end() && found->second != nullptr)
            found->second->requestClose();
    });
}

void JuceEngine::closeEditorWindowForNode(int nodeId)
{
    // removeFromSelectedChain passes the unsigned uid as an int; casting back restores it, so a
    // uid of 4294967295 that travels as -1 still gives the right key.
    closeEditorWindowAsync(nodeEditorKey(static_cast<juce::uint32>(nodeId)));
}

bool JuceEngine::closeWindowsPluginEditors(int timeLimitMilliseconds)
{
    return closeAllEditorWindowsOnMessageThread(timeLimitMilliseconds);
}

bool JuceEngine::closeAllEditorWindowsOnMessageThread(int timeLimitMilliseconds)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    // Waiting here on the message thread would block the very thread that must deliver the
    // message. With no message manager there is nobody to deliver it, so the map is cleared
    // directly in both cases.
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        editorWindows.clear();
        return true;
    }
    // A message thread that never comes round must not hold this caller for
    // ever: the clear still runs whenever the message arrives.
    auto done = std::make_shared<juce::WaitableEvent>();
    // The lambda shares ownership of the event, so signalling stays valid even if the caller has
    // timed out and returned.
    if (! juce::MessageManager::callAsync([this, done] {
            editorWindows.clear();
            done->signal();
        }))
        return false;
    // False means the time ran out, not that the windows will stay open. JUCE treats a negative
    // limit as a wait without end.
    return done->wait(timeLimitMilliseconds);
}

std::vector<JuceEngine::EditorWindowInfo> JuceEngine::getWindowsPluginEditorDiagnostics() const
{
    std::vector<EditorWindowInfo> windows;
    for (const auto& [key, window] : editorWindows)
    {
        if (window == nullptr)
            continue;
        EditorWindowInfo info;
        info.title = window->getName();
        info.visible = window->isVisible();
        info.width = window->getWidth();
        info.height = window->getHeight();
        // The handle is given as decimal text, so 0x1A2B reads "6699"; a window that is not on the
        // desktop reads "0".
        info.nativeHandle = juce::String(static_cast<juce::uint64>(reinterpret_cast<juce::pointer_sized_uint>(
            window->isOnDesktop() ? window->getWindowHandle() : nullptr)));
        windows.push_back(std::move(info));
    }
    return windows;
}

} // namespace tramelo_engine
