#include "app/screens/audio_editor/frame/editor_body.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/frame/editor_frame_layers.h"
#include "app/screens/audio_editor/frame/editor_top_bar.h"
#include "app/screens/audio_editor/timeline/editor_horizontal_scrollbar_overlay.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "app/ui/focus_home_traverser.h"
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

EditorBody::EditorBody(MixChangeHighlighter& h) : highlighter(h)
{
    setComponentID("audio_editor_body");
    setInterceptsMouseClicks(false, true);
    auto timelineSlot = std::make_unique<EditorLayerSlot>("audio_editor_timeline_slot");
    timelineView = std::make_unique<AudioCanvasTimelineView>();
    timelineSlot->addAndMakeVisible(*timelineView);
    timelineHalo = std::make_unique<widgets::Halo>(highlighter, widgets::HaloKey("tutorial:timeline"), std::move(timelineSlot), 12.0f);
    rightPanel = std::make_unique<EditorLayerSlot>("audio_editor_right_panel_slot");
    anchoredLayer = std::make_unique<EditorLayerSlot>("audio_editor_anchored_layer_slot");
    pitchLab = std::make_unique<EditorLayerSlot>("audio_editor_pitch_lab_slot");
    topPopupTapAway = std::make_unique<EditorLayerSlot>("audio_editor_top_popup_tap_away_slot");
    bar = std::make_unique<EditorTopBar>(highlighter);
    scrollbar = std::make_unique<EditorHorizontalScrollbarOverlay>(controller, highlighter);
    chatHistory = std::make_unique<EditorLayerSlot>("audio_editor_chat_history_slot");
}

EditorBody::~EditorBody() = default;

std::unique_ptr<juce::ComponentTraverser> EditorBody::createKeyboardFocusTraverser()
{
    // A press on a part that takes no keys (an effect page's row, a card of
    // the right panel) leaves them with the timeline, whose keys go on working.
    return std::make_unique<ui::FocusHomeTraverser>(*this, *timelineView);
}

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
    if (timeline.controller == nullptr)
        timeline.controller = &controller;
    // Moved, not copied: the clip list can hold thousands of clips.
    timelineView->show(std::move(timeline));
}

juce::Component& EditorBody::rightPanelSlot() noexcept
{
    return *rightPanel;
}
juce::Component& EditorBody::anchoredLayerSlot() noexcept { return *anchoredLayer; }

void EditorBody::resized()
{
    const auto W = static_cast<double>(getWidth());
    const auto H = static_cast<double>(getHeight());
    const auto top = values.topBarReservedHeight;
    const auto right = values.reservedRightPanelWidth;
    if (backdrop != nullptr)
        backdrop->setBounds(box(0.0, 0.0, values.leftPanelWidth, H));
    const auto gutter = right > 0.0 ? 32.0 : 0.0;
    // The edge handle in the gutter lies over the timeline's right edge.
    timelineView->setRightEdgeCover(static_cast<int>(gutter));
    timelineHalo->setBounds(box(0.0, top, W - right, H - top));
    rightPanel->setBounds(box(W - right - gutter, 0.0, right + gutter, H));
    anchoredLayer->setBounds(getLocalBounds());
    const auto pitch = pitchLabWindowArea(W, H, top);
    pitchLab->setBounds(box(pitch.left, pitch.top, pitch.width(), pitch.height()));
    const auto tapAway = topPopupTapAwayRegion(W, H, top);
    topPopupTapAway->setBounds(box(tapAway.left, tapAway.top, tapAway.width(), tapAway.height()));
    // The bar's own height: the band minus the margin under it.
    bar->setBounds(box(0.0, 0.0, W - right, top - 16.0));
    // The lane's bottom edge is the timeline's top.
    scrollbar->place(right, top);
    chatHistory->setBounds(getLocalBounds());
}

} // namespace tramelo
