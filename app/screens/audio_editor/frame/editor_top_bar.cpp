/*
 * Builds the editor's top bar as one component tree and then updates its changing texts in place.
 * EditorTopBar::build stores the inputs, assembles a TopBarRow from the project header, the tempo
 * and visualizer group and an optional right panel selector, and wraps the row in a halo that
 * replaces the previous one. Between builds, setProjectName, setTimes and setTempoTexts reach into
 * that tree through pointers kept while it was made. The title and last times are also held in the
 * bar itself, so parts built later start with current values.
 */
#include "app/screens/audio_editor/frame/editor_top_bar.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/editor_analytics_format.h"
#include "app/screens/audio_editor/frame/editor_frame_layers.h"
#include "app/screens/audio_editor/visualizer/editor_master_output_visualizer.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "app/widgets/halo.h"
#include "embedding/common/required_services.h"

#include <cmath>

namespace tramelo
{
namespace
{
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// The header centred in the leading area's box.
class ProjectHeaderBox : public juce::Component
{
public:
    ProjectHeaderBox(std::unique_ptr<juce::Component> h, float width, float height) : header(std::move(h))
    {
        addAndMakeVisible(*header);
        setSize(juce::roundToInt(width), juce::roundToInt(height));
    }
    // This moves the header without resizing it, so the header has to come with its own size.
    void resized() override { header->setCentrePosition(getLocalBounds().getCentre()); }

private:
    std::unique_ptr<juce::Component> header;
};

// The bar's row inside its insets: leading area, a 10 px gap, the centre bar.
class TopBarRow : public juce::Component
{
public:
    std::unique_ptr<juce::Component> leading, centre, trailing;
    ui::EdgeInsets padding;
    // Set these before the row is laid out; trailingWidth is the selector's unscaled width.
    float leadingWidth = 0.0f, leadingHeight = 58.0f, trailingWidth = 0.0f;

