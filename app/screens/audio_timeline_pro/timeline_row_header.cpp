/*
 * Builds one timeline row's header from a model and a set of callbacks, and reports input through
 * those callbacks. The header owns a card surface around a Content, which makes the controls the
 * model asks for and places them in resized. Presses on blank parts of the card fall through to
 * the header, while the toggles, readout and slider keep theirs. Gain and meter changes are shown
 * in place through showGainOf and setMeterFrame; for another model change showGainOf answers
 * false. The grouping check's progress and the reader focus can be read from one header and handed
 * to another.
 */
#include "app/screens/audio_timeline_pro/timeline_row_header.h"

#include "app/helpers/timeline/track_row_icons.h"
#include "app/ui/animation_controller.h"
#include "app/ui/canvas_gesture_recognizer.h"
#include "app/ui/find_descendant.h"
#include "app/ui/kit_text.h"
#include "app/ui/press_accessibility.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "embedding/common/required_services.h"
#include "app/widgets/editor_track_ui.h"
#include "app/widgets/pretty_sliders.h"
#include "embedding/common/number_text.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
// Stands in for a row colour of zero, which rowColour takes to mean that none is set; the group
// accent below does the same for groups.
constexpr juce::uint32 defaultRowColour = 0xFF6F879B;
constexpr juce::uint32 defaultGroupAccent = 0xFF4ED8E2;
constexpr juce::uint32 recordingEdgeColour = 0xFFE24B4B;

juce::Rectangle<int> headerBox(double x, double y, double w, double h)
{
    // A row too narrow or too low for its controls yields negative sizes in the layout; they
    // become zero here, so such a control vanishes instead of getting an inverted box.
    return juce::Rectangle<double>(x, y, std::max(0.0, w), std::max(0.0, h)).toNearestInt();
}

juce::String headerKey(const char* prefix, int row)
{
    return juce::String(prefix) + juce::String(row);
}

// One line of text, cut with an ellipsis or shrunk to fit.
class HeaderText : public juce::Component
{
public:
    HeaderText(juce::String t, float size, bool bold, juce::Colour c, juce::Justification j, bool shrink = false)
        : text(std::move(t)), fontSize(size), semibold(bold), colour(c), justification(j), shrinkToFit(shrink)
    {
        // Presses on the text go to whatever lies under it, so a name can be pressed like the rest
        // of the card.
        setInterceptsMouseClicks(false, false);
        // The header's semantics label speaks for it.
        setAccessible(false);
        setTitle(text);
    }
    const juce::String& getText() const noexcept { return text; }
    void setText(const juce::String& t)
    {
        // Skips the repaint when the text is the same, as with gain changes too small to alter the
        // readout.
        if (t == text)
            return;
        text = t;
        setTitle(text);
        repaint();
    }
    void paint(juce::Graphics& g) override
    {
        juce::Font font(fontSize, semibold ? juce::Font::bold : juce::Font::plain);
        // Shrinking comes first; the ellipsis flag in drawText below still applies if the fitted
        // font leaves the text too wide.
        if (shrinkToFit)
            font = ui::fitFontToWidth(font, text, static_cast<float>(getWidth()));
        g.setFont(font);
        g.setColour(colour);
        g.drawText(text, getLocalBounds(), justification, true);
    }

private:
    juce::String text;
    float fontSize;
    bool semibold;
    juce::Colour colour;
    juce::Justification justification;
    bool shrinkToFit;
};

class ColourDot : public juce::Component
{
public:
    explicit ColourDot(juce::Colour c) : colour(c) { setInterceptsMouseClicks(false, false); }
    juce::Colour getColour() const noexcept { return colour; }
    void paint(juce::Graphics& g) override
    {
        g.setColour(colour);
        // The circle stays 14 px across whatever height the layout gives, since the box follows
        // the name's height or the text scale.
        g.fillEllipse(getLocalBounds().toFloat().withSizeKeepingCentre(14.0f, 14.0f));
    }

private:
    juce::Colour colour;
};

// A component that reports its pointer downs before the header sees them.
class PointerMark : public juce::Component
{
public:
    std::function<void(const juce::MouseEvent&)> onDown;
    void mouseDown(const juce::MouseEvent& e) override
    {
        // The callback runs before the header gets the press, so its owner already knows which
        // control was hit when onPointerDown arrives.
        if (onDown)
            onDown(e);
        forward(e, &TimelineRowHeader::mouseDown);
    }
    // The moves and the release come to the component that took the press:
    // without them the header's gestures would wait for a release forever.
    void mouseDrag(const juce::MouseEvent& e) override { forward(e, &TimelineRowHeader::mouseDrag); }
    void mouseUp(const juce::MouseEvent& e) override { forward(e, &TimelineRowHeader::mouseUp); }

private:
    // The header's gestures still see the press. A mark that listens to a
    // button of the header has no parent: the header is the button's.
    void forward(const juce::MouseEvent& e, void (TimelineRowHeader::*handler)(const juce::MouseEvent&))
    {
        // The fold button is a mark inside the header and starts the search from itself. The
        // instrument button's mark is never added to a parent, so the search starts from the
        // button that the event came from.
        auto* from = getParentComponent() != nullptr ? static_cast<juce::Component*>(this) : e.eventComponent;
        // The event is converted to header coordinates, so the header's handlers see the same
        // positions as for a press on the card itself. Without a header above, the event is
        // dropped.
        if (auto* header = from != nullptr ? from->findParentComponentOfClass<TimelineRowHeader>() : nullptr)
            (header->*handler)(e.getEventRelativeTo(header));
    }
};

