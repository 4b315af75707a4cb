/*
 * Shows the timeline's top controls as a row of segments that is thrown away and made anew at each
 * change, not patched. The published controls, update() and a new width all lead to
 * triggerAsyncUpdate(), and the later callback runs build(). build() reads the timeline's state,
 * derives widths and texts through the rules functions, and swaps in a new surface. Presses go
 * straight to the timeline; what they change there returns through the subscription.
 */
#include "app/screens/audio_editor/dock/editor_top_control_pill.h"

#include "app/core/start_without_waiting.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/timeline_tool_menus.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/owning_row.h"
#include "app/widgets/editor_toolbar_ui.h"

namespace tramelo
{
namespace
{
using widgets::EditorToolbarSegment;

const juce::Colour activeContent { 0xFF195EA0 };
const juce::Colour idleContent = juce::Colours::white.withAlpha(0.86f);
const juce::Colour snapOn { 0xFF0095FF };

// The tool's glyph, mirrored left to right for the Select tool.
class ToolIcon final : public widgets::EditorAssetIcon
{
public:
    // Takes no clicks, so a press on the glyph reaches the segment around it.
    ToolIcon(const juce::String& asset, float size, bool mirror) : EditorAssetIcon(asset, size, size), mirrored(mirror)
    {
        setInterceptsMouseClicks(false, false);
        setSize(juce::roundToInt(size), juce::roundToInt(size));
        setTint(idleContent);
    }
    void paint(juce::Graphics& g) override
    {
        // Flips x about the middle of the icon: in a 16 px icon, x = 3 lands at 13. The transform
        // must be set before the base class draws.
        if (mirrored)
            g.addTransform(juce::AffineTransform::scale(-1.0f, 1.0f, static_cast<float>(getWidth()) * 0.5f, 0.0f));
        EditorAssetIcon::paint(g);
    }

private:
    bool mirrored;
};

using ui::OwningRow;

// Centres its children as one group and keeps their own sizes, so each child needs a size before
// the row is laid out.
class SegmentRow final : public OwningRow
{
public:
    explicit SegmentRow(int gap = 4) : spacing(gap) { setInterceptsMouseClicks(false, true); }
    void resized() override
    {
        int total = 0;
        for (auto* c : getChildren())
            total += c->getWidth();
        // Gaps lie between children only; the lower limit keeps an empty row from counting a
        // negative gap.
        total += spacing * juce::jmax(0, getNumChildComponents() - 1);
        // A group wider than the row starts at 0 and runs over on the right, so the first child
        // stays in view.
        int x = juce::jmax(0, (getWidth() - total) / 2);
        for (auto* c : getChildren())
        {
            c->setTopLeftPosition(x, (getHeight() - c->getHeight()) / 2);
            x += c->getWidth() + spacing;
        }
    }

private:
    int spacing;
};

std::unique_ptr<ui::KitText> text(const juce::String& t, float size, juce::Colour colour, int width, int height)
{
    ui::KitText::Style style;
    style.size = size;
    style.semibold = true;
    style.colour = colour;
    style.justification = juce::Justification::centred;
    style.singleLineShrinkToFit = true;
    auto view = std::make_unique<ui::KitText>(t, style);
    view->setSize(width, height);
    return view;
}

// Wraps a laid-out row in a toolbar segment. The leading segment gets rounder corners, 8 against
// 3. onTap may be null: the two menu segments pass none and set a press handler afterwards.
std::unique_ptr<EditorToolbarSegment> segment(std::unique_ptr<juce::Component> child, const juce::String& label, double width, bool active,
                                              bool leading, std::function<void()> onTap)
{
    EditorToolbarSegment::Options o;
    o.tooltip = label;
    o.onTap = std::move(onTap);
    o.width = static_cast<float>(width);
    o.height = static_cast<float>(EditorTopControlPillWidths::height);
    o.active = active;
    o.radius = leading ? 8.0f : 3.0f;
    // Must be read from the options before they are moved into the segment below.
    o.borderRadius = ui::CornerRadii::all(o.radius);
    auto view = std::make_unique<EditorToolbarSegment>(std::move(child), std::move(o));
    // The content lays its parts out across the whole segment.
    auto look = view->getLook();
    look.centreContent = false;
    view->setLook(look);
    // Lays the content out again under the look just set.
    view->resized();
    widgets::applyEditorContentColour(view->getContent(), active ? activeContent : idleContent);
    return view;
}

// Gives the segment's place on screen for a menu to open at, or nothing when there is no component
// or it has no area.
std::optional<juce::Rectangle<float>> globalAnchorRect(juce::Component* c)
{
    if (c == nullptr || c->getWidth() <= 0 || c->getHeight() <= 0)
        return std::nullopt;
    return c->getScreenBounds().toFloat();
}

// The quantize value over its caption.
class ValueColumn final : public juce::Component
{
public:
    // The caption may be null; the value then stands alone.
    ValueColumn(std::unique_ptr<ui::KitText> v, std::unique_ptr<ui::KitText> c) : value(std::move(v)), caption(std::move(c))
    {
        setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*value);
        if (caption != nullptr)
            addAndMakeVisible(*caption);
    }
    void resized() override
    {
        // 14 px for the value and 10 for the caption make up the 24 px that build() gives the
        // column; without a caption it gives 14.
        value->setBounds(0, 0, getWidth(), 14);
        if (caption != nullptr)
            caption->setBounds(0, 14, getWidth(), 10);
    }

private:
    std::unique_ptr<ui::KitText> value, caption;
};

// The pill's row: snap, tool and quantize with dividers between them.
class PillRow final : public OwningRow
{
public:
    // Sets the children edge to edge at their own widths. Nothing is stretched here, so the
    // segments' widths must already add up to the pill.
    void resized() override
    {
        int x = 0;
        for (auto* c : getChildren())
        {
            c->setBounds(x, (getHeight() - c->getHeight()) / 2, c->getWidth(), c->getHeight());
            x += c->getWidth();
        }
    }
};
} // namespace

