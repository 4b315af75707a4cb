/*
 * Builds the panel that asks for a project's name, and the frame that places it on the screen.
 * Save, Cancel and Enter run through one close function, which passes the first answer to the
 * owner's callback and drops later ones. A change of parent or visibility leads to a single
 * deferred request that gives the field the keyboard. The frame sets the dialog's bounds from its
 * preferred height, and the dialog lays out its rows from the same constants that add up to that
 * height.
 */
#include "app/widgets/project_name_input_dialog.h"

#include "app/core/text_units.h"
#include "app/ui/dialog_field_keys.h"
#include "app/widgets/asset_image.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/common/required_services.h"

namespace tramelo::widgets
{
namespace
{
constexpr int headerHeight = 32;
constexpr int fieldHeight = 48;
constexpr int nameFieldGap = 14;
constexpr int buttonRowHeight = 48;

// The application's own trim, not JUCE's: that one keeps an input method's ideographic space.
std::string trimmedText(const juce::String& text)
{
    return trimmed(text.toStdString());
}
} // namespace

// The header declares options before the icon and the buttons, so it is filled first and the
// labels are read from the member, not from the moved-from parameter.
ProjectNameInputDialog::ProjectNameInputDialog(Options o)
    : options(std::move(o)),
      renameIcon(AssetImage::loadDrawable("assets/app_shell/account_edit_pencil.svg")),
      cancelButton(options.cancelLabel, [this] { close(std::nullopt); }, false),
      saveButton(options.saveLabel, [this] { close(trimmedText(field.getText())); }, true)
{
    // close calls onClose without testing it, so the callback has to be there from the start.
    requireServices("The project name dialog", { { options.onClose != nullptr, "onClose" } });
    if (renameIcon != nullptr)
        AssetImage::tint(*renameIcon, juce::Colours::white);
    field.setInputRestrictions(maxNameLength);
    field.setHint(options.hintText, juce::Colours::white.withAlpha(0.45f));
    // A longer name made elsewhere is kept whole: cut here, saving it unchanged would rename the project.
    field.setText(options.projectName, false);
    field.setColour(juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha(0.06f));
    field.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    field.setFont(juce::Font(16.0f));
    ui::handEscapeToTheDialog(field);
    field.addListener(this);
    addAndMakeVisible(field);
    addAndMakeVisible(cancelButton);
    addAndMakeVisible(saveButton);
}

ProjectNameInputDialog::~ProjectNameInputDialog()
{
    field.removeListener(this);
}

void ProjectNameInputDialog::close(std::optional<std::string> result)
{
    if (closed)
        return;
    // Set before the callback runs: a second press, or a call that comes back in from the owner,
    // stops at the check above.
    closed = true;
    field.giveAwayKeyboardFocus();
    options.onClose(std::move(result));
}

void ProjectNameInputDialog::parentHierarchyChanged()
{
    focusFieldAfterFirstFrame();
}

void ProjectNameInputDialog::visibilityChanged()
{
    focusFieldAfterFirstFrame();
}

void ProjectNameInputDialog::focusFieldAfterFirstFrame()
{
    // Either a new parent or a visibility change can be what brings the dialog on screen. The flag
    // stays unset while it is still hidden, so an early call does not use up the one request.
    if (fieldFocusRequested || ! isShowing())
        return;
    fieldFocusRequested = true;
    // After the frame: the field has its place on the screen by then, and a
    // dialog closed or taken away meanwhile must not pull the keyboard back.
    async::FrameScheduler::current().callAfterNextFrame([self = juce::Component::SafePointer<ProjectNameInputDialog>(this)] {
        // The pointer turns null if the dialog is deleted before the frame, so it is tested before
        // the tests that read through it.
        if (self == nullptr || self->closed || ! self->field.isShowing() || ! self->field.getWantsKeyboardFocus())
            return;
        self->field.grabKeyboardFocus();
        // The name it opens with is a suggestion: typing replaces it.
        self->field.selectAll();
    });
}

void ProjectNameInputDialog::textEditorReturnKeyPressed(juce::TextEditor&)
{
    close(trimmedText(field.getText()));
}

void ProjectNameInputDialog::paint(juce::Graphics& g)
{
    const auto badge = juce::Rectangle<float>(0.0f, 0.0f, 32.0f, 32.0f);
    g.setColour(juce::Colour(0xFF0095FF).withAlpha(0.35f));
    g.fillEllipse(badge);
    if (renameIcon != nullptr)
        AssetImage::drawWithin(g, *renameIcon, badge.reduced(8.0f));
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(15.0f, juce::Font::bold));
    // 44 is the 32 wide badge and a gap of 12.
    g.drawText(options.title, juce::Rectangle<int>(44, 0, getWidth() - 44, headerHeight),
               juce::Justification::centredLeft, true);
}

void ProjectNameInputDialog::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop(headerHeight + nameFieldGap);
    field.setBounds(area.removeFromTop(fieldHeight));
    area.removeFromTop(nameFieldGap);
    auto buttons = area.removeFromTop(buttonRowHeight);
    const auto width = static_cast<int>(buttonWidth);
    // Placed from the right: at a width of 420, Save covers 308 to 420 and Cancel 186 to 298.
    saveButton.setBounds(buttons.removeFromRight(width));
    buttons.removeFromRight(10);
    cancelButton.setBounds(buttons.removeFromRight(width));
}

float ProjectNameInputDialog::getPreferredHeight(float) const
{
    // The rows are fixed, so the width does not matter: 32 + 14 + 48 + 14 + 48 = 156. A row added
    // in resized must be added here too.
    return static_cast<float>(headerHeight + nameFieldGap + fieldHeight + nameFieldGap + buttonRowHeight);
}

ProjectNameDialogFrame::ProjectNameDialogFrame(std::unique_ptr<ProjectNameInputDialog> d) : dialog(std::move(d))
{
    addAndMakeVisible(*dialog);
}

juce::Rectangle<int> ProjectNameDialogFrame::dialogBounds() const
{
    const auto area = insets.deflate(getLocalBounds().toFloat());
    // An area 1000 wide gives a dialog of 420 around its centre, one of 360 gives all 360. Layout
    // and hit test share this rectangle, so presses land just where the dialog is.
    const auto width = juce::jmin(maxWidth, area.getWidth());
    const auto height = juce::jmin(area.getHeight(), dialog->getPreferredHeight(width));
    return juce::Rectangle<float>(area.getCentreX() - width / 2.0f, area.getY(), width, height).toNearestInt();
}

} // namespace tramelo::widgets
