/*
 * Packs render and export requests into argument maps for the engine and turns its replies into
 * plain C++ values. Requests go through callEngine, which gets the method name, an error policy,
 * the arguments, a reply converter and a plain value such as 0.0 or the empty text. Mix exports
 * also share a counter in the engine client state: it stays raised while an export that does not
 * preserve realtime playback is in flight, and isLiveOutputHeldByRender reads it.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/engine_client_state.h"
#include "tramelo_engine/reply_conversions.h"
#include "tramelo_engine/reply_values.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;

// Has to be a coroutine, because the held count must stay raised until the reply arrives.
// Returning callEngine's task directly would destroy the holder as soon as the request was made.
async::Task<std::string> TrameloEngine::exportMix(const ExportMixRequest& request)
{
    EncodableMap arguments {
        { "outPath", request.outPath },
        { "format", std::string("wav") },
        { "sampleRate", reply::wireInteger(request.sampleRate) },
        { "wavBitDepth", reply::wireInteger(request.wavBitDepth) },
        { "wavDithering", request.wavDithering },
        { "mp3BitrateKbps", reply::wireInteger(request.mp3BitrateKbps) },
        { "dryClipRender", request.dryClipRender },
        { "bypassMasterProcessing", request.bypassMasterProcessing },
        { "bypassGroupProcessing", request.bypassGroupProcessing },
        { "preserveRealtimePlayback", request.preserveRealtimePlayback },
        { "timelineStartSeconds", request.timelineStartSeconds },
    };
    if (! request.clipSnapshotJson.empty())
        arguments.emplace(EncodableValue("clipSnapshotJson"), EncodableValue(request.clipSnapshotJson));
    // Without a value the key is left out, while an empty set of ids still goes out as an empty
    // list, so the two cases stay distinct.
    if (request.audibleClipIds.has_value())
    {
        EncodableList ids;
        for (const auto id : *request.audibleClipIds)
            ids.push_back(reply::wireInteger(id));
        arguments.emplace(EncodableValue("audibleClipIds"), EncodableValue(std::move(ids)));
    }
    // Counted from before the request goes until its answer, however the wait ends.
    struct HeldWhileInFlight
    {
        // Shared ownership keeps the counter valid for the destructor even if the client state
        // lets go of it during the wait. Null means this export was not counted.
        std::shared_ptr<int> count;
        ~HeldWhileInFlight()
        {
            if (count != nullptr)
                --*count;
        }
    } held;
    if (! request.preserveRealtimePlayback)
    {
        held.count = engineClientState().liveOutputHoldingRenders;
        ++*held.count;
    }
    co_return co_await callEngine<std::string>({ "exportMix", ErrorPolicy::A, std::move(arguments) }, reply::textReply,
                                               std::string());
}

bool TrameloEngine::isLiveOutputHeldByRender() noexcept
{
    // Exports can overlap: with two in flight the count is 2, and after the first ends it is 1, so
    // the output still counts as held.
    return *engineClientState().liveOutputHoldingRenders > 0;
}

async::Task<double> TrameloEngine::getExportProgress()
{
    return callEngine<double>(callWithoutArguments("getExportProgress", ErrorPolicy::A), [](const EncodableValue& value) {
        const double progress = reply::realReply(value, 0.0);
        // NaN is caught first because std::clamp would pass it through. A reply of 1.2 becomes 1.0
        // and -0.5 becomes 0.0.
        return std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    }, 0.0);
}

async::Task<std::optional<std::string>> TrameloEngine::renderPitchLabAudio(const PitchLabRenderArguments& arguments)
{
    EncodableMap map {
        { "sourcePath", arguments.sourcePath },
        { "outPath", arguments.outPath },
        { "trimStartMs", arguments.trimStartMs },
        { "trimEndMs", arguments.trimEndMs },
        { "sourceTimelineDurationMs", arguments.sourceTimelineDurationMs },
        { "outputDurationMs", arguments.outputDurationMs },
        { "suppressedRanges", arguments.suppressedRanges },
        { "segments", arguments.segments },
    };
    return callEngine<std::optional<std::string>>(
        { "renderPitchLabAudio", ErrorPolicy::C, std::move(map) },
        [](const EncodableValue& value) -> std::optional<std::string> {
            // Null is handled before the text conversion, so the caller gets no value instead of a
            // text made from null.
            if (value.isNull())
                return std::nullopt;
            return reply::textForm(value);
        },
        std::nullopt);
}

async::Task<std::string> TrameloEngine::renderEnhancedAudioCache(const std::string& inputPath, const std::string& outputPath,
                                                          const EncodableMap& options)
{
    EncodableMap arguments {
        { "inputPath", inputPath },
        { "outputPath", outputPath },
        { "preset", std::string("phone_mic_cleanup_v1") },
        { "options", options },
    };
    return callEngine<std::string>({ "renderEnhancedAudioCache", ErrorPolicy::B, std::move(arguments) },
                                   reply::textReply, std::string());
}

} // namespace tramelo
