/*
 * Shows a dialog that remaps desktop shortcuts and slider wheel speeds on a shared working copy,
 * then merges the edits into the preferences once the dialog has closed.
 * showDesktopShortcutSettingsDialog fills the working state, waits for the dialog and calls
 * applyShortcutDialogEdits on values read afresh. Inside the dialog, a row button starts or
 * cancels a capture, handleKey stores the pressed combination, and rebuild recreates the views
 * from the working state. The slider card writes speeds straight into that state without a
 * rebuild. The views hold copies of the text they paint, so a change to bindings or to the capture
 * shows after rebuild has run.
 */
#include "app/screens/audio_editor/shortcuts/desktop_shortcut_settings_dialog.h"

#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/frame/editor_desktop_popup_surface.h"
#include "app/screens/audio_editor/settings/transport_settings_rows.h"
#include "app/screens/audio_editor/shortcuts/desktop_shortcuts.h"
#include "app/screens/audio_editor/shortcuts/editor_desktop_preferences.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/next_turn.h"
#include "app/ui/primary_presses_only.h"
#include "app/ui/route.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "app/widgets/editor_numeric_input_dialog.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/project_settings_action_card.h"
#include "embedding/common/number_text.h"

#include <algorithm>

namespace tramelo
{
namespace
{
const juce::Colour shortcutWhite(0xFFF4F4F4);
const juce::Colour captureBlue(0xFF4DA3FF);
const juce::Colour conflictRed(0xFFFF6B6B);
// These heights are used by painting, by layout and by getPreferredHeight alike. Change them here
// rather than at one of the uses, or the dialog asks for a different height than it lays out.
constexpr float headerHeight = 40.0f;
constexpr float shortcutGap = 10.0f;
constexpr float hintHeight = 20.0f;
constexpr float midiHintHeight = 36.0f;
constexpr float sectionHeaderHeight = 30.0f;
constexpr float shortcutRowHeight = 52.0f;
constexpr float conflictHeight = 20.0f;
constexpr float cardHeaderHeight = 34.0f;
constexpr float gestureRowHeight = 26.0f;
constexpr float sliderRowHeight = 40.0f;
constexpr float footerHeight = 40.0f;
// A taller list stops growing the dialog at this height and scrolls instead.
constexpr float listMaxHeight = 460.0f;

// Translated text can hold characters outside ASCII, which juce::String's plain char constructor
// does not decode, so the bytes are read explicitly as UTF-8.
juce::String shortcutUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

std::string tr(const L10nContext& context, std::string_view english)
{
    return L10n::translate(context, english);
}

// An empty function is a valid argument: rebuild passes one for Done while a conflict stands. The
// height of 36 matches the bounds that ShortcutRow and the dialog give these buttons.
widgets::EditorPopupButton::Options buttonOptions(std::function<void()> pressed, bool primary = false)
{
    widgets::EditorPopupButton::Options o;
    o.onPressed = std::move(pressed);
    o.primary = primary;
    o.height = 36.0f;
    o.padding = ui::EdgeInsets::symmetric(14.0f, 0.0f);
    return o;
}

// One action: its label, its binding, the Change/Cancel button and, under a conflict, the message.
class ShortcutRow final : public juce::Component
{
public:
    // The row is a snapshot: captured and conflict are fixed for its lifetime, and a change of
    // either needs a new row from rebuild. The button text depends on captured, so one button both
    // starts and cancels a capture.
    ShortcutRow(std::string actionId, juce::String label, juce::String binding, bool captured, std::optional<juce::String> conflict,
                const L10nContext& context, std::function<void()> toggle)
        : label(std::move(label)), binding(std::move(binding)), captured(captured), conflict(std::move(conflict)),
          button(shortcutUtf8(tr(context, captured ? "Cancel" : "Change")), buttonOptions(std::move(toggle)))
    {
        setComponentID("desktop_shortcut_row_" + shortcutUtf8(actionId));
        button.setComponentID("desktop_shortcut_change_" + shortcutUtf8(actionId));
        // The parameter of the same name has been moved from by now, so the member must be named
        // through this.
        setTitle(this->label);
        setDescription(this->binding);
        addAndMakeVisible(button);
    }

    // Must agree with paint, which draws the message below the normal row: 52 without a conflict,
    // 52 + 20 = 72 with one.
    static float heightFor(bool hasConflict) { return shortcutRowHeight + (hasConflict ? conflictHeight : 0.0f); }

