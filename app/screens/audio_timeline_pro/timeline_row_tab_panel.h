#pragma once

// Under the header of an expanded row: the tabs that choose what the row's
// panel shows, and the row's meter with its held peak. Only the meter column
// changes with the meters; the tabs are made again with the timeline.

#include "app/screens/audio_timeline_pro/mini_stereo_meter_pro_painter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

namespace tramelo
{

class HeaderDbfsReadoutPro;

namespace widgets
{
class HaloHighlighter;
}

// The mini stereo meter and the held-peak readout under it.
class TimelineRowMeterColumn : public juce::Component
{
public:
    TimelineRowMeterColumn();
    ~TimelineRowMeterColumn() override;

    // Repaints the meter only for another frame and the readout only for another text or colour.
    void show(std::shared_ptr<const MeterFrame> frame, double heldPeakDb);
    const juce::String& readoutText() const noexcept { return text; }
    juce::Colour readoutColour() const noexcept { return colour; }
    void resized() override;

private:
    class Meter;
    std::unique_ptr<Meter> meter;
    std::unique_ptr<HeaderDbfsReadoutPro> readout;
    juce::String text;
    juce::Colour colour;
};

class TimelineRowTabPanel : public juce::Component
{
public:
    struct Model
    {
        int row = 0;
        std::int64_t tab = 0; // as stored; read as Volume unless 1 or 2
        std::string language; // the labels' language
        bool automationOffered = false; // an automation panel exists to show
        bool operator==(const Model&) const = default;
    };

    // The Automation tab shows when an automation panel is offered; tests may show it anyway.
    static bool& automationTabShown() noexcept;

    TimelineRowTabPanel(const Model& model, widgets::HaloHighlighter* highlighter, std::function<void(int row, int tab)> onTab);
    ~TimelineRowTabPanel() override;

    const Model& model() const noexcept { return shown; }
    TimelineRowMeterColumn& meterColumn() noexcept { return meters; }
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    Model shown;
    std::vector<std::unique_ptr<juce::Component>> tabs; // each in its halo when there is a highlighter
    TimelineRowMeterColumn meters;
};

} // namespace tramelo