// The fold button of a group lead: a folder, open while the group is
// expanded, with a chevron badge at its corner.
class GroupFoldButton : public PointerMark
{
public:
    GroupFoldButton(bool collapsed, bool compact, const juce::String& label, std::function<void()> fold)
        : folder(collapsed ? "assets/daw/row_folder.svg" : "assets/daw/row_folder_open.svg", compact ? 21.0f : 23.0f, compact ? 21.0f : 23.0f),
          chevron(collapsed ? "assets/daw/row_chevron_right.svg" : "assets/daw/row_chevron_down.svg", 11.0f, 11.0f), small(compact),
          folded(collapsed), onFold(std::move(fold))
    {
        setComponentID("timeline_group_fold_button");
        setTitle(label);
        addAndMakeVisible(folder);
        // Over the folder's corner, under its chevron.
        addAndMakeVisible(badge);
        addAndMakeVisible(chevron);
        chevron.setTint(juce::Colours::white);
        folder.setTint(juce::Colours::white);
    }
    bool isCollapsed() const noexcept { return folded; }
    // A pointer press on the button is marked by the header's gestures and
    // folds the group on its release, wherever that is; a reader has no
    // pointer, so it folds with a press. Expand and collapse reach readers
    // through showMenu, as for other things that open and close.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        struct Handler final : juce::AccessibilityHandler
        {
            explicit Handler(GroupFoldButton& b)
                : juce::AccessibilityHandler(b, juce::AccessibilityRole::button,
                                             juce::AccessibilityActions()
                                                 .addAction(juce::AccessibilityActionType::press, [&b] { b.onFold(); })
                                                 .addAction(juce::AccessibilityActionType::showMenu, [&b] { b.onFold(); })),
                  button(b)
            {
            }
            juce::AccessibleState getCurrentState() const override
            {
                // Readers hear expanded or collapsed from the state the button was built with;
                // press and showMenu both call the same fold callback, which is given no
                // direction.
                const auto s = juce::AccessibilityHandler::getCurrentState().withExpandable();
                return button.folded ? s.withCollapsed() : s.withExpanded();
            }
            GroupFoldButton& button;
        };
        return std::make_unique<Handler>(*this);
    }
    void paint(juce::Graphics& g) override
    {
        const auto b = getLocalBounds().toFloat().withSizeKeepingCentre(side(), side());
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        g.fillRoundedRectangle(b, 9.0f);
        g.setColour(juce::Colours::white.withAlpha(0.22f));
        g.drawRoundedRectangle(b.reduced(0.5f), 9.0f, 1.0f);
    }
    void resized() override
    {
        // The same centred square that paint fills, so the icon stays on its plate when the
        // layout's box is larger than the button's side.
        const auto b = getLocalBounds().toFloat().withSizeKeepingCentre(side(), side());
        const float iconSize = small ? 21.0f : 23.0f;
        const auto icon = b.withSizeKeepingCentre(iconSize, iconSize);
        folder.setBounds(icon.toNearestInt());
        const float badgeSide = small ? 15.0f : 16.0f;
        const float out = small ? 3.0f : 2.0f;
        // The badge hangs over the icon's lower right corner. In the regular size a 16 px badge
        // reaches 2 px past the 23 px icon and covers its last 14 px; in the compact size 15 px
        // reach 3 px past and cover 12.
        const auto badgeArea = juce::Rectangle<float>(icon.getRight() + out - badgeSide, icon.getBottom() + out - badgeSide, badgeSide, badgeSide);
        badge.setBounds(badgeArea.toNearestInt());
        chevron.setBounds(badgeArea.toNearestInt());
    }

private:
    struct Badge : juce::Component
    {
        Badge() { setInterceptsMouseClicks(false, false); }
        void paint(juce::Graphics& g) override
        {
            g.setColour(juce::Colour(0xFF1B3A66));
            g.fillEllipse(getLocalBounds().toFloat());
        }
    };

    float side() const noexcept { return small ? 31.0f : 34.0f; }
    widgets::EditorAssetIcon folder;
    Badge badge;
    widgets::EditorAssetIcon chevron;
    bool small, folded;
    std::function<void()> onFold;
};

// The chevron of a selected row, up while the row is expanded; presses go to the header.
class SelectedCaret : public juce::Component
{
public:
    SelectedCaret(bool expanded, bool compact)
        : icon(expanded ? "assets/daw/row_chevron_up.svg" : "assets/daw/row_chevron_down.svg", compact ? 13.0f : 14.0f, compact ? 13.0f : 14.0f),
          small(compact)
    {
        setInterceptsMouseClicks(false, false);
        icon.setTint(juce::Colours::white.withAlpha(0.88f));
        addAndMakeVisible(icon);
    }
    void paint(juce::Graphics& g) override
    {
        const float d = small ? 15.0f : 16.0f;
        g.setColour(juce::Colours::black.withAlpha(0.32f));
        g.fillEllipse(getLocalBounds().toFloat().withSizeKeepingCentre(d, d));
    }
    void resized() override { icon.setBounds(getLocalBounds()); }

private:
    widgets::EditorAssetIcon icon;
    bool small;
};

// The grouping pick of a row: a white check while picked.
// Picking and unpicking animate over 120 ms, also across a rebuilt header.
class GroupingCheck : public juce::Component
{
public:
    explicit GroupingCheck(bool picked) : check("assets/daw/row_grouping_check.svg", 14.0f, 14.0f), isPicked(picked)
    {
        setInterceptsMouseClicks(false, false);
        check.setTint(juce::Colour(0xFF0B1A2A));
        // Added hidden: the animation callback below is what shows the check, so it has to be in
        // place before the first value is set.
        addChildComponent(check);
        pick.onValue = [this](float v) {
            check.setVisible(v > 0.0f);
            check.setAlpha(v);
            repaint();
        };
        pick.setValue(picked ? 1.0f : 0.0f);
    }
    bool picked() const noexcept { return isPicked; }
    // How far towards picked it shows now.
    float shown() const noexcept { return pick.value(); }
    // Moves on from what an earlier check of the row showed.
    void continueFrom(float from)
    {
        // A header built with the row picked while the earlier check stood at 0.3 steps back to
        // 0.3 and runs on to 1. When the earlier check had already reached the target there is
        // nothing to animate.
        const float target = isPicked ? 1.0f : 0.0f;
        if (from == target)
            return;
        pick.setValue(from);
        pick.animateTo(target, changeMs);
    }
    void paint(juce::Graphics& g) override
    {
        const auto v = pick.value();
        const auto b = getLocalBounds().toFloat().withSizeKeepingCentre(20.0f, 20.0f).reduced(0.6f);
        // An unpicked row is a faint disc, 0.08 fill and 0.4 outline; a picked one reaches a full
        // white fill and 0.9 outline. In between both follow the animation value, as the check's
        // own alpha does.
        g.setColour(juce::Colours::white.withAlpha(0.08f + 0.92f * v));
        g.fillEllipse(b);
        g.setColour(juce::Colours::white.withAlpha(0.4f + 0.5f * v));
        g.drawEllipse(b, 1.2f);
    }
    void resized() override { check.setBounds(getLocalBounds()); }

private:
    static constexpr int changeMs = 120;
    widgets::EditorAssetIcon check;
    bool isPicked;
    ui::AnimationController pick;
};