    // Works from right to left: the button's room goes first, then the pill measured around the
    // binding, and the label gets what is left, shrinking a little if it is tight. A long binding
    // therefore costs the label width, not the pill.
    void paint(juce::Graphics& g) override
    {
        const auto box = getLocalBounds().toFloat().reduced(0.5f, 3.0f);
        g.setColour(captured ? captureBlue.withAlpha(0.14f) : shortcutWhite.withAlpha(0.05f));
        g.fillRoundedRectangle(box, 12.0f);
        if (captured || conflict.has_value())
        {
            // A conflict wins over the capture for the outline, while the fill still shows the
            // capture. A captured row whose present binding conflicts is thus blue inside a red
            // border.
            g.setColour(conflict.has_value() ? conflictRed : captureBlue);
            g.drawRoundedRectangle(box, 12.0f, 1.5f);
        }
        // The box is 3 smaller at top and bottom, so 52 - 6 = 46 is the full box of a plain row.
        // In a 72-high row it is just the upper part, which leaves the lower part to the message.
        auto line = box.reduced(14.0f, 0.0f).removeFromTop(shortcutRowHeight - 6.0f).toNearestInt();
        line.removeFromRight(button.getWidth() + 10);
        const juce::Font bindingFont(13.0f, juce::Font::bold);
        // Measured with the same font that draws the text, plus 10 of padding on both sides.
        const auto bindingWidth = juce::roundToInt(bindingFont.getStringWidthFloat(binding)) + 20;
        auto pill = line.removeFromRight(bindingWidth).withSizeKeepingCentre(bindingWidth, 26).toFloat();
        g.setColour(shortcutWhite.withAlpha(0.1f));
        g.fillRoundedRectangle(pill, 8.0f);
        g.setColour(shortcutWhite);
        g.setFont(bindingFont);
        g.drawText(binding, pill, juce::Justification::centred, false);
        line.removeFromRight(10);
        g.setFont(juce::Font(14.0f));
        g.drawFittedText(label, line, juce::Justification::centredLeft, 1, 0.9f);
        if (conflict.has_value())
        {
            g.setColour(conflictRed);
            g.setFont(juce::Font(12.0f));
            // withTop moves the top edge and keeps the bottom one. In a 72-high row the box spans
            // 3 to 69, so the message gets 47 to 69.
            g.drawFittedText(*conflict, box.reduced(14.0f, 0.0f).withTop(box.getY() + shortcutRowHeight - 8.0f).toNearestInt(),
                             juce::Justification::topLeft, 1, 0.9f);
        }
    }

    void resized() override
    {
        const auto w = juce::roundToInt(button.getPreferredWidth());
        // Centred on the plain row height rather than on getHeight(), so y stays (52 - 36) / 2 = 8
        // and the button does not move when a message makes the row taller.
        button.setBounds(getWidth() - 10 - w, juce::roundToInt((shortcutRowHeight - 36.0f) / 2.0f), w, 36);
    }

private:
    juce::String label, binding;
    bool captured;
    std::optional<juce::String> conflict;
    widgets::EditorPopupButton button;
};

// A card: its background, the title and a small tag on the right; answers the room under the header.
juce::Rectangle<int> paintCard(juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& title, const juce::String& tag)
{
    g.setColour(shortcutWhite.withAlpha(0.05f));
    g.fillRoundedRectangle(bounds.toFloat(), 14.0f);
    // SliderCard::resized repeats this inset and the header height to place its sliders beside the
    // painted text; the two must change together.
    auto body = bounds.reduced(14, 8);
    auto area = body.removeFromTop(juce::roundToInt(cardHeaderHeight));
    const juce::Font tagFont(11.0f, juce::Font::bold);
    const auto tagWidth = juce::roundToInt(tagFont.getStringWidthFloat(tag)) + 16;
    auto tagBox = area.removeFromRight(tagWidth).withSizeKeepingCentre(tagWidth, 20).toFloat();
    g.setColour(shortcutWhite.withAlpha(0.12f));
    g.fillRoundedRectangle(tagBox, 10.0f);
    g.setColour(shortcutWhite.withAlpha(0.8f));
    g.setFont(tagFont);
    g.drawText(tag, tagBox, juce::Justification::centred, false);
    g.setColour(shortcutWhite);
    g.setFont(juce::Font(14.0f, juce::Font::bold));
    g.drawFittedText(title, area.withTrimmedRight(8), juce::Justification::centredLeft, 1, 0.9f);
    return body;
}

// The fixed mouse gestures.
class GestureCard final : public juce::Component
{
public:
    explicit GestureCard(const L10nContext& context)
        : title(shortcutUtf8(tr(context, "Mouse & Timeline Controls"))), tag(shortcutUtf8(tr(context, "Fixed")))
    {
        const std::pair<const char*, const char*> gestures[] = {
            { "Ctrl + Scroll", "Zoom piano roll at pointer" },
            { "Ctrl + Drag", "Box-select clips or notes" },
            { "Alt while dragging", "Temporarily bypass snap" },
            { "Right-click drag", "Delete clips or notes by stroke" },
        };
        for (const auto& [gesture, meaning] : gestures)
            rows.emplace_back(shortcutUtf8(tr(context, gesture)), shortcutUtf8(tr(context, meaning)));
        // The card has nothing to press, so pointer events pass through it to the component
        // behind.
        setInterceptsMouseClicks(false, false);
    }
    // 34 for the header, 4 rows of 26 and twice the inset of 8 from paintCard make 154. The 4 is
    // the length of the gestures list in the constructor, so a new gesture needs a change here
    // too.
    static float height() { return cardHeaderHeight + 4.0f * gestureRowHeight + 16.0f; }

