/*
 * Builds the master tile from the inside out and keeps it current from bus notifications. Each
 * notification hands the master's frame to the meter, while the tile is updated only when the
 * readout's text or colour differs from what it shows. A press is reported and passed to the
 * services; the expanded state is fixed at construction, so showing the other state takes a new
 * footer.
 */
#include "app/screens/audio_editor/meters/master_meter_footer.h"

#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/meters/editor_meters.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/meters/level_meters.h"
#include "app/widgets/meters/technical_level.h"
#include "app/widgets/multi_halo.h"

#include <stdexcept>

namespace tramelo
{

MasterMeterFooter::MasterMeterFooter(EditorMeters& m, widgets::HaloHighlighter& highlighter, L10nContext c,
                                     Services s)
    : meters(m), context(std::move(c)), services(std::move(s)), expanded(m.masterMeterExpanded())
{
    if (! services.reportUiClick || ! services.openMasterRack || ! services.masterOpened)
        throw std::invalid_argument("MasterMeterFooter: missing service");
    auto meter = std::make_unique<TrackGainStagingDbMeter>(meters.meters().master());
    // Ownership goes from meter to tile to halo in the moves below. The raw pointers are taken
    // before each move and stay valid as long as halo lives.
    gainMeter = meter.get();
    auto masterTileOwned = std::make_unique<widgets::EditorPanelMasterMeter>(std::move(meter), widgets::EditorPanelMasterMeter::Options {});
    masterTile = masterTileOwned.get();
    // The see-through meter keeps the tile's fill in its own picture: a
    // moving level repaints no outline of the tile under it.
    masterTile->getTile().setFillDrawnBy(gainMeter, [meter = gainMeter](juce::Colour fill) { meter->setBacking(fill); });
    halo = std::make_unique<widgets::MultiHalo>(highlighter, std::vector<widgets::HaloKey> { widgets::HaloKey(haloKey) },
                                                std::move(masterTileOwned), haloRadius);
    addAndMakeVisible(*halo);
    // readoutShown is still false, so this first call gets past the comparison and gives the tile
    // its title, label and toggle handler.
    refreshReadout();
    // meterChanges is declared last and so destroyed first, before the halo that owns the meter
    // and tile refreshReadout writes to.
    meterChanges = meters.meters().listen([this] { refreshReadout(); });
}

MasterMeterFooter::~MasterMeterFooter() = default;

void MasterMeterFooter::refreshReadout()
{
    const auto& master = meters.meters().master();
    // Set ahead of the early return below, so the level moves even while the held peak's text
    // stands still.
    gainMeter->setFrame(master);
    const double peak = meters.heldPeakDbForRow(MeterPeakHolds::masterKey, *master);
    auto text = juce::String::fromUTF8(technicalLevelLabel(peak).c_str());
    const auto colour = technicalLevelColor(peak);
    // The tile repaints whole on an update: only a new readout is one.
    if (readoutShown && text == shownText && colour == shownColour)
        return;
    readoutShown = true;
    shownText = text;
    shownColour = colour;
    widgets::EditorPanelMasterMeter::Options options;
    options.title = juce::String::fromUTF8(L10n::translate(context, "Master").c_str());
    // The label names what a press will do, not the present state.
    options.label = juce::String::fromUTF8(
        L10n::translate(context, expanded ? "Collapse Master Rack" : "Expand Master Rack").c_str());
    options.valueText = std::move(text);
    options.valueColour = colour;
    options.expanded = expanded;
    options.onToggle = [this] { toggle(); };
    masterTile->update(std::move(options));
}

void MasterMeterFooter::toggle()
{
    // expanded itself is not flipped here; the new state only travels through openMasterRack.
    const bool next = ! expanded;
    services.reportUiClick(next ? "tablet_master_meter_expand" : "tablet_master_meter_collapse", "right_panel");
    // Opening the rack rebuilds the panel's footer, this one with it: nothing of it is read after.
    const auto opened = next ? services.masterOpened : std::function<void()> {};
    // The local copy keeps the callable alive while it runs, even if the call destroys this footer
    // and its services. opened is copied for the same reason, and stays empty on a collapse so
    // that masterOpened follows only an expansion.
    const auto open = services.openMasterRack;
    open(next);
    if (opened)
        opened();
}

void MasterMeterFooter::resized()
{
    halo->setBounds(getLocalBounds());
}

} // namespace tramelo
