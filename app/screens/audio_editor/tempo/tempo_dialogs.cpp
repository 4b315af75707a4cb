/*
 * Builds two dialogs as a glass alert with a content widget and two buttons, and turns what the
 * user does into one optional text passed to setup.close. A missing value means nothing was
 * chosen, while an empty string is a real answer, such as the key option for no key. The tempo
 * entry passes on the field's text, and its closed flag lets one result through. The key picker
 * keeps its selected index in step with the wheel and answers with the option at that index.
 */
#include "app/screens/audio_editor/tempo/tempo_dialogs.h"

#include "app/core/text_units.h"
#include "app/ui/dialog_field_keys.h"
#include "app/ui/kit_text.h"
#include "app/ui/route.h"
#include "app/widgets/editor_glass_alert_dialog.h"
#include "app/widgets/editor_popup_ui.h"
#include "embedding/async/frame_scheduler.h"

namespace tramelo
{
namespace
{

using widgets::EditorChromeColours::offWhite;

// Label and kind are fixed here; onPressed is stored as given, so whatever it captures must live
// as long as the button.
widgets::EditorDialogButton dialogButton(const juce::String& label, bool primary, std::function<void()> onPressed)
{
    widgets::EditorDialogButton button;
    button.kind = primary ? widgets::EditorDialogButton::Kind::filled : widgets::EditorDialogButton::Kind::text;
    button.child = std::make_unique<ui::KitText>(label, widgets::EditorPopupButton::textStyle());
    button.onPressed = std::move(onPressed);
    return button;
}

// The field's box: a rounded frame with the hint while it is empty.
class FieldBox : public juce::Component, public ui::PreferredHeight
{
public:
    // Holds the editor by reference only; the dialog owns it, and must keep it alive longer than
    // this box.
    explicit FieldBox(juce::TextEditor& e) : editor(e) { addAndMakeVisible(editor); }
    float getPreferredHeight(float) const override { return 48.0f; }
    void resized() override { editor.setBounds(getLocalBounds()); }
    void paint(juce::Graphics& g) override
    {
        const auto box = getLocalBounds().toFloat();
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        g.fillRoundedRectangle(box, 12.0f);
        g.setColour(juce::Colours::white.withAlpha(0.3f));
        // Inset by half a pixel so the 1 px stroke, which is centred on its path, stays inside the
        // bounds instead of being clipped.
        g.drawRoundedRectangle(box.reduced(0.5f), 12.0f, 1.0f);
    }

private:
    juce::TextEditor& editor;
};

// A music note before the title.
class NoteTitle : public juce::Component, public ui::PreferredHeight
{
public:
    explicit NoteTitle(juce::String t) : title(std::move(t)) {}
    float getPreferredHeight(float) const override { return 28.0f; }
    void paint(juce::Graphics& g) override
    {
        auto area = getLocalBounds().toFloat();
        // The icon takes 24 px and the gap 4, so the title starts at x = 28. In the 18 px high
        // icon the stem runs from 1 to 15, ending at the middle of the note head, which spans 12
        // to 18.
        auto icon = area.removeFromLeft(24.0f).withSizeKeepingCentre(16.0f, 18.0f);
        g.setColour(offWhite);
        g.fillEllipse(icon.getX(), icon.getBottom() - 6.0f, 7.0f, 6.0f);
        g.fillRect(icon.getX() + 5.5f, icon.getY() + 1.0f, 1.5f, icon.getHeight() - 4.0f);
        g.fillRect(icon.getX() + 5.5f, icon.getY() + 1.0f, 7.0f, 2.5f);
        area.removeFromLeft(4.0f);
        const auto style = widgets::EditorGlassAlertDialog::titleStyle();
        // The font flags used here have no semibold, so a semibold title style is drawn bold.
        g.setFont(juce::Font(style.size, style.semibold ? juce::Font::bold : juce::Font::plain));
        g.drawText(title, area, juce::Justification::centredLeft, true);
    }

private:
    juce::String title;
};

} // namespace

TempoDialogClose closeThroughRoute()
{
    // The two pops differ: an empty string still goes out as a result, and only a missing value
    // pops the route without one.
    return [](const juce::Component& dialog, std::optional<juce::String> result) {
        if (result.has_value())
            ui::Route::popFrom(dialog, result->toStdString());
        else
            ui::Route::popFrom(dialog);
    };
}

// ---- Typed tempo entry

TempoInputDialog::TempoInputDialog(Setup s) : setup(std::move(s))
{
    setComponentID("audio_editor_tempo_input_dialog");
    // Set without a change message, so the prefilled text does not reach textEditorTextChanged and
    // count as an edit.
    editor.setText(setup.initialText, false);
    shown.show(setup.initialText);
    editor.setHint(setup.hint, offWhite.withAlpha(0.45f));
    editor.setFont(juce::Font(15.0f));
    editor.setIndents(12, 14);
    editor.setComponentID("audio_editor_tempo_input_field");
    // The editor's own background and outlines are hidden because FieldBox paints the frame behind
    // it.
    editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::textColourId, offWhite);
    ui::handEscapeToTheDialog(editor);
    editor.addListener(this);

