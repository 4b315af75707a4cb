/*
 * Builds the dock's component tree once in the constructor, then keeps it and only changes its
 * state. update() stores the inputs, refreshes the undo/redo row, the add button and the badge,
 * and ends in resized(), which places the row from editorDockRowGeometry(). A history change takes
 * a shorter path, through the subscription to buildUndoRedo(). Three animation controllers feed
 * their values back into the tree: one turns the add icon, one fades the badge, and one scales it
 * by running the layout again.
 */
#include "app/screens/audio_editor/dock/editor_dock_view.h"

#include "app/core/start_without_waiting.h"
#include "app/screens/audio_editor/dock/editor_dock.h"
#include "app/screens/audio_editor/dock/tablet_desktop_round_button.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/frame/editor_frame_layers.h"
#include "app/ui/media_settings.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_bottom_ui.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/halo.h"

#include <algorithm>

namespace tramelo
{
namespace
{
using widgets::EditorBottomGlassControl;
using widgets::EditorBottomIcon;
using widgets::EditorBottomIconKind;

const juce::Colour pillTint { 0x4DF4F4F4 };
// The fourth value lies above 1, so the curve runs past its target and then settles back.
constexpr ui::Curve easeOutBack { 0.175f, 0.885f, 0.32f, 1.275f };
// The alpha a disabled icon should end up with on screen. apply() divides it by the button's own
// alpha: at 0.5 the content gets 0.64, and 0.5 x 0.64 is 0.32 again. The floor of 0.01 there keeps
// a fully transparent button from dividing by zero.
constexpr float disabledIconAlpha = 0.32f;

// A 1 x 32 line, white at 14 %.
class DockDivider final : public juce::Component
{
public:
    DockDivider() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colours::white.withAlpha(0.14f));
        g.fillRect(getLocalBounds().toFloat().withSizeKeepingCentre(1.0f, 32.0f));
    }
};

// The undo and redo segments, side by side with the divider between them.
// They are updated in place: a history change can come from inside a tap.
class UndoRedoRow final : public juce::Component
{
public:
    // Kept for the life of the row. apply() hands a step to its button or withholds it, depending
    // on the history state.
    struct Steps
    {
        std::function<void()> undo, redo, undoHistory, redoHistory;
    };

    explicit UndoRedoRow(Steps s) : steps(std::move(s))
    {
        undoButton = segment(EditorBottomIconKind::undo, "daw.transport.undo");
        redoButton = segment(EditorBottomIconKind::redo, "daw.transport.redo");
        addAndMakeVisible(divider);
    }

    void show(const EditorUndoRedoState& s)
    {
        // Named at every update, so a change of language reaches them.
        apply(*undoButton, s.undo, steps.undo, steps.undoHistory, ui::tr("Undo"));
        apply(*redoButton, s.redo, steps.redo, steps.redoHistory, ui::tr("Redo"));
    }

    void resized() override
    {
        // One pixel goes to the divider, and redo takes the odd pixel if there is one: a width of
        // 100 gives undo 0-49, the divider at 49 and redo 50 px from 50 on.
        const int half = (getWidth() - 1) / 2;
        undoButton->setBounds(0, 0, half, getHeight());
        divider.setBounds(half, 0, 1, getHeight());
        redoButton->setBounds(half + 1, 0, getWidth() - half - 1, getHeight());
    }

private:
    // Starts with default options, so a segment has no label or action until the first show().
    std::unique_ptr<EditorBottomGlassControl> segment(EditorBottomIconKind kind, const char* id)
    {
        auto control = std::make_unique<EditorBottomGlassControl>(std::make_unique<EditorBottomIcon>(kind), EditorBottomGlassControl::Options {});
        control->setComponentID(id);
        addAndMakeVisible(*control);
        return control;
    }

    // Starts from the control's present options, so that only the label and the three callbacks
    // change. A null callback is how a segment loses its action; the history gestures depend on
    // offersHistory and not on enabled.
    static void apply(EditorBottomGlassControl& control, const EditorUndoRedoSegmentState& s, const std::function<void()>& step,
                      const std::function<void()>& history, const juce::String& label)
    {
        auto o = control.getOptions();
        o.label = label;
        o.onTap = s.enabled ? step : nullptr;
        o.onLongPress = s.offersHistory ? history : nullptr;
        o.onSecondaryTap = s.offersHistory ? history : nullptr;
        // The bounds set by resized() are put back after update(), so new options can't change the
        // segment's place in the row.
        const auto size = control.getBounds();
        control.update(std::move(o));
        control.setBounds(size);
        // A disabled icon shows at 32 % in all: a button without a tap already dims itself.
        control.getContent().setAlpha(s.enabled ? 1.0f : std::min(1.0f, disabledIconAlpha / std::max(0.01f, control.getAlpha())));
    }

