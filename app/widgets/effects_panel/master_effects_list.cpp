/*
 * Turns the chain held by the panel state into rows of views, and turns presses on those rows into
 * detached tasks on that state. refresh() pulls: it matches the entries to the chain by key, hands
 * a fresh Model to the device tiles and ends in layoutEntries(), the one place that positions
 * rows, halos and the add tile. A drag runs from a tile's handle through beginDrag(), dragTo() and
 * endDrag(), with the shared drag object deciding which row an entry takes. A tile's Model changes
 * only through show(), so a finished task reaches its name and look with the next refresh().
 */
#include "app/widgets/effects_panel/master_effects_list.h"

#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/media_settings.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/effects_panel/effect_chain_entries.h"
#include "app/widgets/effects_panel/effect_chain_panel_parts.h"
#include "app/widgets/effects_panel/master_effects_panel_state.h"
#include "app/widgets/effects_panel/param_page_loader.h"
#include "app/widgets/effects_panel/row_device_chain_view.h"
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"
#include "app/widgets/multi_halo.h"
#include "app/widgets/unavailable_effect_tile.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/scheduler.h"

#include <algorithm>

namespace tramelo::widgets
{
namespace
{
const juce::Colour listLightGrey { 0xFFD8DEE4 };

// Comparable so that show() can tell a changed target from a repeated one and leave a running
// blend alone.
struct TileLook
{
    juce::Colour fill, border;

    bool operator==(const TileLook&) const = default;
    static TileLook blended(const TileLook& from, const TileLook& to, float t)
    {
        return { EditorChromeColours::blend(from.fill, to.fill, t), EditorChromeColours::blend(from.border, to.border, t) };
    }
};

// The return highlight (just left through the page's Back), else a light
// card a little brighter while the effect is on.
TileLook tileLookFor(bool returnHighlighted, bool active)
{
    const juce::Colour lightBlue(0xFF8FC8FF);
    // The highlight wins over the active state, so a bypassed tile just returned from has the same
    // card as an active one; its name is still drawn at 0.6 alpha.
    if (returnHighlighted)
        return { lightBlue.withAlpha(0.16f), lightBlue.withAlpha(0.55f) };
    return active ? TileLook { juce::Colours::white.withAlpha(0.12f), juce::Colours::white.withAlpha(0.10f) }
                  : TileLook { juce::Colours::white.withAlpha(0.06f), juce::Colours::white.withAlpha(0.05f) };
}

} // namespace

class MasterEffectsList::MasterTile : public juce::Component
{
public:
    struct Model
    {
        // Index into the chain's effect names and states. It can change for a kept tile, so the
        // callbacks read it from the model when they run instead of capturing the number.
        std::int64_t live = 0;
        juce::String name;
        bool active = true, returnHighlighted = false;
        bool removable = false, draggable = false, switchable = false;
    };

    explicit MasterTile(MasterEffectsList& l)
        : list(l), handle(*this), toggle([this] { async::runDetached(list.state.chain().toggleDeviceBypass(model.live)); })
    {
        addAndMakeVisible(handle);
        EditorGlassButton::Look look;
        look.radius = 12.0f;
        remove = std::make_unique<EditorGlassButton>(std::make_unique<ui::KitIconView>(ui::KitIcon::close, 14.0f, listLightGrey), look,
                                                     [this] { async::runDetached(list.state.confirmRemove(model.live)); });
        remove->setComponentID("master_effect_remove");
        remove->setTooltip(ui::tr("Delete"));
        addAndMakeVisible(*remove);
        addAndMakeVisible(toggle);
        // A value of 1 means settled. It is set before the listener is attached and before the
        // first show(), so a new tile has no blend to run.
        blend.setValue(1.0f);
        blend.onValue = [this](float) { repaint(); };
    }