// M or S, acting on the press.
class MixToggle : public juce::Component
{
public:
    // The toggle shows the state it was built with and does not flip itself on a press; a new
    // state comes with a new header.
    MixToggle(const juce::String& label, bool active, ui::CornerRadii corners, float fontSize, std::function<void()> press)
        : face(label, active, corners, fontSize), onPress(std::move(press)), isActive(active), text(label)
    {
        setComponentID(label);
        setTitle(label);
        // The face lets the mouse through, so the press reaches this component and its mouseDown.
        face.setInterceptsMouseClicks(false, false);
        addAndMakeVisible(face);
    }
    void resized() override { face.setBounds(getLocalBounds()); }
    // The press ends here and is not passed on, so hitting M or S starts no header gesture and
    // selects no row through it.
    void mouseDown(const juce::MouseEvent&) override
    {
        if (onPress)
            onPress();
    }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        struct Handler : juce::AccessibilityHandler
        {
            explicit Handler(MixToggle& t)
                : juce::AccessibilityHandler(t, juce::AccessibilityRole::button,
                                             juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, [&t] {
                                                 if (t.onPress)
                                                     t.onPress();
                                             })),
                  toggle(t)
            {
            }
            juce::AccessibleState getCurrentState() const override
            {
                // Readers learn that the row is muted or soloed through the selected state, as the
                // title stays the bare letter.
                auto s = juce::AccessibilityHandler::getCurrentState();
                return toggle.isActive ? s.withSelected() : s;
            }
            MixToggle& toggle;
        };
        return std::make_unique<Handler>(*this);
    }

private:
    widgets::EditorTrackToggleFace face;
    std::function<void()> onPress;
    bool isActive;
    juce::String text;
};

// M and S with the divider between them.
class MixPair : public juce::Component
{
public:
    MixPair(bool compact, std::unique_ptr<MixToggle> m, std::unique_ptr<MixToggle> s) : sideBySide(compact), mute(std::move(m)), solo(std::move(s))
    {
        addAndMakeVisible(*mute);
        addAndMakeVisible(*solo);
    }
    void resized() override
    {
        auto b = getLocalBounds();
        if (sideBySide)
        {
            // The first half is cut off and the second takes what remains, so an odd pixel goes to
            // S: a height of 81 gives 40 to M and 41 to S.
            mute->setBounds(b.removeFromLeft(b.getWidth() / 2));
            solo->setBounds(b);
        }
        else
        {
            mute->setBounds(b.removeFromTop(b.getHeight() / 2));
            solo->setBounds(b);
        }
    }
    void paintOverChildren(juce::Graphics& g) override
    {
        // Drawn after the children, since the two faces fill the whole area and would cover a line
        // painted under them. It stops 5 px short of both ends.
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        const auto b = getLocalBounds().toFloat();
        if (sideBySide)
            g.fillRect(juce::Rectangle<float>(b.getCentreX() - 0.5f, 5.0f, 1.0f, std::max(0.0f, b.getHeight() - 10.0f)));
        else
            g.fillRect(juce::Rectangle<float>(5.0f, b.getCentreY() - 0.5f, std::max(0.0f, b.getWidth() - 10.0f), 1.0f));
    }

private:
    bool sideBySide;
    std::unique_ptr<MixToggle> mute, solo;
};

// The gain readout: it takes every press inside it, which ends any header
// press. In the grouping mode it does nothing, so readers meet it as text.
class GainReadout : public juce::Component
{
public:
    // Two callbacks for one press: down runs as soon as the pointer lands, tap on a release that
    // still counts as a primary tap. In grouping mode neither runs, though the press is still kept
    // from the header.
    GainReadout(int row, const juce::String& value, bool groupingMode, std::function<void()> down, std::function<void()> tap)
        : grouping(groupingMode), onDown(std::move(down)), onTap(std::move(tap))
    {
        setComponentID(headerKey("timeline_tablet_row_gain_value_", row));
        text = std::make_unique<HeaderText>(value, 10.0f, false, juce::Colours::white.withAlpha(0.82f), juce::Justification::centredRight, true);
        text->setComponentID(headerKey("timeline_tablet_row_gain_readout_", row));
        addAndMakeVisible(*text);
        setTitle(value);
    }
    const juce::String& value() const noexcept { return text->getText(); }
    void setValue(const juce::String& v)
    {
        // The title is kept in step with the text, since the inner text is hidden from readers and
        // the readout speaks for it.
        text->setText(v);
        setTitle(v);
    }
    // Readers press it as a tap does: the text inside is silent, so the readout says its value.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        if (grouping)
            return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::staticText);
        return ui::pressAccessibilityHandler(*this, [this] { onTap(); });
    }
    void resized() override { text->setBounds(getLocalBounds()); }
    void mouseDown(const juce::MouseEvent&) override
    {
        if (! grouping)
            onDown();
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        // A still press is a tap however long it was held; a right or middle click is none.
        if (! grouping && onTap && ui::isPrimaryTapOn(*this, e))
            onTap();
    }

private:
    bool grouping;
    std::function<void()> onDown, onTap;
    std::unique_ptr<HeaderText> text;
};
} // namespace

