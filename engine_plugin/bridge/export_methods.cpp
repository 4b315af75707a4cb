// "exportMix", "exportTrack", "getExportProgress" and "renderPitchLabAudio".
// A render takes seconds to minutes, so it runs on the plug-in's export
// worker (one at a time: a second waits in its queue) and the call is
// answered when it ends; the message loop stays free meanwhile, which is what
// lets "getExportProgress" answer during an export.
#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/asset_job.h"
#include "engine_plugin/bridge/pitch_lab_render.h"
#include "engine_plugin/bridge/tramelo_engine_plugin.h"
#include "engine_plugin/bridge/value_conversions.h"
#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine::methods
{
namespace
{
// Reads the options that both exports share. A call that names none of them asks for WAV at 44100
// Hz, 16 bit, with dithering. The MP3 bitrate is filled in whatever the format is.
OfflineExportOptions readFormatOptions(const EncodableMap* arguments)
{
    OfflineExportOptions options;
    const auto format = readStringArgument(arguments, "format", "wav");
    // An empty text leaves the format that OfflineExportOptions starts with, rather than replacing
    // it with nothing.
    if (! format.empty())
        options.format = toJuceString(format);
    options.sampleRate = readDoubleArgument(arguments, "sampleRate", 44100.0);
    options.wavBitDepth = readIntArgument(arguments, "wavBitDepth", 16);
    options.wavDithering = readBoolArgument(arguments, "wavDithering", true);
    options.mp3BitrateKbps = readIntArgument(arguments, "mp3BitrateKbps", 192);
    return options;
}

// Adds what only a mix export takes to format options that were read before; exportTrack does
// without these.
void readMixOptions(const EncodableMap* arguments, OfflineExportOptions& options)
{
    options.clipSnapshotJson = toJuceString(readStringArgument(arguments, "clipSnapshotJson", {}));
    options.dryClipRender = readBoolArgument(arguments, "dryClipRender", false);
    options.bypassMasterProcessing = readBoolArgument(arguments, "bypassMasterProcessing", false);
    options.bypassGroupProcessing = readBoolArgument(arguments, "bypassGroupProcessing", false);
    options.preserveRealtimePlayback = readBoolArgument(arguments, "preserveRealtimePlayback", false);
    options.timelineStartSeconds = readDoubleArgument(arguments, "timelineStartSeconds", 0.0);
    // A null list leaves the flag alone, while an empty list sets it and adds no ids, so the
    // exporter can tell a call without a selection from one that selects nothing.
    if (const auto* ids = readListArgument(arguments, "audibleClipIds"))
    {
        options.hasAudibleClipIds = true;
        for (const auto& element : *ids)
        {
            // Integers may arrive 32 or 64 bits wide, and elements of other types are skipped. A
            // wide one keeps its low 32 bits, so 4294967297 becomes 1.
            if (const auto* small = element.getIf<std::int32_t>())
                options.audibleClipIds.add(*small);
            else if (const auto* large = element.getIf<std::int64_t>())
                options.audibleClipIds.add(static_cast<std::int32_t>(static_cast<std::uint32_t>(*large)));
        }
    }
}

// Runs the render on the export worker and answers its text.
void answerAfterRender(MethodContext& context, const char* name, std::function<juce::String()> render)
{
    // The result leaves the context here, so a handler must not touch context.result once it has
    // called this function.
    AssetJob::PendingResult pending(std::move(context.result));
    AssetJob::submit(context.plugin.getExportJobPool(), name, context.plugin.getEngineEpoch(), pending,
                     [render = std::move(render)]() -> AssetJob::Completion {
                         // The render runs inside the job, and the completion captures only the
                         // finished path. An empty path is still answered as a success.
                         const auto path = toUtf8(render());
                         return [path](tramelo::embedding::MethodResult& result) { result.success(EncodableValue(path)); };
                     });
}

// Elements that are not maps are skipped, and the rest are normalised together at the end, so the
// request carries only normalised ranges.
std::vector<PitchLabRange> readSuppressedRanges(const EncodableList* list)
{
    std::vector<PitchLabRange> ranges;
    if (list == nullptr)
        return ranges;
    for (const auto& element : *list)
        if (const auto* map = element.getIf<EncodableMap>())
            ranges.push_back({ readPitchLabNumber(map, "startMs"), readPitchLabNumber(map, "endMs") });
    return normaliseSuppressedRanges(std::move(ranges));
}

std::vector<PitchLabSegment> readSegments(const EncodableList* list)
{
    std::vector<PitchLabSegment> segments;
    if (list == nullptr)
        return segments;
    // Counts every element looked at, kept or not, so the limit bounds the loop itself. With a
    // limit of 3, a list of one text and three maps would give two segments.
    std::size_t examined = 0;
    for (const auto& element : *list)
    {
        if (examined++ >= maximumPitchLabSegments)
            break;
        if (const auto* map = element.getIf<EncodableMap>())
            segments.push_back({ readPitchLabNumber(map, "originalStartMs"), readPitchLabNumber(map, "originalEndMs"),
                                 readPitchLabNumber(map, "targetStartMs"), readPitchLabNumber(map, "targetEndMs"),
                                 readPitchLabNumber(map, "semitones") });
    }
    return normalisePitchLabSegments(std::move(segments));
}
} // namespace

// Without an output path the call is answered at once with an empty text and no job is queued.
// Otherwise the arguments are read here and captured by value, because the job may run after this
// handler has returned.
void exportMix(MethodContext& context)
{
    const auto outPath = readStringArgument(context.arguments, "outPath", {});
    if (outPath.empty())
    {
        context.result->success(EncodableValue(std::string()));
        return;
    }
    auto options = readFormatOptions(context.arguments);
    readMixOptions(context.arguments, options);
    answerAfterRender(context, "exportMix", [outPath, options] {
        // A path that yields no file ends in the same empty text as a missing outPath.
        const auto file = fileFromUtf8Path(outPath);
        return file == juce::File() ? juce::String() : exporter().exportMix(file, options);
    });
}

// Takes the format options but none of the mix options; a missing track number means track 0.
void exportTrack(MethodContext& context)
{
    const auto track = readIntArgument(context.arguments, "track", 0);
    const auto outPath = readStringArgument(context.arguments, "outPath", {});
    if (outPath.empty())
    {
        context.result->success(EncodableValue(std::string()));
        return;
    }
    const auto options = readFormatOptions(context.arguments);
    answerAfterRender(context, "exportTrack", [track, outPath, options] {
        const auto file = fileFromUtf8Path(outPath);
        return file == juce::File() ? juce::String() : exporter().exportTrack(track, file, options);
    });
}

// Asks the exporter directly instead of going through the export queue, where it would wait behind
// the very render it reports on.
void getExportProgress(MethodContext& context)
{
    context.result->success(EncodableValue(exporter().getExportProgress()));
}

// Collects the whole request by value before queueing, so the job needs nothing from the context.
// Paths are not checked here: an empty one goes on to renderPitchLabAudioFile, whose text becomes
// the answer.
void renderPitchLabAudio(MethodContext& context)
{
    PitchLabRenderRequest request;
    request.source = fileFromUtf8Path(readStringArgument(context.arguments, "sourcePath", {}));
    request.output = fileFromUtf8Path(readStringArgument(context.arguments, "outPath", {}));
    request.trimStartMs = readDoubleArgument(context.arguments, "trimStartMs", 0.0);
    request.trimEndMs = readDoubleArgument(context.arguments, "trimEndMs", 0.0);
    request.sourceTimelineDurationMs = readDoubleArgument(context.arguments, "sourceTimelineDurationMs", 0.0);
    request.outputDurationMs = readDoubleArgument(context.arguments, "outputDurationMs", 0.0);
    request.suppressedRanges = readSuppressedRanges(readListArgument(context.arguments, "suppressedRanges"));
    request.segments = readSegments(readListArgument(context.arguments, "segments"));
    answerAfterRender(context, "renderPitchLabAudio", [request] { return renderPitchLabAudioFile(request); });
}

} // namespace tramelo_engine::methods