    std::vector<widgets::EditorAlertAction> actions;
    // The button callbacks hold a bare this; the buttons go into the alert, which this dialog
    // owns.
    actions.emplace_back(dialogButton(setup.cancelLabel, false, [this] { cancel(); }));
    actions.emplace_back(dialogButton(setup.applyLabel, true, [this] { apply(); }));
    // FieldBox refers to the editor member. The alert is declared after the editor, so it is
    // destroyed first and the reference stays valid.
    alert = std::make_unique<widgets::EditorGlassAlertDialog>(
        std::make_unique<ui::KitText>(setup.title, widgets::EditorGlassAlertDialog::titleStyle()), std::make_unique<FieldBox>(editor),
        std::move(actions));
    addAndMakeVisible(*alert);

    // After its first frame, while it is still open.
    async::FrameScheduler::current().callAfterNextFrame([self = juce::Component::SafePointer<TempoInputDialog>(this)] {
        // The dialog may be gone or closing by the next frame: the safe pointer covers the first,
        // the flag the second. A component must be showing to take the focus.
        if (self != nullptr && ! self->closed && self->editor.isShowing())
            self->editor.grabKeyboardFocus();
    });
}

TempoInputDialog::~TempoInputDialog()
{
    editor.removeListener(this);
}

void TempoInputDialog::close(std::optional<juce::String> result)
{
    if (closed)
        return;
    // Set before the focus is dropped and the callback runs, so a call that comes back here from
    // either one returns at once.
    closed = true;
    if (editor.hasKeyboardFocus(false))
        editor.giveAwayKeyboardFocus();
    setup.close(*this, std::move(result));
}

// Passes on text, not a number: nothing is parsed or limited here. An edited " 128 " goes out as
// "128", and an edited field left blank as an empty string, which is not a cancel.
void TempoInputDialog::apply()
{
    // The first text is the tempo rounded for reading: applied as it came, it
    // would move 123.27 BPM to 123.3.
    if (shown.untouched(editor.getText()))
        return close(std::nullopt);
    // The application's own trim: JUCE's follows the C locale and keeps an
    // input method's ideographic space or a pasted no-break space.
    close(juce::String::fromUTF8(trimmed(editor.getText().toStdString()).c_str()));
}

void TempoInputDialog::cancel()
{
    close(std::nullopt);
}

void TempoInputDialog::resized()
{
    alert->setBounds(getLocalBounds());
}

bool TempoInputDialog::hitTest(int x, int y)
{
    // The alert fills the dialog from its origin, so the point needs no shift.
    return alert->hitTest(x, y);
}

// ---- Key picker

