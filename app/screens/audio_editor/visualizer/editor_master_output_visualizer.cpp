/*
 * Shows the master output analyzer as one clickable picture and turns clicks, keys and
 * accessibility actions into calls on the visualizer state. The state calls back through two
 * services: one leads to refresh(), which hands the painter a new picture and rewrites the texts,
 * the other opens the mode menu. A menu row closes the dropdown's route with its mode, and that
 * result comes back later and is passed to the state. The surface owns the painter, which is only
 * borrowed here, and the state is destroyed first because its callbacks reach into this view.
 */
#include "app/screens/audio_editor/visualizer/editor_master_output_visualizer.h"

#include "app/l10n/l10n.h"
#include "app/ui/animation_controller.h"
#include "app/ui/app_haptics.h"
#include "app/ui/kit_text.h"
#include "app/ui/route.h"
#include "app/ui/tap.h"
#include "app/widgets/dropdown_rows.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "app/widgets/tramelo_glass_dropdown.h"

#include <utility>

namespace tramelo
{
namespace
{

// The strings are UTF-8, while juce::String's plain char constructor expects ASCII and would
// garble translated labels.
juce::String text(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

constexpr int menuRowHeight = 52;

// One entry of the mode menu; a click closes the dropdown with its mode.
class ModeMenuRow : public juce::Component
{
public:
    ModeMenuRow(TopBarVisualizerMode m, juce::String l, bool isCurrent)
        : mode(m), current(isCurrent),
          label(l, { .size = 15.0f, .semibold = isCurrent, .colour = juce::Colours::white.withAlpha(0.92f),
                     .justification = juce::Justification::centredLeft, .singleLineShrinkToFit = true })
    {
        setTitle(l);
        // Without this the label would take the clicks that mouseUp() of the row waits for.
        label.setInterceptsMouseClicks(false, false);
        addAndMakeVisible(label);
        if (current)
        {
            // Set before the animation starts, so that its steps repaint the tick. Only the
            // current mode's row has one to fade in.
            checkFade.onValue = [this](float) { repaint(); };
            checkFade.animateTo(1.0f, checkFadeMs);
        }
    }

    void resized() override
    {
        // Mirrors the geometry in paint(). At 260 by 52 the insets leave 236 by 36; the square
        // tile and its gap take 48 and the tick 20, so the label is 168 wide.
        auto area = getLocalBounds().reduced(12, 8);
        area.removeFromLeft(area.getHeight() + 12);
        area.removeFromRight(20);
        label.setBounds(area);
    }

    void setHighlighted(bool lit)
    {
        // Stores the new state and compares it with the old one, so setting the same value again
        // costs no repaint.
        if (std::exchange(highlighted, lit) != lit)
            repaint();
    }

    void paint(juce::Graphics& g) override
    {
        if (highlighted)
        {
            g.setColour(juce::Colours::white.withAlpha(0.08f));
            g.fillRoundedRectangle(getLocalBounds().toFloat().reduced(4.0f, 2.0f), 16.0f);
        }
        // Keep these insets in step with resized(), or the tile and the tick would run into the
        // label.
        auto area = getLocalBounds().toFloat().reduced(12.0f, 8.0f);
        const auto tile = area.removeFromLeft(area.getHeight());
        g.setColour(juce::Colours::white.withAlpha(0.14f));
        g.fillRoundedRectangle(tile, 9.0f);
        // A 36 wide tile loses 26 % on each side, about 9.4, which leaves an icon box of roughly
        // 17.
        paintIcon(g, tile.reduced(tile.getWidth() * 0.26f));
        area.removeFromLeft(12.0f);
        const auto check = area.removeFromRight(20.0f);
        if (current)
        {
            // The fade scales the tick's final opacity: halfway through it is drawn at 0.46.
            g.setColour(juce::Colours::white.withAlpha(0.92f * checkFade.value()));
            juce::Path tick;
            const auto c = check.withSizeKeepingCentre(14.0f, 14.0f);
            tick.startNewSubPath(c.getX(), c.getCentreY());
            tick.lineTo(c.getX() + c.getWidth() * 0.4f, c.getBottom() - 2.0f);
            tick.lineTo(c.getRight(), c.getY() + 2.0f);
            g.strokePath(tick, juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    void mouseUp(const juce::MouseEvent& event) override
    {
        // A press that slides off the row before its release chooses nothing. The mode becomes the
        // route's result, which showModeMenu() receives.
        if (! ui::isSecondaryClick(event) && getLocalBounds().contains(event.getPosition()))
            ui::Route::popFrom(*this, mode);
    }

private:
    void paintIcon(juce::Graphics& g, juce::Rectangle<float> r) const
    {
        g.setColour(juce::Colours::white.withAlpha(0.85f));
        juce::Path p;
        switch (mode)
        {
            case TopBarVisualizerMode::spectrum:
                p.startNewSubPath(r.getX(), r.getBottom());
                p.lineTo(r.getX() + r.getWidth() * 0.3f, r.getY() + r.getHeight() * 0.3f);
                p.lineTo(r.getX() + r.getWidth() * 0.6f, r.getY() + r.getHeight() * 0.7f);
                p.lineTo(r.getRight(), r.getY());
                break;
            case TopBarVisualizerMode::bars:
                // The bars are 0.4, 0.7 and 1.0 of the box high and start at 0, 0.38 and 0.76 of
                // its width; the last one, 0.24 wide, ends exactly at the right edge.
                for (int i = 0; i < 3; ++i)
                    g.fillRect(r.getX() + i * r.getWidth() * 0.38f, r.getBottom() - r.getHeight() * (0.4f + 0.3f * i), r.getWidth() * 0.24f,
                               r.getHeight() * (0.4f + 0.3f * i));
                // The bars are already filled, so the stroke below the switch is skipped.
                return;
            case TopBarVisualizerMode::meter:
                // Angles run clockwise from the top, so -1.5 to 1.5 radians is almost a half
                // ellipse standing on the bottom edge. The new sub-path after it keeps the needle
                // from being joined to the arc.
                p.addCentredArc(r.getCentreX(), r.getBottom(), r.getWidth() / 2, r.getHeight(), 0.0f, -1.5f, 1.5f, true);
                p.startNewSubPath(r.getCentreX(), r.getBottom());
                p.lineTo(r.getRight() - r.getWidth() * 0.2f, r.getY() + r.getHeight() * 0.3f);
                break;
            case TopBarVisualizerMode::scope: p.addEllipse(r); break;
            case TopBarVisualizerMode::waveform:
                p.startNewSubPath(r.getX(), r.getCentreY());
                // The control points lie outside the box, but the curve goes only half the way to
                // them: its peak is at 0.1 and its trough at 0.9 of the height.
                p.quadraticTo(r.getX() + r.getWidth() * 0.25f, r.getY() - r.getHeight() * 0.3f, r.getCentreX(), r.getCentreY());
                p.quadraticTo(r.getX() + r.getWidth() * 0.75f, r.getBottom() + r.getHeight() * 0.3f, r.getRight(), r.getCentreY());
                break;
        }
        g.strokePath(p, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    static constexpr int checkFadeMs = 110;

    TopBarVisualizerMode mode;
    bool current;
    bool highlighted = false;
    ui::KitText label;
    ui::AnimationController checkFade;
};

// The rows of the modes; the keys' highlight lights one row.
class ModeMenu : public juce::Component, public widgets::DropdownRows
{
public:
    ModeMenu(const L10nContext& context, TopBarVisualizerMode current)
    {
        // Rows are made in the order of topBarVisualizerModes, which chooseRow() relies on to turn
        // a row index back into a mode.
        for (const auto mode : topBarVisualizerModes)
            addAndMakeVisible(rows.emplace_back(std::make_unique<ModeMenuRow>(mode, text(topBarVisualizerModeLabel(context, mode)), mode == current)).get());
        // Comes last because setSize() triggers resized(), which places the rows that exist by
        // then. Three rows would need 3 * 52 + 2 = 158.
        setSize(260, static_cast<int>(rows.size()) * menuRowHeight + static_cast<int>(rows.size()) - 1);
    }

    void resized() override
    {
        int y = 0;
        for (auto& row : rows)
        {
            row->setBounds(0, y, getWidth(), menuRowHeight);
            y += menuRowHeight + 1;
        }
    }

    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        // Each line fills the one pixel gap that resized() leaves above a row, so the first row
        // has none.
        for (std::size_t i = 1; i < rows.size(); ++i)
            g.fillRect(12, rows[i]->getY() - 1, getWidth() - 24, 1);
    }

private:
    int rowCount() const override { return static_cast<int>(rows.size()); }
    // The row must be a valid index, from 0 to rowCount() - 1; it is not checked here.
    void chooseRow(int row) override { ui::Route::popFrom(*this, topBarVisualizerModes[static_cast<std::size_t>(row)]); }
    void highlightChanged() override
    {
        // Goes over all rows so that the previously lit one goes dark; an index that matches no
        // row leaves the whole menu unlit.
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i]->setHighlighted(highlightedRow() == static_cast<int>(i));
    }

    std::vector<std::unique_ptr<ModeMenuRow>> rows;
};

} // namespace

EditorMasterOutputVisualizer::EditorMasterOutputVisualizer(MeterBus& meters, bool active, ui::AppLifecycle& lifecycle, L10nContext c)
    : context(std::move(c))
{
    setComponentID("editor_master_output_visualizer");
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // A Tab stop; a click leaves the keys where they were (Space stays the transport's).
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    auto painter = std::make_unique<TopBarMasterVisualizerPainter>();
    // Taken before the surface becomes the owner, and valid as long as the surface lives.
    picturePainter = painter.get();
    surface = std::make_unique<widgets::EditorVisualizerSurface>(std::move(painter));
    // The surface covers the whole view, so it must let clicks through to the handlers here.
    surface->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(*surface);
    // Created after the painter and surface, which the changed callback uses through refresh().
    visualizerState = std::make_unique<TopBarMasterVisualizerState>(
        meters, active, lifecycle,
        TopBarMasterVisualizerState::Services { .changed = [this] { refresh(); }, .showModeMenu = [this] { showModeMenu(); } });
    // A view under construction has no parent yet, so isShowing() is false here.
    visualizerState->setTickersEnabled(isShowing());
    // Needed even if the state already reported a change while it was being built, since refresh()
    // does nothing until visualizerState is set.
    refresh();
}

EditorMasterOutputVisualizer::~EditorMasterOutputVisualizer()
{
    // Explicit, so that the state ends while the painter, surface and context still exist,
    // whatever the order of the members.
    visualizerState.reset();
}

void EditorMasterOutputVisualizer::update(MeterBus& meters, bool active)
{
    visualizerState->update(meters, active);
}

void EditorMasterOutputVisualizer::setContext(L10nContext next)
{
    // The texts are translated when they are set, so a new context shows only after a refresh.
    context = std::move(next);
    refresh();
}

void EditorMasterOutputVisualizer::refresh()
{
    // Covers a callback that arrives while the state is being constructed or destroyed; the
    // pointer is null in both cases.
    if (visualizerState == nullptr)
        return;
    setTitle(text(L10n::translate(context, "Master output analyzer")));
    picturePainter->setPicture(TopBarMasterVisualizerPicture::of(*visualizerState));
    const auto mode = visualizerState->mode();
    setTooltip(text(topBarVisualizerModeLabel(context, mode)) + juce::String::fromUTF8(" \u2022 ") + text(L10n::translate(context, "Switch to")) +
               " " + text(topBarVisualizerModeLabel(context, nextTopBarVisualizerMode(mode))));
    setDescription(accessibleValue());
    setHelpText(accessibleHint());
}

// Serves both the description and the accessibility handler's value, so the two cannot differ.
// Needs a state, which refresh() makes sure of before calling.
juce::String EditorMasterOutputVisualizer::accessibleValue() const
{
    return text(topBarVisualizerModeLabel(context, visualizerState->mode()));
}

juce::String EditorMasterOutputVisualizer::accessibleHint() const
{
    return text(L10n::translate(context, "Switch to")) + " " +
           text(topBarVisualizerModeLabel(context, nextTopBarVisualizerMode(visualizerState->mode()))) + ". " +
           text(L10n::translate(context, "Hold to choose analyzer."));
}

void EditorMasterOutputVisualizer::resized()
{
    surface->setBounds(getLocalBounds());
}

void EditorMasterOutputVisualizer::mouseDown(const juce::MouseEvent& event)
{
    // A right click opens the mode menu; a middle click is no press at all.
    if (event.mods.isPopupMenu())
        visualizerState->secondaryTap();
    else if (! ui::isSecondaryClick(event))
        visualizerState->tapDown();
}

void EditorMasterOutputVisualizer::mouseUp(const juce::MouseEvent& event)
{
    // A secondary press sent no tapDown(), so its release must not send a tapUp().
    if (ui::isSecondaryClick(event))
        return;
    // Sent wherever the button is released, so a press that ends outside is still closed. Only a
    // release inside goes on to count as a tap.
    visualizerState->tapUp();
    if (getLocalBounds().contains(event.getPosition()))
        visualizerState->tap();
}

bool EditorMasterOutputVisualizer::keyPressed(const juce::KeyPress& key)
{
    // A hold's release outside the view leaves its mark on the next tap, not on a key.
    if (keys.takePress(key, true, [this] { visualizerState->cycleMode(); }))
        return true;
    // Shift+F10 is the usual keyboard equivalent of a right click and takes the same call. For
    // other keys the false result lets JUCE offer the press to the parent components.
    if (key == juce::KeyPress(juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0))
        visualizerState->secondaryTap();
    else
        return false;
    return true;
}

void EditorMasterOutputVisualizer::showModeMenu()
{
    ui::AppHaptics::selectionClick();
    widgets::GlassDropdownOptions options;
    options.minWidth = 234.0f;
    options.maxWidth = 292.0f;
    options.preferredHeight = 262.0f;
    options.radius = 24.0f;
    widgets::showTrameloGlassDropdown<TopBarVisualizerMode>(*this, buildModeMenu(context, visualizerState->mode()), options)
        .then([alive = self](std::optional<TopBarVisualizerMode> chosen) {
            // The answer arrives after this method has returned, when the view may be gone, so
            // alive is tested before anything is reached through it. Without a chosen mode, or
            // with the view no longer showing, the mode stays as it is.
            if (alive != nullptr && chosen && alive->isShowing())
                alive->visualizerState->chooseMode(*chosen);
        });
}

// The caller gets ownership as a plain component, as ModeMenu is known only inside this file.
std::unique_ptr<juce::Component> EditorMasterOutputVisualizer::buildModeMenu(const L10nContext& context, TopBarVisualizerMode current)
{
    return std::make_unique<ModeMenu>(context, current);
}

std::unique_ptr<juce::AccessibilityHandler> EditorMasterOutputVisualizer::createAccessibilityHandler()
{
    // Read-only: assistive tools can read the mode here but change it only through the actions
    // below. The reference holds because the component owns its accessibility handler.
    struct Value : juce::AccessibilityTextValueInterface
    {
        explicit Value(EditorMasterOutputVisualizer& v) : view(v) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return view.accessibleValue(); }
        void setValueAsString(const juce::String&) override {}
        EditorMasterOutputVisualizer& view;
    };
    juce::AccessibilityActions actions;
    // Calls cycleMode() directly, as a key press does, since this action has no press and release
    // to pass on.
    actions.addAction(juce::AccessibilityActionType::press, [this] { visualizerState->cycleMode(); });
    actions.addAction(juce::AccessibilityActionType::showMenu, [this] { visualizerState->secondaryTap(); });
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::button, std::move(actions),
                                                        juce::AccessibilityHandler::Interfaces { std::make_unique<Value>(*this) });
}

} // namespace tramelo
