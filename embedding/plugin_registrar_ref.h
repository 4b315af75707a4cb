#pragma once

// The C handle a host passes to a plug-in library's registration function.
// Opaque to plug-ins: PluginRegistrarManager turns it into a PluginRegistrar.
extern "C" {
typedef struct TrameloDesktopPluginRegistrar* TrameloDesktopPluginRegistrarRef;
}
