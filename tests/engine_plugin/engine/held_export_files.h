#pragma once

#include "engine_plugin/engine/offline_export_render.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tramelo_engine::testing
{

// Holds each export at one step until the test lets them go: its file's
// creation (after the snapshot, before the render) or the flush that closes
// the file (after the last block, before the file is put in place).
class HeldExportFiles : public ExportFileLayer
{
public:
    enum class Step
    {
        create,
        finish
    };

    explicit HeldExportFiles(Step step = Step::create) : heldAt(step) {}

    std::unique_ptr<juce::OutputStream> create(const juce::File& file) override
    {
        holdAt(Step::create);
        return ExportFileLayer::create(file);
    }

    bool finish(juce::OutputStream& stream) override
    {
        holdAt(Step::finish);
        return ExportFileLayer::finish(stream);
    }

    juce::WaitableEvent reached { true };
    juce::WaitableEvent release { true };

private:
    void holdAt(Step step)
    {
        if (step != heldAt)
            return;
        reached.signal();
        release.wait();
    }

    const Step heldAt;
};

} // namespace tramelo_engine::testing
