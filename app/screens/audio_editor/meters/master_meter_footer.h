#pragma once

#include "app/l10n/l10n_context.h"
#include "app/screens/audio_editor/meters/meter_bus.h"
#include "app/ui/change_notifier.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

namespace tramelo
{

class EditorMeters;
class TrackGainStagingDbMeter;
namespace widgets
{
class EditorPanelMasterMeter;
class HaloHighlighter;
} // namespace widgets

// The master meter at the foot of the right panel: the master tile with its
// gain-staging meter and the master's held peak, inside the tutorial halo.
// Meter notifications repaint the meter and the readout in place.
class MasterMeterFooter : public juce::Component
{
public:
    static constexpr const char* haloKey = "tutorial:master_button";
    static constexpr float haloRadius = 16.0f;

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        // A UI click for the analytics: (event, surface).
        std::function<void(const std::string&, const std::string&)> reportUiClick;
        // Rebuilds the editor with the right panel open on its "fx" tab and
        // the master meter's expanded state set.
        std::function<void(bool expanded)> openMasterRack;
        // The onboarding's "master opened" step.
        std::function<void()> masterOpened;
    };

    MasterMeterFooter(EditorMeters& meters, widgets::HaloHighlighter& highlighter, L10nContext context,
                      Services services);
    ~MasterMeterFooter() override;

    // The press of the tile's toggle.
    void toggle();
    widgets::EditorPanelMasterMeter& tile() noexcept { return *masterTile; }
    TrackGainStagingDbMeter& meter() noexcept { return *gainMeter; }
    const TrackGainStagingDbMeter& meter() const noexcept { return *gainMeter; }

    void resized() override;

private:
    void refreshReadout();

    EditorMeters& meters;
    L10nContext context;
    Services services;
    // The expanded state this footer was built with.
    bool expanded;
    // The readout the tile shows.
    bool readoutShown = false;
    juce::String shownText;
    juce::Colour shownColour;
    TrackGainStagingDbMeter* gainMeter = nullptr;
    widgets::EditorPanelMasterMeter* masterTile = nullptr;
    std::unique_ptr<juce::Component> halo;
    ui::ChangeNotifier::Subscription meterChanges;
};

} // namespace tramelo