// The gain track with the live level; its gestures are the mix controls' work.
class TimelineRowHeader::GainSlider : public juce::Component
{
public:
    // The frame is copied into meterFrame before the painter takes it over; this follows the order
    // in which the members are declared, so meterFrame has to stay ahead of painter.
    GainSlider(std::shared_ptr<const MeterFrame> f, const TimelineRowHeaderModel& m, const TimelineRowHeaderActions& a)
        : meterFrame(f), painter(std::move(f), m.gainPosition), gain(m.gainPosition), gainDb(m.gainDb), row(m.row), compact(m.compact), actions(a),
          gestures(handlers())
    {
        setComponentID(headerKey("timeline_tablet_row_gain_", row));
        // Read-only while the project may not change: dimmed, no pointers.
        setInterceptsMouseClicks(m.mixEditable, false);
        setAlpha(m.mixEditable ? 1.0f : 0.5f);
        // Announced as disabled while read-only.
        setEnabled(m.mixEditable);
        setTitle(ui::tr("Gain"));
        // The painted thumb's place, under its own key.
        thumb.setComponentID(headerKey("timeline_tablet_row_gain_thumb_", row));
        thumb.setInterceptsMouseClicks(false, false);
        thumb.setAccessible(false);
        addAndMakeVisible(thumb);
    }
    void resized() override { thumb.setBounds(thumbBounds().getSmallestIntegerContainer()); }
    void setFrame(std::shared_ptr<const MeterFrame> f)
    {
        // A painter for the new frame is made first and compared with the current one. When
        // nothing visible differs, both the old frame and the old painter stay, which spares
        // repaints while meters tick.
        HeaderGainMeterSliderPainter next(f, gain);
        if (! next.shouldRepaint(painter))
            return;
        meterFrame = std::move(f);
        painter = std::move(next);
        // The levels run through the track only (the thumb over it repaints with it).
        repaint(HeaderGainMeterSliderPainter::trackIn(getLocalBounds().toFloat()).getSmallestIntegerContainer());
    }
    void setGain(double position, double db)
    {
        // Stored ahead of the position check because readers are told the decibels from here, even
        // when the thumb does not move.
        gainDb = db;
        if (position == gain)
            return;
        gain = position;
        // The painter holds the gain it was made with, so a new position needs a new painter over
        // the same frame.
        painter = HeaderGainMeterSliderPainter(meterFrame, gain);
        // Moves the invisible thumb component to the new place; the thumb that is seen is painted
        // from thumbBounds.
        resized();
        repaint();
    }
    // The thumb's centre marks the position; it may stick out half its width.
    juce::Rectangle<float> thumbBounds() const
    {
        const float w = compact ? 18.0f : 20.0f, h = compact ? 14.0f : 16.0f;
        const float usable = std::max(static_cast<float>(getWidth()), 1.0f);
        // On a regular 200 px track a position of 0 puts the 20 px thumb at -10, 0.5 at 90 and 1
        // at 190, so its centre runs over the full width. The upper limit is kept from going below
        // zero and cannot fall under the lower one.
        const float left = std::clamp(usable * static_cast<float>(gain) - w / 2.0f, -w / 2.0f, std::max(static_cast<float>(getWidth()) - w / 2.0f, 0.0f));
        return { left, (static_cast<float>(getHeight()) - h) / 2.0f, w, h };
    }
    void paint(juce::Graphics& g) override { painter.paint(g, getLocalBounds().toFloat()); }
    void paintOverChildren(juce::Graphics& g) override
    {
        // The thumb is painted after the track and the child component, first a slightly larger
        // shadow one pixel lower, then the white pill.
        const auto thumb = thumbBounds();
        g.setColour(juce::Colours::black.withAlpha(0.3f));
        g.fillRoundedRectangle(thumb.translated(0.0f, 1.0f).expanded(0.5f), thumb.getHeight() / 2.0f);
        g.setColour(juce::Colours::white);
        g.fillRoundedRectangle(thumb, thumb.getHeight() / 2.0f);
    }
    bool hitTest(int x, int y) override { return getLocalBounds().contains(x, y) || thumbBounds().contains(static_cast<float>(x), static_cast<float>(y)); }
    // A right or middle press is a gesture of its own: it moves no gain, as
    // on every other slider. A release ends only what a press began.
    void mouseDown(const juce::MouseEvent& e) override
    {
        if (! ui::isSecondaryClick(e))
            gestures.mouseDown(e);
    }
    void mouseDrag(const juce::MouseEvent& e) override
    {
        if (! ui::isSecondaryClick(e))
            gestures.mouseDrag(e);
    }
    void mouseUp(const juce::MouseEvent& e) override { gestures.mouseUp(e); }
    // The slider keeps the wheel from the column around it. During its drag
    // a notch would start a gesture of its own over the drag's, so the
    // release would commit from the middle of the drag.
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        if (dragging)
            return;
        actions.onGainWheel(row, widgets::desktopWheelPixelDelta(wheel), widgets::desktopWheelModifiers(e.mods));
    }
    // Readers hear the value as the readout shows it and set it on the gain
    // scale; a set is one gesture of its own, as a press is. Nothing moves
    // the painted thumb here: the rebuild that follows the set does.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        struct Value final : juce::AccessibilityValueInterface
        {
            explicit Value(GainSlider& s) : slider(s) {}
            bool isReadOnly() const override { return ! slider.isEnabled(); }
            // The thumb's position runs from 0 to 1 and the readers' scale from 0 to 3, so a thumb
            // in the middle is reported as 1.5.
            double getCurrentValue() const override { return slider.gain * maximumGain; }
            void setValue(double v) override
            {
                // Checked again at the moment of the set, as a reader may hold this interface
                // while the slider is disabled.
                if (! isReadOnly())
                    slider.actions.onGainSet(slider.row, v);
            }
            juce::String getCurrentValueAsString() const override { return TimelineRowHeaderModel::gainReadout(slider.gainDb); }
            // Decibels, as the readout and the typed prompt take them.
            void setValueAsString(const juce::String& text) override
            {
                // Text that cannot be read as a gain sets nothing. Otherwise the parsed value goes
                // through setValue and so through the same read-only check.
                if (const auto gain = widgets::pretty_slider::parseGainReadout(text))
                    setValue(*gain);
            }
            AccessibleValueRange getRange() const override { return { { 0.0, maximumGain }, readerStep }; }
            GainSlider& slider;
        };
        return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::slider, juce::AccessibilityActions {},
                                                            juce::AccessibilityHandler::Interfaces { std::make_unique<Value>(*this) });
    }
    // A press that JUCE loses (the slider removed) ends the drag without a commit.
    ~GainSlider() override
    {
        // Set only between a drag's start and its end or cancel, so a slider removed at rest
        // reports nothing.
        if (dragging)
            actions.onGainDragCancel(row);
    }

private:
    double width() const { return static_cast<double>(getWidth()); }
    ui::CanvasGestureHandlers handlers()
    {
        ui::CanvasGestureHandlers h;
        // The raw x and the track width go out together; turning them into a gain is left to the
        // receiver, here and during the drag.
        h.onTapDown = [this](const ui::TapDetails& t) { actions.onGainPress(row, t.localPosition.x, width()); };
        h.onDoubleTapDown = [this](const ui::TapDetails&) { actions.onGainDoubleTap(row); };
        h.onScaleStart = [this](const ui::ScaleStartDetails&) {
            dragging = true;
            actions.onGainDragStart(row);
        };
        h.onScaleUpdate = [this](const ui::ScaleUpdateDetails& d) { actions.onGainDragUpdate(row, d.localFocalPoint.x, width()); };
        h.onScaleEnd = [this](const ui::ScaleEndDetails&) {
            // Reads and clears the flag in one step, so a drag is reported as ended or cancelled
            // once, and the destructor does not cancel it again afterwards.
            if (std::exchange(dragging, false))
                actions.onGainDragEnd(row);
        };
        h.onPointerCancel = [this](const ui::PointerEvent&) {
            if (std::exchange(dragging, false))
                actions.onGainDragCancel(row);
        };
        return h;
    }

    std::shared_ptr<const MeterFrame> meterFrame;
    HeaderGainMeterSliderPainter painter;
    // The gain scale's top and a reader's step on it, a wheel notch's.
    static constexpr double maximumGain = 3.0;
    static constexpr double readerStep = 0.03;

    double gain;
    double gainDb;
    int row;
    bool compact;
    // The slider's own copy of the callbacks, so it does not depend on the object passed to the
    // constructor staying alive.
    TimelineRowHeaderActions actions;
    bool dragging = false;
    // Declared after the callbacks and the drag flag that its handlers use, so it is destroyed
    // before them.
    ui::CanvasGestureRecognizer gestures;
    juce::Component thumb;
};