    void resized() override
    {
        const auto inner = padding.deflate(getLocalBounds().toFloat());
        if (leading != nullptr)
            leading->setBounds(juce::Rectangle<float>(inner.getX(), inner.getY(), leadingWidth, leadingHeight).toNearestInt());
        // The collapsed right panel's selector after a 6.4 px gap, scaled down to fit, never up.
        float right = inner.getRight();
        if (trailing != nullptr)
        {
            const auto x = inner.getX() + leadingWidth + 10.0f;
            const auto room = juce::jmax(0.0f, right - x);
            // A selector 200 wide with 150 of room gets a scale of 0.75; testing for a positive
            // width keeps zero out of the division.
            const auto scale = trailingWidth > room && trailingWidth > 0.0f ? room / trailingWidth : 1.0f;
            const auto h = static_cast<float>(trailing->getHeight());
            trailing->setBounds(juce::Rectangle<float>(0.0f, 0.0f, trailingWidth, h).toNearestInt());
            // The bounds stay unscaled at the origin and the transform does all the placing: it
            // shrinks first, then shifts the right edge to the inner edge and centres the scaled
            // height in 58. A height of 58 at 0.75 is 43.5, so it starts 7.25 down.
            trailing->setTransform(juce::AffineTransform::scale(scale).translated(right - trailingWidth * scale,
                                                                                 inner.getY() + (58.0f - h * scale) * 0.5f));
            right -= trailingWidth * scale + 6.4f;
        }
        if (centre != nullptr)
        {
            const auto x = inner.getX() + leadingWidth + 10.0f;
            centre->setBounds(juce::Rectangle<float>(x, inner.getY(), juce::jmax(0.0f, right - x), 58.0f).toNearestInt());
        }
    }
};
} // namespace

void EditorTopTempoSlot::setTimes(const juce::String& p, const juce::String& d)
{
    if (p == playhead && d == duration)
        return;
    // The texts are kept even with no pill, because EditorTopBar::build reads them back from the
    // slot when it makes one.
    playhead = p;
    duration = d;
    if (pill != nullptr)
        pill->setTimes(p, d);
}

void EditorTopTempoSlot::mount(std::unique_ptr<TempoPill> tempoPill)
{
    // Assigning deletes any earlier pill, which also takes it out of the slot; a null pill leaves
    // the slot empty.
    pill = std::move(tempoPill);
    if (pill != nullptr)
        addAndMakeVisible(*pill);
    // Mounting does not change the slot's own size, so JUCE would not call this by itself and the
    // new pill would stay uncentred.
    resized();
}

void EditorTopTempoSlot::resized()
{
    if (pill != nullptr)
        pill->setBounds(pill->getBounds().withCentre(getLocalBounds().getCentre()));
}

EditorTopBar::EditorTopBar(MixChangeHighlighter& h) : highlighter(h)
{
    setComponentID("audio_editor_top_bar");
    setInterceptsMouseClicks(false, true);
}

EditorTopBar::~EditorTopBar() = default;

std::unique_ptr<juce::Component> EditorTopBar::buildHeader(float width)
{
    const auto surface = static_cast<float>(topControlSurfaceHeight(inputs.textScale));
    const auto inset = static_cast<float>(projectHeaderRightInset(width));
    widgets::EditorProjectHeader::Options o;
    o.projectName = title;
    o.backTooltip = inputs.backLabel;
    o.onBack = inputs.onBack;
    o.settingsTooltip = inputs.settingsLabel;
    o.onSettings = inputs.onSettings;
    o.width = juce::jmax(0.0f, width - inset);
    o.height = surface;
    o.compact = false;
    o.backKey = "audio_editor_back_button";
    auto header = std::make_unique<widgets::EditorProjectHeader>(std::move(o), highlighter);
    header->setComponentID("audio_editor_project_name_pill");
    if (header->hasSettingsButton())
        header->getSettingsButton().setComponentID("audio_editor_project_settings_button");
    // Both pointers are taken before the header moves into its box, which owns it from then on.
    namePill = header.get();
    back = &header->getBackButton();
    return std::make_unique<ProjectHeaderBox>(std::move(header), width, juce::jmax(58.0f, surface));
}

void EditorTopBar::build(Inputs in)
{
    // Checked before anything is replaced: the header's Back is always shown.
    requireServices("The editor's top bar", { { static_cast<bool>(in.onBack), "onBack" } });
    // Stored before any part is made, because the builder callbacks below read inputs and title
    // from the members whenever their widgets call them.
    inputs = std::move(in);
    title = utf8(projectHeaderTitle(inputs.projectName));
    ++builds;
    const auto& layout = inputs.layout;

    auto row = std::make_unique<TopBarRow>();
    row->padding = ui::EdgeInsets::only(12.0f, 10.0f, layout.layoutSpec.insets.right, 6.0f);
    row->leadingWidth = static_cast<float>(topBarLeadingWidth(layout.width));
    row->leadingHeight = static_cast<float>(tabletDesktopTopBarContentHeight(inputs.textScale));
    row->leading = std::make_unique<widgets::EditorLeadingHeader>(row->leadingWidth, row->leadingHeight,
                                                                  [this](float w) { return buildHeader(w); });
    // Forgets the outgoing bar's slot, so the first slot of the new bar is filled from
    // lastPlayhead and lastDuration instead of the old slot's texts.
    tempo = nullptr;
    auto visualiser = std::make_unique<EditorLayerSlot>("editor_top_analyzer_slot");
    // The slot does not own the visualizer: adding it as a child moves it over from any parent it
    // had, so it outlives each rebuild of the bar.
    if (inputs.visualizer != nullptr)
        visualiser->addAndMakeVisible(*inputs.visualizer);
    row->centre = std::make_unique<widgets::EditorToolbarMonitorGroup>(
        usesCompactTopCenterBar(layout.width),
        [this](bool compact, float) {
            // The times go into the slot before the pill is built, since the pill's builder is
            // handed the slot's texts. A slot made later copies the texts of the one before it; a
            // negative lastPlayhead means there are no times to show yet.
            auto slot = std::make_unique<EditorTopTempoSlot>();
            if (tempo != nullptr)
                slot->setTimes(tempo->playheadText(), tempo->durationText());
            else if (lastPlayhead.count() >= 0)
                slot->setTimes(utf8(formatDuration(lastPlayhead)), utf8(formatDuration(lastDuration)));
            if (inputs.buildTempoPill)
                slot->mount(inputs.buildTempoPill(compact, slot->playheadText(), slot->durationText()));
            // From here setTimes and setTempoTexts reach the newest slot.
            tempo = slot.get();
            return slot;
        },
        std::move(visualiser), 58.0f);
    row->addAndMakeVisible(*row->leading);
    row->addAndMakeVisible(*row->centre);
    if (inputs.buildRightPanelSelector)
    {
        row->trailingWidth = static_cast<float>(inputs.rightPanelSelectorWidth);
        row->trailing = inputs.buildRightPanelSelector(inputs.rightPanelSelectorWidth);
        // The export button joins the selector with the export panel.
        if (row->trailing != nullptr)
            row->addAndMakeVisible(*row->trailing);
    }
    barRow = row.get();
    // The old halo, with the whole tree under it, is destroyed only once the new one has been
    // constructed.
    halo = std::make_unique<widgets::Halo>(highlighter, widgets::HaloKey("tutorial:toolbar"), std::move(row), 26.0f);
    addAndMakeVisible(*halo);
    // A rebuild leaves the bar's bounds as they were, so the new halo has to be given its size by
    // hand.
    resized();
}

void EditorTopBar::setProjectName(const std::string& name)
{
    // Compared after the blank rule, so going from an empty name to one of spaces changes nothing.
    // Before the first build the call is ignored, as build takes the name from its inputs.
    const auto next = utf8(projectHeaderTitle(name));
    if (next == title || halo == nullptr)
        return;
    // Updating title as well lets a header that buildHeader makes later show the new name.
    title = next;
    inputs.projectName = name;
    if (auto* header = dynamic_cast<widgets::EditorProjectHeader*>(namePill.getComponent()))
        header->setProjectName(title);
}

void EditorTopBar::setTimes(std::chrono::microseconds playhead, std::chrono::microseconds duration)
{
    if (playhead == lastPlayhead && duration == lastDuration)
        return;
    // Remembered even while there is no slot, so that the next one can start from them.
    lastPlayhead = playhead;
    lastDuration = duration;
    if (tempo != nullptr)
        tempo->setTimes(utf8(formatDuration(playhead)), utf8(formatDuration(duration)));
}

void EditorTopBar::setTempoTexts(const TempoPillTexts& texts)
{
    // The texts are not stored here, so a call with no pill mounted has no effect.
    if (tempo != nullptr && tempo->tempoPill() != nullptr)
        tempo->tempoPill()->setTexts(texts);
}

void EditorTopBar::resized()
{
    if (halo != nullptr)
        halo->setBounds(getLocalBounds());
}

} // namespace tramelo