    void show(const Model& next)
    {
        const auto target = tileLookFor(next.returnHighlighted, next.active);
        // The first look is taken as it is; a later one that differs is blended in.
        if (! std::exchange(shownOnce, true))
            lookTo = target;
        else if (target != lookTo)
        {
            // Read what is on screen before lookTo and the blend change. A change that arrives
            // halfway through a blend then starts from the mixed colours instead of jumping.
            lookFrom = shownLook();
            lookTo = target;
            blend.setValue(0.0f);
            blend.animateTo(1.0f, editorAnimationMs(lookChangeMs));
        }
        model = next;
        handle.setVisible(model.draggable);
        remove->setVisible(model.removable);
        toggle.setVisible(model.switchable);
        toggle.setOn(model.active);
        // Called directly because the model's flags change the layout even when the tile's bounds
        // stay the same.
        resized();
        repaint();
    }

    void setLifted(float t)
    {
        // layoutEntries() passes a value to the device tiles on every pass, so an unchanged one
        // must not cost a repaint.
        if (t == lifted)
            return;
        lifted = t;
        repaint();
    }

    const Model& getModel() const noexcept { return model; }
    DeviceBypassSwitch& bypassSwitch() noexcept { return toggle; }
    juce::Component& dragHandle() noexcept { return handle; }
    bool looksSettled() const noexcept { return ! blend.isAnimating(); }

    void resized() override
    {
        // The name gets what the controls leave. At 300 by 56 with all three shown, the handle
        // spans x 10 to 34, the remove button 262 to 290, the switch 214 to 258, and the name 42
        // to 206. A control that is off takes no width here, though remove and the switch keep
        // their full size around that point, which is unseen because show() hid them.
        auto b = getLocalBounds().reduced(10, 0);
        handle.setBounds(b.removeFromLeft(model.draggable ? 24 : 0));
        remove->setBounds(b.removeFromRight(model.removable ? 28 : 0).withSizeKeepingCentre(28, 28));
        b.removeFromRight(4);
        toggle.setBounds(b.removeFromRight(model.switchable ? 44 : 0).withSizeKeepingCentre(44, 28));
        nameArea = b.reduced(8, 4);
    }

    void paint(juce::Graphics& g) override
    {
        const auto body = getLocalBounds().toFloat().reduced(1.0f);
        if (lifted > 0.0f)
        {
            // The raised card of a dragged tile: a drop shadow 8 px down, a soft blue glow, a slate body.
            juce::Path shape;
            shape.addRoundedRectangle(body, 16.0f);
            juce::DropShadow(juce::Colours::black.withAlpha(0.45f * lifted), 18, { 0, 8 }).drawForPath(g, shape);
            juce::DropShadow(juce::Colour(0xFF4DA3FF).withAlpha(0.30f * lifted), 14, {}).drawForPath(g, shape);
            g.setColour(juce::Colour(0xFF1C2733));
            g.fillPath(shape);
            g.setColour(juce::Colours::white.withAlpha(0.30f));
            g.strokePath(shape, juce::PathStrokeType(1.0f));
        }
        else
        {
            const auto look = shownLook();
            g.setColour(look.fill);
            g.fillRoundedRectangle(body, 14.0f);
            g.setColour(look.border);
            g.drawRoundedRectangle(body.reduced(0.5f), 14.0f, 1.0f);
        }
        g.setColour(listLightGrey.withAlpha(model.active ? 1.0f : 0.6f));
        g.setFont(juce::Font(13.0f, juce::Font::bold));
        g.drawFittedText(ui::tr(model.name), nameArea, juce::Justification::centredLeft, 2, 1.0f);
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        // The page opens at once; the panel's loader checks the index when it reads the parameters.
        // Reordering belongs to the handle, so a still press is a tap however long it was held.
        if (ui::isPrimaryTapOn(*this, e))
            async::runDetached(list.state.chain().paramPage().openPluginParams(model.live));
    }

private:
    TileLook shownLook() const
    {
        // A finished blend, or a tile that has not yet changed its look, shows the target itself.
        const float t = blend.value();
        if (t >= 1.0f || ! lookFrom.has_value())
            return lookTo;
        return TileLook::blended(*lookFrom, lookTo, t);
    }