// The card's inside. Controls that the model does not call for stay null, so layout and gain
// updates test the optional ones before use. The set of controls is fixed at construction.
class TimelineRowHeader::Content : public juce::Component
{
public:
    Content(const TimelineRowHeaderModel& m, const TimelineRowHeaderActions& a, std::shared_ptr<const MeterFrame> frame) : model(m)
    {
        // The content itself is not hit but its children are, so a press between the controls
        // reaches the header beneath.
        setInterceptsMouseClicks(false, true);
        // The callbacks below capture the row number and the actions by value, as the model and
        // actions passed in may be gone when they run.
        const int r = m.row;
        const bool compact = m.compact;
        // A group lead has the fold button in place of a track icon, and no frozen badge even when
        // the model carries a frozen text.
        if (m.isGroupLead)
        {
            auto fold = std::make_unique<GroupFoldButton>(m.groupCollapsed, compact, m.foldLabel, [a, r] { a.onGroupFold(r); });
            // A pointer press is reported through this callback, with the event; the fold callback
            // given above serves the button's accessibility actions.
            fold->onDown = [a, r](const juce::MouseEvent& e) { a.onGroupFoldPointerDown(r, e); };
            leading = std::move(fold);
        }
        else
        {
            const float iconSize = compact ? 23.0f : 25.0f;
            auto icon = m.isInstrument ? std::make_unique<widgets::EditorAssetIcon>("assets/daw/row_icon_instrument.svg", iconSize, iconSize)
                                       : buildTrackRowIcon(m.iconId, juce::Colours::white, iconSize);
            if (m.isInstrument)
            {
                // The cast holds because the instrument branch just above made exactly this type;
                // the other branch may return a different component.
                static_cast<widgets::EditorAssetIcon&>(*icon).setTint(juce::Colours::white);
                icon->setComponentID(headerKey("timeline_row_instrument_icon_", r));
                icon->setTitle(m.instrumentTooltip);
            }
            leading = std::move(icon);
            if (m.frozenText.has_value())
            {
                frozenBadge = std::make_unique<widgets::EditorToolbarAction>(
                    std::make_unique<widgets::EditorAssetIcon>("assets/daw/row_frozen_info.svg", 15.0f, 15.0f),
                    widgets::EditorToolbarAction::Options { *m.frozenText, "timeline_row_frozen_info", [a, r] { a.onFrozenInfo(r); },
                                                           {}, 26.0f, 26.0f, 13.0f, true });
                frozenBadge->setComponentID(headerKey("timeline_row_frozen_info_", r));
            }
        }
        addAndMakeVisible(*leading);
        // Added after the leading icon so that it lies over the icon's corner.
        if (frozenBadge != nullptr)
            addAndMakeVisible(*frozenBadge);

        name = std::make_unique<HeaderText>(m.displayName, compact ? 11.5f : 14.0f, true, juce::Colours::white, juce::Justification::centredLeft);
        name->setComponentID(headerKey("timeline_tablet_row_name_", r));
        // The full name stays available as help text when the line is cut with an ellipsis.
        name->setHelpText(m.displayName);
        addAndMakeVisible(*name);
        if (! compact)
        {
            kind = std::make_unique<HeaderText>(m.kindLabel, 12.0f, false, juce::Colours::white.withAlpha(0.7f), juce::Justification::centredLeft);
            kind->setComponentID(headerKey("timeline_tablet_row_kind_", r));
            addAndMakeVisible(*kind);
        }
        // The instrument button and the selection caret share one place. The button wins when both
        // would apply, and grouping mode hides the two of them.
        if (m.canOpenInstrumentUi && ! m.grouping)
        {
            const float side = compact ? 22.0f : 26.0f;
            auto icon = std::make_unique<widgets::EditorAssetIcon>("assets/daw/row_open_instrument.svg", compact ? 14.0f : 16.0f,
                                                                   compact ? 14.0f : 16.0f);
            icon->setTint(juce::Colours::white);
            instrumentButton = std::make_unique<widgets::EditorToolbarAction>(
                std::move(icon), widgets::EditorToolbarAction::Options { m.openInstrumentLabel, headerKey("timeline_row_instrument_ui_", r),
                                                                         [a, r] { a.onOpenInstrumentUi(r); },
                                                                         {}, side, side, 6.0f, false });
            instrumentButton->setComponentID(headerKey("timeline_row_instrument_ui_", r));
            instrumentButton->setTitle(m.openInstrumentLabel);
            // The mark listens to the button instead of wrapping it, so the button's own click
            // still works while the header's gestures see the press as well.
            instrumentButton->addMouseListener(&instrumentPointer, false);
            instrumentPointer.onDown = [a, r](const juce::MouseEvent& e) { a.onInstrumentButtonPointerDown(r, e); };
            addAndMakeVisible(*instrumentButton);
        }
        else if (m.isSelected && ! m.grouping)
        {
            caret = std::make_unique<SelectedCaret>(m.isExpanded, compact);
            caret->setComponentID(headerKey("timeline_tablet_row_caret_", r));
            addAndMakeVisible(*caret);
        }
        // A lead that hides three rows shows +3; with none hidden there is no label and the layout
        // gives the name its space.
        if (m.isGroupLead && m.hiddenCount > 0)
        {
            hiddenCount = std::make_unique<HeaderText>("+" + juce::String(m.hiddenCount), compact ? 10.0f : 12.0f, true, juce::Colours::white,
                                                       juce::Justification::centredLeft);
            hiddenCount->setComponentID(headerKey("timeline_tablet_row_hidden_count_", r));
            addAndMakeVisible(*hiddenCount);
        }
        dot = std::make_unique<ColourDot>(m.dotColour);
        dot->setComponentID(headerKey("timeline_tablet_row_color_dot_", r));
        addAndMakeVisible(*dot);
        slider = std::make_unique<GainSlider>(std::move(frame), m, a);
        addAndMakeVisible(*slider);
        if (! compact)
        {
            readout = std::make_unique<GainReadout>(r, TimelineRowHeaderModel::gainReadout(m.gainDb), m.grouping,
                                                    [a, r] { a.onGainReadoutPointerDown(r); }, [a, r] { a.onGainReadoutTap(r); });
            addAndMakeVisible(*readout);
        }
        const float labelSize = compact ? 13.0f : 15.0f;
        // The rounded corners follow the pair's direction: side by side, M is round on its left
        // and S on its right; stacked, M is round at the top and S at the bottom.
        mix = std::make_unique<widgets::EditorTrackMixControls>(std::make_unique<MixPair>(
            compact,
            std::make_unique<MixToggle>("M", m.allMuted, compact ? ui::CornerRadii { 5, 0, 0, 5 } : ui::CornerRadii { 5, 5, 0, 0 }, labelSize,
                                        [a, r] { a.onMute(r); }),
            std::make_unique<MixToggle>("S", m.allSoloed, compact ? ui::CornerRadii { 0, 5, 5, 0 } : ui::CornerRadii { 0, 0, 5, 5 }, labelSize,
                                        [a, r] { a.onSolo(r); })));
        mix->setComponentID(headerKey("timeline_tablet_row_mix_controls_", r));
        addAndMakeVisible(*mix);
        if (m.grouping)
        {
            check = std::make_unique<GroupingCheck>(m.picked);
            check->setComponentID(headerKey("timeline_tablet_row_grouping_check_", r));
            addAndMakeVisible(*check);
        }
    }