    Steps steps;
    std::unique_ptr<EditorBottomGlassControl> undoButton, redoButton;
    DockDivider divider;
};

// Centres its one child at the child's own size (the add icon turns in it).
class CentredIcon final : public juce::Component
{
public:
    explicit CentredIcon(std::unique_ptr<juce::Component> c) : icon(std::move(c))
    {
        setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*icon);
    }
    void resized() override
    {
        // Uses the size the icon already has, so the icon must be sized before it is handed in, as
        // bottomIcon() does.
        icon->setBounds(getLocalBounds().withSizeKeepingCentre(icon->getWidth(), icon->getHeight()));
        // The turn's pivot is the icon's centre, which has just moved, so the transform must be
        // made again.
        applyTurn();
    }
    // Counted in whole turns: 0.125 is 45 degrees.
    void setTurn(float turns)
    {
        turn = turns;
        applyTurn();
    }
    juce::Component& child() noexcept { return *icon; }

private:
    void applyTurn()
    {
        // getBounds() leaves the component's own transform out, so each call replaces the former
        // turn instead of adding to it.
        const auto c = icon->getBounds().toFloat().getCentre();
        icon->setTransform(juce::AffineTransform::rotation(turn * juce::MathConstants<float>::twoPi, c.x, c.y));
    }
    std::unique_ptr<juce::Component> icon;
    float turn = 0.0f;
};

std::unique_ptr<juce::Component> bottomIcon(EditorBottomIconKind kind)
{
    auto icon = std::make_unique<EditorBottomIcon>(kind);
    const auto size = EditorBottomIcon::occupiedSize(kind);
    icon->setSize(juce::roundToInt(size.x), juce::roundToInt(size.y));
    return std::make_unique<CentredIcon>(std::move(icon));
}

// The add button's box: the round button and the badge, unclipped.
class AddAnchor final : public juce::Component
{
public:
    AddAnchor()
    {
        setComponentID("bottom_add_button_anchor");
        setInterceptsMouseClicks(false, true);
    }
};
} // namespace

