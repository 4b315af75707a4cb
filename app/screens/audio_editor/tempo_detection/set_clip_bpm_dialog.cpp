/*
 * Asks the user for a clip's tempo and hands the answer back to an awaiting coroutine. The
 * coroutine and the dialog share one double: a press or Enter parses the field, and a valid tempo
 * is stored there before the route closes with a word that says which button was meant. The
 * coroutine reads the number only when it sees such a word, so a cancelled dialog yields none. The
 * dialog owns the text field and the error text, while its inner body lays them out and paints the
 * box, the suffix and the error line around them.
 */
#include "app/screens/audio_editor/tempo_detection/set_clip_bpm_dialog.h"

#include "app/core/text_units.h"
#include "app/ui/dialog_field_keys.h"
#include "app/ui/frosted_backdrop.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/number_field_filter.h"
#include "app/widgets/tramelo_shell_dialog.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/common/number_text.h"
#include "embedding/common/strict_number.h"

#include <cmath>

namespace tramelo
{
namespace
{
// Shared by the height calculation and the layout, which must add up the same rows. The fixed
// parts come to 196 (padding, icon, gaps, field, 4 below the field, error line); the message and
// the two button rows add their measured heights.
constexpr float bpmDialogPadding = 20.0f, bpmIconSize = 40.0f, bpmFieldHeight = 48.0f, bpmErrorHeight = 20.0f, bpmButtonGap = 8.0f,
                bpmSectionGap = 12.0f, bpmSuffixWidth = 48.0f;
const juce::Colour bpmErrorColour(0xFFFF8A80);

ui::KitText::Style bpmMessageStyle()
{
    ui::KitText::Style style;
    style.size = 14.0f;
    style.lineHeight = 1.4f;
    style.colour = widgets::EditorChromeColours::offWhite.withAlpha(0.85f);
    return style;
}

ui::KitText::Style bpmTitleStyle()
{
    ui::KitText::Style style;
    style.size = 18.0f;
    style.semibold = true;
    style.justification = juce::Justification::centredLeft;
    return style;
}

// A round badge with the speed icon.
class RoundSpeedIcon : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        const auto box = getLocalBounds().toFloat();
        g.setColour(widgets::EditorChromeColours::editorBlue.withAlpha(0.85f));
        g.fillEllipse(box);
        // A fifth is taken off each side: in the 40 wide badge that is 8, which leaves a 24 wide
        // icon.
        ui::drawKitIcon(g, ui::KitIcon::speed, box.reduced(box.getWidth() * 0.2f), widgets::EditorChromeColours::offWhite);
    }
};

std::unique_ptr<widgets::EditorPopupButton> bpmDialogButton(const juce::String& caption, const juce::String& key, bool primary,
                                                    std::function<void()> pressed)
{
    widgets::EditorPopupButton::Options options;
    options.onPressed = std::move(pressed);
    options.primary = primary;
    auto made = std::make_unique<widgets::EditorPopupButton>(caption, std::move(options));
    made->setComponentID(key);
    return made;
}
} // namespace

// The card's content, laid out top to bottom at the card's width.
class SetClipBpmDialog::Body : public juce::Component, public ui::PreferredHeight
{
public:
    // Runs inside the dialog's constructor, so the message text can be built only because the
    // request is already stored by then. The button callbacks keep using the dialog through the
    // reference.
    explicit Body(SetClipBpmDialog& d)
        : dialog(d), title(ui::tr("Set Clip BPM"), bpmTitleStyle()), message(d.getMessageText(), bpmMessageStyle()),
          cancel(bpmDialogButton(ui::tr("Cancel"), "set_clip_bpm_cancel", false, [this] { ui::Route::popFrom(dialog); })),
          stretch(bpmDialogButton(ui::tr("Stretch Clip"), "set_clip_bpm_stretch", false, [this] { dialog.submit(false); })),
          project(bpmDialogButton(ui::tr("Set Project BPM + Stretch"), "set_clip_bpm_project", true, [this] { dialog.submit(true); }))
    {
        // The field belongs to the dialog but becomes a child here, so it is placed in this
        // component's coordinates. The casts give the braced list one element type.
        for (juce::Component* child : { static_cast<juce::Component*>(&icon), static_cast<juce::Component*>(&title),
                                        static_cast<juce::Component*>(&message), static_cast<juce::Component*>(&dialog.field),
                                        static_cast<juce::Component*>(cancel.get()), static_cast<juce::Component*>(stretch.get()),
                                        static_cast<juce::Component*>(project.get()) })
            addAndMakeVisible(child);
    }

