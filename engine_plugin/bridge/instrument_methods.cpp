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
std::vector<tramelo::instruments::InstrumentRenderNote> readRenderNotes(const EncodableValue* list)
{
    std::vector<tramelo::instruments::InstrumentRenderNote> notes;
    for (const auto& read : readMidiNotesWithIdsArgument(list))
    {
        tramelo::instruments::InstrumentRenderNote note;
        note.pitch = read.pitch;
        note.startBeat = read.startBeat;
        note.lengthBeats = read.lengthBeats;
        note.velocity = read.velocity;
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
    request.notes = readRenderNotes(findArgument(context.arguments, "notes"));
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
