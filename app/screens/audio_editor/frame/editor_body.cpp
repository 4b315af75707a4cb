#include "app/screens/audio_editor/frame/editor_body.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/frame/editor_frame_layers.h"
#include "app/screens/audio_editor/frame/editor_top_bar.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_left_panel_ui.h"
#include "app/widgets/halo.h"

namespace tramelo
{
namespace
{
juce::Rectangle<int> box(double x, double y, double w, double h)
{
    return juce::Rectangle<double>(x, y, std::max(0.0, w), std::max(0.0, h)).toNearestInt();
}
} // namespace

EditorInterimRowList::EditorInterimRowList(const TimelineRowGeometry& g) : geometry(g)
{
    setComponentID("audio_editor_timeline_rows");
    setInterceptsMouseClicks(false, false);
}

void EditorInterimRowList::show(const AudioCanvasTimeline& timeline)
{
    juce::StringArray next;
    for (std::size_t i = 0; i < timeline.rows.size(); ++i)
    {
        const auto& name = timeline.rows[i].name;
        // An unnamed row shows the word "Track" and its 1-based index.
        next.add(name.empty() ? ui::tr("Track") + " " + juce::String(static_cast<int>(i) + 1) : juce::String::fromUTF8(name.c_str()));
    }
    const auto width = static_cast<float>(timeline.headerWidth);
    if (next == names && width == headerWidth)
        return;
    // Renamed rows redraw only their names in the header column.
    const bool renamedOnly = next.size() == names.size() && width == headerWidth;
    names = std::move(next);
    headerWidth = width;
    if (renamedOnly)
        repaint(namesArea());
    else
        repaint();
}

juce::Rectangle<int> EditorInterimRowList::namesArea() const
{
    const auto bottom = names.isEmpty() ? 0.0 : geometry.rowTopForIndex(names.size() - 1) + geometry.rowHeight();
    return juce::Rectangle<int>(0, 0, juce::roundToInt(headerWidth), juce::roundToInt(std::min(bottom, 1.0e9)))
        .getIntersection(getLocalBounds());
}

void EditorInterimRowList::parentSizeChanged()
{
    if (auto* column = getParentComponent())
        setBounds(column->getLocalBounds());
    repaint();
}

void EditorInterimRowList::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto rowHeight = static_cast<float>(geometry.rowHeight());
    const auto clip = g.getClipBounds().toFloat();
    g.setFont(juce::Font(15.0f, juce::Font::bold));
    for (int i = 0; i < names.size(); ++i)
    {
        const auto top = static_cast<float>(geometry.rowTopForIndex(i));
        if (top > clip.getBottom())
            break;
        if (top + rowHeight < clip.getY())
            continue;
        g.setColour(juce::Colours::white.withAlpha(0.08f));
        g.fillRect(juce::Rectangle<float>(0.0f, top + rowHeight - 1.0f, w, 1.0f));
        g.setColour(juce::Colour(0xFFF4F4F4));
        g.drawText(names[i], juce::Rectangle<float>(20.0f, top, juce::jmax(0.0f, headerWidth - 40.0f), rowHeight),
                   juce::Justification::centredLeft, true);
    }
}

EditorBody::EditorBody(MixChangeHighlighter& h) : highlighter(h)
{
    setComponentID("audio_editor_body");
    setInterceptsMouseClicks(false, true);
    auto timelineSlot = std::make_unique<EditorLayerSlot>("audio_editor_timeline_slot");
    timelineView = std::make_unique<AudioCanvasTimelineView>();
    timelineSlot->addAndMakeVisible(*timelineView);
    // The rows' names stand in the header column until its cards come.
    rows = std::make_unique<EditorInterimRowList>(timelineView->state().rowGeometry());
    timelineView->body().headerColumn().addAndMakeVisible(*rows);
    timelineHalo = std::make_unique<widgets::Halo>(highlighter, widgets::HaloKey("tutorial:timeline"), std::move(timelineSlot), 12.0f);
    rightPanel = std::make_unique<EditorLayerSlot>("audio_editor_right_panel_slot");
    anchoredLayer = std::make_unique<EditorLayerSlot>("audio_editor_anchored_layer_slot");
    pitchLab = std::make_unique<EditorLayerSlot>("audio_editor_pitch_lab_slot");
    topPopupTapAway = std::make_unique<EditorLayerSlot>("audio_editor_top_popup_tap_away_slot");
    bar = std::make_unique<EditorTopBar>(highlighter);
    scrollbar = std::make_unique<EditorLayerSlot>("audio_editor_timeline_scrollbar_slot");
    chatHistory = std::make_unique<EditorLayerSlot>("audio_editor_chat_history_slot");
}

EditorBody::~EditorBody() = default;

void EditorBody::setLayout(const EditorFrameLayout& layout)
{
    const bool backdropWidthChanged = backdrop == nullptr || layout.leftPanelWidth != values.leftPanelWidth;
    values = layout;
    if (getNumChildComponents() == 0)
        // The layers in their stacking order, once: re-adding a layer would
        // throw away the cached pictures of the ones drawn once per size.
        for (auto* layer : std::initializer_list<juce::Component*> { timelineHalo.get(), rightPanel.get(), anchoredLayer.get(),
                                                                     pitchLab.get(), topPopupTapAway.get(), bar.get(), scrollbar.get(),
                                                                     chatHistory.get() })
            addAndMakeVisible(*layer);
    if (backdropWidthChanged)
    {
        backdrop = std::make_unique<widgets::EditorLeftPanelBackdrop>(static_cast<float>(layout.leftPanelWidth));
        // Its gradient and shadow are drawn once per size, not on every repaint above it.
        backdrop->setBufferedToImage(true);
        addAndMakeVisible(*backdrop, 0);
    }
    resized();
}

void EditorBody::showTimeline(AudioCanvasTimeline timeline)
{
    rows->show(timeline);
    if (timeline.controller == nullptr)
        timeline.controller = &controller;
    // Moved, not copied: the clip list can hold thousands of clips.
    timelineView->show(std::move(timeline));
}

void EditorBody::resized()
{
    const auto W = static_cast<double>(getWidth());
    const auto H = static_cast<double>(getHeight());
    const auto top = values.topBarReservedHeight;
    const auto right = values.reservedRightPanelWidth;
    if (backdrop != nullptr)
        backdrop->setBounds(box(0.0, 0.0, values.leftPanelWidth, H));
    timelineHalo->setBounds(box(0.0, top, W - right, H - top));
    rightPanel->setBounds(box(W - right, 0.0, right, H));
    anchoredLayer->setBounds(getLocalBounds());
    const auto pitch = pitchLabWindowArea(W, H, top);
    pitchLab->setBounds(box(pitch.left, pitch.top, pitch.width(), pitch.height()));
    const auto tapAway = topPopupTapAwayRegion(W, H, top);
    topPopupTapAway->setBounds(box(tapAway.left, tapAway.top, tapAway.width(), tapAway.height()));
    // The bar's own height: the band minus the margin under it.
    bar->setBounds(box(0.0, 0.0, W - right, top - 16.0));
    scrollbar->setBounds(box(0.0, top, W - right, H - top));
    chatHistory->setBounds(getLocalBounds());
}

} // namespace tramelo
