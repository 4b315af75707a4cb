/*
 * Turns the current state of the clip gestures into three floating button bars and sends presses
 * on them back to those gestures. Each build makes a list of actions per bar, gives it to the bar
 * with a signature, then sets bounds and visibility. A bar compares the signature with the last
 * one to decide between keeping its buttons with new taps and making new buttons. The taps hold a
 * reference to the gestures object, so it has to outlive them or be replaced by another build. A
 * mouse listener on the surrounding component closes the region bar when a press lands elsewhere.
 */
#include "app/screens/audio_timeline_pro/timeline_clip_popups.h"

#include "app/core/start_without_waiting.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/ui/curves.h"
#include "app/ui/kit_icon.h"
#include "app/ui/tap.h"
#include "app/widgets/editor_popup_ui.h"

#include <cmath>
#include <numeric>

namespace tramelo
{
namespace
{
using Action = TimelineClipGestures::ClipPopupAction;

constexpr juce::uint32 white = 0xFFF4F4F4;
constexpr juce::uint32 mint = 0xFF8FE3C0;
constexpr juce::uint32 lightGrey = 0xFFC9CCD1;
constexpr juce::uint32 lightRed = 0xFFFF8A8A;
constexpr float popupRadius = 18.0f;
constexpr float iconSize = 18.0f;
// Multiplies the tint's own alpha, so an already translucent tint gets fainter still.
constexpr float disabledOpacity = 0.45f;

struct ActionLook
{
    // Search key for lookOf; the table's order matters only for its fallback.
    Action action;
    // Untranslated text: build translates it for display and also uses it as it stands in the
    // signature.
    const char* label;
    // Becomes the button's component ID; an empty key leaves the ID unset.
    const char* key;
    TimelinePopupIcon icon;
    juce::uint32 tint;
};

constexpr ActionLook actionLooks[] = {
    { Action::openPianoRoll, "Open piano roll", "selected_clip_popup_open_piano_roll", TimelinePopupIcon::pianoRoll, mint },
    { Action::copy, "Copy", "", TimelinePopupIcon::copy, white },
    { Action::placeClone, "Place clone", "", TimelinePopupIcon::clone, white },
    { Action::clipSettings, "Clip settings", "selected_clip_popup_clip_settings", TimelinePopupIcon::settings, white },
    { Action::openSynth, "Open synth", "selected_clip_popup_open_instrument_ui", TimelinePopupIcon::synth, mint },
    { Action::splitAtPlayhead, "Split at playhead", "selected_clip_popup_split_at_playhead", TimelinePopupIcon::split, white },
    { Action::createSampler, "Create sampler", "selected_clip_popup_sampler", TimelinePopupIcon::sampler, lightGrey },
    { Action::pitchLab, "Virud Izi", "selected_clip_popup_pitch_lab", TimelinePopupIcon::pitch, mint },
    { Action::replaceSamplerSource, "Replace sampler source", "selected_clip_popup_replace_sampler_source", TimelinePopupIcon::replace,
      lightGrey },
    { Action::glueClips, "Glue clips", "selected_clip_popup_glue", TimelinePopupIcon::glue, white },
    { Action::deleteClips, "Delete", "", TimelinePopupIcon::remove, lightRed },
};

// Linear search through the table. An action without a row gets the entry at index 1, which is
// Copy, so moving rows around changes that fallback.
const ActionLook& lookOf(Action action)
{
    for (const auto& look : actionLooks)
        if (look.action == action)
            return look;
    return actionLooks[1];
}

// Rounds position and size separately, so a right edge can land a pixel away from where rounding
// the edge itself would put it: x 10.4 and width 10.4 give 10 to 20, though the exact edge is
// 20.8.
juce::Rectangle<int> pixels(const juce::Rectangle<double>& r) { return r.toNearestInt(); }

void strokeRounded(juce::Graphics& g, juce::Rectangle<float> r, float radius, float thickness)
{
    g.drawRoundedRectangle(r, radius, thickness);
}
} // namespace

// The unit comes from the width alone and serves both axes, so a box that isn't square gets an
// icon that doesn't match its height. An 18 px box gives a unit of 1 and 1.6 px lines; a 36 px box
// gives 2 and 3.2 px.
void drawTimelinePopupIcon(juce::Graphics& g, TimelinePopupIcon icon, juce::Rectangle<float> box, juce::Colour colour)
{
    // Drawn on an 18-unit grid inside the box.
    const float u = box.getWidth() / 18.0f;
    const auto at = [&](float x, float y) { return juce::Point<float>(box.getX() + x * u, box.getY() + y * u); };
    // Takes position and size in grid units and maps both corners, so callers must not scale these
    // by u. Corner radii and line widths bypass this helper and are multiplied by u where they are
    // used.
    const auto rect = [&](float x, float y, float w, float h) { return juce::Rectangle<float>(at(x, y), at(x + w, y + h)); };
    const float line = 1.6f * u;
    g.setColour(colour);
    // Each enumerator has its own case and there is no default, so a compiler that checks enum
    // switches can point out a newly added icon.
    switch (icon)
    {
        case TimelinePopupIcon::pianoRoll:
            strokeRounded(g, rect(2, 3, 14, 12), 2 * u, line);
            // Centres of the two short keys, 1.6 units wide: the first spans 5.7 to 7.3 and hangs
            // from the frame's top edge at 3 down to 10.
            for (float x : { 6.5f, 11.5f })
                g.fillRect(rect(x - 0.8f, 3, 1.6f, 7));
            break;
        case TimelinePopupIcon::copy:
            strokeRounded(g, rect(6, 6, 9, 10), 1.5f * u, line);
            strokeRounded(g, rect(3, 2, 9, 10), 1.5f * u, line);
            break;
        case TimelinePopupIcon::clone:
            strokeRounded(g, rect(3, 3, 12, 12), 2 * u, line);
            g.fillRect(rect(8.2f, 6, 1.6f, 6));
            g.fillRect(rect(6, 8.2f, 6, 1.6f));
            break;
        case TimelinePopupIcon::settings:
            g.drawEllipse(rect(3, 3, 12, 12), line);
            g.fillEllipse(rect(7, 7, 4, 4));
            break;
        case TimelinePopupIcon::synth:
            strokeRounded(g, rect(2, 4, 14, 10), 2 * u, line);
            g.drawEllipse(rect(5, 7, 4, 4), line);
            g.fillRect(rect(11, 7, 2.5f, 1.6f));
            g.fillRect(rect(11, 10, 2.5f, 1.6f));
            break;
        case TimelinePopupIcon::split:
            g.fillRect(rect(8.2f, 1, 1.6f, 16));
            strokeRounded(g, rect(2, 5, 4.5f, 8), 1 * u, line);
            strokeRounded(g, rect(11.5f, 5, 4.5f, 8), 1 * u, line);
            break;
        case TimelinePopupIcon::sampler:
            // The bars start at 3, 6.3, 9.6 and 12.9, so the last one ends at 14.7.
            for (int i = 0; i < 4; ++i)
                g.fillRect(rect(3.0f + static_cast<float>(i) * 3.3f, 4, 1.8f, 10));
            break;
        case TimelinePopupIcon::pitch:
        {
            juce::Path wave;
            wave.startNewSubPath(at(2, 9));
            // The two curves meet at the centre (9, 9). Their control points (7, 2) and (11, 16)
            // mirror each other around it, which keeps the join free of a kink; moving one means
            // moving the other.
            wave.cubicTo(at(5, 2), at(7, 2), at(9, 9));
            wave.cubicTo(at(11, 16), at(13, 16), at(16, 9));
            g.strokePath(wave, juce::PathStrokeType(line, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            break;
        }
        case TimelinePopupIcon::replace:
        {
            juce::Path arrows;
            // An arrow is added as a closed outline, with the shaft's thickness, head width and
            // head length, so the pair is filled and not stroked.
            arrows.addArrow({ at(3, 6), at(15, 6) }, line, 4 * u, 3 * u);
            arrows.addArrow({ at(15, 12), at(3, 12) }, line, 4 * u, 3 * u);
            g.fillPath(arrows);
            break;
        }
        case TimelinePopupIcon::glue:
            // The first link ends at 9.5 and the second starts at 8.5, and this one unit of
            // overlap makes them look joined.
            strokeRounded(g, rect(1.5f, 6, 8, 6), 3 * u, line);
            strokeRounded(g, rect(8.5f, 6, 8, 6), 3 * u, line);
            break;
        case TimelinePopupIcon::remove:
            g.fillRect(rect(3, 4, 12, 1.6f));
            g.fillRect(rect(7, 2, 4, 1.6f));
            strokeRounded(g, rect(4.5f, 5.5f, 9, 10.5f), 1.5f * u, line);
            break;
        case TimelinePopupIcon::paste:
            strokeRounded(g, rect(3.5f, 3, 11, 13), 1.5f * u, line);
            g.fillRoundedRectangle(rect(6.5f, 1.5f, 5, 3), 1 * u);
            break;
        case TimelinePopupIcon::add: ui::drawKitIcon(g, ui::KitIcon::add, box, colour); break;
    }
}

// ---- Button

TimelineClipPopupButton::TimelineClipPopupButton(TimelinePopupIcon i, juce::Colour t, const std::string& label, const std::string& key,
                                                 std::function<void()> onTap, bool showsLabel)
    : icon(i), tint(t), text(label), tap(std::move(onTap)), labelShown(showsLabel)
{
    if (! key.empty())
        setComponentID(key);
    if (! juce::String(label).trim().isEmpty())
        setTooltip(label);
    setTitle(label);
    // Tests the member, since the parameter onTap was moved from in the initialiser list.
    setEnabled(static_cast<bool>(tap));
}

// Swaps the action without touching the look. The old state is read before the move, and a repaint
// is asked for only when the button goes between enabled and disabled, so rebuilds that change
// nothing visible cost no drawing.
void TimelineClipPopupButton::setTap(std::function<void()> onTap)
{
    const bool wasEnabled = isEnabledAction();
    tap = std::move(onTap);
    setEnabled(isEnabledAction());
    if (wasEnabled != isEnabledAction())
        repaint();
}

void TimelineClipPopupButton::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (isMouseOver() && isEnabledAction())
    {
        g.setColour(juce::Colours::white.withAlpha(0.08f));
        g.fillRoundedRectangle(bounds.reduced(2.0f), 10.0f);
    }
    const auto colour = isEnabledAction() ? tint : tint.withMultipliedAlpha(disabledOpacity);
    if (! labelShown)
        return drawTimelinePopupIcon(g, icon, bounds.withSizeKeepingCentre(iconSize, iconSize), colour);
    const juce::Font font(14.0f);
    const float textWidth = font.getStringWidthFloat(text);
    // Icon, 6 px gap and text are centred as one block, at least 4 px from either side. In a 156
    // px button, a 100 px text makes a block of 124 px. A 140 px text would need 164 px, so the
    // block is held to 148 px and the text gets 124 px, ending in an ellipsis.
    const float contentWidth = iconSize + 6.0f + textWidth;
    auto content = bounds.withSizeKeepingCentre(std::min(contentWidth, bounds.getWidth() - 8.0f), bounds.getHeight());
    // Each removeFromLeft shortens content, so icon, gap and text have to be taken in this order.
    drawTimelinePopupIcon(g, icon, content.removeFromLeft(iconSize).withSizeKeepingCentre(iconSize, iconSize), colour);
    content.removeFromLeft(6.0f);
    g.setColour(colour);
    g.setFont(font);
    g.drawText(text, content, juce::Justification::centredLeft, true);
}

void TimelineClipPopupButton::mouseUp(const juce::MouseEvent& e)
{
    // The check on tap comes first because calling an empty std::function throws.
    if (tap && ui::isPrimaryTapOn(*this, e))
        guardedTimelineCall("clip popup action", tap);
}

// ---- Bar

class TimelineClipPopupBar::Row : public juce::Component
{
public:
    // The row itself takes no clicks but its buttons do, so a press between or beside them isn't
    // caught here.
    explicit Row(float separator) : separatorHeight(separator) { setInterceptsMouseClicks(false, true); }

    // Destroys the old buttons, so pointers obtained earlier from buttons() dangle afterwards. The
    // three vectors are filled in step and must stay equally long, as resized reads them by one
    // index.
    void setActions(std::vector<Action> next)
    {
        buttons.clear();
        widths.clear();
        heights.clear();
        for (auto& a : next)
        {
            buttons.push_back(std::make_unique<TimelineClipPopupButton>(a.icon, a.tint, a.label, a.key, std::move(a.onTap), a.showsLabel));
            widths.push_back(a.width);
            heights.push_back(a.height);
            addAndMakeVisible(*buttons.back());
        }
        // Called directly because new buttons need bounds even when the row's own size hasn't
        // changed.
        resized();
    }

    // Three 42 px actions total 126 px. In a 150 px bar they keep their width and start at x 12;
    // in a 100 px bar the scale is about 0.79, each gets about 33 px and x starts at 0. The check
    // for a positive total keeps an empty row from dividing by zero.
    void resized() override
    {
        const float total = std::accumulate(widths.begin(), widths.end(), 0.0f);
        // A bar narrower than its actions squeezes them alike.
        const float scale = total > 0.0f && total > static_cast<float>(getWidth()) ? static_cast<float>(getWidth()) / total : 1.0f;
        // Narrower actions sit in the middle of their bar.
        float x = std::max(0.0f, (static_cast<float>(getWidth()) - total * scale) / 2.0f);
        const float barHeight = static_cast<float>(getHeight());
        for (std::size_t i = 0; i < buttons.size(); ++i)
        {
            const float w = widths[i] * scale;
            // A requested height is capped at the bar's and centred: 34 px in a 40 px bar leaves 3
            // px above and below.
            const float h = heights[i] > 0.0f ? std::min(heights[i], barHeight) : barHeight;
            buttons[i]->setBounds(juce::Rectangle<float>(x, (barHeight - h) / 2.0f, w, h).toNearestInt());
            x += w;
        }
    }

    // Drawn after the buttons so a hover highlight can't cover the lines. Starting at index 1 puts
    // a line at the left edge of every button but the first, so a single button has none.
    void paintOverChildren(juce::Graphics& g) override
    {
        if (separatorHeight <= 0.0f)
            return;
        g.setColour(juce::Colours::white.withAlpha(0.18f));
        for (std::size_t i = 1; i < buttons.size(); ++i)
            g.fillRect(juce::Rectangle<float>(static_cast<float>(buttons[i]->getX()) - 0.5f, (static_cast<float>(getHeight()) - separatorHeight) / 2.0f,
                                              1.0f, separatorHeight));
    }

    std::vector<std::unique_ptr<TimelineClipPopupButton>> buttons;
    // Requested sizes, kept unscaled so that a bar squeezed once gets its full widths back when it
    // grows.
    std::vector<float> widths, heights;
    float separatorHeight;
};

TimelineClipPopupBar::TimelineClipPopupBar(const juce::String& id, float separatorHeight)
{
    setComponentID(id);
    auto content = std::make_unique<Row>(separatorHeight);
    row.reset(content.release());
    // The surface shows the row without owning it: the bar keeps it.
    struct Borrowed : juce::Component
    {
        explicit Borrowed(juce::Component& c) : child(c) { addAndMakeVisible(child); setInterceptsMouseClicks(false, true); }
        void resized() override { child.setBounds(getLocalBounds()); }
        juce::Component& child;
    };
    // The surface owns the Borrowed wrapper, and the wrapper only refers to the row. A JUCE parent
    // doesn't delete its children, so the row is freed once, by the bar.
    surface = std::make_unique<widgets::EditorPopupSurface>(std::make_unique<Borrowed>(*row), ui::EdgeInsets::all(0.0f), popupRadius);
    setInterceptsMouseClicks(false, true);
    shield.addAndMakeVisible(*surface);
    shield.setContent(surface.get());
    addAndMakeVisible(shield);
    // Matches the initial shown == false, so a first request to stay hidden can return early from
    // setShown.
    setAlpha(0.0f);
    setVisible(false);
    // Visibility follows the fade's value, so a bar that is closing stays visible until its alpha
    // reaches 0.
    fade.onValue = [this](float v) {
        setAlpha(v);
        setVisible(v > 0.0f);
    };
}

TimelineClipPopupBar::~TimelineClipPopupBar()
{
    // The callback captures this, so it is cleared before the members go. The surface follows
    // while the row its wrapper refers to still exists.
    fade.onValue = nullptr;
    surface.reset();
}

// With an equal signature and count only the taps are taken over; icons, tints, labels, keys and
// sizes of the kept buttons stay as they were.
void TimelineClipPopupBar::setActions(std::vector<Action> actions, const std::vector<std::string>& signature)
{
    if (signature == shownSignature && actions.size() == row->buttons.size())
    {
        // The same buttons stay, so a press on one survives the rebuilds it causes.
        for (std::size_t i = 0; i < actions.size(); ++i)
            row->buttons[i]->setTap(std::move(actions[i].onTap));
        return;
    }
    shownSignature = signature;
    row->setActions(std::move(actions));
}

void TimelineClipPopupBar::setShown(bool next, bool sampleDragActive, const ui::ValueNotifier<bool>* sampleDragNotifier, bool fades)
{
    // Presses pass through while hidden and while a sample drag is over it.
    shield.setIgnoring(! next || sampleDragActive);
    // A shared_ptr with an empty owner: it points at the notifier without keeping it alive, so the
    // notifier must outlive its use by the shield.
    shield.setNotifier(sampleDragNotifier == nullptr ? nullptr
                                              : std::shared_ptr<const ui::ValueNotifier<bool>>(std::shared_ptr<void>(), sampleDragNotifier));
    if (next == shown)
        return;
    shown = next;
    // Shown anew over whatever the timeline draws there now.
    if (shown)
        surface->retakeFrost();
    if (! fades)
        return fade.setValue(shown ? 1.0f : 0.0f);
    fade.animateTo(shown ? 1.0f : 0.0f, fadeMs, ui::Curves::easeOut);
}

void TimelineClipPopupBar::finishFade()
{
    // Jumps to the end of whichever direction is under way, fully opaque or hidden.
    fade.setValue(shown ? 1.0f : 0.0f);
}

// The pointers are borrowed and last only until setActions builds new buttons.
std::vector<TimelineClipPopupButton*> TimelineClipPopupBar::buttons() const
{
    std::vector<TimelineClipPopupButton*> out;
    for (const auto& b : row->buttons)
        out.push_back(b.get());
    return out;
}

void TimelineClipPopupBar::resized()
{
    shield.setBounds(getLocalBounds());
}

// ---- The three popups

struct TimelineClipPopups::OutsideTap : juce::MouseListener
{
    explicit OutsideTap(TimelineClipPopups& p) : popups(p) {}
    // The listener also hears presses on nested children, whose coordinates are their own, so the
    // position is converted to the popup's parent before it is compared with the popup's bounds.
    // Presses inside are left to the popup's button.
    void mouseDown(const juce::MouseEvent& e) override
    {
        if (gestures == nullptr || ! gestures->regionPopupOpen())
            return;
        auto& popup = popups.region;
        if (popup.getParentComponent() == nullptr)
            return;
        const auto at = e.getEventRelativeTo(popup.getParentComponent()).getPosition();
        if (! popup.getBounds().contains(at))
            gestures->dismissInstrumentLaneRegionPopup();
    }
    TimelineClipPopups& popups;
    // Borrowed and refreshed by each build; null until the first one, when presses are ignored.
    TimelineClipGestures* gestures = nullptr;
    // The component this listener is registered with, or null; kept so the registration can be
    // undone.
    juce::Component* watched = nullptr;
};

TimelineClipPopups::TimelineClipPopups() : outsideTap(std::make_unique<OutsideTap>(*this)) {}

TimelineClipPopups::~TimelineClipPopups()
{
    // Unregisters before outsideTap is freed, or the component would go on calling a deleted
    // listener.
    if (outsideTap->watched != nullptr)
        outsideTap->watched->removeMouseListener(outsideTap.get());
}

void TimelineClipPopups::finishFades()
{
    for (auto* bar : { &selected, &paste, &region })
        bar->finishFade();
}

void TimelineClipPopups::build(TimelineClipGestures& gestures, const AudioCanvasTimeline& view, double width, double height)
{
    const auto tr = [&](const char* text) { return L10n::translate(view.l10n, text); };
    const bool dragging = view.sampleDragActive;

    // Selected-clip popup
    const auto layout = gestures.selectedClipPopupLayout(width, height);
    std::vector<TimelineClipPopupBar::Action> actions;
    std::vector<std::string> signature;
    for (const auto action : layout.actions)
    {
        const auto& look = lookOf(action);
        // The action is captured by value because the loop variable is gone by the time of a
        // press.
        std::function<void()> tap = [&gestures, action] { gestures.runSelectedClipPopupAction(action); };
        if (! gestures.clipPopupActionRuns(action))
            tap = nullptr;
        // A disabled action is marked with a dash, such as "Copy-", so a change of state makes new
        // buttons. This has to run before the next line moves tap away.
        signature.push_back(std::string(look.label) + (tap ? "" : "-"));
        actions.push_back({ look.icon, juce::Colour(look.tint), tr(look.label), look.key, std::move(tap) });
    }
    selected.setActions(std::move(actions), signature);
    selected.setBounds(pixels(layout.bounds));
    selected.setShown(layout.visible, dragging, view.sampleDragNotifier);

    // Paste popup
    const auto pasteBounds = gestures.pastePopupBounds(width);
    // A read-only project keeps its clipboard: it can still be cleared.
    std::function<void()> placeClone = [&gestures] { gestures.placeCloneFromPastePopup(); };
    if (! gestures.clipPopupActionRuns(Action::placeClone))
        placeClone = nullptr;
    // The signature is constant, so after the first build the two buttons stay and only their taps
    // change; setTap then enables or greys out the clone button.
    paste.setActions({ { TimelinePopupIcon::paste, juce::Colour(white), tr("Place clone"), "", std::move(placeClone), 34.0f, false, 34.0f },
                       { TimelinePopupIcon::remove, juce::Colour(lightRed), tr("Clear clipboard"), "",
                         [&gestures] { gestures.clearClipboardFromPastePopup(); }, 34.0f, false, 34.0f } },
                     { "paste" });
    // Without new bounds the bar keeps its old ones, so it doesn't jump while it fades out.
    if (pasteBounds.has_value())
        paste.setBounds(pixels(*pasteBounds));
    // A popup that would start above the canvas counts as hidden: a y of -6 hides it, while 0
    // still shows it.
    paste.setShown(pasteBounds.has_value() && gestures.pastePopupVisible && pasteBounds->getY() >= 0.0, dragging, view.sampleDragNotifier);
    paste.setVisible(pasteBounds.has_value() && paste.getAlpha() > 0.0f);

    // Region popup
    const auto regionBounds = gestures.regionPopupBounds(width, height);
    region.setActions({ { TimelinePopupIcon::add, juce::Colour(white), tr("Add MIDI Region"), "instrument_lane_region_popup_add",
                          [&gestures] {
                              startWithoutWaiting(gestures.createMidiRegionFromInstrumentLanePopup(),
                                                  "[AudioCanvasTimeline] create a MIDI region");
                          },
                          156.0f, true } },
                      { "region" });
    if (regionBounds.has_value())
        region.setBounds(pixels(*regionBounds));
    // Shown and hidden without a fade, and given no sample drag state, so its shield ignores
    // presses only while it is hidden.
    region.setShown(regionBounds.has_value() && gestures.regionPopupOpen(), false, nullptr, false);
    if (! regionBounds.has_value())
        region.setVisible(false);

    outsideTap->gestures = &gestures;
    // The body is two levels above the region bar, its parent's parent; it is null until the bar
    // has been placed that deep.
    auto* body = region.getParentComponent() == nullptr ? nullptr : region.getParentComponent()->getParentComponent();
    // The listener moves only when the body changes, so repeated builds don't register it again.
    if (body != outsideTap->watched)
    {
        if (outsideTap->watched != nullptr)
            outsideTap->watched->removeMouseListener(outsideTap.get());
        outsideTap->watched = body;
        if (body != nullptr)
            body->addMouseListener(outsideTap.get(), true);
    }
}

} // namespace tramelo
