#pragma once

#include "engine_plugin/engine/offline_export_render.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tramelo_engine
{

class JuceEngine;

// Offline export: the mix or one clip rendered from a private snapshot of
// the project to a file. Any thread: the snapshot, the graph's build and
// release and the transport restore run on the message thread, the render
// on the caller's. One export at a time; a second waits.
class EngineExport
{
public:
    explicit EngineExport(JuceEngine& owner) noexcept : engine(owner) {}
    EngineExport(const EngineExport&) = delete;
    EngineExport& operator=(const EngineExport&) = delete;

    // The written path, or empty when nothing was written.
    juce::String exportMix(const juce::File& output, const OfflineExportOptions& options);
    juce::String exportTrack(int clipId, const juce::File& output, const OfflineExportOptions& options);
    double getExportProgress() const noexcept;
    // Clip sources read before the build, by full path.
    using OfflineClipSources = std::unordered_map<std::string, OfflineClipSource>;
    // Message thread.
    bool renderOfflineExportGraph(const OfflineExportModel& model, double sampleRate, int blockSize,
                                  const OfflineClipSources& sources, OfflineExportGraph& graph, juce::String& error);
    juce::String renderOfflineExportToFile(const juce::File& output, const OfflineExportModel& model,
                                           const OfflineExportOptions& options, int blockSize, double endSeconds,
                                           std::function<void(double)> progress);
    // Tests replace the file steps of the export.
    void setExportFileLayer(ExportFileLayer* layer) noexcept
    {
        exportFileLayer = layer != nullptr ? layer : &ExportFileLayer::standard();
    }
    // Tests render at other block sizes than the one exports use.
    void setRenderBlockSize(int samples) noexcept { renderBlockSize = samples; }

private:
    struct OfflineExportSnapshot;
    OfflineExportSnapshot takeOfflineExportSnapshot();
    juce::String runOfflineExport(const juce::File& output, const OfflineExportOptions& options, int trackClipId);

    JuceEngine& engine;
    std::atomic<double> exportProgress { 0.0 };
    std::mutex exportMutex; // one export at a time
    ExportFileLayer* exportFileLayer = &ExportFileLayer::standard();
    int renderBlockSize = 512;
};

} // namespace tramelo_engine
