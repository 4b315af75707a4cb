#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo
{

// The popup's name field: its label above a one-line field with no fill and
// an underline that turns the accent blue while it has the keyboard. The
// field itself is keyed "project_settings_name_field". A press anywhere
// outside it while it has the keyboard takes the keyboard away and reports
// the tap.
class ProjectSettingsNameField : public juce::Component, private juce::TextEditor::Listener
{
public:
    struct Options
    {
        juce::String label; // translated
        juce::String text;
        bool enabled = true;
        // All three required: the name reaches the project only through them.
        std::function<void(const juce::String&)> onChanged;
        std::function<void()> onSubmitted;
        std::function<void()> onTapOutside;
    };

    static constexpr float height = 58.0f;

    explicit ProjectSettingsNameField(Options options);
    ~ProjectSettingsNameField() override;

    juce::TextEditor& getEditor() noexcept { return editor; }
    // Whether presses elsewhere are being watched (only while it has the keyboard).
    bool watchesOutsidePresses() const noexcept { return watching; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    class Editor : public juce::TextEditor
    {
    public:
        std::function<void()> onFocusChange;
        // A press on another control took the keyboard: a tap outside too.
        std::function<void()> onClickedAway;
        void focusGained(FocusChangeType cause) override;
        void focusLost(FocusChangeType cause) override;
    };
    struct OutsidePresses : juce::MouseListener
    {
        explicit OutsidePresses(ProjectSettingsNameField& f) : field(f) {}
        void mouseDown(const juce::MouseEvent& e) override { field.pressedSomewhere(e); }
        ProjectSettingsNameField& field;
    };

    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void pressedSomewhere(const juce::MouseEvent& e);
    void tappedOutside();
    void watchOutsidePresses(bool watch);

    Options options;
    Editor editor;
    OutsidePresses outsidePresses { *this };
    bool watching = false;
};

} // namespace tramelo
