#include "embedding/event_channel.h"
#include "embedding/method_channel.h"
#include "embedding/plugin_registrar_manager.h"
#include "embedding/stream_handler_functions.h"

#include <juce_events/juce_events.h>

namespace
{
using namespace tramelo::embedding;

// Stand-in until the engine's own plug-in class arrives: it keeps JUCE's GUI
// layer alive while registered, and its channels answer without an engine.
class EnginePluginShell : public Plugin
{
public:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

std::unique_ptr<StreamHandler> makeSilentStreamHandler()
{
    return std::make_unique<StreamHandlerFunctions>(
        [](const EncodableValue&, std::unique_ptr<EventSink>) -> std::optional<StreamHandlerError> { return std::nullopt; },
        [](const EncodableValue&) -> std::optional<StreamHandlerError> { return std::nullopt; });
}
} // namespace

extern "C" __attribute__((visibility("default"))) void
TrameloEnginePluginCApiRegisterWithRegistrar(TrameloDesktopPluginRegistrarRef registrarRef)
{
    PluginRegistrar* registrar = PluginRegistrarManager::getInstance().getRegistrar(registrarRef);
    if (registrar == nullptr)
        return;

    auto plugin = std::make_unique<EnginePluginShell>();
    const BinaryMessenger& messenger = registrar->messenger();

    // Answered from a post of our own: the answer only arrives if this library
    // and the host share one message manager.
    MethodChannel(messenger, "tramelo_engine").setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
        std::shared_ptr<MethodResult> pending = std::move(result);
        juce::MessageManager::callAsync([pending] { pending->notImplemented(); });
    });
    EventChannel(messenger, "tramelo_engine/events").setStreamHandler(makeSilentStreamHandler());
    EventChannel(messenger, "tramelo_engine/logs").setStreamHandler(makeSilentStreamHandler());

    registrar->addPlugin(std::move(plugin));
}
