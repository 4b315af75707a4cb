#pragma once

// The views of the row menu: the sheet, its colour choices, the icon
// picker and the rename dialog. They hold no project data: each closes its
// route with the value the user chose (ui::Route::popFrom).

#include "app/ui/hinted_text_editor.h"
#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

struct TimelineRowMenuModel;

// The sheet's content on the popup surface, at most maxHeight high, closing
// with an action id.
std::unique_ptr<juce::Component> makeTimelineRowMenuSheet(const TimelineRowMenuModel& model, float maxHeight);

// One circular colour choice, 44 px across; a tap calls onTap, or closes the
// surrounding route with the value when none is given.
class TimelineRowColorChoice : public juce::Component
{
public:
    static constexpr float size = 44.0f;

    TimelineRowColorChoice(juce::Colour colour, bool selected, std::string value, bool clear = false, std::function<void()> onTap = nullptr);

    bool isSelected() const noexcept { return selected; }
    const std::string& value() const noexcept { return chosen; }
    void tap();

    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;
    // A palette choice's glow reaches past its circle, so the strip paints it
    // under the choice, in the strip's coordinates.
    void paintGlowInParent(juce::Graphics& g) const;

private:
    juce::Colour colour;
    bool selected, clear;
    std::string chosen;
    std::function<void()> onTap;
    std::unique_ptr<juce::Component> mark; // the no-colour glyph
};

// The icon picker's card: the title over a grid of five columns of the ids
// 0 to 41; a cell's tap closes it with its id.
std::unique_ptr<juce::Component> makeTimelineIconPicker(std::int64_t currentIcon, const juce::String& title, int windowWidth, int windowHeight);

// The rename dialog: a title, a single-line field starting with the initial
// text (the hint while empty, at most maxLength characters) and Cancel and
// Save. Save and Enter close it with the trimmed text, Cancel with none;
// closing happens once.
class TimelineNameInputDialog : public juce::Component, private juce::TextEditor::Listener
{
public:
    struct Setup
    {
        juce::String title, initialText, hint;
        int maxLength = 32;
        juce::String cancelLabel, saveLabel;
    };

    explicit TimelineNameInputDialog(Setup setup);
    ~TimelineNameInputDialog() override;

    juce::TextEditor& field() noexcept { return textField; }
    void save();
    void cancel();
    bool isClosed() const noexcept { return closed; }

    void resized() override;
    bool hitTest(int x, int y) override;

private:
    void close(std::optional<std::string> value);
    void textEditorReturnKeyPressed(juce::TextEditor&) override { save(); }

    class Body;
    Setup setup;
    ui::HintedTextEditor textField;
    bool closed = false;
    std::unique_ptr<juce::Component> frame;
};

} // namespace tramelo