    // Starts a drag only after a long press, so a flick over it scrolls the page instead.
    class Handle : public juce::Component
    {
    public:
        explicit Handle(MasterTile& t) : tile(t)
        {
            setComponentID("master_effect_drag_handle");
            setMouseCursor(juce::MouseCursor::DraggingHandCursor);
        }
        // The pending timer's callback captures this handle, so it must not outlive it.
        ~Handle() override { cancelPress(); }
        void paint(juce::Graphics& g) override
        {
            drawFxGlyph(g, FxGlyph::dragHandle, getLocalBounds().toFloat().withSizeKeepingCentre(18.0f, 18.0f), listLightGrey);
        }
        void mouseDown(const juce::MouseEvent& e) override
        {
            cancelPress();
            dragging = false;
            // A right or middle press held lifts nothing.
            if (ui::isSecondaryClick(e))
                return;
            // Measured in the list's coordinates: the tile itself moves and scales during the
            // drag, so its own coordinates would shift under the pointer.
            pressedAt = e.getEventRelativeTo(&tile.list).position;
            pressTimer = async::Scheduler::current().postAfter(EditorGlassButton::longPressTime, [this] {
                // The timer has fired, so its id is dropped first; a later cancelPress() then has
                // nothing stale to cancel.
                pressTimer.reset();
                auto& l = tile.list;
                // The tile knows its live index, while the drag counts display positions, which
                // include the tiles of missing plug-ins.
                l.beginDrag(l.state.chain().displayEffectIndex(tile.model.live), pressedAt);
                // beginDrag() can refuse. Then no position is held, and the later moves and the
                // release do nothing to the list.
                dragging = l.dragPosition().has_value();
            });
        }
        void mouseDrag(const juce::MouseEvent& e) override
        {
            const auto at = e.getEventRelativeTo(&tile.list).position;
            // Before the lift, travel beyond 8 px gives up the long press: 7 px straight down
            // keeps it waiting, 9 px ends it. After the lift, the same movement drags the tile.
            if (dragging)
                tile.list.dragTo(at);
            else if (at.getDistanceFrom(pressedAt) > 8.0f)
                cancelPress();
        }
        void mouseUp(const juce::MouseEvent&) override
        {
            // A release before the long press has run its time must not lift the tile afterwards.
            cancelPress();
            if (std::exchange(dragging, false))
                tile.list.endDrag();
        }

    private:
        void cancelPress()
        {
            // The member is emptied as the id is taken, so calling this again is harmless.
            if (pressTimer.has_value())
                async::Scheduler::current().cancelTimer(*std::exchange(pressTimer, std::nullopt));
        }
        MasterTile& tile;
        std::optional<async::Scheduler::TimerId> pressTimer;
        juce::Point<float> pressedAt;
        bool dragging = false;
    };

