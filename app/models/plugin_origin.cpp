/*
 * Tells hosted plug-ins from built-in effects by the form of the id alone.
 */
#include "app/models/plugin_origin.h"

#include "app/core/text_units.h"

namespace tramelo
{

std::string pluginOriginForId(std::string_view id)
{
    const auto key = lowerAscii(trimmedView(id));
    if (key.empty())
        return {};
    // Tested on the lower-cased id, so "VST3:Foo" counts as hosted; one backslash anywhere is
    // enough.
    const bool hosted = key.starts_with("audiounit") || key.starts_with("au:") || key.starts_with("vst3:")
                        || key.ends_with(".vst3") || key.find("/audio/plug-ins/") != std::string::npos
                        || key.find('\\') != std::string::npos;
    return hosted ? "third_party" : "tramelo";
}

} // namespace tramelo