    GainSlider& gainSlider() noexcept { return *slider; }
    GroupingCheck* groupingCheck() noexcept { return check.get(); }
    // Updates the slider and, in the regular layout, the readout; a compact header has none.
    void showGain(double position, double db)
    {
        slider->setGain(position, db);
        if (readout != nullptr)
            readout->setValue(TimelineRowHeaderModel::gainReadout(db));
    }

    void paint(juce::Graphics& g) override
    {
        if (model.isGroupMember)
        {
            g.setColour(model.accent.withAlpha(0.72f));
            // The bar follows the row's height and not the card's: a 102 px row gives a 76 px bar,
            // centred on the card.
            const float barHeight = std::max(0.0f, static_cast<float>(model.height) - 26.0f);
            g.fillRoundedRectangle(juce::Rectangle<float>(memberBarX - 1.0f, (getHeight() - barHeight) * 0.5f, 2.0f, barHeight), 1.0f);
        }
    }

    // Places everything from the outer edges inwards: the grouping check and the mix controls
    // first, then the slider at the bottom, and the name in what is left. The model's height
    // steers margins and sizes, while the component's own height, the card's, sets the box they
    // must fit.
    void resized() override
    {
        const auto& m = model;
        const double h = m.height;
        const double s = m.textScale;
        const bool compact = m.compact;
        const double w = getWidth();
        // The margins give way first when rows shrink. The top one is 16 at a height of 102, 8 at
        // 88 and 0 from 74 down; the bottom one goes 12, 6 and 0 over the same heights.
        const double marginTop = compact ? 4.0 : std::clamp((h - 74.0) * 16.0 / 28.0, 0.0, 16.0);
        const double marginBottom = compact ? 4.0 : std::clamp((h - 74.0) * 12.0 / 28.0, 0.0, 12.0);
        const double marginLeft = compact ? 10.0 : 19.0;
        const double marginRight = compact ? 8.0 : 17.0;
        const double cardHeight = getHeight();

        double x = 0.0;
        if (m.isGroupMember)
        {
            memberBarX = 6.0f;
            x += 14.0;
        }
        double right = w;
        if (check != nullptr)
        {
            // The check takes 38 px off the right side, 12 outside it, 20 for itself and 6 towards
            // the mix controls, so in grouping mode everything else moves left.
            right -= 12.0;
            check->setBounds(headerBox(right - 20.0, (cardHeight - 20.0) / 2.0, 20.0, 20.0));
            right -= 20.0 + 6.0;
        }
        right -= 5.0;
        const double mixWidth = compact ? 56.0 : 31.0;
        // A regular 102 px row gives 86. A 50 px row would give 34 and is raised to 42, and the
        // row's and the card's heights cap the result last.
        const double mixHeight = std::min(std::min(std::max(h - (compact ? 10.0 : 16.0), 42.0), h), cardHeight);
        mix->setBounds(headerBox(right - mixWidth, (cardHeight - mixHeight) / 2.0, mixWidth, mixHeight));
        right -= mixWidth;

        // The content area inside the card's inner margins.
        const double left = x + marginLeft;
        const double contentRight = right - marginRight;
        const double top = marginTop;
        const double bottom = cardHeight - marginBottom;
        const double sliderHeight = compact ? 18.0 : 24.0;
        const double gap = compact ? 3.0 : 0.0;
        const double nameMax = compact ? 26.0 : 44.0 * s;
        const double sliderLeft = left + (compact ? 30.0 : 0.0);
        // A regular 102 px row has a 96 px card: 84 less the top margin of 16 and the slider's 24
        // leaves 44, exactly two text lines at scale 1. In taller rows the name block is centred
        // in the surplus.
        const double nameSpace = std::max(0.0, bottom - top - sliderHeight - gap);
        const double nameHeight = std::min(nameMax, nameSpace);
        const double nameTop = top + (nameSpace - nameHeight) / 2.0;
        // The slider sits on the bottom margin. In the compact layout it starts 30 px further in,
        // beside the icon that spans the full height.
        slider->setBounds(headerBox(sliderLeft, top + nameSpace + gap, contentRight - sliderLeft, sliderHeight));

        double nx = left;
        if (compact)
        {
            leading->setBounds(headerBox(left, top, 25.0, bottom - top));
            nx = left + 30.0;
        }
        else
        {
            leading->setBounds(headerBox(left, nameTop, 30.0, nameHeight));
            nx = left + 30.0 + 11.0;
        }
        if (frozenBadge != nullptr)
        {
            // The track icon is drawn in the middle of a larger box, so its real square is worked
            // out before the badge is hung on its corner.
            const auto icon = leading->getBounds().toDouble().withSizeKeepingCentre(compact ? 23.0 : 25.0, compact ? 23.0 : 25.0);
            // The 5.5 is the margin around the 15 px glyph in its 26 px box. Taking it off puts
            // the glyph itself 10 px inside the icon's right edge and 5 px above its top.
            frozenBadge->setBounds(headerBox(icon.getRight() - 10.0 - 5.5, icon.getY() - 5.0 - 5.5, 26.0, 26.0));
        }
        double nameRight = contentRight;
        if (! compact)
        {
            // The dot's column and the readout under it.
            const double dotColumn = 14.0;
            // The name stops 18 px before the content's edge, leaving the dot's column and a small
            // gap.
            nameRight -= dotColumn + 4.0;
            dot->setBounds(headerBox(contentRight - dotColumn, nameTop, dotColumn, 22.0 * s));
            // Repeats the name block's centring and adds one line, so the readout starts right
            // under the dot. At a height of 102 the surplus is 0 and it starts at 22; at 130 the
            // surplus is 28, half of it is 14, and it starts at 36.
            const double readoutTop = std::max((h - 6.0 - marginTop - marginBottom - 24.0 - 44.0 * s) / 2.0, 0.0) + 22.0 * s;
            readout->setBounds(headerBox(contentRight - 46.0, top + readoutTop, 46.0, 22.0 * s));
        }
        // Right to left: the dot (compact), the hidden count, the button or caret.
        double end = nameRight;
        if (compact)
        {
            // The compact dot sits in the name's line and costs it 21 px, the gap included.
            dot->setBounds(headerBox(end - 14.0, nameTop, 14.0, nameHeight));
            end -= 14.0 + 7.0;
        }
        if (hiddenCount != nullptr)
        {
            // Measured with the size and weight the label was built with; the two must change
            // together or the count is cut. The 2 px are slack for rounding.
            const double width = std::ceil(juce::Font(compact ? 10.0f : 12.0f, juce::Font::bold).getStringWidthFloat(hiddenCount->getText()))
                                 + 2.0;
            // From here on, end is the right limit for the next item to the left, and what remains
            // of it becomes the name's width.
            hiddenCount->setBounds(headerBox(end - width, nameTop, width, nameHeight));
            end -= width + 5.0;
        }
        if (instrumentButton != nullptr)
        {
            const double side = compact ? 22.0 : 26.0;
            instrumentButton->setBounds(headerBox(end - side, nameTop + (nameHeight - side) / 2.0, side, side));
            end -= side + 4.0;
        }
        else if (caret != nullptr)
        {
            const double side = compact ? 15.0 : 16.0;
            caret->setBounds(headerBox(end - side, nameTop + (nameHeight - side) / 2.0, side, side));
            end -= side + 4.0;
        }
        if (kind != nullptr)
        {
            // With the kind shown, the name block is split at its middle, the name above and the
            // kind below. A 44 px block at scale 1 gives 22 px to both; a block squeezed to 30
            // gives 15.
            const double line = std::min(nameHeight / 2.0, 22.0 * s);
            name->setBounds(headerBox(nx, nameTop + nameHeight / 2.0 - line, end - nx, line));
            kind->setBounds(headerBox(nx, nameTop + nameHeight / 2.0, end - nx, line));
        }
        else
            name->setBounds(headerBox(nx, nameTop, end - nx, nameHeight));
    }

private:
    // A copy from construction. showGain does not update the gain in it, and the layout and paint
    // code here reads none of the gain fields.
    TimelineRowHeaderModel model;
    std::unique_ptr<juce::Component> leading;
    std::unique_ptr<widgets::EditorToolbarAction> frozenBadge, instrumentButton;
    PointerMark instrumentPointer;
    std::unique_ptr<HeaderText> name, kind, hiddenCount;
    std::unique_ptr<SelectedCaret> caret;
    std::unique_ptr<ColourDot> dot;
    std::unique_ptr<GainSlider> slider;
    std::unique_ptr<GainReadout> readout;
    std::unique_ptr<widgets::EditorTrackMixControls> mix;
    std::unique_ptr<GroupingCheck> check;
    // Set by resized for group members, so the bar has its place only after the first layout.
    float memberBarX = 0.0f;
};