    MasterEffectsList& list;
    Model model;
    // Empty until the first change of look; from then on, the colours the latest blend started
    // from.
    std::optional<TileLook> lookFrom;
    TileLook lookTo;
    ui::AnimationController blend;
    bool shownOnce = false;
    float lifted = 0.0f;
    juce::Rectangle<int> nameArea;
    Handle handle;
    std::unique_ptr<EditorGlassButton> remove;
    DeviceBypassSwitch toggle;
};

// A struct of its own, not an alias, because the header declares Entry as a nested struct and
// holds pointers to it.
struct MasterEffectsList::Entry : EffectEntryViews<MasterTile>
{
};

// The drag works with a row pitch of 64 px (56 + 8) and half a tile, 28 px. Its callback lays the
// rows out again.
MasterEffectsList::MasterEffectsList(MasterEffectsPanelState& s, HaloHighlighter* h, std::function<async::Task<bool>(const juce::String&)> ask)
    : state(s), highlighter(h), confirm(std::move(ask)), drag(tileHeight + tileGap, tileHeight / 2.0f, [this] { layoutEntries(); })
{
    setComponentID("master_effects_list");
    // The list itself takes no clicks, so those in the gaps between tiles pass through, while its
    // children still get theirs.
    setInterceptsMouseClicks(false, true);
}

// The views go first, while the whole list is still there. Left to member order, the drag would be
// destroyed before the tiles that refer to this list.
MasterEffectsList::~MasterEffectsList()
{
    entries.clear();
    addTile.reset();
}

juce::Component* MasterEffectsList::entryAt(std::int64_t position) const { return effectEntryViewAt(entries, position); }

int MasterEffectsList::listHeight() const noexcept
{
    // Gaps lie only between tiles: three take 3 * 56 + 2 * 8 = 184 px, and an empty list takes 0.
    const auto n = static_cast<int>(entries.size());
    return n == 0 ? 0 : n * tileHeight + (n - 1) * tileGap;
}

int MasterEffectsList::contentHeight() const noexcept
{
    // Three tiles with the add tile make 184 + 4 + 48 = 236 px. With no tiles the gap is dropped
    // too, leaving 48. This must agree with where layoutEntries() puts the add tile.
    return listHeight() + (addTile != nullptr ? (entries.empty() ? 0 : addTileGap) + addTileHeight : 0);
}

void MasterEffectsList::refresh()
{
    auto& chain = state.chain();
    const auto& names = chain.effectNames();
    // Taken before the entries are matched anew, since afterwards the same position may hold
    // another entry.
    const auto held = effectEntryKeyAt(entries, drag.from());

    keepEffectEntriesByKey(
        entries, chain.displayEntries(), *this, [this] { return std::make_unique<MasterTile>(*this); },
        [&](const EffectChainEntry& w) { return makeUnavailableEffectTile(chain, w.slot->snapshot, false, confirm); },
        [&](Entry& entry, const EffectChainEntry& w) {
            const auto i = *w.live;
            MasterTile::Model m;
            m.live = i;
            m.name = juce::String::fromUTF8(names[static_cast<std::size_t>(i)].c_str());
            m.active = chain.isActive(i);
            m.returnHighlighted = chain.returnHighlightIndex() == i;
            m.removable = chain.offersRemove();
            m.draggable = chain.offersReorder();
            m.switchable = chain.offersBypass();
            // The tile is identified by its stable key but its switch by the live index, so the
            // switch's ID changes when the effect moves in the chain.
            entry.device->setComponentID("master_effect_" + juce::String(w.key));
            entry.device->bypassSwitch().setComponentID("master_effect_bypass_" + juce::String(i));
            entry.device->show(m);
            entry.showHalo(*this, highlighter, chain.effectHaloKeys(i, names[static_cast<std::size_t>(i)]), 14.0f, "master_effect_halo_");
        });
    // The last argument is true only while a drag is held and the instance at its starting
    // position is still the one beginDrag() noted. Without a drag, the position is not
    // dereferenced.
    endDragWhenItsEntryMoved(drag, entries, held, drag.from() && chain.effectInstanceAtPosition(*drag.from()) == draggedInstance);

    if (state.showsAddTile())
    {
        // Built once and kept over later refreshes; its presence is also what contentHeight() and
        // showsAddTile() go by.
        if (addTile == nullptr)
        {
            // A plus icon and the label on one line.
            struct AddFace : juce::Component, ui::PreferredWidth, ui::PreferredHeight
            {
                const float iconSize = 18.0f, gap = 6.0f;
                // Lets presses through to the action that wraps this face.
                AddFace() { setInterceptsMouseClicks(false, false); }
                static juce::Font font() { return juce::Font(13.0f, juce::Font::bold); }
                // Measured with the same font and translated text that paint() uses, so the label
                // fits the width asked for.
                float getPreferredWidth() const override { return iconSize + gap + font().getStringWidthFloat(ui::tr("Add Effect")) + 2.0f; }
                float getPreferredHeight(float) const override { return 24.0f; }
                void paint(juce::Graphics& g) override
                {
                    auto row = getLocalBounds().toFloat();
                    ui::drawKitIcon(g, ui::KitIcon::add, row.removeFromLeft(iconSize).withSizeKeepingCentre(iconSize, iconSize), listLightGrey);
                    row.removeFromLeft(gap);
                    g.setColour(listLightGrey);
                    g.setFont(font());
                    g.drawFittedText(ui::tr("Add Effect"), row.toNearestInt(), juce::Justification::centredLeft, 1, 1.0f);
                }
            };
            EditorPanelAction::Options o;
            o.label = ui::tr("Add Effect");
            o.height = static_cast<float>(addTileHeight);
            o.radius = 14.0f;
            o.onTap = [this] { async::runDetached(state.chain().showAddEffectModal()); };
            addTile = std::make_unique<EditorPanelAction>(std::make_unique<AddFace>(), o);
            addTile->setComponentID("add_effect");
            addAndMakeVisible(*addTile);
        }
    }
    else
        addTile.reset();
    // Last, because it needs both the final entries and the decision about the add tile.
    layoutEntries();
}

void MasterEffectsList::beginDrag(std::int64_t position, juce::Point<float> at)
{
    if (! canDragEffectEntry(state.chain(), position, entries.size()))
        return;
    drag.begin(position, at.y);
    // Remembered so that refresh() can tell whether the held position still belongs to the same
    // effect.
    draggedInstance = state.chain().effectInstanceAtPosition(position);
    layoutEntries();
}

void MasterEffectsList::dragTo(juce::Point<float> at)
{
    if (drag.moveTo(at.y, entries.size()))
        layoutEntries();
}

void MasterEffectsList::endDrag()
{
    // Yields the start and drop positions, or nothing when there is no move to report; the chain
    // is then left alone.
    const auto moved = drag.end();
    if (! moved.has_value())
        return;
    async::runDetached(state.chain().reorder(moved->first, moved->second));
    layoutEntries();
}

void MasterEffectsList::resized() { layoutEntries(); }

// Gives each entry the row the drag assigns it, then shifts the held one by a transform. Safe to
// repeat, since the result depends on the current state and not on the previous layout.
void MasterEffectsList::layoutEntries()
{
    const int w = getWidth();
    const int pitch = tileHeight + tileGap;
    for (std::size_t j = 0; j < entries.size(); ++j)
    {
        auto* view = entries[j]->view();
        const auto slot = drag.placeOf(static_cast<std::int64_t>(j));
        juce::AffineTransform transform;
        float raised = 0.0f;
        if (drag.drags(static_cast<std::int64_t>(j)))
        {
            const auto offset = drag.offset();
            raised = drag.raised();
            const float scale = ui::MediaSettings::animationsDisabled() ? 1.0f : 1.0f + liftedScaleGrowth * raised;
            // The centre of the tile after the shift, so the growth is even on both sides. For row
            // 1, an offset of 40 and a width of 300 it is (150, 132); fully raised, the scale is
            // 1.018 and the tile about 305 px wide.
            const auto centre = juce::Point<float>(w / 2.0f, static_cast<float>(j) * pitch + tileHeight / 2.0f + offset);
            transform = juce::AffineTransform::translation(0.0f, offset).followedBy(juce::AffineTransform::scale(scale, scale, centre.x, centre.y));
            // Keeps the value above zero so that paint() picks the raised card from the first
            // moment of the lift. The scale is already computed and stays unaffected.
            raised = std::max(raised, 0.001f);
            // Puts the held tile above its neighbours without taking the keyboard focus.
            view->toFront(false);
        }
        const auto bounds = juce::Rectangle<int>(0, static_cast<int>(slot) * pitch, w, tileHeight);
        view->setBounds(bounds);
        // Set for resting tiles too: the identity transform clears what an earlier drag left
        // behind.
        view->setTransform(transform);
        if (entries[j]->device != nullptr)
            entries[j]->device->setLifted(raised);
        if (entries[j]->halo != nullptr)
        {
            // The halo is a separate view, so it needs the same bounds and transform to stay
            // around its tile.
            entries[j]->halo->setBounds(bounds);
            entries[j]->halo->setTransform(transform);
        }
    }
    // Placed from the resting height of the list, so it stays put during a drag: at y 188 below
    // three tiles, at 0 when there are none.
    if (addTile != nullptr)
        addTile->setBounds(0, listHeight() + (entries.empty() ? 0 : addTileGap), w, addTileHeight);
}

} // namespace tramelo::widgets