// Builds nothing yet: surface stays null until the first asynchronous update, and the other
// methods allow for that.
EditorTopControlPill::EditorTopControlPill(AudioCanvasTimelineController& t) : timeline(t)
{
    setComponentID("tablet_top_control_pill");
    setInterceptsMouseClicks(false, true);
    // Several changes before the callback runs are merged into one build.
    controlsChanged = timeline.topControls().listen([this] { triggerAsyncUpdate(); });
}

// A callback still queued would otherwise run build() on a destroyed object.
EditorTopControlPill::~EditorTopControlPill() { cancelPendingUpdate(); }

void EditorTopControlPill::update(Inputs inputs)
{
    // The editor passes its inputs at every refresh: only a change of what the
    // pill shows from them rebuilds it, so a refresh never takes a segment
    // away under a press.
    const bool same = surface != nullptr && inputs.midiClipEditorOpen == in.midiClipEditorOpen
                      && inputs.pianoRollGridResolution == in.pianoRollGridResolution
                      && L10n::getDeviceLocale(inputs.context) == L10n::getDeviceLocale(in.context);
    in = std::move(inputs);
    // The inputs are stored even when nothing visible changed, so a later build from another cause
    // works with the latest context.
    if (! same)
        triggerAsyncUpdate();
}

void EditorTopControlPill::build()
{
    ++builds;
    const auto w = static_cast<double>(getWidth());
    segmentWidths = editorTopControlPillWidths(w);
    const auto& s = timeline.topControlsState();
    // Three steps, each fed by the one before: grid label, shortened text, caption. A fixed grid
    // labelled "1/8 Beat" gives "1/8" and then the caption "Beat"; an adaptive grid with the piano
    // roll open at 16 gives "1/16" and "Auto".
    const auto grid = editorTopGridLabel(s, in.midiClipEditorOpen, in.pianoRollGridResolution);
    const auto quantize = editorTopQuantizeText(grid);
    const auto caption = editorTopQuantizeCaption(s.gridMode, quantize);
    shownQuantize = juce::String(quantize);
    // An empty string stands for no caption; the quantize segment below tests for it to choose its
    // height and whether to make the second text.
    shownCaption = caption == EditorTopQuantizeCaption::autoGrid ? juce::String(L10n::translate(in.context, "Auto"))
                   : caption == EditorTopQuantizeCaption::beat   ? juce::String(L10n::translate(in.context, "Beat"))
                                                                  : juce::String();
    mirrored = s.selectToolActive;
    const bool compact = segmentWidths.compact;

    auto row = std::make_unique<PillRow>();
    // Snap.
    auto magnet = std::make_unique<SegmentRow>();
    auto magnetIcon = std::make_unique<widgets::EditorAssetIcon>("assets/magnet-solid-full.svg", 17.0f, 17.0f);
    magnetIcon->setTint(s.snapEnabled ? snapOn : juce::Colours::white.withAlpha(0.78f));
    magnetIcon->setInterceptsMouseClicks(false, false);
    magnetIcon->setSize(17, 17);
    magnet->add(std::move(magnetIcon));
    // The tap only tells the timeline. The segment's active look comes from snapEnabled at the
    // next build.
    row->add(segment(std::move(magnet),
                     juce::String(L10n::translate(in.context, "Snap to grid")), segmentWidths.snap, s.snapEnabled, true,
                     [this] { timeline.toggleMagnet(); }));
    row->add(std::make_unique<widgets::EditorEditingToolsDivider>());
    // Tool.
    auto tool = std::make_unique<SegmentRow>();
    // Compares the untranslated label, so the choice of icon does not depend on the language;
    // translation comes after it.
    if (s.toolLabel == "Comment")
        tool->add(std::make_unique<ToolIcon>("assets/app_shell/comment-tool.svg", 20.0f, mirrored));
    else
        tool->add(std::make_unique<ToolIcon>(timeline_menus::assetForIconId(s.toolIcon), 16.0f, mirrored));
    const auto toolLabel = juce::String(L10n::translate(in.context, s.toolLabel));
    // Leaves room for a 16 px icon, the 14 px chevron, two gaps of 4 and a margin of 4 on each
    // side. A 120 px segment gives a 74 px label.
    const int labelWidth = juce::jmax(0, juce::roundToInt(segmentWidths.tool) - 16 - 14 - 16);
    tool->add(text(toolLabel, compact ? 11.5f : 12.0f, idleContent, labelWidth, 16));
    tool->add(std::make_unique<ui::KitIconView>(ui::KitIcon::chevronDown, 14.0f, idleContent)).setSize(14, 14);
    tool->setSize(juce::roundToInt(segmentWidths.tool), juce::roundToInt(EditorTopControlPillWidths::height));
    auto& toolButton = row->add(segment(std::move(tool), juce::String(L10n::translate(in.context, "Timeline tool")), segmentWidths.tool, false,
                                        false, nullptr));
    toolButton.setComponentID("tablet_top_tool_button");
    // Set after the segment exists because the handler needs its address. The segment holds the
    // handler, so the pointer lasts as long as the handler does, and the rectangle is measured at
    // the press.
    toolButton.setOnPressed([this, b = &toolButton] { startWithoutWaiting(timeline.showToolMenu(globalAnchorRect(b)), "Tool menu"); });
    row->add(std::make_unique<widgets::EditorEditingToolsDivider>());
    // Quantize.
    const int valueWidth = juce::jmax(0, juce::roundToInt(segmentWidths.quantize) - (compact ? 14 : 15) - 4);
    auto quantizeRow = std::make_unique<SegmentRow>(2);
    auto& column = quantizeRow->add(std::make_unique<ValueColumn>(text(shownQuantize, 11.5f, idleContent, valueWidth, 14),
                                                                  shownCaption.isEmpty() ? nullptr
                                                                                         : text(shownCaption, 8.2f, idleContent.withAlpha(0.7f), valueWidth, 10)));
    column.setSize(valueWidth, shownCaption.isEmpty() ? 14 : 24);
    const int arrow = compact ? 14 : 15;
    quantizeRow->add(std::make_unique<ui::KitIconView>(ui::KitIcon::chevronDown, static_cast<float>(arrow), idleContent)).setSize(arrow, arrow);
    quantizeRow->setSize(juce::roundToInt(segmentWidths.quantize), juce::roundToInt(EditorTopControlPillWidths::height));
    auto& quantizeButton = row->add(segment(std::move(quantizeRow), juce::String(L10n::translate(in.context, "Quantize")),
                                            segmentWidths.quantize, false, false, nullptr));
    quantizeButton.setComponentID("tablet_top_quantize_button");
    quantizeButton.setOnPressed(
        [this, b = &quantizeButton] { startWithoutWaiting(timeline.showQuantizeMenu(globalAnchorRect(b)), "Quantize menu"); });

    // Replacing the surface destroys the old segments along with their handlers, so build() must
    // not be run from inside one of them.
    surface = std::make_unique<widgets::EditorEditingToolsSurface>(std::move(row));
    addAndMakeVisible(*surface);
    surface->setBounds(getLocalBounds());
}

void EditorTopControlPill::resized()
{
    // Has to come before setBounds() below, which makes the two widths equal and would hide the
    // change. A change of height alone needs no rebuild.
    if (surface != nullptr && surface->getWidth() != getWidth())
        triggerAsyncUpdate(); // the segments' widths follow the pill's
    if (surface != nullptr)
        surface->setBounds(getLocalBounds());
}

} // namespace tramelo
