/*
 * Builds the panel under an expanded row: tab buttons down the left, and a mini meter with its
 * held-peak text on the right. The tabs are made once, in the constructor, and a click goes out
 * through onTab with the row and tab number, so another selection, language or row needs a new
 * panel. Meter values take their own path: the caller reaches the column through meterColumn() and
 * calls show, which leaves the tabs alone.
 */
#include "app/screens/audio_timeline_pro/timeline_row_tab_panel.h"

#include "app/ui/tr.h"
#include "app/widgets/editor_track_detail_ui.h"
#include "app/widgets/halo.h"
#include "app/widgets/meters/level_meters.h"
#include "app/widgets/meters/technical_level.h"

#include <algorithm>
#include <limits>

namespace tramelo
{
namespace
{
struct TabInfo
{
    const char* label;
    const char* haloSuffix;
    const char* icon;
};
// The position here is the tab number that onTab reports and the model stores: 0, 1 or 2.
// Automation has to stay last, because the constructor leaves it out by ending its loop one entry
// early.
constexpr TabInfo rowTabs[] = {
    { "Volume", "volume_tab", "assets/daw/row_tab_volume.svg" },
    { "Effects", "effects_tab", "assets/daw/row_tab_effects.svg" },
    { "Automation", "automation_tab", "assets/daw/row_tab_automation.svg" },
};

constexpr double silentReadoutDb = -std::numeric_limits<double>::infinity();

// A panel smaller than its fixed insets would give a negative width or height; those become zero
// before rounding.
juce::Rectangle<int> panelBox(double x, double y, double w, double h)
{
    return juce::Rectangle<double>(x, y, std::max(0.0, w), std::max(0.0, h)).toNearestInt();
}
} // namespace

class TimelineRowMeterColumn::Meter : public juce::Component
{
public:
    Meter() : painter(nullptr)
    {
        setComponentID("timeline_row_mini_meter");
        setInterceptsMouseClicks(false, false);
    }
    void setFrame(std::shared_ptr<const MeterFrame> frame)
    {
        MiniStereoMeterProPainter next(std::move(frame));
        // The painter for the new frame is compared with the one on screen and dropped if it calls
        // for no repaint. Otherwise it takes the old one's place.
        if (! next.shouldRepaint(painter))
            return;
        painter = std::move(next);
        repaint();
    }
    void paint(juce::Graphics& g) override { painter.paint(g, getLocalBounds().toFloat()); }

private:
    MiniStereoMeterProPainter painter;
};

TimelineRowMeterColumn::TimelineRowMeterColumn()
    : meter(std::make_unique<Meter>()), readout(std::make_unique<HeaderDbfsReadoutPro>(juce::String::fromUTF8(technicalLevelLabel(silentReadoutDb).c_str()), technicalLevelColor(silentReadoutDb))),
      colour(technicalLevelColor(silentReadoutDb))
{
    setComponentID("timeline_row_meter_column");
    // Neither the column nor its meter takes the mouse, so a press on them reaches the component
    // behind.
    setInterceptsMouseClicks(false, false);
    readout->setComponentID("timeline_row_held_peak_readout");
    addAndMakeVisible(*meter);
    addAndMakeVisible(*readout);
}

TimelineRowMeterColumn::~TimelineRowMeterColumn() = default;

void TimelineRowMeterColumn::show(std::shared_ptr<const MeterFrame> frame, double heldPeakDb)
{
    meter->setFrame(std::move(frame));
    const auto label = juce::String::fromUTF8(technicalLevelLabel(heldPeakDb).c_str());
    // One text can lie in two colour bands (-2.96 and -3.04 both read -3.0).
    const auto shade = technicalLevelColor(heldPeakDb);
    if (label == text && shade == colour)
        return;
    text = label;
    colour = shade;
    readout->setReadout(text, colour);
}

void TimelineRowMeterColumn::resized()
{
    const double w = getWidth();
    const double h = getHeight();
    const double readoutHeight = HeaderDbfsReadoutPro::readoutHeight;
    // A column 58 to 76 wide, the range the tab panel gives it, makes a readout 56 to 74 wide, one
    // pixel in from each side.
    const double readoutWidth = std::clamp(w - 2.0, 56.0, 74.0);
    // When the column is too short for both, the meter shrinks to nothing first and the readout
    // keeps its height.
    const double meterHeight = std::max(0.0, h - readoutHeight - 6.0);
    meter->setBounds(panelBox((w - 12.0) / 2.0, 0.0, 12.0, meterHeight));
    readout->setBounds(panelBox((w - readoutWidth) / 2.0, meterHeight + 6.0, readoutWidth, readoutHeight));
}

bool& TimelineRowTabPanel::automationTabShown() noexcept
{
    // One flag for all panels, read only while a panel is constructed, so a change does not add a
    // tab to panels that already exist.
    static bool shown = false;
    return shown;
}

TimelineRowTabPanel::TimelineRowTabPanel(const Model& model, widgets::HaloHighlighter* highlighter, std::function<void(int row, int tab)> onTab)
    : shown(model)
{
    setComponentID("timeline_row_tab_panel_" + juce::String(model.row));
    const auto selected = model.tab == 1 || model.tab == 2 ? model.tab : 0;
    const int count = automationTabShown() || model.automationOffered ? 3 : 2;
    for (int i = 0; i < count; ++i)
    {
        const auto& info = rowTabs[i];
        // The row and tab number are captured by value, so a click reports the row the panel was
        // built for.
        auto tab = std::make_unique<widgets::EditorTrackDetailTab>(
            ui::tr(info.label), selected == i, [onTab, row = model.row, i] { onTab(row, i); }, 34.0f, juce::String(info.icon));
        tab->setComponentID(juce::String("timeline_row_tab_") + info.haloSuffix + "_" + juce::String(model.row));
        if (highlighter != nullptr)
        {
            const auto key = "row:" + juce::String(model.row) + ":" + info.haloSuffix;
            // The halo takes ownership of the tab, so the list holds the outer component, the one
            // that is added and given bounds. Row 3's Effects tab gets the key
            // "row:3:effects_tab".
            tabs.push_back(std::make_unique<widgets::Halo>(*highlighter, widgets::HaloKey(key), std::move(tab), 12.0f));
        }
        else
            tabs.push_back(std::move(tab));
        addAndMakeVisible(*tabs.back());
    }
    addAndMakeVisible(meters);
}

TimelineRowTabPanel::~TimelineRowTabPanel() = default;

void TimelineRowTabPanel::paint(juce::Graphics& g)
{
    g.setColour(juce::Colours::white.withAlpha(0.07f));
    for (std::size_t i = 1; i < tabs.size(); ++i)
    {
        const auto& b = tabs[i]->getBounds();
        g.fillRect(b.getX(), b.getY() - 1, b.getWidth(), 1);
    }
}

void TimelineRowTabPanel::resized()
{
    const double w = getWidth();
    const double h = getHeight();
    // At a width of 240 the meter column gets 67.2 and the strip 169.8, which leaves the tabs
    // 134.8 after their insets of 27 and 8.
    const double meterWidth = std::clamp(0.28 * w, 58.0, 76.0);
    const double stripWidth = std::max(0.0, w - 3.0 - meterWidth);
    // The three tabs share the strip's height, whether or not all are shown.
    const double contentHeight = std::clamp(h - 18.0, 0.0, 116.0);
    // At a height of 176 the content is capped at 116, so each share is about 38.7 and the tabs
    // start near 10, 48.7 and 87.3. With two tabs the last share stays empty.
    const double share = contentHeight / 3.0;
    for (std::size_t i = 0; i < tabs.size(); ++i)
        tabs[i]->setBounds(panelBox(27.0, 10.0 + share * static_cast<double>(i), stripWidth - 27.0 - 8.0, std::max(0.0, share - 1.0)));
    meters.setBounds(panelBox(stripWidth, 7.0, meterWidth, h - 14.0));
}

} // namespace tramelo
