// Hosted plug-ins' editor windows. Windows live on the message thread, so
// every branch runs its engine call there.
#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine::methods
{
using tramelo::embedding::EncodableList;
using tramelo::embedding::EncodableMap;

// The engine's return value becomes the reply, so the handler answers only once the call on the
// message thread has returned. Row and effect are captured by value.
void openTrackPluginEditor(MethodContext& context)
{
    const auto row = readIntArgument(context.arguments, "row", 0);
    const auto effect = readIntArgument(context.arguments, "effect", 0);
    context.result->success(
        EncodableValue(callOnMessageThread([row, effect] { return pluginHost().openTrackPluginEditor(row, effect); })));
}

// Works like openTrackPluginEditor, but effect alone picks the plug-in.
void openMasterPluginEditor(MethodContext& context)
{
    const auto effect = readIntArgument(context.arguments, "effect", 0);
    context.result->success(
        EncodableValue(callOnMessageThread([effect] { return pluginHost().openMasterPluginEditor(effect); })));
}

// The reply carries no value and, when the work is posted, does not mean that the windows are
// already gone.
void closeWindowsPluginEditors(MethodContext& context)
{
    // Posts the work to the message thread itself when called from elsewhere.
    pluginHost().closeWindowsPluginEditors();
    context.result->success(EncodableValue());
}

void getWindowsPluginEditorDiagnostics(MethodContext& context)
{
    // Only the query runs on the message thread. Its result is held here by value, so the maps can
    // be built without going back there.
    const auto windows = callOnMessageThread([] { return pluginHost().getWindowsPluginEditorDiagnostics(); });
    EncodableList list;
    for (const auto& window : windows)
        list.emplace_back(EncodableMap {
            { EncodableValue("title"), EncodableValue(window.title.toStdString()) },
            { EncodableValue("visible"), EncodableValue(window.visible) },
            { EncodableValue("width"), EncodableValue(window.width) },
            { EncodableValue("height"), EncodableValue(window.height) },
            { EncodableValue("nativeHandle"), EncodableValue(window.nativeHandle.toStdString()) },
        });
    // Counted before the list is moved into the reply: a moved-from list has no guaranteed size,
    // so reading it afterwards could report the wrong count.
    const auto count = static_cast<std::int32_t>(list.size());
    context.result->success(EncodableValue(EncodableMap {
        { EncodableValue("windows"), EncodableValue(std::move(list)) },
        { EncodableValue("count"), EncodableValue(count) },
    }));
}

// Changes nothing and reads no argument, but still replies with success so that the caller gets an
// answer.
void setHostedPluginWindowsDetached(MethodContext& context)
{
    // Editors are always top-level windows of their own here.
    context.result->success(EncodableValue());
}

} // namespace tramelo_engine::methods
