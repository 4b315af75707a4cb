#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/asset_job.h"
#include "engine_plugin/bridge/tramelo_engine_plugin.h"
#include "engine_plugin/bridge/value_conversions.h"
#include "engine_plugin/instruments/instrument_render.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine::methods
{
namespace
{
double numberOr(const EncodableMap& map, std::string_view key, double fallback)
{
    return readDoubleArgument(&map, key, fallback);
}

std::vector<tramelo::instruments::InstrumentRenderNote> readRenderNotes(const EncodableList* list)
{
    std::vector<tramelo::instruments::InstrumentRenderNote> notes;
    if (list == nullptr)
        return notes;
    for (const auto& element : *list)
    {
        const auto* map = element.getIf<EncodableMap>();
        if (map == nullptr)
            continue;
        tramelo::instruments::InstrumentRenderNote note;
        const double pitch = numberOr(*map, "pitch", 60.0);
        note.pitch = std::isfinite(pitch) ? static_cast<int>(std::clamp(std::round(pitch), 0.0, 127.0)) : 60;
        note.startBeat = std::max(numberOr(*map, "startBeat", 0.0), 0.0);
        note.lengthBeats = std::max(numberOr(*map, "lengthBeats", 1.0), 0.03125);
        note.velocity = std::clamp(numberOr(*map, "velocity", 0.8), 0.0, 1.0);
        notes.push_back(note);
    }
    return notes;
}

// Numbers only: integers, doubles and texts holding a number.
EncodableMap readRenderParams(const EncodableValue* value)
{
    EncodableMap params;
    const auto* map = value == nullptr ? nullptr : value->getIf<EncodableMap>();
    if (map == nullptr)
        return params;
    for (const auto& [key, entry] : *map)
    {
        const auto* name = key.getIf<std::string>();
        if (name == nullptr || name->empty() || entry.is<bool>())
            continue;
        if (const auto number = encodableToDouble(entry))
            params.emplace(EncodableValue(*name), EncodableValue(*number));
    }
    return params;
}

// Only an absolute path names a file: the engine has no folder of its own
// that a relative one could mean.
std::string fullOutPath(const std::string& text)
{
    const auto path = toJuceString(text).trim();
    return juce::File::isAbsolutePath(path) ? juce::File(path).getFullPathName().toStdString() : std::string();
}
} // namespace

void renderInstrumentClip(MethodContext& context)
{
    InstrumentRenderRequest request;
    request.outPath = fullOutPath(readStringArgument(context.arguments, "outPath", {}));
    request.instrumentId = readStringArgument(context.arguments, "instrumentId", "tramelo.basic_synth");
    request.instrumentName = readStringArgument(context.arguments, "instrumentName", "Basic Synth");
    request.bpm = readDoubleArgument(context.arguments, "bpm", 120.0);
    request.notes = readRenderNotes(readListArgument(context.arguments, "notes"));
    request.params = readRenderParams(findArgument(context.arguments, "params"));

    // The render takes as long as the notes do: it runs on the asset worker
    // and the call is answered when it ends.
    AssetJob::PendingResult pending(std::move(context.result));
    AssetJob::submit(context.plugin.getAssetJobPool(), "renderInstrumentClip", context.plugin.getEngineEpoch(), pending,
                     [request = std::move(request)]() -> AssetJob::Completion {
                         const auto path = tramelo_engine::renderInstrumentClip(request);
                         return [path](tramelo::embedding::MethodResult& result) { result.success(EncodableValue(path)); };
                     });
}

} // namespace tramelo_engine::methods
