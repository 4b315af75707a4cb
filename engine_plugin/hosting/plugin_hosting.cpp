// Hosted plug-ins' editors, each in a top-level window of its own, kept by
// key in editorWindows; the catalog and the quarantine behind the engine's
// plug-in calls.
#include "engine_plugin/hosting/plugin_hosting.h"

#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/engine/editor_window_keys.h"
#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine
{

// Message thread only. A live window under the key is reused when it shows the instance asked for;
// a source with no edits set accepts whichever instance is there. Otherwise the old window is
// destroyed before the new editor is made, and a failure after that leaves the key without a
// window.
bool PluginHosting::openEditorWindow(const juce::String& key, EditorSource source, const juce::String& titlePrefix,
                                  bool bringToFront)
{
    if (const auto found = editorWindows.find(key); found != editorWindows.end() && found->second != nullptr)
    {
        const bool editsAsked = source.edits == nullptr || found->second->editedProcessor() == source.edits;
        if (! found->second->isClosing() && editsAsked)
        {
            // Stamped again even when the window stays where it is: a close posted before this
            // open then carries a lower count and passes the window by.
            found->second->markOpened(++openCount);
            if (bringToFront)
            {
                found->second->setVisible(true);
                found->second->toFront(true);
            }
            return true;
        }
        // A window on its way out would vanish after this answer, and may
        // show an instance the key no longer stands for; one showing another
        // instance than the one asked for would have it edited in its place:
        // a new one replaces either.
        editorWindows.erase(found);
    }
    auto* processor = source.get();
    if (processor == nullptr || ! processor->hasEditor())
        return false;
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    // Read while source still holds the processor, before it is moved into the window. The prefix
    // "Master FX" and a processor called "Echo" give "Master FX: Echo"; an empty prefix gives
    // "Echo".
    const auto name = titlePrefix.isEmpty() ? processor->getName() : titlePrefix + ": " + processor->getName();
    // The key is captured by value, since the caller's string may be gone by the time the window
    // closes.
    auto onClose = [this, key] { editorWindows.erase(key); };
    auto& window = editorWindows[key];
    window = std::make_unique<WindowsHostedPluginEditorWindow>(name, std::move(editor), std::move(source), bringToFront,
                                                               std::move(onClose));
    window->markOpened(++openCount);
    return true;
}

// The counted node reference moves into the source and on to the window, so the node outlives its
// removal from the graph while that source is held.
bool PluginHosting::openNodeEditorWindow(juce::AudioProcessorGraph::Node::Ptr node, const juce::String& titlePrefix,
                                      bool bringToFront)
{
    if (node == nullptr || node->getProcessor() == nullptr)
        return false;
    // Built from the node before the pointer is moved away, and in the form
    // closeEditorWindowForNode uses, so that a close by node id finds this window.
    const auto key = nodeEditorKey(node->nodeID.uid);
    EditorSource source;
    source.node = std::move(node);
    return openEditorWindow(key, std::move(source), titlePrefix, bringToFront);
}

bool PluginHosting::openMasterPluginEditor(int effectIndex)
{
    // Declared outside the locked block: the reference keeps the node alive once the mutex is
    // released, and the editor is then opened without holding the engine up.
    juce::AudioProcessorGraph::Node::Ptr node;
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        const auto* chain = engine.effects.masterNodeIds();
        // effectIndex is a position in the chain, not a node id: with three effects 0 to 2 pass,
        // while -1 and 3 are refused.
        if (chain == nullptr || ! juce::isPositiveAndBelow(effectIndex, chain->size()))
            return false;
        node = engine.playbackGraph.getNodeForId(chain->getReference(effectIndex));
        if (node == nullptr || node->getProcessor() == nullptr)
            return false;
    }
    return openNodeEditorWindow(std::move(node), "Master FX", true);
}

bool PluginHosting::openTrackPluginEditor(int rowIndex, int effectIndex)
{
    juce::AudioProcessorGraph::Node::Ptr node;
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        if (! juce::isPositiveAndBelow(rowIndex, static_cast<int>(engine.rows.size())))
            return false;
        // Pruning comes before the chain is fetched, so effectIndex counts positions in the chain
        // as pruning leaves it. For a row that leads a group, the group's chain is the one pruned.
        if (auto* group = engine.findGroupLedByRow(rowIndex))
            engine.pruneGroupEffectChain(*group);
        else
            engine.pruneRowEffectChain(rowIndex);
        const auto* chain = engine.effects.chainNodeIdsForRow(rowIndex, false);
        if (chain == nullptr || ! juce::isPositiveAndBelow(effectIndex, chain->size()))
            return false;
        node = engine.playbackGraph.getNodeForId(chain->getReference(effectIndex));
        if (node == nullptr || node->getProcessor() == nullptr)
            return false;
    }
    return openNodeEditorWindow(std::move(node), "Track FX", true);
}