EditorDockView::EditorDockView(EditorDock& d, EditorUndoManager& u, widgets::HaloHighlighter& h) : dock(d), undoManager(u), highlighter(h)
{
    setComponentID("audio_editor_bottom_dock");
    setInterceptsMouseClicks(false, true);
    // Two nested parts: leftBox has the width the layout grants, while leftGroup inside it keeps
    // its full size and is shrunk by a transform.
    leftBox = std::make_unique<juce::Component>();
    leftBox->setInterceptsMouseClicks(false, true);
    leftGroup = std::make_unique<juce::Component>();
    leftGroup->setInterceptsMouseClicks(false, true);
    leftBox->addAndMakeVisible(*leftGroup);
    transportSlot = std::make_unique<EditorLayerSlot>("bottom_transport_pill_slot");
    metronome = std::make_unique<EditorLayerSlot>("bottom_metronome_slot");
    loop = std::make_unique<EditorLayerSlot>("bottom_loop_slot");
    chatSlot = std::make_unique<EditorLayerSlot>("bottom_chat_bar_anchor");
    mixSlot = std::make_unique<EditorLayerSlot>("bottom_mix_button_anchor");
    leftGroup->addAndMakeVisible(*transportSlot);
    for (auto* c : { leftBox.get(), metronome.get(), loop.get(), chatSlot.get(), mixSlot.get() })
        addAndMakeVisible(*c);

    addAnchor = std::make_unique<AddAnchor>();
    auto control = buildTabletDesktopRoundButton(false, bottomIcon(EditorBottomIconKind::add), [this] { dock.handleBottomAddButtonTap(); }, ui::tr("Add"));
    // The raw pointers are taken before the control moves into the halo, which owns it from then
    // on. They are valid as long as addHalo keeps it.
    addControl = control.get();
    addControl->setComponentID("bottom_add_button");
    addIcon = &addControl->getContent();
    addHalo = std::make_unique<widgets::Halo>(highlighter, widgets::HaloKey("tutorial:add_button"), std::move(control), 24.0f);
    addAnchor->addAndMakeVisible(*addHalo);
    // updateBadge() builds its options afresh with these same values, so a change here has to be
    // made there too.
    widgets::EditorGroupingCountBadge::Options badgeOptions;
    badgeOptions.highlighted = true;
    badgeOptions.minWidth = 24.0f;
    badgeOptions.horizontalPadding = 7.0f;
    badge = std::make_unique<widgets::EditorGroupingCountBadge>(badgeOptions);
    // The badge overlaps the corner of the add button; clicks on it must fall through to the
    // button.
    badge->setInterceptsMouseClicks(false, false);
    badge->setComponentID("bottom_add_button_badge");
    addAndMakeVisible(*addAnchor);
    // Above the add button and outside its box, so not its child.
    addAndMakeVisible(*badge);

    // Maps 0..1 to an eighth of a turn. addIconTurns() in the header uses the same factor, and the
    // two must agree.
    addTurn.onValue = [this](float v) {
        if (auto* icon = dynamic_cast<CentredIcon*>(addIcon))
            icon->setTurn(v * 0.125f);
    };
    badgeOpacity.onValue = [this](float v) { badge->setAlpha(v); };
    // The scale is applied in resized(), around a centre worked out there, so each new value runs
    // the whole layout.
    badgeScale.onValue = [this](float) { resized(); };
    // The badge starts small and transparent, and stays so until updateBadge() animates it towards
    // the dock's values.
    badgeScale.setValue(0.72f);
    badgeOpacity.setValue(0.0f);

    auto row = std::make_unique<UndoRedoRow>(UndoRedoRow::Steps {
        [this] { startWithoutWaiting(dock.performEditorUndo(), "Undo"); },
        [this] { startWithoutWaiting(dock.performEditorRedo(), "Redo"); }, [this] { dock.showUndoHistorySheet(); },
        [this] { dock.showRedoHistorySheet(); } });
    // Kept as a plain Component because UndoRedoRow is local to this source file; buildUndoRedo()
    // casts it back, so nothing else may be stored here.
    undoRedoRow = row.get();
    // The last component to be made. resized() takes a non-null undoRedo as the sign that the
    // whole tree exists, so new children belong above this line.
    undoRedo = std::make_unique<widgets::EditorBottomGlassSurface>(std::move(row), pillTint, 24.0f);
    undoRedo->setComponentID("daw.transport.undo_redo_pill");
    leftGroup->addAndMakeVisible(*undoRedo);
    // The subscription is the last member declared, so it is destroyed before the components its
    // callback touches.
    historyChanges = undoManager.listen([this] { buildUndoRedo(); });
    buildUndoRedo();
}

// Defined here, where the badge's type is complete; the header only declares it, and unique_ptr
// needs the full type to delete it.
EditorDockView::~EditorDockView() = default;

void EditorDockView::buildUndoRedo() { static_cast<UndoRedoRow*>(undoRedoRow)->show(dock.undoRedoState()); }

void EditorDockView::update(const Inputs& inputs)
{
    in = inputs;
    buildUndoRedo();
    // Works on a copy of the current options, so the tap handler and the size survive. The tint
    // does not follow the selected flag by itself, so both are set together.
    addControl->update([&] {
        auto o = addControl->getOptions();
        o.label = ui::tr("Add");
        o.selected = in.addActionsPanelOpen;
        o.glassColor = tabletDesktopRoundButtonTint(in.addActionsPanelOpen);
        return o;
    }());
    // Either an expanded chat or an open actions panel turns the icon; it turns back once both are
    // closed.
    addTurn.animateTo(in.chatExpanded || in.addActionsPanelOpen ? 1.0f : 0.0f, widgets::editorAnimationMs(180), ui::Curves::easeOutCubic);
    // Comes before the layout, because a new count can change the badge's preferred width, which
    // resized() reads.
    updateBadge();
    // Called directly: the window width, the panel width and the alignment can change the layout
    // while the dock's own size stays the same.
    resized();
}

void EditorDockView::updateBadge()
{
    const bool still = ui::MediaSettings::animationsDisabled();
    const auto look = dock.groupingBadge(still);
    auto options = widgets::EditorGroupingCountBadge::Options {};
    options.label = juce::String(dock.groupingBadgeCount());
    options.highlighted = true;
    options.minWidth = 24.0f;
    options.horizontalPadding = 7.0f;
    badge->update(options);
    // The title is what accessibility clients read for the badge.
    badge->setTitle(options.label);
    badgeOpacity.animateTo(look.opacity, widgets::editorAnimationMs(120), ui::Curves::linear);
    badgeScale.animateTo(look.scale, widgets::editorAnimationMs(140), easeOutBack);
}

