/*
 * Shows a row's effects as blocks in a horizontally scrolled strip and turns taps and drags on
 * them into calls on the panel state. The state is the source: refresh() reads it, keeps or builds
 * the entries by key, fills each block with a fresh model and ends in layoutEntries(), which
 * places the blocks, tiles, halos and the add block. A press on a block's handle runs beginDrag,
 * dragTo and endDrag in the content's coordinates, and layoutEntries() reads the drag object to
 * shift the entries meanwhile. Blocks refer to the strip and through it to the state, so both have
 * to outlive them.
 */
#include "app/widgets/effects_panel/row_device_chain_view.h"

#include "app/ui/app_haptics.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/media_settings.h"
#include "app/ui/tap.h"
#include "app/ui/toggle_accessibility.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/editor_track_detail_ui.h"
#include "app/widgets/effects_panel/effect_chain_entries.h"
#include "app/widgets/effects_panel/effect_chain_panel_parts.h"
#include "app/widgets/effects_panel/row_effects_panel_state.h"
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"
#include "app/widgets/multi_halo.h"
#include "app/widgets/unavailable_effect_tile.h"
#include "embedding/async/run_detached.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tramelo::widgets
{
namespace
{
const juce::Colour stripLightGrey { 0xFFD8DEE4 };
// Serves both as the switch's colour when no accent is set and as the bar on top of a dragged
// block.
const juce::Colour stripSwitchBlue { 0xFF0095FF };

} // namespace

// ---- Switch

DeviceBypassSwitch::DeviceBypassSwitch(std::function<void()> tap) : onTap(std::move(tap))
{
    // Checked once here because mouseUp() and the accessibility action call onTap unchecked; an
    // empty std::function would throw there, in the middle of a tap.
    if (! onTap)
        throw std::invalid_argument("DeviceBypassSwitch needs what a tap does");
    // Matches on, which starts true. A switch that is never told otherwise thus shows its knob at
    // the right without a slide.
    motion.setValue(1.0f);
    motion.onValue = [this](float) { repaint(); };
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

// Changes the picture alone and does not call onTap, so a block can push the state's value in here
// without setting off another bypass change.
void DeviceBypassSwitch::setOn(bool next)
{
    // Each refresh of the strip comes through here, mostly with the value already held; returning
    // early leaves a slide under way untouched.
    if (next == on)
        return;
    on = next;
    motion.animateTo(on ? 1.0f : 0.0f, editorAnimationMs(slideMs));
    repaint();
}

void DeviceBypassSwitch::setAccent(juce::Colour colour)
{
    accent = colour;
    repaint();
}

void DeviceBypassSwitch::paint(juce::Graphics& g)
{
    // The pill keeps its 34 by 18 size inside whatever bounds the switch gets. A block gives it
    // 100 by 22, so the area that takes a tap is wider than what is drawn.
    const auto pill = getLocalBounds().toFloat().withSizeKeepingCentre(34.0f, 18.0f);
    const float t = motion.value();
    g.setColour(juce::Colour(0xFF5A6470).interpolatedWith(accent.value_or(stripSwitchBlue), t));
    g.fillRoundedRectangle(pill, 9.0f);
    const float knob = 14.0f;
    // The knob keeps 2 px to either end: its travel is 34 - 14 - 4 = 16, so its left edge goes
    // from 2 at t = 0 to 18 at t = 1, where its right edge stands at 32 of 34.
    const float x = pill.getX() + 2.0f + t * (pill.getWidth() - knob - 4.0f);
    g.setColour(juce::Colours::white);
    g.fillEllipse(x, pill.getCentreY() - knob / 2.0f, knob, knob);
}

void DeviceBypassSwitch::mouseUp(const juce::MouseEvent& e)
{
    // A still press is a tap however long it was held; a right or middle click is none.
    if (ui::isPrimaryTapOn(*this, e))
        onTap();
}

// Assistive activation takes the same onTap as the mouse. The value is handed over as a getter,
// since on can change while the handler lives.
std::unique_ptr<juce::AccessibilityHandler> DeviceBypassSwitch::createAccessibilityHandler()
{
    return ui::toggleAccessibilityHandler(*this, [this] { return isOn(); }, [this] { onTap(); });
}

// ---- A block

class RowDeviceChainStrip::Content : public juce::Component
{
public:
    // The content takes no clicks itself but lets its children have them, so a press between two
    // blocks is not swallowed by this wide, empty surface.
    Content() { setInterceptsMouseClicks(false, true); }
};


// One effect of the chain. show() replaces the whole model, and the callbacks read model.live when
// they fire, not when they are made, so a block that is kept while the chain is reordered acts on
// its new index.
class RowDeviceChainStrip::DeviceBlock : public juce::Component
{
public:
    struct Model
    {
        // Index into the state's effect names, not the place in the strip. Tiles of missing
        // plug-ins take places too, so with one such tile in front, live index 0 can stand at
        // display position 1.
        std::int64_t live = 0;
        juce::String name;
        std::optional<juce::Colour> accent;
        std::optional<FxGlyph> icon;
        bool active = true, dragging = false, selected = false, chevron = false;
        // These decide whether the remove button, the drag handle and the switch are visible; a
        // hidden one can't be pressed, which is how a block loses that action.
        bool removable = false, draggable = false, switchable = false;
        // Just left through its page's Back; a drag's or the selection's look comes first.
        bool returnHighlighted = false;
    };

    DeviceBlock(RowDeviceChainStrip& s) : strip(s), handle(*this), toggle([this] { async::runDetached(strip.state.toggleDeviceBypass(model.live)); })
    {
        addAndMakeVisible(handle);
        EditorGlassButton::Look look;
        look.radius = 12.0f;
        remove = std::make_unique<EditorGlassButton>(std::make_unique<ui::KitIconView>(ui::KitIcon::close, 14.0f, stripLightGrey), look,
                                                     [this] { async::runDetached(strip.state.confirmRemove(model.live)); });
        remove->setComponentID("device_effect_remove");
        remove->setTooltip(ui::tr("Delete"));
        addAndMakeVisible(*remove);
        addAndMakeVisible(icon);
        addAndMakeVisible(toggle);
        // A finished blend: shownDecoration() then returns decorationTo as it is until show()
        // starts a change.
        blend.setValue(1.0f);
        blend.onValue = [this](float) { repaint(); };
    }

    // Takes the block from its present look to the next one. It runs on each refresh, so a blend
    // is started just when the decoration differs from the one already aimed at.
    void show(const Model& next)
    {
        const auto target = EditorTrackDetailStyle::deviceDecoration(next.accent, next.active, next.dragging, next.selected);
        // The first model is shown at once, as there is no earlier look to blend from;
        // decorationTo is still a default value at that point.
        if (! std::exchange(shownOnce, true))
            decorationTo = target;
        else if (target != decorationTo)
        {
            // The body blends from what it shows now to its new state.
            decorationFrom = shownDecoration();
            // Has to follow the line above, because shownDecoration() mixes towards the old
            // decorationTo. Taken mid-blend, the start is the mixture now on screen, so a quick
            // second change does not jump.
            decorationTo = target;
            blend.setValue(0.0f);
            blend.animateTo(1.0f, EditorPanelStyle::duration());
        }
        model = next;
        const auto content = model.selected ? EditorChromeColours::editorBlue : stripLightGrey;
        handle.setVisible(model.draggable);
        remove->setVisible(model.removable);
        applyEditorContentColour(*remove, content);
        // The glyph is absent for effects without a catalogue category; the name then moves up
        // into its place in paint().
        icon.setVisible(model.icon.has_value());
        if (model.icon.has_value())
            icon.setGlyph(*model.icon, model.selected ? EditorChromeColours::editorBlue : model.accent.value_or(stripLightGrey));
        toggle.setVisible(model.switchable);
        toggle.setOn(model.active);
        resized();
        repaint();
    }

    const Model& getModel() const noexcept { return model; }
    DeviceBypassSwitch& bypassSwitch() noexcept { return toggle; }

    // With the 100 by 120 body, the handle lands at (8, 8) and the remove button at (68, 8), both
    // 24 square. The switch takes y 94 to 116 over the full width, and the icon y 32 to 60.
    void resized() override
    {
        auto body = bodyBounds();
        auto top = body.reduced(8, 8).removeFromTop(24);
        handle.setBounds(top.removeFromLeft(24));
        remove->setBounds(top.removeFromRight(24));
        toggle.setBounds(body.withTrimmedTop(body.getHeight() - 30).reduced(0, 4));
        const auto middle = body.withTrimmedTop(32).withTrimmedBottom(30);
        icon.setBounds(middle.withHeight(28));
    }

    void paint(juce::Graphics& g) override
    {
        const auto body = bodyBounds().toFloat();
        shownDecoration().paint(g, body);
        // The highlight is laid over the decoration, so it has to come after it and before the
        // name, which would otherwise be tinted.
        if (model.returnHighlighted && ! model.selected && ! model.dragging)
        {
            const juce::Colour lightBlue(0xFF8FC8FF);
            g.setColour(lightBlue.withAlpha(0.08f));
            g.fillRoundedRectangle(body.expanded(3.0f), 15.0f);
            g.setColour(lightBlue.withAlpha(0.10f));
            g.fillRoundedRectangle(body, 12.0f);
            g.setColour(lightBlue.withAlpha(0.55f));
            g.drawRoundedRectangle(body.reduced(0.5f), 12.0f, 1.0f);
        }
        const auto content = model.selected ? EditorChromeColours::editorBlue : stripLightGrey;
        // The name's area starts below the handle row at y 32 and ends above the switch at y 90.
        // With an icon another 30 px go, leaving y 62 to 90 for two lines of 12 px text.
        auto text = body.withTrimmedTop(32.0f).withTrimmedBottom(30.0f).reduced(6.0f, 0.0f);
        if (model.icon.has_value())
            text.removeFromTop(30.0f);
        g.setColour(content);
        const juce::Font font(12.0f, juce::Font::bold);
        g.setFont(font);
        g.drawFittedText(ui::withUnspacedLineBreaks(ui::tr(model.name), font, text.getWidth(), 2), text.toNearestInt(), juce::Justification::centredTop, 2, 1.0f);
        if (model.dragging)
        {
            // The mark of the held block: 3 px high and 100 - 2 * 16 = 68 px wide, along the top
            // edge.
            g.setColour(stripSwitchBlue);
            g.fillRoundedRectangle(body.withHeight(3.0f).reduced(16.0f, 0.0f), 1.5f);
        }
        // Drawn from x = 100, outside the body, in the 16 px between this block and the next. It
        // is visible because layoutEntries() makes the component a full slot wide.
        if (model.chevron)
            ui::drawKitIcon(g, ui::KitIcon::chevronRight, { static_cast<float>(blockWidth), body.getCentreY() - 8.0f, 16.0f, 16.0f },
                            stripLightGrey.withAlpha(0.6f));
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        // Reordering belongs to the handle, so a still press on the body is a pick however long it was held.
        if (ui::isPrimaryTapWithin(bodyBounds(), e))
            async::runDetached(strip.state.handleEffectSelected(model.live));
    }

    // The component spans 116 px but the block just 100; a press at x = 105, on the chevron, must
    // not select the effect.
    bool hitTest(int x, int y) override { return bodyBounds().contains(x, y); }

private:
    // Built from the constants and not from getLocalBounds(), which would include the gap to the
    // next block.
    juce::Rectangle<int> bodyBounds() const { return { 0, 0, blockWidth, blockHeight }; }

    // What the block looks like at this moment of the blend. paint() draws it, and show() takes it
    // as the start of the next change.
    EditorDeviceDecoration shownDecoration() const
    {
        const float t = blend.value();
        if (t >= 1.0f || ! decorationFrom.has_value())
            return decorationTo;
        auto d = decorationTo;
        d.fill = EditorChromeColours::blend(decorationFrom->fill, decorationTo.fill, t);
        // A side without a border borrows the other side's colour at alpha 0, so a border fades in
        // or out in its own hue. If neither has one, both ends are transparent.
        const auto fromBorder = decorationFrom->borderColour.value_or(decorationTo.borderColour.value_or(juce::Colours::transparentBlack).withAlpha(0.0f));
        const auto toBorder = decorationTo.borderColour.value_or(fromBorder.withAlpha(0.0f));
        d.borderColour = EditorChromeColours::blend(fromBorder, toBorder, t);
        // The width is not blended: the larger one holds until t reaches 1, so a border that is
        // going away keeps its thickness while it fades.
        d.borderWidth = juce::jmax(decorationFrom->borderWidth, decorationTo.borderWidth);
        return d;
    }

    // The one part of a block that starts a drag. It passes the pointer on to the strip, which
    // owns the drag, and keeps just whether the press counts.
    class Handle : public juce::Component
    {
    public:
        explicit Handle(DeviceBlock& b) : block(b)
        {
            setComponentID("device_effect_drag_handle");
            setMouseCursor(juce::MouseCursor::DraggingHandCursor);
        }
        void paint(juce::Graphics& g) override
        {
            drawFxGlyph(g, FxGlyph::dragHandle, getLocalBounds().toFloat().withSizeKeepingCentre(18.0f, 18.0f),
                        block.model.selected ? EditorChromeColours::editorBlue : stripLightGrey);
        }
        // A right or middle press drags nothing, as on the sliders.
        void mouseDown(const juce::MouseEvent& e) override
        {
            // Remembered for the whole gesture, since the later drag and release events have to be
            // ignored as well after a secondary press.
            pressed = ! ui::isSecondaryClick(e);
            // The point is given in the content's coordinates. The block moves under the pointer
            // during the drag, so a point relative to the handle would shift along with it. The
            // live index is turned into a display position here, as beginDrag() expects.
            if (pressed)
                block.strip.beginDrag(block.strip.state.displayEffectIndex(block.model.live), e.getEventRelativeTo(block.strip.content.get()).position);
        }
        void mouseDrag(const juce::MouseEvent& e) override
        {
            if (pressed)
                block.strip.dragTo(e.getEventRelativeTo(block.strip.content.get()).position);
        }
        void mouseUp(const juce::MouseEvent&) override
        {
            // Clears the flag as it reads it, so one press ends at most one drag. This also runs
            // after a press that beginDrag() turned down, so endDrag() has to cope with no drag
            // held.
            if (std::exchange(pressed, false))
                block.strip.endDrag();
        }

    private:
        DeviceBlock& block;
        bool pressed = false;
    };

    RowDeviceChainStrip& strip;
    Model model;
    // Empty until the first change of look; shownDecoration() then shows decorationTo alone.
    std::optional<EditorDeviceDecoration> decorationFrom;
    EditorDeviceDecoration decorationTo;
    ui::AnimationController blend;
    bool shownOnce = false;
    Handle handle;
    std::unique_ptr<EditorGlassButton> remove;
    FxGlyphView icon { FxGlyph::extension, 26.0f, stripLightGrey };
    DeviceBypassSwitch toggle;
};

// ---- The strip

struct RowDeviceChainStrip::Entry : EffectEntryViews<DeviceBlock>
{
};

// Entries start at x = 2, so the second drag argument is 2 + 116 / 2 = 60, the middle of the first
// slot. The callback lets the drag ask for a new layout on its own, outside a pointer move.
RowDeviceChainStrip::RowDeviceChainStrip(RowEffectsPanelState& s, HaloHighlighter* h, std::function<async::Task<bool>(const juce::String&)> ask)
    : state(s), highlighter(h), confirm(std::move(ask)), content(std::make_unique<Content>()),
      drag(slotWidth, 2.0f + slotWidth / 2.0f, [this] { layoutEntries(); })
{
    setComponentID("row_device_chain");
    // False leaves ownership with the unique_ptr; with true the viewport would delete the content
    // as well.
    scroller.setViewedComponent(content.get(), false);
    // Both bars stay hidden, vertical scrolling is off, and the last flag still lets the strip
    // scroll sideways without a bar.
    scroller.setScrollBarsShown(false, false, false, true);
    // Otherwise the viewport could scroll the content while a handle is dragged, and the block
    // would run away from the pointer.
    scroller.setScrollOnDragMode(juce::Viewport::ScrollOnDragMode::never);
    addAndMakeVisible(scroller);
}

// The blocks and the add block go first, while the content they sit in and the drag object are
// still alive. By member order alone the drag would be destroyed before them.
RowDeviceChainStrip::~RowDeviceChainStrip()
{
    entries.clear();
    addBlock.reset();
}

// With the menu open, 1000 px become 775 and 200 px become 0 rather than negative. The largest int
// passes through unchanged, menu or not.
int RowDeviceChainStrip::areaWidthFor(int available, bool menuOpen) noexcept
{
    if (available == std::numeric_limits<int>::max() || ! menuOpen)
        return available;
    return std::max(0, available - 225);
}

// Counts displayed entries, not live effects: three of them give 3 * 116 = 348 px.
int RowDeviceChainStrip::listWidth() const noexcept { return static_cast<int>(state.displayEffectCount()) * slotWidth; }

// With 9 entries shown the block is still there, with 10 it is gone, even if the state offers
// adding.
bool RowDeviceChainStrip::showsAddBlock() const noexcept { return state.displayEffectCount() < maxEntriesWithAdd && state.offersAdd(); }

juce::Component* RowDeviceChainStrip::entryAt(std::int64_t position) const { return effectEntryViewAt(entries, position); }

// Safe to repeat: entries are matched by key, so an unchanged chain keeps its components. The
// order matters, since the drag is checked against the new entries before the layout reads it.
void RowDeviceChainStrip::refresh()
{
    const auto r = state.inputs().rowIndex;
    const auto& names = state.effectNames();
    const auto count = static_cast<std::int64_t>(names.size());
    // The key of the held entry has to be read before the entries are rearranged below; afterwards
    // the same position may belong to another effect.
    const auto held = effectEntryKeyAt(entries, drag.from());

    // The first callback makes a block, the second a tile for a missing plug-in, and the third
    // fills in a live effect's block. The third captures locals by reference, so it must not be
    // kept beyond this call.
    keepEffectEntriesByKey(
        entries, state.displayEntries(), *content, [this] { return std::make_unique<DeviceBlock>(*this); },
        [this](const EffectChainEntry& w) { return makeUnavailableEffectTile(state, w.slot->snapshot, true, confirm); },
        [&](Entry& entry, const EffectChainEntry& w) {
            // Needs an entry with a live index and a block; neither is checked here.
            const auto i = *w.live;
            DeviceBlock::Model m;
            m.live = i;
            m.name = juce::String::fromUTF8(names[static_cast<std::size_t>(i)].c_str());
            // A slot that looks external gets no category even if its name matches the catalogue,
            // and so neither accent nor icon.
            const auto* category = state.isLikelyExternalEffectSlot(i) ? nullptr : trameloFxCategoryForName(names[static_cast<std::size_t>(i)]);
            if (category != nullptr)
            {
                m.accent = category->colour;
                m.icon = trameloFxIconForName(juce::String(m.name).trim().toStdString());
            }
            m.active = state.isActive(i);
            m.dragging = state.draggingIndex() == i;
            m.selected = state.isSelected(i);
            m.returnHighlighted = state.returnHighlightIndex() == i;
            // Follows the live effects: of three, indices 0 and 1 get a chevron and the last one
            // none. A single effect has no neighbour to point to.
            m.chevron = count >= 2 && i != count - 1;
            m.removable = state.offersRemove();
            m.draggable = state.offersReorder();
            m.switchable = state.offersBypass();
            // This id follows the stable key and stays with the effect, while the switch's id
            // below follows row and index and changes when the effect moves.
            entry.device->setComponentID("device_effect_" + juce::String(w.key));
            entry.device->bypassSwitch().setComponentID("device_effect_bypass_" + juce::String(r) + "_" + juce::String(i));
            entry.device->show(m);
            auto texts = std::vector<std::string> { "tutorial:row:" + std::to_string(r) + ":effect:" + std::to_string(i) };
            for (auto& k : state.effectHaloKeys(i, names[static_cast<std::size_t>(i)]))
                texts.push_back(std::move(k));
            entry.showHalo(*content, highlighter, std::move(texts), 24.0f, "device_effect_halo_");
        });
    // A reload during a drag can put a different effect where the held one was. The old key and
    // the engine instance noted in beginDrag() are the two signs by which the drag is kept or
    // ended.
    endDragWhenItsEntryMoved(drag, entries, held, drag.from() && state.effectInstanceAtPosition(*drag.from()) == draggedInstance);

    if (showsAddBlock())
    {
        // Built once and kept over later refreshes, until showsAddBlock() turns false.
        if (addBlock == nullptr)
        {
                    struct AddFace : juce::Component, ui::PreferredWidth, ui::PreferredHeight
            {
                float getPreferredWidth() const override { return 92.0f; }
                float getPreferredHeight(float) const override { return 72.0f; }
                AddFace()
                {
                    setSize(92, 72);
                    // The face is just a picture; clicks go through it to the action that wraps
                    // it.
                    setInterceptsMouseClicks(false, false);
                }
                void paint(juce::Graphics& g) override
                {
                    auto b = getLocalBounds().toFloat();
                    // The icon has the upper 34 of 72 px, and the label the 38 px left below it.
                    ui::drawKitIcon(g, ui::KitIcon::add, b.removeFromTop(34.0f).withSizeKeepingCentre(26.0f, 26.0f), stripLightGrey);
                    g.setColour(stripLightGrey);
                    g.setFont(juce::Font(12.0f, juce::Font::bold));
                    // Two lines, so a label without spaces (Japanese) still fits the block.
                    const juce::Font font(12.0f, juce::Font::bold);
                    g.setFont(font);
                    g.drawFittedText(ui::withUnspacedLineBreaks(ui::tr("Add Effect"), font, b.getWidth(), 2), b.toNearestInt(), juce::Justification::centredTop, 2, 1.0f);
                }
            };
            EditorPanelAction::Options o;
            o.label = ui::tr("Add Effect");
            o.height = 120.0f;
            o.radius = 24.0f;
            o.onTap = [this] { async::runDetached(state.showAddEffectModal()); };
            auto action = std::make_unique<EditorPanelAction>(std::make_unique<AddFace>(), o);
            // Keeps the action and its halo as siblings with equal bounds, so the halo can lie
            // behind the action and both move as one block.
            struct AddSlot : juce::Component
            {
                std::unique_ptr<juce::Component> action, halo;
                void resized() override
                {
                    // From a 116 by 132 slot this leaves 100 by 122 at y 2: the same top edge,
                    // width and 16 px gap as the effect blocks.
                    const auto b = getLocalBounds().withTrimmedTop(2).withTrimmedRight(16).withTrimmedBottom(8);
                    action->setBounds(b);
                    if (halo != nullptr)
                        halo->setBounds(b);
                }
            };
            auto slot = std::make_unique<AddSlot>();
            slot->setComponentID("device_add_effect");
            // Must be set before the slot gets its bounds, as resized() uses the action unchecked;
            // the halo may be null.
            slot->action = std::move(action);
            slot->halo = effectHaloBehind(highlighter, { "row:" + std::to_string(r) + ":add_effect" }, 24.0f, "device_add_effect_halo");
            // Added before the action, because later children are painted over earlier ones.
            if (slot->halo != nullptr)
                slot->addAndMakeVisible(*slot->halo);
            slot->addAndMakeVisible(*slot->action);
            addBlock = std::move(slot);
            content->addAndMakeVisible(*addBlock);
        }
    }
    else
        addBlock.reset();
    // Comes last, since the content's width depends on whether the add block exists now.
    layoutEntries();
}

// The position is a display position. If the state or the entry does not allow the drag, nothing
// is recorded and later moves have no block to carry.
void RowDeviceChainStrip::beginDrag(std::int64_t position, juce::Point<float> at)
{
    if (! canDragEffectEntry(state, position, entries.size()))
        return;
    ui::AppHaptics::impact(ui::AppHapticImpact::medium);
    drag.begin(position, at.x);
    draggedInstance = state.effectInstanceAtPosition(position);
    // Last on purpose: should the state answer with a rebuild, refresh() reads the drag's position
    // and draggedInstance, which have to be in place by then.
    state.dragStarted(position);
}

void RowDeviceChainStrip::dragTo(juce::Point<float> at)
{
    // Just the horizontal position counts; moving the pointer up or down has no effect on the
    // order.
    if (drag.moveTo(at.x, entries.size()))
        layoutEntries();
}

void RowDeviceChainStrip::endDrag()
{
    const auto moved = drag.end();
    // A reload may have ended the strip's drag where the state, which follows
    // the chain's own indices, still holds its dragging look.
    state.dragEnded();
    if (! moved.has_value())
        return;
    // Runs detached, so the layout below does not wait for the new order; the blocks take it up at
    // the next refresh().
    async::runDetached(state.reorder(moved->first, moved->second));
    layoutEntries();
}

// When the viewport has no use for the wheel, the base class hands it to the parent, so a
// surrounding view can scroll instead.
void RowDeviceChainStrip::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The gaps between blocks and the band under them hit the strip, not its
    // viewport: the wheel there scrolls it as it does over a block.
    if (e.eventComponent != this || ! scroller.useMouseWheelMoveIfNeeded(e.getEventRelativeTo(&scroller), wheel))
        juce::Component::mouseWheelMove(e, wheel);
}

void RowDeviceChainStrip::resized()
{
    scroller.setBounds(getLocalBounds());
    layoutEntries();
}

// Works out each position afresh from the entries, the drag and the add block, so it can run at
// any moment of a drag. It moves components but leaves the order of entries alone.
void RowDeviceChainStrip::layoutEntries()
{
    const int listW = listWidth();
    // Three entries with the add block give 348 + 116 = 464 px of content to scroll over.
    const int total = listW + (addBlock != nullptr ? slotWidth : 0);
    content->setSize(std::max(total, 0), areaHeight);
    for (std::size_t j = 0; j < entries.size(); ++j)
    {
        auto* view = entries[j]->view();
        // The place an entry is shown at now, which differs from j while the others make room for
        // the held block.
        const auto slot = drag.placeOf(static_cast<std::int64_t>(j));
        juce::AffineTransform transform;
        if (drag.drags(static_cast<std::int64_t>(j)))
        {
            const auto offset = drag.offset();
            const float t = drag.raised();
            const float scale = ui::MediaSettings::animationsDisabled() ? 1.0f : liftedScale + 0.02f * t;
            // The scale is applied after the shift, so its centre has to include the offset. For j
            // = 1 and an offset of 30 it is 2 + 116 + 50 + 30 = 198 across and 2 + 60 = 62 down.
            const auto centre = juce::Point<float>(2.0f + static_cast<float>(j) * slotWidth + blockWidth / 2.0f + offset, 2.0f + blockHeight / 2.0f);
            transform = juce::AffineTransform::translation(offset, -4.0f * t).followedBy(juce::AffineTransform::scale(scale, scale, centre.x, centre.y));
            // Lifts the held block over its neighbours, without giving it the keyboard focus.
            view->toFront(false);
        }
        const int x = 2 + static_cast<int>(slot) * slotWidth;
        // A missing tile fills its bounds and so gets 100 px. A block gets the full 116, as it
        // paints its chevron in the last 16.
        view->setBounds(x, 2, slotWidth - (entries[j]->missing != nullptr ? 16 : 0), blockHeight);
        // Set for entries at rest too: the identity transform is what removes the shift and scale
        // from a block that was just released.
        view->setTransform(transform);
        if (entries[j]->halo != nullptr)
        {
            // The halo is a separate component, so it needs the same place and transform to travel
            // with its block.
            entries[j]->halo->setBounds(x, 2, blockWidth, blockHeight);
            entries[j]->halo->setTransform(transform);
        }
    }
    // Stays behind the last slot throughout a drag; it is no drop target.
    if (addBlock != nullptr)
        addBlock->setBounds(listW, 0, slotWidth, listHeight);
}

} // namespace tramelo::widgets