    // Must mirror resized() step by step: a row or gap changed in only one of them leaves the last
    // button cut off or floating.
    float getPreferredHeight(float width) const override
    {
        const float inner = width - 2.0f * bpmDialogPadding;
        return bpmDialogPadding + bpmIconSize + bpmSectionGap + message.getPreferredHeight(inner) + bpmSectionGap + bpmFieldHeight + 4.0f
               + bpmErrorHeight + bpmSectionGap + rowHeight(inner) + bpmButtonGap + project->getPreferredHeight(inner) + bpmDialogPadding;
    }

    void resized() override
    {
        auto area = getLocalBounds().toFloat().reduced(bpmDialogPadding);
        auto header = area.removeFromTop(bpmIconSize);
        icon.setBounds(header.removeFromLeft(bpmIconSize).toNearestInt());
        header.removeFromLeft(bpmSectionGap);
        title.setBounds(header.toNearestInt());
        area.removeFromTop(bpmSectionGap);
        message.setBounds(area.removeFromTop(message.getPreferredHeight(area.getWidth())).toNearestInt());
        area.removeFromTop(bpmSectionGap);
        fieldBox = area.removeFromTop(bpmFieldHeight);
        // The field stops 48 short of the box so that typed text can't run under the painted
        // "BPM". The full box is kept for paint().
        dialog.field.setBounds(fieldBox.withTrimmedRight(bpmSuffixWidth).toNearestInt());
        area.removeFromTop(4.0f);
        // The error line takes its room even while empty, so the card keeps its height when an
        // error appears.
        errorBox = area.removeFromTop(bpmErrorHeight);
        area.removeFromTop(bpmSectionGap);
        auto row = area.removeFromTop(rowHeight(area.getWidth()));
        const float half = (row.getWidth() - bpmButtonGap) / 2.0f;
        cancel->setBounds(row.removeFromLeft(half).toNearestInt());
        row.removeFromLeft(bpmButtonGap);
        stretch->setBounds(row.toNearestInt());
        area.removeFromTop(bpmButtonGap);
        project->setBounds(area.removeFromTop(project->getPreferredHeight(area.getWidth())).toNearestInt());
    }

    void paint(juce::Graphics& g) override
    {
        const bool failed = dialog.error.isNotEmpty();
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        g.fillRoundedRectangle(fieldBox, 12.0f);
        g.setColour(failed ? bpmErrorColour : juce::Colours::white.withAlpha(0.3f));
        g.drawRoundedRectangle(fieldBox.reduced(0.5f), 12.0f, 1.0f);
        g.setColour(widgets::EditorChromeColours::offWhite.withAlpha(0.7f));
        g.setFont(juce::Font(15.0f));
        g.drawText("BPM", fieldBox.withTrimmedLeft(fieldBox.getWidth() - bpmSuffixWidth).withTrimmedRight(12.0f),
                   juce::Justification::centredRight, false);
        if (failed)
        {
            g.setColour(bpmErrorColour);
            g.setFont(juce::Font(12.0f));
            g.drawText(dialog.error, errorBox.withTrimmedLeft(12.0f), juce::Justification::centredLeft, true);
        }
    }

private:
    // Both buttons share the taller one's height, measured at half the width: 360 inside the
    // padding gives (360 - 8) / 2 = 176 each.
    float rowHeight(float width) const
    {
        const float half = (width - bpmButtonGap) / 2.0f;
        return std::max(cancel->getPreferredHeight(half), stretch->getPreferredHeight(half));
    }

    SetClipBpmDialog& dialog;
    RoundSpeedIcon icon;
    ui::KitText title;
    ui::KitText message;
    std::unique_ptr<widgets::EditorPopupButton> cancel, stretch, project;
    juce::Rectangle<float> fieldBox, errorBox;
};

SetClipBpmDialog::Reading SetClipBpmDialog::readTempo(const juce::String& text)
{
    // The application's own trim: JUCE's follows the C locale and keeps a
    // pasted no-break space or an input method's ideographic space.
    const auto value = parseStrictDecimal(
        juce::String::fromUTF8(trimmed(text.toStdString()).c_str()).replaceCharacter(',', '.').toStdString());
    // The finite check has to come before the range check: NaN compares false with both limits and
    // would pass as a tempo.
    if (! value.has_value() || ! std::isfinite(*value))
        return { std::nullopt, "Enter a valid BPM." };
    // Both ends are allowed: 40 and 240 pass, 39.9 and 240.5 don't. A typed "120,5" arrives here
    // as 120.5.
    if (*value < 40.0 || *value > 240.0)
        return { std::nullopt, "BPM must be between 40 and 240." };
    return { *value, nullptr };
}

