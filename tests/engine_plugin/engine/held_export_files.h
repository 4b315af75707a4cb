#pragma once

#include "engine_plugin/engine/offline_export_render.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tramelo_engine::testing
{

// Holds each export at its file's creation (after the snapshot, before the
// render) until the test lets them go.
class HeldExportFiles : public ExportFileLayer
{
public:
    std::unique_ptr<juce::OutputStream> create(const juce::File& file) override
    {
        reached.signal();
        release.wait();
        return ExportFileLayer::create(file);
    }

    juce::WaitableEvent reached { true };
    juce::WaitableEvent release { true };
};

} // namespace tramelo_engine::testing
