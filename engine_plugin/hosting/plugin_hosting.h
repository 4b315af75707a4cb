#pragma once

#include "engine_plugin/hosting/hosted_plugin_editor_window.h"
#include "engine_plugin/hosting/plugin_catalog.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tramelo_engine
{

class JuceEngine;

// Hosted plug-ins: the known plug-ins with their scan, the crash quarantine,
// and the plug-ins' own editor windows.
//
// The windows and their map live on the message thread; the engine mutex is
// held only to read chains and the graph, never while plug-in editor code
// runs. A scan blocks: the bridge runs it off the message thread.
class PluginHosting
{
public:
    explicit PluginHosting(JuceEngine& owner) noexcept : engine(owner) {}
    PluginHosting(const PluginHosting&) = delete;
    PluginHosting& operator=(const PluginHosting&) = delete;

    // Opening returns true when the window for its key exists or was made.
    bool openEditorWindow(const juce::String& key, EditorSource source, const juce::String& titlePrefix,
                          bool bringToFront);
    bool openNodeEditorWindow(juce::AudioProcessorGraph::Node::Ptr node, const juce::String& titlePrefix,
                              bool bringToFront);
    bool openMasterPluginEditor(int effectIndex);
    bool openTrackPluginEditor(int rowIndex, int effectIndex);
    void closeEditorWindowAsync(const juce::String& key);
    void closeEditorWindowForNode(int nodeId);
    // Destroys every window: at once on the message thread; from another
    // thread it waits for the message thread, up to the limit. False when the
    // windows were not closed (no message loop, or the limit passed).
    static constexpr int editorCloseTimeLimitMilliseconds = 5000;
    bool closeWindowsPluginEditors(int timeLimitMilliseconds = editorCloseTimeLimitMilliseconds);
    bool closeAllEditorWindowsOnMessageThread(int timeLimitMilliseconds = editorCloseTimeLimitMilliseconds);
    struct EditorWindowInfo
    {
        juce::String title;
        bool visible = false;
        int width = 0;
        int height = 0;
        juce::String nativeHandle; // the X11 window id in decimal, "0" for none
    };
    std::vector<EditorWindowInfo> getWindowsPluginEditorDiagnostics() const;

    void setPluginSearchPaths(const juce::StringArray& searchPaths);
    juce::Array<juce::PluginDescription> getKnownPlugins();
    // request: the catalog's number for it, taken when it was asked for.
    juce::Array<juce::PluginDescription> rescanPlugins(const juce::StringArray& searchPaths, std::uint64_t request);
    void cancelPluginScan();
    PluginCatalog& getPluginCatalog() noexcept { return pluginCatalog; }
    ScannedPluginList& knownPlugins() noexcept { return knownPluginList; }
    bool isPluginQuarantined(const juce::String& pluginId);
    void clearPluginQuarantine(const juce::String& pluginId);
    void clearAllPluginQuarantines();
    std::vector<juce::NamedValueSet> getQuarantinedPlugins();

private:
    JuceEngine& engine;
    ScannedPluginList knownPluginList;
    PluginCatalog pluginCatalog { knownPluginList, installedPluginScanner(), 30000 };
    // Open plug-in editor windows by key; message thread only.
    std::map<juce::String, std::unique_ptr<WindowsHostedPluginEditorWindow>> editorWindows;
    // Counts opens. A close asked for on any thread closes only what was
    // shown before it was asked: an open still to come when a close is on
    // its way (opening a clip's editor first withdraws the row's voice,
    // which closes the row's window) keeps its window.
    std::atomic<std::uint64_t> openCount { 0 };
};

} // namespace tramelo_engine
