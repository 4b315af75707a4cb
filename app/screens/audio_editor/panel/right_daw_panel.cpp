/*
 * Keeps the right panel's frame in step with the editor's state. Each refresh compares the state
 * with a record of what is shown, replaces just the header, footer or body that differs, and
 * otherwise pushes values into the body in place. The order inside a refresh matters: the width
 * comes first because the parts are built for it, then the parts, then the layout, then the body's
 * fade, which needs final bounds. Input goes the other way: the edge handle, the tabs and the
 * footer call into the area, and their effect shows at the next refresh. The state, the area and
 * the highlighter are held by reference and have to outlive the panel.
 */
#include "app/screens/audio_editor/panel/right_daw_panel.h"
#include "app/screens/audio_editor/export/editor_export.h"
#include "app/screens/audio_editor/export/export_panel_views.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/helpers/tablet_daw_panel_layout.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/meters/master_meter_footer.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/panel/right_panel_blocks.h"
#include "app/screens/audio_editor/panel/tablet_row_effects_page.h"
#include "app/ui/curves.h"
#include "app/ui/press_accessibility.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "app/widgets/meters/level_meters.h"
#include "app/widgets/meters/technical_level.h"
#include "embedding/common/required_services.h"

#include <algorithm>
#include <utility>

namespace tramelo
{
namespace
{
const juce::Colour handleOrange { 0xFFFF9F43 };

// Turns computed edges into whole pixels. A size that comes out negative in a very narrow or low
// panel becomes zero: a panel 15 wide less insets of 20 gives -5, so the box is 0 wide.
juce::Rectangle<int> panelBox(double x, double y, double w, double h)
{
    return juce::Rectangle<double>(x, y, std::max(0.0, w), std::max(0.0, h)).toNearestInt();
}
} // namespace

// The export button is served first, up to 48, and the selector gets what is left after the gap.
// With 280 available and a gap of 10 the selector is 280 - 10 - 48 = 222 wide. With 30 available
// the button shrinks to 30 and the selector's width is held at 0.
RightPanelHeaderLayout rightPanelHeaderLayout(double panelWidth, double available)
{
    RightPanelHeaderLayout layout;
    layout.compact = TabletDawPanelLayout::usesCompactRightPanelHeader(panelWidth);
    layout.gap = layout.compact ? 6.0 : 10.0;
    layout.exportSize = std::clamp(available, 0.0, 48.0);
    layout.selectorWidth = std::max(0.0, available - layout.gap - layout.exportSize);
    // With a full-size button and the gap of 10, the selector appears from 140 available (140 - 10
    // - 48 = 82) and is missing at 139. The compact gap of 6 moves that limit to 136.
    layout.showsSelector = layout.selectorWidth >= 82.0;
    return layout;
}

// The tap callback keeps a reference to the panel, so the panel must outlive the returned
// component. The labels, the selectorTabs entries and the index passed to selectorTapped share one
// order; a tab moved in one place has to move in the others.
std::unique_ptr<juce::Component> buildTabletRightPanelSelector(EditorRightPanel& panel, double width)
{
    const std::array<juce::String, 3> labels { ui::tr("Track"), ui::tr("FX"), ui::tr("Mix") };
    auto tabs = std::make_unique<widgets::EditorToolbarPanelTabs>(static_cast<float>(width), labels, panel.selectorIndex(),
                                                                  [&panel](int index) { panel.selectorTapped(index); });
    tabs->setComponentID("tablet_right_panel_selector");
    // The ids come from selectorTabs and not from the translated labels, so they stay the same in
    // every language.
    for (int i = 0; i < 3; ++i)
        tabs->getSegment(i).setComponentID(juce::String("tablet_right_panel_tab_") + EditorRightPanel::selectorTabs[static_cast<std::size_t>(i)]);
    tabs->setSize(juce::roundToInt(width), static_cast<int>(widgets::EditorToolbarPanelTabs::height));
    return tabs;
}

// ---------------------------------------------------------------- edge handle

RightPanelEdgeHandle::RightPanelEdgeHandle(Hooks h) : hooks(std::move(h))
{
    // A press with no hook to end it would leave the drag look stuck.
    requireServices("RightPanelEdgeHandle", { { static_cast<bool>(hooks.down), "down" },
                                              { static_cast<bool>(hooks.move), "move" },
                                              { static_cast<bool>(hooks.up), "up" },
                                              { static_cast<bool>(hooks.cancel), "cancel" } });
    setComponentID("tablet_right_panel_edge_handle");
    setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
    setTitle(ui::tr("Resize or collapse right panel"));
    setSize(static_cast<int>(width), static_cast<int>(height));
    // tabBounds() reads the animation's current value, so a repaint is all that a step of the
    // animation needs.
    grow.onValue = [this](float) { repaint(); };
}

// Called on every refresh with the state's flag. The early return keeps a refresh in the middle of
// a drag from starting the size animation again.
void RightPanelEdgeHandle::setDragging(bool next)
{
    if (next == isDragging)
        return;
    isDragging = next;
    grow.animateTo(next ? 1.0f : 0.0f, widgets::EditorPanelStyle::duration(), ui::Curves::easeOutCubic);
    // Colours and shadow follow the flag at once while the size follows the animation, so this
    // repaint does not wait for the first animated value.
    repaint();
}

// The box is centred in the fixed 90 px height: at rest 76 high from y = 7, halfway through the
// animation 34.5 x 77 from y = 6.5, while dragging 78 high from y = 6.
juce::Rectangle<float> RightPanelEdgeHandle::tabBounds() const
{
    const float t = grow.value();
    const float w = 34.0f + t, h = 76.0f + 2.0f * t;
    return { 0.0f, (static_cast<float>(getHeight()) - h) * 0.5f, w, h };
}

// Only the right edge and the lower corners move with w and h; the slants and curves on the left
// keep their size. For 34 x 76 the straight right side runs at x = 33.3 from 2.5 to 73.5 and the
// left side at x = 3.8 from 22.5 to 53.5. The path starts at the origin, so the caller has to move
// it into place.
juce::Path RightPanelEdgeHandle::tabPath(float w, float h)
{
    juce::Path p;
    p.startNewSubPath(w - 0.7f, 2.5f);
    p.lineTo(w - 0.7f, h - 2.5f);
    p.lineTo(11.6f, h - 9.5f);
    p.quadraticTo(4.6f, h - 14.0f, 3.8f, h - 22.5f);
    p.lineTo(3.8f, 22.5f);
    p.quadraticTo(4.6f, 14.0f, 11.6f, 9.5f);
    p.closeSubPath();
    return p;
}

void RightPanelEdgeHandle::paint(juce::Graphics& g)
{
    const auto area = tabBounds();
    // The outline is kept between paints and made again only when the box changes, which is during
    // the size animation. Its first use always builds it, since outlineFor starts as an empty
    // rectangle.
    if (area != outlineFor)
    {
        outline = tabPath(area.getWidth(), area.getHeight());
        outline.applyTransform(juce::AffineTransform::translation(area.getX(), area.getY()));
        outlineFor = area;
    }
    // The tab: shadow, slate fill, the glow and outline of a drag, the edge highlight.
    juce::DropShadow(juce::Colours::black.withAlpha(isDragging ? 0.42f : 0.26f), isDragging ? 12 : 8, { -2, 2 })
        .drawForPath(g, outline);
    const auto slate = isDragging ? juce::Colour(0xFF3A4A5E) : juce::Colour(0xFF26313F);
    g.setGradientFill(juce::ColourGradient(slate.darker(0.25f), area.getX(), 0.0f, slate, area.getRight(), 0.0f, false));
    g.fillPath(outline);
    if (isDragging)
    {
        g.setColour(handleOrange.withAlpha(0.22f));
        g.strokePath(outline, juce::PathStrokeType(4.0f));
    }
    g.setColour(isDragging ? handleOrange : juce::Colours::white.withAlpha(0.14f));
    g.strokePath(outline, juce::PathStrokeType(1.0f));
    const float x = area.getRight() - 3.4f;
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.drawLine(x, area.getY() + 5.0f, x, area.getBottom() - 5.0f, 1.0f);

    // The grip marks.
    const auto c = area.getCentre();
    g.setColour(isDragging ? handleOrange : juce::Colours::white.withAlpha(0.55f));
    for (const float dx : { -4.6f, 0.0f, 4.6f })
    {
        juce::Path line;
        line.startNewSubPath(c.x + dx, c.y - 13.0f);
        line.lineTo(c.x + dx, c.y + 13.0f);
        g.strokePath(line, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// A right or middle click is no gesture of the handle: it would collapse the panel as a tap.
void RightPanelEdgeHandle::mouseDown(const juce::MouseEvent& e)
{
    if (ui::isSecondaryClick(e))
        return;
    // Screen coordinates, because the handle moves with the panel's edge while it is dragged: a
    // position relative to the handle would shift under a pointer that stands still.
    const auto p = e.getScreenPosition();
    hooks.down({ static_cast<double>(p.x), static_cast<double>(p.y) });
}

// A secondary drag sent no down, so its moves are dropped too and the area sees no move without a
// press.
void RightPanelEdgeHandle::mouseDrag(const juce::MouseEvent& e)
{
    if (ui::isSecondaryClick(e))
        return;
    const auto p = e.getScreenPosition();
    hooks.move({ static_cast<double>(p.x), static_cast<double>(p.y) });
}

// A primary press can end on another button's release (both held, the
// primary let go first): that is no tap, but it still ends the gesture.
void RightPanelEdgeHandle::mouseUp(const juce::MouseEvent& e)
{
    // The release of a plain right click also comes through here, so cancel can arrive with no
    // down before it.
    if (ui::isSecondaryClick(e))
        hooks.cancel();
    else
        hooks.up();
}

// A screen reader's press is played as a down and an up with no move between them, which is the
// same sequence as a tap. The position is a default one, as nothing is dragged.
std::unique_ptr<juce::AccessibilityHandler> RightPanelEdgeHandle::createAccessibilityHandler()
{
    return ui::pressAccessibilityHandler(*this, [this] {
        hooks.down({});
        hooks.up();
    });
}

// ---------------------------------------------------------------- frame

// The surface's column: header 48 high (insets 10, 12 above, 8 below), a
// 2 px gap, the body (insets 2), the footer (insets 10, 12 below).
class RightDawPanel::Column : public juce::Component
{
public:
    // These three are borrowed from RightDawPanel, which owns the components. Whoever frees or
    // replaces one has to set the pointer again before the next layout; null means the part is
    // absent and is skipped.
    juce::Component* header = nullptr;
    juce::Component* body = nullptr;
    juce::Component* footer = nullptr;

    Column() { setInterceptsMouseClicks(false, true); }

    // For a column 300 x 600 the header is 280 wide at (10, 12) and the body starts at y = 70.
    // Without a footer the body ends at 588 and is 518 high; a footer takes its tile height from
    // the end of that.
    void resized() override
    {
        const double W = getWidth(), H = getHeight();
        if (header != nullptr)
            header->setBounds(panelBox(10.0, 12.0, W - 20.0, 48.0));
        const double bodyTop = 12.0 + 48.0 + 8.0 + 2.0;
        const double footerHeight = footer != nullptr ? widgets::EditorPanelMasterMeter::tileHeight : 0.0;
        const double footerTop = H - 12.0 - footerHeight;
        if (body != nullptr)
            body->setBounds(panelBox(2.0, bodyTop, W - 4.0, footerTop - bodyTop));
        if (footer != nullptr)
            footer->setBounds(panelBox(10.0, footerTop, W - 20.0, footerHeight));
    }
};

// What a body's components depend on beyond live values: a change rebuilds it.
struct RightDawPanel::BodySignature
{
    // A change of key swaps the body with a fade, while a change in the other fields replaces it
    // at once. Gain, pan and levels are left out on purpose: they go through updateValues(), so a
    // slider being held is not torn down by its own edits.
    std::string key;
    // The key stays "master" while the rack shows, whatever the body: an
    // export that ends under the rack changes only these.
    RightPanelBody body = RightPanelBody::mixer;
    ContainedExportStage exportStage = ContainedExportStage::idle;
    // Bodies work out heights and meter widths from the panel's width while they are built, so
    // each width step of a handle drag needs a new body.
    double width = 0.0;
    std::size_t rows = 0;
    // Holds the row names for the mixer, the clip's id for an open clip, and the single row's name
    // for the inspector. The key and the body tell these uses apart.
    std::vector<std::string> names;
    std::vector<std::uint32_t> colours;
    std::vector<std::string> groups;
    std::set<std::int64_t> expandedCards;
    std::optional<std::int64_t> inspectorRow;
    std::string inspectorType, inspectorGroup;
    // The "FX" page's row and focused effect: a new pair is a new page.
    std::optional<EditorRightPanel::RowEffectsPageTarget> rowEffects;
    // The read-only guards around the sliders take this flag when they are built, so a body has to
    // be built again when editing is locked or unlocked.
    bool canMutate = true;
    // A new row count brings a new meter bus, which the body must listen to.
    std::uint64_t meterBus = 0;
    // The defaulted comparison covers every field, so a field added here takes part in the rebuild
    // decision without further code. A field filled with something that changes constantly would
    // rebuild the body on each refresh.
    bool operator==(const BodySignature&) const = default;
};

// Both views start hidden and stay so until the first refresh() has read the state. The handle is
// added after the surface, which puts it on top where the two overlap.
RightDawPanel::RightDawPanel(AudioEditorScreenState2& s, MixChangeHighlighter& h)
    : state(s), area(s.rightPanel()), highlighter(h)
{
    setComponentID("tablet_right_daw_panel");
    // The panel takes no clicks itself, so the part of the gutter beside the handle lets them
    // through to what lies beneath.
    setInterceptsMouseClicks(false, true);
    edgeHandle = std::make_unique<RightPanelEdgeHandle>(RightPanelEdgeHandle::Hooks {
        [this](EditorPointerPosition p) { area.handlePointerDown(p); },
        [this](EditorPointerPosition p) { area.handlePointerMove(p, layoutWidth); },
        [this] { area.handlePointerUp(); },
        [this] { area.handlePointerCancel(); } });
    auto owned = std::make_unique<Column>();
    // The surface owns the column from the next line on; this pointer stays valid because the
    // surface lives as long as the panel.
    column = owned.get();
    surface = std::make_unique<widgets::EditorRightPanelSurface>(std::move(owned));
    addChildComponent(*surface);
    addChildComponent(*edgeHandle);
}

// Defined here because Column and BodySignature are complete types only in this file, and the
// unique_ptr to the signature needs the complete type to delete it.
RightDawPanel::~RightDawPanel() = default;

// Safe to call repeatedly with nothing changed: each part is compared first, and then only live
// values and bounds are set again.
void RightDawPanel::refresh(double windowWidth)
{
    // Stored before the collapsed check, since the handle's move hook reads it at the time of a
    // drag and passes it on with each position.
    layoutWidth = windowWidth;
    const bool shown = ! area.collapsed();
    surface->setVisible(shown);
    edgeHandle->setVisible(shown);
    if (! shown)
    {
        // Nothing of a collapsed panel stays: it reserves no width and builds nothing.
        column->header = column->body = column->footer = nullptr;
        headerRow.reset();
        if (currentBody != nullptr)
            area.endMixGesturesOfGoneSliders();
        currentBody.reset();
        footerView.reset();
        // With the signature gone, the first refresh after expanding builds a body whatever the
        // state holds, and bodyKey() is empty while the panel is collapsed.
        shownKey.clear();
        shownSignature.reset();
        headerSelection.reset();
        headerWidth = -1.0;
        return;
    }
    panelWidth = area.expandedRightPanelWidthFor(windowWidth);
    edgeHandle->setDragging(state.fields().rightPanel.tabletRightPanelHandleDragging);
    // The comparison of widths is exact, so the header follows each step of a resize. The handle
    // being dragged is not part of what gets rebuilt and keeps its press.
    if (headerRow == nullptr || headerSelection != area.selectorIndex() || headerWidth != panelWidth
        || headerExportActive != state.objects().editorExport->isTabletExportControlActive())
        rebuildHeader();
    // A new bus instance means that the old footer listens to a bus no longer in use, so the
    // footer is replaced together with it.
    if (footerView == nullptr || footerExpanded != area.masterShown() || footerBus != state.meters().meters().instance())
        rebuildFooter();
    auto signature = std::make_unique<BodySignature>();
    signature->key = area.bodyKey();
    signature->body = area.body();
    signature->exportStage = state.chrome().chromeFields().containedExportStage;
    signature->width = panelWidth;
    signature->canMutate = state.allowProjectMutation();
    signature->meterBus = state.meters().meters().instance();
    if (area.body() == RightPanelBody::mixer)
    {
        signature->rows = area.mixerCardCount();
        for (std::size_t i = 0; i < signature->rows; ++i)
        {
            const auto mix = area.rowMix(static_cast<std::int64_t>(i));
            signature->names.push_back(mix.name);
            signature->colours.push_back(mix.colour);
            signature->groups.push_back(mix.groupId);
        }
        signature->expandedCards = state.fields().rightPanel.tabletExpandedRowPanels;
    }
    else if (area.body() == RightPanelBody::inspector && state.fields().rightPanel.openClipInspectorClipId.has_value())
    {
        // The clip options are built for one clip; its values update in place.
        const auto clip = area.clipInspector().tabletAudioClipOptionsIndex();
        // When the open clip no longer resolves, its id becomes an empty string here. That alone
        // changes the signature, and the rebuilt body then falls back to the row's inspector.
        signature->names.push_back(clip.has_value() ? state.project().clips[static_cast<std::size_t>(*clip)]->clipId : "");
        signature->inspectorType = clip.has_value() && state.project().clips[static_cast<std::size_t>(*clip)]->isMidi() ? "midi" : "audio";
    }
    else if (area.body() == RightPanelBody::inspector)
    {
        signature->inspectorRow = area.inspectorRow();
        if (signature->inspectorRow.has_value())
        {
            const auto mix = area.rowMix(*signature->inspectorRow);
            signature->names.push_back(mix.name);
            signature->colours.push_back(mix.colour);
            // The same two functions fill the inspector's labels, so the signature changes exactly
            // when a label's text would.
            signature->inspectorType = rightPanelRowTypeText(state.project(), *signature->inspectorRow);
            signature->inspectorGroup = rightPanelRowGroupText(state.project(), *signature->inspectorRow);
        }
    }
    else if (area.body() == RightPanelBody::rowEffects)
        signature->rowEffects = area.rowEffectsPageTarget();
    if (shownSignature == nullptr || ! (*shownSignature == *signature))
    {
        const bool keyChanged = shownKey != signature->key;
        // Set before buildBody(), which names an empty slot after shownKey.
        shownKey = signature->key;
        shownSignature = std::move(signature);
        // The old body's sliders go with it, and a held one's release with
        // them: what it played is committed before the new body shows it.
        if (currentBody != nullptr)
            area.endMixGesturesOfGoneSliders();
        auto next = buildBody();
        if (keyChanged)
            swapBody(std::move(next));
        else
        {
            // Same key, new content, such as a renamed row or another width: the replacement
            // appears without a fade, which would flicker through a resize. A null body also
            // clears the column's pointer below.
            currentBody = std::move(next);
            if (currentBody != nullptr)
                column->addAndMakeVisible(*currentBody);
            column->body = currentBody.get();
        }
    }
    else if (auto* values = dynamic_cast<RightPanelLiveBody*>(currentBody.get()))
        values->updateValues();
    resized();
    // JUCE calls resized() only when a size changes, while a header or body built above can land
    // in a column of unchanged size. Without this call it would keep empty bounds.
    column->resized();
    fadeInLaidOutBody();
}

// Records the three values that refresh() compares before building, so a further condition added
// there needs its value stored here, or the header would be rebuilt on each refresh.
void RightDawPanel::rebuildHeader()
{
    headerSelection = area.selectorIndex();
    headerWidth = panelWidth;
    headerExportActive = state.objects().editorExport->isTabletExportControlActive();
    // The 20 is the column's inset of 10 on either side of the header.
    const auto layout = rightPanelHeaderLayout(panelWidth, panelWidth - 20.0);
    auto row = std::make_unique<RightPanelHeaderRow>(layout);
    if (layout.showsSelector)
        row->setSelector(buildTabletRightPanelSelector(area, layout.selectorWidth));
    row->setExportButton(exportToolbarButton(*state.objects().editorExport, highlighter, static_cast<float>(layout.exportSize),
                                             [this] { area.reportUiClick("export_button", "right_panel"); }));
    // This assignment frees the old row, which the column still points to until the pointer is set
    // again below, so no layout may run in between.
    headerRow = std::move(row);
    column->addAndMakeVisible(*headerRow);
    column->header = headerRow.get();
}

void RightDawPanel::rebuildFooter()
{
    footerExpanded = area.masterShown();
    footerBus = state.meters().meters().instance();
    MasterMeterFooter::Services services;
    services.reportUiClick = [this](const std::string& control, const std::string& surfaceId) {
        area.reportUiClick(control, surfaceId);
    };
    // The footer's request goes to the area alone; the rack itself comes with the next refresh,
    // when the body is read from the state again.
    services.openMasterRack = [this](bool expanded) { area.setMasterShownFromFooter(expanded); };
    // The tour's "master opened" step comes with the tour.
    services.masterOpened = [] {};
    footerView = std::make_unique<MasterMeterFooter>(state.meters(), highlighter, ui::Translation::currentContext(), std::move(services));
    column->addAndMakeVisible(*footerView);
    column->footer = footerView.get();
}

// Can return null, for an inspector with no row to show, and the callers handle that. Panel width
// and shownKey must be current before the call.
std::unique_ptr<juce::Component> RightDawPanel::buildBody()
{
    ++bodyBuildCount;
    // Lives for this call only. The mixer, inspector and rack bodies each keep a copy, because
    // their callbacks and updates run long after it is gone.
    const RightPanelBlocks blocks { state, area, highlighter, panelWidth };
    switch (area.body())
    {
        case RightPanelBody::mixer: return blocks.mixerList();
        case RightPanelBody::inspector: return blocks.selectedRowInspector();
        case RightPanelBody::masterRack: return blocks.tabletMasterPanel();
        case RightPanelBody::containedExport:
            return containedExportPanel(*state.objects().editorExport, state.fields(),
                                        state.chrome().chromeFields().containedExportStage);
        case RightPanelBody::rowEffects: return std::make_unique<TabletRowEffectsPage>(state);
        // The comments come with their own work.
        case RightPanelBody::comments: return blocks.emptySlot(shownKey);
    }
    return blocks.emptySlot(shownKey);
}

void RightDawPanel::swapBody(std::unique_ptr<juce::Component> next)
{
    const int ms = widgets::EditorPanelStyle::duration();
    auto& animator = juce::Desktop::getInstance().getAnimator();
    // A body that is not on screen, or a duration of zero, skips the picture and is simply
    // replaced.
    if (currentBody != nullptr && ms > 0 && currentBody->isShowing())
    {
        // The old body fades out as a picture of itself, so it can go now;
        // easing in (starting at rest, leaving at speed).
        animator.animateComponent(currentBody.get(), currentBody->getBounds(), 0.0f, ms, true, 0.0, 1.0);
        currentBody->setVisible(false);
    }
    currentBody = std::move(next);
    column->body = currentBody.get();
    if (currentBody == nullptr)
        return;
    column->addAndMakeVisible(*currentBody);
    // The fade starts once the body is laid out (fadeInLaidOutBody).
    bodyFadePending = ms > 0 && isShowing();
    // Invisible until the fade begins after the layout, or the body could flash at full strength
    // first. When no fade is due the alpha stays untouched.
    if (bodyFadePending)
        currentBody->setAlpha(0.0f);
}

void RightDawPanel::fadeInLaidOutBody()
{
    // The animator ends by putting a body at the bounds it was given: a fade
    // begun before the layout left the body empty, and one under way when the
    // layout moves it is aimed at its new place.
    auto& animator = juce::Desktop::getInstance().getAnimator();
    auto* body = currentBody.get();
    if (body == nullptr)
        return;
    const bool moved = animator.isAnimating(body) && animator.getComponentDestination(body) != body->getBounds();
    // The exchange stands first so that the pending flag is cleared even when the body has moved
    // as well; each swap starts its fade once.
    if (std::exchange(bodyFadePending, false) || moved)
        // Easing out: arriving at rest.
        animator.animateComponent(body, body->getBounds(), 1.0f, widgets::EditorPanelStyle::duration(), false, 1.0, 0.0);
}

// The surface starts 32 px in, while the handle is 46 wide from x = 0 and so reaches 14 px over
// it. At a height of 600 the handle sits at y = 255.
void RightDawPanel::resized()
{
    const double W = getWidth(), H = getHeight();
    surface->setBounds(panelBox(gutter, 0.0, W - gutter, H));
    edgeHandle->setBounds(panelBox(0.0, (H - RightPanelEdgeHandle::height) * 0.5, RightPanelEdgeHandle::width, RightPanelEdgeHandle::height));
}

} // namespace tramelo