juce::Colour TimelineRowHeaderModel::rowColour(std::uint32_t argb) noexcept
{
    // Zero means no colour. Other values lose their alpha, so 0x00FF0000 becomes opaque red and
    // not an invisible one.
    return argb == 0 ? juce::Colour(defaultRowColour) : juce::Colour(argb).withAlpha(1.0f);
}

juce::Colour TimelineRowHeaderModel::groupAccent(std::optional<std::uint32_t> groupColour) noexcept
{
    // A group without a colour and one whose colour is zero both get the default accent.
    return ! groupColour.has_value() || *groupColour == 0 ? juce::Colour(defaultGroupAccent) : juce::Colour(*groupColour).withAlpha(1.0f);
}

juce::String TimelineRowHeaderModel::semanticsLabelFor(const juce::String& displayName, bool isGroupLead, bool recording)
{
    // The name stays as the user wrote it (a blank row's default too).
    const char* text = isGroupLead ? (recording ? "{name} group row, recording" : "{name} group row")
                                   : (recording ? "Track header {name}, recording" : "Track header {name}");
    // The text is translated with its placeholder still in it and the name goes in afterwards, so
    // the lookup key is one of four fixed texts and a translation may put the name where its
    // grammar needs it.
    return ui::tr(text).replace("{name}", displayName);
}

juce::String TimelineRowHeaderModel::gainReadout(double db)
{
    // A level that is infinite or not a number is shown as zero, so the readout has a number in it
    // in every case.
    return juce::String(fixedDecimalsText(std::isfinite(db) ? db : 0.0, 1)) + "dB";
}

TimelineRowHeader::TimelineRowHeader(const TimelineRowHeaderModel& m, const TimelineRowHeaderActions& a, std::shared_ptr<const MeterFrame> frame)
    : shown(m), actions(a)
{
    // Every control of the header is shown by what the model says, never by
    // whether its action is there: without one the control would be dead. The
    // gain slider also takes the wheel from the column around it.
    requireServices("TimelineRowHeader", { { static_cast<bool>(a.onPointerDown), "onPointerDown" },
                                           { static_cast<bool>(a.onPointerMove), "onPointerMove" },
                                           { static_cast<bool>(a.onPointerUp), "onPointerUp" },
                                           { static_cast<bool>(a.onTap), "onTap" },
                                           { static_cast<bool>(a.onMute), "onMute" },
                                           { static_cast<bool>(a.onSolo), "onSolo" },
                                           { static_cast<bool>(a.onGainReadoutTap), "onGainReadoutTap" },
                                           { static_cast<bool>(a.onGainReadoutPointerDown), "onGainReadoutPointerDown" },
                                           { static_cast<bool>(a.onOpenInstrumentUi), "onOpenInstrumentUi" },
                                           { static_cast<bool>(a.onFrozenInfo), "onFrozenInfo" },
                                           { static_cast<bool>(a.onGroupFoldPointerDown), "onGroupFoldPointerDown" },
                                           { static_cast<bool>(a.onGroupFold), "onGroupFold" },
                                           { static_cast<bool>(a.onInstrumentButtonPointerDown), "onInstrumentButtonPointerDown" },
                                           { static_cast<bool>(a.onGainPress), "onGainPress" },
                                           { static_cast<bool>(a.onGainDragUpdate), "onGainDragUpdate" },
                                           { static_cast<bool>(a.onGainDoubleTap), "onGainDoubleTap" },
                                           { static_cast<bool>(a.onGainDragStart), "onGainDragStart" },
                                           { static_cast<bool>(a.onGainDragEnd), "onGainDragEnd" },
                                           { static_cast<bool>(a.onGainDragCancel), "onGainDragCancel" },
                                           { static_cast<bool>(a.onGainWheel), "onGainWheel" },
                                           { static_cast<bool>(a.onGainSet), "onGainSet" } });
    setComponentID(headerKey("timeline_tablet_row_header_", m.row));
    setTitle(m.semanticsLabel);
    auto body = std::make_unique<Content>(m, a, std::move(frame));
    // Kept as a plain pointer for later updates, taken before ownership moves to the surface. It
    // is valid as long as the surface keeps its body.
    content = body.get();
    surface = std::make_unique<widgets::EditorTrackSurface>(m.cardColour, std::move(body));
    surface->setComponentID(headerKey("timeline_tablet_row_surface_", m.row));
    // Like the content, the card passes presses on its own area through to the header and leaves
    // the children theirs.
    surface->setInterceptsMouseClicks(false, true);
    addAndMakeVisible(*surface);
}