ProjectKeyPickerDialog::ProjectKeyPickerDialog(Setup s) : setup(std::move(s))
{
    setComponentID("audio_editor_project_key_picker");
    // With 25 options, an index of 40 becomes 24 and -1 becomes 0. The inner jmax keeps the upper
    // limit at 0 for an empty list.
    selected = juce::jlimit(0, juce::jmax(0, static_cast<int>(setup.options.size()) - 1), setup.initialIndex);
    PickerWheel::Options wheelOptions;
    wheelOptions.itemCount = static_cast<int>(setup.options.size());
    wheelOptions.selectedItem = selected;
    wheelOptions.itemHeight = 32.0f;
    // The item count comes from options, so labels needs at least as many entries, in the same
    // order.
    wheelOptions.label = [this](int item) { return setup.labels[static_cast<std::size_t>(item)]; };
    wheelOptions.onSelected = [this](int item) { selected = item; };
    // Each mouse-wheel notch moves one key.
    wheelOptions.onScroll = [this](float deltaY) {
        const auto step = PickerWheel::scrollStep(PickerWheel::scrollPixelsDown(deltaY));
        if (! step.has_value())
            return;
        // Counts from selected, not from where the 90 ms animation has got to, so quick notches
        // add up: from 3, two single steps down aim at 4 and then 5. At either end the index stays
        // put.
        const int next = juce::jlimit(0, static_cast<int>(setup.options.size()) - 1, selected + *step);
        selected = next;
        wheelView->moveTo(next, std::chrono::milliseconds(90));
    };
    auto wheel = std::make_unique<PickerWheel>(wheelOptions);
    wheel->setSize(juce::roundToInt(width), juce::roundToInt(wheelHeight));
    // A plain pointer kept for moveTo; ownership passes to WheelBox and then to the alert, so it
    // is valid as long as the alert is.
    wheelView = wheel.get();

    struct WheelBox : public juce::Component, public ui::PreferredHeight
    {
        explicit WheelBox(std::unique_ptr<PickerWheel> w) : wheel(std::move(w)) { addAndMakeVisible(*wheel); }
        float getPreferredHeight(float) const override { return wheelHeight; }
        void resized() override { wheel->setBounds(getLocalBounds()); }
        std::unique_ptr<PickerWheel> wheel;
    };

    std::vector<widgets::EditorAlertAction> actions;
    actions.emplace_back(dialogButton(setup.cancelLabel, false, [this] { cancel(); }));
    actions.emplace_back(dialogButton(setup.doneLabel, true, [this] { done(); }));
    alert = std::make_unique<widgets::EditorGlassAlertDialog>(std::make_unique<NoteTitle>(setup.title), std::make_unique<WheelBox>(std::move(wheel)),
                                                              std::move(actions));
    addAndMakeVisible(*alert);
}

// Defined here because the header only forward-declares the alert's type, which unique_ptr must
// see complete to delete.
ProjectKeyPickerDialog::~ProjectKeyPickerDialog() = default;

void ProjectKeyPickerDialog::done()
{
    // Answers with the option's own text, not the label shown on the wheel. The list must not be
    // empty.
    setup.close(*this, juce::String(setup.options[static_cast<std::size_t>(selected)]));
}

void ProjectKeyPickerDialog::cancel()
{
    setup.close(*this, std::nullopt);
}

void ProjectKeyPickerDialog::resized()
{
    // The card is at most 300 wide, centred.
    alert->setBounds(getLocalBounds().withSizeKeepingCentre(juce::jmin(getWidth(), juce::roundToInt(width)), getHeight()));
}

bool ProjectKeyPickerDialog::hitTest(int x, int y)
{
    // The card can be narrower than the dialog, so the point is shifted into its coordinates: in a
    // 360 px wide dialog the card starts at 30, and a click at x = 10 becomes -20, outside it.
    return alert->hitTest(x - alert->getX(), y - alert->getY());
}

} // namespace tramelo
