#pragma once

// The full-screen export progress, pushed as a route that answers the
// rendered file's path: the empty text when the user cancelled or nothing
// was rendered. The editor runs its exports in the contained panel instead.

#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

namespace widgets
{
class EditorPanelAction;
}

// The export pages' backdrop: the picture over the whole area under a dark
// top-to-bottom shade.
void paintExportPageBackground(juce::Graphics& g, const juce::Image& background, juce::Rectangle<float> area);

class ExportProgressPage : public juce::Component
{
public:
    using RunExport = std::function<async::Task<std::string>(std::function<void(double)> onProgress)>;
    static constexpr std::chrono::milliseconds startDelay { 400 };

    // Starts the export 400 ms after the first frame.
    explicit ExportProgressPage(RunExport runExport);
    ~ExportProgressPage() override;

    double progress() const noexcept { return shownProgress; }
    int ellipsisPhase() const noexcept { return phase; }
    bool cancelled() const noexcept { return isCancelled; }
    // The "Cancel" button: closes the page with the empty text at once.
    void cancel();

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    async::Task<> start(async::CancellationToken alive);
    async::Task<> dots(async::CancellationToken alive);

    RunExport runExport;
    double shownProgress = 0.0;
    int phase = 0;
    bool isCancelled = false;
    juce::Image background;
    std::unique_ptr<widgets::EditorPanelAction> cancelButton;
    async::CancellationSource lifetime;
};

} // namespace tramelo