TimelineRowHeader::~TimelineRowHeader() = default;

std::optional<float> TimelineRowHeader::groupingCheckShown() const
{
    // Outside grouping mode there is no check, and the empty answer tells that apart from an
    // unpicked check at 0.
    if (auto* check = content->groupingCheck())
        return check->shown();
    return std::nullopt;
}

void TimelineRowHeader::continueGroupingCheckFrom(float shown)
{
    // Takes the value that groupingCheckShown gave for the earlier header, which must therefore be
    // read while that header still exists. Without a check here it does nothing.
    if (auto* check = content->groupingCheck())
        check->continueFrom(shown);
}

juce::String TimelineRowHeader::placeOf(const juce::Component& control) const
{
    // Most ids end in the row's index, which a move of the row changes.
    const auto id = control.getComponentID();
    // In row 3, timeline_tablet_row_gain_3 becomes timeline_tablet_row_gain_ by losing the digit
    // and keeping the underscore. Matching the underscore too keeps row 3 from cutting into an id
    // that ends in 13, and ids such as M come back unchanged.
    const auto index = "_" + juce::String(shown.row);
    return id.endsWith(index) ? id.dropLastCharacters(index.length() - 1) : id;
}

std::optional<juce::String> TimelineRowHeader::readerFocusedControl()
{
    // Readers meet the header's controls beside it, not under it: each is
    // asked in turn.
    auto* focused = ui::findSelfOrDescendantWhere(*this, [](juce::Component& view) {
        const auto* node = view.getAccessibilityHandler();
        // False asks for the focus on this very view, so a parent does not answer for a focused
        // child.
        return node != nullptr && node->hasFocus(false);
    });
    if (focused == nullptr)
        return std::nullopt;
    // Readers also stop on unnamed views inside a control, such as the face
    // of M: their place is the control around them.
    while (focused != this && focused->getComponentID().isEmpty())
        focused = focused->getParentComponent();
    // The place names a control without its row, so it can be found again in a header built for
    // another index.
    return placeOf(*focused);
}

void TimelineRowHeader::takeReaderFocus(const juce::String& place)
{
    // The header itself is the fallback when the place is its own, or when no control on screen
    // has that place, such as a caret that went away.
    juce::Component* target = this;
    if (place != placeOf(*this))
        if (auto* control = ui::findSelfOrDescendantWhere(*this, [&](juce::Component& view) {
                // Views without an id are passed over, and a hidden control is no target because a
                // reader could not find it.
                return view.getComponentID().isNotEmpty() && placeOf(view) == place && view.isShowing();
            }))
            target = control;
    auto* node = target->getAccessibilityHandler();
    // A control that offers no accessibility handler passes the focus to the header, so it is not
    // lost altogether.
    if (node == nullptr && target != this)
        node = getAccessibilityHandler();
    if (node != nullptr)
        node->grabFocus();
}

bool TimelineRowHeader::showGainOf(const TimelineRowHeaderModel& next)
{
    // The new model is given the old gain and compared as a whole: if they then match, gain is the
    // only thing that may have changed. A changed name or selection answers false with nothing
    // touched, and the caller needs another way to show it.
    auto withShownGain = next;
    withShownGain.gainPosition = shown.gainPosition;
    withShownGain.gainDb = shown.gainDb;
    if (! (withShownGain == shown))
        return false;
    // Remembered so that the next comparison and the row number sent with the callbacks use the
    // model now on screen.
    shown = next;
    content->showGain(next.gainPosition, next.gainDb);
    return true;
}

void TimelineRowHeader::setMeterFrame(std::shared_ptr<const MeterFrame> frame)
{
    // The slider decides whether the new levels are worth a repaint, so this can be called for
    // every meter frame.
    content->gainSlider().setFrame(std::move(frame));
}

void TimelineRowHeader::resized()
{
    const double h = getHeight();
    // The 23 px on the left stay outside the card, and the recording edge is drawn in the first 3
    // of them. The strip below separates the rows: a regular 102 px header gets a 96 px card.
    surface->setBounds(headerBox(23.0, 0.0, getWidth() - 23.0, h - (shown.compact ? 4.0 : 6.0)));
}

void TimelineRowHeader::paintOverChildren(juce::Graphics& g)
{
    // The live recording edge lies in front of everything, left of the card.
    if (shown.recording)
    {
        g.setColour(juce::Colour(recordingEdgeColour));
        g.fillRect(0, 0, 3, getHeight());
    }
}

void TimelineRowHeader::mouseDown(const juce::MouseEvent& e)
{
    // Sent in header coordinates whether the press hit the card or was forwarded by a mark.
    // Whether it becomes a tap or a drag is not decided here; the three pointer callbacks just
    // report what happened.
    actions.onPointerDown(shown.row, e.getEventRelativeTo(this));
}

void TimelineRowHeader::mouseDrag(const juce::MouseEvent& e)
{
    actions.onPointerMove(shown.row, e.getEventRelativeTo(this));
}

void TimelineRowHeader::mouseUp(const juce::MouseEvent& e)
{
    actions.onPointerUp(shown.row, e.getEventRelativeTo(this));
}

// A reader has no pointer gesture to judge, so its press goes straight to onTap, past the three
// pointer callbacks. The row is read from the shown model at that moment.
std::unique_ptr<juce::AccessibilityHandler> TimelineRowHeader::createAccessibilityHandler()
{
    struct Handler : juce::AccessibilityHandler
    {
        explicit Handler(TimelineRowHeader& h)
            : juce::AccessibilityHandler(h, juce::AccessibilityRole::button,
                                         juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press,
                                                                                [&h] { h.actions.onTap(h.shown.row); })),
              header(h)
        {
        }
        juce::AccessibleState getCurrentState() const override
        {
            // Selectable is declared on unselected rows too, so readers can tell that a row may be
            // selected at all.
            auto s = juce::AccessibilityHandler::getCurrentState().withSelectable();
            return header.shown.isSelected ? s.withSelected() : s;
        }
        TimelineRowHeader& header;
    };
    return std::make_unique<Handler>(*this);
}

} // namespace tramelo
