#pragma once

#include "app/screens/audio_editor/exit/editor_dialog_services.h"
#include "app/screens/audio_editor/tempo_detection/editor_tempo_detection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace tramelo
{

namespace widgets
{
class TrameloShellDialog;
}

// The "Set Clip BPM" dialog: what detection found (or that it could not
// lock), a field holding the proposal, "Cancel", "Stretch Clip" and the
// full-width "Set Project BPM + Stretch" (also Enter). A valid tempo
// (40..240, "," as the decimal point) becomes the chosen tempo and closes
// its route with "project" or "clip"; anything else shows the error line and
// keeps it open.
class SetClipBpmDialog : public juce::Component, private juce::TextEditor::Listener
{
public:
    static constexpr float maxWidth = 400.0f;

    // The chosen tempo is written to the caller's value, which outlives the dialog.
    SetClipBpmDialog(SetClipBpmRequest request, std::shared_ptr<double> chosenBpm);
    ~SetClipBpmDialog() override;

    // The typed tempo, or the (untranslated) error to show.
    struct Reading
    {
        std::optional<double> bpm;
        const char* error = nullptr;
    };
    static Reading readTempo(const juce::String& text);

    // As "Set Project BPM + Stretch" (true) or "Stretch Clip" (false) do.
    void submit(bool setProjectTempo);

    juce::TextEditor& getField() noexcept { return field; }
    const juce::String& getErrorText() const noexcept { return error; }
    juce::String getMessageText() const;
    juce::Rectangle<int> getCardBounds() const;

    void resized() override;
    bool hitTest(int x, int y) override { return getCardBounds().contains(x, y); }

private:
    class Body;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;

    SetClipBpmRequest request;
    std::shared_ptr<double> chosenBpm;
    juce::String error;
    juce::TextEditor field;
    Body* body = nullptr;
    std::unique_ptr<widgets::TrameloShellDialog> frame;
};

// Shows the dialog as the editor's glass dialog (barrier black at 58 %);
// none when it is cancelled or dismissed.
async::Task<std::optional<SetClipBpmChoice>> showSetClipBpmDialog(const GlassDialogPresenter& present, SetClipBpmRequest request);

} // namespace tramelo