void PluginHosting::closeEditorWindowAsync(const juce::String& key)
{
    // Any thread: the map is looked at only once the message arrives.
    juce::MessageManager::callAsync([this, key, askedAfter = openCount.load()] {
        // With the count at 7 when the close was asked, a window stamped 7 or lower closes; one
        // opened again meanwhile is stamped 8 and stays. The lookup is by key, so a window already
        // gone is simply not found.
        if (const auto found = editorWindows.find(key); found != editorWindows.end() && found->second != nullptr
                                                        && found->second->lastOpened() <= askedAfter)
            found->second->requestClose();
    });
}

void PluginHosting::closeEditorWindowForNode(int nodeId)
{
    // The cast matches the unsigned type of a graph node's uid, so both sides build the same key.
    closeEditorWindowAsync(nodeEditorKey(static_cast<juce::uint32>(nodeId)));
}

bool PluginHosting::closeWindowsPluginEditors(int timeLimitMilliseconds)
{
    return closeAllEditorWindowsOnMessageThread(timeLimitMilliseconds);
}

bool PluginHosting::closeAllEditorWindowsOnMessageThread(int timeLimitMilliseconds)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    // On the message thread, waiting for a posted message would block the very loop that delivers
    // it, so the map is cleared directly. Without a message manager there is no loop to post to,
    // and the caller clears it too.
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        editorWindows.clear();
        return true;
    }
    // A message thread that never comes round must not hold this caller for
    // ever: the clear still runs whenever the message arrives.
    auto done = std::make_shared<juce::WaitableEvent>();
    // The message holds its own share of the event, so signalling stays valid after a caller that
    // timed out has returned. A refused post means the clear will not run, hence false at once.
    if (! juce::MessageManager::callAsync([this, done] {
            editorWindows.clear();
            done->signal();
        }))
        return false;
    // False here means the limit passed first, not that the clear was dropped.
    return done->wait(timeLimitMilliseconds);
}

// Reads the map without a lock, so it belongs on the message thread like the code that changes it.
std::vector<PluginHosting::EditorWindowInfo> PluginHosting::getWindowsPluginEditorDiagnostics() const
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
        // A window not on the desktop has no native handle; its null pointer becomes "0".
        info.nativeHandle = juce::String(static_cast<juce::uint64>(reinterpret_cast<juce::pointer_sized_uint>(
            window->isOnDesktop() ? window->getWindowHandle() : nullptr)));
        windows.push_back(std::move(info));
    }
    return windows;
}

void PluginHosting::setPluginSearchPaths(const juce::StringArray& searchPaths)
{
    pluginCatalog.setPluginSearchPaths(searchPaths);
}

juce::Array<juce::PluginDescription> PluginHosting::getKnownPlugins()
{
    return pluginCatalog.getKnownPlugins();
}

juce::Array<juce::PluginDescription> PluginHosting::rescanPlugins(const juce::StringArray& searchPaths,
                                                                  std::uint64_t request)
{
    return pluginCatalog.rescanPlugins(searchPaths, request);
}

void PluginHosting::cancelPluginScan()
{
    pluginCatalog.cancelPluginScan();
}

bool PluginHosting::isPluginQuarantined(const juce::String& pluginId)
{
    // The namespace qualifier is needed here and in the two clearing calls below: the bare name
    // would find this member first and call itself without end.
    return tramelo_engine::isPluginQuarantined(pluginId);
}

void PluginHosting::clearPluginQuarantine(const juce::String& pluginId)
{
    tramelo_engine::clearPluginQuarantine(pluginId);
}

void PluginHosting::clearAllPluginQuarantines()
{
    tramelo_engine::clearAllPluginQuarantines();
}

// Turns the guard's records into name and value pairs, in the order the guard lists them; an empty
// quarantine gives an empty vector.
std::vector<juce::NamedValueSet> PluginHosting::getQuarantinedPlugins()
{
    std::vector<juce::NamedValueSet> entries;
    for (const auto& record : tramelo_engine::getQuarantinedPlugins())
    {
        juce::NamedValueSet entry;
        entry.set("pluginId", record.pluginId);
        entry.set("reason", record.reason);
        entry.set("timestamp", record.timestamp);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace tramelo_engine
