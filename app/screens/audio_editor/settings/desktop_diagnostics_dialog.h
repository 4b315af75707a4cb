#pragma once

#include "app/l10n/l10n_context.h"
#include "app/screens/audio_editor/settings/desktop_diagnostics_texts.h"
#include "app/ui/preferred_height.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo
{

// What the diagnostics dialog reads and resets; every member is required.
struct DesktopDiagnosticsSource
{
    std::function<async::Task<JuceEngineDiagnostics>()> readDiagnostics;
    std::function<async::Task<>()> resetRealtimeStats;
    std::function<std::int64_t()> recoveryNoticeCount;
};

// One snapshot of the engine's state. It changes only on "Refresh" or
// "Reset RT"; a reply that comes after the dialog closed is dropped.
class DesktopDiagnosticsDialog : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr float width = 620.0f;
    static constexpr float statCardWidth = 115.0f;
    static constexpr float statCardHeight = 64.0f;
    static constexpr float gap = 10.0f;
    static constexpr float lineHeight = 28.0f;
    static constexpr float failureListMaxHeight = 140.0f;

    DesktopDiagnosticsDialog(JuceEngineDiagnostics snapshot, DesktopDiagnosticsSource source, L10nContext context);
    ~DesktopDiagnosticsDialog() override;

    void refreshDiagnostics();
    void resetRealtimeStats();

    const DesktopDiagnosticsTexts& shownTexts() const noexcept { return texts; }

    float getPreferredHeight(float width) const override;
    void resized() override;

private:
    class Body;
    void show(const JuceEngineDiagnostics& snapshot);
    static async::Task<> refreshLater(juce::Component::SafePointer<DesktopDiagnosticsDialog> dialog, DesktopDiagnosticsSource source,
                                      bool resetFirst);

    DesktopDiagnosticsSource source;
    L10nContext context;
    DesktopDiagnosticsTexts texts;
    std::unique_ptr<juce::Component> header;
    std::unique_ptr<Body> body;
    std::unique_ptr<juce::Viewport> scroller;
};

// The dialog over the editor (nothing when the editor is gone before the
// engine answers); completes when it closes.
async::Task<> showDesktopDiagnosticsDialog(juce::Component& editor, DesktopDiagnosticsSource source, L10nContext context);

// The help section's card "Desktop Diagnostics" that shows the dialog over the editor.
std::unique_ptr<juce::Component> buildDesktopDiagnosticsLauncher(juce::Component& editor, DesktopDiagnosticsSource source,
                                                                 L10nContext context);

} // namespace tramelo