    void paint(juce::Graphics& g) override
    {
        auto area = paintCard(g, getLocalBounds(), title, tag);
        for (const auto& [gesture, meaning] : rows)
        {
            auto line = area.removeFromTop(juce::roundToInt(gestureRowHeight));
            g.setFont(juce::Font(13.0f, juce::Font::bold));
            g.setColour(shortcutWhite);
            g.drawFittedText(gesture, line.removeFromLeft(170), juce::Justification::centredLeft, 1, 0.85f);
            g.setFont(juce::Font(13.0f));
            g.setColour(shortcutWhite.withAlpha(0.72f));
            g.drawFittedText(meaning, line, juce::Justification::centredLeft, 1, 0.85f);
        }
    }

private:
    juce::String title, tag;
    std::vector<std::pair<juce::String, juce::String>> rows;
};

// Describes one wheel speed as data. The two member pointers let SliderCard read the speed and
// Body write it without a branch for each speed: read names a getter of the sensitivity, field the
// matching optional in its Changes. Both must name the same speed, or a slider would show one and
// alter another.
struct WheelSliderRange
{
    const char* modifier;
    const char* label;
    double min, max;
    int divisions;
    double (DesktopSliderWheelSensitivity::*read)() const noexcept;
    std::optional<double> DesktopSliderWheelSensitivity::Changes::*field;
};

// The divisions give round steps: (8.0 - 0.05) / 159 = 0.05, (2.0 - 0.01) / 199 = 0.01, (4.0 -
// 0.02) / 199 = 0.02 and (20.0 - 1.0) / 190 = 0.1. Changing a limit means working out its
// divisions again. The array has static storage, so the slider callbacks can keep references to
// its entries.
constexpr WheelSliderRange wheelSliderRanges[] = {
    { "Scroll", "Adjust value", 0.05, 8.0, 159, &DesktopSliderWheelSensitivity::normal, &DesktopSliderWheelSensitivity::Changes::normal },
    { "Shift + Scroll", "Fine", 0.01, 2.0, 199, &DesktopSliderWheelSensitivity::fine, &DesktopSliderWheelSensitivity::Changes::fine },
    { "Alt + Scroll", "Medium-fine", 0.02, 4.0, 199, &DesktopSliderWheelSensitivity::mediumFine,
      &DesktopSliderWheelSensitivity::Changes::mediumFine },
    { "Ctrl + Scroll", "Coarse", 1.0, 20.0, 190, &DesktopSliderWheelSensitivity::coarse, &DesktopSliderWheelSensitivity::Changes::coarse },
};

// The four wheel speeds, each on a wheel-scrollable slider.
class SliderCard final : public juce::Component
{
public:
    SliderCard(const DesktopSliderWheelSensitivity& value, const L10nContext& context, std::function<void(const WheelSliderRange&, double)> changed)
        : title(shortcutUtf8(tr(context, "Slider Wheel Controls"))), tag(shortcutUtf8(tr(context, "Adjust speed")))
    {
        rows.reserve(std::size(wheelSliderRanges));
        for (const auto& range : wheelSliderRanges)
        {
            // Taken before emplace_back, so it is the position of the new row. The change callback
            // keeps this index rather than a reference into the vector.
            const auto index = rows.size();
            auto& row = rows.emplace_back();
            row.modifier = shortcutUtf8(tr(context, range.modifier));
            row.label = shortcutUtf8(tr(context, range.label));
            // Keeps a stored speed outside the slider's limits from reaching it: 12.0 for plain
            // Scroll is shown as 8.0. The clamp itself does not call changed, so the working copy
            // keeps 12.0 until the slider reports a change.
            const auto v = std::clamp((value.*range.read)(), range.min, range.max);
            row.value = shortcutUtf8(sliderWheelSensitivityLabel(v));
            widgets::DesktopScrollableSlider::Parameters p;
            p.value = v;
            p.min = range.min;
            p.max = range.max;
            p.divisions = range.divisions;
            // A reader hears and gives the speed as painted beside the track ("0.25x").
            p.semanticFormatterCallback = [](double speed) { return sliderWheelSensitivityLabel(speed); };
            p.semanticParser = [&range](const std::string& text) {
                return widgets::EditorNumericInputDialog::readValueInUnit(juce::String::fromUTF8(text.c_str()), "x", range.min, range.max);
            };
            // Shown in place: the slider under the pointer stays the one being dragged.
            p.onChanged = [this, index, changed, &range](double next) {
                rows[index].value = shortcutUtf8(sliderWheelSensitivityLabel(next));
                repaint();
                // Body's callback stores the speed in the working state. No rebuild is needed,
                // since neither conflicts nor the Done button depend on the speeds.
                changed(range, next);
            };
            row.slider = std::make_unique<widgets::DesktopScrollableSlider>(std::move(p));
            // Built from the untranslated label, so the ID stays the same in every language, such
            // as desktop_slider_wheel_Fine.
            row.slider->setComponentID(juce::String("desktop_slider_wheel_") + range.label);
            row.slider->slider().setTitle(row.label);
            row.slider->slider().setDescription(row.modifier);
            addAndMakeVisible(*row.slider);
        }
    }
    // 34 for the header, 4 rows of 40 and twice the inset of 8 make 210. The 4 must follow the
    // number of entries in wheelSliderRanges.
    static float height() { return cardHeaderHeight + 4.0f * sliderRowHeight + 16.0f; }