void EditorDockView::resized()
{
    if (undoRedo == nullptr)
        return; // still being made
    const double maxWidth = std::max(0, getWidth() - 2 * paddingX);
    rowGeometry = editorDockRowGeometry(maxWidth, in.windowWidth, in.leftPanelWidth);
    const auto& g = rowGeometry;
    // At the dock's standard height of 68 both cases give 10. They part in a taller dock: at 100
    // the row sits at 42 when aligned to the bottom and at 26 when centred.
    const int rowTop = in.alignToBottom ? getHeight() - paddingY - 48 : (getHeight() - 48) / 2;
    const double left = paddingX;

    // The left group at its own size, scaled down into its box, centre-left.
    const double groupWidth = g.leftGroupWidth();
    leftBox->setBounds(juce::Rectangle<double>(left, rowTop, g.leftBoxWidth, 48.0).toNearestInt());
    leftGroup->setBounds(0, 0, juce::roundToInt(groupWidth), 48);
    undoRedo->setBounds(0, 0, static_cast<int>(EditorDockRowGeometry::undoRedoPillWidth), 48);
    transportSlot->setBounds(juce::roundToInt(EditorDockRowGeometry::undoRedoPillWidth + g.gap), 0,
                             static_cast<int>(EditorDockRowGeometry::transportPillWidth), 48);
    // Shrinks but never enlarges: a 400 px group in a 300 px box gets 0.75, a 200 px group stays
    // at 1.
    const float scale = groupWidth > 0.0 ? static_cast<float>(std::min(1.0, g.leftBoxWidth / groupWidth)) : 1.0f;
    // The pivot at the left edge and half the height keeps the group left-aligned and centred: at
    // 0.75 it is 36 px tall, from 6 to 42.
    leftGroup->setTransform(juce::AffineTransform::scale(scale, scale, 0.0f, 24.0f));

    // The right group: metronome, loop, chat slot (the rest), mix and add.
    double x = left + g.leftBoxWidth + g.spacer;
    const double right = left + maxWidth;
    // Advances x past each control and its gap, so the order of the calls is the order on screen.
    const auto place = [&](juce::Component& c, double w) {
        c.setBounds(juce::Rectangle<double>(x, rowTop, w, 48.0).toNearestInt());
        x += w + g.gap;
    };
    place(*metronome, 48.0);
    place(*loop, 48.0);
    // Holds back room for mix and add, each with a gap before it. With x at 400, right at 1000 and
    // a gap of 8, the chat gets 600 - 112 = 488.
    const double chatRoom = std::max(0.0, right - x - 2.0 * (g.gap + 48.0));
    // std::clamp needs chatMinWidth to be no greater than chatMaxWidth. Room beyond the maximum is
    // split evenly on both sides: 488 with a maximum of 400 leaves 44 on each.
    const double chatWidth = std::clamp(chatRoom, g.chatMinWidth, g.chatMaxWidth);
    chatSlot->setBounds(juce::Rectangle<double>(x + (chatRoom - chatWidth) / 2.0, rowTop, chatWidth, 48.0).toNearestInt());
    x += std::max(chatRoom, chatWidth) + g.gap;
    place(*mixSlot, 48.0);
    addAnchor->setBounds(juce::Rectangle<double>(x, rowTop, 48.0, 48.0).toNearestInt());
    addHalo->setBounds(0, 0, 48, 48);

    // The badge: its top-right corner 5 px above and 4 px right of the button's.
    const int badgeWidth = juce::roundToInt(badge->getPreferredWidth());
    // The badge is a child of the dock like addAnchor, so both share coordinates. With the
    // anchor's right edge at 1000 and a 24 px badge, it spans 980 to 1004.
    badge->setBounds(addAnchor->getRight() + 4 - badgeWidth, addAnchor->getY() - 5, badgeWidth, 24);
    const float s = badgeScale.value();
    // Scaling about the badge's own centre makes it grow in place; the corner offsets above hold
    // exactly at scale 1.
    badge->setTransform(juce::AffineTransform::scale(s, s, badge->getBounds().toFloat().getCentreX(), badge->getBounds().toFloat().getCentreY()));
}

} // namespace tramelo
