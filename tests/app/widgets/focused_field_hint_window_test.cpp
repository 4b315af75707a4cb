// Dialogs whose one field takes the keyboard as soon as they show: an empty
// field still says what it asks for.
#include "app/screens/audio_editor/tempo/tempo_dialogs.h"
#include "app/screens/audio_timeline_pro/timeline_row_menu_views.h"
#include "app/widgets/effects_panel/numeric_param_entry_dialog.h"
#include "app/widgets/project_name_input_dialog.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "tests/support/field_hint_ink.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo
{
namespace
{
using FocusedFieldHintWindowTest = testing::XvfbWindowTest;

// Keeps a dialog together with a pointer to the field inside it. The dialog owns the field, so the
// pointer is valid only as long as the dialog is.
struct DialogWithField
{
    std::unique_ptr<juce::Component> dialog;
    juce::TextEditor* field = nullptr;
};

TEST_F(FocusedFieldHintWindowTest, AnEmptyFieldWithTheKeyboardStillShowsItsHint)
{
    // One case captures this by reference, so it is declared before the cases and outlives them.
    const auto description = testing::describeParameter({ { "min", 0.0 }, { "max", 10.0 } });
    const struct
    {
        const char* name;
        // Builds the dialog only when its round comes, so no two of them compete for the keyboard.
        std::function<DialogWithField()> make;
    } cases[] = {
        { "the timeline's name dialog",
          [] {
              auto d = std::make_unique<TimelineNameInputDialog>(TimelineNameInputDialog::Setup { "Rename", "", "Track name", 32, "Cancel", "Save" });
              // Taken before the move, which empties "d"; the dialog itself stays at the same
              // address, so the pointer holds.
              auto* f = &d->field();
              return DialogWithField { std::move(d), f };
          } },
        { "the typed tempo",
          [] {
              TempoInputDialog::Setup setup;
              setup.title = "Tempo";
              setup.hint = "Enter BPM";
              setup.cancelLabel = "Cancel";
              setup.applyLabel = "Apply";
              setup.close = [](const juce::Component&, std::optional<juce::String>) {};
              auto d = std::make_unique<TempoInputDialog>(setup);
              auto* f = &d->field();
              return DialogWithField { std::move(d), f };
          } },
        { "the project name dialog",
          [] {
              widgets::ProjectNameInputDialog::Options options;
              options.title = "New Project";
              options.hintText = "Project name";
              options.onClose = [](std::optional<std::string>) {};
              auto d = std::make_unique<widgets::ProjectNameInputDialog>(options);
              auto* f = &d->getField();
              return DialogWithField { std::move(d), f };
          } },
        { "a parameter's typed value",
          [&description] {
              // This dialog is opened with a value of 5, so its field cannot be counted on to
              // start empty.
              auto d = std::make_unique<widgets::NumericParamEntryDialog>(description, 5.0);
              auto* f = &d->getField();
              return DialogWithField { std::move(d), f };
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto made = c.make();
        auto& field = *made.field;
        made.dialog->setBounds(0, 0, 600, 420);
        ASSERT_TRUE(showWindow(*made.dialog));
        // Empties the field whatever it opened with, and without telling its listeners.
        field.setText({}, false);
        // A component can take the keyboard only while it is showing, so this wait comes before
        // the grab.
        ASSERT_TRUE(pumpUntil([&] { return field.isShowing(); }));
        field.grabKeyboardFocus();
        // The window system grants the focus in its own time, and the field itself must hold it,
        // not a child.
        ASSERT_TRUE(pumpUntil([&] { return field.hasKeyboardFocus(false); }));
        // The field has no text, so ink to the right of the caret has to come from the hint.
        EXPECT_GT(testing::inkRightOfCaret(field), 40) << "the hint went when the field took the keyboard";
    }
}

} // namespace
} // namespace tramelo