    void paint(juce::Graphics& g) override
    {
        auto area = paintCard(g, getLocalBounds(), title, tag);
        for (const auto& row : rows)
        {
            auto line = area.removeFromTop(juce::roundToInt(sliderRowHeight));
            g.setColour(shortcutWhite.withAlpha(0.72f));
            g.setFont(juce::Font(12.0f));
            g.drawFittedText(row.modifier, line.removeFromLeft(110), juce::Justification::centredLeft, 1, 0.85f);
            g.setColour(shortcutWhite);
            g.setFont(juce::Font(13.0f));
            g.drawFittedText(row.label, line.removeFromLeft(100), juce::Justification::centredLeft, 1, 0.85f);
            g.setFont(juce::Font(13.0f, juce::Font::bold));
            g.drawText(row.value, line.removeFromRight(56), juce::Justification::centredRight, false);
        }
    }

    void resized() override
    {
        auto area = getLocalBounds().reduced(14, 8);
        area.removeFromTop(juce::roundToInt(cardHeaderHeight));
        for (auto& row : rows)
        {
            auto line = area.removeFromTop(juce::roundToInt(sliderRowHeight));
            // Leaves out the columns that paint fills: 110 + 100 = 210 on the left for the
            // modifier and label, and on the right 56 for the value plus a gap of 8.
            line.removeFromLeft(210);
            line.removeFromRight(64);
            row.slider->setBounds(line.withSizeKeepingCentre(line.getWidth(), 24));
        }
    }

private:
    struct Row
    {
        juce::String modifier, label, value;
        std::unique_ptr<widgets::DesktopScrollableSlider> slider;
    };
    juce::String title, tag;
    std::vector<Row> rows;
};

class SectionHeader final : public juce::Component
{
public:
    explicit SectionHeader(juce::String t) : text(std::move(t)) { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override
    {
        g.setColour(shortcutWhite.withAlpha(0.62f));
        g.setFont(juce::Font(12.0f, juce::Font::bold));
        g.drawText(text.toUpperCase(), getLocalBounds().withTrimmedLeft(4), juce::Justification::bottomLeft, true);
    }

private:
    juce::String text;
};
} // namespace

// The scrolling part: section headers and rows, then the two cards.
class DesktopShortcutSettingsDialog::Body final : public juce::Component, public ui::PreferredHeight
{
public:
    // Reads the dialog's working state once and turns it into views. The callbacks keep a
    // reference to the dialog, which holds because the dialog owns this body and so outlives it.
    explicit Body(DesktopShortcutSettingsDialog& dialog)
    {
        const auto& context = dialog.context;
        // Starts empty, so the first titled action opens a section. A header is added whenever the
        // title differs from the previous row's, so actions of one section must stand together in
        // the list; otherwise its header would appear twice.
        std::string_view section;
        for (const auto& action : desktopShortcutActions())
        {
            // The same filter as in doneEnabled. The two must agree, or a conflict could block
            // Done without a row to show it.
            if (! desktopShortcutOperationBuilt(action.id))
                continue;
            const auto title = desktopShortcutSectionTitle(action.id);
            if (title != section)
            {
                section = title;
                add(std::make_unique<SectionHeader>(shortcutUtf8(tr(context, title))), sectionHeaderHeight);
            }
            const std::string id(action.id);
            // An empty optional never equals a string, so no row is marked while nothing is being
            // captured.
            const bool captured = dialog.working->capturedAction == id;
            const auto conflict = dialog.conflictMessage(id);
            add(std::make_unique<ShortcutRow>(id, shortcutUtf8(tr(context, action.label)), shortcutUtf8(dialog.bindingText(id)), captured,
                                              conflict.has_value() ? std::optional(shortcutUtf8(*conflict)) : std::nullopt, context,
                                              [&dialog, id, captured] {
                                                  if (captured)
                                                      dialog.cancelCapture();
                                                  else
                                                      dialog.beginCapture(id);
                                              }),
                ShortcutRow::heightFor(conflict.has_value()));
        }
        // The slot includes the gap above the card, 154 + 10 = 164, and resized takes that gap off
        // again.
        add(std::make_unique<GestureCard>(context), GestureCard::height() + shortcutGap);
        add(std::make_unique<SliderCard>(dialog.working->sensitivity, context,
                                         [&dialog](const WheelSliderRange& range, double value) {
                                             DesktopSliderWheelSensitivity::Changes changes;
                                             // Sets just the one speed this slider stands for and
                                             // leaves the other optionals empty for copyWith. The
                                             // member access binds tighter than the
                                             // pointer-to-member operator, so this reads as
                                             // changes.*(range.field).
                                             changes.*range.field = value;
                                             dialog.working->sensitivity = dialog.working->sensitivity.copyWith(changes);
                                         }),
            SliderCard::height() + shortcutGap);
    }