SetClipBpmDialog::SetClipBpmDialog(SetClipBpmRequest r, std::shared_ptr<double> chosen)
    : request(std::move(r)), chosenBpm(std::move(chosen))
{
    field.setText(juce::String(request.proposal), false);
    field.setFont(juce::Font(15.0f));
    field.setComponentID("set_clip_bpm_field");
    field.setIndents(12, 14);
    widgets::restrictToNumber(field, "0123456789.,");
    // The editor's own background and outlines are hidden because the body paints the rounded box
    // behind it, in red after a failed entry.
    field.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::textColourId, widgets::EditorChromeColours::offWhite);
    ui::handEscapeToTheDialog(field);
    field.addListener(this);

    auto content = std::make_unique<Body>(*this);
    // Kept as a plain pointer for repaints, taken before the frame receives ownership; it is valid
    // as long as the frame holds the content.
    body = content.get();
    widgets::TrameloShellDialog::Options options;
    // No padding from the frame, since the body already insets its content by 20.
    options.padding = {};
    options.maxWidth = maxWidth;
    options.tint = juce::Colours::white.withAlpha(0.30f);
    options.frostRadius = ui::FrostedBackdrop::editorGlassRadius;
    frame = std::make_unique<widgets::TrameloShellDialog>(std::move(content), options);
    addAndMakeVisible(*frame);

    // Focused at once: after the first frame, when the field has its place.
    async::FrameScheduler::current().callAfterNextFrame([self = juce::Component::SafePointer<SetClipBpmDialog>(this)] {
        // The dialog may be gone before that frame comes, which empties the safe pointer. JUCE
        // also expects a component to be showing when it grabs the focus.
        if (self != nullptr && self->field.isShowing())
            self->field.grabKeyboardFocus();
    });
}

SetClipBpmDialog::~SetClipBpmDialog() { field.removeListener(this); }

juce::String SetClipBpmDialog::getMessageText() const
{
    if (! request.detectedBpm.has_value())
        return ui::tr("Tempo detection could not lock. Enter the source BPM manually.");
    return ui::tr("Detected") + " " + juce::String(fixedDecimalsText(*request.detectedBpm, 1)) + " BPM. "
           + ui::tr("Edit it if it is wrong.");
}

// The tempo is stored before the route is popped, because the waiting coroutine reads it once the
// result arrives. On failure nothing is stored and the route stays open.
void SetClipBpmDialog::submit(bool setProjectTempo)
{
    const auto reading = readTempo(field.getText());
    if (reading.bpm.has_value())
    {
        *chosenBpm = *reading.bpm;
        return ui::Route::popFrom(*this, std::string(setProjectTempo ? "project" : "clip"));
    }
    // A reading without a tempo always carries an error text, so the pointer isn't null here. The
    // text stays until another failed submit replaces it.
    error = ui::tr(reading.error);
    body->repaint();
}

void SetClipBpmDialog::textEditorReturnKeyPressed(juce::TextEditor&) { submit(true); }

// The frame reports its card in its own coordinates; adding its position turns them into the
// dialog's, which hitTest() needs.
juce::Rectangle<int> SetClipBpmDialog::getCardBounds() const { return frame->getCardBounds() + frame->getPosition(); }

void SetClipBpmDialog::resized() { frame->setBounds(getLocalBounds()); }

async::Task<std::optional<SetClipBpmChoice>> showSetClipBpmDialog(const GlassDialogPresenter& present, SetClipBpmRequest request)
{
    // Shared so that the number can still be read when the dialog is gone. The initial 0.0 never
    // reaches the caller, as both closing words follow a stored tempo.
    auto chosen = std::make_shared<double>(0.0);
    auto closing = present(std::make_unique<SetClipBpmDialog>(std::move(request), chosen), std::nullopt);
    const auto closedWith = co_await closing;
    // Typing "128,5" and pressing Enter closes with "project" and gives { 128.5, true }; "Stretch
    // Clip" would give { 128.5, false }. "Cancel" pops without a word and falls through to none.
    if (closedWith == "project" || closedWith == "clip")
        co_return SetClipBpmChoice { *chosen, closedWith == "project" };
    co_return std::nullopt;
}

} // namespace tramelo