    // The width is ignored because the slot heights are fixed when the views are added. The dialog
    // relies on this when it narrows the body for the scrollbar without measuring again.
    float getPreferredHeight(float) const override
    {
        float total = 0.0f;
        for (const auto& [view, height] : items)
            total += height;
        return total;
    }

    void resized() override
    {
        float y = 0.0f;
        for (const auto& [view, height] : items)
        {
            // Cards are told apart by type because their slot height contains the gap: the view
            // starts 10 lower and is 10 shorter, while y still advances by the full slot.
            const bool card = dynamic_cast<GestureCard*>(view.get()) != nullptr || dynamic_cast<SliderCard*>(view.get()) != nullptr;
            view->setBounds(juce::Rectangle<float>(0.0f, y + (card ? shortcutGap : 0.0f), static_cast<float>(getWidth()), height - (card ? shortcutGap : 0.0f))
                                .toNearestInt());
            y += height;
        }
    }

private:
    void add(std::unique_ptr<juce::Component> view, float height)
    {
        addAndMakeVisible(*view);
        items.emplace_back(std::move(view), height);
    }

    // Owns the views in their order from top to bottom, with the slot height beside them.
    // getPreferredHeight and resized both go by these numbers, so the height asked for and the
    // layout match.
    std::vector<std::pair<std::unique_ptr<juce::Component>, float>> items;
};

// The working state is shared with the caller, who reads the edits from it after the dialog is
// gone. The final rebuild runs at once, as there is no body yet, so that later size queries find
// one.
DesktopShortcutSettingsDialog::DesktopShortcutSettingsDialog(std::shared_ptr<DesktopShortcutDialogWorkingState> w, bool midi,
                                                             L10nContext c, HeldModifiers held)
    : working(std::move(w)), keyboardMidiEnabled(midi), context(std::move(c)), heldModifiers(std::move(held))
{
    setComponentID("desktop_shortcut_settings_dialog");
    setWantsKeyboardFocus(true);
    // Turns key layer events into handleKey calls. Phases other than down and keys without an id
    // are dropped, yet still reported as handled. The modifiers are read at the moment of the
    // press through heldModifiers, which a caller can replace.
    keys.onKey = [this](const ui::KeyLayer::KeyEvent& e) {
        if (e.phase == ui::KeyLayer::Phase::down)
            if (const auto keyId = desktop_keys::fromJuceKeyCode(e.keyNumber, e.modifiers.isShiftDown()))
                handleKey({ DesktopKeyEvent::Phase::down, *keyId, heldModifiers() });
        return true;
    };
    scroller = std::make_unique<juce::Viewport>();
    scroller->setScrollBarsShown(true, false, false, false);
    // Arrows, Page Up and Down, Home and End are shortcuts to record, not scrolling.
    scroller->setWantsKeyboardFocus(false);
    addAndMakeVisible(*scroller);
    rebuild();
}

DesktopShortcutSettingsDialog::~DesktopShortcutSettingsDialog()
{
    // The body belongs to the unique_ptr, not to the viewport, which is what the false says.
    // Detaching it first leaves the viewport with no view to look after while the members are
    // destroyed.
    scroller->setViewedComponent(nullptr, false);
}

// Can also run while the dialog is being attached to a parent that is not on screen yet. JUCE
// gives the focus to showing components, hence the test.
void DesktopShortcutSettingsDialog::parentHierarchyChanged()
{
    // The dialog takes the keyboard when it opens, so every key comes here.
    if (isShowing())
        grabKeyboardFocus();
}

std::string DesktopShortcutSettingsDialog::bindingText(const std::string& actionId) const
{
    if (working->capturedAction == actionId)
        return tr(context, "Press keys...");
    return desktopShortcutLabel(desktopShortcutBindingFor(working->bindings, actionId));
}

std::optional<std::string> DesktopShortcutSettingsDialog::conflictMessage(const std::string& actionId) const
{
    const auto binding = desktopShortcutBindingFor(working->bindings, actionId);
    // The check answers in English. If the text equals the sentence built from some action's
    // label, it is translated with that label as a parameter; anything else is translated as a
    // fixed sentence. The comparison is exact, so the wording here must stay the same as the one
    // desktopShortcutConflictMessage produces.
    const auto message = desktopShortcutConflictMessage(actionId, binding, working->bindings, keyboardMidiEnabled);
    if (! message.has_value())
        return std::nullopt;
    // The English message names the other action's English label; translate it whole.
    for (const auto& other : desktopShortcutActions())
        if (*message == "Already used by \"" + std::string(other.label) + "\".")
            return L10n::translateWithParams(context, "Already used by \"{action}\".", { { "action", tr(context, other.label) } });
    return tr(context, *message);
}

// Computed from the present bindings on each call. During a capture the old binding still counts,
// since handleKey replaces it only when the new key arrives.
bool DesktopShortcutSettingsDialog::doneEnabled() const
{
    for (const auto& action : desktopShortcutActions())
        if (desktopShortcutOperationBuilt(action.id) && conflictMessage(std::string(action.id)).has_value())
            return false;
    return true;
}

// Returns true on every path, so a key is reported as handled even when it does nothing here.
bool DesktopShortcutSettingsDialog::handleKey(const DesktopKeyEvent& event)
{
    if (event.phase != DesktopKeyEvent::Phase::down)
        return true;
    if (! working->capturedAction.has_value())
    {
        // Reached only with no capture running. During a capture Escape goes on to the code below
        // and is recorded like another key; the row's Cancel button is the way to leave without
        // recording.
        if (event.keyId == desktop_keys::escape)
            close();
        return true;
    }
    // Modifiers alone record nothing: Control, then Z records Control + Z.
    if (desktop_keys::isModifier(event.keyId))
        return true;
    // The values are positional: key, meta, control, shift, alt. Control + Z gives the id of Z
    // with false, true, false, false. A conflicting combination is stored too, and the rebuild
    // then shows its message. The capture is reset after this line because it supplies the
    // action's id.
    working->bindings[*working->capturedAction] =
        DesktopShortcutBinding { event.keyId, event.held.meta, event.held.control, event.held.shift, event.held.alt };
    working->capturedAction.reset();
    rebuild();
    return true;
}

// The layer's own answer is ignored and true returned, so JUCE does not offer the press to the
// parent components, where it could trigger something while the dialog is open.
bool DesktopShortcutSettingsDialog::keyPressed(const juce::KeyPress& key)
{
    keys.keyPressed(key, this);
    return true;
}

bool DesktopShortcutSettingsDialog::keyStateChanged(bool)
{
    keys.keyStateChanged(false, this);
    return true;
}

void DesktopShortcutSettingsDialog::beginCapture(const std::string& actionId)
{
    // There is one capture at a time: choosing Change on another row moves it there. The old
    // binding stays in place, so cancelCapture has nothing to restore.
    working->capturedAction = actionId;
    rebuild();
}

void DesktopShortcutSettingsDialog::cancelCapture()
{
    working->capturedAction.reset();
    rebuild();
}

// Clears the starting values along with the edited ones, so later edits are compared with the
// defaults. Suppose an action was on Control + K at opening and the user resets, then records
// Control + K again: against the old start this would look unchanged and be lost, against the
// empty one it is kept. The flag makes the final merge begin from defaults instead of the stored
// values.
void DesktopShortcutSettingsDialog::resetDefaults()
{
    working->bindings = {};
    working->sensitivity = {};
    working->capturedAction.reset();
    working->startBindings = {};
    working->startSensitivity = {};
    working->resetToDefaults = true;
    rebuild();
}

// Done, the close button and Escape all end here. Nothing is saved at this point: the edits
// already lie in the working state, and the function that opened the dialog applies them. The
// close button and Escape work while conflicts remain, unlike Done.
void DesktopShortcutSettingsDialog::close()
{
    ui::Route::popFrom(*this);
}

void DesktopShortcutSettingsDialog::rebuild()
{
    // Rebuilt after the press that asked for it has returned: the pressed button is one of the rows.
    const auto build = [this] {
        // Remembered because exchanging the viewed component loses the position, and the list
        // would jump to the top after each capture.
        const auto scroll = scroller->getViewPosition();
        header.clear();
        auto title = std::make_unique<ui::KitText>(
            shortcutUtf8(tr(context, "Keyboard Shortcuts")), ui::KitText::Style { 18.0f, true, shortcutWhite, 1.2f, juce::Justification::centredLeft, true });
        auto reset = std::make_unique<widgets::EditorPopupButton>(shortcutUtf8(tr(context, "Reset Defaults")), buttonOptions([this] { resetDefaults(); }));
        reset->setComponentID("desktop_shortcut_reset_defaults");
        auto closeOptions = buttonOptions([this] { close(); });
        closeOptions.width = 36.0f;
        closeOptions.padding = {};
        auto closeButton = std::make_unique<widgets::EditorPopupButton>(std::make_unique<ui::KitIconView>(ui::KitIcon::close, 18.0f, shortcutWhite),
                                                                        closeOptions);
        closeButton->setComponentID("desktop_shortcut_close");
        closeButton->setTitle(shortcutUtf8(tr(context, "Close")));
        auto hint = std::make_unique<ui::KitText>(
            shortcutUtf8(tr(context, working->capturedAction.has_value() ? "Press the new shortcut now." : "Select a shortcut to remap it.")),
            ui::KitText::Style { 13.0f, false, shortcutWhite.withAlpha(0.72f), 1.2f, juce::Justification::centredLeft, true });
        // resized finds these by index: 0 title, 1 reset, 2 close, 3 hint and, with keyboard MIDI
        // on, 4 the extra note. Keep the order, and keep buttons at 1 and 2, which are cast to
        // that type.
        header.push_back(std::move(title));
        header.push_back(std::move(reset));
        header.push_back(std::move(closeButton));
        header.push_back(std::move(hint));
        if (keyboardMidiEnabled)
            header.push_back(std::make_unique<ui::KitText>(
                shortcutUtf8(tr(context, "Most unmodified piano-style letter keys are reserved while computer-keyboard MIDI input is enabled.")),
                ui::KitText::Style { 12.0f, false, captureBlue, 1.2f, juce::Justification::centredLeft }));
        for (auto& view : header)
            addAndMakeVisible(*view);
        // The viewport must let go of the old body before the next line destroys it.
        scroller->setViewedComponent(nullptr, false);
        body = std::make_unique<Body>(*this);
        scroller->setViewedComponent(body.get(), false);
        doneButton = std::make_unique<widgets::EditorPopupButton>(shortcutUtf8(tr(context, "Done")),
                                                                  buttonOptions(doneEnabled() ? std::function<void()>([this] { close(); }) : nullptr, true));
        doneButton->setComponentID("desktop_shortcut_done");
        addAndMakeVisible(*doneButton);
        // Called by hand because the dialog's own size has not changed, so JUCE would not lay out
        // the new views. It must come before the scroll position is restored, since the new body
        // has no size until then and could not be scrolled.
        resized();
        scroller->setViewPosition(scroll);
        // The pressed row went with the old list: the keys come back here.
        if (isShowing())
            grabKeyboardFocus();
    };
    // Without a body this is the constructor's call, with no button press under way. Otherwise the
    // state has changed already and only the views wait, so a key arriving in between acts on the
    // new state. Several waiting builds do no harm: they read the state when they run.
    if (body == nullptr)
        build();
    else
        ui::onNextTurnWhileAlive(*this, build);
}

// Adds the same parts that resized cuts off. With a full list this is 40 + 10 + 20 + 10 + 460 + 10
// + 40 = 590, or 626 with the MIDI note.
float DesktopShortcutSettingsDialog::getPreferredHeight(float w) const
{
    const auto hints = hintHeight + (keyboardMidiEnabled ? midiHintHeight : 0.0f);
    return headerHeight + shortcutGap + hints + shortcutGap + juce::jmin(listMaxHeight, ui::preferredHeightOf(*body, w)) + shortcutGap + footerHeight;
}

void DesktopShortcutSettingsDialog::resized()
{
    // A layout call can arrive before the first build has filled the header; the body and Done
    // button used below do not exist then either.
    if (header.size() < 4)
        return;
    auto area = getLocalBounds();
    auto top = area.removeFromTop(juce::roundToInt(headerHeight));
    // Runs for 2 and then 1, placing the close button at the far right and reset to its left. The
    // unsigned counter stops at 0, which is the title and takes the remaining width.
    for (std::size_t i = 2; i >= 1; --i)
    {
        auto* button = static_cast<widgets::EditorPopupButton*>(header[i].get());
        const auto w = juce::roundToInt(button->getPreferredWidth());
        button->setBounds(top.removeFromRight(w).withSizeKeepingCentre(w, 36));
        top.removeFromRight(8);
    }
    header[0]->setBounds(top);
    area.removeFromTop(juce::roundToInt(shortcutGap));
    header[3]->setBounds(area.removeFromTop(juce::roundToInt(hintHeight)));
    if (header.size() > 4)
        header[4]->setBounds(area.removeFromTop(juce::roundToInt(midiHintHeight)));
    area.removeFromTop(juce::roundToInt(shortcutGap));
    auto footer = area.removeFromBottom(juce::roundToInt(footerHeight));
    area.removeFromBottom(juce::roundToInt(shortcutGap));
    auto* done = static_cast<widgets::EditorPopupButton*>(doneButton.get());
    const auto doneWidth = juce::jmax(96, juce::roundToInt(done->getPreferredWidth()));
    done->setBounds(footer.removeFromRight(doneWidth).withSizeKeepingCentre(doneWidth, 36));
    scroller->setBounds(area);
    // Measured with the full width, although a tall list then becomes narrower. That is enough
    // because Body's height does not depend on its width.
    const auto bodyHeight = juce::roundToInt(ui::preferredHeightOf(*body, static_cast<float>(area.getWidth())));
    // The scrollbar gets its own room when the list does not fit.
    const auto bodyWidth = bodyHeight > area.getHeight() ? area.getWidth() - scroller->getScrollBarThickness() - 4 : area.getWidth();
    body->setSize(bodyWidth, bodyHeight);
}

async::Task<> showDesktopShortcutSettingsDialog(juce::Component& editor, std::shared_ptr<EditorDesktopPreferences> prefs,
                                                bool keyboardMidiEnabled, L10nContext context)
{
    // The editor can be destroyed while the coroutine waits, which would leave the reference
    // dangling. This pointer turns null in that case.
    const juce::Component::SafePointer<juce::Component> mounted(&editor);
    auto working = std::make_shared<DesktopShortcutDialogWorkingState>();
    working->bindings = DesktopShortcutBindings(prefs->shortcutBindings());
    working->sensitivity = prefs->sliderWheelSensitivity();
    // A second copy, kept to tell the user's edits from untouched values once the dialog has
    // closed.
    working->startBindings = DesktopShortcutBindings(working->bindings);
    working->startSensitivity = working->sensitivity;
    prefs->shortcutSettingsOpen = true;
    auto dialog = std::make_unique<DesktopShortcutSettingsDialog>(working, keyboardMidiEnabled, std::move(context));
    EditorDesktopPopupSurface::Options frame;
    frame.width = DesktopShortcutSettingsDialog::width;
    frame.padding = ui::EdgeInsets::symmetric(20.0f, 18.0f);
    auto content = std::make_unique<EditorDesktopPopupSurface>(std::move(dialog), frame);
    widgets::EditorGlassDialogOptions options;
    options.requestFocus = true;
    // The content is handed over by reference capture and moved out, so the builder can deliver it
    // once. The local variable lives in the coroutine's frame and stays valid across the wait.
    auto shown = widgets::showEditorGlassDialog<bool>([&content] { return std::move(content); }, editor, options).task();
    co_await shown;
    // Lowered before the editor check, so the flag does not stay set when the editor has gone.
    prefs->shortcutSettingsOpen = false;
    if (mounted == nullptr)
        co_return;
    // Read again now rather than taken from the opening, because the stored values may have
    // changed in the meantime. After a reset the merge starts from defaults instead.
    auto bindings = working->resetToDefaults ? DesktopShortcutBindings() : DesktopShortcutBindings(prefs->shortcutBindings());
    auto sensitivity = working->resetToDefaults ? DesktopSliderWheelSensitivity() : prefs->sliderWheelSensitivity();
    applyShortcutDialogEdits(*working, bindings, sensitivity);
    co_await prefs->applyShortcutSettings(std::move(bindings), sensitivity);
}

void applyShortcutDialogEdits(const DesktopShortcutDialogWorkingState& working, DesktopShortcutBindings& bindings,
                              DesktopSliderWheelSensitivity& sensitivity)
{
    // An id that was there at the start and is missing from the edited copy counts as removed.
    for (const auto& [id, binding] : working.startBindings)
        if (working.bindings.count(id) == 0)
            bindings.erase(id);
    // Writes a binding if it is new or differs from the start. With A on Control + Z at the start,
    // B added in the dialog and A meanwhile stored as Control + Y, the result keeps A on Control +
    // Y and gains B.
    for (const auto& [id, binding] : working.bindings)
        if (const auto before = working.startBindings.find(id); before == working.startBindings.end() || before->second != binding)
            bindings[id] = binding;
    // Compared and copied as one value, so moving a single slider carries over the whole
    // sensitivity from the working copy.
    if (working.sensitivity != working.startSensitivity)
        sensitivity = working.sensitivity;
}

// The card knows nothing of the dialog: a tap just calls open, and the caller decides what that
// starts.
std::unique_ptr<juce::Component> buildDesktopKeyboardShortcutsLauncher(const L10nContext& context, std::function<void()> open)
{
    widgets::ProjectSettingsActionCard::Options card;
    card.title = shortcutUtf8(tr(context, "Keyboard Shortcuts"));
    card.subtitle = shortcutUtf8(tr(context, "View, remap, and reset desktop shortcuts."));
    card.pillLabel = shortcutUtf8(tr(context, "Open"));
    card.onTap = std::move(open);
    auto launcher = std::make_unique<widgets::ProjectSettingsActionCard>(std::move(card));
    launcher->setComponentID("project_settings_keyboard_shortcuts");
    return launcher;
}

// Shows the value it is given and passes changes to onChange; reading and saving the setting is
// left to the caller.
std::unique_ptr<juce::Component> buildDesktopSpacebarStopToggle(bool on, const L10nContext& context, std::function<void(bool)> onChange)
{
    return std::make_unique<SettingsSwitchRow>(
        "project_settings_spacebar_stop_returns_switch", shortcutUtf8(tr(context, "Spacebar Stop Returns to Start")),
        shortcutUtf8(tr(context, "When stopping playback with Space, jump back to the point where playback started.")), on, std::move(onChange));
}

// Also serves as the text a screen reader gets, and SliderCard's parser accepts the same x unit.
// From 1.0 up the single decimal is coarser than the 0.05 step of plain Scroll, so neighbouring
// positions there can show the same text.
std::string sliderWheelSensitivityLabel(double value)
{
    return fixedDecimalsText(value, value >= 1.0 ? 1 : 2) + "x";
}

} // namespace tramelo
